// The people's table-trace files: one per user id, emptied at the first line of a run, a line per message;
// a file that cannot be written is refused once in the log and leaves the others alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "devserver/TableTraceFiles.h"
#include "tests/devserver/DevServerTestSupport.h"
#include "tests/support/LogCapture.h"

namespace {

using devserver::TableTraceFiles;
using devserver::testing::readFile;
using devserver::testing::TemporaryDirectory;
using devserver::testing::writeFile;

TEST(TableTraceFiles, OneFilePerPersonEmptiedAtItsFirstLine) {
    TemporaryDirectory directory;
    const std::string base = directory.file("trace");
    writeFile(base + ".7", "a line of an earlier run\n");
    KXMJ::TraceState view;
    view.seats[0].present = true;
    view.hand = {0x01, 0x29};
    {
        TableTraceFiles files(base);
        files.write(7, 100, view);
        files.write(9, 1000, KXMJ::TraceState{});
        files.write(7, 102, view);
        EXPECT_EQ(readFile(base + ".7"), "msg 100 | " + KXMJ::formatTraceState(view) + "\nmsg 102 | " +
                                             KXMJ::formatTraceState(view) + "\n")
            << "written as it goes";
    }
    EXPECT_EQ(readFile(base + ".9"),
              "msg 1000 | state 0 cur -1 wall - bao 00 | c0 | c1 | c2 | c3 | hand -\n");
}

TEST(TableTraceFiles, AFileThatCannotBeWrittenIsRefusedOnce) {
    TemporaryDirectory directory;
    uitest::LogCapture log;
    TableTraceFiles files(directory.file("missing/trace"));
    files.write(7, 100, KXMJ::TraceState{});
    files.write(7, 101, KXMJ::TraceState{});
    int refusals = 0;
    for (const std::string& line : log.lines())
        refusals += line.find("table trace: cannot write") != std::string::npos;
    EXPECT_EQ(refusals, 1);
    EXPECT_FALSE(std::filesystem::exists(directory.file("missing")));
}

}  // namespace
