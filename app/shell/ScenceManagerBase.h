// The narrow navigation interface: the calls that the table, records, voice and matches make into the
// scene manager, so that they depend on this low library and never on the screens above them.
#pragma once

#include "ui/FvSingleton.h"

class ScenceManagerBase : public FvSingletonBase<ScenceManagerBase> {
public:
    virtual ~ScenceManagerBase();
    // Leaves the table view and returns to the lobby.
    virtual void GameBackScence() = 0;
    // Shows the home screen alone.
    virtual void InHomeScence() = 0;
    // Hides every screen and shows the replay player.
    virtual void replay() = 0;
    // Shows the record list over the home screen (the way back from the replay); nothing by default.
    virtual void InPlayerInfoScence() {}

protected:
    ScenceManagerBase() = default;
};
