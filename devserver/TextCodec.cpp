// iconv-based conversion between the settings' UTF-8 and the wire's GB18030.
#include "devserver/TextCodec.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

namespace devserver {
namespace {

// Converts text between UTF-8 and GB18030 and cuts or repairs byte strings at character
// boundaries, keeping no state between calls. The conversions all go through convert, which
// delivers a complete result or an empty one. The two functions for text of uncertain encoding
// test for UTF-8 first and treat GB18030 as the fallback, and putFixedText leaves its cutting to
// gb18030Prefix.
bool convert(const char* to, const char* from, std::string_view input, std::string& out) {
    out.clear();
    if (input.empty()) return true;
    iconv_t descriptor = iconv_open(to, from);
    if (descriptor == reinterpret_cast<iconv_t>(-1)) return false;
    std::string result;
    // The factor also covers the other direction, where two GB18030 bytes become at most three in
    // UTF-8. Since the buffer cannot run out, a failing iconv means bad or cut input.
    result.resize(input.size() * 4 + 16);  // a UTF-8 character never needs more than 4 GB18030 bytes
    char* in = const_cast<char*>(input.data());
    size_t inLeft = input.size();
    char* outCursor = result.data();
    size_t outLeft = result.size();
    bool ok = iconv(descriptor, &in, &inLeft, &outCursor, &outLeft) != static_cast<size_t>(-1) && inLeft == 0;
    // Flush any shift state; GB18030 has none, but the call is cheap and keeps iconv's contract.
    if (ok) ok = iconv(descriptor, nullptr, nullptr, &outCursor, &outLeft) != static_cast<size_t>(-1);
    iconv_close(descriptor);
    if (!ok) return false;
    // outLeft is the unused tail, so this trims the buffer to the bytes written.
    result.resize(result.size() - outLeft);
    out = std::move(result);
    return true;
}

// Byte length of the GB18030 character that starts at text[index], or 0 when it is cut or malformed.
size_t characterLength(std::string_view text, size_t index) {
    const auto lead = static_cast<unsigned char>(text[index]);
    if (lead < 0x80) return 1;
    if (lead == 0x80 || lead == 0xFF || index + 1 >= text.size()) return 0;
    const auto second = static_cast<unsigned char>(text[index + 1]);
    // A second byte in the digit range marks the four-byte form: 81 30 81 30 gives 4, while 81 30
    // 81 is cut and gives 0.
    if (second >= 0x30 && second <= 0x39) return index + 3 < text.size() ? 4 : 0;
    return 2;
}

}  // namespace

bool utf8ToGb18030(std::string_view utf8, std::string& out) {
    return convert("GB18030", "UTF-8", utf8, out);
}

bool gb18030ToUtf8(std::string_view gb18030, std::string& out) {
    return convert("UTF-8", "GB18030", gb18030, out);
}

bool nicknameFromWire(std::string_view gb18030, std::string& utf8) {
    return gb18030ToUtf8(gb18030, utf8);
}

std::string nicknameForWire(std::string_view utf8) {
    std::string gb18030;
    if (!utf8ToGb18030(utf8, gb18030)) gb18030.clear();
    return gb18030;
}

std::string legacyNicknameToUtf8(std::string_view stored) {
    std::string converted;
    // The conversion serves only as a validity test; its output is dropped and the stored bytes
    // are returned.
    if (utf8ToGb18030(stored, converted)) return std::string(stored);
    // A last character cut by bytes: a lead byte and fewer continuation bytes than it announces.
    for (size_t cut = 1; cut <= 3 && cut < stored.size(); ++cut) {
        // cut is the distance of a possible lead byte from the end. For a text ending in E4 BD,
        // cut 1 finds no lead; cut 2 finds E4, which announces 3 bytes, so the text without those
        // two is tested. Three suffices because a split character has at most three bytes left.
        const auto lead = static_cast<unsigned char>(stored[stored.size() - cut]);
        size_t length = 0;
        if (lead >= 0xC2 && lead <= 0xDF)
            length = 2;
        else if (lead >= 0xE0 && lead <= 0xEF)
            length = 3;
        else if (lead >= 0xF0 && lead <= 0xF4)
            length = 4;
        bool fragment = length > cut;
        for (size_t k = stored.size() - cut + 1; fragment && k < stored.size(); ++k)
            fragment = (static_cast<unsigned char>(stored[k]) & 0xC0) == 0x80;
        const std::string_view whole = stored.substr(0, stored.size() - cut);
        if (fragment && utf8ToGb18030(whole, converted)) return std::string(whole);
    }
    if (gb18030ToUtf8(stored, converted)) return converted;
    return {};
}

std::string receivedTextToGb18030(std::string_view received) {
    size_t index = 0;
    bool wide = false;
    while (index < received.size()) {
        const auto lead = static_cast<unsigned char>(received[index]);
        size_t length = 1;
        // Bytes from 0x80 up outside these ranges cannot start a UTF-8 character, so such a text
        // is returned as it came.
        if (lead >= 0xC2 && lead <= 0xDF)
            length = 2;
        else if (lead >= 0xE0 && lead <= 0xEF)
            length = 3;
        else if (lead >= 0xF0 && lead <= 0xF4)
            length = 4;
        else if (lead >= 0x80)
            return std::string(received);
        if (length > 1) wide = true;
        // Leaving the loop here keeps index at the start of the fragment, and the substr below
        // then drops it: 61 E4 BD is converted as 61 alone.
        if (index + length > received.size()) {
            // A character split by the sender's byte cut: valid so far, so drop the fragment.
            for (size_t k = index + 1; k < received.size(); ++k) {
                if ((static_cast<unsigned char>(received[k]) & 0xC0) != 0x80) return std::string(received);
            }
            break;
        }
        for (size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(received[index + k]) & 0xC0) != 0x80)
                return std::string(received);
        }
        index += length;
    }
    // Pure ASCII is the same in both encodings.
    if (!wide) return std::string(received);
    std::string converted;
    // The loop checks only the byte pattern; iconv still refuses overlong forms such as E0 80 80,
    // and the text is then returned unchanged.
    if (!utf8ToGb18030(received.substr(0, index), converted)) return std::string(received);
    return converted;
}

std::string_view gb18030Prefix(std::string_view gb18030, size_t maxBytes) {
    size_t end = 0;
    while (end < gb18030.size()) {
        const size_t length = characterLength(gb18030, end);
        // A malformed character ends the prefix just as the limit does. With two-byte characters
        // and maxBytes 5, the result has 4 bytes.
        if (length == 0 || end + length > maxBytes) break;
        end += length;
    }
    return gb18030.substr(0, end);
}

void putFixedText(void* field, size_t width, std::string_view gb18030) {
    auto* bytes = static_cast<unsigned char*>(field);
    std::memset(bytes, 0, width);
    // Must come before width - 1, which would wrap round for 0.
    if (width == 0) return;
    const std::string_view text = gb18030Prefix(gb18030, width - 1);
    std::memcpy(bytes, text.data(), text.size());
}

bool takeFixedText(const void* field, size_t width, std::string& out) {
    const auto* bytes = static_cast<const char*>(field);
    // The search stays within width, so an unterminated field is never read past its end; out is
    // then left untouched.
    const void* terminator = std::memchr(bytes, 0, width);
    if (terminator == nullptr) return false;
    out.assign(bytes, static_cast<size_t>(static_cast<const char*>(terminator) - bytes));
    return true;
}

}  // namespace devserver
