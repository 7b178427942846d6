// The TCP packet: an 8-byte little-endian header (cipher kind, check code, pack size, command pair) and a
// payload. Sizes, limits and the kernel's own command pair; the cipher itself lives in net/Cipher.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/ByteOrder.h"

namespace net {

// Size of the receive staging area and of each buffer of a socket engine.
constexpr int SIZE_TCP_BUFFER = 20480;
// A whole packet, header included, is at most this long on the wire.
constexpr int SIZE_TCP_PACKET = 16384;
constexpr int SIZE_TCP_HEADER = 8;
// The first packet of a connection grows by the 4-byte initial key word.
constexpr int SIZE_TCP_KEY_WORD = 4;
// Largest payload a client may send: the first packet carries the key word too.
constexpr int SIZE_TCP_MAX_PAYLOAD = SIZE_TCP_PACKET - SIZE_TCP_HEADER - SIZE_TCP_KEY_WORD;  // 16372
// Largest payload a server may send: a server never inserts a key word.
constexpr int SIZE_TCP_MAX_SERVER_PAYLOAD = SIZE_TCP_PACKET - SIZE_TCP_HEADER;  // 16376
// The cipher works on whole 32-bit words and pads the last one behind the packet: every packet buffer
// keeps this many spare bytes behind the longest packet it may hold.
constexpr int SIZE_TCP_PADDING = 3;
// A packet buffer big enough for any packet plus its padding.
constexpr int SIZE_TCP_PACKET_BUFFER = SIZE_TCP_PACKET + SIZE_TCP_KEY_WORD;

// Cipher kinds (header offset 0).
constexpr uint8_t PACKET_KIND_ENCIPHERED = 2;       // every enciphered packet, both directions
constexpr uint8_t PACKET_KIND_SUBSTITUTE_ONLY = 1;  // bit 0: the validation packet's simpler form

// Main command 0 belongs to the kernel.
constexpr uint16_t MDM_KN_COMMAND = 0;
constexpr uint16_t CMD_KERNEL_DETECT = 1;    // probe from the server, echoed with the same payload
constexpr uint16_t CMD_KERNEL_VALIDATE = 2;  // validation packet, client to server only

// Validation packet: header + 64 little-endian 16-bit characters (32 used, 32 zero).
constexpr int SIZE_VALIDATE_PACKET = 136;
constexpr int SIZE_VALIDATE_STRING = 32;
// On the wire every byte of the validation packet is followed by one comma.
constexpr int SIZE_VALIDATE_WIRE_TEXT = 2 * SIZE_VALIDATE_PACKET;

#pragma pack(push, 1)
// Header as it lies on the wire: offsets 0-3 travel in the clear, 4-7 are enciphered with the payload.
struct PacketHeader {
    uint8_t cipherKind;  // 2 on every enciphered packet
    uint8_t cipherCode;  // negated sum of the plain bytes from offset 4 to the end
    uint16_t packSize;   // whole packet, header included
    uint16_t mainCommand;
    uint16_t subCommand;
};
#pragma pack(pop)
static_assert(sizeof(PacketHeader) == SIZE_TCP_HEADER);
static_assert(offsetof(PacketHeader, cipherKind) == 0);
static_assert(offsetof(PacketHeader, cipherCode) == 1);
static_assert(offsetof(PacketHeader, packSize) == 2);
static_assert(offsetof(PacketHeader, mainCommand) == 4);
static_assert(offsetof(PacketHeader, subCommand) == 6);

// Field accessors on a raw packet buffer (at least SIZE_TCP_HEADER bytes), little-endian at any alignment.
inline uint8_t packetKind(const unsigned char* packet) {
    return packet[offsetof(PacketHeader, cipherKind)];
}
inline uint8_t packetCheckCode(const unsigned char* packet) {
    return packet[offsetof(PacketHeader, cipherCode)];
}
inline uint16_t packetSize(const unsigned char* packet) {
    return engine::loadLE<uint16_t>(packet + offsetof(PacketHeader, packSize));
}
inline uint16_t packetMain(const unsigned char* packet) {
    return engine::loadLE<uint16_t>(packet + offsetof(PacketHeader, mainCommand));
}
inline uint16_t packetSub(const unsigned char* packet) {
    return engine::loadLE<uint16_t>(packet + offsetof(PacketHeader, subCommand));
}
inline void setPacketKind(unsigned char* packet, uint8_t kind) {
    packet[offsetof(PacketHeader, cipherKind)] = kind;
}
inline void setPacketCheckCode(unsigned char* packet, uint8_t code) {
    packet[offsetof(PacketHeader, cipherCode)] = code;
}
inline void setPacketSize(unsigned char* packet, uint16_t size) {
    engine::storeLE<uint16_t>(packet + offsetof(PacketHeader, packSize), size);
}
inline void setPacketCommand(unsigned char* packet, uint16_t mainCommand, uint16_t subCommand) {
    engine::storeLE<uint16_t>(packet + offsetof(PacketHeader, mainCommand), mainCommand);
    engine::storeLE<uint16_t>(packet + offsetof(PacketHeader, subCommand), subCommand);
}

// True when a received header may start a packet: kind 2 and a size between 8 and 16384.
inline bool isPlausibleHeader(const unsigned char* packet) {
    const uint16_t size = packetSize(packet);
    return packetKind(packet) == PACKET_KIND_ENCIPHERED && size >= SIZE_TCP_HEADER && size <= SIZE_TCP_PACKET;
}

}  // namespace net
