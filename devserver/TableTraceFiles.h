// The files of --table-trace FILE: each person (never a bot) gets FILE.<user id>, with one line
// "msg SUB | <his view>" after each message of his table that went out to him: the game messages (main 200)
// and the game scenes (as 1000 + status), in the form the client's table trace writes, so that the two can
// be compared line by line. A file is opened (emptied) at its first line of the process and kept open; one
// that cannot be written is logged once and left out. Loop thread only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>

#include "game/mj/TraceLine.h"

namespace devserver {

class TableTraceFiles {
public:
    explicit TableTraceFiles(std::string basePath) : m_basePath(std::move(basePath)) {}
    ~TableTraceFiles();
    TableTraceFiles(const TableTraceFiles&) = delete;
    TableTraceFiles& operator=(const TableTraceFiles&) = delete;

    void write(uint32_t userId, int sub, const KXMJ::TraceState& view);
    std::string pathOf(uint32_t userId) const { return m_basePath + "." + std::to_string(userId); }

private:
    std::string m_basePath;
    std::map<uint32_t, std::FILE*> m_files;  // null: cannot be written
};

}  // namespace devserver
