// The null backend of the render side: no window, drawing skipped, captures reported as failed.
#include <gtest/gtest.h>
#include <sched.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "engine/Director.h"
#include "engine/render/GLRenderer.h"
#include "engine/render/GLView.h"
#include "engine/render/Label.h"
#include "engine/render/Sprite.h"
#include "tests/engine/render/RenderTestSupport.h"
#include "tests/support/HeadlessScene.h"

namespace {

class HeadlessRenderTest : public testsupport::HeadlessSceneTest {};

// The software rasterizer's thread count follows the processors the process may use, unless the user set it.
TEST(SoftwareRasterizerThreads, FollowTheAffinityUnlessTheUserSetThem) {
    const char* before = std::getenv("LP_NUM_THREADS");
    // Copied, because the text getenv points at may change or vanish with the setenv and unsetenv
    // below; nullopt keeps "was not set" apart from "set to an empty string".
    const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;

    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    // With the variable gone, the count comes from the affinity mask: a process allowed on four
    // processors gets "4", both as the return value and in the environment.
    unsetenv("LP_NUM_THREADS");
    const std::string expected = std::to_string(CPU_COUNT(&allowed));
    EXPECT_EQ(engine::sizeSoftwareRasterizerThreads(), expected);
    ASSERT_NE(std::getenv("LP_NUM_THREADS"), nullptr);
    EXPECT_EQ(std::string(std::getenv("LP_NUM_THREADS")), expected);

    // A value already there wins over the mask and is left as it was.
    setenv("LP_NUM_THREADS", "3", 1);
    EXPECT_EQ(engine::sizeSoftwareRasterizerThreads(), "3");
    EXPECT_EQ(std::string(std::getenv("LP_NUM_THREADS")), "3");

    if (saved)
        setenv("LP_NUM_THREADS", saved->c_str(), 1);
    else
        unsetenv("LP_NUM_THREADS");
}

TEST_F(HeadlessRenderTest, HeadlessViewHasNoWindowAndDrawsNothing) {
    engine::GLViewOptions options;
    options.headless = true;
    EXPECT_FALSE(engine::GLView::instance().init(options));
    EXPECT_FALSE(engine::GLView::instance().hasWindow());
    EXPECT_FALSE(engine::GLRenderer::instance().hasContext());

    rendertest::sampleAssets();
    scene->addChild(engine::Sprite::create(engine::samples::kSheetImage));
    scene->addChild(engine::Label::createWithSystemFont("无窗口 headless", "", 20));
    // Both start at the opposite of what is expected, so the checks pass only if the callback ran
    // and reported false.
    bool called = false, saved = true;
    engine::GLRenderer::instance().captureScreen("/tmp/never-written.png", [&](bool ok, const std::string&) {
        called = true;
        saved = ok;
    });
    // The hook makes the frame call drawFrame(). By the end of that one frame the capture must
    // have been answered, though nothing was drawn; then the hook is cleared again.
    director.setDrawHook([](float) { engine::GLView::instance().drawFrame(); });
    frames(1);
    director.setDrawHook(nullptr);
    EXPECT_TRUE(called);
    EXPECT_FALSE(saved);
    EXPECT_EQ(engine::GLRenderer::instance().lastFrameStats().drawCalls, 0u);
    engine::TextureCache::instance().removeAllTextures();
}

}  // namespace
