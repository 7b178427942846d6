// The one fixture of the tests that run the director without a window: a fresh running scene on the null
// backend for every test, and the director, actions, listeners and autorelease pool cleared after it. Also
// the folder of files a test program generates once and puts on the search path.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/Director.h"
#include "engine/FileUtils.h"
#include "engine/Ref.h"
#include "engine/scene/ActionManager.h"
#include "engine/scene/EventDispatcher.h"
#include "engine/scene/NullBackend.h"
#include "engine/scene/Scene.h"
#include "tests/support/TempDirectory.h"

namespace testsupport {

// A temporary folder added to the search paths and filled by write(path) on the first call of the test
// program; its path with a trailing '/'. Each call site (each Write type) has its own folder, kept until
// exit.
template <class Write>
const std::string& generatedDirectory(Write write) {
    static std::unique_ptr<enginetest::TempDirectory> directory;
    static std::string path;
    if (!directory) {
        directory = std::make_unique<enginetest::TempDirectory>();
        path = directory->path() + "/";
        // On the search path before write runs, so that paths write adds come after it.
        engine::FileUtils::instance().addSearchPath(path);
        if (!write(path)) ADD_FAILURE() << "cannot write the generated files into " << path;
    }
    return path;
}

// Frames of 0.25 s: exact in binary, so timed actions end and their midpoints fall on known frames.
class HeadlessSceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        prepare();
        if (HasFatalFailure()) return;
        director.restart();
        scene = engine::Scene::create();
        director.runWithScene(scene);
        backend.runFrames(1);
        ASSERT_EQ(director.getRunningScene(), scene);
    }
    void TearDown() override {
        director.restart();
        if (m_removeEventListeners) director.eventDispatcher().removeAllEventListeners();
        director.actionManager().removeAllActions();
        engine::AutoreleasePool::instance().drain();
    }

    // Runs before each test's scene is made: the place to put the program's files on the search path.
    virtual void prepare() {}
    // For fixtures whose process-wide objects register listeners once and keep them (the mask effect):
    // listeners of nodes still go with the scene.
    void keepEventListeners() { m_removeEventListeners = false; }

public:
    // Public for the helpers tests define beside their fixtures.
    void frames(unsigned count) { backend.runFrames(count); }

    engine::Director& director = engine::Director::instance();
    engine::NullBackend backend{0.25f};
    engine::Scene* scene = nullptr;

private:
    bool m_removeEventListeners = true;
};

}  // namespace testsupport
