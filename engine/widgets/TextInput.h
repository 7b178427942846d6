// Text input as an event of the director's dispatcher: committed UTF-8 text and the IME's composition
// arrive as the custom event kTextInputEvent with a TextInputData as user data. The SDL side feeds it
// through an SDL event watch (installed by start() with SDL video up); tests and the null backend inject
// text with TextInput::inject. Backspace and return come as key events (KeyCode::Backspace, Enter).
#pragma once

#include <string>
#include <string_view>

namespace engine {

inline constexpr const char* kTextInputEvent = "engine_text_input";

struct TextInputData {
    enum class Kind { Commit, Composition };
    Kind kind = Kind::Commit;
    std::string text;  // UTF-8 as received (validated by the receiver)
};

namespace TextInput {

// Dispatches text to the listeners of kTextInputEvent at once.
void inject(std::string_view utf8);
void injectComposition(std::string_view utf8);
// Adds the SDL event watch that turns SDL_TEXTINPUT and SDL_TEXTEDITING into kTextInputEvent (one watch
// however often it is called; call it on the main thread). Text pushed from any other thread reaches the
// listeners through the main-thread task queue.
void installSdlTextInput();
// Shows or hides the platform's text input (on-screen keyboard, IME); only the flag without SDL video.
void start();
void stop();
bool isActive();

}  // namespace TextInput

}  // namespace engine
