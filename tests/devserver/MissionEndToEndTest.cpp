// The client's own missions against a spawned mahjong-devserver: the logon road with registration, a
// second logon, a wrong password, account query and modification across a server restart, the public
// notice and the in-game-server query. Frames run headless in real time; every wait is bounded.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "DevServerTestSupport.h"
#include "engine/HeadlessRunner.h"
#include "plaza/DF.h"
#include "plaza/GPIndividualMission.h"
#include "plaza/GPLoginMission.h"
#include "plaza/GPublicNoticMission.h"
#include "plaza/GUserInGameServerInfo.h"
#include "plaza/GlobalUserInfo.h"
#include "plaza/ServerListData.h"
#include "plaza/TextField.h"
#include "ui/Utility.h"

namespace devserver {
namespace {

using testing::SpawnedServer;
using testing::TemporaryDirectory;

// Registration and logon both send this same text, so an account made by registerRecord is
// accepted by a logonRecord built from the constant.
const std::string kPassword = "e14fcd72fc01736928c70c08a0328de5";

// Keeps what the login mission reports, in order of arrival, so a test can poll the fields from
// runUntil and compare the whole sequence afterwards. The mission is handed a plain pointer to it,
// so a sink is declared before its mission and destroyed after it.
struct LoginSink : IGPLoginMissionSink {
    std::vector<std::string> events;
    // Empty until a refusal arrives, which keeps "no answer yet" apart from any code the server
    // may send.
    std::optional<unsigned int> failureCode;
    std::string failureText;
    std::optional<uint32_t> reviewVersion;
    std::vector<std::string> marquee;
    bool success = false;
    bool complete = false;

    void onGPLoginSuccess() override {
        success = true;
        events.push_back("success");
    }
    void onGPLoginComplete() override {
        complete = true;
        events.push_back("complete");
    }
    void onGPLoginFailure(unsigned int code, const char* text) override {
        failureCode = code;
        // A std::string must not be built from a null pointer, so a missing text is stored as an
        // empty one.
        failureText = text != nullptr ? text : "";
        events.push_back("failure");
    }
    void onGPError(int code) override { events.push_back("error " + std::to_string(code)); }
    void onGPBackGamePaoMaDengResult(CMD_GP_SysMessage* message) override {
        // Lines are appended, so the vector gathers the lines of all messages, while events gets
        // one entry per message.
        for (int i = 0; i < message->nCount; ++i) marquee.emplace_back(message->szString[i]);
        events.push_back("marquee");
    }
    void onGPBackGameIOSResult(CMD_MB_IsIosShenHe* answer) override {
        const uint32_t version = answer->dwVersion;  // a copy: the packed field may be misaligned
        reviewVersion = version;
        events.push_back("review");
    }
};

// Counts answers instead of setting flags, so a test that sends two modifications can wait until
// successes and failures add up to 2.
struct IndividualSink : IGPIndividualMissionSink {
    int accountInfos = 0;
    int successes = 0;
    int failures = 0;
    std::string ip;
    std::string headUrl;
    bool individual = false;
    void onGPAccountInfo(CMD_GP_UserAccountInfo*) override { ++accountInfos; }
    void onGPAccountInfoHttpIP(unsigned int, std::string ipText, std::string head) override {
        ip = std::move(ipText);
        headUrl = std::move(head);
    }
    void onGPIndividualInfo(int) override { individual = true; }
    void onGPIndividualSuccess(int, const char*) override { ++successes; }
    void onGPIndividualFailure(int, const char*) override { ++failures; }
};

struct NoticeSink : CGPublicNoticMissionSink {
    std::optional<int> code;
    std::string key;
    std::string text;
    void onGPPublicNoticeResult(std::string noticeKey, int resultCode, const char* noticeText) override {
        key = std::move(noticeKey);
        code = resultCode;
        text = noticeText != nullptr ? noticeText : "";
    }
};

struct InGameSink : ICGUserInGameServerInfoSink {
    // An optional, because 0 is itself a valid reply: the test has to tell "server 0" from "not
    // answered yet".
    std::optional<uint32_t> serverId;
    // The mission stores an id here through the setter and reads it back through the getter; -1
    // stands until it has stored one.
    int pendingTimer = -1;
    void onUserInGameServerID(CMD_GP_InGameSeverID* reply) override {
        const uint32_t server = reply->dwServerID;
        serverId = server;
    }
    int getInGameServerDisID() override { return pendingTimer; }
    void setInGameServerDisID(int id) override { pendingTimer = id; }
};

CMD_GP_LogonAccounts logonRecord(const std::string& account, const std::string& password) {
    // Value-initialisation zeroes the whole record, so fields that are not set below go out as
    // zeros and not as leftover stack bytes.
    CMD_GP_LogonAccounts record{};
    record.dwPlazaVersion = DF::GetPlazaVersion();
    plaza::copyTextField(record.szPassword, password);
    plaza::copyTextField(record.szAccounts, account);
    record.wLogonFlag = 3;
    return record;
}

// The nickname travels in GB18030, as the logon scene sends it.
CMD_GP_RegisterAccounts registerRecord(const std::string& account, const std::string& nickname) {
    CMD_GP_RegisterAccounts record{};
    record.dwPlazaVersion = DF::GetPlazaVersion();
    plaza::copyTextField(record.szPassword, kPassword);
    plaza::copyTextField(record.szAccounts, account);
    // The conversion may fill all but the last byte, which stays zero from the initialisation and
    // ends the text. "玩家" shrinks from 6 bytes in UTF-8 to 4 in GB18030. The check is an EXPECT
    // because a fatal ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(utility::code_convert("utf-8", "gb18030", nickname.data(), nickname.size(), record.szNickName,
                                    sizeof record.szNickName - 1),
              0);
    record.cbRegisterFlag = 3;
    return record;
}

// Each test gets a spawned server from the base class and drives the client's missions by running
// frames until a condition on its sink holds.
class MissionEndToEndTest : public testing::SpawnedServerTest {
protected:
    void SetUp() override {
        // The missions are constructed from an address and a port alone, so the keys are installed
        // globally, before anything can connect.
        net::CipherKeys::install(testing::cipherKeys());
        SpawnedServerTest::SetUp();
    }
    // The server list is reached through static functions and outlives a test. Purging it keeps
    // entries from one test's logon from satisfying the lookups of the next.
    void TearDown() override { CServerListData::purge(); }

    // All waits of this fixture share the one bound; a false result means the condition did not
    // come true in time, which the callers turn into a test failure.
    bool runUntil(const std::function<bool()>& condition) { return m_runner.runUntil(condition, 10.0); }

    // Logs the account on as the logon scene does, registering it on code 1 or 3 on the same connection.
    void logOn(const std::string& account, LoginSink& sink) {
        CGPLoginMission mission("127.0.0.1", m_server.port());
        mission.setMissionSink(&sink);
        mission.loginAccount(logonRecord(account, kPassword));
        // Waits for either outcome, since the helper serves new and known accounts alike. A failed
        // ASSERT in here leaves only this helper; the calling test goes on.
        ASSERT_TRUE(runUntil([&] { return sink.failureCode.has_value() || sink.success; }));
        if (sink.failureCode) {
            ASSERT_TRUE(*sink.failureCode == 1 || *sink.failureCode == 3) << sink.failureText;
            ASSERT_TRUE(mission.isAlive()) << "a refused logon keeps the connection open";
            mission.registerServer(registerRecord(account, "玩家"));
        }
        // The mission is a local object, so the helper stays until the closing messages have
        // arrived and the connection is down. Returning on success alone would destroy the mission
        // in mid-conversation.
        ASSERT_TRUE(runUntil([&] { return sink.complete && !sink.marquee.empty() && !mission.isAlive(); }));
    }

    engine::HeadlessRunner m_runner;
};

TEST_F(MissionEndToEndTest, TheLogonRoad) {
    LoginSink sink;
    CGPLoginMission mission("127.0.0.1", m_server.port());
    mission.setMissionSink(&sink);
    // The review query goes first, on the same mission that then logs on and registers, so one
    // sink sees the whole conversation in order.
    mission.CheckIOS();
    ASSERT_TRUE(runUntil([&] { return sink.reviewVersion.has_value(); }));
    EXPECT_LT(*sink.reviewVersion, 6u) << "no update prompt";

    mission.loginAccount(logonRecord("WeiXinroadopenid", kPassword));
    ASSERT_TRUE(runUntil([&] { return sink.failureCode.has_value(); }));
    // Only code 1 will do here, because this account was never registered; logOn is more lenient
    // and also takes 3.
    EXPECT_EQ(*sink.failureCode, 1u);
    EXPECT_EQ(sink.failureText, "账号不存在。");
    ASSERT_TRUE(mission.isAlive());

    mission.registerServer(registerRecord("WeiXinroadopenid", "玩家"));
    ASSERT_TRUE(runUntil([&] { return sink.complete && !sink.marquee.empty(); }));
    // The second of the two closing messages disconnects the mission.
    ASSERT_TRUE(runUntil([&] { return !mission.isAlive(); }));
    // A single "marquee" entry, although two lines are expected below: both lines come in one
    // message. No "error" entry may appear either, so the disconnection at the end must not be
    // reported as an error.
    const std::vector<std::string> expected = {"review", "failure", "success", "complete", "marquee"};
    EXPECT_EQ(sink.events, expected);

    EXPECT_NE(CGlobalUserInfo::getUserID(), 0u);
    EXPECT_GE(CGlobalUserInfo::getGameID(), 100000u);
    EXPECT_EQ(CGlobalUserInfo::getAccounts(), "WeiXinroadopenid");
    EXPECT_EQ(CGlobalUserInfo::getNickName(), "玩家");
    EXPECT_EQ(CGlobalUserInfo::getUserInsure(), 10);
    EXPECT_EQ(CGlobalUserInfo::GetInstance()->getWeiXinText(), "客服微信: mahjong-dev");
    ASSERT_EQ(sink.marquee.size(), 2u);

    CServerListData* list = CServerListData::shared();
    // The list was filled by the logon. The pointer checks are ASSERTs because the server entry is
    // dereferenced afterwards.
    ASSERT_NE(list->SearchGameKind(310), nullptr);
    CGameServerItem* server = CServerListData::getGameServerByKind(310);
    ASSERT_NE(server, nullptr);
    EXPECT_TRUE(server->IsPrivateRoom());
}

TEST_F(MissionEndToEndTest, SecondLogonAndWrongPassword) {
    LoginSink first;
    logOn("WeiXinsecond", first);
    // Saved now, because the next logon writes to the same global user info; comparing afterwards
    // shows that no second account was made.
    const uint32_t userId = CGlobalUserInfo::getUserID();

    LoginSink second;
    logOn("WeiXinsecond", second);
    // An empty failureCode also proves that logOn skipped its registration branch.
    EXPECT_FALSE(second.failureCode.has_value()) << "a known account logs straight on";
    EXPECT_EQ(CGlobalUserInfo::getUserID(), userId);

    LoginSink wrong;
    CGPLoginMission mission("127.0.0.1", m_server.port());
    mission.setMissionSink(&wrong);
    // Differs from kPassword but has the same length, so it is refused for its content and not for
    // its form.
    mission.loginAccount(logonRecord("WeiXinsecond", "00000000000000000000000000000000"));
    ASSERT_TRUE(runUntil([&] { return wrong.failureCode.has_value(); }));
    // Codes 1 and 3 are the ones logOn answers with a registration. A wrong password has to bring
    // another code, or the client would try to register an account that already exists.
    EXPECT_NE(*wrong.failureCode, 1u);
    EXPECT_NE(*wrong.failureCode, 3u);
    EXPECT_EQ(wrong.failureText, "密码错误。");
    EXPECT_FALSE(wrong.success);
}

TEST_F(MissionEndToEndTest, AccountModificationSurvivesARestart) {
    LoginSink login;
    logOn("WeiXinmodifier", login);
    const uint32_t userId = CGlobalUserInfo::getUserID();
    {
        // The inner scope ends this mission and its sink before the server is stopped, so no
        // client object lives across the restart.
        IndividualSink sink;
        CGPIndividualMission mission("127.0.0.1", m_server.port());
        mission.setMissionSink(&sink);
        mission.modify("中文名字", 2);
        mission.modifyHeadHttp("http://head.invalid/me.png");
        // Counting failures too ends the wait as soon as both answers are in; a refusal then shows
        // up in the count below and not as a timeout.
        ASSERT_TRUE(runUntil([&] { return sink.successes + sink.failures == 2; }));
        EXPECT_EQ(sink.successes, 2);
        EXPECT_EQ(CGlobalUserInfo::getNickName(), "中文名字");
        mission.stop();
    }
    ASSERT_EQ(m_server.stop(), 0);
    ASSERT_TRUE(m_server.start()) << m_server.log();

    // Forget the local copies, then read them back from the restarted server.
    CGlobalUserInfo::setNickName("");
    IndividualSink sink;
    // The port is asked for again, because the server has been started anew since the last
    // mission.
    CGPIndividualMission mission("127.0.0.1", m_server.port());
    mission.setMissionSink(&sink);
    mission.query(static_cast<int>(userId), false);
    mission.queryAccountInfo(-1);
    // The two queries are answered through different callbacks in no assumed order, so the test
    // waits for both before it reads any value.
    ASSERT_TRUE(runUntil([&] { return sink.accountInfos == 1 && sink.individual; }));
    mission.stop();
    EXPECT_EQ(CGlobalUserInfo::getNickName(), "中文名字");
    EXPECT_EQ(CGlobalUserInfo::getGender(), 2)
        << "the head-image modification carries the gender set before it";
    // Comes from the sink, so it is what the restarted server sent and not a value the client
    // kept.
    EXPECT_EQ(sink.headUrl, "http://head.invalid/me.png");
    EXPECT_EQ(sink.ip, "127.0.0.1");
    EXPECT_EQ(CGlobalUserInfo::getUserIP(), "127.0.0.1");
}

TEST_F(MissionEndToEndTest, PublicNoticeAndInGameServer) {
    LoginSink login;
    // The logon comes first because the in-game query below needs the id of a known user.
    logOn("WeiXinnotice", login);

    NoticeSink notice;
    CGPublicNoticMission noticeMission("127.0.0.1", m_server.port());
    noticeMission.setMissionSink(&notice);
    noticeMission.PublicNotice("news");
    ASSERT_TRUE(runUntil([&] { return notice.code.has_value(); }));
    EXPECT_EQ(*notice.code, 0);
    EXPECT_EQ(notice.key, "news");
    EXPECT_EQ(notice.text, "开发服务器公告：一切正常。");

    InGameSink inGame;
    CGUserInGameServerInfo inGameMission("127.0.0.1", m_server.port());
    inGameMission.setMissionSink(&inGame);
    inGameMission.PerformInGameServerID(static_cast<int>(CGlobalUserInfo::getUserID()));
    ASSERT_TRUE(runUntil([&] { return inGame.serverId.has_value(); }));
    // The user has logged on but has not entered any game server, which the reply expresses as
    // server 0.
    EXPECT_EQ(*inGame.serverId, 0u);
}

}  // namespace
}  // namespace devserver
