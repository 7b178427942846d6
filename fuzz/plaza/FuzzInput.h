// Splits a fuzz input into a sequence of replies: one selector byte (which command), a 16-bit length and
// that many payload bytes (fewer at the end of the input).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace plazafuzz {

struct Reply {
    uint8_t selector;
    std::vector<char> payload;
};

inline std::vector<Reply> splitReplies(const uint8_t* data, size_t size) {
    std::vector<Reply> replies;
    size_t offset = 0;
    while (offset < size && replies.size() < 32) {
        Reply reply{data[offset++], {}};
        size_t length = 0;
        if (offset + 2 <= size) {
            length = size_t(data[offset]) | size_t(data[offset + 1]) << 8;
            offset += 2;
        }
        if (length > size - offset) length = size - offset;
        if (length > 16376) length = 16376;
        reply.payload.assign(data + offset, data + offset + length);
        offset += length;
        replies.push_back(std::move(reply));
    }
    return replies;
}

}  // namespace plazafuzz
