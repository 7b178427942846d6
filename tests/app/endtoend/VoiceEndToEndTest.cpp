// Voice notes between two headless clients at one private room with two bots: the talker's file-mode
// recorder (the shipped sample) under the driver's hold command, the devserver's relay, and the listener
// showing the speaker icon at the talker's seat while the note plays.
#include <cstdio>
#include <thread>

#include "tests/app/endtoend/EndToEndFixture.h"

namespace {

using namespace endtoend;

constexpr double kTimeScale = 4;

// The bots sit 30 s after the room is made, which leaves the second guest time to join first. Detect probes
// come often enough for the clients' watchdog on the scaled frame clock.
class VoiceEndToEndTest : public EndToEndTest {
protected:
    VoiceEndToEndTest()
        : EndToEndTest({{"bot_delay_milliseconds", "30000"},
                        {"bot_think_milliseconds", "20"},
                        {"turn_timeout_milliseconds", "60000"},
                        {"detect_interval_milliseconds", "500"}}) {}
};

// The listener: a new guest joins the room by number, sees the speaker icon at the talker's seat (chair 0
// is view 1 from chair 1) come and go for each of the two notes, then waits for anything more.
std::string listenerScript(uint32_t room) {
    std::string script =
        "limit 120s\nwait Button_FreeLogon visible within 20s\npress Button_FreeLogon\n"
        "wait KXHomeScence visible within 20s\npress Button_JiaRu\nwait JoinRoomPlane visible within 5s\n";
    for (char digit : std::to_string(room))
        script += "press JoinRoomPlane:Button_JoinNum[Idex=" + std::string(1, digit) + "]\n";
    script += "wait log \"KXPrivateScence: in room " + std::to_string(room) + "\" within 20s\n";
    script += "wait KXMJGameScence visible within 20s\n";
    for (int note = 0; note < 2; ++note) {
        script += "wait Player1:YuYinTuBiao visible within 60s\n";
        script += "wait Player1:YuYinTuBiao not visible within 20s\n";
    }
    // Long enough for the talker's third hold (24 s after the second note, on the same clock).
    return script + "sleep 40s\n";
}

// The seconds of every note the table queued, from its log lines.
std::vector<double> noteSeconds(const std::string& log) {
    std::vector<double> seconds;
    const std::string mark = "KXMJGameScence: a voice note of ";
    for (size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1))
        seconds.push_back(std::atof(log.c_str() + at + mark.size()));
    return seconds;
}

TEST_F(VoiceEndToEndTest, HeldNotesArriveWithTheirLengthsAndOneReleasedOffTheButtonNever) {
    ProcessResult first = client(script("guest_home.ui"));
    ASSERT_EQ(first.status, 0) << first.tail();
    const uint32_t room = seatTheGuestInARoomAndDrop();
    ASSERT_NE(room, 0u);
    writeFile(m_directory.file("listener.ui"), listenerScript(room));
    const std::vector<std::string> scaled = {"--time-scale", std::to_string(kTimeScale)};

    ProcessResult talker;
    std::thread talking([&] { talker = client(script("voice_talker.ui"), {}, 150, scaled); });
    ProcessResult listener = client(m_directory.file("listener.ui"), {}, 150, scaled, "client2");
    talking.join();
    ASSERT_EQ(listener.status, 0) << listener.tail() << talker.tail(60) << m_server.log();
    ASSERT_EQ(talker.status, 0) << talker.tail() << m_server.log();

    // One AMR frame and one frame step of the scaled frame clock.
    const double tolerance = 0.02 + kTimeScale / 60 + 0.001;
    const std::vector<double> arrived = noteSeconds(listener.log);
    ASSERT_EQ(arrived.size(), 2u) << "the note released off the button never arrives\n" << listener.tail();
    EXPECT_NEAR(arrived[0], 2.0, tolerance);
    EXPECT_NEAR(arrived[1], 5.0, tolerance) << "held 7 s, sent at 5 s";
    EXPECT_EQ(countOf(talker.log, "GameBase: a voice note of"), 2u) << talker.tail();
    EXPECT_EQ(countOf(talker.log, "bytes sent"), 2u) << talker.tail();
    EXPECT_EQ(countOf(talker.log, "KXMJGameScence: the recording is discarded"), 1u) << talker.tail();
    EXPECT_EQ(countOf(listener.log, "KXMJGameScence: a voice note plays at seat 1"), 2u) << listener.tail();
}

}  // namespace
