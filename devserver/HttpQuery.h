// Reader of a raw HTTP request target ("/path?key=value&..."), as the client sent it: the path and the
// query's pairs in their order, percent-decoded ("+" is a space). Refuses malformed escapes, control bytes
// and oversized targets instead of guessing.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace devserver {

struct RequestTarget {
    std::string path;  // decoded, never containing the query
    std::vector<std::pair<std::string, std::string>> query;

    // The first value of key, or null when the key is absent.
    const std::string* find(std::string_view key) const;
};

// Targets above this length are refused (the whole request is capped at 32 KiB anyway).
constexpr size_t kMaximumTargetBytes = 8192;

// False with a reason (never quoting the target) for a target that is not origin-form, too long, or
// carries a bad escape or control byte in its path, keys or values.
bool parseRequestTarget(std::string_view raw, RequestTarget& out, std::string& reason);

// The part of a raw target before "?" and "#", for log lines.
std::string_view pathOfTarget(std::string_view raw);

}  // namespace devserver
