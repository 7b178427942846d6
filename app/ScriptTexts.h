// Layout captions as script values: a widget whose user information "ScriptTxt" names a script string shows
// that string, so every text of the shell's layouts lives in the value files.
#pragma once

namespace engine {
class Node;
}

namespace app {

constexpr const char* kScriptTextKey = "ScriptTxt";

// Sets the text of root and of every node below it that names a script string.
void applyScriptTexts(engine::Node* root);

}  // namespace app
