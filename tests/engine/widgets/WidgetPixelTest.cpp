// Pixel tests on a real OpenGL ES 2 context (Mesa under Xvfb): the stencil clipping node (inside drawn,
// outside not, inverted, alpha threshold) and the corners of a nine-slice panel. Skipped without a display.
#include <gtest/gtest.h>

#include "engine/render/Sprite.h"
#include "engine/scene/Scene.h"
#include "engine/widgets/Button.h"
#include "engine/widgets/ClippingNode.h"
#include "engine/widgets/Layout.h"
#include "engine/widgets/Scale9Sprite.h"
#include "engine/widgets/WidgetAssets.h"
#include "tests/engine/widgets/WidgetTestSupport.h"
#include "tests/support/PixelFixture.h"

namespace {

using engine::Color4B;
using engine::Image;
namespace wa = engine::widgetassets;

using pixeltest::Rgb;

// Each test builds nodes under the scene, renders one frame with draw() and samples single pixels.
// The window is 320 x 240 with y growing upwards, so (160, 120) is its centre.
class WidgetPixelTest : public pixeltest::PixelFixture<320, 240> {
protected:
    // The tests load their images by constants such as kDisc, so the generated files have to exist
    // before the first sprite is created.
    void prepare() override { widgettest::assets(); }

    // A clipping node at (160, 120) whose stencil is the 64 x 64 disc (radius 30) and whose content is
    // a red layer covering the whole window.
    engine::ClippingNode* clippedRed(float alphaThreshold, bool inverted) {
        engine::Sprite* disc = engine::Sprite::create(wa::kDisc);
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and this
        // helper returns a pointer.
        EXPECT_NE(disc, nullptr);
        engine::ClippingNode* clip = engine::ClippingNode::create(disc);
        clip->setAlphaThreshold(alphaThreshold);
        clip->setInverted(inverted);
        clip->setPosition(160, 120);
        engine::LayerColor* red = engine::LayerColor::create(Color4B(255, 0, 0, 255), kWidth, kHeight);
        // A child's position is relative to the clipping node at (160, 120), so (-160, -120) puts
        // the layer's corner at the window's origin and its 320 x 240 pixels cover the window
        // exactly.
        red->setPosition(-160, -120);
        clip->addChild(red);
        scene->addChild(clip);
        return clip;
    }
};

TEST_F(WidgetPixelTest, StencilClipDrawsInsideOnly) {
    clippedRed(0.5f, false);
    Image frame = draw();
    expectNear(at(frame, 160, 120), {255, 0, 0}, "centre of the disc");
    // 25 pixels from the centre is within the disc's radius of 30. The corner sampled next is
    // about 42 pixels away, beyond the radius but still inside the 64 x 64 sprite, which reaches
    // 32 pixels each way.
    expectNear(at(frame, 160 + 25, 120), {255, 0, 0}, "inside the rim");
    // Inside the stencil sprite's square but outside the disc: transparent texels do not clip in.
    expectNear(at(frame, 160 + 30, 120 + 30), {0, 0, 0}, "the sprite's transparent corner");
    expectNear(at(frame, 20, 20), {0, 0, 0}, "far outside");
}

TEST_F(WidgetPixelTest, InvertedStencilClipDrawsOutsideOnly) {
    clippedRed(0.5f, true);
    Image frame = draw();
    expectNear(at(frame, 160, 120), {0, 0, 0}, "centre of the disc");
    expectNear(at(frame, 20, 20), {255, 0, 0}, "far outside");
}

TEST_F(WidgetPixelTest, WithoutAlphaTestTheWholeStencilQuadClips) {
    // A threshold of 1 lets transparent texels into the stencil, so the sprite's whole square
    // clips. An offset of 30 is within its half width of 32 and shows red, while 40 is outside and
    // stays black.
    clippedRed(1, false);
    Image frame = draw();
    expectNear(at(frame, 160 + 30, 120 + 30), {255, 0, 0}, "the sprite's transparent corner");
    expectNear(at(frame, 160 + 40, 120), {0, 0, 0}, "outside the sprite");
}

TEST_F(WidgetPixelTest, NestedClipsIntersectAndLaterDrawingIsUnclipped) {
    engine::ClippingNode* outer = clippedRed(0.5f, false);
    // An inner clip whose stencil is a square covering only the right half of the disc.
    engine::Sprite* square = engine::Sprite::create(wa::kSquare);
    // Anchored at the middle of its left edge, the square starts at the disc's centre line, x =
    // 160, and extends to the right. That is why the samples at 170 and 150 fall on different
    // sides of the inner clip.
    square->setAnchorPoint({0, 0.5f});
    engine::ClippingNode* inner = engine::ClippingNode::create(square);
    engine::LayerColor* green = engine::LayerColor::create(Color4B(0, 255, 0, 255), kWidth, kHeight);
    green->setPosition(-160, -120);
    inner->addChild(green);
    // Order 1 draws the green content after the red layer, so green wins where both clips pass.
    outer->addChild(inner, 1);
    engine::LayerColor* blue = engine::LayerColor::create(Color4B(0, 0, 255, 255), 20, 20);
    // The blue square lies in the window's corner, outside both stencils. It is drawn last, so it
    // would vanish if the stencil test stayed on after the clipping nodes.
    scene->addChild(blue, 5);
    Image frame = draw();
    expectNear(at(frame, 170, 120), {0, 255, 0}, "in both clips");
    expectNear(at(frame, 150, 120), {255, 0, 0}, "in the outer clip only");
    expectNear(at(frame, 220, 120), {0, 0, 0}, "in the inner stencil, outside the outer clip");
    expectNear(at(frame, 10, 10), {0, 0, 255}, "drawn after the clips");
}

TEST_F(WidgetPixelTest, NineSlicePanelKeepsItsCorners) {
    // The rectangle marks the stretchable centre. It starts 12 pixels in from the image's edge,
    // which leaves 12 pixel corners that keep their size when the panel grows.
    engine::Scale9Sprite* panel = engine::Scale9Sprite::create(wa::kPanel, engine::Rect(12, 12, 24, 24));
    ASSERT_NE(panel, nullptr);
    // With the anchor at the lower left, the position is the panel's corner and the ranges noted
    // below hold.
    panel->setAnchorPoint({0, 0});
    panel->setPosition(40, 40);
    panel->setPreferredSize({200, 120});  // x 40..240, y 40..160
    scene->addChild(panel);
    Image frame = draw();
    // Each corner sample is 5 pixels inside the panel: 40 + 5 = 45 and 240 - 5 = 235 across, 160 -
    // 5 = 155 and 40 + 5 = 45 up.
    expectNear(at(frame, 45, 155), {255, 0, 0}, "top left corner");
    expectNear(at(frame, 235, 155), {0, 255, 0}, "top right corner");
    expectNear(at(frame, 45, 45), {0, 0, 255}, "bottom left corner");
    expectNear(at(frame, 235, 45), {255, 255, 0}, "bottom right corner");
    // Just past a corner's 12 pixels the edge begins: the corners were not stretched.
    expectNear(at(frame, 56, 155), {255, 255, 255}, "top edge beside the corner");
    expectNear(at(frame, 45, 144), {255, 255, 255}, "left edge below the corner");
    expectNear(at(frame, 140, 100), {128, 128, 128}, "centre");
    expectNear(at(frame, 30, 100), {0, 0, 0}, "outside");
}

TEST_F(WidgetPixelTest, DisabledButtonWithoutItsOwnImageIsGrey) {
    engine::Button* disabled = engine::Button::create(wa::kButtonNormal);  // blue (40, 90, 200) inside
    disabled->setPosition(80, 120);
    disabled->setEnabled(false);
    scene->addChild(disabled);
    // The second button uses the same image but stays enabled. It shows that greying one button
    // does not change how another one with that image is drawn.
    engine::Button* normal = engine::Button::create(wa::kButtonNormal);
    normal->setPosition(220, 120);
    scene->addChild(normal);
    Image frame = draw();
    Rgb grey = at(frame, 80, 120);
    // Equal channels make a grey, and the tolerance of 2 leaves room for rounding. The weighted
    // sum below is 11.96 + 52.83 + 22.8 = 87.59.
    EXPECT_NEAR(grey.r, grey.g, 2);
    EXPECT_NEAR(grey.g, grey.b, 2);
    // Luminance of the blue: 0.299 * 40 + 0.587 * 90 + 0.114 * 200.
    EXPECT_NEAR(grey.r, 87, 3);
    expectNear(at(frame, 220, 120), {40, 90, 200}, "enabled button");
}

TEST_F(WidgetPixelTest, ClippingLayoutScissorsItsChildren) {
    engine::Layout* layout = engine::Layout::create();
    layout->setContentSize({100, 100});
    layout->setPosition(50, 50);
    layout->setClippingEnabled(true);
    layout->setBackGroundColor({0, 0, 255});
    engine::LayerColor* red = engine::LayerColor::create(Color4B(255, 0, 0, 255), 200, 50);
    // The layout covers 50..150 on both axes and the child x 100..300, y 50..100. So (120, 70) is
    // in both, (200, 70) is in the child alone and must be cut off, and (70, 120) shows the
    // background.
    red->setPosition(50, 0);
    layout->addChild(red);
    scene->addChild(layout);
    Image frame = draw();
    expectNear(at(frame, 120, 70), {255, 0, 0}, "child inside the layout");
    expectNear(at(frame, 200, 70), {0, 0, 0}, "child outside the layout");
    expectNear(at(frame, 70, 120), {0, 0, 255}, "background");
}

}  // namespace
