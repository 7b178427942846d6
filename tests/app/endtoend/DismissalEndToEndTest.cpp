// Whole-program tests of leaving and dismissing a private room, and of the joins the server refuses: two
// clients (two data folders, two guests) against one spawned devserver, the creator's run in a thread of
// its own and the guest's started once the room is stored. Scripts are written per case: the guest's
// holds the room number.
#include <functional>
#include <thread>

#include "tests/app/endtoend/EndToEndFixture.h"

namespace endtoend {
namespace {

// Script pieces end in a newline, so they can be joined with + and the next command still starts
// on its own line. kLogon has to stay above kCreate, which copies it while the file's constants
// are initialised in order of definition.
const std::string kLogon =
    "wait Button_FreeLogon visible within 20s\npress Button_FreeLogon\nwait KXHomeScence visible within "
    "20s\n";

// The creator's start: a room of type 1 from the create panel, its table open.
const std::string kCreate = kLogon +
                            "press Button_ChuangJian\nwait CreateRoomPlane visible within 5s\n"
                            "press CreateRoomPlane:Button_CreateRoom\n"
                            "wait log \"KXPrivateScence: room \" within 20s\n"
                            "wait KXMJGameScence visible within 20s\n";

// The keypad's six digits of room after the logon.
std::string typeRoom(uint32_t room, bool open = true) {
    // With open false the panel is taken to be on screen already, as after a refused join; the
    // caller must have opened it earlier in the same script.
    std::string script = open ? "press Button_JiaRu\nwait JoinRoomPlane visible within 5s\n" : "";
    // Pressed ahead of the digits so that a number typed in an earlier attempt does not run into
    // this one.
    script += "press Button_Clear\n";
    // One press per decimal digit, without padding: room 123456 gives six lines, from Idex=1 to
    // Idex=6.
    for (char digit : std::to_string(room))
        script += "press JoinRoomPlane:Button_JoinNum[Idex=" + std::string(1, digit) + "]\n";
    return script;
}

// The guest's start: the room joined by its number, its table open.
std::string joinRoom(uint32_t room) {
    // The awaited log line carries the number itself, so entering some other room would not
    // satisfy the script.
    return kLogon + typeRoom(room) + "wait log \"KXPrivateScence: in room " + std::to_string(room) +
           "\" within 20s\nwait KXMJGameScence visible within 20s\n";
}

// The guest sits at chair 1: the creator (chair 0) sees it in view 3.
const std::string kGuestSeen = "wait Player3:HeadImagic visible within 60s\n";

// Both get ready; the first hand's room information hides the buttons of an unstarted room.
const std::string kReadyAndStarted =
    "wait KXMJButton_Ready visible within 20s\ntap KXMJButton_Ready\n"
    "wait Button_DismissPrivate_Center not visible within 60s\n";

// Runs the two clients through runPair, which fills room, creator and guest; the tests read these
// only after it returns. Bots are off by default, so nobody but the two guests takes a seat.
class DismissalEndToEndTest : public EndToEndTest {
protected:
    // A derived class replaces this map as a whole. Nothing is merged, so a class that passes its
    // own settings without "bots" also drops the "off".
    explicit DismissalEndToEndTest(std::map<std::string, std::string> overrides = {{"bots", "off"}})
        : EndToEndTest(std::move(overrides)) {}

    // The creator's script runs in a thread; once its room is stored the guest's script for that room runs.
    void runPair(const std::string& creatorScript, const std::function<std::string(uint32_t)>& guestScript) {
        // The script's limit of 150 s lies below the 170 s given to client(), so a stuck script
        // should end by itself before the process is timed out.
        writeFile(m_directory.file("creator.ui"), "limit 150s\n" + creatorScript);
        // The thread writes creator through the captured this, so creator must not be read before
        // the join. The separate data folders make the two clients two different guests.
        std::thread first([&] { creator = client(m_directory.file("creator.ui"), {}, 170, {}, "creator"); });
        // Polls for about 60 s (600 pauses of 100 ms, plus the queries). queryNumber gives -1
        // while there is no row or the database cannot be read, hence the test for <= 0 and not
        // just for 0.
        for (int i = 0; i < 600 && room <= 0; ++i) {
            room = queryNumber(m_server.databasePath(), "SELECT room_number FROM rooms");
            if (room <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (room > 0) {
            writeFile(m_directory.file("guest.ui"), "limit 150s\n" + guestScript(uint32_t(room)));
            guest = client(m_directory.file("guest.ui"), {}, 170, {}, "guest");
        }
        // Must come before the assertions: a failed ASSERT_GT returns at once, and destroying a
        // thread that is still joinable terminates the whole test program. It is also reached when
        // no room appeared and the guest was not run.
        first.join();
        // A failure here leaves runPair only; the calling test goes on to its own expectations.
        ASSERT_GT(room, 0) << creator.tail() << m_server.log();
        EXPECT_EQ(creator.status, 0) << "creator\n" << creator.tail();
        EXPECT_EQ(guest.status, 0) << "guest\n" << guest.tail();
    }

    // An unreadable database gives -1, so it cannot pass for "no rooms".
    long long roomCount() { return queryNumber(m_server.databasePath(), "SELECT count(*) FROM rooms"); }
    // The lowest user id among the people is taken as the creator: runPair starts the guest only
    // once the creator's room is stored.
    long long cardsOfCreator() {
        return queryNumber(m_server.databasePath(),
                           "SELECT insure FROM accounts WHERE is_bot = 0 ORDER BY user_id LIMIT 1");
    }

    long long room = 0;
    ProcessResult creator;
    ProcessResult guest;
};

TEST_F(DismissalEndToEndTest, BeforeTheFirstHandTheCreatorConfirmsAndBothAreBackInTheLobby) {
    runPair(
        kCreate + kGuestSeen +
            "press Button_DismissPrivate_Center\nwait AccessPlane visible within 5s\n"
            "press Button_PopAccess\nwait KXMJGameScence not visible within 20s\n"
            "expect KXHomeScence visible\n",
        [](uint32_t number) { return joinRoom(number) + "wait KXMJGameScence not visible within 60s\n"; });
    EXPECT_EQ(roomCount(), 0) << "the room is gone";
    EXPECT_EQ(cardsOfCreator(), 10) << "its cards back";
    EXPECT_EQ(countOf(m_server.log(), "removed before its first hand (dissolved by its creator)"), 1u)
        << m_server.log();
    EXPECT_EQ(countOf(creator.log, "KXPrivateScence: (10,406) 1 bytes sent"), 1u) << creator.tail();
}

// The creator watches view 3 empty again, then checks 30 frames later that its own table is still
// open.
TEST_F(DismissalEndToEndTest, BeforeTheFirstHandAGuestLeavesAndTheRoomStays) {
    runPair(kCreate + kGuestSeen +
                "wait Player3:HeadImagic not visible within 60s\nsleep 30f\n"
                "expect KXMJGameScence visible\n",
            [](uint32_t number) {
                return joinRoom(number) +
                       "press Button_DismissPrivate_Center\nwait KXMJGameScence not visible within 20s\n";
            });
    EXPECT_EQ(roomCount(), 1);
    // Searches for the bare command pair, not the whole "bytes sent" line, so any mention of it in
    // the guest's log fails the test.
    EXPECT_EQ(countOf(guest.log, "(10,406)"), 0u) << "a guest leaves without a request";
    EXPECT_EQ(queryNumber(m_server.databasePath(), "SELECT count(*) FROM room_seats"), 1)
        << "the creator's seat";
}

// Two people and two bots, which come once both sat down; the server waits for the people's moves.
class StartedDismissalEndToEndTest : public DismissalEndToEndTest {
protected:
    // The default of 120 s outlasts the longest wait for a vote's outcome in these scripts (90 s),
    // so a time-out cannot stand in for the guest's answer.
    explicit StartedDismissalEndToEndTest(std::string voteSeconds = "120")
        : DismissalEndToEndTest({{"bot_delay_milliseconds", "15000"},
                                 {"bot_think_milliseconds", "20"},
                                 {"turn_timeout_milliseconds", "60000"},
                                 {"dismiss_vote_seconds", std::move(voteSeconds)}}) {}
};

// The one who asks gets the plane without the action button; the other gets both. The 60 frames
// before the last check show that the end plane does not close by itself.
TEST_F(StartedDismissalEndToEndTest, AnAcceptedVoteShowsTheRoomEndToBothUntilClosed) {
    runPair(kCreate + kGuestSeen + kReadyAndStarted +
                "press Button_DismissPrivate\nwait PrivateDismissPlane visible within 10s\n"
                "expect PrivateDismissAction not visible\n"
                "wait PrivateEndPlane visible within 60s\nsleep 60f\nexpect PrivateEndPlane visible\n"
                "press PrivateEnd_colse\n",
            [](uint32_t number) {
                return joinRoom(number) + kReadyAndStarted +
                       "wait PrivateDismissPlane visible within 60s\nexpect PrivateDismissAction visible\n"
                       "press PrivateDismissAction\nwait PrivateEndPlane visible within 20s\nsleep 60f\n"
                       "expect PrivateEndPlane visible\n";
            });
    EXPECT_EQ(roomCount(), 0);
    EXPECT_NE(m_server.log().find("room " + std::to_string(room) + " ended"), std::string::npos)
        << m_server.log();
}

// The guest's button goes first while the plane stays for at least 2 s more, then closes too. The
// creator's wait of 60 s spans that delay.
TEST_F(StartedDismissalEndToEndTest, ARefusedVoteHidesBothPlanesAndPlayGoesOn) {
    runPair(
        kCreate + kGuestSeen + kReadyAndStarted +
            "press Button_DismissPrivate\nwait PrivateDismissPlane visible within 10s\n"
            "wait PrivateDismissPlane not visible within 60s\nsleep 30f\nexpect PrivateEndPlane not visible\n"
            "expect KXMJGameScence visible\n",
        [](uint32_t number) {
            return joinRoom(number) + kReadyAndStarted +
                   "wait PrivateDismissPlane visible within 60s\npress Button_DismissPrivateNot\n"
                   "wait PrivateDismissAction not visible within 5s\n"
                   "sleep 2s\nexpect PrivateDismissPlane visible\n"
                   "wait PrivateDismissPlane not visible within 5s\nsleep 30f\n"
                   "expect PrivateEndPlane not visible\nexpect KXMJGameScence visible\n";
        });
    EXPECT_EQ(roomCount(), 1) << "the room goes on";
    EXPECT_NE(m_server.log().find("ended (refused); the room goes on"), std::string::npos) << m_server.log();
}

// The guest's connection drops mid-vote: back at the table it sees the running vote, and its vote ends it.
TEST_F(StartedDismissalEndToEndTest, AClientBackMidVoteSeesTheVote) {
    runPair(kCreate + kGuestSeen + kReadyAndStarted +
                "press Button_DismissPrivate\nwait PrivateDismissPlane visible within 10s\n"
                "wait PrivateEndPlane visible within 90s\n",
            [](uint32_t number) {
                return joinRoom(number) + kReadyAndStarted +
                       "wait PrivateDismissPlane visible within 60s\ndrop-connection\n"
                       "wait log \"GameManager::StartGame\" within 30s\n"
                       "wait PrivateDismissPlane visible within 20s\nexpect PrivateDismissAction visible\n"
                       "press PrivateDismissAction\nwait PrivateEndPlane visible within 20s\n";
            });
    EXPECT_EQ(roomCount(), 0);
}

class TimedDismissalEndToEndTest : public StartedDismissalEndToEndTest {
protected:
    TimedDismissalEndToEndTest() : StartedDismissalEndToEndTest("2") {}
};

// With dismiss_vote_seconds = 2 the countdown shows 1, then 0, and the unanswered vote closes.
TEST_F(TimedDismissalEndToEndTest, AnUnansweredVoteCountsDownAndEndsUndissolved) {
    runPair(kCreate + kGuestSeen + kReadyAndStarted +
                "press Button_DismissPrivate\nwait PrivateDismissPlane visible within 10s\n"
                "wait PrivateDismissPlane not visible within 20s\n",
            [](uint32_t number) {
                return joinRoom(number) + kReadyAndStarted +
                       "wait PrivateDismissPlane visible within 60s\n"
                       "wait PrivateDismissPlane:jieSan_zi text \"1\" within 3s\n"
                       "wait PrivateDismissPlane:jieSan_zi text \"0\" within 3s\n"
                       "wait PrivateDismissAction not visible within 5s\n"
                       "wait PrivateDismissPlane not visible within 8s\nexpect PrivateEndPlane not visible\n";
            });
    EXPECT_EQ(roomCount(), 1);
    // The reason in brackets tells this outcome from a refusal, which leaves the room standing as
    // well.
    EXPECT_NE(m_server.log().find("ended (time-out); the room goes on"), std::string::npos) << m_server.log();
}

// Joins the server refuses: the client stays in the lobby with the server's text.
class FullRoomEndToEndTest : public DismissalEndToEndTest {
protected:
    // Bots come after 200 ms here instead of 15 s, so that they and not the guest take the free
    // seats.
    FullRoomEndToEndTest() : DismissalEndToEndTest({{"bot_delay_milliseconds", "200"}}) {}
};

// The creator waits for heads in the three other views, which shows the table full, then stays 3 s
// longer.
TEST_F(FullRoomEndToEndTest, AFullRoomIsRefusedAndTheGuestStaysInTheLobby) {
    runPair(kCreate +
                "wait Player3:HeadImagic visible within 30s\nwait Player1:HeadImagic visible within 10s\n"
                "wait Player2:HeadImagic visible within 10s\nsleep 3s\n",
            [](uint32_t number) {
                return kLogon + typeRoom(number) + "wait TopMsg text \"房间已满。\" within 20s\nsleep 30f\n" +
                       "expect KXMJGameScence not visible\nexpect JoinRoomPlane visible\n";
            });
}

// The last attempt uses the number of the real room, so its refusal can only come from the count
// of failures, not from an unknown number.
TEST_F(DismissalEndToEndTest, TheSixthFailedJoinWithinAMinuteIsRefused) {
    runPair(kCreate + "sleep 1s\n", [](uint32_t number) {
        // Picks a neighbour that keeps the digit count: 123456 gives 123457, but 129999 gives
        // 129998. Adding 1 to 999999 would make seven digits.
        const uint32_t wrong = number % 10000 == 9999 ? number - 1 : number + 1;
        std::string script = kLogon;
        // Only the first attempt opens the panel; the later ones type into the one left open.
        // Waiting for both the log line and the message keeps the attempts from overlapping.
        for (int attempt = 0; attempt < 5; ++attempt)
            script += typeRoom(wrong, attempt == 0) + "wait log \"KXPrivateScence: joining room " +
                      std::to_string(wrong) + "\" within 20s\nwait TopMsg text \"房间不存在。\" within 20s\n";
        return script + typeRoom(number, false) +
               "wait TopMsg text \"加入房间失败次数过多，请一分钟后再试。\" within 20s\n" +
               "sleep 30f\nexpect KXMJGameScence not visible\n";
    });
}

}  // namespace
}  // namespace endtoend
