// The table's voice notes: recording while the talk button is held (at most 5 s, one note per 5 s), the
// send, and the queue of received notes that play one after another at their seats. The microphone is open
// only while "TalkImagic_begin" shows a recording; every path that hides it stops the recorder.
#include <charconv>

#include "engine/Log.h"
#include "engine/audio/AudioDuration.h"
#include "engine/render/Animation.h"
#include "engine/render/Sprite.h"
#include "engine/scene/Actions.h"
#include "game/mj/KXMJGameScence.h"
#include "game/mj/LSound.h"
#include "platform/JniFun.h"
#include "ui/TimeManager.h"
#include "ui/WidgetFun.h"
#include "voice/VoiceNotes.h"
#include "voice/WavFile.h"

namespace {

constexpr const char* kBegin = "TalkImagic_begin";
constexpr const char* kCancel = "TalkImagic_cancel";
constexpr const char* kTimeId = "TimeID";
constexpr const char* kAnimationSprite = "spAnimation";
constexpr const char* kAnimationFrame = "Animation/LuYinDongHua/%d.png";
constexpr int kAnimationFrames = 7;
// Seven frames of 0.3 s make one round of the animation last 2.1 s.
constexpr float kAnimationFrameSeconds = 0.3f;
constexpr float kCancelShownSeconds = 1.0f;

std::string animationFrame(int number) {
    char name[64];
    std::snprintf(name, sizeof name, kAnimationFrame, number);
    return name;
}

}  // namespace

// Recording --------------------------------------------------------------------------------------------

void KXMJGameScence::KXMJButton_TalkBegin() {
    engine::Node* begin = widget(kBegin);
    if (begin && begin->isVisible()) {
        // A recording is still shown (its release never came): it ends here and nothing is sent.
        discardRecording();
        return;
    }
    // Set before updateTalkMusic, which pauses the music because of it. It also holds back
    // playNextTalk, so no received note plays into the open microphone.
    m_recording = true;
    startTalkAnimation();
    WidgetFun::setVisible(begin, true);
    JniFun::startSoundRecord();
    Time_CBInfoInt* timer = TimeManager::Instance().addCerterTimeCBInt(&KXMJGameScence::endButtonTalk, this,
                                                                       kTalkSeconds, false, 0);
    if (timer) {
        // The timer passes its own id, so a timer of an earlier recording can never end this one.
        timer->m_value = timer->m_id;
        WidgetFun::setWidgetUserInfo(begin, kTimeId, std::to_string(timer->m_id));
    }
    updateTalkMusic();
}

int KXMJGameScence::talkTimerId() const {
    const std::string text = WidgetFun::getWidgetUserInfo(widget(kBegin), kTimeId);
    // 0 stands for "no timer" and remains if the stored text does not begin with a number.
    int id = 0;
    std::from_chars(text.data(), text.data() + text.size(), id);
    return id;
}

void KXMJGameScence::endButtonTalk(int timerId) {
    if (timerId == 0 || timerId != talkTimerId()) {
        engine::Log::writef(engine::LogLevel::Info, "KXMJGameScence: talk timer %d is not the recording's",
                            timerId);
        return;
    }
    // The one-shot timer is gone once it has run.
    WidgetFun::setWidgetUserInfo(widget(kBegin), kTimeId, "0");
    m_recording = false;
    // When the time limit is reached, the note is sent as if the button had been released.
    // KXMJButton_TalkEnd also clears m_talking, so the real release later does not end it a second
    // time.
    if (!m_talkCancelled) KXMJButton_TalkEnd();
    updateTalkMusic();
}

void KXMJGameScence::discardRecording() {
    engine::Node* begin = widget(kBegin);
    // Visibility is the sign of a running recording, so it is read before the widget is hidden.
    // Without it the recorder is not touched and no file is removed.
    const bool shown = begin && begin->isVisible();
    // The table may go at the end of the program, after the timer service.
    TimeManager* timers = TimeManager::InstanceIfExists();
    if (const int id = talkTimerId(); id != 0 && timers) timers->removeByID(id);
    WidgetFun::setWidgetUserInfo(begin, kTimeId, "0");
    if (shown) {
        voice::removeVoiceFile(JniFun::stopSoundRecord());
        engine::Log::write(engine::LogLevel::Info, "KXMJGameScence: the recording is discarded");
    }
    m_recording = false;
    stopTalkAnimation();
    WidgetFun::setVisible(begin, false);
    // Notes that arrived during the recording have been waiting. This must follow the clearing of
    // m_recording, otherwise playNextTalk would return at once.
    playNextTalk();
    updateTalkMusic();
}

void KXMJGameScence::KXMJButton_TalkEnd() {
    m_recording = false;
    stopTalkAnimation();
    engine::Node* begin = widget(kBegin);
    // Reached from the release and from the time limit. Whichever comes second finds the widget
    // hidden, sends nothing and merely lets the queue go on.
    if (!m_talkCancelled && begin && begin->isVisible()) {
        if (!m_talkAllowed) {
            discardRecording();
            return;
        }
        if (engine::Node* talk = WidgetFun::getChildWidgetByName(this, "KXMJButton_Talk"))
            talk->setOpacity(255);
        m_talking = false;
        // Blocks the next recording until allowTalk runs kTalkSeconds after this send; TouchBegan
        // shows a notice in the meantime.
        m_talkAllowed = false;
        TimeManager::Instance().addCerterTimeCB(&KXMJGameScence::allowTalk, this, kTalkSeconds, false);
        // A release before the limit removes the timer, so it cannot fire after the note has gone.
        if (const int id = talkTimerId(); id != 0) TimeManager::Instance().removeByID(id);
        WidgetFun::setWidgetUserInfo(begin, kTimeId, "0");
        WidgetFun::setVisible(begin, false);
        sendTalkFile(getSelfChairID(), JniFun::stopSoundRecord());
    }
    playNextTalk();
    updateTalkMusic();
}

void KXMJGameScence::allowTalk() {
    m_talkAllowed = true;
}

void KXMJGameScence::cancelTalk() {
    engine::Node* begin = widget(kBegin);
    // Must be read before discardRecording, which hides the widget.
    const bool recording = begin && begin->isVisible();
    discardRecording();
    // Only a recording that was running is shown as cancelled (not a note the timer already sent).
    if (!recording) return;
    engine::Node* cancel = widget(kCancel);
    WidgetFun::setVisible(cancel, true);
    WidgetFun::setVisibleByTime(cancel, kCancelShownSeconds, false);
}

void KXMJGameScence::startTalkAnimation() {
    WidgetFun::setVisible(widget(kCancel), false);
    engine::Node* begin = widget(kBegin);
    if (!begin) return;
    engine::Node* sprite = begin->getChildByName(kAnimationSprite);
    // The sprite is made on the first recording and later found by its name. Its old action is
    // stopped below so that two loops never run on it together.
    if (!sprite) {
        sprite = WidgetFun::createSprite(animationFrame(1));
        sprite->setName(kAnimationSprite);
        const engine::Size& size = begin->getContentSize();
        sprite->setPosition({size.width / 2, size.height / 2});
        begin->addChild(sprite, 1000);
    }
    sprite->setVisible(true);
    sprite->stopAllActions();
    engine::Animation* animation = engine::Animation::create();
    for (int frame = 1; frame <= kAnimationFrames; ++frame)
        animation->addSpriteFrameWithFile(animationFrame(frame));
    animation->setDelayPerUnit(kAnimationFrameSeconds);
    if (engine::Animate* animate = engine::Animate::create(animation))
        sprite->runAction(engine::RepeatForever::create(animate));
}

void KXMJGameScence::stopTalkAnimation() {
    engine::Node* begin = widget(kBegin);
    if (engine::Node* sprite = begin ? begin->getChildByName(kAnimationSprite) : nullptr)
        sprite->stopAllActions();
}

// Playing in turn ------------------------------------------------------------------------------------------

void KXMJGameScence::showTalkIcon(int chair, const voice::NoteFiles& files) {
    // From here on the table owns the note's files: without a seat to play at they are deleted,
    // otherwise they stay until the note is played, dropped or cleared.
    KXMJPlayer* seat = getPlayerByChairID(chair);
    if (!seat) {
        voice::removeNoteFiles(files);
        return;
    }
    // The playing note stays at the front of the queue but does not count as waiting. It is also
    // the index of the oldest waiting note: 1 while one plays, otherwise 0.
    const size_t playing = m_talkPlaying ? 1 : 0;
    if (m_talkQueue.size() - playing >= kTalkWaitingLimit) {
        // The oldest waiting note gives way: a long backlog would keep the table talking for minutes.
        QueuedTalk dropped = m_talkQueue[playing];
        m_talkQueue.erase(m_talkQueue.begin() + std::ptrdiff_t(playing));
        dropped.seat->playTalkFinish();
        voice::removeNoteFiles(dropped.files);
        engine::Log::writef(engine::LogLevel::Info, "KXMJGameScence: %zu notes wait, the oldest is dropped",
                            kTalkWaitingLimit);
    }
    // The length is only logged. An unreadable file counts as 0 s and is queued all the same.
    double seconds = 0;
    if (const auto wav = voice::readWholeFile(files.wavPath, 1u << 20))
        seconds = engine::wavDurationSeconds(*wav).value_or(0);
    engine::Log::writef(engine::LogLevel::Info, "KXMJGameScence: a voice note of %.3f s from chair %d",
                        seconds, chair);
    m_talkQueue.push_back({seat, files});
    seat->addTalk();
    updateTalkMusic();
    playNextTalk();
}

void KXMJGameScence::playNextTalk() {
    if (m_talkPlaying || m_recording || m_talkQueue.empty()) return;
    const QueuedTalk& head = m_talkQueue.front();
    // Set before the seat starts, since playFinishCallBack may run inside that call and ignores an
    // end while nothing is marked as playing.
    m_talkPlaying = true;
    engine::Log::writef(engine::LogLevel::Info, "KXMJGameScence: a voice note plays at seat %d",
                        head.seat->getIdex());
    head.seat->setPlayFinishCallBack([this] { playFinishCallBack(); });
    // May end at once (the note cannot play), which runs playFinishCallBack inside.
    head.seat->showTalkIcon(head.files.wavPath);
}

void KXMJGameScence::playFinishCallBack() {
    // An end reported after clearTalk finds nothing playing and is ignored, so it cannot remove a
    // later note.
    if (!m_talkPlaying || m_talkQueue.empty()) return;
    voice::removeNoteFiles(m_talkQueue.front().files);
    m_talkQueue.pop_front();
    // Has to be cleared before playNextTalk, which does nothing while a note counts as playing.
    // The music is updated last, so it stays paused between two queued notes.
    m_talkPlaying = false;
    playNextTalk();
    updateTalkMusic();
}

bool KXMJGameScence::talkListEmpty() const {
    for (const KXMJPlayer* seat : m_seats)
        if (seat && !seat->talkFileEmpty()) return false;
    return true;
}

void KXMJGameScence::updateTalkMusic() {
    const bool busy = m_recording || !talkListEmpty();
    // Acts only on a change: three notes in a row cause one pause at the start and one resume
    // after the last.
    if (busy == m_talkMusicPaused) return;
    m_talkMusicPaused = busy;
    if (busy)
        LSound::pauseBGM();
    else
        LSound::resumeBGM();
}

void KXMJGameScence::clearTalk() {
    // The recording goes first, because discarding it may start a waiting note; the seats are
    // stopped only afterwards and so catch that one too.
    if (m_recording || (widget(kBegin) && widget(kBegin)->isVisible())) discardRecording();
    if (m_talkQueue.empty() && !m_talkPlaying) return;
    for (KXMJPlayer* seat : m_seats)
        if (seat) seat->stopTalk();
    // The queue still holds the playing note at its front, so this loop frees the files of played
    // and waiting notes alike.
    for (const QueuedTalk& note : m_talkQueue) {
        LSound::uncache(note.files.wavPath);
        voice::removeNoteFiles(note.files);
    }
    m_talkQueue.clear();
    m_talkPlaying = false;
    updateTalkMusic();
}
