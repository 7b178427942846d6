// Explicit little-endian loads and stores for wire records and file headers; memcpy-based, so any alignment
// is safe.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace engine {

// Converts integers and floats to and from little-endian bytes by shifting, so the result does not
// depend on the host's byte order. Both templates work on an unsigned copy and a local byte array;
// the caller's memory, which must hold sizeof(T) bytes, is touched only through memcpy. The float
// pair moves its bits into a uint32_t and goes through the integer pair.
template <typename T>
inline T loadLE(const void* source) {
    static_assert(std::is_integral_v<T>, "little-endian helpers take integers");
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, source, sizeof(T));
    std::make_unsigned_t<T> value = 0;
    // Starts at the last, most significant byte: the bytes 34 12 give 0x12, then 0x1234.
    for (size_t i = sizeof(T); i-- > 0;)
        value = static_cast<std::make_unsigned_t<T>>((value << 8) | bytes[i]);
    return static_cast<T>(value);
}

template <typename T>
inline void storeLE(void* target, T value) {
    static_assert(std::is_integral_v<T>, "little-endian helpers take integers");
    unsigned char bytes[sizeof(T)];
    auto bits = static_cast<std::make_unsigned_t<T>>(value);
    for (size_t i = 0; i < sizeof(T); ++i) {
        bytes[i] = static_cast<unsigned char>(bits & 0xFF);
        bits = static_cast<std::make_unsigned_t<T>>(bits >> 8);  // promoted to int for one-byte T
    }
    std::memcpy(target, bytes, sizeof(T));
}

inline float loadFloatLE(const void* source) {
    uint32_t bits = loadLE<uint32_t>(source);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

inline void storeFloatLE(void* target, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    storeLE<uint32_t>(target, bits);
}

}  // namespace engine
