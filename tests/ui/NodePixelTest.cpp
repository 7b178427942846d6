// The mask shader on a real OpenGL ES 2 context (Mesa under Xvfb): it compiles with the standard vertex
// shader, and the mask's alpha cuts the sprite. Without a display the tests are skipped.
#include <gtest/gtest.h>

#include "engine/render/GLView.h"
#include "engine/scene/Scene.h"
#include "tests/support/PixelFixture.h"
#include "tests/support/TempDirectory.h"
#include "tests/ui/NodeFixture.h"
#include "ui/MaskSprite.h"
#include "ui/OutLineEffect.h"

namespace {

// This class builds on the pixel fixture and not on NodeTest, so it asks for the image directory
// itself. That call also puts the assets with the mask shader on the search path.
class MaskPixelTest : public pixeltest::PixelFixture<160, 120> {
protected:
    void prepare() override { uitest::nodeImageDirectory(); }
};

TEST_F(MaskPixelTest, TheMaskProgramCompilesAndTheMaskAlphaCutsTheSprite) {
    enginetest::TempDirectory directory;
    ASSERT_TRUE(engine::samples::writeSolidImage(directory.file("red.png"), 40, 40, 255, 0, 0));
    // Both masks are white and differ only in the last argument, the alpha, so any difference
    // between the two sprites comes from alpha alone.
    ASSERT_TRUE(engine::samples::writeSolidImage(directory.file("opaque.png"), 40, 40, 255, 255, 255, 255));
    ASSERT_TRUE(engine::samples::writeSolidImage(directory.file("clear.png"), 40, 40, 255, 255, 255, 0));
    MaskSprite* shown = MaskSprite::create(directory.file("red.png"));
    MaskSprite* hidden = MaskSprite::create(directory.file("red.png"));
    ASSERT_TRUE(shown && hidden);
    shown->useMaskTexture(directory.file("opaque.png"));
    hidden->useMaskTexture(directory.file("clear.png"));
    // The sprites are 40 wide and centred on x = 40 and 120, covering 20 to 60 and 100 to 140.
    // They do not overlap, and each centre pixel belongs to one sprite.
    shown->setPosition(40, 60);
    hidden->setPosition(120, 60);
    scene->addChild(shown);
    scene->addChild(hidden);
    engine::Image frame = draw();
    ASSERT_TRUE(OutLineEffect::shared()->getProgram()->use()) << "shader/maskSprite.fsh does not compile";
    // With a context the uniforms have real locations of 0 or more, where the tests without one
    // see -1.
    EXPECT_GE(OutLineEffect::shared()->getWidthLocation(), 0);
    EXPECT_GE(OutLineEffect::shared()->getMaskLocation(), 0);
    EXPECT_EQ(rgbAt(frame, 40, 60), 0xFF0000u) << "opaque mask: the sprite shows";
    EXPECT_EQ(rgbAt(frame, 120, 60), 0x000000u) << "clear mask: the sprite is cut away";
}

// The program is shared: a sprite without a mask, drawn after one whose mask cuts it away, must not sample
// that mask from the unit it left bound.
TEST_F(MaskPixelTest, AnUnmaskedSpriteDrawnAfterAMaskedOneShowsWhole) {
    enginetest::TempDirectory directory;
    ASSERT_TRUE(engine::samples::writeSolidImage(directory.file("red.png"), 40, 40, 255, 0, 0));
    ASSERT_TRUE(engine::samples::writeSolidImage(directory.file("green.png"), 40, 40, 0, 255, 0));
    ASSERT_TRUE(engine::samples::writeSolidImage(directory.file("clear.png"), 40, 40, 255, 255, 255, 0));
    MaskSprite* masked = MaskSprite::create(directory.file("red.png"));
    MaskSprite* unmasked = MaskSprite::create(directory.file("green.png"));
    ASSERT_TRUE(masked && unmasked);
    masked->useMaskTexture(directory.file("clear.png"));
    // Setting only a width switches this sprite to the shared program without giving it a mask,
    // which is the combination under test.
    unmasked->setPixWidth(2.0f);
    ASSERT_TRUE(unmasked->isMaskProgramApplied());
    EXPECT_EQ(unmasked->getMaskTexture(), nullptr);
    masked->setPosition(40, 60);
    unmasked->setPosition(120, 60);
    // The orders 0 and 1 fix the drawing sequence. The masked sprite must come first, or no clear
    // mask would be bound when the other is drawn.
    scene->addChild(masked, 0);
    scene->addChild(unmasked, 1);
    engine::Image frame = draw();
    EXPECT_EQ(rgbAt(frame, 40, 60), 0x000000u) << "clear mask: the sprite is cut away";
    EXPECT_EQ(rgbAt(frame, 120, 60), 0x00FF00u) << "no mask: the sprite shows whole";
    // Again in a new context, where the stand-in texture must be refilled.
    engine::GLView::instance().shutdown();
    ASSERT_TRUE(engine::GLView::instance().init(windowOptions()));
    EXPECT_EQ(rgbAt(draw(), 120, 60), 0x00FF00u);
}

TEST_F(MaskPixelTest, ANewContextRebuildsTheMaskProgramAndItsLocations) {
    enginetest::TempDirectory directory;
    ASSERT_TRUE(engine::samples::writeSolidImage(directory.file("blue.png"), 40, 40, 0, 0, 255));
    ASSERT_TRUE(engine::samples::writeSolidImage(directory.file("opaque.png"), 40, 40, 255, 255, 255, 255));
    MaskSprite* sprite = MaskSprite::create(directory.file("blue.png"));
    sprite->useMaskTexture(directory.file("opaque.png"));
    sprite->setPosition(80, 60);
    scene->addChild(sprite);
    draw();
    OutLineEffect* effect = OutLineEffect::shared();
    // The object must survive the change of context, because sprites hold on to it; only the GL
    // program behind it is rebuilt.
    engine::ShaderProgram* program = effect->getProgram();
    engine::GLView::instance().shutdown();
    ASSERT_TRUE(engine::GLView::instance().init(windowOptions()));
    EXPECT_EQ(effect->getProgram(), program);
    // The locations are read before anything is drawn in the new context, so they cannot depend on
    // a draw to be looked up again.
    EXPECT_GE(effect->getWidthLocation(), 0);
    EXPECT_GE(effect->getMaskLocation(), 0);
    // A blue centre needs the sprite's texture, the opaque mask and the program all restored.
    EXPECT_EQ(rgbAt(draw(), 80, 60), 0x0000FFu);
}

}  // namespace
