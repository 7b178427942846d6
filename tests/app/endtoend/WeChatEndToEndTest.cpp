// The WeChat logon of the whole client, headless under its UI driver, against a spawned devserver with its
// HTTPS side: the desktop authorisation stand-in, the open API's token, refresh and profile requests, the
// head picture and its cache, the faults the devserver can be told to make, and the TLS checks. Requests
// are counted from the devserver's log, one line each; the client's stored keys are read from its data
// folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "devserver/TestAuthority.h"
#include "engine/Settings.h"
#include "tests/app/endtoend/EndToEndFixture.h"
#include "ui/Md5.h"

namespace {

using namespace endtoend;

// Both user names are registered with the devserver by withWeChat; a run picks one of them through
// the "WxStandInUser" value, with kUser as the default.
constexpr const char* kUser = "e2e";
constexpr const char* kNickname = "东方小白";
constexpr const char* kPicture = "lotus.png";
constexpr const char* kRefusingUser = "nay";

// The order is that of the counts array in requestsIn, which pairs the two by index. The last
// entry is only the start of a path, since the picture's name follows it.
const char* const kPaths[] = {"/connect/authorize", "/sns/oauth2/access_token", "/sns/oauth2/refresh_token",
                              "/sns/userinfo", "/head/"};

// Requests the devserver logged, by kind.
struct Requests {
    // The order of the fields matters: the tests write expected counts as bare lists, so {1, 1, 0,
    // 1, 1} means one of each request but no refresh.
    int authorise = 0;
    int token = 0;
    int refresh = 0;
    int profile = 0;
    int head = 0;

    Requests operator+(const Requests& other) const {
        return {authorise + other.authorise, token + other.token, refresh + other.refresh,
                profile + other.profile, head + other.head};
    }
    // The devserver's log grows for the whole test, so the requests of one run are the counts
    // after it minus the counts before it.
    Requests operator-(const Requests& other) const {
        return {authorise - other.authorise, token - other.token, refresh - other.refresh,
                profile - other.profile, head - other.head};
    }
    bool operator==(const Requests&) const = default;
};

// Lets gtest print a failed comparison as named counts instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Requests& requests) {
    return out << "{authorise " << requests.authorise << ", token " << requests.token << ", refresh "
               << requests.refresh << ", profile " << requests.profile << ", head " << requests.head << "}";
}

// One line per request: "https: METHOD PATH STATUS", "... closed" or "... stalled, closed".
Requests requestsIn(const std::string& log) {
    Requests requests;
    // Pointers to the fields in the order of kPaths, so that one loop fills them all.
    int* counts[] = {&requests.authorise, &requests.token, &requests.refresh, &requests.profile,
                     &requests.head};
    for (std::size_t i = 0; i < std::size(kPaths); ++i) {
        // The API paths are posted to and matched whole: the blank after the path keeps a longer
        // path from counting. The head entry, index 4, is fetched with GET and must match as a
        // prefix, as in "https: GET /head/lotus.png/132", so it gets no blank. Replies that were
        // closed or stalled count as well, because the text after the path is not looked at.
        const std::string method = i == 4 ? "GET " : "POST ";
        const std::string suffix = i == 4 ? "" : " ";
        *counts[i] = static_cast<int>(countOf(log, "https: " + method + kPaths[i] + suffix));
    }
    return requests;
}

// The four keys the logon keeps in the client's settings.
struct StoredKeys {
    std::string accessToken;
    std::string refreshToken;
    std::string openid;
    std::string unionid;
};

// Reads the keys through the client's own settings class, so the test needs no knowledge of the
// file's format. Settings is one instance for the whole test process: the four values are copied
// out before its path is changed again, and each call names the folder it wants. Call it between
// client runs, as a running client may still be changing its keys.
StoredKeys storedKeys(const std::string& dataDir) {
    engine::Settings& settings = engine::Settings::instance();
    settings.setFilePath(dataDir + "/settings.dat");
    StoredKeys keys{settings.getString("access_token"), settings.getString("refresh_token"),
                    settings.getString("openid"), settings.getString("unionid")};
    settings.setFilePath("");
    return keys;
}

// Prepares the keys that a client started afterwards will find. All four are written, so a caller
// who wants to change one reads them with storedKeys first and passes the rest back.
void storeKeys(const std::string& dataDir, const StoredKeys& keys) {
    // The folder may not exist yet, since keys can be stored before any client has run there. Its
    // mode would otherwise depend on the umask; chmod makes it the owner's alone.
    std::filesystem::create_directories(dataDir);
    ::chmod(dataDir.c_str(), 0700);
    engine::Settings& settings = engine::Settings::instance();
    settings.setFilePath(dataDir + "/settings.dat");
    settings.setString("access_token", keys.accessToken);
    settings.setString("refresh_token", keys.refreshToken);
    settings.setString("openid", keys.openid);
    settings.setString("unionid", keys.unionid);
    // Must come before the path is changed, so that the values are written to this client's file.
    settings.flush();
    settings.setFilePath("");
}

// Finds the first entry with this key and returns its value, or an empty string when there is
// none. It relies on Key standing directly before Value with one blank between them, and the key
// becomes part of the pattern, so it has to be plain text.
std::string scriptValue(const std::string& valuesXml, const std::string& key) {
    std::smatch match;
    if (!std::regex_search(valuesXml, match, std::regex("Key=\"" + key + "\" Value=\"([^\"]*)\""))) return {};
    return match[1];
}

// The name of the first account that is not a bot, or empty when the database can't be read or has
// no such row. The tests that use it log on a single player, so the first row is the one meant.
std::string account(const std::string& database) {
    std::string name;
    sqlite3* connection = nullptr;
    if (sqlite3_open_v2(database.c_str(), &connection, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        // The devserver is still running and may hold a lock on the database; the query waits up
        // to 2 s for it instead of failing at once.
        sqlite3_busy_timeout(connection, 2000);
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(connection, "SELECT account FROM accounts WHERE is_bot = 0", -1, &statement,
                               nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            name = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        // The column's text belongs to the statement, so the name has to be copied before this.
        // Finalizing a null statement does nothing, which covers a failed prepare.
        sqlite3_finalize(statement);
    }
    // Also needed after a failed open, because SQLite usually hands out a connection even then.
    sqlite3_close(connection);
    return name;
}

std::map<std::string, std::string> withWeChat(std::map<std::string, std::string> overrides) {
    overrides["wechat.user." + std::string(kUser)] = std::string(kNickname) + ", 1, " + kPicture;
    overrides["wechat.user." + std::string(kRefusingUser)] = "Nay, 2, wind.jpg, refuse";
    return overrides;
}

class WeChatEndToEndTest : public EndToEndTest {
protected:
    // Derived classes vary the devserver in two ways: settings go through overrides, command line
    // arguments such as "--http-fault" through serverArguments. Both are in place before gtest
    // calls SetUp.
    explicit WeChatEndToEndTest(std::map<std::string, std::string> overrides = {},
                                const std::vector<std::string>& serverArguments = {})
        : EndToEndTest(withWeChat(std::move(overrides))) {
        m_server.addArguments(serverArguments);
    }

    void SetUp() override {
        EndToEndTest::SetUp();
        // An ASSERT that fails in the base class only leaves the base's SetUp, so the failure has
        // to be looked for here before its files are read.
        if (HasFatalFailure()) return;
        const std::string values = readFile(m_directory.file("server.xml"));
        m_base = scriptValue(values, "WeiXinApiHost");
        ASSERT_FALSE(m_base.empty()) << values;
        m_port = m_base.substr(m_base.rfind(':') + 1);
    }

    // The values of a run: the stand-in's user, the nickname and cache file the home screen must show,
    // and extra ones (they replace the server's).
    std::string values(const std::map<std::string, std::string>& extra = {}, const std::string& user = kUser,
                       const std::map<std::string, int>& numbers = {}) {
        // The picture is cached under the MD5 of its full address, including the "/132" at the
        // end. The address is built from m_base even when extra replaces "WeiXinApiHost".
        std::map<std::string, std::string> strings = {
            {"WxStandInUser", user},
            {"E2E_Nickname", kNickname},
            {"E2E_Head", "head/" + md5(m_base + "/head/" + kPicture + "/132")}};
        // Comes after the defaults so that an extra value can also replace one of these three.
        for (const auto& [key, value] : extra) strings[key] = value;
        // Every call gets a file of its own, run1.xml, run2.xml and so on, so one run's values
        // never overwrite another's.
        const std::string path = m_directory.file("run" + std::to_string(++m_runs) + ".xml");
        writeFile(path, valuesFile(strings, numbers));
        return path;
    }

    // Runs one client to its end. The data folder decides what it remembers: a second run with the
    // same name finds the keys and pictures of the first, a new name starts as a new player.
    ProcessResult run(const std::string& name, const std::string& valuesPath,
                      const std::string& dataDir = "client") {
        return client(script(name), {valuesPath}, 90, {"--time-scale", "5"}, dataDir);
    }

    Requests requests() const { return requestsIn(m_server.log()); }

    // Lines of delayed replies come when the delay is over: waits up to 10 s for at least want.
    Requests requestsAtLeast(const Requests& want) const {
        // 100 looks with 100 ms between them. On time-out the last counts are returned as they
        // are, and callers compare them for equality, so missing and surplus requests both show up
        // as a failure.
        Requests seen = requests();
        for (int i = 0; i < 100; ++i) {
            if (seen.authorise >= want.authorise && seen.token >= want.token &&
                seen.refresh >= want.refresh && seen.profile >= want.profile && seen.head >= want.head)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            seen = requests();
        }
        return seen;
    }

    std::string data(const std::string& name = "client") { return m_directory.file(name); }

    // A logon to the home screen, then after pause a second one: what the second run shows.
    struct SecondRun {
        ProcessResult result;
        Requests requests;  // those of the second run alone
        StoredKeys before;  // the keys the first run left
    };
    // Returns a value, so it can't use ASSERT, which needs a void function. Callers therefore
    // check HasFailure before they trust the result.
    SecondRun logOnTwice(std::chrono::seconds pause) {
        ProcessResult first = run("wechat_home.ui", values());
        EXPECT_EQ(first.status, 0) << first.tail();
        // Counts and keys are taken between the runs: the second run adds to the log and may
        // replace the keys.
        const Requests before = requests();
        const StoredKeys keys = storedKeys(data());
        // Real time, not the client's scaled clock, because the tokens age on the devserver's
        // side.
        std::this_thread::sleep_for(pause);
        ProcessResult second = run("wechat_home.ui", values());
        return {second, requests() - before, keys};
    }

    // No token, refresh token, code or secret of the open API in a client log.
    void expectNoSecretsIn(const ProcessResult& result) {
        const std::string app = readFile(m_directory.file("data/wechat-app.conf"));
        const std::size_t at = app.find("app_secret = ");
        ASSERT_NE(at, std::string::npos) << app;
        // 13 is the length of "app_secret = ", and the secret is the 32 characters after it. A
        // shorter rest of the file is caught by the size check that follows.
        const std::string secret = app.substr(at + 13, 32);
        ASSERT_EQ(secret.size(), 32u) << app;
        // Reads the default data folder, so the result passed in must come from a run there.
        const StoredKeys keys = storedKeys(data());
        const std::string text = result.log + result.output;
        EXPECT_EQ(text.find(secret), std::string::npos) << "the app secret is in the client's log";
        for (const std::string& token : {keys.accessToken, keys.refreshToken}) {
            // An empty string is found in every text, so a missing token would be reported as a
            // leak without this check.
            ASSERT_FALSE(token.empty());
            EXPECT_EQ(text.find(token), std::string::npos) << "a token is in the client's log";
        }
        // The authorisation code's value is not known to the test, so the parameter names that
        // would carry it are searched for instead.
        for (const char* key : {"code=", "secret=", "access_token=", "refresh_token=", "authorization_code"})
            EXPECT_EQ(text.find(key), std::string::npos) << key << " is in the client's log";
    }

    std::string m_base;  // https://127.0.0.1:PORT
    std::string m_port;
    int m_runs = 0;
};

TEST_F(WeChatEndToEndTest, FirstLogonAuthorisesRegistersAndShowsTheDownloadedPicture) {
    ProcessResult result = run("wechat_home.ui", values());
    ASSERT_EQ(result.status, 0) << result.tail();
    // A new player has no token, so the full chain runs: authorise, exchange the code, fetch the
    // profile, fetch the picture. Nothing is there to refresh.
    EXPECT_EQ(requests(), (Requests{1, 1, 0, 1, 1}));
    EXPECT_EQ(countOf(result.log, "MissionWeiXin: onWxLoginSuccess"), 1u);
    EXPECT_EQ(countOf(result.log, "MissionWeiXin: onWxLoginFail"), 0u);

    const StoredKeys keys = storedKeys(data());
    EXPECT_EQ(keys.accessToken.size(), 64u);
    EXPECT_EQ(keys.refreshToken.size(), 64u);
    EXPECT_EQ(keys.openid.size(), 28u);
    EXPECT_EQ(keys.unionid.size(), 28u);
    // The account name is cut to 31 characters: "WeiXin" takes 6, which leaves the first 25 of the
    // openid's 28.
    EXPECT_EQ(account(m_server.databasePath()), ("WeiXin" + keys.openid).substr(0, 31));
    EXPECT_TRUE(std::filesystem::is_regular_file(data() + "/head/" + md5(m_base + "/head/lotus.png/132")));
    expectNoSecretsIn(result);
}

TEST_F(WeChatEndToEndTest, ReturningPlayerAsksOnlyForTheProfileAndTakesThePictureFromTheCache) {
    const SecondRun second = logOnTwice(std::chrono::seconds(0));
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(second.result.status, 0) << second.result.tail();
    // The stored access token goes straight to the profile request, and that is the only one.
    EXPECT_EQ(second.requests, (Requests{0, 0, 0, 1, 0}));
    const StoredKeys after = storedKeys(data());
    EXPECT_EQ(after.accessToken, second.before.accessToken);
    EXPECT_EQ(after.openid, second.before.openid);
}

class WeChatSlowHeadEndToEndTest : public WeChatEndToEndTest {
protected:
    // Only the picture is held back, by 1.5 s, so the logon itself is not slowed down.
    WeChatSlowHeadEndToEndTest() : WeChatEndToEndTest({}, {"--http-fault", "/head=delay:1500"}) {}
};

TEST_F(WeChatSlowHeadEndToEndTest, HomeShowsTheDefaultHeadUntilThePictureArrives) {
    ProcessResult result = run("wechat_head_late.ui", values());
    ASSERT_EQ(result.status, 0) << result.tail();
    // The picture's log line is written after its delay, perhaps after the client has ended, hence
    // the wait.
    EXPECT_EQ(requestsAtLeast({1, 1, 0, 1, 1}), (Requests{1, 1, 0, 1, 1}));
}

class WeChatShortTokensEndToEndTest : public WeChatEndToEndTest {
protected:
    WeChatShortTokensEndToEndTest() : WeChatEndToEndTest({{"wechat_access_seconds", "3"}}) {}
};

TEST_F(WeChatShortTokensEndToEndTest, ExpiredAccessTokenIsRefreshedOnce) {
    // The pause of 4 s outlasts the token's 3 s.
    const SecondRun second = logOnTwice(std::chrono::seconds(4));
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(second.result.status, 0) << second.result.tail();
    // Two profile requests: the first is refused for the expired token, the second follows the
    // refresh. The refresh renews the access token only, as the checks below show.
    EXPECT_EQ(second.requests, (Requests{0, 0, 1, 2, 0}));
    const StoredKeys after = storedKeys(data());
    EXPECT_NE(after.accessToken, second.before.accessToken);
    EXPECT_EQ(after.accessToken.size(), 64u);
    EXPECT_EQ(after.refreshToken, second.before.refreshToken);
}

class WeChatShortRefreshEndToEndTest : public WeChatEndToEndTest {
protected:
    WeChatShortRefreshEndToEndTest()
        : WeChatEndToEndTest({{"wechat_access_seconds", "3"}, {"wechat_refresh_seconds", "3"}}) {}
};

TEST_F(WeChatShortRefreshEndToEndTest, ExpiredRefreshTokenLeadsToOneNewAuthorisation) {
    const SecondRun second = logOnTwice(std::chrono::seconds(4));
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(second.result.status, 0) << second.result.tail();
    // The whole fallback in one run: profile refused, refresh refused, then authorise, token and a
    // second profile request. The picture still comes from the cache.
    EXPECT_EQ(second.requests, (Requests{1, 1, 1, 2, 0}));
    EXPECT_EQ(countOf(second.result.log, "MissionWeiXin: onWxLoginSuccess"), 1u);
    const StoredKeys after = storedKeys(data());
    EXPECT_NE(after.refreshToken, second.before.refreshToken);
    EXPECT_EQ(after.openid, second.before.openid) << "the same stand-in user";
}

TEST_F(WeChatEndToEndTest, RefusingUserGetsTheMessageOnEveryPressAndTheButtonStaysUsable) {
    ProcessResult result = run("wechat_refused_twice.ui", values({}, kRefusingUser));
    ASSERT_EQ(result.status, 0) << result.tail();
    // Two presses make two authorisations, and since no code is handed out, no token request
    // follows.
    EXPECT_EQ(requests(), (Requests{2, 0, 0, 0, 0}));
    EXPECT_EQ(countOf(result.log, "MissionWeiXin: onWxLoginFail"), 2u);
    const StoredKeys keys = storedKeys(data());
    EXPECT_TRUE(keys.accessToken.empty());
    EXPECT_TRUE(keys.openid.empty());
}

class WeChatRefusedOnceEndToEndTest : public WeChatEndToEndTest {
protected:
    // count=1 limits the fault to the first authorisation; the second press meets a normal
    // devserver.
    WeChatRefusedOnceEndToEndTest()
        : WeChatEndToEndTest({}, {"--http-fault", "/connect/authorize=errcode:40101,count=1"}) {}
};

TEST_F(WeChatRefusedOnceEndToEndTest, NextPressAfterARefusalLogsOn) {
    ProcessResult result = run("wechat_fail_then_home.ui", values());
    ASSERT_EQ(result.status, 0) << result.tail();
    EXPECT_EQ(requests(), (Requests{2, 1, 0, 1, 1}));
    EXPECT_EQ(countOf(result.log, "MissionWeiXin: onWxLoginFail"), 1u);
    EXPECT_EQ(countOf(result.log, "MissionWeiXin: onWxLoginSuccess"), 1u);
}

TEST_F(WeChatEndToEndTest, ChangeAccountForgetsTheTokensSoTheNextPressAuthorises) {
    ProcessResult result = run("wechat_change_account.ui", values());
    ASSERT_EQ(result.status, 0) << result.tail();
    // Both logons run the full chain, but the picture is fetched once: forgetting the tokens
    // leaves the picture cache alone.
    EXPECT_EQ(requests(), (Requests{2, 2, 0, 2, 1}));
    EXPECT_EQ(storedKeys(data()).accessToken.size(), 64u);
}

TEST_F(WeChatEndToEndTest, TlsNeedsTheServersCaAndHttpsAndTakesTheLocalhostName) {
    devserver::TestAuthorityFiles other;  // the CA of another database
    std::string error;
    ASSERT_TRUE(devserver::ensureTestAuthority(m_directory.file("other-tls"), "127.0.0.1",
                                               static_cast<int64_t>(std::time(nullptr)), other, error))
        << error;
    // Without "HttpCaFile" (the system store), with another CA, or over plain http (refused before anything
    // is sent): the stand-in's authorisation fails, and so does the profile request of stored keys.
    const struct {
        const char* dataDir;
        std::map<std::string, std::string> values;
        bool storedKeys;
    } refusals[] = {
        {"no-ca", {{"HttpCaFile", ""}}, false},
        {"no-ca-stored", {{"HttpCaFile", ""}}, true},
        {"other-ca", {{"HttpCaFile", other.caPath}}, false},
        {"other-ca-stored", {{"HttpCaFile", other.caPath}}, true},
        {"plain", {{"WeiXinApiHost", "http://127.0.0.1:" + m_port}}, false},
    };
    for (const auto& row : refusals) {
        SCOPED_TRACE(row.dataDir);
        // A stored access token makes the client start with the profile request instead of the
        // authorisation, so the TLS check is met on the other path too.
        if (row.storedKeys) storeKeys(data(row.dataDir), {"A", "R", "O", "U"});
        ProcessResult result = run("wechat_fails.ui", values(row.values), row.dataDir);
        // EXPECT rather than ASSERT, so that one failing row doesn't hide the rows after it.
        EXPECT_EQ(result.status, 0) << result.tail();
        if (row.storedKeys) {
            EXPECT_EQ(storedKeys(data(row.dataDir)).refreshToken, "R") << "a failed request changes nothing";
        }
    }
    // Covers all five runs at once, as the log is never reset. It also means that the count after
    // the next run is that run's alone.
    EXPECT_EQ(requests(), Requests{}) << "no request got through";

    // A data folder of its own makes this a first logon with the full chain, so every kind of
    // request but the refresh is tried under the other host name.
    ProcessResult named =
        run("wechat_home.ui", values({{"WeiXinApiHost", "https://localhost:" + m_port}}), "named");
    EXPECT_EQ(named.status, 0) << named.tail();
    EXPECT_EQ(requests(), (Requests{1, 1, 0, 1, 1}));
}

// One fault of the devserver on one path of the open API, and how the press ends.
struct FaultCase {
    // Becomes the last part of the test's name, so gtest needs it to be unique and made of letters
    // and digits.
    const char* name;
    const char* path;
    const char* fault;
    bool reachesHome;  // a refused refresh is followed by a new authorisation
};

std::ostream& operator<<(std::ostream& out, const FaultCase& row) {
    return out << row.path << "=" << row.fault;
}

class WeChatFaultEndToEndTest : public WeChatEndToEndTest, public ::testing::WithParamInterface<FaultCase> {
protected:
    // gtest sets the parameter before it constructs the fixture, so GetParam may be used here to
    // build the devserver's argument, for example "/sns/userinfo=status:500".
    WeChatFaultEndToEndTest()
        : WeChatEndToEndTest({}, {"--http-fault", std::string(GetParam().path) + "=" + GetParam().fault}) {}

    // Delays run past a time-out of 2 s; the others keep the default.
    std::map<std::string, int> timeOut() const {
        return std::string(GetParam().fault).rfind("delay", 0) == 0
                   ? std::map<std::string, int>{{"HttpTimeOut", 2}}
                   : std::map<std::string, int>{};
    }
};

// Has to lie between two limits: longer than the 2 s of timeOut, so that the client gives up
// first, and well under the 10 s that requestsAtLeast waits for the late log line.
constexpr const char* kDelay = "delay:4000";

// The path of the fault decides the branch: the token exchange, the profile request, or else the
// refresh, which needs a logon beforehand to have something to refresh.
TEST_P(WeChatFaultEndToEndTest, PressEndsOnceWithAtMostOneAuthorisation) {
    const FaultCase& row = GetParam();
    const std::string path = row.path;
    if (path == "/sns/oauth2/access_token") {
        // Keys of an earlier logon (no access token): the failed exchange must leave them as they are.
        storeKeys(data(), {"", "R-kept", "O-kept", "U-kept"});
        ProcessResult result = run("wechat_fails.ui", values({}, kUser, timeOut()));
        ASSERT_EQ(result.status, 0) << result.tail();
        EXPECT_EQ(countOf(result.log, "MissionWeiXin: onWxLoginFail"), 1u);
        // The stored refresh token is not tried when there is no access token: the press goes
        // straight to the authorisation.
        EXPECT_EQ(requestsAtLeast({1, 1, 0, 0, 0}), (Requests{1, 1, 0, 0, 0}));
        const StoredKeys keys = storedKeys(data());
        EXPECT_EQ(keys.accessToken, "");
        EXPECT_EQ(keys.refreshToken, "R-kept");
        EXPECT_EQ(keys.openid, "O-kept");
        EXPECT_EQ(keys.unionid, "U-kept");
    } else if (path == "/sns/userinfo") {
        ProcessResult result = run("wechat_fails.ui", values({}, kUser, timeOut()));
        ASSERT_EQ(result.status, 0) << result.tail();
        EXPECT_EQ(countOf(result.log, "MissionWeiXin: onWxLoginFail"), 1u);
        EXPECT_EQ(requestsAtLeast({1, 1, 0, 1, 0}), (Requests{1, 1, 0, 1, 0}));
        const StoredKeys keys = storedKeys(data());
        // An error code or a reply without its openid counts as a refusal of the token. Broken
        // JSON, an array, an empty body, status 500, a time-out and a closed connection count as
        // failed requests, and the token from the exchange just before stays stored.
        const bool refused = std::string(row.fault).rfind("errcode", 0) == 0 ||
                             std::string(row.fault).rfind("missing", 0) == 0;
        // A refused token is never offered again; after a failed request it may still be good.
        if (refused)
            EXPECT_EQ(keys.accessToken, "");
        else
            EXPECT_EQ(keys.accessToken.size(), 64u);
    } else {
        // A logon, then a stored access token the service does not know (40001): a refresh.
        ProcessResult first = run("wechat_home.ui", values());
        ASSERT_EQ(first.status, 0) << first.tail();
        StoredKeys keys = storedKeys(data());
        // Only the access token is spoiled. The refresh token stays the real one, so the outcome
        // depends on the fault alone.
        keys.accessToken = "unknown";
        storeKeys(data(), keys);
        const Requests before = requests();
        ProcessResult second =
            run(row.reachesHome ? "wechat_home.ui" : "wechat_fails.ui", values({}, kUser, timeOut()));
        ASSERT_EQ(second.status, 0) << second.tail();
        EXPECT_EQ(countOf(second.log, row.reachesHome ? "MissionWeiXin: onWxLoginSuccess"
                                                      : "MissionWeiXin: onWxLoginFail"),
                  1u);
        // The shorter text matches success and failure alike. With the count above, it proves that
        // the press ended once and in the expected way.
        EXPECT_EQ(countOf(second.log, "MissionWeiXin: onWx"), 1u);
        // Both start with a refused profile request and a refresh. If the refresh is refused,
        // authorise, token and a second profile request follow; if it merely fails, the press ends
        // there. The picture is cached from the first run.
        const Requests want = row.reachesHome ? Requests{1, 1, 1, 2, 0} : Requests{0, 0, 1, 1, 0};
        // The wait is for the total in the log, so the first run's counts are added to the goal
        // and taken off the result.
        EXPECT_EQ(requestsAtLeast(before + want) - before, want);
        const StoredKeys after = storedKeys(data());
        if (row.reachesHome) {
            EXPECT_EQ(after.accessToken.size(), 64u);
            EXPECT_NE(after.refreshToken, keys.refreshToken);
        } else {
            EXPECT_EQ(after.accessToken, "") << "the refused token is gone";
            EXPECT_EQ(after.refreshToken, keys.refreshToken);
        }
    }
}

// Eight faults on each of three paths. reachesHome is read for the refresh rows only, and is true
// just where the service answers but gives no new token: an error code or a missing access_token.
const FaultCase kFaults[] = {
    {"TokenErrcode", "/sns/oauth2/access_token", "errcode:40029", false},
    {"TokenMissing", "/sns/oauth2/access_token", "missing:access_token", false},
    {"TokenInvalidJson", "/sns/oauth2/access_token", "invalid-json", false},
    {"TokenArray", "/sns/oauth2/access_token", "array", false},
    {"TokenEmpty", "/sns/oauth2/access_token", "empty", false},
    {"TokenStatus500", "/sns/oauth2/access_token", "status:500", false},
    {"TokenDelay", "/sns/oauth2/access_token", kDelay, false},
    {"TokenClose", "/sns/oauth2/access_token", "close", false},
    {"RefreshErrcode", "/sns/oauth2/refresh_token", "errcode:40030", true},
    {"RefreshMissing", "/sns/oauth2/refresh_token", "missing:access_token", true},
    {"RefreshInvalidJson", "/sns/oauth2/refresh_token", "invalid-json", false},
    {"RefreshArray", "/sns/oauth2/refresh_token", "array", false},
    {"RefreshEmpty", "/sns/oauth2/refresh_token", "empty", false},
    {"RefreshStatus500", "/sns/oauth2/refresh_token", "status:500", false},
    {"RefreshDelay", "/sns/oauth2/refresh_token", kDelay, false},
    {"RefreshClose", "/sns/oauth2/refresh_token", "close", false},
    {"ProfileErrcode", "/sns/userinfo", "errcode:40003", false},
    {"ProfileMissing", "/sns/userinfo", "missing:openid", false},
    {"ProfileInvalidJson", "/sns/userinfo", "invalid-json", false},
    {"ProfileArray", "/sns/userinfo", "array", false},
    {"ProfileEmpty", "/sns/userinfo", "empty", false},
    {"ProfileStatus500", "/sns/userinfo", "status:500", false},
    {"ProfileDelay", "/sns/userinfo", kDelay, false},
    {"ProfileClose", "/sns/userinfo", "close", false},
};

INSTANTIATE_TEST_SUITE_P(Faults, WeChatFaultEndToEndTest, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

}  // namespace
