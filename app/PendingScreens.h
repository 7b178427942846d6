// Screens and dialogs whose behaviour later work adds: each is already made, in the scene manager's
// order, as an empty singleton node named after its class, so that start-up, switching screens, the back
// key and reconnecting run in full. They show nothing and are never reported visible.
#pragma once

#include <string>

#include "engine/scene/Node.h"
#include "ui/FvSingleton.h"

class PendingScreen : public engine::Node {
public:
    // Hides the node (the scene manager calls either spelling).
    void hideAll();
    void HideAll() { hideAll(); }
    // Nothing of it can be on screen yet.
    bool widgetIsVisible() const { return false; }

protected:
    // Names the node and logs "<name>: not built yet".
    explicit PendingScreen(const std::string& name);
};

#define MJ_PENDING_SCREEN(Name)                                   \
    class Name : public PendingScreen, public FvSingleton<Name> { \
    public:                                                       \
        Name() : PendingScreen(#Name) {}                          \
    }

MJ_PENDING_SCREEN(DBChat);

#undef MJ_PENDING_SCREEN
