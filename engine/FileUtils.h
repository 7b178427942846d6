// File access of the engine: search paths for shipped assets, the writable directory for the program's own
// files, whole-file reads and atomic whole-file writes. Main thread only (the search paths are not locked).
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class FileUtils {
public:
    static FileUtils& instance();

    // Relative names are looked up in each search path in order, then relative to the working directory.
    // A path given to these functions is stored with a trailing '/'.
    void setSearchPaths(const std::vector<std::string>& paths);
    void addSearchPath(const std::string& path, bool front = false);
    const std::vector<std::string>& searchPaths() const { return m_searchPaths; }

    // The full path of an existing regular file, or "" when none is found. Absolute names are returned as
    // they are when the file exists. A relative name with a ".." component is refused (logged): assets are
    // looked up below the search paths only.
    std::string fullPathForFilename(std::string_view filename) const;
    // Whether the name (absolute, or found through the search paths) is an existing regular file.
    bool isFileExist(std::string_view filename) const;

    // The whole content of the file found for filename; nullopt (and a log line) when it cannot be read.
    // Files above maxBytes are refused so a stray path can never exhaust memory.
    std::optional<std::string> readFile(std::string_view filename, std::size_t maxBytes = 256u << 20) const;

    // Writes data to path through a temporary file in the same directory (written, fsynced, renamed over
    // path, directory fsynced), so readers see either the old or the new content, never a torn file.
    // The file gets mode (the umask does not apply). Returns false (logged) on any failure; the old file
    // is then untouched.
    static bool writeFileAtomically(const std::string& path, std::string_view data, mode_t mode = 0644);

    // Sets the directory name under the data home (the program's name); default "client".
    void setApplicationName(const std::string& name);
    // The writable directory with a trailing '/', created (mode 0700) on first use:
    // $XDG_DATA_HOME/<app>/, else $HOME/.local/share/<app>/, unless an override is set.
    std::string writablePath() const;
    // Tests point the writable directory elsewhere; an empty path restores the default.
    void setWritablePathOverride(const std::string& path);

    // Creates a directory and its parents with the given mode; true when it exists afterwards.
    static bool createDirectories(const std::string& path, mode_t mode = 0700);

private:
    FileUtils() = default;

    std::vector<std::string> m_searchPaths;
    std::string m_applicationName = "client";
    std::string m_writableOverride;
};

}  // namespace engine
