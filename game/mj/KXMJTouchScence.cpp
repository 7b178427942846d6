// The touch layer: one-by-one touches of finger 0 go to the table scene.
#include "game/mj/KXMJTouchScence.h"

#include "engine/Director.h"
#include "engine/scene/Event.h"
#include "engine/scene/EventDispatcher.h"
#include "game/mj/KXMJGameScence.h"
#include "ui/Utility.h"

// Connects touches on this layer to the table scene it was created for. The constructor registers
// one listener whose three handlers share a single filter, and the table's answer to the first
// touch becomes the listener's own.
KXMJTouchScence* KXMJTouchScence::create(KXMJGameScence* table) {
    auto* layer = new KXMJTouchScence(table);
    layer->autorelease();
    return layer;
}

KXMJTouchScence::KXMJTouchScence(KXMJGameScence* table) : m_table(table) {
    setName("KXMJTouchScence");
    auto* listener = engine::EventListenerTouchOneByOne::create();
    // Evaluated again for each event, so a layer hidden during a drag passes on neither further
    // moves nor the end.
    auto accepts = [this](engine::Touch* touch) {
        return touch && touch->getId() == 0 && utility::isAllVisible(this);
    };
    listener->onTouchBegan = [this, accepts](engine::Touch* touch, engine::Event*) {
        return accepts(touch) && m_table->TouchBegan(touch->getLocation());
    };
    listener->onTouchMoved = [this, accepts](engine::Touch* touch, engine::Event*) {
        // Moves hand over the step since the last event, not a location as the other two do.
        if (accepts(touch)) m_table->TouchMoved(touch->getDelta());
    };
    listener->onTouchEnded = [this, accepts](engine::Touch* touch, engine::Event*) {
        if (accepts(touch)) m_table->TouchEnded(touch->getLocation());
    };
    engine::Director::instance().eventDispatcher().addEventListenerWithSceneGraphPriority(listener, this);
}
