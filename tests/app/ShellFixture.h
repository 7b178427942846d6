// Shared set-up of the shell's tests: the shipped assets on the search path, a temporary writable folder and
// settings file, a running scene on the null backend, the client's start-up layer (skin, values and every
// screen) in it, and every screen released again afterwards.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/KXGame.h"
#include "app/KXScenceManager.h"
#include "engine/Director.h"
#include "engine/FileUtils.h"
#include "engine/Settings.h"
#include "engine/render/SpriteFrame.h"
#include "engine/render/Texture.h"
#include "engine/scene/ActionManager.h"
#include "engine/scene/EventDispatcher.h"
#include "engine/scene/NullBackend.h"
#include "engine/scene/Scene.h"
#include "plaza/GlobalUserInfo.h"
#include "plaza/ServerListData.h"
#include "tests/support/ClientState.h"
#include "ui/ScriptData.h"
#include "ui/TimeManager.h"
#include "ui/WidgetFun.h"
#include "ui/WidgetManager.h"

namespace apptest {

using testsupport::assetsDir;
using testsupport::sourceDir;

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_data = testsupport::prepareClientState("mj-shell");
        ASSERT_FALSE(m_data.empty());
        director.restart();
        scene = engine::Scene::create();
        director.runWithScene(scene);
        backend.runFrames(1);
    }

    void TearDown() override {
        KXScenceManager::DestroyAll();
        director.restart();
        director.eventDispatcher().removeAllEventListeners();
        director.actionManager().removeAllActions();
        engine::AutoreleasePool::instance().drain();
        testsupport::releaseClientState(m_data);
    }

    // A script value file in the data folder with the given body (ScriptValue* elements).
    std::string valuesFile(const std::string& name, const std::string& body) {
        const std::string path = m_data + "/" + name;
        std::ofstream(path) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ScriptValue>\n"
                            << body << "\n</ScriptValue>\n";
        return path;
    }

    // Starts the client's layer in the running scene (the program's launch without the window).
    KXGame* start(const std::vector<std::string>& values = {}) {
        KXGame* game = KXGame::create(values);
        if (game) scene->addChild(game);
        backend.runFrames(1);
        return game;
    }

    // The names of the root's children that are visible, in child order.
    std::vector<std::string> visibleScreens() {
        std::vector<std::string> names;
        for (engine::Node* child : KXScenceManager::Instance().getRootNode()->getChildren())
            if (child->isVisible()) names.push_back(child->getName());
        return names;
    }

    void frames(unsigned count) { backend.runFrames(count); }
    void seconds(float value) {
        backend.runFrames(static_cast<unsigned>(value / backend.runner().fixedDeltaTime()));
    }

    engine::Director& director = engine::Director::instance();
    // Frames of 0.125 s: exact in binary, so timed calls end on known frames.
    engine::NullBackend backend{0.125f};
    engine::Scene* scene = nullptr;
    std::string m_data;
};

}  // namespace apptest
