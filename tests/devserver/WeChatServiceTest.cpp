// The web-service stand-in in process: each request's answer and errcodes in the order of its keys, the
// refusals of paths, methods and bodies, the lifetimes of codes and tokens on a given clock, the head
// pictures, and every test fault kind with its count.
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <sys/stat.h>

#include <string>

#include "DevServerTestSupport.h"
#include "devserver/AccountStore.h"
#include "devserver/WeChatService.h"
#include "devserver/WeChatStore.h"

namespace devserver {
namespace {

// Hands a WeChatService a method, a target, a body flag and a time in seconds, then reads the
// HttpReply it returns. The fixture opens two stores on one in-memory database, and the helpers
// chain the calls: authorize yields a code, token trades it for tokens, and a profile request
// spends the access token. Lifetimes are tested by passing times counted from kStart, so no test
// waits. The last two tests leave the fixture aside and check the parsing of fault options and the
// credentials file.
constexpr const char* kAppId = "wx0123456789abcdef";
constexpr const char* kSecret = "00112233445566778899aabbccddeeff";
constexpr int64_t kStart = 1700000000;

// A malformed body is recorded as a failure but does not stop the test, so the two helpers below
// check the document's shape before they read from it.
rapidjson::Document parse(const HttpReply& reply) {
    rapidjson::Document document;
    document.Parse(reply.body.c_str());
    EXPECT_FALSE(document.HasParseError()) << reply.body;
    return document;
}

int errcodeOf(const HttpReply& reply) {
    const rapidjson::Document document = parse(reply);
    // Success answers carry no errcode and count as 0. A body that is not an object also gives 0,
    // so 0 alone does not show that the expected fields are there.
    if (!document.IsObject() || !document.HasMember("errcode")) return 0;
    return document["errcode"].GetInt();
}

std::string member(const HttpReply& reply, const char* name) {
    const rapidjson::Document document = parse(reply);
    // The order of the checks matters: rapidjson asserts when HasMember is asked of a non-object
    // or when a missing name is indexed. Each of these cases gives an empty string instead, so a
    // refused authorisation shows up as an empty code.
    if (!document.IsObject() || !document.HasMember(name) || !document[name].IsString()) return {};
    return document[name].GetString();
}

class WeChatServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(m_accounts.open(":memory:", error)) << error;
        // The second store works on the database that the first has opened, so the accounts must
        // be opened before it.
        ASSERT_TRUE(m_store.open(m_accounts.database(), error)) << error;
        // Three different lifetimes, so that using one in place of another shows at the limits
        // tested below: 30 for codes, 100 for access tokens and 1000 for refresh tokens.
        m_settings.accessSeconds = 100;
        m_settings.refreshSeconds = 1000;
        m_settings.codeSeconds = 30;
        // The closing true marks a user who declines: authorising as refuser answers 40101 below.
        m_settings.users["refuser"] = {"Refuser", 2, "wind.jpg", true};
        m_settings.users["preset"] = {"小明", 1, "dragon.png", false};
        makeService();
    }
    // Replacing the pointer destroys the former service, while the settings and both stores stay.
    // Only what the service itself holds, such as its list of faults, starts afresh.
    void makeService() {
        m_service = std::make_unique<WeChatService>(m_settings, m_store, WeChatApp{kAppId, kSecret},
                                                    "https://127.0.0.1:1",
                                                    testing::sourceDirectory() + "/devserver/heads");
    }

    // The parameters travel in the query string, so the body flag is false; a POST with a body is
    // refused with 400 in the paths test.
    HttpReply post(const std::string& target, int64_t at = kStart) {
        return m_service->handle("POST", target, false, at);
    }
    std::string authorize(const std::string& user = "alice", int64_t at = kStart) {
        return member(post(std::string("/connect/authorize?appid=") + kAppId +
                               "&scope=snsapi_userinfo&state=s1&user=" + user,
                           at),
                      "code");
    }
    // Returns the whole reply, not just a token, so callers can read either the fields of a
    // success or the errcode of a refusal.
    HttpReply token(const std::string& code, int64_t at = kStart) {
        return post(std::string("/sns/oauth2/access_token?appid=") + kAppId + "&secret=" + kSecret +
                        "&code=" + code + "&grant_type=authorization_code",
                    at);
    }

    // Members are destroyed in reverse order: the service goes first, then the store, and last the
    // accounts, whose database the store uses.
    AccountStore m_accounts;
    WeChatStore m_store;
    WeChatSettings m_settings;
    std::unique_ptr<WeChatService> m_service;
};

TEST_F(WeChatServiceTest, AuthoriseTokenProfileAndHeadPicture) {
    const HttpReply authorised = post(std::string("/connect/authorize?appid=") + kAppId +
                                      "&scope=snsapi_userinfo&state=st%20ate&user=alice");
    EXPECT_EQ(authorised.status, 200);
    const std::string code = member(authorised, "code");
    EXPECT_EQ(code.size(), 32u);
    // npos means that no character lies outside the set, so the whole code is lowercase hex.
    EXPECT_EQ(code.find_first_not_of("0123456789abcdef"), std::string::npos);
    // The state was sent percent-encoded and must come back decoded: st%20ate becomes st ate.
    EXPECT_EQ(member(authorised, "state"), "st ate");

    const HttpReply tokens = token(code);
    const std::string access = member(tokens, "access_token");
    const std::string openid = member(tokens, "openid");
    EXPECT_EQ(access.size(), 64u);
    EXPECT_EQ(member(tokens, "refresh_token").size(), 64u);
    EXPECT_EQ(openid.size(), 28u);
    EXPECT_EQ(openid.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-"),
              std::string::npos);
    EXPECT_EQ(member(tokens, "unionid").size(), 28u);
    EXPECT_EQ(member(tokens, "scope"), "snsapi_userinfo");
    // 100 is accessSeconds from SetUp, so the announced life follows the settings.
    EXPECT_EQ(parse(tokens)["expires_in"].GetInt(), 100);

    const HttpReply profile = post("/sns/userinfo?access_token=" + access + "&openid=" + openid);
    EXPECT_EQ(member(profile, "openid"), openid);
    EXPECT_EQ(member(profile, "nickname"), "alice");
    EXPECT_EQ(member(profile, "unionid"), member(tokens, "unionid"));
    EXPECT_TRUE(parse(profile)["privilege"].IsArray());
    const std::string head = member(profile, "headimgurl");
    // rfind from position 0 can match only at the start, which makes this a prefix test. It is an
    // ASSERT because the cutting below relies on the prefix and on the two-character ending.
    ASSERT_EQ(head.rfind("https://127.0.0.1:1/head/", 0), 0u) << head;
    ASSERT_EQ(head.substr(head.size() - 2), "/0");

    // Without the base address a picture URL becomes a target for handle, such as
    // /head/dragon.png/0; the loop then swaps the final /0 for each size.
    const std::string path = head.substr(std::string("https://127.0.0.1:1").size());
    for (const std::string& size : {std::string("/0"), std::string("/132")}) {
        const HttpReply picture =
            m_service->handle("GET", path.substr(0, path.size() - 2) + size, false, kStart);
        EXPECT_EQ(picture.status, 200);
        EXPECT_TRUE(picture.contentType == "image/png" || picture.contentType == "image/jpeg");
        EXPECT_GT(picture.body.size(), 100u);
    }
    // The same hint is the same user on its next authorisation.
    EXPECT_EQ(member(token(authorize("alice")), "openid"), openid);
    EXPECT_NE(member(token(authorize("bob")), "openid"), openid);
    // Three requests: the explicit one, then one each for alice and bob through the helper. They
    // count under the bare path although their queries differ.
    EXPECT_EQ(m_service->requestCount("/connect/authorize"), 3);
    EXPECT_EQ(m_service->requestCount("/sns/userinfo"), 1);
}

TEST_F(WeChatServiceTest, PresetUserKeepsItsNicknameSexAndPicture) {
    const HttpReply tokens = token(authorize("preset"));
    const HttpReply profile = post("/sns/userinfo?access_token=" + member(tokens, "access_token") +
                                   "&openid=" + member(tokens, "openid"));
    // The configured nickname wins over the hint, which is preset here; alice, who is not
    // configured, got her hint as her nickname.
    EXPECT_EQ(member(profile, "nickname"), "小明");
    EXPECT_EQ(parse(profile)["sex"].GetInt(), 1);
    EXPECT_EQ(member(profile, "headimgurl"), "https://127.0.0.1:1/head/dragon.png/0");
}

TEST_F(WeChatServiceTest, ErrcodesFollowTheOrderOfTheKeys) {
    const std::string a = std::string("appid=") + kAppId;
    const std::string s = std::string("secret=") + kSecret;
    // One code stays unspent, so that the grant cases fail for their grant and not for their code;
    // the other is spent at once to provoke 40163.
    const std::string code = authorize();
    const std::string used = authorize();
    ASSERT_EQ(errcodeOf(token(used)), 0);
    // Many targets have more than one thing wrong, so the errcode shows which check comes first.
    // With appid=wx1 alone, scope, state and user are missing too, yet the answer is 40013 and not
    // 41001. A wrong secret likewise gives 40125 before the missing code is noticed.
    const struct {
        const char* name;
        std::string target;
        int errcode;
    } cases[] = {
        {"authorize without keys", "/connect/authorize", 41001},
        {"authorize wrong app before missing scope", "/connect/authorize?appid=wx1", 40013},
        {"authorize without state", "/connect/authorize?" + a + "&scope=snsapi_userinfo&user=x", 41001},
        {"authorize without user", "/connect/authorize?" + a + "&scope=snsapi_userinfo&state=1", 41001},
        {"authorize refused", "/connect/authorize?" + a + "&scope=snsapi_userinfo&state=1&user=refuser",
         40101},
        {"token without appid", "/sns/oauth2/access_token?" + s + "&code=" + code, 41001},
        {"token wrong app first", "/sns/oauth2/access_token?appid=wx2&secret=x", 40013},
        {"token wrong secret", "/sns/oauth2/access_token?" + a + "&secret=" + std::string(32, 'f'), 40125},
        {"token missing code", "/sns/oauth2/access_token?" + a + "&" + s + "&grant_type=authorization_code",
         41001},
        {"token unknown code",
         "/sns/oauth2/access_token?" + a + "&" + s + "&code=" + std::string(32, '0') +
             "&grant_type=authorization_code",
         40029},
        {"token used code",
         "/sns/oauth2/access_token?" + a + "&" + s + "&code=" + used + "&grant_type=authorization_code",
         40163},
        {"token wrong grant",
         "/sns/oauth2/access_token?" + a + "&" + s + "&code=" + code + "&grant_type=password", 40002},
        {"token missing grant", "/sns/oauth2/access_token?" + a + "&" + s + "&code=" + code, 41001},
        {"refresh wrong grant",
         "/sns/oauth2/refresh_token?" + a + "&grant_type=authorization_code&refresh_token=x", 40002},
        {"refresh missing token", "/sns/oauth2/refresh_token?" + a + "&grant_type=refresh_token", 41001},
        {"refresh unknown", "/sns/oauth2/refresh_token?" + a + "&grant_type=refresh_token&refresh_token=x",
         40030},
        {"refresh wrong app", "/sns/oauth2/refresh_token?appid=wx3&grant_type=refresh_token&refresh_token=x",
         40013},
        {"profile without token", "/sns/userinfo?openid=x", 41001},
        {"profile unknown token", "/sns/userinfo?access_token=x&openid=x", 40001},
    };
    for (const auto& entry : cases) {
        const HttpReply reply = post(entry.target);
        // These refusals travel in the JSON body, and the HTTP status stays 200.
        EXPECT_EQ(reply.status, 200) << entry.name;
        EXPECT_EQ(errcodeOf(reply), entry.errcode) << entry.name << ": " << reply.body;
        EXPECT_FALSE(member(reply, "errmsg").empty()) << entry.name;
    }
    // The refusals above used up nothing: the code still buys its token.
    EXPECT_EQ(errcodeOf(token(code)), 0);
}

TEST_F(WeChatServiceTest, CodesAreSingleUseAndAgeOut) {
    const std::string code = authorize();
    // The code was made at kStart and lives 30 seconds, with the last one included. The second try
    // comes at the same second, so it fails for being used and not for its age.
    EXPECT_EQ(errcodeOf(token(code, kStart + 30)), 0) << "at the last second of its life";
    EXPECT_EQ(errcodeOf(token(code, kStart + 30)), 40163);
    // Made at 100 and presented at 131, this code is 31 seconds old, one too many. It gets 40029,
    // the answer for an unknown code, and not the 40163 of a used one.
    const std::string late = authorize("alice", kStart + 100);
    EXPECT_EQ(errcodeOf(token(late, kStart + 131)), 40029);
}

TEST_F(WeChatServiceTest, AccessAndRefreshTokensExpire) {
    const HttpReply tokens = token(authorize());
    const std::string access = member(tokens, "access_token");
    const std::string openid = member(tokens, "openid");
    const std::string refresh = member(tokens, "refresh_token");
    // Inside this lambda token is the string parameter, which hides the fixture's method of the
    // same name.
    const auto profile = [&](const std::string& token, const std::string& id, int64_t at) {
        return post("/sns/userinfo?access_token=" + token + "&openid=" + id, at);
    };
    // Access tokens end exactly at their limit: with a life of 100, second 99 passes and second
    // 100 is expired. Codes differ, as they still pass at their full age.
    EXPECT_EQ(errcodeOf(profile(access, openid, kStart + 99)), 0);
    // The token is still good at this second, so 40003 comes from the openid alone.
    EXPECT_EQ(errcodeOf(profile(access, "someone-else", kStart + 99)), 40003);
    EXPECT_EQ(errcodeOf(profile(access, openid, kStart + 100)), 42001);

    const std::string refreshTarget = std::string("/sns/oauth2/refresh_token?appid=") + kAppId +
                                      "&grant_type=refresh_token&refresh_token=" + refresh;
    // At 200 the access token has been expired for 100 seconds, but the refresh token, good for
    // 1000, still buys a new one.
    const HttpReply renewed = post(refreshTarget, kStart + 200);
    ASSERT_EQ(errcodeOf(renewed), 0) << renewed.body;
    const std::string fresh = member(renewed, "access_token");
    EXPECT_NE(fresh, access);
    EXPECT_EQ(member(renewed, "refresh_token"), refresh);
    EXPECT_EQ(member(renewed, "openid"), openid);
    EXPECT_EQ(errcodeOf(profile(fresh, openid, kStart + 250)), 0);
    // Before the refresh this token answered 42001, expired; now it gets 40001, the same as a
    // token that never existed.
    EXPECT_EQ(errcodeOf(profile(access, openid, kStart + 250)), 40001) << "the old access token is gone";
    // Renewing at 200 did not lengthen the refresh token's life, which still runs from kStart: had
    // it been extended, it would last until 1200. Like access tokens, it is refused at the exact
    // limit.
    EXPECT_EQ(errcodeOf(post(refreshTarget, kStart + 1000)), 42002);
}

TEST_F(WeChatServiceTest, PathsMethodsAndBodiesAreRefused) {
    // A known path with the wrong method gives 405, even when keys are missing, so the method is
    // checked before the keys. An unknown path, picture or size gives 404: sizes 0 and 132 are
    // served, 64 is not. The encoded slash would decode to a name one level above the picture
    // directory and is answered like a missing picture.
    const struct {
        const char* method;
        const char* target;
        bool body;
        int status;
    } cases[] = {
        {"GET", "/nowhere", false, 404},
        {"POST", "/sns/userinfo/extra", false, 404},
        {"GET", "/sns/userinfo?access_token=x", false, 405},
        {"POST", "/update", false, 405},
        {"DELETE", "/head/dragon.png/0", false, 405},
        {"POST", "/sns/userinfo?access_token=x&openid=y", true, 400},
        {"POST", "/sns/userinfo?access_token=%zz", false, 400},
        {"GET", "/update", false, 200},
        {"GET", "/head/dragon.png/0", false, 200},
        {"GET", "/head/dragon.png/64", false, 404},
        {"GET", "/head/missing.png/0", false, 404},
        {"GET", "/head/..%2Fdevserver.conf/0", false, 404},
        {"GET", "/head/dragon.png", false, 404},
    };
    for (const auto& entry : cases) {
        const HttpReply reply = m_service->handle(entry.method, entry.target, entry.body, kStart);
        EXPECT_EQ(reply.status, entry.status) << entry.method << " " << entry.target;
    }
    // A 405 also names the method that the path does take.
    EXPECT_EQ(m_service->handle("GET", "/sns/userinfo", false, kStart).allow, "POST");
}

TEST_F(WeChatServiceTest, FaultsSpoilTheirPathForTheirCount) {
    const struct {
        const char* fault;
        const char* body;  // null: check the fields below instead
        int status;
        bool close;
        bool stall;
        int64_t delay;
    } cases[] = {
        {"/update=errcode:40001", "{\"errcode\":40001,\"errmsg\":\"fault\"}", 200, false, false, 0},
        {"/update=invalid-json", "{\"errcode\":", 200, false, false, 0},
        {"/update=array", "[]", 200, false, false, 0},
        {"/update=number", "42", 200, false, false, 0},
        {"/update=empty", "", 200, false, false, 0},
        {"/update=status:500", nullptr, 500, false, false, 0},
        {"/update=close", nullptr, 200, true, false, 0},
        {"/update=stall", nullptr, 200, false, true, 0},
        {"/update=delay:250", nullptr, 200, false, false, 250},
    };
    for (const auto& entry : cases) {
        // Each case gets a new service, so its fault is the only one in place, whatever became of
        // the one before.
        makeService();
        HttpFault fault;
        std::string reason;
        // count=1 is appended to every fault, which lets the second request of each case show that
        // the fault has worn off.
        ASSERT_TRUE(parseHttpFault(std::string(entry.fault) + ",count=1", fault, reason)) << reason;
        m_service->addFault(fault);
        const HttpReply spoiled = m_service->handle("GET", "/update", false, kStart);
        // For a null body only the status and the three timing and connection fields are compared.
        if (entry.body != nullptr) {
            EXPECT_EQ(spoiled.body, entry.body) << entry.fault;
        }
        EXPECT_EQ(spoiled.status, entry.status) << entry.fault;
        // Close, stall and delay come back as fields of the reply beside its status, so a closed
        // or stalled reply still reads 200 here.
        EXPECT_EQ(spoiled.close, entry.close) << entry.fault;
        EXPECT_EQ(spoiled.stall, entry.stall) << entry.fault;
        EXPECT_EQ(spoiled.delayMilliseconds, entry.delay) << entry.fault;
        const HttpReply next = m_service->handle("GET", "/update", false, kStart);
        // The ordinary update page contains an html tag and none of the listed fault bodies does,
        // so finding it shows that the page is whole again.
        EXPECT_NE(next.body.find("<html>"), std::string::npos) << entry.fault << ": count=1 spoils one reply";
        EXPECT_EQ(next.delayMilliseconds, 0);
    }
}

TEST_F(WeChatServiceTest, MissingAndNotImageFaults) {
    HttpFault fault;
    std::string reason;
    ASSERT_TRUE(parseHttpFault("/sns/oauth2/access_token=missing:access_token", fault, reason)) << reason;
    m_service->addFault(fault);
    ASSERT_TRUE(parseHttpFault("/head=not-image", fault, reason)) << reason;
    m_service->addFault(fault);
    // Two rounds, because a fault that wore off after one reply would pass a single check.
    for (int i = 0; i < 2; ++i) {
        const rapidjson::Document document = parse(token(authorize()));
        ASSERT_TRUE(document.IsObject());
        EXPECT_FALSE(document.HasMember("access_token")) << "every request without count";
        // Only the named member goes; the rest of the token answer must survive.
        EXPECT_TRUE(document.HasMember("openid"));
        EXPECT_TRUE(document.HasMember("expires_in"));
    }
    const HttpReply picture = m_service->handle("GET", "/head/dragon.png/0", false, kStart);
    EXPECT_EQ(picture.contentType, "image/png");
    // The reply still calls itself a PNG but must not begin with the PNG signature. The escape
    // ends before the P, which is not a hex digit, so the text is the byte 0x89 followed by PNG.
    EXPECT_EQ(picture.body.rfind("\x89PNG", 0), std::string::npos);
    EXPECT_EQ(m_service->handle("GET", "/update", false, kStart).status, 200) << "other paths untouched";
}

TEST(HttpFaultTest, FaultOptionsAreParsedOrRefused) {
    // These sit at the edges of the grammar: a delay of 0 is accepted while -1 is refused below, a
    // kind may stand without an argument, and count is optional.
    const char* const valid[] = {"/a=errcode:40001", "/a=missing:openid,count=3", "/a=status:503",
                                 "/a=delay:0",       "/head=not-image",           "/a=stall,count=1"};
    for (const char* text : valid) {
        HttpFault fault;
        std::string reason;
        EXPECT_TRUE(parseHttpFault(text, fault, reason)) << text << ": " << reason;
    }
    // One option with every part filled in, to show where each lands: the path before the equals
    // sign, the kind, its argument after the colon, and the count.
    HttpFault counted;
    std::string reason;
    ASSERT_TRUE(parseHttpFault("/a=missing:openid,count=3", counted, reason));
    EXPECT_EQ(counted.path, "/a");
    EXPECT_EQ(counted.kind, HttpFault::Kind::Missing);
    EXPECT_EQ(counted.member, "openid");
    EXPECT_EQ(counted.count, 3);
    // The refusals cover a path that is empty or lacks its slash, a kind that is absent or
    // unknown, an argument missing where one is needed or given where none is taken, as in
    // close:1, and numbers that are malformed or too low, such as status 99 and count 0.
    const char* const invalid[] = {"",
                                   "a=close",
                                   "/a",
                                   "=close",
                                   "/a=",
                                   "/a=explode",
                                   "/a=errcode",
                                   "/a=errcode:x",
                                   "/a=close:1",
                                   "/a=status:99",
                                   "/a=missing:",
                                   "/a=close,count=0",
                                   "/a=close,n=1",
                                   "/a=delay:-1",
                                   "/a=close,count=x"};
    for (const char* text : invalid) {
        HttpFault fault;
        EXPECT_FALSE(parseHttpFault(text, fault, reason)) << text;
    }
}

TEST(WeChatAppTest, CredentialsAreMadeOnceWithModeSixHundred) {
    testing::TemporaryDirectory directory;
    const std::string path = directory.file("wechat-app.conf");
    WeChatApp first;
    std::string error;
    ASSERT_TRUE(loadOrCreateWeChatApp(path, first, error)) << error;
    // 18 characters are wx and 16 more, the same shape as kAppId.
    EXPECT_EQ(first.appId.size(), 18u);
    EXPECT_EQ(first.appId.rfind("wx", 0), 0u);
    EXPECT_EQ(first.secret.size(), 32u);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Loaded into an empty object, so values equal to the first can only have come from the file.
    WeChatApp again;
    ASSERT_TRUE(loadOrCreateWeChatApp(path, again, error));
    EXPECT_EQ(again.appId, first.appId);
    EXPECT_EQ(again.secret, first.secret);
    // The file exists, but its id is too short and its secret is not hex. Loading still succeeds:
    // it makes a new pair instead of reporting an error.
    testing::writeFile(path, "app_id = wxshort\napp_secret = nothex\n");
    WeChatApp remade;
    ASSERT_TRUE(loadOrCreateWeChatApp(path, remade, error));
    EXPECT_EQ(remade.appId.size(), 18u);
    EXPECT_NE(remade.secret, first.secret);
}

}  // namespace
}  // namespace devserver
