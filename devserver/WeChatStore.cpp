// SQLite statements of the web-service stand-in.
#include "devserver/WeChatStore.h"

#include <sqlite3.h>

#include "devserver/SqliteStatement.h"

namespace devserver {
namespace {

// Runs seven prepared SQLite statements over two tables, users and tokens, and turns each outcome
// into Ok, NotFound or Failed. open prepares them on a borrowed connection; until it succeeds,
// every lookup and write answers Failed. A lookup binds its key and steps once through readRow,
// which copies the row out before the statement is reset; a write binds its values and goes
// through runWrite. The statements are shared by all calls, so two threads must not use the store
// at once. This column list fixes the order for the user SELECTs, the INSERT and the positions
// used below.
constexpr const char* kUserColumns = "hint, openid, unionid, nickname, sex, province, city, country, picture";
// The same order is used by readToken (columns 0 to 5) and insertToken (parameters 1 to 6), so a
// column moved here must be moved in both.
constexpr const char* kTokenColumns =
    "access_token, refresh_token, openid, scope, access_expires_at, refresh_expires_at";

void bindText(sqlite3_stmt* statement, int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the view may end before the
    // statement runs. The explicit length means it needs no terminating zero.
    sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// A NULL column becomes an empty string. The text is fetched before its byte count, because
// sqlite3_column_text may convert the value and the count then applies to the UTF-8 form.
std::string columnText(sqlite3_stmt* statement, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return text != nullptr ? std::string(text, static_cast<size_t>(sqlite3_column_bytes(statement, column)))
                           : std::string();
}

// Runs a write statement and resets it.
WeChatStore::Result runWrite(sqlite3_stmt* statement) {
    sqlite::StatementUse use(statement);
    return sqlite3_step(statement) == SQLITE_DONE ? WeChatStore::Result::Ok : WeChatStore::Result::Failed;
}

// Steps a lookup to its one row, which fill reads, and resets it.
template <typename Fill>
WeChatStore::Result readRow(sqlite3_stmt* statement, Fill fill) {
    sqlite::StatementUse use(statement);
    const int code = sqlite3_step(statement);
    if (code == SQLITE_ROW) {
        fill();
        return WeChatStore::Result::Ok;
    }
    return code == SQLITE_DONE ? WeChatStore::Result::NotFound : WeChatStore::Result::Failed;
}

}  // namespace

WeChatStore::~WeChatStore() {
    close();
}

// Can be called again, since close first drops the statements of the earlier connection. The table
// pairs each member with its SQL; a new statement needs an entry here and one in close.
bool WeChatStore::open(sqlite3* database, std::string& error) {
    close();
    m_database = database;
    const std::string users = kUserColumns;
    const std::string tokens = kTokenColumns;
    const struct {
        sqlite3_stmt** target;
        std::string sql;
    } statements[] = {
        {&m_userByHint, "SELECT " + users + " FROM wechat_users WHERE hint = ?1"},
        {&m_userByOpenid, "SELECT " + users + " FROM wechat_users WHERE openid = ?1"},
        {&m_insertUser,
         "INSERT INTO wechat_users (" + users + ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)"},
        {&m_insertToken, "INSERT INTO wechat_tokens (" + tokens + ") VALUES (?1, ?2, ?3, ?4, ?5, ?6)"},
        {&m_tokenByAccess, "SELECT " + tokens + " FROM wechat_tokens WHERE access_token = ?1"},
        {&m_tokenByRefresh, "SELECT " + tokens + " FROM wechat_tokens WHERE refresh_token = ?1"},
        {&m_replaceAccess,
         "UPDATE wechat_tokens SET access_token = ?2, access_expires_at = ?3 WHERE refresh_token = ?1"},
    };
    for (const auto& entry : statements) {
        if (sqlite3_prepare_v2(m_database, entry.sql.c_str(), -1, entry.target, nullptr) != SQLITE_OK) {
            // The message is taken before close, which forgets the connection it is read from.
            error = std::string("cannot prepare the web-service statements: ") + sqlite3_errmsg(m_database);
            close();
            return false;
        }
    }
    return true;
}

void WeChatStore::close() {
    // Finalizing null does nothing, so this also works when open stopped halfway or never ran. The
    // connection is only forgotten, not closed; its owner must keep it open until here.
    for (sqlite3_stmt** statement : {&m_userByHint, &m_userByOpenid, &m_insertUser, &m_insertToken,
                                     &m_tokenByAccess, &m_tokenByRefresh, &m_replaceAccess}) {
        sqlite3_finalize(*statement);
        *statement = nullptr;
    }
    m_database = nullptr;
}

WeChatStore::Result WeChatStore::readUser(sqlite3_stmt* statement, WeChatUser& out) {
    return readRow(statement, [&] {
        out.hint = columnText(statement, 0);
        out.openid = columnText(statement, 1);
        out.unionid = columnText(statement, 2);
        out.nickname = columnText(statement, 3);
        out.sex = sqlite3_column_int(statement, 4);
        out.province = columnText(statement, 5);
        out.city = columnText(statement, 6);
        out.country = columnText(statement, 7);
        out.picture = columnText(statement, 8);
    });
}

// Copies both expiry times without comparing them with the clock: an expired token still gives Ok,
// and the caller has to check.
WeChatStore::Result WeChatStore::readToken(sqlite3_stmt* statement, WeChatToken& out) {
    return readRow(statement, [&] {
        out.accessToken = columnText(statement, 0);
        out.refreshToken = columnText(statement, 1);
        out.openid = columnText(statement, 2);
        out.scope = columnText(statement, 3);
        out.accessExpiresAt = sqlite3_column_int64(statement, 4);
        out.refreshExpiresAt = sqlite3_column_int64(statement, 5);
    });
}

WeChatStore::Result WeChatStore::findUserByHint(std::string_view hint, WeChatUser& out) {
    if (m_userByHint == nullptr) return Result::Failed;
    bindText(m_userByHint, 1, hint);
    return readUser(m_userByHint, out);
}

WeChatStore::Result WeChatStore::findUserByOpenid(std::string_view openid, WeChatUser& out) {
    if (m_userByOpenid == nullptr) return Result::Failed;
    bindText(m_userByOpenid, 1, openid);
    return readUser(m_userByOpenid, out);
}

// Parameters count from 1 while the columns in readUser count from 0, so openid is ?2 here and
// column 1 there. A row that breaks a constraint of the table comes back as Failed, like other
// errors.
WeChatStore::Result WeChatStore::createUser(const WeChatUser& user) {
    if (m_insertUser == nullptr) return Result::Failed;
    bindText(m_insertUser, 1, user.hint);
    bindText(m_insertUser, 2, user.openid);
    bindText(m_insertUser, 3, user.unionid);
    bindText(m_insertUser, 4, user.nickname);
    sqlite3_bind_int(m_insertUser, 5, user.sex);
    bindText(m_insertUser, 6, user.province);
    bindText(m_insertUser, 7, user.city);
    bindText(m_insertUser, 8, user.country);
    bindText(m_insertUser, 9, user.picture);
    return runWrite(m_insertUser);
}

WeChatStore::Result WeChatStore::insertToken(const WeChatToken& token) {
    if (m_insertToken == nullptr) return Result::Failed;
    bindText(m_insertToken, 1, token.accessToken);
    bindText(m_insertToken, 2, token.refreshToken);
    bindText(m_insertToken, 3, token.openid);
    bindText(m_insertToken, 4, token.scope);
    sqlite3_bind_int64(m_insertToken, 5, token.accessExpiresAt);
    sqlite3_bind_int64(m_insertToken, 6, token.refreshExpiresAt);
    return runWrite(m_insertToken);
}

WeChatStore::Result WeChatStore::findByAccessToken(std::string_view accessToken, WeChatToken& out) {
    if (m_tokenByAccess == nullptr) return Result::Failed;
    bindText(m_tokenByAccess, 1, accessToken);
    return readToken(m_tokenByAccess, out);
}

WeChatStore::Result WeChatStore::findByRefreshToken(std::string_view refreshToken, WeChatToken& out) {
    if (m_tokenByRefresh == nullptr) return Result::Failed;
    bindText(m_tokenByRefresh, 1, refreshToken);
    return readToken(m_tokenByRefresh, out);
}

WeChatStore::Result WeChatStore::replaceAccessToken(std::string_view refreshToken,
                                                    std::string_view accessToken, int64_t expiresAt) {
    if (m_replaceAccess == nullptr) return Result::Failed;
    bindText(m_replaceAccess, 1, refreshToken);
    bindText(m_replaceAccess, 2, accessToken);
    sqlite3_bind_int64(m_replaceAccess, 3, expiresAt);
    if (runWrite(m_replaceAccess) != Result::Ok) return Result::Failed;
    // An UPDATE that matches no row also ends in SQLITE_DONE, so the changed-row count tells an
    // unknown refresh token from a stored one. It covers the connection's latest write, so no
    // other write may come between.
    return sqlite3_changes(m_database) == 1 ? Result::Ok : Result::NotFound;
}

}  // namespace devserver
