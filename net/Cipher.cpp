// The packet cipher in both roles, the substitution-only form and the loading of the deployment's keys.
#include "net/Cipher.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <ctime>
#include <optional>

#include "engine/ByteOrder.h"
#include "engine/Log.h"
#include "net/DeploymentConfig.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace net {

namespace {

// Loads and checks the cipher settings, then enciphers and deciphers packets in place. Each
// direction carries a running key and a substitution offset from one packet to the next, so
// packets must go through once each and in stream order. A client's first encipher makes the
// starting key and sends it inside the packet; a server has to decipher that packet before it can
// encipher anything. decipher uses the fastest kernel the processor supports, and the kernels
// agree on plain bytes, key, offset and sum. QPCipher uses the substitution map alone, without
// key, offset or state.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Takes exactly ten characters, so eight shifts by four bits fill the 32 bits and lose none:
// 0x0000001F gives 31. value is written only on success.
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

// Little-endian words of the hot loops in one move each: gcc 12 at -O2 leaves the byte loop of
// engine::loadLE / storeLE in place, which costs more than the cipher's own work per word.
inline uint32_t wordAt(const unsigned char* at) {
    uint32_t value;
    std::memcpy(&value, at, sizeof value);
    if constexpr (std::endian::native == std::endian::big) value = __builtin_bswap32(value);
    return value;
}

// The swap mirrors the one in wordAt, so either kind of machine stores 0x04030201 as the bytes 01
// 02 03 04.
inline void putWord(unsigned char* at, uint32_t value) {
    if constexpr (std::endian::native == std::endian::big) value = __builtin_bswap32(value);
    std::memcpy(at, &value, sizeof value);
}

CipherKeys* g_installed = nullptr;
CipherKeys g_storage;

}  // namespace

// Builds everything in a local result and moves it to keys as the last step, so a missing or
// malformed setting returns false with error set and leaves the caller's keys as they were.
bool CipherKeys::fromConfig(const DeploymentConfig& config, CipherKeys& keys, std::string& error) {
    CipherKeys result;
    const auto fail = [&](const char* key, const char* problem) {
        error = std::string("deployment setting ") + key + " in " + config.origin() + " " + problem;
        return false;
    };

    auto map = required(config, "cipher.send_map", error);
    if (!map) return false;
    if (map->size() != 512) return fail("cipher.send_map", "must be 512 hexadecimal digits");
    // Receiving needs the inverse map, which exists only if no value repeats; 256 entries without
    // a repeat also fill every slot of receiveMap. With a5 as digits 6 and 7, sendMap[3] is 0xA5
    // and receiveMap[0xA5] is 3.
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
        if (!parseWord(*text, *word.target))
            return fail(word.key, "must be 0x followed by 8 hexadecimal digits");
    }

    auto validation = required(config, "cipher.validation", error);
    if (!validation) return false;
    bool upperHex = validation->size() == SIZE_VALIDATE_STRING;
    // buildValidateText sends these characters as they stand, so case matters here, unlike in the
    // map and the words.
    for (char c : *validation) upperHex = upperHex && ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'));
    if (!upperHex) return fail("cipher.validation", "must be 32 upper-case hexadecimal digits");
    result.validation = *validation;

    keys = std::move(result);
    return true;
}

// Copies into the one static object, so the caller's keys may go away afterwards. A later install
// overwrites that object, and pointers obtained earlier from installed() then show the new keys.
void CipherKeys::install(const CipherKeys& keys) {
    g_storage = keys;
    g_installed = &g_storage;
}

const CipherKeys* CipherKeys::installed() {
    return g_installed;
}

bool CipherKeys::loadDefault(std::string& error, const std::string& path) {
    DeploymentConfig config;
    CipherKeys keys;
    if (!config.load(path.empty() ? DeploymentConfig::defaultPath() : path, error)) return false;
    if (!fromConfig(config, keys, error)) return false;
    install(keys);
    return true;
}

// Tries the default file at most once, so a missing file costs one log line and not one per call.
// After a failure this gives null until something else installs keys.
const CipherKeys* CipherKeys::ensure() {
    static bool attempted = false;
    if (g_installed || attempted) return g_installed;
    attempted = true;
    std::string error;
    if (!loadDefault(error))
        engine::Log::writef(engine::LogLevel::Error, "cipher keys unavailable: %s", error.c_str());
    return g_installed;
}

int PacketCipher::encipher(unsigned char* buffer, int length, int capacity) {
    return encipher(buffer, length, capacity, static_cast<int64_t>(std::time(nullptr)));
}

// Returns the new packet length, or 0 with buffer and state untouched, since the checks all come
// before the first write. now matters just for a client's first packet, where it goes into the
// starting key.
int PacketCipher::encipher(unsigned char* buffer, int length, int capacity, int64_t now) {
    if (!m_keys || !buffer || length < SIZE_TCP_HEADER) return 0;
    const bool first = m_role == CipherRole::Client && m_state.sendPacketCount == 0;
    const int limit = m_role == CipherRole::Client ? SIZE_TCP_PACKET - SIZE_TCP_KEY_WORD : SIZE_TCP_PACKET;
    if (length > limit) return 0;
    // A server gets its key from the client's first packet, in decipher; until then it has nothing
    // to encipher with.
    if (m_role == CipherRole::Server && !m_haveKey) return 0;
    const int enciphered = length - 4;
    // Bytes missing to a full word: a 10-byte packet has 6 bytes to encipher, so snap is 2; with
    // 12 bytes it is 0. The padding is written behind length, so capacity must cover it although
    // the returned length does not.
    const int snap = (4 - enciphered % 4) % 4;
    if (capacity < length + snap || (first && capacity < length + SIZE_TCP_KEY_WORD)) return 0;

    const CipherKeys& keys = *m_keys;
    const uint8_t* map = keys.sendMap.data();
    // Both directions start from this one key, which the other side reads from the word inserted
    // at offset 8 below.
    if (first) {
        const uint32_t k =
            ((keys.seedmap(0) << 16) | keys.seedmap(static_cast<uint16_t>(now & 0xFFFF))) ^ keys.packetKey;
        m_state.sendKey = k;
        m_state.receiveKey = k;
        m_haveKey = true;
    }

    // One pass: each word's bytes are summed and substituted, then the word is enciphered with the key
    // that the previous enciphered word gave. That key chain is serial, so it is kept short: the packet
    // key is applied to the substituted word off the chain (key = step ^ packet key), and the substitutions
    // run beside the chain.
    const uint32_t multiplier = keys.seedMultiplier, addend = keys.seedAddend, packetKey = keys.packetKey;
    // Each half of value goes through the same multiply and add, and the upper 16 bits of each
    // result are kept, the low half's moved down. The receiving kernels must compute the same,
    // followed by the XOR with the packet key.
    const auto stepOf = [multiplier, addend](uint32_t value) {
        return (((value >> 16) * multiplier + addend) & 0xFFFF0000u) |
               (((value & 0xFFFFu) * multiplier + addend) >> 16);
    };
    const uint32_t initialKey = m_state.sendKey;
    uint32_t step = initialKey ^ packetKey;
    uint32_t sum = 0;
    uint8_t offset = m_state.sendOffset;
    unsigned char* word = buffer + 4;
    const int whole = enciphered / 4;
    for (int i = 0; i < whole; ++i, word += 4) {
        const uint32_t plain = wordAt(word);
        const uint8_t b0 = static_cast<uint8_t>(plain), b1 = static_cast<uint8_t>(plain >> 8);
        const uint8_t b2 = static_cast<uint8_t>(plain >> 16), b3 = static_cast<uint8_t>(plain >> 24);
        sum += static_cast<uint32_t>(b0 + b1 + b2 + b3);
        // The offset grows by 3 per byte and wraps at 256, so equal bytes map differently along
        // the stream: at offset 250 the four bytes are shifted by 250, 253, 0 and 3, and the next
        // word starts at 6.
        const uint32_t substituted = static_cast<uint32_t>(map[static_cast<uint8_t>(b0 + offset)]) |
                                     static_cast<uint32_t>(map[static_cast<uint8_t>(b1 + offset + 3)]) << 8 |
                                     static_cast<uint32_t>(map[static_cast<uint8_t>(b2 + offset + 6)]) << 16 |
                                     static_cast<uint32_t>(map[static_cast<uint8_t>(b3 + offset + 9)]) << 24;
        const uint32_t value = (substituted ^ packetKey) ^ step;
        putWord(word, value);
        step = stepOf(value);
        offset = static_cast<uint8_t>(offset + 12);
    }
    // The last, partial word: its padding is zero and is enciphered but not substituted.
    if (snap > 0) {
        unsigned char last[4] = {};
        // Sum and offset advance by the real bytes only, as the receiver counts no padding: 2
        // bytes left move the offset by 6, not 12.
        for (int b = 0; b < 4 - snap; ++b) {
            sum += word[b];
            last[b] = map[static_cast<uint8_t>(word[b] + offset)];
            offset = static_cast<uint8_t>(offset + 3);
        }
        const uint32_t value = wordAt(last) ^ packetKey ^ step;
        putWord(word, value);
        step = stepOf(value);
    }
    const uint32_t key = step ^ packetKey;
    m_state.sendOffset = offset;

    // Makes the plain bytes and the check code add up to 0 modulo 256: a sum of 500 has the low
    // byte 0xF4, which gives 0x0C.
    setPacketCheckCode(buffer, static_cast<uint8_t>(-sum));
    setPacketSize(buffer, static_cast<uint16_t>(length));
    setPacketKind(buffer, PACKET_KIND_ENCIPHERED);

    if (first) {
        // The key word goes in after enciphering, so it is part of neither the key chain nor the
        // check sum. The size is then written again to include it.
        std::memmove(buffer + 12, buffer + 8, static_cast<size_t>(length - 8));
        putWord(buffer + 8, initialKey);
        length += SIZE_TCP_KEY_WORD;
        setPacketSize(buffer, static_cast<uint16_t>(length));
    }

    ++m_state.sendPacketCount;
    m_state.sendKey = key;
    return length;
}

namespace cipher_kernels {

namespace {

// Undoes encipher word by word: XOR with the key, inverse map, then minus the offset. The next key
// comes from the cipher word, so that is read before the plain word overwrites it. stream hands
// key and offset on to the next packet.
void decipherPortable(const CipherKeys& keys, unsigned char* data, int plainBytes, DecipherStream& stream) {
    const uint8_t* map = keys.receiveMap.data();
    uint32_t key = stream.key;
    uint32_t sum = stream.sum;
    uint8_t offset = stream.offset;
    unsigned char* word = data;
    const int whole = plainBytes / 4;
    for (int i = 0; i < whole; ++i, word += 4) {
        const uint32_t cipherWord = wordAt(word);
        const uint32_t plain = cipherWord ^ key;
        key = keys.nextKey(cipherWord);
        const auto b0 = static_cast<uint8_t>(map[static_cast<uint8_t>(plain)] - offset);
        const auto b1 = static_cast<uint8_t>(map[static_cast<uint8_t>(plain >> 8)] - offset - 3);
        const auto b2 = static_cast<uint8_t>(map[static_cast<uint8_t>(plain >> 16)] - offset - 6);
        const auto b3 = static_cast<uint8_t>(map[static_cast<uint8_t>(plain >> 24)] - offset - 9);
        putWord(word, static_cast<uint32_t>(b0) | static_cast<uint32_t>(b1) << 8 |
                          static_cast<uint32_t>(b2) << 16 | static_cast<uint32_t>(b3) << 24);
        sum += static_cast<uint32_t>(b0 + b1 + b2 + b3);
        offset = static_cast<uint8_t>(offset + 12);
    }
    const int rest = plainBytes % 4;
    if (rest > 0) {
        const uint32_t cipherWord = wordAt(word);
        // The XOR covers the whole word, the loop below only its real bytes. The padding bytes
        // equal the key's when decipher calls this, so they end as zero.
        putWord(word, cipherWord ^ key);
        key = keys.nextKey(cipherWord);
        for (int b = 0; b < rest; ++b) {
            word[b] = static_cast<uint8_t>(map[word[b]] - offset);
            sum += word[b];
            offset = static_cast<uint8_t>(offset + 3);
        }
    }
    stream.key = key;
    stream.offset = offset;
    stream.sum = static_cast<uint8_t>(sum);
}

#if defined(__x86_64__)

// Bytes of a 64-byte block at 3 offset steps apiece, then the positions 0..31 of a 32-byte block.
constexpr std::array<uint8_t, 96> kOffsetSteps = [] {
    std::array<uint8_t, 96> steps{};
    for (int i = 0; i < 64; ++i) steps[static_cast<size_t>(i)] = static_cast<uint8_t>(3 * i);
    for (int i = 0; i < 32; ++i) steps[static_cast<size_t>(64 + i)] = static_cast<uint8_t>(i);
    return steps;
}();

// The low count bits set (all 64 from count 64 on).
__attribute__((target("bmi2"))) inline uint64_t lowBits(int count) {
    // The clamp matters for long packets: bzhi looks at just the low 8 bits of its count, so 256
    // bytes left would otherwise give an empty mask.
    return _bzhi_u64(~uint64_t{0}, static_cast<unsigned>(std::clamp(count, 0, 64)));
}

// gcc 12 warns inside its own AVX-512 headers, whose "undefined" vectors initialise themselves on purpose.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// Every key of a block is the step of the cipher word before it, so all sixteen come from the block's own
// words and the last word of the block before: no chain. The receive map's 256 bytes are four 64-byte
// tables, two byte permutes each pick from a pair, and bit 7 picks the pair. The last block is masked, so
// nothing beyond the words is read or written.
__attribute__((target("avx512f,avx512bw,avx512vbmi,bmi2"))) void decipherAvx512(const CipherKeys& keys,
                                                                                unsigned char* data,
                                                                                int plainBytes,
                                                                                DecipherStream& stream) {
    // Rounded up because the key after the last word depends on all four of its bytes: 70 plain
    // bytes become 72. The caller must have filled in the padding.
    const int wordBytes = (plainBytes + 3) & ~3;
    const uint8_t* map = keys.receiveMap.data();
    const __m512i map0 = _mm512_loadu_si512(map), map1 = _mm512_loadu_si512(map + 64);
    const __m512i map2 = _mm512_loadu_si512(map + 128), map3 = _mm512_loadu_si512(map + 192);
    const __m512i multiplier = _mm512_set1_epi32(static_cast<int>(keys.seedMultiplier));
    const __m512i addend = _mm512_set1_epi32(static_cast<int>(keys.seedAddend));
    const __m512i packetKey = _mm512_set1_epi32(static_cast<int>(keys.packetKey));
    const __m512i low16 = _mm512_set1_epi32(0xFFFF);
    const __m512i high16 = _mm512_set1_epi32(static_cast<int>(0xFFFF0000u));
    const __m512i blockStep = _mm512_set1_epi8(static_cast<char>(3 * 64));
    __m512i offsets = _mm512_add_epi8(_mm512_set1_epi8(static_cast<char>(stream.offset)),
                                      _mm512_loadu_si512(kOffsetSteps.data()));
    // Lane 15 of the previous block's steps is the key of the next block's first word.
    __m512i steps = _mm512_set1_epi32(static_cast<int>(stream.key));
    __m512i sums = _mm512_setzero_si512();
    for (int at = 0; at < wordBytes; at += 64) {
        // Padding belongs to the cipher words but not to the plain bytes: with 6 bytes left, 8 are
        // loaded and stored, but only 6 are summed, the other 2 being cleared.
        const __mmask64 inWords = lowBits(wordBytes - at);
        const __mmask64 inPlain = lowBits(plainBytes - at);
        const __m512i cipher = _mm512_maskz_loadu_epi8(inWords, data + at);
        const __m512i seedHigh =
            _mm512_add_epi32(_mm512_mullo_epi32(_mm512_srli_epi32(cipher, 16), multiplier), addend);
        const __m512i seedLow =
            _mm512_add_epi32(_mm512_mullo_epi32(_mm512_and_si512(cipher, low16), multiplier), addend);
        const __m512i next = _mm512_xor_si512(
            _mm512_or_si512(_mm512_and_si512(seedHigh, high16), _mm512_srli_epi32(seedLow, 16)), packetKey);
        // Lane 0 gets the last step of the block before, lanes 1 to 15 get this block's steps 0 to
        // 14. steps must still hold the old block here, so it is replaced afterwards.
        const __m512i key = _mm512_alignr_epi32(next, steps, 15);
        steps = next;
        const __m512i substituted = _mm512_xor_si512(cipher, key);
        // The permutes look at the low 7 bits of each byte. For 0xC5 these are 0x45, so fromHigh
        // takes entry 5 of map3, which is map[197]; bit 7 is set, so the blend keeps that one.
        const __m512i fromLow = _mm512_permutex2var_epi8(map0, substituted, map1);
        const __m512i fromHigh = _mm512_permutex2var_epi8(map2, substituted, map3);
        const __m512i mapped = _mm512_mask_blend_epi8(_mm512_movepi8_mask(substituted), fromLow, fromHigh);
        const __m512i plain = _mm512_maskz_sub_epi8(inPlain, mapped, offsets);
        _mm512_mask_storeu_epi8(data + at, inWords, plain);
        sums = _mm512_add_epi64(sums, _mm512_sad_epu8(plain, _mm512_setzero_si512()));
        offsets = _mm512_add_epi8(offsets, blockStep);
    }
    // The lane of the last word holds the key for the next packet: 72 bytes are 18 words, the last
    // of them in lane 1 of the second block.
    const int lastLane = (wordBytes / 4 - 1) % 16;
    stream.key = static_cast<uint32_t>(_mm_cvtsi128_si32(
        _mm512_castsi512_si128(_mm512_permutexvar_epi32(_mm512_set1_epi32(lastLane), steps))));
    // The same advance as the portable loops make: 70 bytes give 210, as do 17 words at 12 and 2
    // bytes at 3.
    stream.offset = static_cast<uint8_t>(stream.offset + 3 * plainBytes);
    stream.sum = static_cast<uint8_t>(stream.sum + static_cast<uint64_t>(_mm512_reduce_add_epi64(sums)));
}

#pragma GCC diagnostic pop

// The AVX2 form: as the AVX-512 one, 32 bytes at a time. Without byte permutes over 64 entries, the receive
// map is sixteen 16-byte tables: a byte minus 16 j, moved up by 0x70 with saturation, keeps its low nibble
// and a clear bit 7 only for table j, and the shuffle gives zero for every other table. Whole blocks are
// loaded and stored plainly; the last, partial block with word masks (slow on some processors, so only
// there), its padding bytes cleared with a byte mask.
struct Avx2Constants {
    __m256i tables[16];
    __m256i tableStarts[16];
    __m256i multiplier, addend, packetKey, low16, high16, bias, lanes, previousLane, bytePositions, blockStep;
};

__attribute__((target("avx2"))) inline __m256i decipherBlockAvx2(const Avx2Constants& c, __m256i cipher,
                                                                 __m256i& steps, __m256i offsets) {
    const __m256i seedHigh =
        _mm256_add_epi32(_mm256_mullo_epi32(_mm256_srli_epi32(cipher, 16), c.multiplier), c.addend);
    const __m256i seedLow =
        _mm256_add_epi32(_mm256_mullo_epi32(_mm256_and_si256(cipher, c.low16), c.multiplier), c.addend);
    const __m256i next = _mm256_xor_si256(
        _mm256_or_si256(_mm256_and_si256(seedHigh, c.high16), _mm256_srli_epi32(seedLow, 16)), c.packetKey);
    // Both vectors are rotated up by one lane; the blend then takes lane 0 from the block before
    // and lanes 1 to 7 from this one.
    const __m256i key = _mm256_blend_epi32(_mm256_permutevar8x32_epi32(next, c.previousLane),
                                           _mm256_permutevar8x32_epi32(steps, c.previousLane), 0x01);
    steps = next;
    const __m256i index = _mm256_xor_si256(cipher, key);
    // Two independent halves keep the chains of ORs short.
    __m256i low = _mm256_setzero_si256(), high = _mm256_setzero_si256();
    // For 0x3A, table 3 sees 0x0A, raised to 0x7A, and gives entry 10. Table 2 sees 0x1A, raised
    // to 0x8A, and table 4 sees 0xFA, saturated to 0xFF; both have bit 7 set and give zero. One
    // table answers per byte, so ORing them all is enough.
    for (int j = 0; j < 8; ++j) {
        const __m256i lowIndex = _mm256_adds_epu8(_mm256_sub_epi8(index, c.tableStarts[j]), c.bias);
        const __m256i highIndex = _mm256_adds_epu8(_mm256_sub_epi8(index, c.tableStarts[j + 8]), c.bias);
        low = _mm256_or_si256(low, _mm256_shuffle_epi8(c.tables[j], lowIndex));
        high = _mm256_or_si256(high, _mm256_shuffle_epi8(c.tables[j + 8], highIndex));
    }
    return _mm256_sub_epi8(_mm256_or_si256(low, high), offsets);
}

__attribute__((target("avx2"))) void decipherAvx2(const CipherKeys& keys, unsigned char* data, int plainBytes,
                                                  DecipherStream& stream) {
    const int wordBytes = (plainBytes + 3) & ~3;
    const uint8_t* map = keys.receiveMap.data();
    Avx2Constants c;
    for (int j = 0; j < 16; ++j) {
        // The byte shuffle works within each 16-byte half, so both halves need a copy of the
        // table.
        c.tables[j] =
            _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(map + 16 * j)));
        c.tableStarts[j] = _mm256_set1_epi8(static_cast<char>(16 * j));
    }
    c.multiplier = _mm256_set1_epi32(static_cast<int>(keys.seedMultiplier));
    c.addend = _mm256_set1_epi32(static_cast<int>(keys.seedAddend));
    c.packetKey = _mm256_set1_epi32(static_cast<int>(keys.packetKey));
    c.low16 = _mm256_set1_epi32(0xFFFF);
    c.high16 = _mm256_set1_epi32(static_cast<int>(0xFFFF0000u));
    c.bias = _mm256_set1_epi8(0x70);
    c.lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    c.previousLane = _mm256_setr_epi32(7, 0, 1, 2, 3, 4, 5, 6);
    c.bytePositions = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kOffsetSteps.data() + 64));
    c.blockStep = _mm256_set1_epi8(static_cast<char>(3 * 32));
    __m256i offsets =
        _mm256_add_epi8(_mm256_set1_epi8(static_cast<char>(stream.offset)),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kOffsetSteps.data())));
    // Lane 7 of the previous block's steps is the key of the next block's first word.
    __m256i steps = _mm256_set1_epi32(static_cast<int>(stream.key));
    __m256i sums = _mm256_setzero_si256();
    const int whole = plainBytes / 32 * 32;
    int at = 0;
    for (; at < whole; at += 32) {
        auto* block = reinterpret_cast<__m256i*>(data + at);
        const __m256i plain = decipherBlockAvx2(c, _mm256_loadu_si256(block), steps, offsets);
        _mm256_storeu_si256(block, plain);
        sums = _mm256_add_epi64(sums, _mm256_sad_epu8(plain, _mm256_setzero_si256()));
        offsets = _mm256_add_epi8(offsets, c.blockStep);
    }
    if (at < wordBytes) {
        const __m256i inWords = _mm256_cmpgt_epi32(_mm256_set1_epi32((wordBytes - at) / 4), c.lanes);
        // A signed compare is enough, as at most 31 plain bytes are left here. With 6 left,
        // positions 0 to 5 are kept while inWords spans 2 words.
        const __m256i inPlain =
            _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(plainBytes - at)), c.bytePositions);
        int* words = reinterpret_cast<int*>(data + at);
        const __m256i plain = _mm256_and_si256(
            decipherBlockAvx2(c, _mm256_maskload_epi32(words, inWords), steps, offsets), inPlain);
        _mm256_maskstore_epi32(words, inWords, plain);
        sums = _mm256_add_epi64(sums, _mm256_sad_epu8(plain, _mm256_setzero_si256()));
    }
    const int lastLane = (wordBytes / 4 - 1) % 8;
    stream.key = static_cast<uint32_t>(
        _mm256_cvtsi256_si32(_mm256_permutevar8x32_epi32(steps, _mm256_set1_epi32(lastLane))));
    alignas(32) uint64_t partial[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(partial), sums);
    stream.offset = static_cast<uint8_t>(stream.offset + 3 * plainBytes);
    stream.sum = static_cast<uint8_t>(stream.sum + partial[0] + partial[1] + partial[2] + partial[3]);
}

// bmi2 is asked for too because lowBits uses it. The answer is kept after the first call.
bool hasAvx512BytePermutes() {
    static const bool supported = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                                  __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("bmi2");
    return supported;
}

bool hasAvx2() {
    static const bool supported = __builtin_cpu_supports("avx2");
    return supported;
}

#endif

}  // namespace

// Returns false, with data and stream untouched, when the form is not built in or the processor
// lacks it.
bool decipherWith(Form form, const CipherKeys& keys, unsigned char* data, int plainBytes,
                  DecipherStream& stream) {
    switch (form) {
        case Form::Portable:
            decipherPortable(keys, data, plainBytes, stream);
            return true;
#if defined(__x86_64__)
        case Form::Avx2:
            if (!hasAvx2()) return false;
            decipherAvx2(keys, data, plainBytes, stream);
            return true;
        case Form::Avx512:
            if (!hasAvx512BytePermutes()) return false;
            decipherAvx512(keys, data, plainBytes, stream);
            return true;
#endif
        default:
            return false;
    }
}

Form fastestForm() {
#if defined(__x86_64__)
    if (hasAvx512BytePermutes()) return Form::Avx512;
    if (hasAvx2()) return Form::Avx2;
#endif
    return Form::Portable;
}

}  // namespace cipher_kernels

// Returns the plain length without the key word, or 0. Lengths are tested before anything changes,
// but the check sum is known only at the end, when the buffer is rewritten and key and offset have
// moved on.
int PacketCipher::decipher(unsigned char* buffer, int length, int capacity) {
    if (!m_keys || !buffer || length < SIZE_TCP_HEADER || length > SIZE_TCP_PACKET) return 0;
    if (capacity < length + SIZE_TCP_PADDING) return 0;
    const CipherKeys& keys = *m_keys;

    if (m_role == CipherRole::Server && !m_haveKey) {
        // The client's first packet: the key word at offset 8 is the initial key of both directions.
        if (length < SIZE_TCP_HEADER + SIZE_TCP_KEY_WORD) return 0;
        const uint32_t key = wordAt(buffer + 8);
        // encipher inserted the word last, so taking it out first restores the byte positions the
        // cipher ran over. With m_haveKey set, this side can encipher too.
        std::memmove(buffer + 8, buffer + 12, static_cast<size_t>(length - 12));
        length -= SIZE_TCP_KEY_WORD;
        setPacketSize(buffer, static_cast<uint16_t>(length));
        m_state.receiveKey = key;
        m_state.sendKey = key;
        m_haveKey = true;
    }

    // The sender enciphered zero padding, which is not transmitted: those bytes of the last enciphered word
    // equal its key's, the step of the word before it (or the stream's key when it is the only word).
    const int plainBytes = length - 4;
    const int words = (plainBytes + 3) / 4;
    const int snap = 4 * words - plainBytes;
    // A 10-byte packet has 2 words and snap 2: the cipher word at offset 4 gives the last word's
    // key, whose upper 2 bytes go to offsets 10 and 11. This has to happen before the kernel
    // overwrites that cipher word, and without it the key for the next packet would come out
    // wrong.
    const uint32_t lastKey = words > 1 ? keys.nextKey(wordAt(buffer + 4 * words - 4)) : m_state.receiveKey;
    unsigned char keyBytes[4];
    putWord(keyBytes, lastKey);
    std::memcpy(buffer + length, keyBytes + 4 - snap, static_cast<size_t>(snap));

    DecipherStream stream{m_state.receiveKey, m_state.receiveOffset, packetCheckCode(buffer)};
    // Picked once, on first use, from the forms that can run here, so decipherWith's result needs
    // no test.
    static const cipher_kernels::Form form = cipher_kernels::fastestForm();
    cipher_kernels::decipherWith(form, keys, buffer + 4, plainBytes, stream);
    m_state.receiveKey = stream.key;
    m_state.receiveOffset = stream.offset;
    return stream.sum == 0 ? length : 0;
}

// Null keys mean the installed ones; nothing is loaded from here. No state is kept between
// packets, so restoreValidate can undo the result from the buffer and the keys alone.
int QPCipher::tcpValidate(unsigned char* buffer, int length, const CipherKeys* keys) {
    if (!keys) keys = CipherKeys::installed();
    if (!keys || !buffer || length < SIZE_TCP_HEADER || length > SIZE_TCP_PACKET) return 0;
    uint8_t sum = 0;
    for (int i = 4; i < length; ++i) {
        // The sum takes the plain byte before the map replaces it. The first 4 bytes are left out
        // because the receiver reads size, kind and check code before undoing anything.
        sum = static_cast<uint8_t>(sum + buffer[i]);
        buffer[i] = keys->sendMap[buffer[i]];
    }
    setPacketCheckCode(buffer, static_cast<uint8_t>(-sum));
    setPacketSize(buffer, static_cast<uint16_t>(length));
    setPacketKind(buffer, static_cast<uint8_t>(packetKind(buffer) | PACKET_KIND_SUBSTITUTE_ONLY));
    return length;
}

// Writes each packet byte raw and follows it with a comma, adding no terminating zero. Returns 0
// without writing when the keys, the room or the validation string do not fit.
int QPCipher::buildValidateText(unsigned char* text, int capacity, const CipherKeys* keys) {
    if (!keys) keys = CipherKeys::installed();
    if (!keys || !text || capacity < SIZE_VALIDATE_WIRE_TEXT ||
        keys->validation.size() != SIZE_VALIDATE_STRING) {
        return 0;
    }
    unsigned char packet[SIZE_VALIDATE_PACKET] = {};
    setPacketKind(packet, PACKET_KIND_SUBSTITUTE_ONLY);
    setPacketCommand(packet, MDM_KN_COMMAND, CMD_KERNEL_VALIDATE);
    for (int i = 0; i < SIZE_VALIDATE_STRING; ++i) {
        // Each character becomes a 16-bit little-endian unit: 'A' is 41 00 before the
        // substitution.
        engine::storeLE<uint16_t>(packet + SIZE_TCP_HEADER + 2 * i,
                                  static_cast<uint8_t>(keys->validation[i]));
    }
    tcpValidate(packet, SIZE_VALIDATE_PACKET, keys);
    for (int i = 0; i < SIZE_VALIDATE_PACKET; ++i) {
        text[2 * i] = packet[i];
        text[2 * i + 1] = ',';
    }
    return SIZE_VALIDATE_WIRE_TEXT;
}

// Reverses tcpValidate: each byte is mapped back and added to the check code, and a matching
// packet ends at 0. The header tests leave the buffer alone; a failed sum is found after it has
// been rewritten.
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
