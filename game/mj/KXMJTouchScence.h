// The table's transparent touch layer: forwards the first finger's touches to the table scene, which
// decides what they mean; hidden (or under a hidden ancestor) it takes nothing.
#pragma once

#include "engine/scene/Scene.h"

class KXMJGameScence;

class KXMJTouchScence : public engine::Layer {
public:
    static KXMJTouchScence* create(KXMJGameScence* table);

private:
    explicit KXMJTouchScence(KXMJGameScence* table);
    KXMJGameScence* m_table;
};
