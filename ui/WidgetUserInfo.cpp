// The widget record attached to widget nodes.
#include "ui/WidgetUserInfo.h"

WidgetUserInfo* WidgetUserInfo::create() {
    auto* info = new WidgetUserInfo();
    info->autorelease();
    return info;
}

const std::string* WidgetUserInfo::find(std::string_view key) const {
    auto found = userInfo.find(key);
    return found == userInfo.end() ? nullptr : &found->second;
}
