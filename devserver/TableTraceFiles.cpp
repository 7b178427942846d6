// The per-person table-trace files.
#include "devserver/TableTraceFiles.h"

#include "engine/Log.h"

namespace devserver {

// Appends table views as text lines to one file per user id, opened on that id's first write and
// held in m_files until the destructor closes it.
TableTraceFiles::~TableTraceFiles() {
    for (auto& [userId, file] : m_files) {
        if (file != nullptr) std::fclose(file);
    }
}

void TableTraceFiles::write(uint32_t userId, int sub, const KXMJ::TraceState& view) {
    auto found = m_files.find(userId);
    if (found == m_files.end()) {
        const std::string path = pathOf(userId);
        std::FILE* file = std::fopen(path.c_str(), "w");
        if (file == nullptr)
            engine::Log::writef(engine::LogLevel::Error, "table trace: cannot write %s", path.c_str());
        // The handle is stored even when null, so a failed id is neither opened nor logged again,
        // and a good file is not truncated by a second "w" open.
        found = m_files.emplace(userId, file).first;
    }
    if (found->second == nullptr) return;
    const std::string line = "msg " + std::to_string(sub) + " | " + KXMJ::formatTraceState(view) + "\n";
    std::fputs(line.c_str(), found->second);
    // Flushed at once: the tests read the files while the server runs.
    std::fflush(found->second);
}

}  // namespace devserver
