// The update prompt's panels and its confirm button.
#include "app/Pop_UpDate.h"

#include "app/ScriptTexts.h"
#include "platform/JniFun.h"
#include "ui/ScriptData.h"
#include "ui/WidgetFun.h"
#include "ui/WidgetManager.h"

Pop_UpDate::Pop_UpDate() {
    setName("Pop_UpDate");
    WidgetManager::Instance().loadLayout(kLayoutFile, this);
    app::applyScriptTexts(this);
    WidgetManager::Instance().addButtonCB("Button_queren", this, &Pop_UpDate::Button_queren);
    hideAll();
}

void Pop_UpDate::EnterScence() {
    setVisible(true);
    WidgetFun::setVisible(this, "Pop_UpdatePlane", true);
    WidgetFun::setVisible(this, "XJBZ_Plane", false);
}

void Pop_UpDate::showXJBZ() {
    setVisible(true);
    // No payment exists: the tip is the server's own text on granting cards, read from values files loaded
    // after this layout, so it is set when shown.
    WidgetFun::setText(this, "XJBZTxt", utility::getScriptString("BuyTip_Server"));
    WidgetFun::setVisible(this, "XJBZ_Plane", true);
}

void Pop_UpDate::hideAll() {
    WidgetFun::setVisible(this, "Pop_UpdatePlane", false);
    WidgetFun::setVisible(this, "XJBZ_Plane", false);
}

bool Pop_UpDate::widgetIsVisible() {
    return isVisible() && (WidgetFun::isWidgetVisble(this, "Pop_UpdatePlane") ||
                           WidgetFun::isWidgetVisble(this, "XJBZ_Plane"));
}

void Pop_UpDate::Button_queren(engine::Node*, WidgetUserInfo*) {
    JniFun::showWebView(utility::getScriptString("OpenUrl"));
}
