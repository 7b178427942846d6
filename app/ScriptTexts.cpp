// Layout captions filled from the script values.
#include "app/ScriptTexts.h"

#include "engine/scene/Node.h"
#include "ui/ScriptData.h"
#include "ui/WidgetFun.h"

namespace app {

// Visits root before its children, at any depth. A null root does nothing, and a widget without
// the key keeps the text it already has.
void applyScriptTexts(engine::Node* root) {
    if (!root) return;
    const std::string key = WidgetFun::getWidgetUserInfo(root, kScriptTextKey);
    if (key != WidgetFun::kNotFind) WidgetFun::setTextStr(root, utility::getScriptString(key));
    for (engine::Node* child : root->getChildren()) applyScriptTexts(child);
}

}  // namespace app
