// The fixture of screen tests that drive the headless client from its home screen: the client's start-up
// layer in a running scene on the null backend, past the splash, then the home screen; every screen and the
// client's process-wide state released afterwards. A test's prepare() makes the data folder with
// testsupport::prepareClientState into m_data and adds what its screen needs.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>

#include "app/KXGame.h"
#include "app/KXScenceManager.h"
#include "tests/support/ClientState.h"
#include "tests/support/HeadlessScene.h"

namespace apptest {

class HomeClientTest : public testsupport::HeadlessSceneTest {
protected:
    void SetUp() override {
        HeadlessSceneTest::SetUp();
        if (HasFatalFailure()) return;
        KXGame* game = KXGame::create({});
        ASSERT_NE(game, nullptr);
        scene->addChild(game);
        // Past the splash, whose timer would switch to the logon screen in the middle of a test.
        frames(13);
        KXScenceManager::Instance().InHomeScence();
    }
    void TearDown() override {
        KXScenceManager::DestroyAll();
        HeadlessSceneTest::TearDown();
        testsupport::releaseClientState(m_data);
    }

    // Frames until condition holds, for at most seconds of wall-clock time (the sockets are real).
    bool runUntil(const std::function<bool()>& condition, double seconds = 5) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end) return false;
            frames(1);
            ::usleep(1000);
        }
        return true;
    }

    std::string m_data;
};

}  // namespace apptest
