// The null backend of the render side: no window, drawing skipped, captures reported as failed.
#include <gtest/gtest.h>

#include "engine/Director.h"
#include "engine/render/GLRenderer.h"
#include "engine/render/GLView.h"
#include "engine/render/Label.h"
#include "engine/render/Sprite.h"
#include "tests/engine/render/RenderTestSupport.h"
#include "tests/support/HeadlessScene.h"

namespace {

class HeadlessRenderTest : public testsupport::HeadlessSceneTest {};

TEST_F(HeadlessRenderTest, HeadlessViewHasNoWindowAndDrawsNothing) {
    engine::GLViewOptions options;
    options.headless = true;
    EXPECT_FALSE(engine::GLView::instance().init(options));
    EXPECT_FALSE(engine::GLView::instance().hasWindow());
    EXPECT_FALSE(engine::GLRenderer::instance().hasContext());

    rendertest::sampleAssets();
    scene->addChild(engine::Sprite::create(engine::samples::kSheetImage));
    scene->addChild(engine::Label::createWithSystemFont("无窗口 headless", "", 20));
    bool called = false, saved = true;
    engine::GLRenderer::instance().captureScreen("/tmp/never-written.png", [&](bool ok, const std::string&) {
        called = true;
        saved = ok;
    });
    director.setDrawHook([](float) { engine::GLView::instance().drawFrame(); });
    frames(1);
    director.setDrawHook(nullptr);
    EXPECT_TRUE(called);
    EXPECT_FALSE(saved);
    EXPECT_EQ(engine::GLRenderer::instance().lastFrameStats().drawCalls, 0u);
    engine::TextureCache::instance().removeAllTextures();
}

}  // namespace
