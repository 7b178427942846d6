// One seat's part of the voice notes: the speaker icon and the play of the note at the head of the table's
// queue, with its count of queued notes.
#include "engine/Log.h"
#include "game/mj/KXMJPlayer.h"
#include "game/mj/LSound.h"
#include "ui/WidgetFun.h"

void KXMJPlayer::showTalkIcon(const std::string& wavPath) {
    WidgetFun::setVisible(child("YuYinTuBiao"), true);
    playTalk(wavPath, [this](int id, const std::string& path) { playTalkEnd(id, path); });
}

void KXMJPlayer::hideTalkIcon() {
    WidgetFun::setVisible(child("YuYinTuBiao"), false);
}

void KXMJPlayer::playTalk(const std::string& wavPath, std::function<void(int, const std::string&)> onEnd) {
    m_talkSoundId = LSound::playEffect(wavPath, false, onEnd);
    if (m_talkSoundId == -1) {
        engine::Log::writef(engine::LogLevel::Warn, "KXMJPlayer %d: a voice note cannot play", m_viewIndex);
        // The path, not "": the failed file is still uncached.
        if (onEnd) onEnd(-1, wavPath);
    }
}

void KXMJPlayer::playTalkEnd(int, const std::string& path) {
    m_talkSoundId = -1;
    LSound::uncache(path);
    playTalkFinish();
    // Every note ends with its icon: the next note may belong to another seat.
    hideTalkIcon();
    std::function<void()> finished = std::move(m_playFinished);
    m_playFinished = nullptr;
    if (finished) finished();
}

void KXMJPlayer::playTalkFinish() {
    if (m_voiceCount > 0) --m_voiceCount;
}

void KXMJPlayer::stopTalk() {
    if (m_talkSoundId != -1) LSound::stopEffect(m_talkSoundId);
    m_talkSoundId = -1;
    m_playFinished = nullptr;
    m_voiceCount = 0;
    hideTalkIcon();
}
