// File utilities on real files: search-path lookup, refused names, bounded reads, atomic writes, the
// writable directory.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "engine/FileUtils.h"
#include "tests/support/TempDirectory.h"

namespace {

using engine::FileUtils;

// Exercises lookups, reads and writes on real files inside a temporary directory. Lookups go
// through the search paths in order, and the first path that has the file wins; reads use the same
// lookup and add a size bound. Writes and the writable directory are checked through the file
// system itself, by content, mode and number of entries. The file utilities are one shared object,
// so the fixture saves the search paths before a test and puts them back afterwards.
class FileUtilsTest : public ::testing::Test {
protected:
    void SetUp() override { saved = FileUtils::instance().searchPaths(); }
    void TearDown() override {
        FileUtils::instance().setSearchPaths(saved);
        FileUtils::instance().setWritablePathOverride("");
    }
    std::vector<std::string> saved;
    enginetest::TempDirectory dir;
};

// Keeps the permission bits along with set-id and sticky bits and drops the file type. A path that
// can't be examined gives 0, which fails a comparison with a real mode.
mode_t modeOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

TEST_F(FileUtilsTest, SearchPathsAreTriedInOrderAndPrependWins) {
    dir.write("base/img/a.png", "base");
    dir.write("skin/img/a.png", "skin");
    dir.write("base/only.txt", "only");
    FileUtils& files = FileUtils::instance();
    files.setSearchPaths({dir.file("base")});
    files.addSearchPath(dir.file("skin"));
    EXPECT_EQ(files.fullPathForFilename("img/a.png"), dir.file("base") + "/img/a.png");
    // The second argument puts the path in front, so the same name now resolves to the skin
    // directory.
    files.addSearchPath(dir.file("skin"), true);
    EXPECT_EQ(files.fullPathForFilename("img/a.png"), dir.file("skin") + "/img/a.png");
    // The skin directory, first by now, has no such file, so the lookup falls through to base.
    EXPECT_EQ(files.readFile("only.txt").value_or(""), "only");
    EXPECT_EQ(files.fullPathForFilename("missing.png"), "");
    EXPECT_TRUE(files.isFileExist(dir.file("base/only.txt")));
    // A directory is not a file.
    EXPECT_FALSE(files.isFileExist("img"));
}

TEST_F(FileUtilsTest, RelativeNamesLeavingTheSearchPathsAreRefused) {
    dir.write("secret.txt", "x");
    dir.write("assets/a.txt", "a");
    dir.write("assets/..a.txt", "dots in a name are fine");
    FileUtils& files = FileUtils::instance();
    files.setSearchPaths({dir.file("assets")});
    // The second name starts inside a directory and climbs out further on, so looking at the start
    // of a name is not enough. The first would reach a file that does exist.
    for (const char* name : {"../secret.txt", "sub/../../secret.txt", ".."}) {
        EXPECT_EQ(files.fullPathForFilename(name), "") << name;
    }
    EXPECT_NE(files.fullPathForFilename("..a.txt"), "");
    EXPECT_NE(files.fullPathForFilename("a.txt"), "");
}

TEST_F(FileUtilsTest, ReadRefusesFilesAboveTheBound) {
    dir.write("big.bin", std::string(1000, 'b'));
    FileUtils& files = FileUtils::instance();
    EXPECT_FALSE(files.readFile(dir.file("big.bin"), 999).has_value());
    // The bound is inclusive: 1000 bytes pass a limit of 1000 and fail one of 999. A larger file
    // gives no value instead of a cut one.
    EXPECT_EQ(files.readFile(dir.file("big.bin"), 1000).value_or("").size(), 1000u);
    EXPECT_FALSE(files.readFile(dir.file("none.bin")).has_value());
}

TEST_F(FileUtilsTest, AtomicWriteReplacesWithTheModeAndLeavesNoTemporary) {
    std::string path = dir.file("out.dat");
    dir.write("out.dat", "old content");
    ::chmod(path.c_str(), 0644);
    // The length is given because the text holds a NUL byte: 3 + 1 + 7 = 11. Without it the string
    // would end after "new".
    std::string data("new\0content", 11);
    ASSERT_TRUE(FileUtils::writeFileAtomically(path, data, 0600));
    EXPECT_EQ(dir.read("out.dat"), data);
    // The given mode wins over the 0644 of the file that was replaced.
    EXPECT_EQ(modeOf(path), 0600u);
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++entries;
    // Only out.dat may remain; a temporary file left behind would make it two.
    EXPECT_EQ(entries, 1);
}

TEST_F(FileUtilsTest, AtomicWriteFailureLeavesTheOldFile) {
    dir.write("keep/file.dat", "old");
    ::chmod(dir.file("keep").c_str(), 0500);
    bool privileged = ::access(dir.file("keep").c_str(), W_OK) == 0;  // root ignores directory modes
    if (!privileged) {
        // The directory lets no entry be created while it is read-only, so the write fails,
        // although the old file itself exists.
        EXPECT_FALSE(FileUtils::writeFileAtomically(dir.file("keep/file.dat"), "new"));
        EXPECT_EQ(dir.read("keep/file.dat"), "old");
    }
    ::chmod(dir.file("keep").c_str(), 0700);
    EXPECT_FALSE(FileUtils::writeFileAtomically(dir.file("absent/file.dat"), "new"));
    // A missing parent directory is an error and is not created on the way.
    EXPECT_FALSE(std::filesystem::exists(dir.file("absent")));
    EXPECT_FALSE(FileUtils::writeFileAtomically(dir.file("trailing/"), "new"));
}

TEST_F(FileUtilsTest, WritablePathFollowsXdgDataHomeOrTheOverride) {
    FileUtils& files = FileUtils::instance();
    const char* oldHome = std::getenv("XDG_DATA_HOME");
    // Copied at once, because the setenv below may invalidate the pointer that getenv returned.
    std::string saved = oldHome ? oldHome : "";
    ::setenv("XDG_DATA_HOME", dir.file("data").c_str(), 1);
    files.setApplicationName("sampleapp");
    EXPECT_EQ(files.writablePath(), dir.file("data") + "/sampleapp/");
    // Asking for the path has also created the directory, open to its owner only.
    EXPECT_EQ(modeOf(dir.file("data/sampleapp")), 0700u);
    files.setApplicationName("../escape");
    // A name that would leave the data directory is ignored and the earlier one stays in use.
    EXPECT_EQ(files.writablePath(), dir.file("data") + "/sampleapp/");
    files.setWritablePathOverride(dir.file("override"));
    EXPECT_EQ(files.writablePath(), dir.file("override") + "/");
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("override")));
    if (oldHome) {
        ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
    } else {
        ::unsetenv("XDG_DATA_HOME");
    }
    // The application name is kept in the shared object, so it must not stay at this test's value.
    files.setApplicationName("client");
}

}  // namespace
