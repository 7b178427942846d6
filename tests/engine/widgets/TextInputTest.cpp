// SDL text input reaches the listeners on the main thread, whichever thread pushed the event.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/Director.h"
#include "engine/scene/EventDispatcher.h"
#include "engine/widgets/TextInput.h"

namespace {

// Pushes SDL text events and records what the engine's custom event delivers, and on which thread.
// A push from the main thread reaches the listener before SDL_PushEvent returns, while one from
// another thread waits in the director's task queue until runPending.
class TextInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("SDL_VIDEODRIVER", "dummy", 1);
        // The driver variable must be set before this call, because SDL reads it when video
        // starts. A skip leaves m_listener null, and TearDown still runs.
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << "no SDL video: " << SDL_GetError();
        engine::TextInput::installSdlTextInput();
        m_listener = engine::Director::instance().eventDispatcher().addCustomEventListener(
            engine::kTextInputEvent, [this](engine::EventCustom* event) {
                auto* data = static_cast<engine::TextInputData*>(event->getUserData());
                m_received.push_back(data->text);
                m_threads.push_back(std::this_thread::get_id());
            });
    }
    void TearDown() override {
        if (m_listener) engine::Director::instance().eventDispatcher().removeEventListener(m_listener);
        // Drops tasks still queued, since they would otherwise run in a later test that shares the
        // director.
        engine::Director::instance().taskQueue().clear();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    static void push(const char* text) {
        SDL_Event event{};
        event.type = SDL_TEXTINPUT;
        // Copies at most one byte less than the buffer; the event starts zeroed, so the text stays
        // terminated.
        std::strncpy(event.text.text, text, sizeof event.text.text - 1);
        SDL_PushEvent(&event);
    }

    engine::EventListenerCustom* m_listener = nullptr;
    std::vector<std::string> m_received;
    std::vector<std::thread::id> m_threads;
};

TEST_F(TextInputTest, TextPushedOnTheMainThreadArrivesAtOnce) {
    push("ab");
    ASSERT_EQ(m_received, std::vector<std::string>{"ab"});
    EXPECT_EQ(m_threads[0], std::this_thread::get_id());
}

TEST_F(TextInputTest, TextPushedFromAnotherThreadArrivesThroughTheMainThreadQueue) {
    std::thread pusher([] { push("中"); });
    pusher.join();
    // The push has finished by the time join returns, so an empty list means the text is queued,
    // not merely late.
    EXPECT_TRUE(m_received.empty());
    engine::Director::instance().taskQueue().runPending();
    ASSERT_EQ(m_received, std::vector<std::string>{"中"});
    EXPECT_EQ(m_threads[0], std::this_thread::get_id());
}

}  // namespace
