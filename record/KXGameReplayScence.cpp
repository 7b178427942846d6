// The replay player's scene.
#include "record/KXGameReplayScence.h"

KXGameReplayScence::KXGameReplayScence() {
    setName("KXGameReplayScence");
    setVisible(false);
}

KXGameReplayScence::~KXGameReplayScence() = default;

void KXGameReplayScence::EnterScence(const tagPrivateRoomRecordLine* room,
                                     const tagPrivateRoundVideoLine* hand, int localChair) {
    m_room = room ? *room : tagPrivateRoomRecordLine{};
    m_hand = hand ? *hand : tagPrivateRoundVideoLine{};
    m_localChair = localChair >= 0 && localChair < 4 ? localChair : 0;
    m_stepIndex = -1;
}

void KXGameReplayScence::HideAll() {
    setVisible(false);
    m_stepIndex = -1;
}

bool KXGameReplayScence::widgetIsVisible() const {
    return isVisible();
}

KXMJPlayer* KXGameReplayScence::getPlayerByChairID(int) const {
    return nullptr;
}
