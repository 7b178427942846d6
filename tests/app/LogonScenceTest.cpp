// The logon screen: the agreement box, the review answer, the polling, the marquee hand-over, the buttons'
// guard, the automatic registration and the guest identity in process; then the guest and WeChat roads to
// the home screen against a spawned devserver on loopback.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <regex>
#include <set>

#include "../devserver/DevServerTestSupport.h"
#include "ShellFixture.h"
#include "app/KXHomeScence.h"
#include "app/KXLogonScence.h"
#include "app/Pop_UpDate.h"
#include "app/shell/UserInfo.h"
#include "plaza/DF.h"
#include "plaza/GPIndividualMission.h"
#include "plaza/TextField.h"
#include "tests/support/LogCapture.h"
#include "ui/NoticeMsg.h"

namespace {

using apptest::ShellTest;

class LogonScenceTest : public ShellTest {
protected:
    // The client started with the login server on port (a closed one by default) and the guest switch.
    void startClient(uint16_t port, int freeLogon) {
        const std::string values = valuesFile(
            "logon.xml",
            "<ScriptValueStr Key=\"address\" Value=\"127.0.0.1\"/>\n<ScriptValueInt Key=\"Port\" Value=\"" +
                std::to_string(port) + "\"/>\n<ScriptValueInt Key=\"FreeLogon\" Value=\"" +
                std::to_string(freeLogon) + "\"/>");
        ASSERT_NE(start({values}), nullptr);
    }
    KXLogonScence& logon() { return KXLogonScence::Instance(); }
    std::string topMessage() { return WidgetFun::getText(&NoticeMsg::Instance(), "TopMsg"); }
    bool visible(const char* name) { return WidgetFun::isWidgetVisble(&logon(), name); }
    // A login server that accepts connections and never answers, so that no reply and no network error
    // comes while a test runs.
    uint16_t silentServer() {
        m_silent = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_silent < 0 || ::bind(m_silent, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_silent, 16) != 0 ||
            ::getsockname(m_silent, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            ADD_FAILURE() << "no loopback listener";
        return ntohs(address.sin_port);
    }
    void TearDown() override {
        ShellTest::TearDown();
        if (m_silent >= 0) ::close(m_silent);
    }
    int m_silent = -1;
};

TEST_F(LogonScenceTest, TheAgreementBoxEnablesTheWeChatButton) {
    startClient(silentServer(), 0);
    engine::Node* button = WidgetFun::getChildWidget(&logon(), "Button_WeiXinLogon");
    EXPECT_TRUE(WidgetFun::isChecked(&logon(), "Button_UserXieYiCheak"));
    WidgetFun::setChecked(&logon(), "Button_UserXieYiCheak", false);
    logon().DBButton_CheckBox(nullptr, nullptr);
    EXPECT_FALSE(WidgetFun::isEnabled(button));
    WidgetFun::setChecked(&logon(), "Button_UserXieYiCheak", true);
    logon().DBButton_CheckBox(nullptr, nullptr);
    EXPECT_TRUE(WidgetFun::isEnabled(button));
}

TEST_F(LogonScenceTest, TheReviewAnswerShowsTheButtonsAndVersionSixOpensTheUpdatePrompt) {
    startClient(silentServer(), 1);
    KXScenceManager::Instance().InLogonScence();
    EXPECT_FALSE(visible("Button_WeiXinLogon"));
    EXPECT_FALSE(visible("Button_FreeLogon"));
    CMD_MB_IsIosShenHe answer{};
    answer.dwVersion = 5;
    logon().onGPBackGameIOSResult(&answer);
    EXPECT_TRUE(visible("Button_WeiXinLogon"));
    EXPECT_TRUE(visible("Button_FreeLogon")) << "\"FreeLogon\" is 1";
    EXPECT_FALSE(Pop_UpDate::Instance().widgetIsVisible());
    answer.dwVersion = 6;
    logon().onGPBackGameIOSResult(&answer);
    EXPECT_TRUE(WidgetFun::isWidgetVisble(&Pop_UpDate::Instance(), "Pop_UpdatePlane"));
    EXPECT_FALSE(WidgetFun::isWidgetVisble(&Pop_UpDate::Instance(), "XJBZ_Plane"));
}

TEST_F(LogonScenceTest, TheShippedClientKeepsTheGuestButtonHiddenAndRefusesAGuestLogon) {
    startClient(silentServer(), 0);
    KXScenceManager::Instance().InLogonScence();
    CMD_MB_IsIosShenHe answer{};
    logon().onGPBackGameIOSResult(&answer);
    EXPECT_FALSE(visible("Button_FreeLogon"));
    uitest::LogCapture log;
    logon().Button_FreeLogon(nullptr, nullptr);
    EXPECT_TRUE(logon().buttonsEnabled()) << "no logon started";
    EXPECT_EQ(log.countStartingWith("KXLogonScence: guest logon refused"), 1u);
}

TEST_F(LogonScenceTest, WithoutAReviewAnswerTheQuestionRepeatsAndTheLinkNoticeShowsOnce) {
    startClient(silentServer(), 0);
    KXScenceManager::Instance().InLogonScence();
    const std::string linkError = utility::getScriptString("NetLinkError");
    ASSERT_FALSE(linkError.empty());
    // Polls come every second: by two seconds at most two, so no notice yet; the third shows it.
    seconds(1.875f);
    EXPECT_NE(topMessage(), linkError);
    EXPECT_TRUE(backend.runFramesUntil([&] { return topMessage() == linkError; }, 24));
    NoticeMsg::Instance().ShowTopMsg("other");
    seconds(4.0f);
    EXPECT_EQ(topMessage(), "other");
    EXPECT_FALSE(logon().reviewAnswered());
}

// The mission hands over at most what it received; the scene converts exactly nCount texts, each bounded
// by its 128-byte field even when the field has no terminator.
TEST_F(LogonScenceTest, TheMarqueeTakesExactlyTheCountOfBoundedTexts) {
    startClient(silentServer(), 0);
    auto message = std::make_unique<CMD_GP_SysMessage>();
    std::memset(message.get(), 0, sizeof *message);
    message->nCount = 2;
    std::memset(message->szString[0], 'A', SYS_MESSAGE_TEXT);
    std::strcpy(message->szString[1], "B");
    std::strcpy(message->szString[2], "C");
    logon().onGPBackGamePaoMaDengResult(message.get());
    EXPECT_EQ(KXHomeScence::Instance().marqueeTexts(),
              (std::vector<std::string>{std::string(SYS_MESSAGE_TEXT, 'A'), "B"}));
    message->nCount = -3;
    logon().onGPBackGamePaoMaDengResult(message.get());
    EXPECT_TRUE(KXHomeScence::Instance().marqueeTexts().empty());
}

TEST_F(LogonScenceTest, ASecondRefusalForWantOfAnAccountShowsTheServersTextInsteadOfRegisteringAgain) {
    startClient(silentServer(), 0);
    WxUserInfo user;
    user.openid = "openid-of-a-new-player";
    user.nickname = "player";
    logon().onWxLoginSuccess(user);
    EXPECT_FALSE(logon().buttonsEnabled());
    logon().onGPLoginFailure(1, "no such account");
    EXPECT_NE(topMessage(), "no such account") << "the first refusal registers";
    EXPECT_FALSE(logon().buttonsEnabled());
    logon().onGPLoginFailure(3, "registration refused");
    EXPECT_EQ(topMessage(), "registration refused");
    EXPECT_TRUE(logon().buttonsEnabled());
    // A new attempt may register once again.
    logon().onWxLoginSuccess(user);
    logon().onGPLoginFailure(1, "no such account");
    EXPECT_NE(topMessage(), "no such account");
}

TEST_F(LogonScenceTest, TheButtonsAreGuardedWhileALogonRuns) {
    startClient(silentServer(), 1);
    KXScenceManager::Instance().InLogonScence();
    EXPECT_TRUE(logon().buttonsEnabled());
    logon().Button_WeiXinLogon(nullptr, nullptr);
    EXPECT_FALSE(logon().buttonsEnabled());
    // A tap while the first logon runs starts nothing.
    logon().Button_FreeLogon(nullptr, nullptr);
    EXPECT_TRUE(logon().weiXinUser().openid.empty());
    // The desktop bridge refuses the WeChat authorisation from its own thread.
    ASSERT_TRUE(backend.runner().runUntil([&] { return logon().buttonsEnabled(); }, 5.0));
    EXPECT_EQ(topMessage(), utility::getScriptString("WeiXinLoginFail"));

    logon().onWxLoginSuccess(WxUserInfo{"someone", "nick", 1, "", "", "", "", ""});
    EXPECT_FALSE(logon().buttonsEnabled());
    logon().onGPError(0);
    EXPECT_TRUE(logon().buttonsEnabled());
    EXPECT_EQ(topMessage(), utility::getScriptString("NetError"));

    logon().onWxLoginSuccess(WxUserInfo{"someone", "nick", 1, "", "", "", "", ""});
    logon().onGPLoginFailure(7, "locked");
    EXPECT_TRUE(logon().buttonsEnabled());

    logon().onWxLoginSuccess(WxUserInfo{"someone", "nick", 1, "", "", "", "", ""});
    logon().EnterScence();
    EXPECT_TRUE(logon().buttonsEnabled());
}

TEST_F(LogonScenceTest, GuestNamesAreTwentyBase32CharactersOfTheRandomBits) {
    std::array<unsigned char, 13> bits{};
    EXPECT_EQ(KXLogonScence::guestNameFromBits(bits), "Guest" + std::string(20, 'A'));
    bits.fill(0xFF);
    EXPECT_EQ(KXLogonScence::guestNameFromBits(bits), "Guest" + std::string(20, '7'));
    // 0b00001 00010 00011 ... : the characters B, C, D follow the bits' order.
    bits = {0x08, 0x86, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(KXLogonScence::guestNameFromBits(bits).substr(0, 10), "GuestBCDEA");
    // Only 100 bits are used: the last four bits of the thirteenth byte change nothing.
    bits = {};
    bits[12] = 0x0F;
    EXPECT_EQ(KXLogonScence::guestNameFromBits(bits), "Guest" + std::string(20, 'A'));
}

TEST_F(LogonScenceTest, TheGuestIdentityIsKeptAndAMissingPartMakesANewOne) {
    const KXLogonScence::GuestIdentity first = KXLogonScence::guestIdentity();
    EXPECT_TRUE(std::regex_match(first.name, std::regex("Guest[A-Z2-7]{20}")));
    EXPECT_TRUE(std::regex_match(first.secret, std::regex("[0-9a-f]{32}")));
    EXPECT_LE(std::string("WeiXin").size() + first.name.size(), 31u) << "fits the account field";
    const KXLogonScence::GuestIdentity again = KXLogonScence::guestIdentity();
    EXPECT_EQ(again.name, first.name);
    EXPECT_EQ(again.secret, first.secret);

    engine::Settings::instance().setString(KXLogonScence::kGuestSecretKey, "");
    const KXLogonScence::GuestIdentity noSecret = KXLogonScence::guestIdentity();
    EXPECT_NE(noSecret.name, first.name);
    EXPECT_FALSE(noSecret.secret.empty());
    engine::Settings::instance().setString(KXLogonScence::kGuestNameKey, "");
    EXPECT_NE(KXLogonScence::guestIdentity().name, noSecret.name);
    engine::Settings::instance().remove(KXLogonScence::kGuestKnownKey);
    EXPECT_FALSE(KXLogonScence::guestIdentity().name.empty());
}

TEST_F(LogonScenceTest, TheSharedPasswordIsTheDeploymentsFourteenCharacters) {
    EXPECT_EQ(KXLogonScence::sharedPassword().size(), 14u);
}

TEST_F(LogonScenceTest, NicknamesLeaveInGb18030CutOnACharacterBoundary) {
    // "中" is D6 D0 in GB18030; "À" takes four bytes (81 30 86 38).
    std::string cjk;
    for (int i = 0; i < 16; ++i) cjk += "中";
    EXPECT_EQ(plaza::nickNameToWire(cjk, 30).size(), 30u);
    EXPECT_EQ(plaza::nickNameToWire(cjk, 30).substr(0, 2), "\xD6\xD0");
    EXPECT_EQ(plaza::nickNameToWire("abc" + cjk, 30).size(), 29u) << "no half character at the end";
    EXPECT_EQ(plaza::nickNameToWire(std::string(28, 'a') + "À", 30), std::string(28, 'a'));
    EXPECT_EQ(plaza::nickNameToWire(std::string(26, 'a') + "À", 30),
              std::string(26, 'a') + "\x81\x30\x86\x38");
    EXPECT_EQ(plaza::nickNameToWire("\xFF\xFE", 30), "") << "not UTF-8";
    EXPECT_EQ(plaza::nickNameToWire("", 30), "");
    const CMD_GP_RegisterAccounts record = plaza::makeRegisterAccounts("WeiXinx", "pw", cjk);
    EXPECT_EQ(std::string(record.szNickName), plaza::nickNameToWire(cjk, 30));

    // A nickname change carries the same form in its nickname entry.
    tagModifyIndividual change{};
    plaza::copyTextField(change.szNickName, "中文");
    const std::vector<char> request = CGPIndividualMission::buildModifyRequest(change);
    const std::string bytes(request.begin(), request.end());
    EXPECT_NE(bytes.find("\xD6\xD0\xCE\xC4"), std::string::npos);
    EXPECT_EQ(bytes.find("中文"), std::string::npos) << "no UTF-8 on the wire";
}

// ---- Against the devserver ------------------------------------------------------------------------------

class LogonRoadTest : public LogonScenceTest {
protected:
    void SetUp() override {
        LogonScenceTest::SetUp();
        ASSERT_TRUE(m_server.start()) << m_server.log();
    }
    bool reachHome() {
        return backend.runner().runUntil(
            [&] {
                return KXHomeScence::Instance().isVisible() && !KXLogonScence::Instance().isVisible() &&
                       CGlobalUserInfo::getGameID() != 0;
            },
            15.0);
    }
    devserver::testing::TemporaryDirectory m_directory;
    devserver::testing::SpawnedServer m_server{m_directory};
};

TEST_F(LogonRoadTest, AGuestRegistersOnFirstUseAndComesBackAsTheSameAccount) {
    startClient(m_server.port(), 1);
    KXScenceManager::Instance().InLogonScence();
    ASSERT_TRUE(backend.runner().runUntil([&] { return logon().reviewAnswered(); }, 10.0)) << m_server.log();
    ASSERT_TRUE(visible("Button_FreeLogon"));
    uitest::LogCapture log;
    logon().Button_FreeLogon(nullptr, nullptr);
    ASSERT_TRUE(reachHome()) << m_server.log();
    const std::string name = engine::Settings::instance().getString(KXLogonScence::kGuestNameKey);
    EXPECT_EQ(CGlobalUserInfo::getAccounts(), "WeiXin" + name);
    EXPECT_EQ(WidgetFun::getText(&KXHomeScence::Instance(), "HomeName"), name);
    EXPECT_TRUE(
        std::regex_match(WidgetFun::getText(&KXHomeScence::Instance(), "HomeID"), std::regex("[0-9]{6}")));
    const uint32_t userId = CGlobalUserInfo::getUserID();
    // Neither the secret nor the digest that is sent reaches the log.
    const std::string secret = engine::Settings::instance().getString(KXLogonScence::kGuestSecretKey);
    const std::string digest = DF::MD5Encrypt(secret.c_str());
    for (const std::string& line : log.lines()) {
        EXPECT_EQ(line.find(secret), std::string::npos) << line;
        EXPECT_EQ(line.find(digest), std::string::npos) << line;
    }

    // The same device later: a new client process, the same settings file.
    KXScenceManager::DestroyAll();
    CGlobalUserInfo::GetInstance()->ResetUserInfoData();
    startClient(m_server.port(), 1);
    KXScenceManager::Instance().InLogonScence();
    ASSERT_TRUE(backend.runner().runUntil([&] { return logon().reviewAnswered(); }, 10.0));
    logon().Button_FreeLogon(nullptr, nullptr);
    ASSERT_TRUE(reachHome()) << m_server.log();
    EXPECT_EQ(CGlobalUserInfo::getUserID(), userId);
}

// "WeiXin" and a 28-character openid are 34 bytes for a 32-byte account field: the shared builders cut
// the name the same way for the logon and the registration, so the new account logs on at once.
TEST_F(LogonRoadTest, AWeChatPlayerWithALongOpenidAndACjkNicknameIsRegisteredAndLoggedOn) {
    startClient(m_server.port(), 0);
    WxUserInfo user;
    user.openid = "oAbCdEfGhIjKlMnOpQrStUvWxYz1";
    ASSERT_EQ(user.openid.size(), 28u);
    for (int i = 0; i < 20; ++i) user.nickname += "中";
    user.sex = 1;
    user.headimgurl = "https://head.invalid/u/0";
    uitest::LogCapture log;
    logon().onWxLoginSuccess(user);
    ASSERT_TRUE(reachHome()) << m_server.log();
    // The shared password and its digest stay out of the log.
    const std::string password = KXLogonScence::sharedPassword();
    const std::string digest = DF::MD5Encrypt(password.c_str());
    for (const std::string& line : log.lines()) {
        EXPECT_EQ(line.find(password), std::string::npos) << line;
        EXPECT_EQ(line.find(digest), std::string::npos) << line;
    }
    EXPECT_EQ(log.count("UserInfo::setUserIDAndHeadUrl head.invalid sex = 0"), 1u);
    EXPECT_EQ(CGlobalUserInfo::getAccounts(), ("WeiXin" + user.openid).substr(0, 31));
    // The devserver refuses a nickname that is not GB18030, so reaching home shows the conversion; the
    // user data keeps the name in a 32-byte UTF-8 field: 10 of the 15 characters that were sent.
    std::string ten;
    for (int i = 0; i < 10; ++i) ten += "中";
    EXPECT_EQ(CGlobalUserInfo::getNickName(), ten);
    EXPECT_EQ(CGlobalUserInfo::getGender(), 0);
}

}  // namespace
