// The text-input event and its SDL bridge.
#include "engine/widgets/TextInput.h"

#include <SDL.h>

#include <thread>

#include "engine/Director.h"
#include "engine/TaskQueue.h"
#include "engine/scene/EventDispatcher.h"

namespace engine::TextInput {

namespace {

bool s_active = false;
// The thread that installed the watch: the one that runs frames.
std::thread::id s_mainThread;

void dispatch(TextInputData::Kind kind, std::string_view utf8) {
    TextInputData data{kind, std::string(utf8)};
    Director::instance().eventDispatcher().dispatchCustomEvent(kTextInputEvent, &data);
}

// SDL calls a watch on the thread that pushes the event. Video back ends push text while the main thread
// pumps events; a back end that pushes from a thread of its own has the text handed to the main thread.
void dispatchFromWatch(TextInputData::Kind kind, std::string utf8) {
    if (std::this_thread::get_id() == s_mainThread) {
        dispatch(kind, utf8);
        return;
    }
    Director::instance().taskQueue().post([kind, text = std::move(utf8)] { dispatch(kind, text); });
}

int watch(void*, SDL_Event* event) {
    if (event->type == SDL_TEXTINPUT) {
        dispatchFromWatch(TextInputData::Kind::Commit, event->text.text);
    } else if (event->type == SDL_TEXTEDITING) {
        dispatchFromWatch(TextInputData::Kind::Composition, event->edit.text);
    }
    return 0;
}

}  // namespace

void inject(std::string_view utf8) {
    dispatch(TextInputData::Kind::Commit, utf8);
}
void injectComposition(std::string_view utf8) {
    dispatch(TextInputData::Kind::Composition, utf8);
}

void installSdlTextInput() {
    // Removing first keeps one watch however often this runs, and adds it again after SDL's event
    // subsystem was restarted (which drops every watch).
    s_mainThread = std::this_thread::get_id();
    SDL_DelEventWatch(watch, nullptr);
    SDL_AddEventWatch(watch, nullptr);
}

void start() {
    s_active = true;
    if (SDL_WasInit(SDL_INIT_VIDEO)) {
        installSdlTextInput();
        SDL_StartTextInput();
    }
}

void stop() {
    s_active = false;
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_StopTextInput();
}

bool isActive() {
    return s_active;
}

}  // namespace engine::TextInput
