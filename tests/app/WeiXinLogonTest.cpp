// The WeChat logon chain in process, over TLS with a CA made for the test: an in-test stand-in of the open
// API answers authorise, token, refresh and profile requests, or the fault a case names; the desktop
// authorisation stand-in asks it from its worker thread. Each press ends exactly once.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <fstream>
#include <map>
#include <thread>

#include "ShellFixture.h"
#include "WebTestServer.h"
#include "app/MCWebReq.h"
#include "app/MissionWeiXin.h"
#include "platform/WxAuthoriseStandIn.h"
#include "tests/support/LogCapture.h"

namespace {

using apptest::ShellTest;
using webtest::Reply;

// Runs the logon of MissionWeiXin against a local TLS server and checks what it sends, stores and
// reports. The fixture points the script settings at that server, whose handler passes requests to
// FakeApi, and registers RecordingSink for the outcome. A press starts the logon, then frames run
// on the test thread until an outcome has come and no work is pending. The tests compare the sink,
// the server's request list and the stored settings. Faults, tokens and changed settings have to
// be in place before the press, because the chain starts there.
constexpr const char* kAppId = "wxtestapp0001";
// Kept unlike ordinary log text: the first-logon test searches the log lines for this value, and a
// common word would match by chance.
constexpr const char* kSecret = "S3cr3tValue9f";
constexpr const char* kCode = "C0deValue77";

// The query value of key in a raw query, as sent.
std::string queryValue(const std::string& query, const std::string& key) {
    size_t at = 0;
    // After a trailing '&' at equals the size, and substr then yields an empty pair; a larger
    // position would throw. An empty query also makes one harmless pass.
    while (at <= query.size()) {
        size_t end = query.find('&', at);
        std::string pair = query.substr(at, end == std::string::npos ? std::string::npos : end - at);
        // Matches at the start of the pair and with the '=', so "state" finds neither "mystate=x"
        // nor "state2=x". In "a=1&state=ab" the second pair starts at 4 and gives "ab".
        if (pair.rfind(key + "=", 0) == 0) return pair.substr(key.size() + 1);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    // An absent key and a key with an empty value look the same to the caller.
    return {};
}

// The open API's stand-in: good answers, unless a fault is queued for the path.
class FakeApi {
public:
    // The lock spans both the lookup and the countdown, so a fault with count 1 goes to one
    // request only, even if requests are answered on different threads.
    Reply answer(const std::string& method, const std::string& path, const std::string& query) {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Comes before the fault lookup, so a request with the wrong method does not use up a
        // fault.
        if (method != "POST") return {405, ""};
        auto fault = m_faults.find(path);
        // A spent fault stays in the map with count 0 and falls through to the good answer. With
        // count 1 the first request takes it to 0 and the second is answered normally; -1 is never
        // counted down.
        if (fault != m_faults.end() && fault->second.count != 0) {
            if (fault->second.count > 0) --fault->second.count;
            return fault->second.reply;
        }
        // Echoes the state of the request, since the tests do not fix its value; the first-logon
        // test reads it back from the recorded request.
        if (path == "/connect/authorize")
            return {200, std::string(R"({"code":")") + kCode + R"(","state":")" + queryValue(query, "state") +
                             "\"}"};
        if (path == "/sns/oauth2/access_token")
            return {200, R"({"access_token":"AccessTok1","expires_in":7200,"refresh_token":"RefreshTok1",)"
                         R"("openid":"OpenId1","scope":"snsapi_userinfo","unionid":"Union1"})"};
        // The digit differs from the code exchange above, so in tests that start from OldAccess
        // the stored token tells which road supplied it: AccessTok2 the refresh, AccessTok1 a new
        // authorisation.
        if (path == "/sns/oauth2/refresh_token")
            return {200, R"({"access_token":"AccessTok2","expires_in":7200,"refresh_token":"RefreshTok2",)"
                         R"("openid":"OpenId1","scope":"snsapi_userinfo","unionid":"Union1"})"};
        // The token in the query is not looked at. A refused token therefore exists only where a
        // test queues a fault for this path.
        if (path == "/sns/userinfo")
            return {
                200,
                R"({"openid":"OpenId1","nickname":"Nick","sex":1,"province":"P","city":"C",)"
                R"("country":"K","headimgurl":"https://127.0.0.1/head/a/0","privilege":[],"unionid":"Union1"})"};
        return {404, ""};
    }
    // The first count requests of path (-1: all) get reply.
    void fault(const std::string& path, Reply reply, int count = -1) {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Replaces an earlier fault of the same path together with its remaining count; faults for
        // one path do not line up behind each other.
        m_faults[path] = {std::move(reply), count};
    }
    void clearFaults() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_faults.clear();
    }

private:
    struct Fault {
        Reply reply;
        // Above 0 is the number of replies left, 0 is spent, below 0 has no end.
        int count = -1;
    };
    // Guards m_faults, which the test body fills and the server's handler reads and counts down.
    std::mutex m_mutex;
    // Keyed by the path without its query, so one fault covers requests with different tokens or
    // codes.
    std::map<std::string, Fault> m_faults;
};

// Takes no lock. settle reads ends() on the test thread, so the callbacks have to arrive there
// too; the first-logon test checks this through threads.
struct RecordingSink : IWeiXinMissionSink {
    void onWxLoginSuccess(WxUserInfo user) override {
        successes.push_back(std::move(user));
        threads.push_back(std::this_thread::get_id());
    }
    void onWxLoginFail(std::string text) override {
        failures.push_back(std::move(text));
        threads.push_back(std::this_thread::get_id());
    }
    // Adds both outcomes, so a press that reports a failure after a success shows up as 2 and not
    // as a plain success.
    size_t ends() const { return successes.size() + failures.size(); }
    std::vector<WxUserInfo> successes;
    std::vector<std::string> failures;
    // One entry for each end in order of arrival, whichever callback it was; with a single end,
    // threads[0] belongs to it.
    std::vector<std::thread::id> threads;
};

// GoogleTest builds a new fixture object for each test, so api and sink start empty, while the
// static certificate sets are made once and shared by the suite.
class WeiXinLogonTest : public ShellTest {
protected:
    static void SetUpTestSuite() {
        // HTTP clients commonly take a proxy from these variables, which could route requests for
        // the local server elsewhere. The change holds for the whole test process and is not
        // undone.
        for (const char* name :
             {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            ::unsetenv(name);
        // The process id keeps test runs on one machine at the same time out of each other's
        // folder.
        s_folder = std::filesystem::temp_directory_path() / ("mj-wx-tls-" + std::to_string(::getpid()));
        s_certificates = new webtest::TestCertificates(s_folder);
        // Lies inside s_folder, so the single remove_all at the end covers it. Its caFile plays
        // the wrong CA in the certificate test.
        s_other = new webtest::TestCertificates(s_folder / "other");
    }
    static void TearDownTestSuite() {
        delete s_certificates;
        delete s_other;
        // Selects the overload that reports through the code instead of throwing, so a folder that
        // cannot be removed does not disturb the finished suite.
        std::error_code ignored;
        std::filesystem::remove_all(s_folder, ignored);
    }

    // A failed ASSERT returns from here; GoogleTest then skips the test body but still runs
    // TearDown, which therefore has to cope with a missing server.
    void SetUp() override {
        ShellTest::SetUp();
        ASSERT_TRUE(s_certificates->ok && s_other->ok) << "openssl made no test CA";
        // The handler captures this and calls into api, so the server must not outlive the
        // fixture.
        server = std::make_unique<webtest::WebTestServer>(
            [this](const std::string& m, const std::string& p, const std::string& q) {
                return api.answer(m, p, q);
            },
            s_certificates);
        ASSERT_TRUE(server->running());
        ASSERT_NE(start(), nullptr);
        // The mission is given the address of a fixture member, so TearDown destroys the mission
        // instance while sink still exists.
        MissionWeiXin::Instance().setMissionSink(&sink);
        const std::string config = m_data + "/wechat-app.conf";
        // The temporary stream closes at the end of the statement, so the file is complete before
        // a press can read it.
        std::ofstream(config) << "# stand-in app\napp_id = " << kAppId << "\napp_secret = " << kSecret
                              << "\n";
        // These values make a press succeed. A test that needs another host, CA or app file
        // overwrites a single one before it presses.
        ScriptDataManager::setValue<std::string>("WeiXinApiHost", server->origin());
        ScriptDataManager::setValue<std::string>("HttpCaFile", s_certificates->caFile);
        ScriptDataManager::setValue<std::string>("WeiXinAppId", kAppId);
        ScriptDataManager::setValue<std::string>("WxStandInConfig", config);
        ScriptDataManager::setValue<std::string>("WxStandInUser", "alice");
    }

    // The order matters: the authorise worker is joined first, as it may still be using the server
    // or have an answer under way; next goes the mission, which knows sink; then the server that
    // both talked to.
    void TearDown() override {
        platform::joinWxAuthorise();
        MissionWeiXin::DestroyInstance();
        server.reset();
        ShellTest::TearDown();
    }

    // Runs frames until the press has ended and nothing is left running, then a few more, so that a
    // second end would be seen.
    void settle() {
        // Keeps a press that never ends from hanging the run. The loop then simply stops, and the
        // test's own checks of sink report the failure.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        // Work can sit in three places: a request of the mission, the authorise worker, or a task
        // queued for the main thread. Looking at fewer would miss an answer that has left one and
        // not yet been handled in the next. The existence check keeps the poll from calling
        // Instance() when there is none.
        auto busy = [] {
            return (MissionWeiXin::InstanceIfExists() && MissionWeiXin::Instance().isRequestRunning()) ||
                   platform::isWxAuthoriseRunning() ||
                   engine::Director::instance().taskQueue().pendingCount() > 0;
        };
        // Needs both an end and idleness. In a test's second press ends() is already above 0 from
        // the first, so there busy() alone keeps the loop going.
        while ((sink.ends() == 0 || busy()) && std::chrono::steady_clock::now() < deadline) {
            frames(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Gives a late answer time to be queued; the frames that follow would deliver it and push
        // ends() past 1.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        frames(4);
    }

    // Returns nothing: the outcome is read from sink, which keeps adding up over several presses
    // in one test.
    void press() {
        MissionWeiXin::Instance().logonWeiXin();
        settle();
    }

    engine::Settings& settings() { return engine::Settings::instance(); }
    // The access token decides where the next press begins: a filled one goes straight to the
    // profile request, an empty one to authorisation, even with a refresh token and openid
    // present.
    void store(const std::string& access, const std::string& refresh, const std::string& openid) {
        settings().setString("access_token", access);
        settings().setString("refresh_token", refresh);
        settings().setString("openid", openid);
        settings().flush();
    }

    static inline std::filesystem::path s_folder;
    // Raw owning pointers, made in SetUpTestSuite and deleted in TearDownTestSuite; tests only
    // borrow them.
    static inline webtest::TestCertificates* s_certificates = nullptr;
    static inline webtest::TestCertificates* s_other = nullptr;
    // Declared ahead of server, so it is destroyed after it and the handler never reaches a dead
    // api.
    FakeApi api;
    std::unique_ptr<webtest::WebTestServer> server;
    RecordingSink sink;
};

TEST_F(WeiXinLogonTest, AStoredTokenAsksOnlyTheProfile) {
    uitest::LogCapture log;
    store("AccessTok1", "RefreshTok1", "OpenId1");
    press();
    ASSERT_EQ(sink.successes.size(), 1u);
    EXPECT_TRUE(sink.failures.empty());
    EXPECT_EQ(sink.successes[0].nickname, "Nick");
    // Comparing the whole list also proves that nothing was authorised or refreshed and that the
    // profile was asked once.
    EXPECT_EQ(server->requests(),
              std::vector<std::string>{"POST /sns/userinfo?access_token=AccessTok1&openid=OpenId1"});
    EXPECT_EQ(log.count("JniFun call LoginWX over!"), 0u) << "no bridge call";
}

TEST_F(WeiXinLogonTest, TheFirstLogonAuthorisesExchangesTheCodeAndStoresTheTokens) {
    // Captures from Debug level, so the search for secrets below covers the detailed lines too.
    uitest::LogCapture log(engine::LogLevel::Debug);
    press();
    ASSERT_EQ(sink.successes.size(), 1u);
    EXPECT_TRUE(sink.failures.empty());
    EXPECT_EQ(sink.threads[0], std::this_thread::get_id()) << "the stand-in's answer reaches the main thread";
    const WxUserInfo& user = sink.successes[0];
    EXPECT_EQ(user.openid, "OpenId1");
    EXPECT_EQ(user.sex, 1);
    EXPECT_EQ(user.headimgurl, "https://127.0.0.1/head/a/0");
    EXPECT_EQ(user.unionid, "Union1");
    const std::vector<std::string> requests = server->requests();
    ASSERT_EQ(requests.size(), 3u);
    // The state is not known beforehand, so it is cut from the recorded request and then used to
    // build the expected one.
    const std::string state = queryValue(requests[0].substr(requests[0].find('?') + 1), "state");
    // Needed because queryValue returns an empty string for a missing state, and the comparison
    // below, built from the same value, would then accept an empty one.
    EXPECT_EQ(state.size(), 16u);
    EXPECT_EQ(requests[0], "POST /connect/authorize?appid=" + std::string(kAppId) +
                               "&scope=snsapi_userinfo&state=" + state + "&user=alice");
    EXPECT_EQ(requests[1], "POST /sns/oauth2/access_token?appid=" + std::string(kAppId) +
                               "&secret=" + kSecret + "&code=" + kCode + "&grant_type=authorization_code");
    EXPECT_EQ(requests[2], "POST /sns/userinfo?access_token=AccessTok1&openid=OpenId1");
    EXPECT_EQ(settings().getString("access_token"), "AccessTok1");
    EXPECT_EQ(settings().getString("refresh_token"), "RefreshTok1");
    EXPECT_EQ(settings().getString("openid"), "OpenId1");
    EXPECT_EQ(settings().getString("unionid"), "Union1");
    for (const std::string& line : log.lines()) {
        for (const char* secret : {kSecret, kCode, "AccessTok1", "RefreshTok1", state.c_str()})
            EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }
    // Together with the search above, this shows that the address of the profile request is logged
    // while the token in its query is not.
    EXPECT_EQ(log.count("web url:" + server->origin() + "/sns/userinfo"), 1u);
}

TEST_F(WeiXinLogonTest, ARefusedTokenReplyFailsAndKeepsWhatIsStored) {
    // The empty access token forces the authorise road; the other two values are there to show
    // that a refused exchange overwrites neither.
    store("", "OldRefresh", "OldOpenId");
    // No count is given, so a second exchange would be refused as well. A chain that retried would
    // show in the authorise count.
    api.fault("/sns/oauth2/access_token", {200, R"({"errcode":40029,"errmsg":"invalid code"})"});
    press();
    EXPECT_EQ(sink.failures, std::vector<std::string>{"invalid code"});
    EXPECT_TRUE(sink.successes.empty());
    EXPECT_EQ(server->count("/connect/authorize"), 1) << "no new authorisation";
    EXPECT_EQ(server->count("/sns/userinfo"), 0);
    EXPECT_EQ(settings().getString("refresh_token"), "OldRefresh");
    EXPECT_EQ(settings().getString("openid"), "OldOpenId");
}

TEST_F(WeiXinLogonTest, AnExpiredTokenIsRefreshedOnceAndTheProfileAskedAgain) {
    store("OldAccess", "OldRefresh", "OpenId1");
    // Count 1 refuses only the first profile request; the one after the refresh gets the good
    // answer.
    api.fault("/sns/userinfo", {200, R"({"errcode":42001,"errmsg":"access_token expired"})"}, 1);
    press();
    ASSERT_EQ(sink.successes.size(), 1u);
    EXPECT_TRUE(sink.failures.empty());
    // The order is part of the check: the refresh sends the stored OldRefresh, and the second
    // profile request already carries the new AccessTok2.
    EXPECT_EQ(server->requests(),
              (std::vector<std::string>{"POST /sns/userinfo?access_token=OldAccess&openid=OpenId1",
                                        "POST /sns/oauth2/refresh_token?appid=" + std::string(kAppId) +
                                            "&grant_type=refresh_token&refresh_token=OldRefresh",
                                        "POST /sns/userinfo?access_token=AccessTok2&openid=OpenId1"}));
    EXPECT_EQ(settings().getString("access_token"), "AccessTok2");
    EXPECT_EQ(settings().getString("refresh_token"), "RefreshTok2");
}

TEST_F(WeiXinLogonTest, ARefusedRefreshClearsBothTokensAndAuthorisesOnce) {
    store("OldAccess", "OldRefresh", "OpenId1");
    // Two faults in a row: 42001 on the profile leads to the refresh, and the refused refresh
    // leads to a new authorisation, after which the profile fault is spent.
    api.fault("/sns/userinfo", {200, R"({"errcode":42001})"}, 1);
    api.fault("/sns/oauth2/refresh_token", {200, R"({"errcode":42002,"errmsg":"refresh_token expired"})"});
    press();
    ASSERT_EQ(sink.successes.size(), 1u);
    EXPECT_EQ(server->count("/sns/oauth2/refresh_token"), 1);
    EXPECT_EQ(server->count("/connect/authorize"), 1);
    // AccessTok1 comes only from the code exchange here, so it proves that the new authorisation
    // replaced the old pair.
    EXPECT_EQ(settings().getString("access_token"), "AccessTok1");
    EXPECT_EQ(settings().getString("refresh_token"), "RefreshTok1");
}

TEST_F(WeiXinLogonTest, AProfileThatAlwaysExpiresEndsAfterOneRefreshAndOneAuthorisation) {
    store("OldAccess", "OldRefresh", "OpenId1");
    api.fault("/sns/userinfo", {200, R"({"errcode":42001,"errmsg":"access_token expired"})"});
    press();
    EXPECT_EQ(sink.failures, std::vector<std::string>{"access_token expired"});
    EXPECT_TRUE(sink.successes.empty());
    EXPECT_EQ(server->count("/sns/oauth2/refresh_token"), 1);
    EXPECT_EQ(server->count("/connect/authorize"), 1);
    // One request for each token: OldAccess, then AccessTok2 from the refresh, then AccessTok1
    // from the authorisation. With both remedies used, the third refusal ends the press.
    EXPECT_EQ(server->count("/sns/userinfo"), 3);
    EXPECT_EQ(settings().getString("access_token"), "") << "the refused token is not kept";
    EXPECT_EQ(settings().getString("refresh_token"), "");
}

TEST_F(WeiXinLogonTest, AnotherProfileErrcodeClearsTheTokenBeforeTheNewAuthorisation) {
    store("OldAccess", "OldRefresh", "OpenId1");
    // Unlike 42001, this code goes to a new authorisation without trying the refresh token first.
    api.fault("/sns/userinfo", {200, R"({"errcode":40003,"errmsg":"invalid openid"})"}, 1);
    press();
    ASSERT_EQ(sink.successes.size(), 1u);
    EXPECT_EQ(server->count("/sns/oauth2/refresh_token"), 0)
        << "only an expired or invalid token is refreshed";
    EXPECT_EQ(server->count("/connect/authorize"), 1);
    EXPECT_EQ(settings().getString("access_token"), "AccessTok1");
}

// Every fault of every request ends the press once; what follows a fault depends on the request.
TEST_F(WeiXinLogonTest, EachFaultOfEachRequestEndsThePressOnce) {
    // Makes the "delay" case time out: its reply, held back by 2500, has to arrive too late.
    ScriptDataManager::setValue<int>("HttpTimeOut", 1);
    struct Fault {
        const char* name;
        Reply reply;
        bool refusal;  // a well-formed reply that refuses, rather than a broken one
    };
    // The "status:500" and "delay" rows carry a body with a token and an openid, so only the
    // status or the lateness can make the token requests fail. A check that looked at the body
    // alone would let them pass.
    const Fault faults[] = {
        {"errcode", {200, R"({"errcode":40001,"errmsg":"refused here"})"}, true},
        {"missing:access_token", {200, R"({"openid":"OpenId1","refresh_token":"R"})"}, true},
        {"invalid-json", {200, "{\"access_token\":"}, false},
        {"array", {200, "[]"}, false},
        {"empty", {200, ""}, false},
        {"status:500", {500, R"({"access_token":"A","openid":"O"})"}, false},
        {"delay", {200, R"({"access_token":"A","openid":"O"})", 2500}, false},
        {"close", {200, "", 0, true}, false},
    };
    for (const Fault& fault : faults) {
        for (const std::string path :
             {"/sns/oauth2/access_token", "/sns/oauth2/refresh_token", "/sns/userinfo"}) {
            SCOPED_TRACE(std::string(fault.name) + " on " + path);
            // Assigned in place, so the address registered with the mission in SetUp stays valid.
            sink = RecordingSink{};
            // Faults without a count never run out, so those of the previous case would otherwise
            // reach into this one.
            api.clearFaults();
            // A new server starts with an empty request list, so the counts below belong to this
            // case alone.
            server = std::make_unique<webtest::WebTestServer>(
                [this](const std::string& m, const std::string& p, const std::string& q) {
                    return api.answer(m, p, q);
                },
                s_certificates);
            // The new server has its own origin; without this line the press would go to the one
            // just replaced.
            ScriptDataManager::setValue<std::string>("WeiXinApiHost", server->origin());
            const bool onToken = path == "/sns/oauth2/access_token";
            const bool onRefresh = path == "/sns/oauth2/refresh_token";
            // Each request is reached from another starting point. Without an access token the
            // press authorises and comes to the token exchange; with one it begins at the profile.
            if (onToken) {
                store("", "KeptRefresh", "KeptOpenId");
            } else {
                store("OldAccess", "OldRefresh", "OpenId1");
            }
            // The refresh is asked only after the profile has reported an expired token, so that
            // refusal is queued once ahead of the fault under test.
            if (onRefresh) api.fault("/sns/userinfo", {200, R"({"errcode":42001})"}, 1);
            api.fault(path, fault.reply);
            press();
            // A fatal check: on failure the whole test returns and the remaining combinations are
            // not run.
            ASSERT_EQ(sink.ends(), 1u);
            EXPECT_LE(server->count("/connect/authorize"), 1);
            if (onToken) {
                EXPECT_EQ(sink.failures.size(), 1u);
                EXPECT_EQ(settings().getString("refresh_token"), "KeptRefresh");
                EXPECT_EQ(settings().getString("openid"), "KeptOpenId");
            } else if (onRefresh) {
                // A refused refresh authorises anew, and that road succeeds; a broken reply ends the press.
                EXPECT_EQ(sink.successes.size(), fault.refusal ? 1u : 0u);
                EXPECT_EQ(server->count("/connect/authorize"), fault.refusal ? 1 : 0);
            } else if (std::string(fault.name) == "missing:access_token") {
                // A profile has no such member: the reply is a good one.
                EXPECT_EQ(sink.successes.size(), 1u);
            } else {
                EXPECT_EQ(sink.failures.size(), 1u);
                // The refusal holds for every profile request of the press, so no token can be
                // accepted and none may stay stored.
                if (std::string(fault.name) == "errcode") {
                    EXPECT_EQ(settings().getString("access_token"), "");
                } else if (!fault.refusal) {
                    EXPECT_EQ(settings().getString("access_token"), "OldAccess")
                        << "a broken reply says nothing of the token";
                    EXPECT_EQ(server->count("/connect/authorize"), 0);
                }
            }
        }
    }
}

TEST_F(WeiXinLogonTest, ARefusingUserFailsAndTheNextPressWorks) {
    // The failure text the sink gets is "refused", not the errmsg of this reply.
    api.fault("/connect/authorize", {200, R"({"errcode":40101,"errmsg":"user refused"})"}, 1);
    press();
    EXPECT_EQ(sink.failures, std::vector<std::string>{"refused"});
    // The fault was used up by the first press. The sink is not reset, so the unchanged failure
    // count shows that this press added only a success.
    press();
    EXPECT_EQ(sink.successes.size(), 1u);
    EXPECT_EQ(sink.failures.size(), 1u);
}

TEST_F(WeiXinLogonTest, TheCertificateMustComeFromTheConfiguredCa) {
    // With a stored token the first request of a press is the profile, so each outcome below
    // depends on that connection alone.
    store("AccessTok1", "RefreshTok1", "OpenId1");
    ScriptDataManager::setValue<std::string>("HttpCaFile", s_other->caFile);
    press();
    EXPECT_EQ(sink.failures.size(), 1u) << "the CA of another server";
    ScriptDataManager::setValue<std::string>("HttpCaFile", "");
    press();
    EXPECT_EQ(sink.failures.size(), 2u) << "the system store does not know the test CA";
    ScriptDataManager::setValue<std::string>("HttpCaFile", s_certificates->caFile);
    // The right CA is back and only the host name changes, which tests the name check apart from
    // the trust in the CA.
    ScriptDataManager::setValue<std::string>("WeiXinApiHost", server->origin("localhost"));
    press();
    EXPECT_EQ(sink.successes.size(), 1u) << "the certificate names localhost too";
    EXPECT_EQ(sink.failures.size(), 2u);
}

TEST_F(WeiXinLogonTest, AnHttpHostIsRefusedWithoutARequest) {
    store("AccessTok1", "RefreshTok1", "OpenId1");
    // Uses the port of the running server, so the failure cannot be put down to an address where
    // nothing listens.
    ScriptDataManager::setValue<std::string>("WeiXinApiHost",
                                             "http://127.0.0.1:" + std::to_string(server->port()));
    press();
    EXPECT_EQ(sink.failures.size(), 1u);
    EXPECT_TRUE(server->requests().empty());
}

TEST_F(WeiXinLogonTest, AfterForgettingTheTokensThePressAuthorises) {
    store("AccessTok1", "RefreshTok1", "OpenId1");
    // Must empty the access token as well as the refresh token: a remaining access token would
    // send the press straight to the profile.
    MissionWeiXin::Instance().restWeiXin();
    EXPECT_EQ(settings().getString("access_token"), "");
    EXPECT_EQ(settings().getString("refresh_token"), "");
    press();
    EXPECT_EQ(sink.successes.size(), 1u);
    EXPECT_EQ(server->count("/connect/authorize"), 1);
}

TEST_F(WeiXinLogonTest, AStandInWithoutItsAppFileAnswersUnavailable) {
    ScriptDataManager::setValue<std::string>("WxStandInConfig", m_data + "/absent.conf");
    press();
    EXPECT_EQ(sink.failures, std::vector<std::string>{"unavailable"});
    EXPECT_TRUE(server->requests().empty());
}

TEST_F(WeiXinLogonTest, ASecondLoginWxWhileTheFirstRunsIsIgnored) {
    uitest::LogCapture log;
    // The delayed reply keeps the first authorisation open while the second call is made; the
    // connection is then closed, which arrives as "unavailable".
    api.fault("/connect/authorize", {200, "", 300, true});
    EXPECT_TRUE(JniFun::longinWX("", ""));
    // Also returns true, so the return value does not tell an ignored call from a started one;
    // only the log line does.
    EXPECT_TRUE(JniFun::longinWX("", ""));
    // The calls went to JniFun directly and not through press, so the frames have to be run here.
    settle();
    EXPECT_EQ(log.count("JniFun LoginWX: an authorisation is still running; ignored"), 1u);
    EXPECT_EQ(server->count("/connect/authorize"), 1);
    EXPECT_EQ(sink.failures, std::vector<std::string>{"unavailable"});
}

}  // namespace
