// The effect layer: its layout and the gold effect.
#include "ui/EffectScence.h"

#include "ui/Utility.h"
#include "ui/WidgetManager.h"

EffectScence::EffectScence() {
    if (!WidgetManager::Instance().loadLayout(kLayoutFile, this))
        utility::log("EffectScence: layout %s not read", kLayoutFile);
}

void EffectScence::ShowGoldEffect() {
    if (!WidgetManager::Instance().createWidget(kGoldEffectTemplate, this))
        utility::log("EffectScence: no template %s", kGoldEffectTemplate);
}
