// The shell's edges without a server: the WeChat logon's malformed and unconfigured authorisations and its
// failure path, the head pictures' default for an unlisted host, and the update prompt's confirm button.
#include <gtest/gtest.h>

#include "ShellFixture.h"
#include "app/ImagicDownManager.h"
#include "app/MissionWeiXin.h"
#include "app/Pop_UpDate.h"
#include "engine/render/Sprite.h"
#include "tests/support/LogCapture.h"

namespace {

using apptest::ShellTest;

// Calls the shell's singletons directly and checks what they leave behind: texts in a sink,
// captured log lines, settings, or a sprite's texture. The fixture first starts the client's layer
// in the base class's scene, then hands its own sink to MissionWeiXin, so failures land in a
// vector the tests can compare. Where the log matters, the capture is created before the call it
// watches. No frame is run between a call and its checks, so the effects must be there when the
// call returns.
struct FailSink : IWeiXinMissionSink {
    void onWxLoginFail(std::string text) override { failures.push_back(std::move(text)); }
    std::vector<std::string> failures;
};

class StandInTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        ASSERT_NE(start(), nullptr);
        // Set after start(), so a sink installed during start-up, if there is one, is replaced.
        MissionWeiXin::Instance().setMissionSink(&sink);
    }
    FailSink sink;
};

TEST_F(StandInTest, AnAuthorisationTextOfOtherThanFourFieldsIsLoggedAndDropped) {
    uitest::LogCapture log;
    // Splits at the colons into three fields, one short of the four needed. The text is dropped
    // with a log line and the sink hears nothing.
    MissionWeiXin::Instance().Req_Access_token("app:secret:code");
    EXPECT_EQ(log.count("if (kVector.size() != 4)"), 1u);
    EXPECT_TRUE(sink.failures.empty());
}

TEST_F(StandInTest, AWellFormedAuthorisationEndsAsAFailedLogonWithoutLoggingIt) {
    uitest::LogCapture log;
    MissionWeiXin::Instance().WxLoginGetAccessToken("appid:appsecret-value:auth-code:authorization_code");
    EXPECT_EQ(sink.failures.size(), 1u);
    // The second field is the secret, so no captured line may contain it.
    for (const std::string& line : log.lines())
        EXPECT_EQ(line.find("appsecret-value"), std::string::npos) << line;
}

TEST_F(StandInTest, ARefusedAuthorisationReachesTheSink) {
    MissionWeiXin::Instance().WxLoginGetFailToken("denied");
    EXPECT_EQ(sink.failures, std::vector<std::string>{"denied"});
    MissionWeiXin::Instance().setMissionSink(nullptr);
    // With the sink removed the call must neither crash nor reach the old sink; its count stays at
    // the one failure from above.
    MissionWeiXin::Instance().Req_Fail_token("nobody listens");
    EXPECT_EQ(sink.failures.size(), 1u);
}

TEST_F(StandInTest, AScreenCaptureIsSharedOnlyWhenItSucceeded) {
    uitest::LogCapture log;
    MissionWeiXin::Instance().captureScreen(false, m_data + "/shot.png", 0);
    EXPECT_EQ(log.count("MissionWeiXin captureScreen failed!"), 1u);
    EXPECT_EQ(log.countStartingWith("JniFun call ShareImageWX"), 0u);
    MissionWeiXin::Instance().captureScreen(true, m_data + "/absent.png", 1);
    EXPECT_EQ(log.count("MissionWeiXin captureScreen:" + m_data + "/absent.png"), 1u);
    EXPECT_EQ(log.count("JniFun call ShareImageWX error!"), 1u)
        << "the bridge was asked, and the file is missing";
}

TEST_F(StandInTest, ForgettingTheTokensClearsBoth) {
    engine::Settings::instance().setString("access_token", "a");
    engine::Settings::instance().setString("refresh_token", "r");
    MissionWeiXin::Instance().restWeiXin();
    EXPECT_EQ(engine::Settings::instance().getString("access_token"), "");
    EXPECT_EQ(engine::Settings::instance().getString("refresh_token"), "");
}

TEST_F(StandInTest, EveryHeadPictureIsTheDefaultOne) {
    engine::Sprite* sprite = engine::Sprite::create("public/Logo.png");
    ASSERT_NE(sprite, nullptr);
    scene->addChild(sprite);
    const engine::Size before = sprite->getContentSize();
    ImagicDownManager::Instance().addDown(sprite, "https://head.invalid/u/0", 7, true);
    EXPECT_EQ(sprite->getTexture(),
              engine::TextureCache::instance().addImage(ImagicDownManager::kDefaultHead));
    // The default picture may have another size than the logo, so the scale has to make up for it:
    // a texture twice as wide would need a scale of 0.5.
    EXPECT_NEAR(sprite->getContentSize().width * sprite->getScaleX(), before.width, 0.5) << "keeps its size";
}

TEST_F(StandInTest, TheUpdatePromptsConfirmOpensTheScriptPage) {
    uitest::LogCapture log;
    Pop_UpDate::Instance().Button_queren(nullptr, nullptr);
    // The shipped deployment names no page, and the bridge opens only https addresses.
    EXPECT_EQ(log.count("JniFun call showWebView error!"), 1u);
}

}  // namespace
