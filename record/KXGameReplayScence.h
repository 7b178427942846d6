// The replay player: shows one recorded hand of a private room on a table like the live one. It deals the
// four recorded starting hands face up and applies the recorded steps one by one on a timer, with pause,
// resume, a double-speed toggle and the way back to the record list. It never talks to a server. One
// process-wide node made by the scene manager, shown and hidden, never rebuilt; main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "engine/scene/Node.h"
#include "record/RecordLines.h"
#include "ui/FvSingleton.h"
#include "ui/WidgetUserInfo.h"

class KXMJPlayer;

class KXGameReplayScence : public engine::Node, public FvSingleton<KXGameReplayScence> {
public:
    static constexpr const char* kLayoutFile = "Script/GameReplayScence.xml";
    static constexpr const char* kMusic = "sound/bg_music2.mp3";

    KXGameReplayScence();
    ~KXGameReplayScence() override;

    // Starts a replay of hand in room, seen from localChair (0 to 3, else 0). Both lines are copied: the
    // record list may rebuild its lists while the replay runs.
    void EnterScence(const tagPrivateRoomRecordLine* room, const tagPrivateRoundVideoLine* hand,
                     int localChair);
    // Hides the replay and stops it: the step timer, its sounds and any pause of this scene.
    void HideAll();
    void hideAll() { HideAll(); }
    bool widgetIsVisible() const;

    // The seat view that shows chair (0 to 3), else null.
    KXMJPlayer* getPlayerByChairID(int chair) const;
    int getStepIndex() const { return m_stepIndex; }
    int getWallCount() const { return m_wallCount; }
    int getLocalChair() const { return m_localChair; }

private:
    tagPrivateRoomRecordLine m_room;
    tagPrivateRoundVideoLine m_hand;
    int m_localChair = 0;
    int m_stepIndex = -1;
    int m_wallCount = 0;
};
