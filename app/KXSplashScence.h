// The splash screen: its layout, then after 3 seconds the logon screen, whatever the input.
#pragma once

#include "engine/scene/Node.h"
#include "ui/FvSingleton.h"

class KXSplashScence : public engine::Node, public FvSingleton<KXSplashScence> {
public:
    static constexpr const char* kLayoutFile = "Script/KXSplashScence.xml";
    static constexpr float kSeconds = 3.0f;

    KXSplashScence();
};
