// The table's voice notes headless: the talk button held on the shipped layout with the recorder in file
// mode (the shipped sample), the notes the table sends, and received notes through the session playing
// one after another on the null audio backend, with the background track's state.
#include <cmath>
#include <filesystem>
#include <memory>

#include "TableTestSupport.h"
#include "engine/audio/AudioEngine.h"
#include "game/mj/LSound.h"
#include "tests/support/TempDirectory.h"
#include "ui/Utility.h"
#include "voice/AmrFrames.h"
#include "voice/SoundRecorder.h"
#include "voice/VoiceNotes.h"
#include "voice/WavFile.h"

namespace {

using namespace tabletest;

constexpr float kFrame = 0.25f;  // the headless fixture's frame

class TalkTable : public TableTest {
protected:
    void SetUp() override {
        engine::FileUtils::instance().setWritablePathOverride(m_writable.path());
        voice::SoundRecorder::instance().setHeadless(true);
        LSound::setAudioEngine(&audio);
        TableTest::SetUp();
    }
    void TearDown() override {
        TableTest::TearDown();
        voice::SoundRecorder::instance().cancel();
        LSound::stopAll();
        LSound::setAudioEngine(nullptr);
        engine::FileUtils::instance().setWritablePathOverride("");
    }

    engine::Vec2 talkButton() { return worldOf(widget("KXMJButton_Talk")); }
    void press() { backend.touchBegan(talkButton()); }
    void release() { backend.touchEnded(talkButton()); }
    // Slides the finger from the button to the middle of the table.
    void slideOff() { backend.touchMoved(engine::Vec2(640, 300)); }
    void seconds(double span) { frames(unsigned(std::lround(span / kFrame))); }

    // The notes sent (main 100, sub 12), as payloads.
    std::vector<std::vector<uint8_t>> notes() const {
        return sent(voice::kTalkSubCommand, voice::kTalkMainCommand);
    }
    // Seconds of speech in a note's AMR file.
    static double noteSeconds(const std::vector<uint8_t>& payload) {
        const std::string_view amr(reinterpret_cast<const char*>(payload.data()) + voice::kTalkHeadSize,
                                   payload.size() - voice::kTalkHeadSize);
        const voice::AmrWalk walk = voice::walkAmrFrames(amr, voice::kNoteFrameLimit);
        EXPECT_EQ(walk.result, voice::AmrWalkResult::Complete);
        return walk.frames * voice::kAmrFrameMilliseconds / 1000.0;
    }

    // A note of chair lasting span seconds (a 440 Hz tone), as the server relays it.
    std::vector<unsigned char> noteOf(uint8_t chair, double span) {
        std::vector<int16_t> samples(size_t(span * 8000));
        for (size_t i = 0; i < samples.size(); ++i) samples[i] = int16_t(8000 * std::sin(i * 0.3454));
        const std::string wav = m_sources.file("tone.wav");
        EXPECT_TRUE(voice::writeWholeFile(wav, voice::wavFileBytes(8000, 1, samples.data(), samples.size())));
        auto payload = voice::prepareOutgoingNote(chair, wav);
        EXPECT_TRUE(payload.has_value());
        return payload.value_or(std::vector<unsigned char>{});
    }
    void receive(std::vector<unsigned char> payload) {
        ASSERT_TRUE(session->onEventTCPSocketRead(MDM_GF_FRAME, SUB_GF_TALK_FILE, payload.data(),
                                                  int(payload.size())));
    }

    engine::AudioState music() const { return audio.state(LSound::getBGMId()); }
    bool iconAt(int chair) { return seatOf(chair)->getPlayerNode() && visible(iconPath(chair)); }
    std::string iconPath(int chair) {
        return "Player" + std::to_string(seatOf(chair)->getIdex()) + ":YuYinTuBiao";
    }
    // The files the table left in the writable directory.
    size_t writableFiles() const {
        size_t count = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(m_writable.path()))
            ++count;
        return count;
    }
    bool recorderOpen() const { return voice::SoundRecorder::instance().isRecording(); }

    enginetest::TempDirectory m_writable;
    enginetest::TempDirectory m_sources;
    engine::AudioEngine audio{director.scheduler(), director.taskQueue(), engine::AudioBackendChoice::Null};
};

// Holding ---------------------------------------------------------------------------------------------

// Released within 5 s the note goes at the release with what was held; held on, the timer sends a 5-s note
// at 5 s and the later release sends nothing more.
TEST_F(TalkTable, ANoteGoesAtTheReleaseOrAtFiveSeconds) {
    struct Case {
        double held;
        double sentAt;
        double noteSeconds;
    };
    const Case cases[] = {{2.0, 2.0, 2.0}, {7.0, 5.0, 5.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.held);
        trace.commands.clear();
        press();
        EXPECT_TRUE(table->isRecording());
        EXPECT_TRUE(visible("TalkImagic_begin"));
        EXPECT_TRUE(recorderOpen());
        EXPECT_EQ(music(), engine::AudioState::Paused) << "no music while recording";
        double sentAt = -1;
        for (double at = kFrame; at <= c.held + 1e-9; at += kFrame) {
            frames(1);
            if (sentAt < 0 && !notes().empty()) sentAt = at;
        }
        release();
        if (sentAt < 0 && !notes().empty()) sentAt = c.held;
        ASSERT_EQ(notes().size(), 1u);
        EXPECT_NEAR(sentAt, c.sentAt, kFrame + 1e-9);
        // One frame step of the recorder and one AMR frame.
        EXPECT_NEAR(noteSeconds(notes()[0]), c.noteSeconds, kFrame + 0.02);
        EXPECT_EQ(notes()[0][0], 0) << "the local chair";
        EXPECT_FALSE(table->isRecording());
        EXPECT_FALSE(recorderOpen());
        EXPECT_FALSE(visible("TalkImagic_begin"));
        EXPECT_EQ(music(), engine::AudioState::Playing);
        EXPECT_EQ(writableFiles(), 0u) << "record.wav and talk.arm are gone";
        seconds(5.25);  // the next note may follow
    }
}

TEST_F(TalkTable, ASecondNoteWithinFiveSecondsShowsTalkTipsAndSendsNothing) {
    press();
    seconds(1);
    release();
    ASSERT_EQ(notes().size(), 1u);
    seconds(1);
    press();
    release();
    EXPECT_EQ(notes().size(), 1u);
    EXPECT_FALSE(recorderOpen());
    EXPECT_FALSE(visible("TalkImagic_begin"));
    EXPECT_EQ(WidgetFun::getText(&NoticeMsg::Instance(), "NoticeMsg1"), utility::getScriptString("TalkTips"));
    seconds(4);
    EXPECT_TRUE(table->isTalkAllowed()) << "5 s after the send";
    press();
    seconds(1);
    release();
    EXPECT_EQ(notes().size(), 2u);
}

// The cancel stops the recorder and removes its timer: a new talk started within 5 s is not cut when the
// first talk's 5 s are up, and a timer of another id never ends a recording.
TEST_F(TalkTable, ACancelThenANewTalkWithinFiveSecondsSendsACompleteSecondNote) {
    const size_t timers = TimeManager::Instance().registrationCount();
    press();
    seconds(1);
    slideOff();
    EXPECT_FALSE(recorderOpen()) << "the microphone closes with the cancel";
    EXPECT_EQ(TimeManager::Instance().registrationCount(), timers) << "the 5-s timer is gone";
    EXPECT_FALSE(visible("TalkImagic_begin"));
    EXPECT_TRUE(visible("TalkImagic_cancel"));
    EXPECT_EQ(music(), engine::AudioState::Playing);
    release();
    EXPECT_TRUE(notes().empty());
    EXPECT_EQ(writableFiles(), 0u) << "the cancelled recording is discarded";
    seconds(1.25);
    EXPECT_FALSE(visible("TalkImagic_cancel")) << "shown for 1 s";

    press();
    table->endButtonTalk(WidgetFun::getWidgetUserInfo(widget("TalkImagic_begin"), "TimeID") == "1" ? 2 : 1);
    EXPECT_TRUE(table->isRecording()) << "a timer of another id";
    seconds(4.5);  // past the first talk's 5 s
    EXPECT_TRUE(notes().empty());
    EXPECT_TRUE(recorderOpen());
    release();
    ASSERT_EQ(notes().size(), 1u);
    EXPECT_NEAR(noteSeconds(notes()[0]), 4.5, kFrame + 0.02);
}

// Playing in turn ---------------------------------------------------------------------------------------

TEST_F(TalkTable, NotesOfTwoSeatsPlayOneAfterAnotherWithTheirIconsWhileTheMusicWaits) {
    ASSERT_EQ(music(), engine::AudioState::Playing);
    receive(noteOf(1, 1.0));
    receive(noteOf(2, 0.5));
    receive(noteOf(1, 0.75));
    EXPECT_EQ(table->talkQueueSize(), 3u);
    EXPECT_EQ(seatOf(1)->getVoiceCount(), 2);
    EXPECT_EQ(seatOf(2)->getVoiceCount(), 1);
    EXPECT_FALSE(table->talkListEmpty());
    EXPECT_EQ(music(), engine::AudioState::Paused);

    // Each note's icon shows exactly while it plays, in arrival order.
    struct Step {
        int chair;
        double seconds;
    };
    const Step steps[] = {{1, 1.0}, {2, 0.5}, {1, 0.75}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.chair);
        EXPECT_TRUE(iconAt(step.chair));
        EXPECT_FALSE(iconAt(step.chair == 1 ? 2 : 1));
        EXPECT_EQ(music(), engine::AudioState::Paused);
        unsigned played = 0;
        ASSERT_TRUE(backend.runFramesUntil(
            [&] {
                ++played;
                return !iconAt(step.chair) || table->talkQueueSize() == 0;
            },
            40));
        // The null backend ends a play on the frame its length is reached; its callback runs a frame later.
        EXPECT_NEAR(played * kFrame, step.seconds, 2 * kFrame + 0.02);
        if (step.chair == 2) {
            EXPECT_EQ(table->talkQueueSize(), 1u);
        }
    }
    EXPECT_TRUE(table->talkListEmpty());
    EXPECT_EQ(seatOf(1)->getVoiceCount(), 0);
    EXPECT_FALSE(iconAt(1));
    EXPECT_FALSE(iconAt(2));
    EXPECT_EQ(music(), engine::AudioState::Playing);
    EXPECT_EQ(writableFiles(), 0u) << "every note's two files are deleted after play";
}

TEST_F(TalkTable, ANoteThatCannotPlayEndsAtOnce) {
    receive(noteOf(1, 1.0));
    receive(noteOf(2, 1.0));
    ASSERT_EQ(table->talkQueueSize(), 2u);
    // The waiting note's sound disappears before its turn.
    std::filesystem::remove(voice::noteFiles(2).wavPath);
    ASSERT_TRUE(backend.runFramesUntil([&] { return table->talkQueueSize() == 0; }, 40));
    EXPECT_FALSE(iconAt(2));
    EXPECT_TRUE(table->talkListEmpty());
    EXPECT_EQ(music(), engine::AudioState::Playing);
    EXPECT_EQ(writableFiles(), 0u);
}

TEST_F(TalkTable, ANoteArrivingDuringARecordingWaitsForItsEnd) {
    press();
    seconds(0.5);
    receive(noteOf(1, 0.5));
    EXPECT_EQ(table->talkQueueSize(), 1u);
    EXPECT_FALSE(table->isTalkPlaying());
    EXPECT_FALSE(iconAt(1));
    seconds(1);
    EXPECT_FALSE(iconAt(1)) << "still recording";
    release();
    EXPECT_EQ(notes().size(), 1u);
    EXPECT_TRUE(iconAt(1));
    EXPECT_EQ(music(), engine::AudioState::Paused) << "the note plays";
    ASSERT_TRUE(backend.runFramesUntil([&] { return table->talkQueueSize() == 0; }, 20));
    EXPECT_EQ(music(), engine::AudioState::Playing);
}

// Beyond eight waiting notes the oldest waiting one gives way, with its files.
TEST_F(TalkTable, AtMostEightNotesWaitAndTheOldestWaitingOneIsDropped) {
    press();
    for (int note = 0; note < 10; ++note) receive(noteOf(uint8_t(1 + note % 3), 0.25));
    EXPECT_EQ(table->talkQueueSize(), KXMJGameScence::kTalkWaitingLimit);
    EXPECT_FALSE(std::filesystem::exists(voice::noteFiles(1).wavPath));
    EXPECT_FALSE(std::filesystem::exists(voice::noteFiles(2).armPath));
    EXPECT_TRUE(std::filesystem::exists(voice::noteFiles(3).wavPath));
    EXPECT_EQ(seatOf(1)->getVoiceCount() + seatOf(2)->getVoiceCount() + seatOf(3)->getVoiceCount(), 8);
    table->cancelTalk();
    ASSERT_TRUE(backend.runFramesUntil([&] { return table->talkQueueSize() == 0; }, 60));
    EXPECT_EQ(writableFiles(), 0u);
}

// A note from a chair without a player at the table is dropped.
TEST_F(TalkTable, ANoteOfAnEmptyChairIsDropped) {
    auto payload = noteOf(3, 0.5);
    setStatus(kMe + 3, 3, US_NULL);
    ASSERT_EQ(table->players().size(), 3u);
    receive(payload);
    EXPECT_EQ(table->talkQueueSize(), 0u);
    EXPECT_EQ(writableFiles(), 0u);
}

// A new touch on the button while a recording still shows (the first touch was cancelled, so its release
// never came) ends that recording: the microphone closes, nothing is sent and its timer goes, so it cannot
// cut the next talk short.
TEST_F(TalkTable, ATouchWhileARecordingShowsEndsItWithItsTimer) {
    const size_t timers = TimeManager::Instance().registrationCount();
    press();
    EXPECT_EQ(TimeManager::Instance().registrationCount(), timers + 1) << "the 5-s timer";
    seconds(1);
    backend.touchCancelled(talkButton());
    EXPECT_TRUE(recorderOpen());
    press();
    EXPECT_FALSE(recorderOpen());
    EXPECT_FALSE(visible("TalkImagic_begin"));
    EXPECT_EQ(TimeManager::Instance().registrationCount(), timers);
    release();
    EXPECT_TRUE(notes().empty());
    seconds(1);
    press();
    seconds(4.5);
    release();
    ASSERT_EQ(notes().size(), 1u);
    EXPECT_NEAR(noteSeconds(notes()[0]), 4.5, kFrame + 0.02);
}

}  // namespace
