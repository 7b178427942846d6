// The mask shader on a real OpenGL ES 2 context (Mesa under Xvfb): it compiles with the standard vertex
// shader, and the mask's alpha cuts the sprite. Without a display the tests are skipped.
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/Director.h"
#include "engine/render/GLRenderer.h"
#include "engine/render/GLView.h"
#include "engine/scene/Scene.h"
#include "tests/engine/TempDirectory.h"
#include "tests/ui/NodeFixture.h"
#include "ui/MaskSprite.h"
#include "ui/OutLineEffect.h"

namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 120;

class MaskPixelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!std::getenv("DISPLAY")) return;
        engine::GLViewOptions options;
        options.width = kWidth;
        options.height = kHeight;
        options.resizable = false;
        options.title = "mask pixel test";
        s_window = engine::GLView::instance().init(options);
    }
    static void TearDownTestSuite() {
        engine::TextureCache::instance().removeAllTextures();
        engine::AutoreleasePool::instance().drain();
        engine::GLView::instance().shutdown();
    }
    void SetUp() override {
        if (!s_window) GTEST_SKIP() << "no display or no GL ES 2 context";
        uitest::nodeImageDirectory();
        director.restart();
        director.setWinSize({kWidth, kHeight});
        scene = engine::Scene::create();
        director.runWithScene(scene);
        director.mainLoop(0);
    }
    void TearDown() override {
        director.restart();
        engine::AutoreleasePool::instance().drain();
    }
    engine::Image draw() {
        engine::GLRenderer& renderer = engine::GLRenderer::instance();
        renderer.setClearColor({0, 0, 0, 1});
        renderer.beginFrame({kWidth, kHeight});
        director.drawScene(renderer);
        renderer.flush();
        engine::Image image = renderer.readPixels();
        renderer.endFrame();
        return image;
    }
    static std::uint32_t at(const engine::Image& image, int x, int y) {
        return image.pixelAt(x, kHeight - 1 - y) >> 8;  // RGB, y up
    }

    static inline bool s_window = false;
    engine::Director& director = engine::Director::instance();
    engine::Scene* scene = nullptr;
};

TEST_F(MaskPixelTest, TheMaskProgramCompilesAndTheMaskAlphaCutsTheSprite) {
    enginetest::TempDirectory directory;
    ASSERT_TRUE(engine::samples::writeSolidImage(directory.file("red.png"), 40, 40, 255, 0, 0));
    ASSERT_TRUE(engine::samples::writeSolidImage(directory.file("opaque.png"), 40, 40, 255, 255, 255, 255));
    ASSERT_TRUE(engine::samples::writeSolidImage(directory.file("clear.png"), 40, 40, 255, 255, 255, 0));
    MaskSprite* shown = MaskSprite::create(directory.file("red.png"));
    MaskSprite* hidden = MaskSprite::create(directory.file("red.png"));
    ASSERT_TRUE(shown && hidden);
    shown->useMaskTexture(directory.file("opaque.png"));
    hidden->useMaskTexture(directory.file("clear.png"));
    shown->setPosition(40, 60);
    hidden->setPosition(120, 60);
    scene->addChild(shown);
    scene->addChild(hidden);
    engine::Image frame = draw();
    ASSERT_TRUE(OutLineEffect::shared()->getProgram()->use()) << "shader/maskSprite.fsh does not compile";
    EXPECT_GE(OutLineEffect::shared()->getWidthLocation(), 0);
    EXPECT_GE(OutLineEffect::shared()->getMaskLocation(), 0);
    EXPECT_EQ(at(frame, 40, 60), 0xFF0000u) << "opaque mask: the sprite shows";
    EXPECT_EQ(at(frame, 120, 60), 0x000000u) << "clear mask: the sprite is cut away";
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
    engine::ShaderProgram* program = effect->getProgram();
    engine::GLView::instance().shutdown();
    engine::GLViewOptions options;
    options.width = kWidth;
    options.height = kHeight;
    options.resizable = false;
    ASSERT_TRUE(engine::GLView::instance().init(options));
    EXPECT_EQ(effect->getProgram(), program);
    EXPECT_GE(effect->getWidthLocation(), 0);
    EXPECT_GE(effect->getMaskLocation(), 0);
    EXPECT_EQ(at(draw(), 80, 60), 0x0000FFu);
}

}  // namespace
