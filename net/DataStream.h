// datastream: a growable byte sequence for variable-length payloads. Appends write at the end, takes read
// and remove from the front; everything little-endian, texts/nested streams/lists prefixed by a uint32
// length or count. A take that finds too few bytes leaves its target unchanged and never reads past the end.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace net {

class datastream : public std::vector<char> {
public:
    // No list take appends more elements than max(remaining bytes / element size, kListFloor), so that a
    // forged count neither allocates without bound nor loops for billions of rounds.
    static constexpr size_t kListFloor = 1024;

    datastream() = default;
    // A copy of size bytes from data; empty when size is not positive or data is null.
    datastream(const void* data, int size);

    // Grows the stream by n zero bytes and returns a pointer to the first of them.
    char* inc_size(size_t n);

    // Appends a fixed-size value's bytes as they lie in memory (little-endian on this target).
    template <typename T, typename = std::enable_if_t<std::is_arithmetic_v<T> || std::is_enum_v<T>>>
    datastream& push(T value) {
        std::memcpy(inc_size(sizeof(T)), &value, sizeof(T));
        return *this;
    }
    // uint32 length, then the bytes.
    datastream& push(const std::string& text);
    datastream& push(const datastream& nested);
    // uint32 count, then the elements.
    datastream& push(const std::vector<int>& values);
    datastream& push(const std::vector<long long>& values);
    datastream& push(const std::vector<std::string>& texts);

    // Takes a fixed-size value when at least sizeof(T) bytes remain; otherwise target and stream stay.
    template <typename T, typename = std::enable_if_t<std::is_arithmetic_v<T> || std::is_enum_v<T>>>
    datastream& pop(T& target) {
        if (size() >= sizeof(T)) {
            std::memcpy(&target, data(), sizeof(T));
            consume(sizeof(T));
        }
        return *this;
    }

    datastream& popValue(unsigned int& target) { return pop(target); }
    // uint32 length n (0 when fewer than 4 bytes remain). n = 0, or fewer than n bytes left: the target is
    // unchanged and nothing more is removed; else the target becomes the n bytes.
    datastream& popValue(std::string& target);
    // uint32 length n (consumed); n = 0 or fewer than n bytes left: target unchanged; else the target's
    // content is replaced by the n bytes.
    datastream& popValue(datastream& target);
    // uint32 count c; appends up to c elements (bounded, see kListFloor); an element for which too few
    // bytes remain is appended as 0.
    datastream& popValue(std::vector<int>& target);
    datastream& popValue(std::vector<long long>& target);
    // uint32 count c; then per element a uint32 length and its bytes (an empty text for length 0). Stops
    // early once a length can no longer be read.
    datastream& popValue(std::vector<std::string>& target);

private:
    void consume(size_t n);
    template <typename T>
    datastream& popList(std::vector<T>& target);
};

}  // namespace net
