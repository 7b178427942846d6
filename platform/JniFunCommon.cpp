// What both forms of the bridge share: the callbacks' hand-over to the main thread, the sink, the
// "BridgeMissing" check, the log lines and the UTF-8 and UTF-16 conversions.
#include <cstdint>

#include "engine/Director.h"
#include "engine/Log.h"
#include "platform/JniFun.h"
#include "ui/ScriptData.h"

namespace {

// A plain pointer without a lock. The posted tasks read it when they run, not when they are
// posted, so a sink replaced in between gets the callback and a cleared one drops it.
IJniFunSink* s_sink = nullptr;

constexpr char32_t kReplacement = 0xFFFD;

// Does not check c: callers pass code points up to U+10FFFF that are no surrogates. U+20AC takes
// the three-byte branch and becomes E2 82 AC.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// Decodes the code point at i and advances i past it; an ill-formed part (the longest prefix of a valid
// sequence, at least one byte) gives U+FFFD.
char32_t decodeUtf8(std::string_view text, size_t& i) {
    // Goes through uint8_t because char may be signed, and bytes from 0x80 up would then compare
    // as negative.
    const auto byte = [&](size_t at) { return static_cast<uint8_t>(text[at]); };
    const uint8_t lead = byte(i++);
    if (lead < 0x80) return lead;
    size_t length;
    // The bounds for the next continuation byte. Some lead bytes narrow them for the second byte
    // alone; the loop widens them again after it.
    uint8_t low = 0x80, high = 0xBF;
    char32_t c;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, c = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, c = lead & 0x07;
        if (lead == 0xF0) low = 0x90;   // no overlong forms
        if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        // Reached by a stray continuation byte (80 to BF), by C0 and C1, which could only start
        // overlong forms, and by F5 to FF. Just this one byte is consumed.
        return kReplacement;
    }
    for (size_t k = 1; k < length; ++k) {
        if (i >= text.size()) return kReplacement;
        const uint8_t next = byte(i);
        // i stays on the offending byte, which is then decoded afresh as a possible lead: E2 41
        // gives U+FFFD followed by "A".
        if (next < low || next > high) return kReplacement;
        c = (c << 6) | (next & 0x3F);
        ++i;
        low = 0x80, high = 0xBF;
    }
    return c;
}

}  // namespace

namespace platform {

std::string validUtf8(std::string_view text) {
    std::string out;
    // A first estimate only: a single bad byte grows to the three bytes of U+FFFD, so the result
    // can be longer than text.
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) appendUtf8(out, decodeUtf8(text, i));
    return out;
}

std::u16string utf8ToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const char32_t c = decodeUtf8(text, i);
        if (c < 0x10000) {
            out += char16_t(c);
        } else {
            // Splits the 20 bits above 0x10000 into two halves: U+1F600 leaves 0xF600, which gives
            // D83D and DE00.
            out += char16_t(0xD800 + ((c - 0x10000) >> 10));
            out += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
    }
    return out;
}

std::string utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        // A high surrogate is joined only with a low one directly behind it; the length test keeps
        // a high surrogate at the end of the text from reading past it.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // The reverse of the split in utf8ToUtf16(): D83D DE00 gives 0x10000 + 0xF400 + 0x200
            // = U+1F600.
            appendUtf8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            // Consumes the lone surrogate and nothing else, so the unit after it is still
            // converted on its own.
            appendUtf8(out, kReplacement);
        } else {
            appendUtf8(out, unit);
        }
    }
    return out;
}

}  // namespace platform

void JniFun::setSink(IJniFunSink* sink) {
    s_sink = sink;
}
IJniFunSink* JniFun::getSink() {
    return s_sink;
}

void JniFun::postWxLoginGetAccessToken(std::string_view text) {
    // The task owns a copy because the caller's view may be gone by the time it runs.
    engine::Director::instance().taskQueue().post([copy = platform::validUtf8(text)] {
        if (IJniFunSink* sink = s_sink) sink->WxLoginGetAccessToken(copy);
    });
}

namespace {

// The text comes from outside: the log gets its first 64 characters, control characters as "?". text is
// valid UTF-8 already.
std::string loggableText(const std::string& text) {
    constexpr size_t kMaximumCharacters = 64;
    std::string shown;
    size_t characters = 0;
    for (size_t at = 0; at < text.size() && characters < kMaximumCharacters; ++characters) {
        const auto lead = static_cast<unsigned char>(text[at]);
        // The lead byte alone gives the length, which holds only because text is valid UTF-8; at
        // then always lands on the next lead byte.
        const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // Besides the ASCII controls this catches U+0080 to U+009F, encoded as C2 80 to C2 9F;
        // such a pair becomes a single "?".
        const bool control =
            lead < 0x20 || lead == 0x7F ||
            (lead == 0xC2 && at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) < 0xA0);
        shown += control ? std::string("?") : text.substr(at, length);
        at += length;
    }
    return shown;
}

}  // namespace

void JniFun::postWxLoginGetFailToken(std::string_view text) {
    engine::Director::instance().taskQueue().post([copy = platform::validUtf8(text)] {
        // Only the log line is shortened and masked; the sink receives the whole text.
        engine::Log::writef(engine::LogLevel::Info, "JinCallBack :%s", loggableText(copy).c_str());
        if (IJniFunSink* sink = s_sink) sink->WxLoginGetFailToken(copy);
    });
}

// Names must match whole and in the same case. Two separators in a row yield an empty name:
// "showExit, LoginWX" is read as "showExit", "" and "LoginWX", and the empty one matches no real
// method.
bool JniFun::isMarkedMissing(std::string_view method) {
    const std::string names = utility::getScriptString(kMissingKey);
    size_t start = 0;
    while (start < names.size()) {
        const size_t end = names.find_first_of(" ,", start);
        const std::string_view name =
            std::string_view(names).substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (name == method) return true;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return false;
}

void JniFun::logOver(std::string_view method) {
    // The length is passed along because a string_view need not end in a zero byte.
    engine::Log::writef(engine::LogLevel::Info, "JniFun call %.*s over!", int(method.size()), method.data());
}

void JniFun::logError(std::string_view method) {
    engine::Log::writef(engine::LogLevel::Warn, "JniFun call %.*s error!", int(method.size()), method.data());
}
