// Reading and writing of the fixed-size text fields of wire records (the records themselves are read by
// net::readRecord). A received field may lack its terminator, so every read stops at the field's end (or the
// payload's end); every write keeps a terminator and cuts UTF-8 on a character boundary, never inside a
// sequence. Shared by the client and the bundled login server.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/Log.h"

namespace plaza {

// The bytes of field up to its first NUL, never more than capacity.
inline std::string readTextField(const char* field, size_t capacity) {
    return std::string(field, strnlen(field, capacity));
}
template <size_t N>
inline std::string readTextField(const char (&field)[N]) {
    return readTextField(field, N);
}

// The NUL-terminated text that starts at offset in a payload of size bytes, bounded by the payload's end.
inline std::string readPayloadText(const void* payload, int size, int offset) {
    if (payload == nullptr || size <= offset || offset < 0) return {};
    const char* text = static_cast<const char*>(payload) + offset;
    return std::string(text, strnlen(text, size_t(size - offset)));
}

// The longest prefix of text of at most maxBytes that does not end inside a UTF-8 sequence.
inline size_t utf8CutLength(std::string_view text, size_t maxBytes) {
    if (text.size() <= maxBytes) return text.size();
    size_t length = maxBytes;
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
    return length;
}

// Zeroes the field and copies text into it, cut on a character boundary to capacity - 1 bytes so that a
// terminator always follows. Returns false when the text had to be cut.
inline bool copyTextField(char* field, size_t capacity, std::string_view text) {
    if (capacity == 0) return text.empty();
    std::memset(field, 0, capacity);
    const size_t length = utf8CutLength(text, capacity - 1);
    std::memcpy(field, text.data(), length);
    return length == text.size();
}
template <size_t N>
inline bool copyTextField(char (&field)[N], std::string_view text) {
    return copyTextField(field, N, text);
}

// Zeroes the field and copies at most capacity bytes of text, cut on a character boundary; a text that
// fills the field is stored without terminator (readers bound it by the field).
inline void fillTextField(char* field, size_t capacity, std::string_view text) {
    std::memset(field, 0, capacity);
    std::memcpy(field, text.data(), utf8CutLength(text, capacity));
}
template <size_t N>
inline void fillTextField(char (&field)[N], std::string_view text) {
    fillTextField(field, N, text);
}

// The account-name rule shared by the client and the login server: a name longer than its field (the
// logon scene builds "WeiXin" + openid, often 34 bytes) is cut to capacity - 1 bytes on a character
// boundary, with one log line.
template <size_t N>
inline void copyAccountsField(char (&field)[N], std::string_view account) {
    if (!copyTextField(field, account)) {
        engine::Log::writef(engine::LogLevel::Info, "account name of %zu bytes cut to %zu bytes",
                            account.size(), strnlen(field, N));
    }
}

}  // namespace plaza
