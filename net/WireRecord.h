// The one reader of received packed wire records: a payload becomes a record only through readRecord, whose
// size rule is named at the call site, so every handler states how it treats a short or a long payload.
// Records are copied with memcpy, which is a faithful decode only on a little-endian host.
#pragma once

#include <bit>
#include <cstddef>
#include <cstring>
#include <optional>
#include <type_traits>

namespace net {

static_assert(std::endian::native == std::endian::little,
              "packed wire records are read and written by memcpy: the host must be little-endian");

enum class SizeRule {
    Exact,       // size == sizeof(T)
    AtLeast,     // size >= sizeof(T); the tail beyond the record is the caller's (extension entries)
    AtMost,      // 0 < size <= sizeof(T); the missing tail reads as zero
    ZeroPadded,  // any size: a short payload reads as zero-padded, a long one is cut to the record
};

// True when a payload of size bytes satisfies rule for a record of recordSize bytes.
constexpr bool sizeAllowed(size_t recordSize, long size, SizeRule rule) {
    if (size < 0) return false;
    const auto bytes = static_cast<size_t>(size);
    switch (rule) {
        case SizeRule::Exact:
            return bytes == recordSize;
        case SizeRule::AtLeast:
            return bytes >= recordSize;
        case SizeRule::AtMost:
            return bytes > 0 && bytes <= recordSize;
        case SizeRule::ZeroPadded:
            return true;
    }
    return false;
}

// The record held by the first bytes of data, or nothing when size breaks rule. A null data pointer with a
// positive size is refused.
template <typename T>
std::optional<T> readRecord(const void* data, long size, SizeRule rule) {
    static_assert(std::is_trivially_copyable_v<T>, "wire records are plain packed structs");
    if (!sizeAllowed(sizeof(T), size, rule)) return std::nullopt;
    if (data == nullptr && size > 0) return std::nullopt;
    T record;
    std::memset(&record, 0, sizeof record);
    const size_t bytes =
        static_cast<size_t>(size) < sizeof record ? static_cast<size_t>(size) : sizeof record;
    if (bytes > 0) std::memcpy(&record, data, bytes);
    return record;
}

}  // namespace net
