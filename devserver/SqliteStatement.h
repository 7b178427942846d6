// Small helpers of the devserver's SQLite stores: a statement reset after each use, and byte texts bound
// and read as BLOBs (texts are kept as received, never reinterpreted by SQLite).
#pragma once

#include <sqlite3.h>

#include <string>
#include <string_view>

namespace devserver::sqlite {

// Resets a statement after use so that it releases its locks and bindings.
struct StatementUse {
    explicit StatementUse(sqlite3_stmt* statement) : m_statement(statement) {}
    ~StatementUse() {
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
    }
    StatementUse(const StatementUse&) = delete;
    StatementUse& operator=(const StatementUse&) = delete;
    sqlite3_stmt* m_statement;
};

// Binds a byte text (possibly empty) as a BLOB; SQLITE_TRANSIENT copies it.
inline int bindBytes(sqlite3_stmt* statement, int index, std::string_view bytes) {
    return sqlite3_bind_blob(statement, index, bytes.empty() ? "" : bytes.data(),
                             static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
}

inline std::string columnBytes(sqlite3_stmt* statement, int column) {
    const void* data = sqlite3_column_blob(statement, column);
    const int size = sqlite3_column_bytes(statement, column);
    if (data == nullptr || size <= 0) return {};
    return std::string(static_cast<const char*>(data), static_cast<size_t>(size));
}

}  // namespace devserver::sqlite
