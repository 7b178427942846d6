// The record every widget node carries as its user object: the widget's name (which lookups and release
// callbacks use), its user information, its button-action bindings and the template it was built from.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "engine/Ref.h"
#include "ui/WidgetInfo.h"

class WidgetUserInfo : public engine::Ref {
public:
    // Autoreleased; the node that takes it as its user object holds it.
    static WidgetUserInfo* create();

    // The value of key, or null when absent.
    const std::string* find(std::string_view key) const;

    // The template type ("WidgetButton", ...): selects the property handler.
    std::string type;
    std::string name;
    // The template the widget was created from.
    std::string skinName;
    std::map<std::string, std::string, std::less<>> userInfo;
    std::vector<stringKeyValue> buttonActions;
    // False on the node that a layout Widget element created.
    bool fromTemplate = true;
    // True on the node a layout was read into: button actions below it look their targets up from it.
    bool layoutRoot = false;
    // Not owned. Valid while templateGeneration equals the widget manager's generation (a reload of the
    // skin frees every template).
    const WidgetInfo* info = nullptr;
    unsigned long templateGeneration = 0;

protected:
    WidgetUserInfo() = default;
};
