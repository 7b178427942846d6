// The packet cipher in both roles, the substitution-only form and the loading of the deployment's keys.
#include "net/Cipher.h"

#include <cstring>
#include <ctime>
#include <optional>

#include "engine/Log.h"
#include "engine/ByteOrder.h"
#include "net/DeploymentConfig.h"

namespace net {

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool parseWord(const std::string& text, uint32_t& value) {
    if (text.size() != 10 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return false;
    uint32_t result = 0;
    for (size_t i = 2; i < text.size(); ++i) {
        const int digit = hexDigit(text[i]);
        if (digit < 0) return false;
        result = (result << 4) | static_cast<uint32_t>(digit);
    }
    value = result;
    return true;
}

std::optional<std::string> required(const DeploymentConfig& config, const char* key, std::string& error) {
    auto value = config.value(key);
    if (!value) error = std::string("deployment setting ") + key + " is missing in " + config.origin();
    return value;
}

CipherKeys* g_installed = nullptr;
CipherKeys g_storage;

}  // namespace

bool CipherKeys::fromConfig(const DeploymentConfig& config, CipherKeys& keys, std::string& error) {
    CipherKeys result;
    const auto fail = [&](const char* key, const char* problem) {
        error = std::string("deployment setting ") + key + " in " + config.origin() + " " + problem;
        return false;
    };

    auto map = required(config, "cipher.send_map", error);
    if (!map) return false;
    if (map->size() != 512) return fail("cipher.send_map", "must be 512 hexadecimal digits");
    std::array<bool, 256> seen{};
    for (size_t i = 0; i < 256; ++i) {
        const int high = hexDigit((*map)[2 * i]);
        const int low = hexDigit((*map)[2 * i + 1]);
        if (high < 0 || low < 0) return fail("cipher.send_map", "must be 512 hexadecimal digits");
        const auto byte = static_cast<uint8_t>(high * 16 + low);
        if (seen[byte]) return fail("cipher.send_map", "is not a permutation of the 256 byte values");
        seen[byte] = true;
        result.sendMap[i] = byte;
        result.receiveMap[byte] = static_cast<uint8_t>(i);
    }

    const struct {
        const char* key;
        uint32_t* target;
    } words[] = {{"cipher.seed_multiplier", &result.seedMultiplier},
                 {"cipher.seed_addend", &result.seedAddend},
                 {"cipher.packet_key", &result.packetKey}};
    for (const auto& word : words) {
        auto text = required(config, word.key, error);
        if (!text) return false;
        if (!parseWord(*text, *word.target)) return fail(word.key, "must be 0x followed by 8 hexadecimal digits");
    }

    auto validation = required(config, "cipher.validation", error);
    if (!validation) return false;
    bool upperHex = validation->size() == SIZE_VALIDATE_STRING;
    for (char c : *validation) upperHex = upperHex && ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'));
    if (!upperHex) return fail("cipher.validation", "must be 32 upper-case hexadecimal digits");
    result.validation = *validation;

    keys = std::move(result);
    return true;
}

void CipherKeys::install(const CipherKeys& keys) {
    g_storage = keys;
    g_installed = &g_storage;
}

const CipherKeys* CipherKeys::installed() { return g_installed; }

bool CipherKeys::loadDefault(std::string& error, const std::string& path) {
    DeploymentConfig config;
    CipherKeys keys;
    if (!config.load(path.empty() ? DeploymentConfig::defaultPath() : path, error)) return false;
    if (!fromConfig(config, keys, error)) return false;
    install(keys);
    return true;
}

const CipherKeys* CipherKeys::ensure() {
    static bool attempted = false;
    if (g_installed || attempted) return g_installed;
    attempted = true;
    std::string error;
    if (!loadDefault(error)) engine::Log::writef(engine::LogLevel::Error, "cipher keys unavailable: %s", error.c_str());
    return g_installed;
}

int PacketCipher::encipher(unsigned char* buffer, int length, int capacity) {
    return encipher(buffer, length, capacity, static_cast<int64_t>(std::time(nullptr)));
}

int PacketCipher::encipher(unsigned char* buffer, int length, int capacity, int64_t now) {
    if (!m_keys || !buffer || length < SIZE_TCP_HEADER) return 0;
    const bool first = m_role == CipherRole::Client && m_state.sendPacketCount == 0;
    const int limit = m_role == CipherRole::Client ? SIZE_TCP_PACKET - SIZE_TCP_KEY_WORD : SIZE_TCP_PACKET;
    if (length > limit) return 0;
    if (m_role == CipherRole::Server && !m_haveKey) return 0;
    const int enciphered = length - 4;
    const int snap = (4 - enciphered % 4) % 4;
    if (capacity < length + snap || (first && capacity < length + SIZE_TCP_KEY_WORD)) return 0;

    const CipherKeys& keys = *m_keys;
    std::memset(buffer + length, 0, static_cast<size_t>(snap));

    uint8_t sum = 0;
    uint8_t offset = m_state.sendOffset;
    for (int i = 4; i < length; ++i) {
        sum = static_cast<uint8_t>(sum + buffer[i]);
        buffer[i] = keys.sendMap[static_cast<uint8_t>(buffer[i] + offset)];
        offset = static_cast<uint8_t>(offset + 3);
    }
    m_state.sendOffset = offset;

    setPacketCheckCode(buffer, static_cast<uint8_t>(-sum));
    setPacketSize(buffer, static_cast<uint16_t>(length));
    setPacketKind(buffer, PACKET_KIND_ENCIPHERED);

    if (first) {
        const uint32_t k = ((keys.seedmap(0) << 16) | keys.seedmap(static_cast<uint16_t>(now & 0xFFFF))) ^
                           keys.packetKey;
        m_state.sendKey = k;
        m_state.receiveKey = k;
        m_haveKey = true;
    }

    const uint32_t initialKey = m_state.sendKey;
    uint32_t key = initialKey;
    const int words = (enciphered + snap) / 4;
    unsigned char* word = buffer + 4;
    for (int i = 0; i < words; ++i, word += 4) {
        const uint32_t value = engine::loadLE<uint32_t>(word) ^ key;
        engine::storeLE<uint32_t>(word, value);
        key = keys.nextKey(value);
    }

    if (first) {
        std::memmove(buffer + 12, buffer + 8, static_cast<size_t>(length - 8));
        engine::storeLE<uint32_t>(buffer + 8, initialKey);
        length += SIZE_TCP_KEY_WORD;
        setPacketSize(buffer, static_cast<uint16_t>(length));
    }

    ++m_state.sendPacketCount;
    m_state.sendKey = key;
    return length;
}

int PacketCipher::decipher(unsigned char* buffer, int length, int capacity) {
    if (!m_keys || !buffer || length < SIZE_TCP_HEADER || length > SIZE_TCP_PACKET) return 0;
    if (capacity < length + SIZE_TCP_PADDING) return 0;
    const CipherKeys& keys = *m_keys;

    if (m_role == CipherRole::Server && !m_haveKey) {
        // The client's first packet: the key word at offset 8 is the initial key of both directions.
        if (length < SIZE_TCP_HEADER + SIZE_TCP_KEY_WORD) return 0;
        const uint32_t key = engine::loadLE<uint32_t>(buffer + 8);
        std::memmove(buffer + 8, buffer + 12, static_cast<size_t>(length - 12));
        length -= SIZE_TCP_KEY_WORD;
        setPacketSize(buffer, static_cast<uint16_t>(length));
        m_state.receiveKey = key;
        m_state.sendKey = key;
        m_haveKey = true;
    }

    const int snap = (4 - length % 4) % 4;
    std::memset(buffer + length, 0, static_cast<size_t>(snap));

    uint32_t key = m_state.receiveKey;
    const int words = (length + snap - 4) / 4;
    unsigned char* word = buffer + 4;
    for (int i = 0; i < words; ++i, word += 4) {
        if (i == words - 1 && snap > 0) {
            // The sender enciphered zero padding: those bytes of the enciphered word equal the key's.
            unsigned char keyBytes[4];
            engine::storeLE<uint32_t>(keyBytes, key);
            std::memcpy(word + 4 - snap, keyBytes + 4 - snap, static_cast<size_t>(snap));
        }
        const uint32_t cipherWord = engine::loadLE<uint32_t>(word);
        engine::storeLE<uint32_t>(word, cipherWord ^ key);
        key = keys.nextKey(cipherWord);
    }
    m_state.receiveKey = key;

    uint8_t sum = packetCheckCode(buffer);
    uint8_t offset = m_state.receiveOffset;
    for (int i = 4; i < length; ++i) {
        const auto plain = static_cast<uint8_t>(keys.receiveMap[buffer[i]] - offset);
        buffer[i] = plain;
        offset = static_cast<uint8_t>(offset + 3);
        sum = static_cast<uint8_t>(sum + plain);
    }
    m_state.receiveOffset = offset;
    return sum == 0 ? length : 0;
}

int QPCipher::tcpValidate(unsigned char* buffer, int length, const CipherKeys* keys) {
    if (!keys) keys = CipherKeys::installed();
    if (!keys || !buffer || length < SIZE_TCP_HEADER || length > SIZE_TCP_PACKET) return 0;
    uint8_t sum = 0;
    for (int i = 4; i < length; ++i) {
        sum = static_cast<uint8_t>(sum + buffer[i]);
        buffer[i] = keys->sendMap[buffer[i]];
    }
    setPacketCheckCode(buffer, static_cast<uint8_t>(-sum));
    setPacketSize(buffer, static_cast<uint16_t>(length));
    setPacketKind(buffer, static_cast<uint8_t>(packetKind(buffer) | PACKET_KIND_SUBSTITUTE_ONLY));
    return length;
}

int QPCipher::buildValidateText(unsigned char* text, int capacity, const CipherKeys* keys) {
    if (!keys) keys = CipherKeys::installed();
    if (!keys || !text || capacity < SIZE_VALIDATE_WIRE_TEXT || keys->validation.size() != SIZE_VALIDATE_STRING) {
        return 0;
    }
    unsigned char packet[SIZE_VALIDATE_PACKET] = {};
    setPacketKind(packet, PACKET_KIND_SUBSTITUTE_ONLY);
    setPacketCommand(packet, MDM_KN_COMMAND, CMD_KERNEL_VALIDATE);
    for (int i = 0; i < SIZE_VALIDATE_STRING; ++i) {
        engine::storeLE<uint16_t>(packet + SIZE_TCP_HEADER + 2 * i, static_cast<uint8_t>(keys->validation[i]));
    }
    tcpValidate(packet, SIZE_VALIDATE_PACKET, keys);
    for (int i = 0; i < SIZE_VALIDATE_PACKET; ++i) {
        text[2 * i] = packet[i];
        text[2 * i + 1] = ',';
    }
    return SIZE_VALIDATE_WIRE_TEXT;
}

bool QPCipher::restoreValidate(unsigned char* buffer, int length, const CipherKeys& keys) {
    if (!buffer || length < SIZE_TCP_HEADER || length > SIZE_TCP_PACKET) return false;
    if ((packetKind(buffer) & PACKET_KIND_SUBSTITUTE_ONLY) == 0 || packetSize(buffer) != length) return false;
    uint8_t sum = packetCheckCode(buffer);
    for (int i = 4; i < length; ++i) {
        buffer[i] = keys.receiveMap[buffer[i]];
        sum = static_cast<uint8_t>(sum + buffer[i]);
    }
    return sum == 0;
}

}  // namespace net
