// Global user data, parameters, DF, the text-field rules and the login-server address.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "plaza/CMD_LogonServer.h"
#include "plaza/DF.h"
#include "plaza/GlobalUserInfo.h"
#include "plaza/LoginServerAddress.h"
#include "plaza/ParameterGlobal.h"
#include "plaza/TextField.h"

namespace {

// Stands in for the real listener and only counts, so a test can tell how many notifications the
// static calls of CGlobalUserInfo sent. A test makes one as a local and hands over its address
// with setSink.
class CountingSink : public GlobalUserInfoSink {
public:
    void upPlayerInfo() override { ++updates; }
    void LoginSucess() override { ++logons; }
    int updates = 0;
    int logons = 0;
};

class GlobalUserInfoTest : public ::testing::Test {
protected:
    // The user data and the sink pointer are shared by the whole process, so each test starts from
    // wiped data and no sink, whatever ran before it.
    void SetUp() override {
        CGlobalUserInfo::GetInstance()->ResetUserInfoData();
        CGlobalUserInfo::setSink(nullptr);
    }
    // The sinks are locals of the test bodies, so the global pointer is dropped here before a
    // later test could notify through it.
    void TearDown() override { CGlobalUserInfo::setSink(nullptr); }
};

TEST_F(GlobalUserInfoTest, TheInstanceExistsFromStartUp) {
    CGlobalUserInfo* instance = CGlobalUserInfo::GetInstance();
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(CGlobalUserInfo::GetInstance(), instance);
    // The zero ID and the empty name are the state that the reset in SetUp leaves behind.
    EXPECT_EQ(CGlobalUserInfo::getUserID(), 0u);
    EXPECT_EQ(CGlobalUserInfo::getNickName(), "");
}

// Calls made before a sink is set are dropped, not queued. Each setter sends one upPlayerInfo, so
// setUserScore and setUserInsure give 2 updates; a stored early call would make it 3, and the
// logons 2.
TEST_F(GlobalUserInfoTest, NotificationsWithoutASinkDoNothing) {
    CGlobalUserInfo::upPlayerInfo();
    CGlobalUserInfo::LoginSucess();
    CountingSink sink;
    CGlobalUserInfo::setSink(&sink);
    CGlobalUserInfo::setUserScore(5);
    CGlobalUserInfo::setUserInsure(6);
    CGlobalUserInfo::LoginSucess();
    EXPECT_EQ(sink.updates, 2);
    EXPECT_EQ(sink.logons, 1);
    EXPECT_EQ(CGlobalUserInfo::getUserScore(), 5);
    EXPECT_EQ(CGlobalUserInfo::getUserInsure(), 6);
}

// The limit is 32 bytes: 40 come in and 32 stay. The shorter name then goes over a full field, so
// its end must be marked at index 5, or the old x characters would show behind it.
TEST_F(GlobalUserInfoTest, SetNickNameKeepsAtMost32Characters) {
    CGlobalUserInfo::setNickName(std::string(40, 'x'));
    EXPECT_EQ(CGlobalUserInfo::getNickName(), std::string(32, 'x'));
    CGlobalUserInfo::setNickName("short");
    EXPECT_EQ(CGlobalUserInfo::getNickName(), "short");
    EXPECT_EQ(CGlobalUserInfo::GetInstance()->GetGlobalUserData()->szNickName[5], '\0');
}

// A full nickname field has no terminator; the password lies right behind it.
TEST_F(GlobalUserInfoTest, AFullNickNameNeverRunsIntoThePassword) {
    tagGlobalUserData* user = CGlobalUserInfo::GetInstance()->GetGlobalUserData();
    // Seven bytes are the six letters and their terminator. With 32 characters in the nickname, a
    // getter that looked for a terminator would run on into this text, so it has to stop at the
    // field size.
    std::memcpy(user->szPassword, "secret", 7);
    CGlobalUserInfo::setNickName(std::string(32, 'n'));
    CGlobalUserInfo::setAccounts(std::string(32, 'a'));
    EXPECT_EQ(CGlobalUserInfo::getNickName(), std::string(32, 'n'));
    EXPECT_EQ(CGlobalUserInfo::getAccounts(), std::string(32, 'a'));
}

// The 11 characters take 3 bytes each. A plain cut at 32 would keep two bytes of the last one, so
// the cut falls back to 30 bytes, which is ten whole characters.
TEST_F(GlobalUserInfoTest, SetNickNameCutsUtf8OnACharacterBoundary) {
    std::string name;
    for (int i = 0; i < 11; ++i) name += "\xE4\xB8\xAD";  // 33 bytes
    CGlobalUserInfo::setNickName(name);
    EXPECT_EQ(CGlobalUserInfo::getNickName(), name.substr(0, 30));
}

TEST(TextField, Utf8CutLengthNeverEndsInsideASequence) {
    // The literal is in two parts because a hex escape takes every hex digit that follows: written
    // as one, the final c would become part of \xAD.
    const std::string text =
        "ab\xE4\xB8\xAD"
        "c";  // a b U+4E2D c
    EXPECT_EQ(plaza::utf8CutLength(text, 10), 6u);
    EXPECT_EQ(plaza::utf8CutLength(text, 5), 5u);
    // The three-byte character fills offsets 2 to 4. A limit of 4 or 3 would end inside it, so
    // both go back to 2, while 5 ends just behind it and stays.
    EXPECT_EQ(plaza::utf8CutLength(text, 4), 2u);
    EXPECT_EQ(plaza::utf8CutLength(text, 3), 2u);
    EXPECT_EQ(plaza::utf8CutLength(text, 0), 0u);
}

// The field holds 32 bytes and one is needed for the terminator, so 31 of the 34 bytes remain. A
// name of exactly 31 bytes fits without loss.
TEST(TextField, ALongAccountNameIsCutTo31BytesWithATerminator) {
    char field[32];
    const std::string account = "WeiXin" + std::string(28, 'o');  // 34 bytes
    plaza::copyAccountsField(field, account);
    EXPECT_EQ(std::string(field), account.substr(0, 31));
    char exact[32];
    plaza::copyAccountsField(exact, account.substr(0, 31));
    EXPECT_EQ(std::string(exact), account.substr(0, 31));
}

// The text runs from the offset to the end of the payload, here offset 4 to size 7. An offset
// equal to the size gives an empty text, and so does one beyond it: with size 2 and offset 4, an
// unsigned subtraction would wrap to a huge length.
TEST(TextField, PayloadTextsAreBoundedByThePayload) {
    const char payload[] = {1, 2, 3, 4, 'a', 'b', 'c'};  // no terminator
    EXPECT_EQ(plaza::readPayloadText(payload, sizeof payload, 4), "abc");
    EXPECT_EQ(plaza::readPayloadText(payload, sizeof payload, 7), "");
    EXPECT_EQ(plaza::readPayloadText(payload, 2, 4), "");
}

TEST(ParameterGlobal, RecordsAreCreatedOnceWithDefaults) {
    // Records live in the shared object, so older ones go first; otherwise the defaults below
    // could be read from a record that was already changed.
    CParameterGlobal::purge();
    tagGameKind kind;
    std::memset(&kind, 0, sizeof kind);
    kind.wKindID = 310;
    CParameterGame* game = CParameterGlobal::shared()->GetParameterGame(&kind);
    ASSERT_NE(game, nullptr);
    EXPECT_EQ(CParameterGlobal::shared()->GetParameterGame(&kind), game);
    EXPECT_EQ(game->m_wMaxFleeRate, 5000);
    EXPECT_EQ(game->m_lMaxGameScore, 2147483647);
    // The lower limit is two above the smallest 32-bit integer, so it is not the upper limit with
    // its sign turned.
    EXPECT_EQ(game->m_lMinGameScore, -2147483646);
    EXPECT_FALSE(game->m_bLimitGameScore);
    EXPECT_EQ(CParameterGlobal::shared()->GetParameterGame(nullptr), nullptr);

    tagGameServer server;
    std::memset(&server, 0, sizeof server);
    server.wServerID = 4;
    CParameterServer* parameters = CParameterGlobal::shared()->GetParameterServer(&server);
    EXPECT_EQ(CParameterGlobal::shared()->GetParameterServer(&server), parameters);
    EXPECT_FALSE(CParameterGlobal::shared()->isLimitCompanion());
    EXPECT_FALSE(CParameterGlobal::shared()->isNotifyUserInOut());
    CParameterGlobal::purge();
}

// The same object is filled three times, so each call must replace the earlier name. Null clears
// it too and does not leave the 15 letters standing.
TEST(ParameterGlobal, InitParameterStopsAtThePointOrAfter15Characters) {
    CParameterGame game;
    game.InitParameter("abc.def");
    EXPECT_STREQ(game.m_szKindName, "abc");
    game.InitParameter("abcdefghijklmnopqrst");
    EXPECT_STREQ(game.m_szKindName, "abcdefghijklmno");
    game.InitParameter(nullptr);
    EXPECT_STREQ(game.m_szKindName, "");
}

TEST(GlobalUnits, DefaultsAreRestored) {
    CGlobalUnits units;
    // Switch 0 is off by default, so turning it on gives DefaultParameter something to undo.
    units.m_bSwitch[0] = true;
    units.DefaultParameter();
    const bool expected[8] = {false, true, true, true, false, false, true, true};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(units.m_bSwitch[i], expected[i]) << i;
}

TEST(DF, FixedFactsAndInitialisedValues) {
    EXPECT_EQ(DF::GetPlazaVersion(), 0x06090003u);
    EXPECT_EQ(DF::GetFrameVersion(), 0x06060003u);
    EXPECT_EQ(DF::GetDeviceType(), 0x10);
    DF::shared()->init(310, 4, 0x06060003, "Game");
    EXPECT_EQ(DF::GetGameKindID(), 310);
    EXPECT_EQ(DF::GetPlazzKindID(), 310);
    EXPECT_EQ(DF::GetGamePlayer(), 4);
    EXPECT_EQ(DF::GetGameVersion(), 0x06060003u);
    char name[64];
    DF::GetGameName(name);
    EXPECT_STREQ(name, "Game");
    // The name is cut to 32 characters on storing or reading, since the 64-byte buffer has room
    // for all 40.
    DF::shared()->init(310, 4, 1, std::string(40, 'g').c_str());
    DF::GetGameName(name);
    EXPECT_EQ(std::string(name), std::string(32, 'g'));
    // No length is passed, yet the result respects the array: five bytes take four letters and the
    // terminator.
    char small[5];
    DF::GetGameName(small);
    EXPECT_STREQ(small, "gggg");
    EXPECT_STREQ(DF::GetMachineID(), "");
}

TEST(DF, MD5EncryptGivesTheHexDigest) {
    EXPECT_STREQ(DF::MD5Encrypt("abc"), "900150983cd24fb0d6963f7d28e17f72");
    // Empty input is hashed like any other text and gives the MD5 digest of zero bytes, not an
    // empty string.
    EXPECT_STREQ(DF::MD5Encrypt(""), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(LoginServerAddress, DefaultsAndOverrides) {
    // The environment of the machine may already hold these variables, so they go before the
    // defaults are checked.
    unsetenv(plaza::kLoginAddressVariable);
    unsetenv(plaza::kLoginPortVariable);
    EXPECT_EQ(plaza::loginServerAddress(), "127.0.0.1");
    EXPECT_EQ(plaza::loginServerPort(), LOGON_SERVER_DEFAULT_PORT);
    setenv(plaza::kLoginAddressVariable, "localhost", 1);
    setenv(plaza::kLoginPortVariable, "9123", 1);
    EXPECT_EQ(plaza::loginServerAddress(), "localhost");
    EXPECT_EQ(plaza::loginServerPort(), 9123);
    // Each text breaks the port rule differently: below 1, above 65535, trailing letters, a sign,
    // and a number too large for 64 bits. All of them give the default port, not a part of the
    // number such as 12.
    for (const char* bad : {"0", "65536", "12ab", "-5", "99999999999999999999"}) {
        setenv(plaza::kLoginPortVariable, bad, 1);
        EXPECT_EQ(plaza::loginServerPort(), LOGON_SERVER_DEFAULT_PORT) << bad;
    }
    unsetenv(plaza::kLoginAddressVariable);
    unsetenv(plaza::kLoginPortVariable);
}

}  // namespace
