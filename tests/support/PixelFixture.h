// The fixture of the pixel tests: one GL ES 2 window per test program (Mesa under Xvfb), a fresh running
// scene per test, and the scene drawn into a frame that is read back. Without a display the tests are
// skipped.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include "engine/Director.h"
#include "engine/Ref.h"
#include "engine/render/GLRenderer.h"
#include "engine/render/GLView.h"
#include "engine/render/Image.h"
#include "engine/render/Texture.h"
#include "engine/scene/Scene.h"

namespace pixeltest {

struct Rgb {
    int r, g, b;
};

// A test program's fixture derives from PixelFixture<width, height> and overrides prepare() to put its
// assets on the search path before each test's scene is made.
template <int Width, int Height>
class PixelFixture : public ::testing::Test {
protected:
    static constexpr int kWidth = Width;
    static constexpr int kHeight = Height;

    // The window every test of the program draws in; tests that rebuild the context open it again.
    static engine::GLViewOptions windowOptions() {
        engine::GLViewOptions options;
        options.width = kWidth;
        options.height = kHeight;
        options.resizable = false;
        options.title = "pixel test";
        return options;
    }

    static void SetUpTestSuite() {
        if (!std::getenv("DISPLAY")) return;
        s_window = engine::GLView::instance().init(windowOptions());
    }
    static void TearDownTestSuite() {
        engine::TextureCache::instance().removeAllTextures();
        engine::AutoreleasePool::instance().drain();
        engine::GLView::instance().shutdown();
    }

    void SetUp() override {
        if (!s_window) GTEST_SKIP() << "no display or no GL ES 2 context";
        prepare();
        director.restart();
        director.setWinSize({kWidth, kHeight});
        scene = engine::Scene::create();
        director.runWithScene(scene);
        director.mainLoop(0);
        ASSERT_EQ(director.getRunningScene(), scene);
    }
    void TearDown() override {
        director.restart();
        engine::AutoreleasePool::instance().drain();
    }

    virtual void prepare() {}

    // Draws the running scene on black and reads the frame back (first row at the top of the image).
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

    // The pixel at world point (x, y) (y up) as 0xRRGGBB.
    static std::uint32_t rgbAt(const engine::Image& image, int x, int y) {
        return image.pixelAt(x, kHeight - 1 - y) >> 8;
    }
    static Rgb at(const engine::Image& image, int x, int y) {
        std::uint32_t pixel = rgbAt(image, x, y);
        return {static_cast<int>(pixel >> 16), static_cast<int>((pixel >> 8) & 0xFF),
                static_cast<int>(pixel & 0xFF)};
    }
    static void expectNear(Rgb actual, Rgb expected, const char* what, int tolerance = 3) {
        EXPECT_NEAR(actual.r, expected.r, tolerance) << what;
        EXPECT_NEAR(actual.g, expected.g, tolerance) << what;
        EXPECT_NEAR(actual.b, expected.b, tolerance) << what;
    }
    // How many pixels of the box (bottom left x0, y0; y up) are bright, as a light text's ink on black.
    static int inkIn(const engine::Image& image, int x0, int y0, int width, int height) {
        int ink = 0;
        for (int y = y0; y < y0 + height; ++y) {
            for (int x = x0; x < x0 + width; ++x) {
                Rgb pixel = at(image, x, y);
                if (pixel.r + pixel.g + pixel.b > 300) ++ink;
            }
        }
        return ink;
    }

    static inline bool s_window = false;
    engine::Director& director = engine::Director::instance();
    engine::Scene* scene = nullptr;
};

}  // namespace pixeltest
