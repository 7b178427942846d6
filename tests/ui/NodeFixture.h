// A running scene on the null backend for the custom-node tests, with generated images on the search
// path and the client's assets (for the mask shader) behind them.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "engine/Director.h"
#include "engine/FileUtils.h"
#include "engine/render/SpriteFrame.h"
#include "engine/render/Texture.h"
#include "engine/render/sampler/SampleAssets.h"
#include "engine/scene/ActionManager.h"
#include "engine/scene/EventDispatcher.h"
#include "engine/scene/NullBackend.h"
#include "engine/scene/Scene.h"
#include "tests/engine/TempDirectory.h"

namespace uitest {

// Images written once per test program: name, width, height.
struct ImageSpec {
    const char* name;
    int width;
    int height;
};
inline constexpr ImageSpec kNodeImages[] = {
    {"bg.png", 100, 20},     {"bar.png", 100, 20},   {"off.png", 30, 30},       {"on.png", 40, 40},
    {"handle.png", 20, 20},  {"strip.png", 90, 30},  {"file1.png", 11, 11},     {"file2.png", 12, 12},
    {"odd:1:2.png", 13, 13}, {"mask.png", 16, 16},
    // A char map of 15 items of 20 x 32 from "0": the digits, then ":;<=>" ("=" minus, ">" plus).
    {"atlas.png", 300, 32},
};

inline const std::string& nodeImageDirectory() {
    static std::unique_ptr<enginetest::TempDirectory> directory;
    static std::string path;
    if (!directory) {
        directory = std::make_unique<enginetest::TempDirectory>();
        path = directory->path() + "/";
        for (const ImageSpec& image : kNodeImages)
            if (!engine::samples::writeSolidImage(path + image.name, image.width, image.height, 200, 100, 50))
                ADD_FAILURE() << "cannot write " << image.name;
        engine::FileUtils::instance().addSearchPath(path);
        const char* root = std::getenv("MJ_SOURCE_DIR");
        engine::FileUtils::instance().addSearchPath(std::string(root ? root : ".") + "/assets/");
    }
    return path;
}

// Frames of 0.25 s (exact in binary).
class NodeTest : public ::testing::Test {
protected:
    void SetUp() override {
        nodeImageDirectory();
        director.restart();
        scene = engine::Scene::create();
        director.runWithScene(scene);
        backend.runFrames(1);
        ASSERT_EQ(director.getRunningScene(), scene);
    }
    void TearDown() override {
        // Listeners of nodes go with the scene; the shared mask effect's listener stays for the process.
        director.restart();
        director.actionManager().removeAllActions();
        engine::AutoreleasePool::instance().drain();
    }
    void frames(unsigned count) { backend.runFrames(count); }
    static engine::Texture2D* texture(const std::string& name) {
        return engine::TextureCache::instance().addImage(name);
    }

    engine::Director& director = engine::Director::instance();
    engine::NullBackend backend{0.25f};
    engine::Scene* scene = nullptr;
};

}  // namespace uitest
