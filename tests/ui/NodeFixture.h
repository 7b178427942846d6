// A running scene on the null backend for the custom-node tests, with generated images on the search
// path and the client's assets (for the mask shader) behind them.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/FileUtils.h"
#include "engine/render/SpriteFrame.h"
#include "engine/render/Texture.h"
#include "engine/render/sampler/SampleAssets.h"
#include "tests/support/HeadlessScene.h"

namespace uitest {

// Images written once per test program: name, width, height.
struct ImageSpec {
    const char* name;
    int width;
    int height;
};
inline constexpr ImageSpec kNodeImages[] = {
    {"bg.png", 100, 20},
    {"bar.png", 100, 20},
    {"off.png", 30, 30},
    {"on.png", 40, 40},
    {"handle.png", 20, 20},
    {"strip.png", 90, 30},
    {"file1.png", 11, 11},
    {"file2.png", 12, 12},
    {"odd:1:2.png", 13, 13},
    {"mask.png", 16, 16},
    // A char map of 15 items of 20 x 32 from "0": the digits, then ":;<=>" ("=" minus, ">" plus).
    {"atlas.png", 300, 32},
};

inline const std::string& nodeImageDirectory() {
    return testsupport::generatedDirectory([](const std::string& path) {
        bool written = true;
        for (const ImageSpec& image : kNodeImages)
            written &=
                engine::samples::writeSolidImage(path + image.name, image.width, image.height, 200, 100, 50);
        // The client's assets (the mask shader) come after the generated images.
        const char* root = std::getenv("MJ_SOURCE_DIR");
        engine::FileUtils::instance().addSearchPath(std::string(root ? root : ".") + "/assets/");
        return written;
    });
}

class NodeTest : public testsupport::HeadlessSceneTest {
protected:
    // The shared mask effect's listener stays for the process.
    NodeTest() { keepEventListeners(); }
    void prepare() override { nodeImageDirectory(); }
    static engine::Texture2D* texture(const std::string& name) {
        return engine::TextureCache::instance().addImage(name);
    }
};

}  // namespace uitest
