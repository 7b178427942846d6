// File utilities on POSIX calls: lookups through the search paths, bounded reads, atomic writes.
#include "engine/FileUtils.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "engine/Log.h"

namespace engine {
namespace {

// Finds, reads and writes whole files with POSIX calls. Reading starts in fullPathForFilename(),
// which turns a name into the path of an existing regular file or an empty string; isFileExist()
// and readFile() build on that answer. Writing takes its path as given, without a search, and
// swaps in a finished temporary file by rename. Lookups, reads and writes report failure through
// an empty string, nullopt or false.
bool isRegularFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Compares whole components: "a/../b" and "a/.." are caught, while "a..b" passes.
bool hasParentComponent(std::string_view name) {
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        if (name.substr(start, end - start) == "..") return true;
        // After the last component this is size() + 1, which ends the loop.
        start = end + 1;
    }
    return false;
}

// An empty path stays empty, since a slash would turn it into the root; as a search path it then
// means the working directory.
std::string withSlash(std::string path) {
    if (!path.empty() && path.back() != '/') path += '/';
    return path;
}

// "x.txt" gives ".", "/x" gives "/" and "/a/x" gives "/a", so the result can always be opened as a
// directory name.
std::string directoryOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool writeAll(int descriptor, std::string_view data) {
    std::size_t done = 0;
    while (done < data.size()) {
        // write() may take fewer bytes than offered, so each round continues after those already
        // accepted; an interrupted call is simply repeated.
        ssize_t written = ::write(descriptor, data.data() + done, data.size() - done);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    return true;
}

// HOME counts only when it is absolute; next comes the user database, and /tmp when that has no
// entry.
std::string homeDirectory() {
    if (const char* home = std::getenv("HOME"); home && home[0] == '/') return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return "/tmp";
}

}  // namespace

FileUtils& FileUtils::instance() {
    static FileUtils utils;
    return utils;
}

void FileUtils::setSearchPaths(const std::vector<std::string>& paths) {
    m_searchPaths.clear();
    for (const std::string& path : paths) m_searchPaths.push_back(withSlash(path));
}

void FileUtils::addSearchPath(const std::string& path, bool front) {
    std::string stored = withSlash(path);
    if (front) {
        m_searchPaths.insert(m_searchPaths.begin(), stored);
    } else {
        m_searchPaths.push_back(stored);
    }
}

std::string FileUtils::fullPathForFilename(std::string_view filename) const {
    if (filename.empty()) return {};
    std::string name(filename);
    // Absolute names bypass both the search paths and the ".." check.
    if (name.front() == '/') return isRegularFile(name) ? name : std::string();
    if (hasParentComponent(name)) {
        Log::write(LogLevel::Warn, "FileUtils: refused a relative name that leaves the search paths");
        return {};
    }
    // The first match wins: with "mods/" before "base/", a file present in both is taken from
    // "mods/".
    for (const std::string& directory : m_searchPaths) {
        std::string candidate = directory + name;
        if (isRegularFile(candidate)) return candidate;
    }
    return isRegularFile(name) ? name : std::string();
}

bool FileUtils::isFileExist(std::string_view filename) const {
    return !fullPathForFilename(filename).empty();
}

std::optional<std::string> FileUtils::readFile(std::string_view filename, std::size_t maxBytes) const {
    std::string path = fullPathForFilename(filename);
    if (path.empty()) {
        // A string_view need not end in a null byte, so its length is passed along.
        Log::writef(LogLevel::Warn, "FileUtils: file not found: %.*s", static_cast<int>(filename.size()),
                    filename.data());
        return std::nullopt;
    }
    int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        Log::writef(LogLevel::Warn, "FileUtils: cannot open %s: %s", path.c_str(), std::strerror(errno));
        return std::nullopt;
    }
    struct stat info {};
    // Asks the open descriptor, not the path, so the size belongs to the file being read even if
    // the path is replaced meanwhile.
    if (::fstat(descriptor, &info) != 0 || static_cast<std::size_t>(info.st_size) > maxBytes) {
        Log::writef(LogLevel::Warn, "FileUtils: refused %s (unreadable size or above %zu bytes)",
                    path.c_str(), maxBytes);
        ::close(descriptor);
        return std::nullopt;
    }
    std::string content;
    // Only a reservation: the loop reads until read() returns 0, whatever size was reported.
    content.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    while (true) {
        ssize_t got = ::read(descriptor, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            Log::writef(LogLevel::Warn, "FileUtils: read of %s failed: %s", path.c_str(),
                        std::strerror(errno));
            ::close(descriptor);
            return std::nullopt;
        }
        if (got == 0) break;
        // The file may grow while it is read; the bound holds for what is taken, not only for the stat.
        if (content.size() + static_cast<std::size_t>(got) > maxBytes) {
            Log::writef(LogLevel::Warn, "FileUtils: refused %s (grew above %zu bytes)", path.c_str(),
                        maxBytes);
            ::close(descriptor);
            return std::nullopt;
        }
        content.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(descriptor);
    return content;
}

bool FileUtils::writeFileAtomically(const std::string& path, std::string_view data, mode_t mode) {
    if (path.empty() || path.back() == '/') {
        Log::write(LogLevel::Warn, "FileUtils: atomic write needs a file path");
        return false;
    }
    // Beside the target, because rename() cannot cross file systems. mkostemp() overwrites the X
    // characters in place, so this string then holds the real name.
    std::string temporary = path + ".tmp.XXXXXX";
    int descriptor = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (descriptor < 0) {
        Log::writef(LogLevel::Warn, "FileUtils: cannot create a temporary file beside %s: %s", path.c_str(),
                    std::strerror(errno));
        return false;
    }
    // Stops at the first failure, leaving that call's errno. fchmod() is needed because mkostemp()
    // creates the file with mode 0600, and fsync() comes before the rename so the final name does
    // not refer to data still unwritten.
    bool written = ::fchmod(descriptor, mode) == 0 && writeAll(descriptor, data) && ::fsync(descriptor) == 0;
    // Saved now because close() and unlink() may overwrite errno.
    int savedError = errno;
    // Closed in either case; its error is kept only if nothing failed earlier, so the first cause
    // is the one logged.
    if (::close(descriptor) != 0 && written) {
        written = false;
        savedError = errno;
    }
    if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
        // Still true here means that rename() failed, so its errno is the one to report.
        if (written) savedError = errno;
        ::unlink(temporary.c_str());
        Log::writef(LogLevel::Warn, "FileUtils: writing %s failed: %s", path.c_str(),
                    std::strerror(savedError));
        return false;
    }
    // The rename is durable only once the directory entry is on disk.
    int directory = ::open(directoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory >= 0) {
        ::fsync(directory);
        ::close(directory);
    }
    return true;
}

void FileUtils::setApplicationName(const std::string& name) {
    // The name becomes one path component in writablePath(); a slash or ".." would lead to another
    // directory.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        Log::write(LogLevel::Warn, "FileUtils: application name refused (empty or a path)");
        return;
    }
    m_applicationName = name;
}

std::string FileUtils::writablePath() const {
    std::string directory;
    if (!m_writableOverride.empty()) {
        // Used as it stands, without the application name appended.
        directory = m_writableOverride;
    } else if (const char* dataHome = std::getenv("XDG_DATA_HOME"); dataHome && dataHome[0] == '/') {
        // Relative values of XDG_DATA_HOME are invalid by definition and ignored.
        directory = withSlash(dataHome) + m_applicationName;
    } else {
        directory = homeDirectory() + "/.local/share/" + m_applicationName;
    }
    // A failure is logged but does not empty the returned path.
    if (!createDirectories(directory, 0700)) {
        Log::writef(LogLevel::Warn, "FileUtils: cannot create the writable directory %s", directory.c_str());
    }
    return withSlash(directory);
}

void FileUtils::setWritablePathOverride(const std::string& path) {
    m_writableOverride = path;
}

bool FileUtils::createDirectories(const std::string& path, mode_t mode) {
    if (path.empty()) return false;
    std::string partial;
    std::size_t position = 0;
    while (position != std::string::npos) {
        // Searching from position + 1 skips a leading slash: "/a/b" yields "/a", then "/a/b" with
        // position at npos, which ends the loop.
        position = path.find('/', position + 1);
        partial = path.substr(0, position);
        if (partial.empty() || partial == "/") continue;
        // EEXIST is normal for parents already there, which keep their mode. A plain file in the
        // way also gives EEXIST; the next mkdir() or the stat() below then fails the call.
        if (::mkdir(partial.c_str(), mode) != 0 && errno != EEXIST) return false;
    }
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace engine
