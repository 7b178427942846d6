// Parsing of the HTTPS side's settings.
#include "devserver/WeChatSettings.h"

#include <charconv>
#include <limits>

namespace devserver {
namespace {

// Removes spaces and tabs only. The result is a view into the caller's text, and a text of blanks
// alone becomes empty.
std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Surrounding blanks are allowed, but the rest must be a whole decimal number: "60s" is refused
// because reading stops at the s. On false, value is left as it was.
bool parseInteger(std::string_view text, int64_t minimum, int64_t maximum, int64_t& value) {
    text = trim(text);
    int64_t parsed = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || parsed < minimum ||
        parsed > maximum)
        return false;
    value = parsed;
    return true;
}

// Decodes one UTF-8 sequence at text[i]; false on a malformed, overlong or surrogate one.
bool nextCodePoint(std::string_view text, size_t& i, uint32_t& codePoint) {
    const auto byte = [&](size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char lead = byte(i);
    size_t length = 0;
    uint32_t minimum = 0;
    // ASCII is a single byte and needs no further checks. The index moves on only when a sequence
    // is accepted.
    if (lead < 0x80) {
        codePoint = lead;
        ++i;
        return true;
    }
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        codePoint = lead & 0x1F;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        codePoint = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        codePoint = lead & 0x07;
        minimum = 0x10000;
    } else {
        return false;
    }
    // A sequence cut off by the end of the text is refused before its missing bytes are read.
    if (i + length > text.size()) return false;
    // Each following byte must have the form 10xxxxxx and adds 6 bits. For E4 BD A0 the lead gives
    // 4, then 0x13D, then 0x4F60.
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return false;
        codePoint = (codePoint << 6) | (byte(i + k) & 0x3F);
    }
    // The minimum catches overlong forms: C0 80 decodes to 0, which is below 0x80.
    if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return false;
    i += length;
    return true;
}

// The limit counts bytes, not characters, so 64 bytes hold at most 21 characters of three bytes
// each. Empty text, control characters and malformed UTF-8 are refused.
bool isCleanText(std::string_view text, size_t maximumBytes) {
    if (text.empty() || text.size() > maximumBytes) return false;
    for (size_t i = 0; i < text.size();) {
        uint32_t codePoint = 0;
        if (!nextCodePoint(text, i, codePoint) || codePoint < 0x20 || codePoint == 0x7F) return false;
    }
    return true;
}

}  // namespace

// Has to name the same keys that readWeChatSetting handles. A bare "wechat.user." is recognised
// here and then refused there, for its empty hint.
bool isWeChatSettingKey(std::string_view key) {
    return key == "https_port" || key == "head_images_dir" || key == "wechat_access_seconds" ||
           key == "wechat_refresh_seconds" || key == "wechat_code_seconds" ||
           key.substr(0, 12) == "wechat.user.";
}

// Used both for names in the settings and for names in request paths, so a slash must stay out of
// the allowed characters.
bool isPictureName(std::string_view name) {
    if (name.empty() || name.size() > 64 || name.find("..") != std::string_view::npos) return false;
    for (const char c : name) {
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                             c == '.' || c == '_' || c == '-';
        if (!allowed) return false;
    }
    return true;
}

bool isLoginHint(std::string_view hint) {
    return isCleanText(hint, 64);
}

// Stores one setting. On false, settings is unchanged and problem holds a phrase without the key's
// name, meant to follow it.
bool readWeChatSetting(std::string_view key, std::string_view value, WeChatSettings& settings,
                       std::string& problem) {
    int64_t number = 0;
    // 0 is accepted as a port; the range check makes the later cast to uint16_t lossless.
    if (key == "https_port") {
        if (!parseInteger(value, 0, 65535, number)) {
            problem = "must be a number from 0 to 65535";
            return false;
        }
        settings.httpsPort = static_cast<uint16_t>(number);
        return true;
    }
    // Pairs each key with the field it fills, so the three durations share one range check and one
    // message.
    const struct {
        const char* key;
        int64_t* target;
    } durations[] = {{"wechat_access_seconds", &settings.accessSeconds},
                     {"wechat_refresh_seconds", &settings.refreshSeconds},
                     {"wechat_code_seconds", &settings.codeSeconds}};
    for (const auto& duration : durations) {
        if (key != duration.key) continue;
        if (!parseInteger(value, 1, 10LL * 365 * 86400, number)) {
            problem = "must be a number of seconds from 1 to 315360000";
            return false;
        }
        *duration.target = number;
        return true;
    }
    if (key == "head_images_dir") {
        value = trim(value);
        if (value.empty()) {
            problem = "is empty";
            return false;
        }
        settings.headImagesDir = std::string(value);
        return true;
    }
    if (key.substr(0, 12) == "wechat.user.") {
        const std::string_view hint = key.substr(12);
        if (!isLoginHint(hint)) {
            problem = "needs a login hint of 1 to 64 bytes of text";
            return false;
        }
        WeChatUserPreset preset;
        std::string_view fields[4];
        size_t count = 0;
        std::string_view rest = value;
        // Splits at commas into at most four trimmed fields. "Ann, 2, a.png" gives three and
        // leaves rest empty; text after a fourth comma stays in rest and is refused below. A
        // nickname therefore cannot contain a comma.
        while (count < 4) {
            const size_t comma = rest.find(',');
            fields[count++] = trim(rest.substr(0, comma));
            if (comma == std::string_view::npos) {
                rest = {};
                break;
            }
            rest = rest.substr(comma + 1);
        }
        // The three-field minimum is tested first, and parseInteger leaves the sex in number for
        // use below. Whether the picture file exists is not checked here.
        if (count < 3 || !rest.empty() || !isCleanText(fields[0], 64) ||
            !parseInteger(fields[1], 0, 2, number) || !isPictureName(fields[2]) ||
            (count == 4 && fields[3] != "refuse")) {
            problem = "must read wechat.user.<hint> = <nickname>, <sex 0-2>, <picture>[, refuse]";
            return false;
        }
        preset.nickname = std::string(fields[0]);
        preset.sex = static_cast<int>(number);
        preset.picture = std::string(fields[2]);
        preset.refuse = count == 4;
        // A second line for the same hint replaces the first.
        settings.users[std::string(hint)] = std::move(preset);
        return true;
    }
    problem = "is not a devserver setting";
    return false;
}

}  // namespace devserver
