// Pixel tests on a real OpenGL ES 2 context (Mesa under Xvfb): known scenes are drawn and sampled.
// Without a display they are skipped.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/render/ClippingRectNode.h"
#include "engine/render/GLRenderer.h"
#include "engine/render/GLView.h"
#include "engine/render/Label.h"
#include "engine/render/LabelAtlas.h"
#include "engine/render/Sprite.h"
#include "engine/scene/EventDispatcher.h"
#include "engine/scene/Scene.h"
#include "tests/engine/render/RenderTestSupport.h"
#include "tests/support/PixelFixture.h"

namespace {

using engine::Color4B;
using engine::GLRenderer;
using engine::Image;

using pixeltest::Rgb;

// Draws into a window of 320 x 240 pixels. Sample points are given as in the scene, from the
// bottom left with y upwards, so a node's position can be compared with them directly.
class PixelTest : public pixeltest::PixelFixture<320, 240> {
protected:
    void prepare() override { rendertest::sampleAssets(); }
};

TEST_F(PixelTest, ColourLayerFillsItsRectangle) {
    // Covers x 20 to 120 and y 30 to 80. The samples lie within two pixels of the edges, inside
    // and outside, so a shift or a wrong size of a few pixels shows.
    engine::LayerColor* layer = engine::LayerColor::create(Color4B(255, 0, 0, 255), 100, 50);
    layer->setPosition(20, 30);
    scene->addChild(layer);
    Image frame = draw();
    ASSERT_EQ(frame.width(), kWidth);
    expectNear(at(frame, 21, 31), {255, 0, 0}, "inside, bottom left");
    expectNear(at(frame, 118, 78), {255, 0, 0}, "inside, top right");
    expectNear(at(frame, 19, 31), {0, 0, 0}, "left of it");
    expectNear(at(frame, 121, 60), {0, 0, 0}, "right of it");
    expectNear(at(frame, 60, 81), {0, 0, 0}, "above it");
    expectNear(at(frame, 60, 28), {0, 0, 0}, "below it");
}

TEST_F(PixelTest, SpriteSitsAtItsAnchorAndIsTinted) {
    enginetest::TempDirectory directory;
    ASSERT_TRUE(engine::samples::writeSolidImage(directory.file("white.png"), 40, 20, 255, 255, 255));
    engine::Sprite* sprite = engine::Sprite::create(directory.file("white.png"));
    ASSERT_NE(sprite, nullptr);
    sprite->setPosition(100, 100);  // centre anchor: covers x 80..120, y 90..110
    // The image is pure white, so multiplying it by the tint gives the tint itself.
    sprite->setColor({0, 128, 255});
    scene->addChild(sprite);
    Image frame = draw();
    expectNear(at(frame, 81, 91), {0, 128, 255}, "bottom left corner");
    expectNear(at(frame, 118, 108), {0, 128, 255}, "top right corner");
    expectNear(at(frame, 78, 100), {0, 0, 0}, "left of it");
    expectNear(at(frame, 100, 112), {0, 0, 0}, "above it");
    // Flipped, rotated frames come out upright: the badge's white edge is on top, red on the left.
    ASSERT_TRUE(engine::SpriteFrameCache::instance().addSpriteFramesWithFile(engine::samples::kSheetPlist));
    // Out of the way first: it covers x 80 to 120 and y 90 to 110, where the badge at (100, 100)
    // would overlap it.
    sprite->removeFromParent();
    engine::Sprite* badge = engine::Sprite::createWithSpriteFrameName("badge.png");
    badge->setAnchorPoint({0, 0});
    badge->setPosition(100, 100);  // 96 x 32
    scene->addChild(badge);
    frame = draw();
    // The badge covers x 100 to 196 and y 100 to 132, so y = 130 lies just under its top, x = 102
    // at its left end and x = 193 at its right.
    expectNear(at(frame, 148, 130), {255, 255, 255}, "white top edge", 8);
    EXPECT_GT(at(frame, 102, 110).r, 200) << "red on the left";
    EXPECT_GT(at(frame, 193, 110).b, 200) << "blue on the right";
    badge->setFlippedX(true);
    frame = draw();
    EXPECT_GT(at(frame, 102, 110).b, 200) << "flipped: blue on the left";
    engine::SpriteFrameCache::instance().removeSpriteFrames();
}

TEST_F(PixelTest, OpacityBlendsOverWhatIsBelow) {
    scene->addChild(engine::LayerColor::create(Color4B(0, 0, 255, 255), 200, 200));
    engine::LayerColor* top = engine::LayerColor::create(Color4B(255, 0, 0, 255), 100, 100);
    // 128 / 255 is about 0.502: red becomes 255 * 0.502 = 128, and 0.498 of the blue stays, 127.
    top->setOpacity(128);
    scene->addChild(top);
    // A cascading parent halves its child's opacity once more.
    engine::Node* parent = engine::Node::create();
    // Without this flag the child would ignore its parent's opacity and show as 128, 0, 127. With
    // it, 0.502 * 0.502 is about 0.252, hence 64 red and 191 blue; the tolerance of 4 leaves room
    // for the roundings on the way.
    parent->setCascadeOpacityEnabled(true);
    parent->setOpacity(128);
    parent->setPosition(100, 0);
    scene->addChild(parent);
    engine::LayerColor* child = engine::LayerColor::create(Color4B(255, 0, 0, 255), 50, 50);
    child->setOpacity(128);
    parent->addChild(child);
    Image frame = draw();
    expectNear(at(frame, 50, 50), {128, 0, 127}, "half red over blue");
    expectNear(at(frame, 150, 150), {0, 0, 255}, "blue alone");
    expectNear(at(frame, 120, 20), {64, 0, 191}, "quarter red over blue", 4);
}

TEST_F(PixelTest, ScissorCutsTheChildren) {
    // The clip covers x 50 to 110 and y 50 to 90. Its child, moved by -30 within it, would cover
    // 20 to 220 both ways, so the samples around the clip are black only because the child was
    // cut.
    engine::ClippingRectNode* clip = engine::ClippingRectNode::create({60, 40});
    clip->setPosition(50, 50);
    scene->addChild(clip);
    engine::LayerColor* wide = engine::LayerColor::create(Color4B(0, 255, 0, 255), 200, 200);
    wide->setPosition(-30, -30);
    clip->addChild(wide);
    // Added after the clip and far outside its rectangle, it shows only if the scissor was taken
    // off again once the children were drawn.
    engine::LayerColor* after = engine::LayerColor::create(Color4B(255, 255, 0, 255), 10, 10);
    after->setPosition(200, 200);
    scene->addChild(after);
    Image frame = draw();
    expectNear(at(frame, 51, 51), {0, 255, 0}, "inside the clip");
    expectNear(at(frame, 108, 88), {0, 255, 0}, "inside the clip, top right");
    expectNear(at(frame, 48, 60), {0, 0, 0}, "left of the clip");
    expectNear(at(frame, 112, 60), {0, 0, 0}, "right of the clip");
    expectNear(at(frame, 60, 92), {0, 0, 0}, "above the clip");
    expectNear(at(frame, 205, 205), {255, 255, 0}, "after the clip ends, drawing is whole again");
    EXPECT_EQ(GLRenderer::instance().scissorDepth(), 0u);
}

TEST_F(PixelTest, LabelsInkTheirBox) {
    engine::Label* label = engine::Label::createWithSystemFont("麻将 Mahjong", "", 32);
    label->setAnchorPoint({0, 0});
    label->setPosition(10, 150);
    label->setTextColor(Color4B(255, 255, 255, 255));
    scene->addChild(label);
    engine::LabelAtlas* digits = engine::LabelAtlas::create("0123", engine::samples::kCharMap, 20, 32, '0');
    ASSERT_NE(digits, nullptr);
    digits->setPosition(10, 10);
    scene->addChild(digits);
    Image frame = draw();
    // The anchor is the bottom left corner, so the box starts at (10, 150) and the content size
    // gives the area to count in. The strip of 40 pixels beginning 2 past its right side must have
    // no ink: the text may not run beyond its measured width.
    engine::Size box = label->getContentSize();
    int labelInk = inkIn(frame, 10, 150, static_cast<int>(box.width), static_cast<int>(box.height));
    EXPECT_GT(labelInk, 100);
    EXPECT_EQ(inkIn(frame, 10 + static_cast<int>(box.width) + 2, 150, 40, static_cast<int>(box.height)), 0);
    EXPECT_GT(inkIn(frame, 10, 10, 80, 32), 50);
}

// A label that makes its texture during the frame binds that texture itself while another batch is pending;
// that batch must still draw with its own texture (a renderer that skips binding what it bound last would
// not).
TEST_F(PixelTest, ATextureMadeDuringTheFrameDoesNotReplaceThePendingBatchesTexture) {
    enginetest::TempDirectory directory;
    ASSERT_TRUE(engine::samples::writeSolidImage(directory.file("red.png"), 20, 20, 255, 0, 0));
    engine::Sprite* plain = engine::Sprite::create(directory.file("red.png"));
    ASSERT_NE(plain, nullptr);
    plain->setPosition(40, 40);
    scene->addChild(plain);
    // Same texture, another blend function: the first batch is drawn and its texture stays bound.
    engine::Sprite* additive = engine::Sprite::create(directory.file("red.png"));
    // Over the black ground, adding gives the same red as normal blending, so the expected colour
    // stays; the new blend function is there to end the first batch.
    additive->setBlendFunc(engine::BlendFunc::additive());
    additive->setPosition(100, 40);
    scene->addChild(additive);
    engine::Label* label = engine::Label::createWithSystemFont("new", "", 24);
    label->setPosition(200, 40);
    scene->addChild(label);
    Image frame = draw();
    expectNear(at(frame, 40, 40), {255, 0, 0}, "first batch");
    expectNear(at(frame, 100, 40), {255, 0, 0}, "batch pending while the label made its texture");
    expectNear(at(frame, 106, 46), {255, 0, 0}, "batch pending while the label made its texture, corner");
}

TEST_F(PixelTest, CapturesTheNextFrameToAFile) {
    enginetest::TempDirectory directory;
    scene->addChild(engine::LayerColor::create(Color4B(10, 200, 30, 255)));
    bool called = false, saved = false;
    // Only a request: the callback runs when the next frame is drawn, so the locals it captures
    // have to live until then.
    GLRenderer::instance().captureScreen(directory.file("shot.png"), [&](bool ok, const std::string&) {
        called = true;
        saved = ok;
    });
    director.setDrawHook([](float) { engine::GLView::instance().drawFrame(); });
    director.mainLoop(0);
    director.setDrawHook(nullptr);
    ASSERT_TRUE(called);
    EXPECT_TRUE(saved);
    Image shot;
    ASSERT_TRUE(shot.initWithImageFile(directory.file("shot.png")));
    EXPECT_EQ(shot.width(), kWidth);
    // 10, 200, 30 and 255 are 0A, C8, 1E and FF, packed as RGBA. The comparison is exact, as PNG
    // loses nothing.
    EXPECT_EQ(shot.pixelAt(kWidth / 2, kHeight / 2), 0x0AC81EFFu);
    // JPEG works the same way.
    GLRenderer::instance().captureScreen(directory.file("shot.jpg"),
                                         [&](bool ok, const std::string&) { saved = ok; });
    engine::GLView::instance().drawFrame();
    EXPECT_TRUE(saved);
    EXPECT_TRUE(std::filesystem::exists(directory.file("shot.jpg")));
}

TEST_F(PixelTest, CustomShaderWithPerNodeUniforms) {
    enginetest::TempDirectory directory;
    ASSERT_TRUE(engine::samples::writeSolidImage(directory.file("white.png"), 32, 32, 255, 255, 255));
    ASSERT_TRUE(engine::samples::writeSolidImage(directory.file("second.png"), 4, 4, 0, 0, 200));
    // The engine's own vertex shader is written out as a file so that both halves load from disk.
    // The fragment shader has to name the varyings it reads as the vertex shader does, here
    // v_texCoord, or the two do not link.
    directory.write("tint.vsh", engine::ShaderProgram::kPositionTextureColorVertex);
    directory.write("tint.fsh", R"(
precision mediump float;
varying lowp vec4 v_fragmentColor;
varying mediump vec2 v_texCoord;
uniform sampler2D u_texture;
uniform sampler2D u_second;
uniform vec2 u_mix;
void main() {
    vec4 base = texture2D(u_texture, v_texCoord);
    gl_FragColor = vec4(base.r * u_mix.x, base.g * u_mix.y, texture2D(u_second, v_texCoord).b, 1.0);
}
)");
    engine::ShaderProgram* program =
        engine::ShaderProgram::createWithFiles(directory.file("tint.vsh"), directory.file("tint.fsh"));
    ASSERT_NE(program, nullptr);
    engine::Sprite* left = engine::Sprite::create(directory.file("white.png"));
    engine::Sprite* right = engine::Sprite::create(directory.file("white.png"));
    left->setPosition(50, 50);
    right->setPosition(150, 50);
    // Both sprites share one program and its uniforms, so the values are kept in a state per
    // sprite and must be in force when that sprite is drawn; otherwise both would show the same
    // mix. White times (1, 0) gives red 255 and green 0, and the blue of 200 is read from
    // second.png.
    engine::ProgramState* leftState = engine::ProgramState::create(program);
    leftState->setUniformVec2("u_mix", {1, 0});
    leftState->setUniformTexture("u_second",
                                 engine::TextureCache::instance().addImage(directory.file("second.png")));
    engine::ProgramState* rightState = engine::ProgramState::create(program);
    rightState->setUniformVec2("u_mix", {0, 1});
    rightState->setUniformTexture("u_second",
                                  engine::TextureCache::instance().addImage(directory.file("second.png")));
    left->setProgramState(leftState);
    right->setProgramState(rightState);
    scene->addChild(left);
    scene->addChild(right);
    Image frame = draw();
    expectNear(at(frame, 50, 50), {255, 0, 200}, "left: red from its uniform, blue from unit 1");
    expectNear(at(frame, 150, 50), {0, 255, 200}, "right: green from its uniform");
    // A program that does not compile is refused with the compiler's message.
    std::string log = rendertest::capturedLog([&] {
        // oops is no valid statement here, so compiling fails; the result is nullptr, and the
        // message goes to the log.
        EXPECT_EQ(engine::ShaderProgram::createWithSources("void main() { oops }", "void main() {}"),
                  nullptr);
    });
    EXPECT_NE(log.find("does not compile"), std::string::npos);
}

TEST_F(PixelTest, ANewContextRebuildsTexturesProgramsAndLabels) {
    enginetest::TempDirectory directory;
    ASSERT_TRUE(engine::samples::writeSolidImage(directory.file("green.png"), 20, 20, 0, 255, 0));
    engine::Sprite* sprite = engine::Sprite::create(directory.file("green.png"));
    ASSERT_NE(sprite, nullptr);
    sprite->setPosition(50, 50);
    scene->addChild(sprite);
    engine::Label* label = engine::Label::createWithSystemFont("重建 rebuilt", "", 28);
    label->setAnchorPoint({0, 0});
    label->setPosition(100, 100);
    scene->addChild(label);
    // Puts the texture and the label's text into the first context, so that there is something to
    // lose with it.
    draw();
    int recreated = 0;
    engine::EventListenerCustom* listener = director.eventDispatcher().addCustomEventListener(
        "event_renderer_recreated", [&](engine::EventCustom*) { ++recreated; });
    // The context goes with the shutdown and takes its GL objects along, while the sprite and the
    // label stay in the scene. The init makes a new context and must announce it exactly once, and
    // the next draw has to work with the same nodes.
    engine::GLView::instance().shutdown();
    ASSERT_TRUE(engine::GLView::instance().init(windowOptions()));
    EXPECT_EQ(recreated, 1);
    // The listener writes to a local by reference, so it must not outlive this test.
    director.eventDispatcher().removeEventListener(listener);
    Image frame = draw();
    expectNear(at(frame, 50, 50), {0, 255, 0}, "the sprite's texture came back from its file");
    engine::Size box = label->getContentSize();
    EXPECT_GT(inkIn(frame, 100, 100, static_cast<int>(box.width), static_cast<int>(box.height)), 50)
        << "the label rendered its text again";
}

}  // namespace
