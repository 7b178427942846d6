// GB18030 to UTF-8 through the C library's iconv.
#include "ui/TextEncoding.h"

#include <iconv.h>

#include <cstring>

namespace utility {

int code_convert(const char* fromCharset, const char* toCharset, const char* in, size_t inLength, char* out,
                 size_t outLength) {
    if (out && outLength > 0) std::memset(out, 0, outLength);
    if (!fromCharset || !toCharset || !out || (!in && inLength > 0)) return -1;
    iconv_t converter = iconv_open(toCharset, fromCharset);
    if (converter == reinterpret_cast<iconv_t>(-1)) return -1;
    // iconv takes a non-const input pointer but never writes through it.
    char* input = const_cast<char*>(in);
    size_t inputLeft = inLength;
    char* output = out;
    size_t outputLeft = outLength;
    int result = 0;
    if (inLength > 0 && iconv(converter, &input, &inputLeft, &output, &outputLeft) == static_cast<size_t>(-1))
        result = -1;
    // Flush any shift state, so stateful encodings end cleanly.
    if (result == 0 && iconv(converter, nullptr, nullptr, &output, &outputLeft) == static_cast<size_t>(-1))
        result = -1;
    iconv_close(converter);
    return result;
}

std::string a_u8(const std::string& text) {
    if (text.empty()) return {};
    // UTF-8 never needs more than four bytes for what GB18030 encodes in one to four, so this always fits.
    std::string buffer(4 * text.size() + 2, '\0');
    if (code_convert("gb18030", "utf-8", text.data(), text.size(), buffer.data(), buffer.size()) != 0)
        return text;
    buffer.resize(std::strlen(buffer.c_str()));
    return buffer;
}

std::string a_u8(const char* field, size_t capacity) {
    if (!field) return {};
    const void* terminator = std::memchr(field, 0, capacity);
    size_t length = terminator ? static_cast<size_t>(static_cast<const char*>(terminator) - field) : capacity;
    return a_u8(std::string(field, length));
}

}  // namespace utility
