// The update prompt (a newer client exists) and the insufficient-balance notice: one dialog of two panels.
// The confirm button opens the script string "OpenUrl" in the web view.
#pragma once

#include "engine/scene/Node.h"
#include "ui/FvSingleton.h"
#include "ui/WidgetUserInfo.h"

class Pop_UpDate : public engine::Node, public FvSingleton<Pop_UpDate> {
public:
    static constexpr const char* kLayoutFile = "Script/Pop_Update.xml";

    Pop_UpDate();

    // The update notice: Pop_UpdatePlane shown, XJBZ_Plane hidden.
    void EnterScence();
    // The insufficient-balance notice.
    void showXJBZ();
    void hideAll();
    bool widgetIsVisible();

    void Button_queren(engine::Node* node, WidgetUserInfo* info);
};
