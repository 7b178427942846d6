// The replay player: shows one recorded hand of a private room on a table like the live one. It deals the
// four recorded starting hands face up and applies the recorded steps one by one on a timer, with pause,
// resume, a double-speed toggle and the way back to the record list. It never talks to a server. One
// process-wide node made by the scene manager, shown and hidden, never rebuilt; main thread only.
//
// The replay copies the lines it shows (the record list may rebuild its lists meanwhile) and guards every
// step itself: a chair or provider outside 0 to 3 skips the step, a missing user entry or name shows an
// empty seat, and the seat views ignore cards that are not held.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/scene/Node.h"
#include "record/RecordLines.h"
#include "ui/FvSingleton.h"
#include "ui/WidgetUserInfo.h"

class KXMJPlayer;

// Told after each applied step (test support: the program writes it with --replay-trace FILE). Not owned;
// null tells nobody; main thread.
class IReplayTraceSink {
public:
    virtual ~IReplayTraceSink() = default;
    // seconds: the replay's frame-clock time since EnterScence; step: the index of the applied step.
    virtual void onReplayStep(double seconds, int step) = 0;
    // A button of the replay was pressed: "stop", "continue", "quick" (double speed), "normal" or "revert";
    // step is the index of the last applied step.
    virtual void onReplayControl(const char* what, double seconds, int step) {
        (void)what, (void)seconds, (void)step;
    }
};

class KXGameReplayScence : public engine::Node, public FvSingleton<KXGameReplayScence> {
public:
    static constexpr const char* kLayoutFile = "Script/GameReplayScence.xml";
    static constexpr const char* kMusic = "sound/bg_music2.mp3";
    static constexpr const char* kStepKey = "KXGameReplayScence::step";
    static constexpr const char* kQuickImage = "ScenceRecord/Button_Quick.png";
    static constexpr const char* kQuickOnImage = "ScenceRecord/x2.png";
    static constexpr float kNormalInterval = 1.0f;
    static constexpr float kQuickInterval = 0.5f;
    static constexpr int kTurnSeconds = 15;

    KXGameReplayScence();
    ~KXGameReplayScence() override;

    // Starts a replay of hand in room, seen from localChair (0 to 3, else 0). Both lines are copied.
    void EnterScence(const tagPrivateRoomRecordLine* room, const tagPrivateRoundVideoLine* hand,
                     int localChair);
    // Hides the replay and stops it: the step timer, its sounds and any pause of this scene.
    void HideAll();
    void hideAll() { HideAll(); }
    bool widgetIsVisible() const;

    // The seat view that shows chair (0 to 3), else null.
    KXMJPlayer* getPlayerByChairID(int chair) const;
    KXMJPlayer* getSeat(int view) const {
        return view >= 0 && view < 4 ? m_seats[size_t(view)].get() : nullptr;
    }
    int getStepIndex() const { return m_stepIndex; }
    int getWallCount() const { return m_wallCount; }
    int getLocalChair() const { return m_localChair; }
    int getBankerChair() const { return m_bankerChair; }
    int getCurrentChair() const { return m_currentChair; }
    int getSeatChair(int view) const { return view >= 0 && view < 4 ? m_seatChairs[size_t(view)] : -1; }
    float getStepInterval() const { return m_interval; }
    bool isStepScheduled() const;
    bool isReplayPaused() const { return m_paused; }
    const tagPrivateRoundVideoLine& handLine() const { return m_hand; }
    // The text of the wall count label ("" before the first).
    std::string getWallText() const;
    engine::Node* getPlane() const { return m_plane; }

    void setTraceSink(IReplayTraceSink* sink) { m_traceSink = sink; }

    // The step function, run by the timer.
    void stepTick(float dt);
    // Making a chair current: only 0 to 3.
    void setCurrentPlayer(int chair);
    void defaultPlayerActionState();
    void setLastCardCountLine(int count);
    void showRole(int mask);

    // Buttons.
    void Button_Stop(engine::Node*, WidgetUserInfo*);
    void Button_Continue(engine::Node*, WidgetUserInfo*);
    void Button_Quick(engine::Node*, WidgetUserInfo*);
    void Button_Revert(engine::Node*, WidgetUserInfo*);

private:
    engine::Node* widget(std::string_view name) const;
    void resetTable();
    void SubGameStart();
    void scheduleStep();
    void pauseReplay();
    void showPlaying();
    void resumeReplay();
    void applyStep(const tagPrivateOperationLine& step);
    void control(const char* what) const;
    void OnSubSendCard(int chair, uint8_t card);
    void OnSubOutCard(int chair, uint8_t card);
    void OnSubClaim(int chair, int provider, uint8_t code, uint8_t card, bool fromDiscard);
    void OnSubUserChiHu(int chair, int provider, uint8_t card);

    std::array<std::unique_ptr<KXMJPlayer>, 4> m_seats;
    std::array<int, 4> m_seatChairs{};
    engine::Node* m_plane = nullptr;
    IReplayTraceSink* m_traceSink = nullptr;
    tagPrivateRoomRecordLine m_room;
    tagPrivateRoundVideoLine m_hand;
    int m_bankerChair = 0;
    int m_currentChair = 0;
    int m_localChair = 0;
    int m_stepIndex = -1;
    int m_wallCount = 0;
    int m_gameType = 0;
    float m_interval = kNormalInterval;
    double m_clock = 0;
    bool m_dealt = false;
    bool m_paused = false;
};
