// The mahjong table scene, still empty: a singleton node the game manager enters when the local user is
// seated and that returns to the lobby when the session closes the game. The table itself (seats, cards,
// claims) is added by later work; until then every game message keeps the kernel sink's default.
#pragma once

#include "engine/scene/Node.h"
#include "server/ServerItem.h"
#include "ui/FvSingleton.h"

class KXMJGameScence : public engine::Node, public IClientKernelSink, public FvSingleton<KXMJGameScence> {
public:
    KXMJGameScence();

    // Shows the table.
    void EnterScence();
    void HideAll();
    bool widgetIsVisible() const { return isVisible(); }

    // The session closed the game: hide the table and go back to the lobby.
    void CloseGameClient() override;
};
