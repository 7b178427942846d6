// The effect layer of the scene manager: one node for the process that builds itself from the layout
// "Script/GoldEffect.xml" and shows the "GoldEffect" template on demand.
#pragma once

#include "engine/scene/Node.h"
#include "ui/FvSingleton.h"

class EffectScence : public engine::Node, public FvSingleton<EffectScence> {
public:
    static constexpr const char* kLayoutFile = "Script/GoldEffect.xml";
    static constexpr const char* kGoldEffectTemplate = "GoldEffect";

    // Reads the layout into itself (a missing or malformed file is logged by the reader and leaves what
    // was read).
    EffectScence();

    // A new instance of the "GoldEffect" template as a child; nothing when the template is unknown.
    void ShowGoldEffect();
};
