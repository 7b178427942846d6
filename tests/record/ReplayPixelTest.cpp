// The replay player drawn in a real GL context (Mesa under Xvfb) on the shipped layouts: every hand face up
// on the felt, the replay buttons, and a claimed meld. The screenshots are kept in the test's build folder
// for a look. Skipped without a display.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "ReplayTestSupport.h"
#include "engine/FileUtils.h"
#include "engine/render/SpriteFrame.h"
#include "engine/render/Texture.h"
#include "game/mj/KXMJPlayer.h"
#include "record/KXGameReplayScence.h"
#include "tests/support/PixelFixture.h"
#include "ui/ScriptData.h"
#include "ui/TimeManager.h"
#include "ui/WidgetFun.h"
#include "ui/WidgetManager.h"
#include "ui/WidgetSkinXMLparse.h"

namespace {

using namespace replaytest;
using pixeltest::Rgb;

class ReplayPixelTest : public pixeltest::PixelFixture<1280, 720> {
protected:
    void prepare() override {
        const char* source = std::getenv("MJ_SOURCE_DIR");
        engine::FileUtils::instance().setSearchPaths({std::string(source ? source : ".") + "/assets"});
        ScriptDataManager::clear();
        ASSERT_TRUE(ScriptXMLparse().parseFile("Script/KXScriptValue.xml"));
        ASSERT_TRUE(ScriptXMLparse().parseFile("Script/KXScriptValueStr.xml"));
        ASSERT_TRUE(WidgetSkinXMLparse("Script/KXWidgetSkin.xml").ok());
    }
    void SetUp() override {
        PixelFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        replay = &KXGameReplayScence::Instance();
        scene->addChild(replay);
    }
    void TearDown() override {
        if (replay) replay->removeFromParent();
        KXGameReplayScence::DestroyInstance();
        PixelFixture::TearDown();
        TimeManager::DestroyInstance();
        WidgetManager::DestroyInstance();
        WidgetSkinRegistry::global().clearWidgetSkin();
        ScriptDataManager::clear();
        engine::TextureCache::instance().removeAllTextures();
        engine::SpriteFrameCache::instance().removeSpriteFrames();
    }

    engine::Image screenshot(const std::string& name) {
        director.mainLoop(0.0f);
        engine::Image image = draw();
        image.saveToFile(std::string(MJ_SCREENSHOT_DIR) + "/" + name + ".png");
        return image;
    }
    // Runs frames of 0.25 s: four make one step.
    void seconds(float value) {
        for (int frame = 0; frame < int(value * 4); ++frame) director.mainLoop(0.25f);
    }
    // Card faces are mostly ivory, the backs of the live table's hidden hands blue: of a 5 x 5 grid over the
    // node's box, how many points are ivory.
    static int ivoryPoints(const engine::Image& image, engine::Node* card) {
        const engine::Size size = card->getContentSize();
        int ivory = 0;
        for (int i = 0; i < 5; ++i) {
            for (int j = 0; j < 5; ++j) {
                const engine::Vec2 point = card->convertToWorldSpace(
                    {size.width * (0.1f + 0.2f * i), size.height * (0.1f + 0.2f * j)});
                const Rgb pixel = at(image, int(point.x), int(point.y));
                ivory += pixel.r > 200 && pixel.g > 190 && pixel.b > 160;
            }
        }
        return ivory;
    }

    KXGameReplayScence* replay = nullptr;
};

TEST_F(ReplayPixelTest, EveryHandIsDealtFaceUpAndAClaimedMeldIsDrawn) {
    const tagPrivateRoomRecordLine line = room();
    const tagPrivateRoundVideoLine hand = playedHand();
    replay->EnterScence(&line, &hand, 0);
    const engine::Image dealt = screenshot("replay_dealt");
    for (int view = 0; view < 4; ++view) {
        SCOPED_TRACE(view);
        engine::Node* cards = WidgetFun::getChildWidget(replay->getSeat(view)->getPlayerNode(), "CardNode1");
        ASSERT_EQ(cards->getChildren().size(), 13u);
        for (engine::Node* card : {cards->getChildren().front(), cards->getChildren().back()})
            EXPECT_GE(ivoryPoints(dealt, card), 10);
    }
    // The stop button's gold rim, and no continue button over it.
    engine::Node* stop = WidgetFun::getChildWidget(replay->getPlane(), "Button_Stop");
    const engine::Vec2 rim = stop->convertToWorldSpace({2, stop->getContentSize().height / 2});
    const Rgb gold = at(dealt, int(rim.x), int(rim.y));
    EXPECT_GT(gold.r, 120);
    EXPECT_LT(gold.b, 90);

    seconds(3);  // the draw, the discard and the peng
    const engine::Image claimed = screenshot("replay_peng");
    KXMJPlayer& claimant = *replay->getPlayerByChairID(1);
    ASSERT_EQ(claimant.meldCount(), 1);
    engine::Node* meld = nullptr;
    for (engine::Node* node : WidgetFun::getChildWidget(claimant.getPlayerNode(), "CardNode1")->getChildren())
        if (node->getTag() != KXMJPlayer::kHandCardTag) meld = node;
    ASSERT_NE(meld, nullptr);
    for (const char* name : {"Card0", "Card2"})
        EXPECT_GE(ivoryPoints(claimed, WidgetFun::getChildWidget(meld, name)), 10) << name;
}

}  // namespace
