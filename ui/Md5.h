// MD5 message digest (RFC 1321), used to hash passwords before they go into logon requests.
// Streaming: update() any number of times, then finalize(); digest() and hexdigest() read the result.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class MD5 {
public:
    MD5();
    // Digests text at once (finalized).
    explicit MD5(std::string_view text);

    // Adds bytes to the message; ignored after finalize().
    void update(const void* data, size_t length);
    void update(std::string_view text) { update(text.data(), text.size()); }
    // Pads the message and computes the digest; a second call does nothing.
    MD5& finalize();

    // The 16 digest bytes (all zero until finalize()).
    const std::array<uint8_t, 16>& digest() const { return m_digest; }
    // 32 lower-case hexadecimal digits, each byte printed as "%02x"; empty until finalize().
    std::string hexdigest() const;

private:
    void transform(const uint8_t block[64]);

    std::array<uint32_t, 4> m_state;
    uint64_t m_bitCount = 0;
    std::array<uint8_t, 64> m_buffer{};
    std::array<uint8_t, 16> m_digest{};
    bool m_finalized = false;
};

// The MD5 digest of the bytes of text as 32 lower-case hexadecimal digits.
std::string md5(std::string_view text);
