// Storage of the web-service stand-in in the devserver's database (tables of schema version 5): users by
// login hint and their tokens with expiry. Statements are prepared once, values always bound. Runs on the
// event loop's thread beside the account store that owns the connection.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace devserver {

struct WeChatUser {
    std::string hint;
    std::string openid;
    std::string unionid;
    std::string nickname;  // UTF-8
    int sex = 0;
    std::string province;
    std::string city;
    std::string country;
    std::string picture;
};

struct WeChatToken {
    std::string accessToken;
    std::string refreshToken;
    std::string openid;
    std::string scope;
    int64_t accessExpiresAt = 0;  // seconds since the epoch
    int64_t refreshExpiresAt = 0;
};

class WeChatStore {
public:
    enum class Result { Ok, NotFound, Failed };

    WeChatStore() = default;
    ~WeChatStore();
    WeChatStore(const WeChatStore&) = delete;
    WeChatStore& operator=(const WeChatStore&) = delete;

    // Prepares the statements on an open, migrated database (not owned). False with error.
    bool open(sqlite3* database, std::string& error);
    void close();

    Result findUserByHint(std::string_view hint, WeChatUser& out);
    Result findUserByOpenid(std::string_view openid, WeChatUser& out);
    Result createUser(const WeChatUser& user);
    Result insertToken(const WeChatToken& token);
    Result findByAccessToken(std::string_view accessToken, WeChatToken& out);
    Result findByRefreshToken(std::string_view refreshToken, WeChatToken& out);
    // Gives the token row of refreshToken a new access token and its expiry.
    Result replaceAccessToken(std::string_view refreshToken, std::string_view accessToken, int64_t expiresAt);

private:
    Result readUser(sqlite3_stmt* statement, WeChatUser& out);
    Result readToken(sqlite3_stmt* statement, WeChatToken& out);

    sqlite3* m_database = nullptr;
    sqlite3_stmt* m_userByHint = nullptr;
    sqlite3_stmt* m_userByOpenid = nullptr;
    sqlite3_stmt* m_insertUser = nullptr;
    sqlite3_stmt* m_insertToken = nullptr;
    sqlite3_stmt* m_tokenByAccess = nullptr;
    sqlite3_stmt* m_tokenByRefresh = nullptr;
    sqlite3_stmt* m_replaceAccess = nullptr;
};

}  // namespace devserver
