// MCWebReq: the query builder, the https-origin rule, the JSON reader and the reply readers as tables, then
// the request round trip against an in-test server on loopback (plain HTTP: TLS is not the point here):
// the exact request line, one failure callback per failed reply, the time-out and the reply cap.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "WebTestServer.h"
#include "app/MCWebReq.h"
#include "app/WeiXinReplies.h"
#include "engine/TaskQueue.h"
#include "ui/ScriptData.h"

namespace {

// Checks MCWebReq from the inside out: first the static helpers that build a query, judge an
// origin and read settings and JSON, then the readers that turn a parsed document into a token or
// profile reply. The last part sends real requests to a local server. There, callbacks wait in a
// task queue until the test thread runs it, so nothing arrives unless the test pumps the queue.
// Script values are shared by the whole process, so tests that depend on them clear them before
// and after.
TEST(MCWebReqQuery, TheFirstParameterFollowsTheQuestionMarkAndTheNextAnAmpersand) {
    std::string url = "https://api.test/sns/userinfo?";
    MCWebReq::pushValue(url, "access_token", "tok");
    // An empty value still leaves its key and the equals sign in the query.
    MCWebReq::pushValue(url, "openid", "");
    EXPECT_EQ(url, "https://api.test/sns/userinfo?access_token=tok&openid=");
}

TEST(MCWebReqQuery, KeysAndValuesArePercentEncodedExceptUnreservedCharacters) {
    struct Case {
        std::string text;
        std::string encoded;
    };
    // Encoding works byte by byte, so the two UTF-8 bytes of one letter become two escapes. The
    // text with a NUL is built with an explicit length of 3, as a plain literal would end at its
    // first byte.
    const Case cases[] = {
        {"AZaz09-._~", "AZaz09-._~"},
        {"a+b/c=d&e f", "a%2Bb%2Fc%3Dd%26e%20f"},
        {"?#%:@", "%3F%23%25%3A%40"},
        {"\xC3\xA9", "%C3%A9"},
        {std::string("\0\x7F\xFF", 3), "%00%7F%FF"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(engine::HttpClient::percentEncode(c.text), c.encoded) << c.text;
        std::string url = "https://h/p?";
        // The same text serves as key and value, which shows that both sides are encoded.
        MCWebReq::pushValue(url, c.text, c.text);
        EXPECT_EQ(url, "https://h/p?" + c.encoded + "=" + c.encoded);
    }
}

TEST(MCWebReqHost, OnlyAnHttpsOriginIsAnApiHost) {
    for (const char* good : {"https://127.0.0.1:8643", "https://localhost", "https://api.weixin.test:1",
                             "https://[::1]:65535", "https://a-b.c"}) {
        EXPECT_TRUE(engine::HttpClient::isHttpsOrigin(good)) << good;
    }
    // Each entry breaks one part of the form: the scheme, a missing host, a path, query or user
    // part, or the port. Ports 0 and 65536 lie just outside the range, while 65535 is accepted
    // above.
    for (const char* bad :
         {"http://127.0.0.1:8643", "https://", "https://host/", "https://host:0", "https://host:65536",
          "https://host:", "https://user@host", "https://host?x", "https://-host", "HTTPS://host",
          "ftp://host", "https://host:12a", "https://[]:1", "https://host:123456", " https://host"}) {
        EXPECT_FALSE(engine::HttpClient::isHttpsOrigin(bad)) << bad;
    }
}

TEST(MCWebReqHost, TheScriptValueIsReadAndAnotherFormRefused) {
    ScriptDataManager::clear();
    EXPECT_EQ(MCWebReq::apiHost(), "") << "none set: the logon fails";
    ScriptDataManager::setValue<std::string>("WeiXinApiHost", "http://127.0.0.1:1");
    // A plain http host reads the same as no host at all, so a caller needs only one check, for
    // empty.
    EXPECT_EQ(MCWebReq::apiHost(), "");
    ScriptDataManager::setValue<std::string>("WeiXinApiHost", "https://127.0.0.1:1");
    EXPECT_EQ(MCWebReq::apiHost(), "https://127.0.0.1:1");
    ScriptDataManager::clear();
}

TEST(MCWebReqSettings, TimeOutCaFileAndCapComeFromTheScript) {
    ScriptDataManager::clear();
    engine::HttpSettings settings = MCWebReq::apiSettings();
    EXPECT_EQ(settings.totalTimeoutMilliseconds, 15000);
    EXPECT_EQ(settings.connectTimeoutMilliseconds, 5000);
    // 64u << 10 is 65536 bytes.
    EXPECT_EQ(settings.maximumBodyBytes, 64u << 10);
    EXPECT_EQ(settings.caFile, "") << "the system store";
    ScriptDataManager::setValue<std::string>("HttpCaFile", "/tmp/ca.pem");
    ScriptDataManager::setValue<int>("HttpTimeOut", 3);
    // The settings are read from the script values anew on each call. 3 seconds become 3000 ms,
    // and the connect limit drops from 5000 to the same 3000.
    settings = MCWebReq::apiSettings();
    EXPECT_EQ(settings.totalTimeoutMilliseconds, 3000);
    EXPECT_EQ(settings.connectTimeoutMilliseconds, 3000) << "never beyond the total";
    EXPECT_EQ(settings.caFile, "/tmp/ca.pem");
    ScriptDataManager::clear();
    ScriptDataManager::setValue<std::string>("HttpTimeOut", "-4");
    EXPECT_EQ(MCWebReq::apiSettings().totalTimeoutMilliseconds, 15000) << "a bad value: the default";
    ScriptDataManager::clear();
}

TEST(MCWebReqJson, OnlyAnObjectIsADocument) {
    struct Case {
        const char* name;
        std::string body;
        bool accepted;
    };
    // The last two rows differ only in the outer object. 200000 nested arrays on their own are
    // refused, as an array is no document, but inside an object they are accepted, so the parser
    // must get through that depth without exhausting the stack.
    const Case cases[] = {
        {"object", R"({"a":1})", true},
        {"empty object", "{}", true},
        {"array", "[1,2]", false},
        {"number", "42", false},
        {"string", "\"text\"", false},
        {"null", "null", false},
        {"empty body", "", false},
        {"cut short", R"({"a":)", false},
        {"trailing bytes", R"({"a":1} x)", false},
        {"bad UTF-8", "{\"a\":\"\xC3\"}", false},
        {"deep nesting", std::string(200000, '[') + std::string(200000, ']'), false},
        {"deep nesting in an object", "{\"a\":" + std::string(200000, '[') + std::string(200000, ']') + "}",
         true},
    };
    for (const Case& c : cases) {
        rapidjson::Document document;
        std::string reason;
        EXPECT_EQ(MCWebReq::parseDataByJson(c.body, document, reason), c.accepted) << c.name;
        // A reason is given exactly when the body is refused.
        EXPECT_EQ(reason.empty(), c.accepted) << c.name << ": " << reason;
    }
}

TEST(MCWebReqJson, MembersOfAnotherTypeReadAsEmptyOrZero) {
    rapidjson::Document document;
    std::string reason;
    ASSERT_TRUE(MCWebReq::parseDataByJson(R"({"s":"v","i":7,"f":1.5,"n":null,"o":{},"big":99999999999})",
                                          document, reason));
    EXPECT_EQ(MCWebReq::getDataValueStr(document, "s"), "v");
    EXPECT_EQ(MCWebReq::getDataValueStr(document, "i"), "");
    EXPECT_EQ(MCWebReq::getDataValueStr(document, "absent"), "");
    EXPECT_EQ(MCWebReq::getDataValueInt(document, "i"), 7);
    // 1.5 is no integer and 99999999999 does not fit in 32 bits, so both read as 0, just like an
    // absent member.
    for (const char* key : {"s", "f", "n", "o", "big", "absent"})
        EXPECT_EQ(MCWebReq::getDataValueInt(document, key), 0) << key;
}

// Parses and reads in one step for the table below. The check on the parse is a non-fatal one,
// because a fatal one cannot be used in a function that returns a value. The reply is used after
// the local document is gone, so it has to own its texts.
WxTokenReply tokenOf(const std::string& body) {
    rapidjson::Document document;
    std::string reason;
    EXPECT_TRUE(MCWebReq::parseDataByJson(body, document, reason)) << body;
    return readTokenReply(document);
}

TEST(WeiXinReplies, TokenRepliesAreUsableOnlyWithoutErrorAndWithTokenAndOpenid) {
    struct Case {
        const char* body;
        bool usable;
        const char* failure;
    };
    // A reply may carry errcode 0 and still be usable. An errcode of the wrong type counts as an
    // error, -1, even when token and openid are both there.
    const Case cases[] = {
        {R"({"access_token":"A","expires_in":7200,"refresh_token":"R","openid":"O","scope":"s","unionid":"U"})",
         true, ""},
        {R"({"access_token":"A","openid":"O","errcode":0})", true, ""},
        {R"({"errcode":40029,"errmsg":"invalid code"})", false, "invalid code"},
        {R"({"errcode":40163})", false, "errcode 40163"},
        {R"({"access_token":"A","openid":"O","errcode":"40029"})", false, "errcode -1"},
        {R"({"openid":"O","refresh_token":"R"})", false, "reply without \"access_token\""},
        {R"({"access_token":"","openid":"O"})", false, "reply without \"access_token\""},
        {R"({"access_token":"A","openid":7})", false, "reply without \"openid\""},
    };
    for (const Case& c : cases) {
        WxTokenReply reply = tokenOf(c.body);
        EXPECT_EQ(reply.usable(), c.usable) << c.body;
        if (!c.usable) {
            // The refusal text takes errmsg first, then the error number, and names the missing
            // member only when there is no error. With {"errcode":40163} the result is "errcode
            // 40163", although access_token is missing too.
            EXPECT_EQ(refusalText(reply.errcode, reply.errmsg,
                                  reply.access_token.empty() ? "access_token" : "openid"),
                      c.failure)
                << c.body;
        }
    }
    WxTokenReply full = tokenOf(cases[0].body);
    EXPECT_EQ(full.access_token, "A");
    EXPECT_EQ(full.expires_in, 7200);
    EXPECT_EQ(full.refresh_token, "R");
    EXPECT_EQ(full.openid, "O");
    EXPECT_EQ(full.scope, "s");
    EXPECT_EQ(full.unionid, "U");
}

TEST(WeiXinReplies, TheProfileIsReadMemberByMember) {
    rapidjson::Document document;
    std::string reason;
    ASSERT_TRUE(MCWebReq::parseDataByJson(
        R"({"openid":"O","nickname":"N","sex":2,"province":"P","city":"C","country":"K",)"
        R"("headimgurl":"https://h/head/a/0","privilege":[],"unionid":"U"})",
        document, reason));
    WxProfileReply reply = readProfileReply(document);
    ASSERT_TRUE(reply.usable());
    EXPECT_EQ(reply.user.openid, "O");
    EXPECT_EQ(reply.user.nickname, "N");
    EXPECT_EQ(reply.user.sex, 2);
    EXPECT_EQ(reply.user.province, "P");
    EXPECT_EQ(reply.user.city, "C");
    EXPECT_EQ(reply.user.country, "K");
    EXPECT_EQ(reply.user.headimgurl, "https://h/head/a/0");
    EXPECT_EQ(reply.user.unionid, "U");
    // The same document is parsed into again, and the error reply must leave nothing of the
    // profile that would make it usable.
    ASSERT_TRUE(
        MCWebReq::parseDataByJson(R"({"errcode":42001,"errmsg":"access_token expired"})", document, reason));
    reply = readProfileReply(document);
    EXPECT_FALSE(reply.usable());
    EXPECT_EQ(reply.errcode, 42001);
}

// Round trips on a local task queue, run here as the main thread.
class MCWebReqTest : public ::testing::Test {
protected:
    void SetUp() override {
        ScriptDataManager::clear();
        // A proxy named in the environment could catch the loopback requests, so the variables are
        // removed before a request is sent.
        for (const char* name :
             {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            ::unsetenv(name);
        ASSERT_TRUE(server.running());
    }
    void TearDown() override { ScriptDataManager::clear(); }

    // Plays the main thread: runs the queued callbacks here until the predicate holds, or returns
    // false once the time is up. The predicate is tested first, so a condition that already holds
    // succeeds without running the queue.
    bool runUntil(const std::function<bool()>& predicate, double seconds = 10) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!predicate()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            queue.runPending();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    struct Outcome {
        int documents = 0;
        int failures = 0;
        int texts = 0;
        std::string text;
        std::string reason;
        std::string member;
        // The text callback is left out, since for a good reply it comes in addition to the
        // document callback.
        int total() const { return documents + failures; }
    };

    // Sends one request and waits for its end. The callbacks write into a local by reference,
    // which works because they run on this thread inside runUntil or runPending.
    Outcome send(const std::string& path) {
        Outcome outcome;
        web.sendRequestDocumentUrl(
            server.origin() + path,
            [&](const rapidjson::Document& document) {
                ++outcome.documents;
                outcome.member = MCWebReq::getDataValueStr(document, "m");
            },
            [&](const std::string& text) {
                ++outcome.texts;
                outcome.text = text;
            },
            [&](const std::string& reason) {
                ++outcome.failures;
                outcome.reason = reason;
            });
        EXPECT_TRUE(runUntil([&] { return outcome.total() > 0; })) << path;
        // Runs the queue once more, so that a wrongly queued second callback is counted before the
        // check for exactly one.
        queue.runPending();
        EXPECT_EQ(outcome.total(), 1) << path << ": exactly one of the two";
        EXPECT_EQ(web.pendingCount(), 0u);
        return outcome;
    }

    // Runs on the server's connection threads, not on the test's, and therefore depends on the
    // path alone and touches no member of the fixture.
    static webtest::Reply answer(const std::string&, const std::string& path, const std::string&) {
        if (path == "/object") return {200, R"({"m":"v"})"};
        if (path == "/array") return {200, "[1]"};
        if (path == "/number") return {200, "7"};
        if (path == "/null") return {200, "null"};
        if (path == "/invalid") return {200, "{\"m\":"};
        if (path == "/empty") return {200, ""};
        // The body is the same good object as for /object, so only the status can make this reply
        // fail.
        if (path == "/status") return {500, R"({"m":"v"})"};
        if (path == "/close") return {200, "", 0, true};
        // 2.5 s is well beyond the 1 s time-out that the test sets.
        if (path == "/delay") return {200, R"({"m":"late"})", 2500};
        // The frame {"m":""} takes 8 bytes, so 65536 - 8 letters make a body of exactly 65536
        // bytes, the cap. The next path has one letter more and comes to 65537.
        if (path == "/cap") return {200, R"({"m":")" + std::string((64u << 10) - 8, 'x') + "\"}"};
        if (path == "/over-cap") return {200, R"({"m":")" + std::string((64u << 10) - 7, 'x') + "\"}"};
        return {404, ""};
    }

    // The order matters: web is built on the queue, and members end in reverse, so the server
    // stops first, then web goes, and the queue last.
    engine::TaskQueue queue;
    MCWebReq web{queue};
    webtest::WebTestServer server{&MCWebReqTest::answer};
};

TEST_F(MCWebReqTest, AnObjectReachesTheDocumentCallbackAndTheBodyTheTextCallback) {
    Outcome outcome = send("/object?x=1");
    EXPECT_EQ(outcome.documents, 1);
    EXPECT_EQ(outcome.member, "v");
    EXPECT_EQ(outcome.texts, 1);
    EXPECT_EQ(outcome.text, R"({"m":"v"})");
}

TEST_F(MCWebReqTest, TheRequestIsAPostWithTheQueryAsBuilt) {
    std::string url = server.origin() + "/object?";
    MCWebReq::pushValue(url, "access_token", "a+b");
    MCWebReq::pushValue(url, "openid", "o/1");
    int calls = 0;
    // The text and failure callbacks may be null; the good reply must get through without them.
    web.sendRequestDocumentUrl(
        url, [&](const rapidjson::Document&) { ++calls; }, nullptr, nullptr);
    ASSERT_TRUE(runUntil([&] { return calls > 0; }));
    // The server keeps the raw target, so the escapes show up just as they were sent: + as %2B and
    // / as %2F.
    EXPECT_EQ(server.requests(), std::vector<std::string>{"POST /object?access_token=a%2Bb&openid=o%2F1"});
}

TEST_F(MCWebReqTest, EveryFailedReplyEndsInOneFailureCallback) {
    // Covers a wrong JSON type, broken or empty text, an error status, a dropped connection and a
    // body one byte too long.
    for (const char* path :
         {"/array", "/number", "/null", "/invalid", "/empty", "/status", "/close", "/over-cap"}) {
        Outcome outcome = send(path);
        EXPECT_EQ(outcome.failures, 1) << path;
        EXPECT_FALSE(outcome.reason.empty()) << path;
    }
}

TEST_F(MCWebReqTest, AReplyOfExactlyTheCapIsRead) {
    EXPECT_EQ(send("/cap").documents, 1);
}

TEST_F(MCWebReqTest, AReplyThatNeverComesFailsAtTheScriptTimeOut) {
    // Has to be set before the request. The client then gives up after 1 s, long before the answer
    // at 2.5 s and the 10 s limit of runUntil.
    ScriptDataManager::setValue<int>("HttpTimeOut", 1);
    Outcome outcome = send("/delay");
    EXPECT_EQ(outcome.failures, 1);
    EXPECT_EQ(outcome.documents, 0);
}

TEST_F(MCWebReqTest, ACancelledRequestGetsNoCallback) {
    int calls = 0;
    const std::uint64_t request = web.sendRequestDocumentUrl(
        server.origin() + "/object", [&](const rapidjson::Document&) { ++calls; },
        [&](const std::string&) { ++calls; }, [&](const std::string&) { ++calls; });
    web.cancel(request);
    // Cancelling does not keep the request from the server. Waiting until the server has recorded
    // it, and then 200 ms for the answer, makes sure there was a reply that could have reached a
    // callback.
    ASSERT_TRUE(runUntil([&] { return server.requests().size() == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // A callback that was queued in spite of the cancellation would run here and raise the count.
    queue.runPending();
    EXPECT_EQ(calls, 0);
}

}  // namespace
