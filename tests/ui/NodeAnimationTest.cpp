// The image nodes: frame animations (pattern expansion and its cap, frames, interval, loop, delay), mask
// sprites and the shared mask effect, and the number label's digit bursts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/support/LogCapture.h"
#include "tests/ui/NodeFixture.h"
#include "ui/AnimationWidget.h"
#include "ui/LabelAtlasAction.h"
#include "ui/MaskSprite.h"
#include "ui/OutLineEffect.h"

namespace {

using engine::Rect;
using engine::Vec2;

// Frame names --------------------------------------------------------------------------------------------

TEST(AnimationFrameNames, PatternsExpandInDecimalWithoutLeadingZeros) {
    struct Case {
        const char* pattern;
        std::vector<std::string> names;
    } const cases[] = {
        {"Anim/fire_:1:3:.png", {"Anim/fire_1.png", "Anim/fire_2.png", "Anim/fire_3.png"}},
        {"a:9:11:b:ignored", {"a9b", "a10b", "a11b"}},
        {"x:-1:0:", {"x-1", "x0"}},
        {"x:5:5:.png", {"x5.png"}},
        // Not four or five parts, or an empty range: no frame names.
        {"fire:1:3", {}},
        {"fire.png", {}},
        {"a:1:2:b:c:d", {}},
        {"x:3:1:.png", {}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(AnimationWidget::getPlistName(c.pattern), c.names) << c.pattern;
}

// The range is inclusive, so 1 to 1000 names 1000 frames. The names kept are the first ones in
// counting order, and the log line gives the uncapped count.
TEST(AnimationFrameNames, ExpansionIsCappedAt256NamesWithALogLine) {
    uitest::LogCapture log;
    std::vector<std::string> names = AnimationWidget::getPlistName("f:1:1000:.png");
    ASSERT_EQ(names.size(), 256u);
    EXPECT_EQ(names.front(), "f1.png");
    EXPECT_EQ(names.back(), "f256.png");
    EXPECT_EQ(log.count("AnimationWidget: f:1:1000:.png names 1000 frames, keeping the first 256"), 1u);
    // The widest int range neither overflows nor allocates billions of names.
    EXPECT_EQ(AnimationWidget::getPlistName("f:-2147483648:2147483647:").size(), 256u);
    // 5 to 300 is 296 names, so the cap goes by the number of names and not by the last index.
    EXPECT_TRUE(AnimationWidget::getPlistName("f:5:300:").size() == 256u);
}

// Animation ----------------------------------------------------------------------------------------------

class AnimationWidgetTest : public uitest::NodeTest {
protected:
    // The base class goes first because it provides the scene that the animation is added to.
    // Afterwards three frames are cached, and the animation has a 0.5 s interval but runs nothing
    // yet.
    void SetUp() override {
        NodeTest::SetUp();
        engine::SpriteFrameCache& cache = engine::SpriteFrameCache::instance();
        for (int index = 0; index < 3; ++index) {
            // The 90 x 30 strip is cut into three 30-pixel squares starting at x = 0, 30 and 60.
            // They share one texture, so a test has to tell them apart by frame and not by
            // texture.
            sheet[index] = engine::SpriteFrame::create(texture("strip.png"), Rect(30.0f * index, 0, 30, 30));
            // The names count from 1 while the array counts from 0: sheet[0] is "Anim/fire_1.png",
            // the first name that the pattern "Anim/fire_:1:3:.png" expands to.
            cache.addSpriteFrame(sheet[index], "Anim/fire_" + std::to_string(index + 1) + ".png");
        }
        animation = AnimationWidget::createAnimation();
        animation->setIntervalTime(0.5f);
        scene->addChild(animation);
    }
    // The frame cache is a process-wide instance, so names left in it would still be found by
    // later tests, which rely on some names being absent from it.
    void TearDown() override {
        for (int index = 1; index <= 3; ++index)
            engine::SpriteFrameCache::instance().removeSpriteFrameByName("Anim/fire_" +
                                                                         std::to_string(index) + ".png");
        NodeTest::TearDown();
    }
    // The index of the cached frame shown, -1 for none of them.
    int shownFrame() const {
        for (int index = 0; index < 3; ++index)
            if (animation->isFrameDisplayed(sheet[index])) return index;
        return -1;
    }
    engine::SpriteFrame* sheet[3] = {};
    AnimationWidget* animation = nullptr;
};

TEST_F(AnimationWidgetTest, CachedFramesStepOneIntervalApartAndLoop) {
    // A new animation starts at 1/60 s per frame. A fresh one is asked here because SetUp has
    // already changed the interval of the shared one.
    EXPECT_FLOAT_EQ(AnimationWidget::createAnimation()->getIntervalTime(), 0.016666668f);
    // A duration of 0 leaves the interval as it was set, which the last check of this test
    // confirms.
    animation->runFrames("Anim/fire_:1:3:.png", 0);
    EXPECT_EQ(animation->getFrameCout(), 3);
    EXPECT_EQ(shownFrame(), 0);
    EXPECT_TRUE(animation->isVisible());
    // After 0.25 s the first frame is still up, at 0.5 s the second appears, at 1.0 s the third,
    // and at 1.5 s the index wraps to 0.
    const int expected[] = {0, 1, 1, 2, 2, 0, 0, 1};  // one entry per 0.25 s frame, interval 0.5 s
    for (int step : expected) {
        frames(1);
        EXPECT_EQ(shownFrame(), step);
    }
    EXPECT_FLOAT_EQ(animation->getIntervalTime(), 0.5f);
}

TEST_F(AnimationWidgetTest, WithoutLoopTheNodeHidesOneIntervalAfterTheLastFrameAndStaysHidden) {
    animation->setLoop(false);
    animation->runFrames("Anim/fire_:1:3:.png", 0);
    // Four frames are 1.0 s, exactly when the third image appears. The two after them complete its
    // 0.5 s, and the step past the end hides the node instead of wrapping.
    frames(4);
    EXPECT_EQ(shownFrame(), 2);
    EXPECT_TRUE(animation->isVisible());
    frames(2);
    EXPECT_FALSE(animation->isVisible());
    // Showing the node from outside does not restart a finished run: further updates hide it again
    // and the index stays on the last frame.
    animation->setVisible(true);
    frames(4);
    EXPECT_FALSE(animation->isVisible());
    EXPECT_EQ(shownFrame(), 2);
}

TEST_F(AnimationWidgetTest, SecondsSpreadTheFramesOverThatTime) {
    animation->runFrames("Anim/fire_:1:3:.png", 1.5f);
    EXPECT_FLOAT_EQ(animation->getIntervalTime(), 0.5f);
}

TEST_F(AnimationWidgetTest, DelayKeepsTheNodeHiddenForThatLongAfterCreation) {
    animation->setDelayTime(1);
    animation->runFrames("Anim/fire_:1:3:.png", 0);
    for (int frame = 0; frame < 3; ++frame) {
        // The node is made visible before each frame, so finding it hidden afterwards proves that
        // the update itself keeps hiding it during the delay, here at 0.25, 0.5 and 0.75 s.
        animation->setVisible(true);
        frames(1);
        EXPECT_FALSE(animation->isVisible()) << frame;
    }
    // The delay clock reaches 1 s on the fourth frame; the next frame change shows the node.
    frames(2);
    EXPECT_TRUE(animation->isVisible());
    EXPECT_EQ(shownFrame(), 1);
}

TEST_F(AnimationWidgetTest, FramesMissingFromTheCacheAreImageFiles) {
    // No cached frame has these names, so each one is loaded as an image of its own. The two files
    // differ in size and are separate textures, which lets the test compare textures.
    animation->runFrames("file:1:2:.png", 0);
    EXPECT_EQ(animation->getFrameCout(), 2);
    EXPECT_EQ(animation->getTexture(), texture("file1.png"));
    frames(2);
    EXPECT_EQ(animation->getTexture(), texture("file2.png"));
    // Out of range changes nothing on screen.
    animation->setActFrame(7);
    // The index is stored even though no frame belongs to it, so the index read back need not
    // match what is on screen.
    EXPECT_EQ(animation->getActFrame(), 7);
    EXPECT_EQ(animation->getTexture(), texture("file2.png"));
}

TEST_F(AnimationWidgetTest, ANameWithoutFramesIsShownAsOneImage) {
    // Splitting at the colons gives only three parts, which is no pattern. The list of names is
    // empty and the whole string is taken as a file name.
    animation->runFrames("odd:1:2.png", 0);
    EXPECT_EQ(animation->getFrameCout(), 0);
    EXPECT_EQ(animation->getTexture(), texture("odd:1:2.png"));
    EXPECT_EQ(animation->getRunningName(), "odd:1:2.png");
    // Updates go on with a frame count of 0 and must leave the single image in place.
    frames(4);
    EXPECT_EQ(animation->getTexture(), texture("odd:1:2.png"));
    // An empty name does nothing.
    animation->runFrames("", 0);
    EXPECT_EQ(animation->getRunningName(), "odd:1:2.png");
}

// Mask sprites -------------------------------------------------------------------------------------------

class MaskSpriteTest : public uitest::NodeTest {};

TEST_F(MaskSpriteTest, MissingImageGivesNull) {
    EXPECT_EQ(MaskSprite::create("no/such.png"), nullptr);
}

TEST_F(MaskSpriteTest, DrawsPlainUntilAWidthOrMaskIsSet) {
    MaskSprite* sprite = MaskSprite::create("bg.png");
    ASSERT_NE(sprite, nullptr);
    // A plain sprite carries no program state of its own. The state comes into being with the
    // first width or mask, and later calls reuse it.
    EXPECT_EQ(sprite->getProgramState(), nullptr);
    EXPECT_FALSE(sprite->isMaskProgramApplied());

    sprite->setPixWidth(4.0f);
    ASSERT_TRUE(sprite->isMaskProgramApplied());
    // 4 pixels of a 100 x 20 texture.
    EXPECT_FLOAT_EQ(sprite->getPixWidth().x, 0.04f);
    // The width is given in pixels but stored as a fraction of the texture size on each axis: 4 /
    // 100 = 0.04 and 4 / 20 = 0.2.
    EXPECT_FLOAT_EQ(sprite->getPixWidth().y, 0.2f);
    // The pointer is kept to show that adding a mask to a sprite already using the program changes
    // the existing state and does not build a second one.
    engine::ProgramState* state = sprite->getProgramState();
    sprite->useMaskTexture("mask.png");
    EXPECT_EQ(sprite->getProgramState(), state);
    EXPECT_EQ(sprite->getMaskTexture(), texture("mask.png"));
}

TEST_F(MaskSpriteTest, FirstUseAppliesAnEdgeOfTwoPixels) {
    MaskSprite* sprite = MaskSprite::create("bg.png");
    sprite->useMaskTexture("mask.png");
    // No width was set, so the default of 2 pixels is converted: 2 / 100 = 0.02 and 2 / 20 = 0.1.
    EXPECT_FLOAT_EQ(sprite->getPixWidth().x, 0.02f);
    EXPECT_FLOAT_EQ(sprite->getPixWidth().y, 0.1f);
}

TEST_F(MaskSpriteTest, WidthInPixelsNeedsATexture) {
    // An animation accepts the same mask calls but has no texture until frames run. There is no
    // size to divide the pixels by, so the call leaves both the width and the program untouched.
    engine::RefPtr<AnimationWidget> empty(AnimationWidget::createAnimation());
    empty->setPixWidth(3.0f);
    EXPECT_FALSE(empty->isMaskProgramApplied());
    EXPECT_EQ(empty->getPixWidth(), Vec2(0, 0));
}

TEST_F(MaskSpriteTest, TheSharedEffectKeepsItsOwnReferenceAndOneMorePerSprite) {
    OutLineEffect* effect = OutLineEffect::shared();
    ASSERT_NE(effect->getProgram(), nullptr) << "shader/maskSprite.fsh must be readable";
    EXPECT_NE(effect->getFragmentSource().find("uniform vec2 MinValue;"), std::string::npos);
    EXPECT_NE(effect->getFragmentSource().find("uniform sampler2D u_texture1;"), std::string::npos);
    // The effect is shared by the whole process, so its count may already include other holders.
    // The checks below are therefore relative to this value.
    unsigned base = effect->referenceCount();
    {
        engine::RefPtr<MaskSprite> first(MaskSprite::create("bg.png"));
        engine::RefPtr<MaskSprite> second(MaskSprite::create("bar.png"));
        first->setPixWidth(1.0f);
        second->setPixWidth(1.0f);
        first->setPixWidth(2.0f);  // applied once, referenced once
        EXPECT_EQ(effect->referenceCount(), base + 2);
        // Draining drops the pool's references and leaves the two RefPtr as the last owners. The
        // sprites then die at the closing brace, and each gives back its reference to the effect
        // before the count is read again.
        engine::AutoreleasePool::instance().drain();
    }
    EXPECT_EQ(effect->referenceCount(), base);
    EXPECT_EQ(OutLineEffect::shared(), effect);
    EXPECT_GE(effect->referenceCount(), 1u);
    // No GL context: the locations are unknown, not invented.
    EXPECT_EQ(effect->getWidthLocation(), -1);
    EXPECT_EQ(effect->getMaskLocation(), -1);
}

TEST_F(MaskSpriteTest, RendererRecreationKeepsTheProgramSoSpritesStayApplied) {
    MaskSprite* sprite = MaskSprite::create("bg.png");
    sprite->setPixWidth(4.0f);
    engine::ShaderProgram* before = OutLineEffect::shared()->getProgram();
    // The event is sent by hand, without any real loss of a context. The listener must keep the
    // same program object, since sprites that already applied it go on using it.
    director.eventDispatcher().dispatchCustomEvent("event_renderer_recreated");
    EXPECT_EQ(OutLineEffect::shared()->getProgram(), before);
    EXPECT_TRUE(sprite->isMaskProgramApplied());
    EXPECT_EQ(OutLineEffect::shared()->getWidthLocation(), -1);  // still no context here
}

// Digit bursts -------------------------------------------------------------------------------------------

class LabelAtlasActionTest : public uitest::NodeTest {
protected:
    // The map has cells of 20 x 32 and starts at "0". The null check lets a missing map reach the
    // test's own assertion instead of failing in addChild.
    LabelAtlasAction* make(const std::string& text) {
        LabelAtlasAction* label = LabelAtlasAction::create(text, "atlas.png", 20, 32, '0');
        if (label) scene->addChild(label);
        return label;
    }
    // A frame of dt seconds sets the engine's frame time used by the bursts.
    void frameOf(float dt) { director.mainLoop(dt); }
};

TEST_F(LabelAtlasActionTest, MissingMapGivesNull) {
    EXPECT_EQ(LabelAtlasAction::create("1", "no/such.png", 20, 32, '0'), nullptr);
}

TEST_F(LabelAtlasActionTest, OnlyTheChangedDigitBurstsWithItsGlyphPositionAndTiming) {
    LabelAtlasAction* label = make("1200");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->getChildrenCount(), 0u);  // the first text is not a change
    // Burst timers run on the time of the last frame, so a known frame time has to be in place
    // before the text changes.
    frameOf(0.01f);
    label->setString("1250");
    ASSERT_EQ(label->getChildrenCount(), 1u);
    // The burst is a child sprite of the label showing a copy of the new digit, while the label
    // draws its own text as before.
    auto* glyph = dynamic_cast<engine::Sprite*>(label->getChildren()[0]);
    ASSERT_NE(glyph, nullptr);
    EXPECT_EQ(glyph->getTextureRect(), Rect(100, 0, 20, 32));  // glyph "5"
    // The glyph is centred on its cell: position 2 starts at x = 40, plus half of 20 gives 50, and
    // half of 32 gives 16.
    EXPECT_EQ(glyph->getPosition(), Vec2(50, 16));
    EXPECT_EQ(glyph->getLocalZOrder(), 2);
    EXPECT_EQ(glyph->getOpacity(), 150);
    // A burst at position 2 sets its timer to 0.19.
    EXPECT_FLOAT_EQ(label->getBurstTimer(2), 0.19f);
    // Each change of text takes the frame time off the timers, even where the digit stayed the
    // same: 0 - 0.01 = -0.01.
    EXPECT_FLOAT_EQ(label->getBurstTimer(0), -0.01f);
    // It grows to 2.6 and fades out over 0.5 s, then removes itself.
    frames(1);
    EXPECT_GT(glyph->getScale(), 1.0f);
    frames(2);
    EXPECT_EQ(label->getChildrenCount(), 0u);
}

TEST_F(LabelAtlasActionTest, APositionBurstsAgainOnlyAfterItsTimerRanOut) {
    LabelAtlasAction* label = make("1200");
    frameOf(0.1f);
    label->setString("1250");
    label->setString("1260");  // 0.19 - 0.1 > 0
    EXPECT_EQ(label->getChildrenCount(), 1u);
    label->setString("1270");  // 0.09 - 0.1 <= 0
    EXPECT_EQ(label->getChildrenCount(), 2u);
}

TEST_F(LabelAtlasActionTest, ALongFrameCountsAs18Milliseconds) {
    // With an empty first text, the digit set next counts as changed and bursts at once.
    LabelAtlasAction* label = make("");
    // Five seconds are replaced by 0.018 s, so one stall does not use up a timer. The 0.1 s frame
    // of the test before counts in full.
    frameOf(5.0f);
    label->setString("7");
    EXPECT_FLOAT_EQ(label->getBurstTimer(0), 0.15f);
    label->setString("8");
    EXPECT_FLOAT_EQ(label->getBurstTimer(0), 0.15f - 0.018f);
}

TEST_F(LabelAtlasActionTest, SignsUseTheGlyphsOfEqualsAndGreaterThan) {
    LabelAtlasAction* label = make("-5");
    // The atlas has no sign characters, so "-" is stored as "=" and "+" as ">". getString returns
    // the replaced characters, not the ones passed in.
    EXPECT_EQ(label->getString(), "=5");
    ASSERT_EQ(label->getGlyphs().size(), 2u);
    // "=" lies 13 characters after "0", so its cell starts at 13 x 20 = 260.
    EXPECT_EQ(label->getGlyphs()[0].atlasRect, Rect(260, 0, 20, 32));
    EXPECT_EQ(label->getGlyphs()[1].atlasRect, Rect(100, 0, 20, 32));
    // Both characters differ from the old text, yet only the 3 may add a child.
    label->setString("+3");
    EXPECT_EQ(label->getString(), ">3");
    // Only the digit bursts, never a sign.
    EXPECT_EQ(label->getChildrenCount(), 1u);
}

TEST_F(LabelAtlasActionTest, PositionsFrom20OnNeverBurstAndTheFlagTurnsBurstsOff) {
    LabelAtlasAction* label = make("");
    frameOf(0.01f);
    // All 25 characters are new, but only positions 0 to 19 have a timer and burst. Asking for the
    // timer of position 24 gives 0.
    label->setString(std::string(25, '9'));
    EXPECT_EQ(label->getChildrenCount(), 20u);
    EXPECT_FLOAT_EQ(label->getBurstTimer(24), 0);

    LabelAtlasAction* quiet = make("1");
    // Switching bursts off leaves the text itself working: the string still changes to "2".
    quiet->setIsAction(false);
    quiet->setIsInShaortTxt(true);
    quiet->setString("2");
    EXPECT_EQ(quiet->getChildrenCount(), 0u);
    EXPECT_TRUE(quiet->isInShaortTxt());
    EXPECT_EQ(quiet->getString(), "2");
}

}  // namespace
