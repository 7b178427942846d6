// Request-target reading for the HTTPS side.
#include "devserver/HttpQuery.h"

namespace devserver {
namespace {

// Splits a raw request target into a decoded path and an ordered list of decoded query pairs.
// parseRequestTarget cuts at the raw separators first and decodes each component afterwards, so an
// escaped "&" or "=" stays part of its key or value. decode does the unescaping through hexValue
// and rejects malformed components. RequestTarget::find then searches the pairs in order.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes one component; plusIsSpace for query parts only.
bool decode(std::string_view text, bool plusIsSpace, std::string& out) {
    out.clear();
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            // An escape needs the percent sign and two more characters, so a target ending in "%4"
            // is refused without reading past the end.
            if (text.size() - i < 3) return false;
            const int high = hexValue(text[i + 1]);
            const int low = hexValue(text[i + 2]);
            if (high < 0 || low < 0) return false;
            // For "%2F" this is 2 * 16 + 15 = 47, the slash.
            const char decoded = static_cast<char>(high * 16 + low);
            // A decoded control byte is refused like a raw one: no value of this service holds one.
            if (static_cast<unsigned char>(decoded) < 0x20 || decoded == 0x7F) return false;
            out += decoded;
            i += 2;
        } else if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) {
            // Raw spaces are refused as well as control bytes, whereas an escaped space passes.
            // Bytes from 0x80 up are kept as they are.
            return false;
        } else {
            out += plusIsSpace && c == '+' ? ' ' : c;
        }
    }
    return true;
}

}  // namespace

const std::string* RequestTarget::find(std::string_view key) const {
    for (const auto& [name, value] : query) {
        if (name == key) return &value;
    }
    return nullptr;
}

std::string_view pathOfTarget(std::string_view raw) {
    // Without a separator the search gives npos, and substr then returns the whole target.
    return raw.substr(0, raw.find_first_of("?#"));
}

bool parseRequestTarget(std::string_view raw, RequestTarget& out, std::string& reason) {
    out = {};
    if (raw.size() > kMaximumTargetBytes) {
        reason = "request target too long";
        return false;
    }
    if (raw.empty() || raw.front() != '/') {
        reason = "request target is not a path";
        return false;
    }
    // A fragment is never sent by a client; its text is dropped as a browser would.
    raw = raw.substr(0, raw.find('#'));
    const size_t question = raw.find('?');
    // In the path a plus sign stays a plus sign.
    if (!decode(raw.substr(0, question), false, out.path)) {
        reason = "bad path";
        return false;
    }
    if (question == std::string_view::npos) return true;
    std::string_view query = raw.substr(question + 1);
    // For "a=1&&b" this stores a with "1", skips the empty pair, and stores b with an empty value
    // because it has no equals sign.
    while (!query.empty()) {
        const size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (pair.empty()) continue;
        const size_t equals = pair.find('=');
        std::string key;
        std::string value;
        if (!decode(pair.substr(0, equals), true, key) ||
            (equals != std::string_view::npos && !decode(pair.substr(equals + 1), true, value))) {
            reason = "bad query";
            return false;
        }
        // Catches "=1", which has a value but no name.
        if (key.empty()) {
            reason = "query pair without a key";
            return false;
        }
        out.query.emplace_back(std::move(key), std::move(value));
    }
    return true;
}

}  // namespace devserver
