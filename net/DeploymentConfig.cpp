// Parsing of the "key = value" deployment settings and the lookup of the default file.
#include "net/DeploymentConfig.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#ifndef MJ_SOURCE_TREE
// Without a definition from the build, the last candidate path is relative to the working
// directory.
#define MJ_SOURCE_TREE "."
#endif

namespace net {

namespace {

// Returns a narrower view of the same characters without copying. Dropping '\r' lets files with
// CRLF line ends parse like the others.
std::string_view trim(std::string_view text) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

bool isKeyCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
}

// Largest file accepted: the settings are a few kilobytes; anything far bigger is not this file.
constexpr std::streamoff kMaximumFileSize = 1 << 20;

}  // namespace

std::string DeploymentConfig::defaultPath() {
    // This path is returned without an existence check, so a wrong one fails in load() instead of
    // falling through to another file. An empty variable counts as unset.
    if (const char* path = std::getenv(kPathVariable); path && *path) return path;
    namespace fs = std::filesystem;
    if (const char* source = std::getenv("MJ_SOURCE_DIR"); source && *source) {
        fs::path candidate = fs::path(source) / kRelativePath;
        if (fs::exists(candidate)) return candidate.string();
    }
    std::error_code error;
    // The error_code form does not throw; where the link cannot be read, the ancestor search is
    // skipped.
    fs::path executable = fs::read_symlink("/proc/self/exe", error);
    if (!error) {
        // An install tree keeps assets beside bin/; a build tree sits a few levels below the sources.
        for (fs::path directory = executable.parent_path(); !directory.empty();
             directory = directory.parent_path()) {
            fs::path candidate = directory / kRelativePath;
            if (fs::exists(candidate)) return candidate.string();
            // The parent of the root is the root itself, so without this break the walk would
            // never end.
            if (directory == directory.root_path()) break;
        }
    }
    return (fs::path(MJ_SOURCE_TREE) / kRelativePath).string();
}

bool DeploymentConfig::load(const std::string& path, std::string& error) {
    m_values.clear();
    m_origin = path;
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot open deployment settings " + path;
        return false;
    }
    file.seekg(0, std::ios::end);
    // tellg() gives -1 on failure, which the size < 0 test catches before anything is read.
    const std::streamoff size = file.tellg();
    if (size < 0 || size > kMaximumFileSize) {
        error = "deployment settings " + path + " are unreadable or too large";
        return false;
    }
    // Back to the start, or the copy below would find nothing left to read.
    file.seekg(0);
    std::ostringstream content;
    content << file.rdbuf();
    return parse(content.str(), path, error);
}

bool DeploymentConfig::parse(std::string_view text, const std::string& origin, std::string& error) {
    m_values.clear();
    m_origin = origin;
    int lineNumber = 0;
    while (!text.empty()) {
        // Blank and comment lines count too, so the number in an error matches the line in the
        // file.
        ++lineNumber;
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // The last line may lack a newline. npos + 1 would wrap to 0 and parse the same text
        // forever, so the view is emptied instead.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (const size_t comment = line.find('#'); comment != std::string_view::npos)
            line = line.substr(0, comment);
        line = trim(line);
        if (line.empty()) continue;
        // The first '=' splits the line, so "k = a=b" stores "a=b".
        const size_t equals = line.find('=');
        const auto fail = [&](const char* problem) {
            error = origin + ":" + std::to_string(lineNumber) + ": " + problem;
            // Entries from earlier lines go as well: a failed parse leaves no partial settings.
            m_values.clear();
            return false;
        };
        if (equals == std::string_view::npos) return fail("expected key = value");
        const std::string_view key = trim(line.substr(0, equals));
        const std::string_view value = trim(line.substr(equals + 1));
        if (key.empty()) return fail("empty key");
        for (char c : key) {
            if (!isKeyCharacter(c)) return fail("invalid character in key");
        }
        // emplace keeps the first entry and reports a duplicate through second. An empty value is
        // accepted, so "k =" stores an empty string.
        if (!m_values.emplace(std::string(key), std::string(value)).second) {
            return fail(("key " + std::string(key) + " appears twice").c_str());
        }
    }
    return true;
}

// Returns a copy, which outlives a later load(). A missing key gives nullopt, distinct from a key
// with an empty value.
std::optional<std::string> DeploymentConfig::value(const std::string& key) const {
    auto found = m_values.find(key);
    if (found == m_values.end()) return std::nullopt;
    return found->second;
}

}  // namespace net
