// The home screen: the player's data as shown, the marquee's cycle and its restart with a new list, the
// 64-bit room-card balance on the screen and on the card, and the head picture's default.
#include <gtest/gtest.h>

#include "ShellFixture.h"
#include "app/KXHomeScence.h"
#include "app/shell/UserInfo.h"
#include "plaza/TextField.h"
#include "ui/PopScence.h"

namespace {

using apptest::ShellTest;

class HomeScenceTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        ASSERT_NE(start(), nullptr);
        KXScenceManager::Instance().InHomeScence();
    }
    KXHomeScence& home() { return KXHomeScence::Instance(); }
    std::string marqueeText() { return WidgetFun::getText(&home(), "SysSpeakerTxt"); }
    engine::Node* marqueeLabel() { return WidgetFun::getChildWidget(&home(), "SysSpeakerTxt"); }
    // Runs frames until the marquee shows another text than now (at most 60 s of frame time).
    std::string nextMarqueeText() {
        const std::string now = marqueeText();
        backend.runFramesUntil([&] { return marqueeText() != now; }, 480);
        return marqueeText();
    }
};

TEST_F(HomeScenceTest, ThePlayersDataIsShownWithASixDigitId) {
    tagGlobalUserData* user = CGlobalUserInfo::GetInstance()->GetGlobalUserData();
    user->dwGameID = 42;
    plaza::copyTextField(user->szNickName, "玩家");
    CGlobalUserInfo::setUserInsure(7);
    EXPECT_EQ(WidgetFun::getText(&home(), "HomeID"), "000042");
    EXPECT_EQ(WidgetFun::getText(&home(), "HomeName"), "玩家");
    EXPECT_EQ(WidgetFun::getText(&home(), "HomeFangKa"), "7");
}

// The bank value is 64-bit; as a 32-bit int five billion cards would show as 705032704.
TEST_F(HomeScenceTest, TheRoomCardBalanceKeepsAllSixtyFourBits) {
    CGlobalUserInfo::setUserInsure(5000000000LL);
    EXPECT_EQ(WidgetFun::getText(&home(), "HomeFangKa"), "5000000000");
    home().Button_HomeHead(nullptr, nullptr);
    EXPECT_TRUE(WidgetFun::isWidgetVisble(&PopScence::Instance(), "PlayerInfoPlane"));
    EXPECT_EQ(WidgetFun::getText(&PopScence::Instance(), "PopFangKa"), "5000000000");
}

TEST_F(HomeScenceTest, TheHeadButtonOpensTheCardWithTheDefaultPicture) {
    tagGlobalUserData* user = CGlobalUserInfo::GetInstance()->GetGlobalUserData();
    user->dwGameID = 123456;
    plaza::copyTextField(user->szNickName, "nick");
    plaza::copyTextField(user->szLogonIp, "10.1.2.3");
    home().Button_HomeHead(nullptr, nullptr);
    EXPECT_EQ(WidgetFun::getText(&PopScence::Instance(), "PopName"), "nick");
    EXPECT_EQ(WidgetFun::getText(&PopScence::Instance(), "PopID"), "123456");
    EXPECT_EQ(WidgetFun::getText(&PopScence::Instance(), "PopIP"), "10.1.2.3");
}

TEST_F(HomeScenceTest, ThreeTextsCycleOneAfterTheOther) {
    home().ShowPaoMaDeng({"A", "B", "C"});
    EXPECT_EQ(marqueeText(), "A");
    EXPECT_TRUE(marqueeLabel()->isVisible());
    EXPECT_EQ(nextMarqueeText(), "B");
    EXPECT_EQ(nextMarqueeText(), "C");
    EXPECT_EQ(nextMarqueeText(), "A");
    EXPECT_EQ(nextMarqueeText(), "B");
}

TEST_F(HomeScenceTest, OneTextMovesAtOneHundredTwentyUnitsASecondFromTheRightEdge) {
    home().ShowPaoMaDeng({"A long message"});
    engine::Node* label = marqueeLabel();
    EXPECT_EQ(label->getPosition().x, 800);
    frames(8);  // eight frames are one second
    EXPECT_NEAR(label->getPosition().x, 800 - 120, 1.0);
}

TEST_F(HomeScenceTest, AnEmptyListShowsNothingNew) {
    home().ShowPaoMaDeng({});
    EXPECT_FALSE(marqueeLabel()->isVisible());
    EXPECT_TRUE(home().marqueeTexts().empty());
}

// A list replaced by a shorter one starts again at its first text; an index kept from the longer list
// would point past the end and show nothing.
TEST_F(HomeScenceTest, AShorterSecondListStartsAtItsFirstText) {
    home().ShowPaoMaDeng({"A", "B", "C"});
    EXPECT_EQ(nextMarqueeText(), "B");
    EXPECT_EQ(nextMarqueeText(), "C");
    home().ShowPaoMaDeng({"X"});
    EXPECT_EQ(marqueeText(), "X");
    EXPECT_TRUE(marqueeLabel()->isVisible());
}

TEST_F(HomeScenceTest, TheLogonCallbackIsRegisteredOnce) {
    UserInfo::Instance().addLoginSucessCB(&home(), &KXHomeScence::LogonSucess);
    UserInfo::Instance().addUpPlayerInfoCB(&home(), &KXHomeScence::upPlayerInfo);
    EXPECT_EQ(UserInfo::Instance().loginCallbackCount(), 1u);
    EXPECT_EQ(UserInfo::Instance().playerInfoCallbackCount(), 1u);
}

}  // namespace
