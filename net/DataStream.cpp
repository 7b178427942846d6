// Text, nested-stream and list encodings of datastream, with bounded list takes.
#include "net/DataStream.h"

#include <algorithm>

namespace net {

datastream::datastream(const void* data, int size) {
    if (data && size > 0) assign(static_cast<const char*>(data), static_cast<const char*>(data) + size);
}

// The old size is read before the resize because it becomes the index of the first new byte. The
// data pointer is fetched afterwards, since growing may move the storage, so the result holds only
// until the stream next changes size.
char* datastream::inc_size(size_t n) {
    const size_t start = size();
    resize(start + n, 0);
    return data() + start;
}

// Clamps n to what is left. The erase shifts the remaining bytes to the front, so a take costs
// time in proportion to them.
void datastream::consume(size_t n) {
    erase(begin(), begin() + static_cast<std::ptrdiff_t>(std::min(n, size())));
}

// "ab" becomes 02 00 00 00 61 62; an empty text is just its four zero prefix bytes.
datastream& datastream::push(const std::string& text) {
    push(static_cast<uint32_t>(text.size()));
    if (!text.empty()) std::memcpy(inc_size(text.size()), text.data(), text.size());
    return *this;
}

datastream& datastream::push(const datastream& nested) {
    push(static_cast<uint32_t>(nested.size()));
    if (!nested.empty()) {
        // inc_size may reallocate: when nested is this stream, copy its bytes first.
        const std::vector<char> bytes(nested.begin(), nested.end());
        std::memcpy(inc_size(bytes.size()), bytes.data(), bytes.size());
    }
    return *this;
}

datastream& datastream::push(const std::vector<int>& values) {
    push(static_cast<uint32_t>(values.size()));
    for (int value : values) push(static_cast<int32_t>(value));
    return *this;
}

datastream& datastream::push(const std::vector<long long>& values) {
    push(static_cast<uint32_t>(values.size()));
    for (long long value : values) push(static_cast<int64_t>(value));
    return *this;
}

datastream& datastream::push(const std::vector<std::string>& texts) {
    push(static_cast<uint32_t>(texts.size()));
    for (const std::string& text : texts) push(text);
    return *this;
}

datastream& datastream::popValue(std::string& target) {
    uint32_t length = 0;
    pop(length);
    // When the length exceeds what remains, the prefix is already gone but the bytes stay, so the
    // next take starts on them.
    if (length != 0 && size() >= length) {
        target.assign(data(), length);
        consume(length);
    }
    return *this;
}

datastream& datastream::popValue(datastream& target) {
    uint32_t length = 0;
    pop(length);
    if (length != 0 && size() >= length) {
        target.assign(begin(), begin() + static_cast<std::ptrdiff_t>(length));
        consume(length);
    }
    return *this;
}

template <typename T>
datastream& datastream::popList(std::vector<T>& target) {
    uint32_t count = 0;
    pop(count);
    // A count of 1000000 with 40 bytes of int left gives a limit of max(10, 1024) = 1024: 10
    // elements are read, 1014 zeros follow and 40 bytes are consumed.
    const size_t limit = std::max(size() / sizeof(T), kListFloor);
    const size_t taken = std::min<size_t>(count, limit);
    // Elements that fit are read in one pass and removed at once; the rest are zeros.
    const size_t readable = std::min(taken, size() / sizeof(T));
    target.reserve(target.size() + taken);
    for (size_t i = 0; i < readable; ++i) {
        T value;
        std::memcpy(&value, data() + i * sizeof(T), sizeof(T));
        target.push_back(value);
    }
    target.resize(target.size() + (taken - readable), 0);
    consume(readable * sizeof(T));
    return *this;
}

datastream& datastream::popValue(std::vector<int>& target) {
    return popList(target);
}
datastream& datastream::popValue(std::vector<long long>& target) {
    return popList(target);
}

datastream& datastream::popValue(std::vector<std::string>& target) {
    uint32_t count = 0;
    pop(count);
    // The count needs no cap here: each round removes at least a 4-byte prefix, so the remaining
    // bytes bound the loop.
    for (uint32_t i = 0; i < count && size() >= sizeof(uint32_t); ++i) {
        // A new string per round matters, because popValue leaves its target alone for length 0
        // and a reused one would repeat the previous text.
        std::string text;
        popValue(text);
        target.push_back(std::move(text));
    }
    return *this;
}

}  // namespace net
