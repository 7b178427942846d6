// A running scene on the null backend for scene-graph tests, and a renderer that records what is drawn.
#pragma once

#include <gtest/gtest.h>
#include <vector>

#include "engine/Director.h"
#include "engine/scene/ActionManager.h"
#include "engine/scene/EventDispatcher.h"
#include "engine/scene/NullBackend.h"
#include "engine/scene/Renderer.h"
#include "engine/scene/Scene.h"

namespace enginetest {

class RecordingRenderer : public engine::Renderer {
public:
    struct Quad {
        engine::WorldQuad quad;
        engine::Color4B color;
    };
    void drawSolidQuad(const engine::WorldQuad& quad, engine::Color4B color) override { quads.push_back({quad, color}); }
    std::vector<Quad> quads;
};

// Frames of 0.25 s (exact in binary, so action midpoints are exact).
class SceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        director.restart();
        scene = engine::Scene::create();
        director.runWithScene(scene);
        backend.runFrames(1);
        ASSERT_EQ(director.getRunningScene(), scene);
    }
    void TearDown() override {
        director.restart();
        director.eventDispatcher().removeAllEventListeners();
        director.actionManager().removeAllActions();
        engine::AutoreleasePool::instance().drain();
    }
    void frames(unsigned count) { backend.runFrames(count); }

    engine::Director& director = engine::Director::instance();
    engine::NullBackend backend{0.25f};
    engine::Scene* scene = nullptr;
};

}  // namespace enginetest
