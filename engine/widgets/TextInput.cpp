// The text-input event and its SDL bridge.
#include "engine/widgets/TextInput.h"

#include <SDL.h>

#include "engine/Director.h"
#include "engine/scene/EventDispatcher.h"

namespace engine::TextInput {

namespace {

bool s_active = false;

void dispatch(TextInputData::Kind kind, std::string_view utf8) {
    TextInputData data{kind, std::string(utf8)};
    Director::instance().eventDispatcher().dispatchCustomEvent(kTextInputEvent, &data);
}

int watch(void*, SDL_Event* event) {
    if (event->type == SDL_TEXTINPUT) {
        dispatch(TextInputData::Kind::Commit, event->text.text);
    } else if (event->type == SDL_TEXTEDITING) {
        dispatch(TextInputData::Kind::Composition, event->edit.text);
    }
    return 0;
}

}  // namespace

void inject(std::string_view utf8) { dispatch(TextInputData::Kind::Commit, utf8); }
void injectComposition(std::string_view utf8) { dispatch(TextInputData::Kind::Composition, utf8); }

void installSdlTextInput() {
    static bool installed = false;
    if (installed) return;
    installed = true;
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

bool isActive() { return s_active; }

}  // namespace engine::TextInput
