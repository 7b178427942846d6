// The empty table scene: entering shows it; closing hides it and returns to the lobby.
#include "game/mj/KXMJGameScence.h"

#include "app/shell/ScenceManagerBase.h"
#include "engine/Log.h"

KXMJGameScence::KXMJGameScence() {
    setName("KXMJGameScence");
    setVisible(false);
    engine::Log::write(engine::LogLevel::Info, "KXMJGameScence: not built yet");
}

void KXMJGameScence::EnterScence() {
    setVisible(true);
}

void KXMJGameScence::HideAll() {
    setVisible(false);
}

void KXMJGameScence::CloseGameClient() {
    HideAll();
    if (ScenceManagerBase* manager = ScenceManagerBase::InstanceBase()) manager->GameBackScence();
}
