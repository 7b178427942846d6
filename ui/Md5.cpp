// MD5 after RFC 1321: 64-byte blocks, four rounds of sixteen steps, little-endian words.
#include "ui/Md5.h"

#include <algorithm>
#include <cstring>

#include "engine/ByteOrder.h"

namespace {

// Computes the digest as a stream. The update method gathers input into 64-byte blocks and hands
// each full one to transform, which folds it into the four state words; finalize sends the padding
// and length through the same path, then stores the state as the digest. The bit count doubles as
// the buffer's fill level, so both must advance together.
constexpr uint32_t rotateLeft(uint32_t value, int bits) {
    return (value << bits) | (value >> (32 - bits));
}

// Per-step shift amounts and additive constants (the integer part of 2^32 * |sin(i + 1)|).
constexpr int kShifts[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                             5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                             4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                             6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

constexpr uint32_t kSines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

}  // namespace

MD5::MD5() : m_state{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476} {}

MD5::MD5(std::string_view text) : MD5() {
    update(text);
    finalize();
}

void MD5::update(const void* data, size_t length) {
    if (m_finalized || length == 0) return;
    auto bytes = static_cast<const uint8_t*>(data);
    // The number of bytes waiting in m_buffer, derived from the count before this call's length is
    // added.
    size_t used = static_cast<size_t>((m_bitCount / 8) % 64);
    m_bitCount += static_cast<uint64_t>(length) * 8;
    if (used > 0) {
        // Tops up a partly filled block first. With 60 bytes waiting and 10 new ones, 4 complete
        // the block and the other 6 end up at the start of the buffer.
        size_t take = std::min(length, 64 - used);
        std::memcpy(m_buffer.data() + used, bytes, take);
        bytes += take;
        length -= take;
        if (used + take < 64) return;
        transform(m_buffer.data());
    }
    // Whole blocks are digested straight from the caller's memory without passing through the
    // buffer.
    while (length >= 64) {
        transform(bytes);
        bytes += 64;
        length -= 64;
    }
    if (length > 0) std::memcpy(m_buffer.data(), bytes, length);
}

MD5& MD5::finalize() {
    if (m_finalized) return *this;
    uint8_t lengthBytes[8];
    engine::storeLE<uint64_t>(lengthBytes, m_bitCount);
    // One 0x80 byte, zeros up to 56 mod 64, then the message length in bits.
    static constexpr uint8_t kPadding[64] = {0x80};
    size_t used = static_cast<size_t>((m_bitCount / 8) % 64);
    // The result lies between 1 and 64, so kPadding always suffices. With 55 bytes used, 1 byte
    // reaches 56; with 56 used, the length no longer fits, so 64 bytes run on into another block.
    size_t padLength = used < 56 ? 56 - used : 120 - used;
    // The two updates below also advance m_bitCount, so the message's own count is saved here and
    // put back afterwards.
    uint64_t messageBits = m_bitCount;
    update(kPadding, padLength);
    update(lengthBytes, sizeof lengthBytes);
    m_bitCount = messageBits;
    for (size_t i = 0; i < 4; ++i) engine::storeLE<uint32_t>(m_digest.data() + 4 * i, m_state[i]);
    // Set only after the padding has gone in, because update ignores its input once this is true.
    m_finalized = true;
    return *this;
}

std::string MD5::hexdigest() const {
    if (!m_finalized) return {};
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(32);
    for (uint8_t byte : m_digest) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0F];
    }
    return text;
}

void MD5::transform(const uint8_t block[64]) {
    uint32_t words[16];
    for (size_t i = 0; i < 16; ++i) words[i] = engine::loadLE<uint32_t>(block + 4 * i);
    uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];
    for (int step = 0; step < 64; ++step) {
        uint32_t mixed;
        // Selects the message word for the step. Each round visits all 16 in its own order: step
        // 16 starts at word 1, step 32 at word 5 and step 48 at word 0.
        int index;
        if (step < 16) {
            mixed = (b & c) | (~b & d);
            index = step;
        } else if (step < 32) {
            mixed = (d & b) | (~d & c);
            index = (5 * step + 1) % 16;
        } else if (step < 48) {
            mixed = b ^ c ^ d;
            index = (3 * step + 5) % 16;
        } else {
            mixed = c ^ (b | ~d);
            index = (7 * step) % 16;
        }
        // Computed before the variables shift along, as it needs the old a and b. The shifts run
        // from 4 to 23, which keeps both shifts in rotateLeft below the word width.
        uint32_t rotated = rotateLeft(a + mixed + kSines[step] + words[index], kShifts[step]);
        a = d;
        d = c;
        c = b;
        b += rotated;
    }
    m_state[0] += a;
    m_state[1] += b;
    m_state[2] += c;
    m_state[3] += d;
}

std::string md5(std::string_view text) {
    return MD5(text).hexdigest();
}
