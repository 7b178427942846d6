// Platform log: levels, the optional log file and its mode, one line per entry.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/Log.h"

namespace {

// Writes entries through the process-wide log and reads back the resulting file, or collects the
// lines with an observer. An entry passes the level filter first, then is turned into a single
// line, and reaches the file with a letter for its level in front. Level, file and observer are
// global settings, so each test that writes sets the ones it relies on and detaches the file or
// observer at its end.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(Log, WritesOneLinePerEntryToTheFileAtOrAboveTheLevel) {
    // The process id keeps test processes that run at the same time from sharing a file.
    auto path = std::filesystem::temp_directory_path() / ("mj-log-" + std::to_string(::getpid()));
    std::filesystem::remove(path);
    ASSERT_TRUE(engine::Log::setFile(path));
    engine::Log::setLevel(engine::LogLevel::Info);
    engine::Log::write(engine::LogLevel::Debug, "hidden");
    engine::Log::write(engine::LogLevel::Info, "first\n");
    engine::Log::writef(engine::LogLevel::Error, "second %d", 2);
    NetLog::Log("del Time CB 7");
    engine::Log::setFile("");
    // The Debug entry is below Info and missing. The line feed in "first\n" is not doubled, and
    // NetLog entries come out at Info level.
    EXPECT_EQ(readFile(path), "I first\nE second 2\nI del Time CB 7\n");
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    std::filesystem::remove(path);
}

TEST(Log, TheObserverHearsTheWrittenLinesWithoutLevelPrefixOrLineFeed) {
    struct Recorder : engine::LogObserver {
        void onLogLine(engine::LogLevel level, std::string_view text) override {
            // The level is recorded as its number, so Warn shows as 2.
            lines.push_back(std::to_string(static_cast<int>(level)) + ":" + std::string(text));
        }
        std::vector<std::string> lines;
    } recorder;
    engine::Log::setLevel(engine::LogLevel::Info);
    engine::Log::setObserver(&recorder);
    engine::Log::write(engine::LogLevel::Debug, "filtered");
    engine::Log::write(engine::LogLevel::Warn, "kept\n");
    engine::Log::write(engine::LogLevel::Warn, "a\tb");
    // The recorder is a local object and must be detached before it goes out of scope. The entry
    // written next shows that it hears nothing more.
    engine::Log::setObserver(nullptr);
    engine::Log::write(engine::LogLevel::Warn, "after");
    // The tab arrives as a backslash and a t: the observer gets the escaped text.
    EXPECT_EQ(recorder.lines, (std::vector<std::string>{"2:kept", "2:a\\tb"}));
}

// What one entry becomes in the file: control bytes inside a text are escapes, the line ends closing it are
// the one line end of the entry.
TEST(Log, EveryEntryIsExactlyOneLineWhateverItsText) {
    auto path = std::filesystem::temp_directory_path() / ("mj-log-escape-" + std::to_string(::getpid()));
    std::filesystem::remove(path);
    ASSERT_TRUE(engine::Log::setFile(path));
    engine::Log::setLevel(engine::LogLevel::Info);
    // The part after the line feed looks like an entry of its own. It has to stay inside the first
    // entry, with the line feed written as a backslash and an n.
    const std::string forged = "evil\nI login #1 127.0.0.1:1: user 1 logged on";
    engine::Log::writef(engine::LogLevel::Info, "login: registered account %s", forged.c_str());
    engine::Log::writef(engine::LogLevel::Info,
                        "CServerItem::PerformSitDownAction send... wTableID =%d  wCharID =%d \n,", 3, 1);
    engine::Log::write(engine::LogLevel::Info, "CGPLoginMission::onEventTCPSocketShut\r\n");
    // The NUL is added as a char, since a plain literal would end there. Control bytes without a
    // short form become \x and two hex digits.
    engine::Log::write(engine::LogLevel::Info, std::string("esc \x1B[2J tab\t del\x7F nul") + '\0' + "end");
    // The two line feeds in the middle are escaped, while both at the end are dropped.
    NetLog::Log("two\n\nends\n\n");
    // Bytes from 0x80 up are not treated as control bytes, so UTF-8 text stays readable.
    engine::Log::write(engine::LogLevel::Info, "\xE4\xB8\xAD\xE6\x96\x87 stays");
    engine::Log::setFile("");
    EXPECT_EQ(readFile(path),
              "I login: registered account evil\\nI login #1 127.0.0.1:1: user 1 logged on\n"
              "I CServerItem::PerformSitDownAction send... wTableID =3  wCharID =1 \\n,\n"
              "I CGPLoginMission::onEventTCPSocketShut\n"
              "I esc \\x1B[2J tab\\t del\\x7F nul\\x00end\n"
              "I two\\n\\nends\n"
              "I \xE4\xB8\xAD\xE6\x96\x87 stays\n");
    std::filesystem::remove(path);
}

TEST(Log, ParsesLevelNames) {
    engine::LogLevel level = engine::LogLevel::Info;
    EXPECT_TRUE(engine::Log::parseLevel("debug", level));
    EXPECT_EQ(level, engine::LogLevel::Debug);
    // An unknown name leaves the caller's level untouched, so it is still Debug below.
    EXPECT_FALSE(engine::Log::parseLevel("loud", level));
    EXPECT_EQ(level, engine::LogLevel::Debug);
}

}  // namespace
