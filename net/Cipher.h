// The packet cipher: deployment constants, the per-connection state in a client or a server role, and the
// substitution-only validation packet. Pure transformations on caller buffers: no allocation, no I/O, no log.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "net/Packet.h"

namespace net {

class DeploymentConfig;

// The deployment's cipher constants and validation string; identical in the client and its servers.
struct CipherKeys {
    std::array<uint8_t, 256> sendMap{};     // a permutation of the byte values
    std::array<uint8_t, 256> receiveMap{};  // its inverse
    uint32_t seedMultiplier = 0;
    uint32_t seedAddend = 0;
    uint32_t packetKey = 0;
    std::string validation;  // 32 upper-case hexadecimal digits

    // Upper 16 bits of (w * multiplier + addend), 32-bit wrap-around.
    uint32_t seedmap(uint16_t w) const {
        return (static_cast<uint32_t>(w) * seedMultiplier + seedAddend) >> 16;
    }
    // The key that follows an enciphered word in either direction's key stream.
    uint32_t nextKey(uint32_t enciphered) const {
        return ((seedmap(static_cast<uint16_t>(enciphered >> 16)) << 16) |
                seedmap(static_cast<uint16_t>(enciphered & 0xFFFF))) ^
               packetKey;
    }

    // Builds the keys from the settings cipher.send_map, cipher.seed_multiplier, cipher.seed_addend,
    // cipher.packet_key and cipher.validation. False with a clear error (naming the key, never its value)
    // when one is missing, malformed, or the send map is not a permutation.
    static bool fromConfig(const DeploymentConfig& config, CipherKeys& keys, std::string& error);

    // The process-wide keys every socket engine uses. install() replaces them; installed() is null until
    // then. loadDefault() reads DeploymentConfig::defaultPath() (or path when given) and installs the keys.
    static void install(const CipherKeys& keys);
    static const CipherKeys* installed();
    static bool loadDefault(std::string& error, const std::string& path = {});
    // installed(), or, when nothing is installed yet, the keys of the default settings file (one attempt
    // per process; a failure is logged once without values). Null when no keys can be had.
    static const CipherKeys* ensure();
};

// Cipher state of one connection; every field is zero when a connection opens and when it closes.
struct CipherState {
    uint8_t sendOffset = 0;
    uint8_t receiveOffset = 0;
    uint32_t sendKey = 0;
    uint32_t receiveKey = 0;
    uint32_t sendPacketCount = 0;
    uint32_t receivePacketCount = 0;

    void reset() { *this = CipherState{}; }
};

// Which end of the connection a PacketCipher serves.
//  - Client: the first packet it sends chooses the initial key from the calendar time and carries it as a
//    key word at offset 8; it never takes a key from a received packet.
//  - Server: the first packet it receives carries the client's key word; decipher() takes it, removes it
//    from the packet and uses it as the initial key of both directions. It never inserts a key word, and it
//    cannot encipher before it has the key.
enum class CipherRole { Client, Server };

class PacketCipher {
public:
    explicit PacketCipher(CipherRole role = CipherRole::Client, const CipherKeys* keys = nullptr)
        : m_role(role), m_keys(keys) {}

    void setKeys(const CipherKeys* keys) { m_keys = keys; }
    const CipherKeys* keys() const { return m_keys; }
    CipherRole role() const { return m_role; }

    // Zeroes offsets, keys and counters (the connection opened or closed).
    void reset() {
        m_state.reset();
        m_haveKey = false;
    }
    CipherState& state() { return m_state; }
    const CipherState& state() const { return m_state; }
    // True once the initial key is known (client: after its first send; server: after its first receive).
    bool hasKey() const { return m_haveKey; }

    // Enciphers in place the packet in buffer whose command pair and payload are filled in; length is the
    // plain length (payload + 8). capacity must leave room for the padding (and the key word on a client's
    // first packet). Returns the length to transmit, or 0 (buffer untouched) when there are no keys, the
    // length is below 8 or above the role's limit, the capacity is short, or a server has no key yet.
    // now is the calendar time in seconds used by a client's first packet.
    int encipher(unsigned char* buffer, int length, int capacity, int64_t now);
    int encipher(unsigned char* buffer, int length, int capacity);  // now = time(nullptr)

    // Deciphers in place one complete received packet of length (its pack size); capacity must be at
    // least length + 3. Returns the plain length (length, or length - 4 when a server removed the key
    // word) on success and 0 when the check sum fails, the packet is malformed or there are no keys.
    // A failed check leaves the state advanced: the stream cannot be resumed and must be dropped.
    int decipher(unsigned char* buffer, int length, int capacity);

private:
    CipherRole m_role;
    const CipherKeys* m_keys;
    CipherState m_state;
    bool m_haveKey = false;
};

// The deciphering of the bytes after a packet's header, in each form this processor may run; decipher()
// takes the fastest, and the tests hold the forms to each other. data points at byte 4 of a packet whose
// plainBytes bytes follow; the last word is completed by the sender's enciphered zero padding (its padding
// bytes hold the key's bytes), so ceil(plainBytes / 4) whole words are read and written, the padding
// coming out zero. The key and the offset of the receive stream go in and come out advanced; the sum of
// the plain bytes is added to sum.
struct DecipherStream {
    uint32_t key = 0;
    uint8_t offset = 0;
    uint8_t sum = 0;
};

namespace cipher_kernels {

// The forms, slowest first.
enum class Form {
    Portable,  // plain C++, one word at a time
    Avx2,      // 32 bytes at a time, the receive map looked up in sixteen 16-byte shuffles
    Avx512,    // 64 bytes at a time, the receive map looked up in AVX-512 byte permutes
};

// Deciphers with the given form; false, with nothing done, when the processor lacks its instructions.
bool decipherWith(Form form, const CipherKeys& keys, unsigned char* data, int plainBytes,
                  DecipherStream& stream);
// The fastest form this processor runs.
Form fastestForm();

}  // namespace cipher_kernels

// Static operations of the substitution-only form, which leaves every connection's state alone.
class QPCipher {
public:
    // Applies the substitution-only form to the plain packet in buffer (length >= 8): check code over
    // offsets 4.., bytes 4.. replaced by send map[byte], bit 0 of the kind set. Returns length, or 0 when
    // the length is out of range or there are no keys (installed keys when keys is null).
    static int tcpValidate(unsigned char* buffer, int length, const CipherKeys* keys = nullptr);
    // Builds the 136-byte validation packet (main 0, sub 2, the validation string as 16-bit characters)
    // and writes its wire text (each byte followed by a comma, 272 bytes) to text. Returns 272, or 0 when
    // capacity is short or there are no keys.
    static int buildValidateText(unsigned char* text, int capacity, const CipherKeys* keys = nullptr);
    // Server side: undoes the substitution-only form in place and checks the sum; true when it holds.
    static bool restoreValidate(unsigned char* buffer, int length, const CipherKeys& keys);
};

}  // namespace net
