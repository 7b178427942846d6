// Text conversion of the servers' GB18030 to UTF-8, apart from the other utilities so that libraries
// without screens (the records) can use it. Pure functions, any thread.
#pragma once

#include <cstddef>
#include <string>

namespace utility {

// One iconv conversion of inLength bytes: zero-fills out, converts into at most outLength bytes.
// Returns 0 on success, -1 when the converter cannot be opened or the conversion stops with an error
// (invalid or incomplete input, output too small). out is not terminated when the result fills it.
int code_convert(const char* fromCharset, const char* toCharset, const char* in, size_t inLength, char* out,
                 size_t outLength);

// GB18030 to UTF-8. Empty input gives empty output; input that does not convert is returned unchanged.
std::string a_u8(const std::string& text);
// The same for a fixed-size character field: reads up to the first zero byte, but never more than
// capacity bytes, so a field that the sender filled to the end without a terminator stays bounded.
std::string a_u8(const char* field, size_t capacity);
// Fixed-size arrays go through the bounded form (this overload wins over the std::string one).
template <size_t N>
std::string a_u8(const char (&field)[N]) {
    return a_u8(field, N);
}

}  // namespace utility
