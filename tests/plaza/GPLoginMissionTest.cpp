// The login mission against the in-test login server over loopback (the logon road, closing messages,
// open-connection requests), and its reply decoders fed directly at their exact boundaries.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "FakeLoginServer.h"
#include "engine/ByteOrder.h"
#include "engine/HeadlessRunner.h"
#include "plaza/GPLoginMission.h"
#include "plaza/GlobalUserInfo.h"
#include "plaza/ServerListData.h"
#include "plaza/ServerScriptStrings.h"
#include "plaza/TextField.h"
#include "ui/ScriptData.h"

namespace {

using missiontest::FakeLoginServer;
using Bytes = std::vector<char>;

const char kGbNickName[] = "\xD6\xD0\xCE\xC4";            // two characters in GB18030
const char kUtf8NickName[] = "\xE4\xB8\xAD\xE6\x96\x87";  // the same in UTF-8

// Records the callbacks as text in their order. The onFailure hook also lets a test act from
// inside the failure callback, while the mission is still handling the reply.
class RecordingLoginSink : public IGPLoginMissionSink {
public:
    void onGPLoginSuccess() override { events.push_back("success"); }
    void onGPLoginComplete() override { events.push_back("complete"); }
    void onGPLoginFailure(unsigned int code, const char* text) override {
        events.push_back("failure " + std::to_string(code) + " " + text);
        // The event is stored before the hook runs, so whatever the hook sets off is recorded
        // after the failure.
        if (onFailure) onFailure(code);
    }
    void onGPError(int code) override { events.push_back("error " + std::to_string(code)); }
    void onGPBackGamePaoMaDengResult(CMD_GP_SysMessage* message) override {
        events.push_back("marquee " + std::to_string(message->nCount));
        // Each message replaces the texts of the one before, so the list shows the last marquee
        // only.
        marquee.clear();
        // Reads as many texts as the count says, and so relies on the mission having cut the count
        // down to the texts that really arrived.
        for (int i = 0; i < message->nCount; ++i)
            marquee.push_back(plaza::readTextField(message->szString[i]));
    }
    void onGPBackGameIOSResult(CMD_MB_IsIosShenHe* answer) override {
        events.push_back("review " + std::to_string(answer->dwVersion));
    }

    std::vector<std::string> events;
    std::vector<std::string> marquee;
    // Empty unless a test sets it, in which case it receives the failure code.
    std::function<void(unsigned int)> onFailure;
};

// Starts from a zeroed record, so fields not set here are 0 or empty. The nickname is in GB18030,
// as the server sends it, and the tests expect it back in UTF-8.
CMD_GP_LogonSuccess successRecord() {
    CMD_GP_LogonSuccess success;
    std::memset(&success, 0, sizeof success);
    success.wFaceID = 3;
    success.dwUserID = 1001;
    success.dwGameID = 123456;
    success.dwUserValue2 = 22;
    success.dwUserValue3 = 33;
    success.cbUserFlag = 1;
    success.lUserScore = 500;
    success.lUserInsure = 12;
    success.cbGender = 2;
    std::strcpy(success.szAccounts, "WeiXinopenid");
    std::strcpy(success.szNickName, kGbNickName);
    return success;
}

// Puts the extension entries directly behind the fixed record; an empty list gives the bare
// record.
Bytes successPayload(const std::vector<std::pair<uint16_t, std::string>>& entries) {
    Bytes payload = missiontest::bytesOf(successRecord());
    for (const auto& [type, text] : entries) missiontest::appendEntry(payload, type, text);
    return payload;
}

// The count and the number of texts are separate, so that a test can make them disagree: (5, 2)
// announces five texts and holds two. Each text fills a slot of SYS_MESSAGE_TEXT bytes behind the
// 4-byte count.
Bytes marqueePayload(int count, int texts) {
    Bytes payload(4 + size_t(texts) * SYS_MESSAGE_TEXT, 0);
    engine::storeLE<int32_t>(payload.data(), count);
    for (int i = 0; i < texts; ++i)
        std::snprintf(payload.data() + 4 + i * SYS_MESSAGE_TEXT, SYS_MESSAGE_TEXT, "notice %d", i);
    return payload;
}

// Joins the records with no count or separator, as a list message carries them; the receiver has
// to work out their number from the payload size.
template <typename Record>
Bytes records(const std::vector<Record>& list) {
    Bytes bytes;
    for (const Record& record : list) {
        const Bytes one = missiontest::bytesOf(record);
        bytes.insert(bytes.end(), one.begin(), one.end());
    }
    return bytes;
}

tagGameKind kindRecord(uint16_t id) {
    tagGameKind kind;
    std::memset(&kind, 0, sizeof kind);
    kind.wKindID = id;
    return kind;
}

// Takes the fields the tests compare, while the rest is the same for each server.
tagGameServer serverRecord(uint16_t id, uint16_t kindID, uint32_t online) {
    tagGameServer server;
    std::memset(&server, 0, sizeof server);
    server.wServerID = id;
    server.wKindID = kindID;
    server.dwOnLineCount = online;
    server.wServerType = GAME_GENRE_PRIVATE;
    server.wServerPort = 9000;
    std::strcpy(server.szServerAddr, "127.0.0.1");
    std::strcpy(server.szServerName, "room");
    return server;
}

// The logon burst of a server, with the two closing messages in the given order.
void sendLogonBurst(FakeLoginServer& server, int connection, bool marqueeFirst) {
    // The empty end entry closes the extension entries, after the two tips.
    server.send(connection, MDM_GP_LOGON, SUB_GP_LOGON_SUCCESS,
                successPayload({{DTP_GP_BUY_TIP, "buy"}, {DTP_GP_SYSTEM_TIP, "sys"}, {DTP_GP_END, ""}}));
    server.send(connection, MDM_GP_SERVER_LIST, SUB_GP_LIST_KIND, records<tagGameKind>({kindRecord(310)}));
    // Both servers belong to kind 310, with 3 and 1 users online. The checks on the chosen server
    // and on the total of the kind rest on these numbers.
    server.send(connection, MDM_GP_SERVER_LIST, SUB_GP_LIST_SERVER,
                records<tagGameServer>({serverRecord(1, 310, 3), serverRecord(2, 310, 1)}));
    server.send(connection, MDM_GP_SERVER_LIST, SUB_GP_LIST_FINISH, nullptr, 0);
    // The lengths 3 and 7 include the terminators of "wx" and "system".
    server.send(connection, MDM_GP_LOGON, SUB_GP_WEIXIN_TEXT, "wx", 3);
    server.send(connection, MDM_GP_LOGON, SUB_GP_SYSTEM_TEXT, "system", 7);
    // Both closing messages are sent in either case; the flag only moves the marquee before or
    // after the finish.
    if (marqueeFirst) server.send(connection, MDM_GP_LOGON, SUB_GP_PAOMADENG, marqueePayload(2, 2));
    server.send(connection, MDM_GP_LOGON, SUB_GP_LOGON_FINISH, nullptr, 0);
    if (!marqueeFirst) server.send(connection, MDM_GP_LOGON, SUB_GP_PAOMADENG, marqueePayload(2, 2));
}

// The server list, the user data and the script strings are shared by the whole process, so they
// are emptied before each test.
class LoginMissionTest : public ::testing::Test {
protected:
    void SetUp() override {
        CServerListData::purge();
        CGlobalUserInfo::GetInstance()->ResetUserInfoData();
        plaza::clearScriptStrings();
    }
    void TearDown() override { CServerListData::purge(); }

    bool runUntil(const std::function<bool()>& condition, double seconds = 5) {
        return m_runner.runUntil(condition, seconds);
    }
    void runFor(double seconds) { m_runner.runFor(seconds); }

    engine::HeadlessRunner m_runner;
    RecordingLoginSink m_sink;
};

// The parameter is the code with which the server refuses the logon.
class LogonRoadTest : public LoginMissionTest, public ::testing::WithParamInterface<int> {};

// Review question, logon refused for lack of an account, registration on the same connection, the whole
// burst, and the disconnect after the second closing message.
TEST_P(LogonRoadTest, RegistersAfterTheFailureCodeOnTheSameConnection) {
    const int failureCode = GetParam();
    FakeLoginServer server;
    // Plays the server's side: it answers the review question, refuses the logon with the code
    // under test and replies to the registration with the full burst, each on the connection that
    // asked.
    server.setHandler([&](FakeLoginServer& fake, const FakeLoginServer::Packet& packet) {
        if (packet.sub == SUB_MB_IOS_SHENHE) {
            CMD_MB_IsIosShenHe answer{0, 5};
            fake.sendRecord(packet.connection, MDM_GP_LOGON, SUB_MB_IOS_SHENHE, answer);
        } else if (packet.sub == SUB_GP_LOGON_ACCOUNTS) {
            // A failure is a 4-byte code followed by a terminated text, here "no".
            Bytes failure(4);
            engine::storeLE<int32_t>(failure.data(), failureCode);
            failure.insert(failure.end(), {'n', 'o', '\0'});
            fake.send(packet.connection, MDM_GP_LOGON, SUB_GP_LOGON_FAILURE, failure);
        } else if (packet.sub == SUB_GP_REGISTER_ACCOUNTS) {
            sendLogonBurst(fake, packet.connection, false);
        }
    });

    CGPLoginMission mission("127.0.0.1", server.port());
    mission.setMissionSink(&m_sink);
    mission.CheckIOS();
    // Also waits for the mission to close after the review answer. Otherwise the logon could still
    // meet the first connection, and the count of two connections below would not hold.
    ASSERT_TRUE(runUntil([&] { return !m_sink.events.empty() && !mission.isAlive(); }));
    EXPECT_EQ(m_sink.events, (std::vector<std::string>{"review 5"}));

    // Registers from inside the failure callback, while the logon connection is still open; this
    // is what puts both requests on one connection.
    m_sink.onFailure = [&](unsigned int code) {
        if (code == 1 || code == 3) {
            mission.registerServer(plaza::makeRegisterAccounts("WeiXinopenid", "password-14ch", "nick"));
        }
    };
    mission.loginAccount(plaza::makeLogonAccounts("WeiXinopenid", "password-14ch"));
    // The first close follows the review answer, the second the later of the two closing messages.
    ASSERT_TRUE(runUntil([&] { return server.closedByPeer() == 2; }));

    EXPECT_EQ(m_sink.events,
              (std::vector<std::string>{"review 5", "failure " + std::to_string(failureCode) + " no",
                                        "success", "complete", "marquee 2"}));
    EXPECT_EQ(server.accepted(), 2);  // one for the review question, one for logon and registration
    ASSERT_EQ(server.receivedWith(MDM_GP_LOGON, SUB_GP_REGISTER_ACCOUNTS).size(), 1u);
    // Index 1 is the second connection, the one the logon had opened.
    EXPECT_EQ(server.receivedWith(MDM_GP_LOGON, SUB_GP_REGISTER_ACCOUNTS)[0].connection, 1);
    // The sizes are those of the whole records on the wire, so a changed field or packing shows up
    // here.
    EXPECT_EQ(server.receivedWith(MDM_GP_LOGON, SUB_GP_LOGON_ACCOUNTS)[0].payload.size(), 106u);
    EXPECT_EQ(server.receivedWith(MDM_GP_LOGON, SUB_GP_REGISTER_ACCOUNTS)[0].payload.size(), 238u);

    EXPECT_EQ(CGlobalUserInfo::getUserID(), 1001u);
    EXPECT_EQ(CGlobalUserInfo::getGameID(), 123456u);
    EXPECT_EQ(CGlobalUserInfo::getUserScore(), 500);
    EXPECT_EQ(CGlobalUserInfo::getUserInsure(), 12);
    EXPECT_EQ(CGlobalUserInfo::getGender(), 2);
    EXPECT_EQ(CGlobalUserInfo::getAccounts(), "WeiXinopenid");
    EXPECT_EQ(CGlobalUserInfo::getNickName(), kUtf8NickName);
    // The success record built for this test has no password set, so the stored one is that of the
    // request.
    EXPECT_STREQ(CGlobalUserInfo::getPassword(), "password-14ch");
    EXPECT_EQ(CGlobalUserInfo::GetInstance()->getWeiXinText(), "wx");
    EXPECT_EQ(CGlobalUserInfo::GetInstance()->getSystemText(), "system");
    EXPECT_EQ(utility::getScriptString(plaza::kBuyTipKey), "buy");
    EXPECT_EQ(utility::getScriptString(plaza::kSysTipKey), "sys");
    ASSERT_NE(CServerListData::shared()->SearchGameServer(2), nullptr);
    // Of the two servers of the kind, the lookup gives the one with fewer users: 2 has 1 online, 1
    // has 3. The unary plus makes a temporary of the field, since EXPECT_EQ takes references and
    // these cannot bind to a field of a packed record.
    EXPECT_EQ(+CServerListData::getGameServerByKind(310)->m_GameServer.wServerID, 2);
    // The online count of the kind is the sum over its servers, 3 + 1 = 4.
    EXPECT_EQ(+CServerListData::shared()->SearchGameKind(310)->m_GameKind.dwOnLineCount, 4u);
    EXPECT_EQ(m_sink.marquee, (std::vector<std::string>{"notice 0", "notice 1"}));
}

// These are the two codes on which the failure hook above registers.
INSTANTIATE_TEST_SUITE_P(FailureCodes, LogonRoadTest, ::testing::Values(1, 3));

// Either closing message may come first; the second disconnects. The marquee may even precede the logon
// success: the closing flag belongs to the request, not to the success.
TEST_F(LoginMissionTest, TheSecondClosingMessageDisconnectsInEitherOrder) {
    struct Case {
        const char* name;
        // The sub commands the server sends in answer to the logon, in this order.
        std::vector<uint16_t> subs;
        std::vector<std::string> events;
    };
    const std::vector<Case> cases = {
        {"finish then marquee",
         {SUB_GP_LOGON_SUCCESS, SUB_GP_LOGON_FINISH, SUB_GP_PAOMADENG},
         {"success", "complete", "marquee 1"}},
        {"marquee then finish",
         {SUB_GP_LOGON_SUCCESS, SUB_GP_PAOMADENG, SUB_GP_LOGON_FINISH},
         {"success", "marquee 1", "complete"}},
        {"marquee before the success",
         {SUB_GP_PAOMADENG, SUB_GP_LOGON_SUCCESS, SUB_GP_LOGON_FINISH},
         {"marquee 1", "success", "complete"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Server, sink and mission are new for each case, so the close count and the events start
        // from nothing.
        FakeLoginServer server;
        server.setHandler([&](FakeLoginServer& fake, const FakeLoginServer::Packet& packet) {
            for (uint16_t sub : test.subs) {
                if (sub == SUB_GP_LOGON_SUCCESS)
                    fake.send(packet.connection, MDM_GP_LOGON, sub, successPayload({}));
                if (sub == SUB_GP_PAOMADENG)
                    fake.send(packet.connection, MDM_GP_LOGON, sub, marqueePayload(1, 1));
                if (sub == SUB_GP_LOGON_FINISH) fake.send(packet.connection, MDM_GP_LOGON, sub, nullptr, 0);
            }
        });
        RecordingLoginSink sink;
        CGPLoginMission mission("127.0.0.1", server.port());
        mission.setMissionSink(&sink);
        // A previous exchange left the flag set; the new request clears it.
        mission.onEventTCPSocketRead(MDM_GP_LOGON, SUB_GP_LOGON_FINISH, nullptr, 0);
        // Drops the "complete" that the stale finish has just reported, so only the events of the
        // new request are compared.
        sink.events.clear();
        mission.loginAccount(plaza::makeLogonAccounts("account", "password"));
        // If the stale flag were kept, the first closing message would already disconnect and the
        // last expected event would be missing.
        ASSERT_TRUE(runUntil([&] { return server.closedByPeer() == 1; }));
        EXPECT_EQ(sink.events, test.events);
        EXPECT_FALSE(mission.isAlive());
    }
}

// These requests open the connection but send no packet, so the server ends with one accepted
// connection and nothing received.
TEST_F(LoginMissionTest, RequestsThatSendNothingStillConnect) {
    FakeLoginServer server;
    CGPLoginMission mission("127.0.0.1", server.port());
    EXPECT_TRUE(mission.updateServerInfo(5));
    // The loop has not run since the first call, so that attempt is still under way; a second call
    // starts nothing and returns false.
    EXPECT_FALSE(mission.updateServerInfo(5));
    ASSERT_TRUE(runUntil([&] { return mission.isAlive(); }));
    CMD_GP_LogonByUserID byUser{};
    mission.loginGameID(byUser);
    mission.updateOnlineInfo();
    runFor(0.1);
    EXPECT_EQ(server.accepted(), 1);
    EXPECT_TRUE(server.received().empty());
}

// A refused connection is reported through onGPError and not as a login failure, although no
// request has reached a server.
TEST_F(LoginMissionTest, AConnectionFailureReachesTheSink) {
    missiontest::RefusingPort refusing;
    CGPLoginMission mission("127.0.0.1", refusing.port());
    mission.setMissionSink(&m_sink);
    mission.CheckIOS();
    ASSERT_TRUE(runUntil([&] { return !m_sink.events.empty(); }));
    EXPECT_EQ(m_sink.events, (std::vector<std::string>{"error 4"}));
}

// The extra byte makes the payload no multiple of the record size. The handler refuses it, which
// closes the connection, and even the complete record at its start is not stored.
TEST_F(LoginMissionTest, ABrokenListClosesTheConnection) {
    FakeLoginServer server;
    server.setHandler([](FakeLoginServer& fake, const FakeLoginServer::Packet& packet) {
        Bytes broken = records<tagGameKind>({kindRecord(1)});
        broken.push_back(0);
        fake.send(packet.connection, MDM_GP_SERVER_LIST, SUB_GP_LIST_KIND, broken);
    });
    CGPLoginMission mission("127.0.0.1", server.port());
    mission.loginAccount(plaza::makeLogonAccounts("account", "password"));
    ASSERT_TRUE(runUntil([&] { return server.closedByPeer() == 1; }));
    EXPECT_EQ(CServerListData::shared()->SearchGameKind(1), nullptr);
}

// ---- Decoders at their boundaries (no connection needed: the handlers are the mission's own) ------------

class LoginDecoderTest : public LoginMissionTest {
protected:
    void SetUp() override {
        LoginMissionTest::SetUp();
        m_mission.setMissionSink(&m_sink);
    }
    // Works on a copy because the handler takes a pointer to mutable data. An empty payload goes
    // in as a null pointer with size 0.
    bool feed(uint16_t main, uint16_t sub, const Bytes& payload) {
        Bytes copy = payload;
        return m_mission.onEventTCPSocketRead(main, sub, copy.empty() ? nullptr : copy.data(),
                                              int(copy.size()));
    }

    // The decoder tests call the read handler directly and send nothing, so this port is never
    // connected to.
    CGPLoginMission m_mission{"127.0.0.1", 1};
};

// An empty list is valid and means no records. With 82-byte kinds, 164 bytes are accepted as two
// records, while 163 and 165 are refused.
TEST_F(LoginDecoderTest, ListPayloadsMustBeWholeRecordMultiples) {
    struct Case {
        const char* name;
        uint16_t sub;
        size_t record;
    };
    // The sizes are written out as numbers, so the test also notices when the layout of a record
    // changes.
    for (const Case& test : {Case{"kinds", SUB_GP_LIST_KIND, 82}, Case{"servers", SUB_GP_LIST_SERVER, 108},
                             Case{"matches", SUB_GP_LIST_MATCH, 99}}) {
        EXPECT_TRUE(feed(MDM_GP_SERVER_LIST, test.sub, Bytes())) << test.name << " empty";
        EXPECT_TRUE(feed(MDM_GP_SERVER_LIST, test.sub, Bytes(2 * test.record, 0))) << test.name << " whole";
        EXPECT_FALSE(feed(MDM_GP_SERVER_LIST, test.sub, Bytes(2 * test.record - 1, 0)))
            << test.name << " short";
        EXPECT_FALSE(feed(MDM_GP_SERVER_LIST, test.sub, Bytes(2 * test.record + 1, 0)))
            << test.name << " long";
    }
}

// The record for server 2, which is not in the list, comes first, so the test shows that it is
// skipped without ending the loop: server 3 still gets its match and server 1 keeps 0.
TEST_F(LoginDecoderTest, MatchRecordsApplyToKnownServersAndSkipUnknownOnes) {
    feed(MDM_GP_SERVER_LIST, SUB_GP_LIST_SERVER,
         records<tagGameServer>({serverRecord(1, 310, 0), serverRecord(3, 310, 0)}));
    tagGameMatch unknown{};
    unknown.wServerID = 2;
    unknown.dwMatchID = 20;
    tagGameMatch known{};
    known.wServerID = 3;
    known.dwMatchID = 30;
    ASSERT_TRUE(feed(MDM_GP_SERVER_LIST, SUB_GP_LIST_MATCH, records<tagGameMatch>({unknown, known})));
    EXPECT_EQ(+CServerListData::shared()->SearchGameServer(3)->m_GameMatch.dwMatchID, 30u);
    EXPECT_EQ(+CServerListData::shared()->SearchGameServer(1)->m_GameMatch.dwMatchID, 0u);

    // Sign-up records: 10 bytes each; a payload that is not a whole multiple is refused (12 is even).
    tagMatchSignupInfo signup{3, 30, 0};
    // Names the known server 1 but a match it does not have, so the sign-up mark must not be set
    // there. Server and match both have to agree, as they do for server 3 with match 30.
    tagMatchSignupInfo otherMatch{1, 99, 0};
    EXPECT_FALSE(feed(MDM_GP_LOGON, SUB_GP_MATCH_SIGNUP_INFO, Bytes(12, 0)));
    EXPECT_FALSE(feed(MDM_GP_LOGON, SUB_GP_MATCH_SIGNUP_INFO, Bytes(15, 0)));
    ASSERT_TRUE(
        feed(MDM_GP_LOGON, SUB_GP_MATCH_SIGNUP_INFO, records<tagMatchSignupInfo>({otherMatch, signup})));
    EXPECT_TRUE(CServerListData::shared()->SearchGameServer(3)->m_bSignuped);
    EXPECT_FALSE(CServerListData::shared()->SearchGameServer(1)->m_bSignuped);
}

// Walks through the entry rules: 1025 bytes is one too many and is skipped, 1024 is stored, the
// unknown type 77 is passed over, and the end entry stops the reading, so the last buy tip does
// not replace the first.
TEST_F(LoginDecoderTest, ExtensionEntriesStoreTipsAndSkipOversizedOnes) {
    ASSERT_TRUE(feed(MDM_GP_LOGON, SUB_GP_LOGON_SUCCESS,
                     successPayload({{DTP_GP_BUY_TIP, kGbNickName},
                                     {DTP_GP_SYSTEM_TIP, std::string(1025, 'x')},
                                     {77, "other"},
                                     {DTP_GP_SYSTEM_TIP, std::string(1024, 's')},
                                     {DTP_GP_END, ""},
                                     {DTP_GP_BUY_TIP, "after the end"}})));
    // Tips are converted from GB18030 to UTF-8, like the nickname.
    EXPECT_EQ(utility::getScriptString(plaza::kBuyTipKey), kUtf8NickName);
    EXPECT_EQ(utility::getScriptString(plaza::kSysTipKey), std::string(1024, 's'));

    // A later logon replaces the texts of the first one.
    ASSERT_TRUE(feed(MDM_GP_LOGON, SUB_GP_LOGON_SUCCESS, successPayload({{DTP_GP_BUY_TIP, "second logon"}})));
    EXPECT_EQ(utility::getScriptString(plaza::kBuyTipKey), "second logon");
}

// Each logon success clears the stored tips before it reads its entries, so a success without
// entries leaves both empty.
TEST_F(LoginDecoderTest, ALogonWithoutTipsClearsThoseOfAnEarlierLogon) {
    ASSERT_TRUE(feed(MDM_GP_LOGON, SUB_GP_LOGON_SUCCESS,
                     successPayload({{DTP_GP_BUY_TIP, "first buy"}, {DTP_GP_SYSTEM_TIP, "first sys"}})));
    ASSERT_EQ(utility::getScriptString(plaza::kBuyTipKey), "first buy");
    ASSERT_TRUE(feed(MDM_GP_LOGON, SUB_GP_LOGON_SUCCESS, successPayload({})));
    EXPECT_EQ(utility::getScriptString(plaza::kBuyTipKey), "");
    EXPECT_EQ(utility::getScriptString(plaza::kSysTipKey), "");
}

TEST_F(LoginDecoderTest, AnEntryThatDoesNotFitEndsTheEntries) {
    Bytes payload = successPayload({{DTP_GP_BUY_TIP, "buy"}});
    missiontest::appendEntry(payload, DTP_GP_SYSTEM_TIP, "sys");
    // The last entry still announces three bytes but only two are left. It is dropped without
    // being read in part; the logon and the entry before it stay valid.
    payload.pop_back();
    ASSERT_TRUE(feed(MDM_GP_LOGON, SUB_GP_LOGON_SUCCESS, payload));
    EXPECT_EQ(utility::getScriptString(plaza::kBuyTipKey), "buy");
    EXPECT_EQ(utility::getScriptString(plaza::kSysTipKey), "");
}

// Missing bytes count as zero, so what arrived is used and the rest is empty. At 59 bytes the
// account is cut to "WeiXin" and the nickname is empty, yet the success is reported.
TEST_F(LoginDecoderTest, AShortLogonSuccessIsReadZeroPadded) {
    Bytes payload = successPayload({});
    payload.resize(59);  // the user data and the first 6 bytes of the account name
    ASSERT_TRUE(feed(MDM_GP_LOGON, SUB_GP_LOGON_SUCCESS, payload));
    EXPECT_EQ(CGlobalUserInfo::getUserID(), 1001u);
    EXPECT_EQ(CGlobalUserInfo::getAccounts(), "WeiXin");
    EXPECT_EQ(CGlobalUserInfo::getNickName(), "");
    EXPECT_EQ(m_sink.events, (std::vector<std::string>{"success"}));

    // The extreme case, an empty payload, is accepted as well and overwrites the user id with 0.
    ASSERT_TRUE(feed(MDM_GP_LOGON, SUB_GP_LOGON_SUCCESS, Bytes()));
    EXPECT_EQ(CGlobalUserInfo::getUserID(), 0u);
}

TEST_F(LoginDecoderTest, LogonTextFieldsAreBoundedAndCutOnACharacterBoundary) {
    CMD_GP_LogonSuccess success = successRecord();
    std::memset(success.szAccounts, 'a', sizeof success.szAccounts);  // unterminated
    std::memset(success.szNickName, 0, sizeof success.szNickName);
    // Writes the two 2-byte characters in turn, 32 in all, which fills 64 bytes. In UTF-8 they
    // would take 96, far more than the 31 allowed.
    for (int i = 0; i < 32; ++i) std::memcpy(success.szNickName + 2 * i, kGbNickName + 2 * (i % 2), 2);
    success.szNickName[64] = 'x';  // the field is full: no terminator
    ASSERT_TRUE(feed(MDM_GP_LOGON, SUB_GP_LOGON_SUCCESS, missiontest::bytesOf(success)));
    EXPECT_EQ(CGlobalUserInfo::getAccounts(), std::string(31, 'a'));
    const std::string nickName = CGlobalUserInfo::getNickName();
    EXPECT_LE(nickName.size(), 31u);
    // At three bytes a character at most ten fit into 31 bytes. A cut at 31 itself would leave
    // part of the eleventh, so the remainder has to be 0.
    EXPECT_EQ(nickName.size() % 3, 0u);  // whole three-byte characters only
    EXPECT_EQ(nickName.substr(0, 6), kUtf8NickName);
}

// The 4-byte code is required and the text is optional: 3 bytes are refused without a callback, 4
// give an empty text, and an unterminated "ab" ends with the payload.
TEST_F(LoginDecoderTest, LogonFailureNeedsItsCodeAndBoundsItsText) {
    EXPECT_FALSE(feed(MDM_GP_LOGON, SUB_GP_LOGON_FAILURE, Bytes(3, 0)));
    EXPECT_TRUE(m_sink.events.empty());
    Bytes failure(4);
    engine::storeLE<int32_t>(failure.data(), 7);
    EXPECT_TRUE(feed(MDM_GP_LOGON, SUB_GP_LOGON_FAILURE, failure));
    failure.insert(failure.end(), {'a', 'b'});  // no terminator
    EXPECT_TRUE(feed(MDM_GP_LOGON, SUB_GP_LOGON_FAILURE, failure));
    EXPECT_EQ(m_sink.events, (std::vector<std::string>{"failure 7 ", "failure 7 ab"}));
}

// The answer is one byte followed by a 4-byte version. Two bytes still hold the low byte of the
// little-endian version, so it reads as 6 again, and an empty payload gives 0.
TEST_F(LoginDecoderTest, TheReviewAnswerIsReadZeroPadded) {
    Bytes full(5, 0);
    engine::storeLE<uint32_t>(full.data() + 1, 6);
    EXPECT_TRUE(feed(MDM_GP_LOGON, SUB_MB_IOS_SHENHE, full));
    EXPECT_TRUE(feed(MDM_GP_LOGON, SUB_MB_IOS_SHENHE, Bytes(full.begin(), full.begin() + 2)));
    EXPECT_TRUE(feed(MDM_GP_LOGON, SUB_MB_IOS_SHENHE, Bytes()));
    EXPECT_EQ(m_sink.events, (std::vector<std::string>{"review 6", "review 6", "review 0"}));
}

TEST_F(LoginDecoderTest, TheMarqueeCountIsClampedToTheTextsReceived) {
    struct Case {
        const char* name;
        Bytes payload;
        int count;
    };
    Bytes unterminated = marqueePayload(1, 1);
    // Fills the text up to its last byte, so only the size of the field can end it.
    std::memset(unterminated.data() + 4, 'm', SYS_MESSAGE_TEXT);
    const std::vector<Case> cases = {
        {"count above the texts", marqueePayload(5, 2), 2},
        {"partial last text",
         [] {
             // The third text loses one byte and no longer counts, which leaves two whole texts
             // for a count of 3.
             Bytes p = marqueePayload(3, 3);
             p.pop_back();
             return p;
         }(),
         2},
        {"negative count", marqueePayload(-4, 2), 0},
        {"no count", Bytes(2, 0), 0},
        {"count below the texts", marqueePayload(1, 3), 1},
        {"unterminated text", unterminated, 1},
    };
    for (const Case& test : cases) {
        // The sink is shared by the cases, so each must start with an empty list.
        m_sink.events.clear();
        EXPECT_TRUE(feed(MDM_GP_LOGON, SUB_GP_PAOMADENG, test.payload)) << test.name;
        EXPECT_EQ(m_sink.events, (std::vector<std::string>{"marquee " + std::to_string(test.count)}))
            << test.name;
    }
    // Checks the texts left by the last case, so the unterminated one has to stay at the end of
    // the table.
    EXPECT_EQ(m_sink.marquee, (std::vector<std::string>{std::string(SYS_MESSAGE_TEXT, 'm')}))
        << "a text that fills its field keeps its last byte";
}

// A text ends at its terminator or at the end of the payload, whichever comes first, so the 'z'
// behind the zero is ignored. An empty payload replaces the earlier text with an empty one.
TEST_F(LoginDecoderTest, ServerTextsAreBoundedByThePayload) {
    EXPECT_TRUE(feed(MDM_GP_LOGON, SUB_GP_WEIXIN_TEXT, Bytes{'w', 'x'}));  // no terminator
    EXPECT_TRUE(feed(MDM_GP_LOGON, SUB_GP_SYSTEM_TEXT, Bytes{'s', '\0', 'z'}));
    EXPECT_EQ(CGlobalUserInfo::GetInstance()->getWeiXinText(), "wx");
    EXPECT_EQ(CGlobalUserInfo::GetInstance()->getSystemText(), "s");
    EXPECT_TRUE(feed(MDM_GP_LOGON, SUB_GP_SYSTEM_TEXT, Bytes()));
    EXPECT_EQ(CGlobalUserInfo::GetInstance()->getSystemText(), "");
}

// Unknown sub commands are refused under both main commands, and so is a known sub under the
// unrouted main 4. Refusing means returning false, which on a live connection closes it.
TEST_F(LoginDecoderTest, UnknownCommandsAreRefused) {
    EXPECT_FALSE(feed(MDM_GP_LOGON, 999, Bytes()));
    EXPECT_FALSE(feed(MDM_GP_SERVER_LIST, 999, Bytes()));
    EXPECT_FALSE(feed(4, SUB_GP_LOGON_SUCCESS, Bytes()));
    // Main 3 is routed like main 1; the logged-only commands are accepted.
    EXPECT_TRUE(feed(MDM_GP_USER_SERVICE, SUB_GP_UPDATE_NOTIFY, Bytes(3, 0)));
    // These commands are accepted whatever their size; 5 bytes of zero stand for a payload that is
    // not decoded.
    for (uint16_t sub : {SUB_GP_LIST_TYPE, SUB_GP_KIND_ONLINE, SUB_GP_SERVER_ONLINE, SUB_GP_ONLINE_FINISH}) {
        EXPECT_TRUE(feed(MDM_GP_SERVER_LIST, sub, Bytes(5, 0))) << sub;
    }
}

TEST(LogonRecords, BuildersFillTheFieldsTheServerReads) {
    // The account is 6 + 28 = 34 characters long and is cut to 31, which leaves 25 of the 28
    // letters behind the prefix.
    const CMD_GP_LogonAccounts logon = plaza::makeLogonAccounts("WeiXin" + std::string(28, 'o'), "pw");
    EXPECT_EQ(+logon.dwPlazaVersion, 0x06090003u);
    EXPECT_EQ(std::string(logon.szAccounts), "WeiXin" + std::string(25, 'o'));
    EXPECT_STREQ(logon.szPassword, "pw");
    EXPECT_EQ(+logon.wLogonFlag, 3);
    EXPECT_EQ(+logon.wReserved, 0);

    std::string nickName;
    // Eleven times two characters make 22, which would need 44 bytes in GB18030. Only 15 fit into
    // 30 bytes.
    for (int i = 0; i < 11; ++i) nickName += kUtf8NickName;  // 66 bytes
    const CMD_GP_RegisterAccounts record = plaza::makeRegisterAccounts("acc", "pw", nickName);
    // Sent in GB18030 (two bytes a character here), cut to whole characters within 30 bytes.
    std::string wireName;
    // Builds the expected 15 characters: seven pairs of 4 bytes and the first character of an
    // eighth, 28 + 2 = 30 bytes.
    for (int i = 0; i < 7; ++i) wireName += kGbNickName;
    wireName += std::string(kGbNickName, 2);
    EXPECT_EQ(std::string(record.szNickName), wireName);
    EXPECT_EQ(+record.cbRegisterFlag, 3);
    EXPECT_STREQ(record.szAccounts, "acc");
}

}  // namespace
