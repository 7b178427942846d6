// Whole-program tests of the private-room scene's refusals and of what the table and the dialogs show for a
// room: creates the client refuses (no rule chosen, too few cards) charge and store nothing; a join the
// server refuses leaves the client in the lobby unseated; the table shows the created room's number and
// rules; the news, about, share and invitation dialogs under the driver, with the share stand-in's record,
// and in a window (under Xvfb) with the clipboard; a won type-0 hand settles with the birds of its room's
// rule.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "tests/app/endtoend/ClaimDeals.h"
#include "tests/app/endtoend/EndToEndFixture.h"

namespace endtoend {
namespace {

// The text the driver's "print" wrote for selector, empty when it wrote none.
std::string printed(const std::string& output, const std::string& selector) {
    const std::string marker = "print " + selector + " ";
    const std::size_t at = output.find(marker);
    if (at == std::string::npos) return "";
    const std::size_t end = output.find('\n', at);
    return output.substr(at + marker.size(),
                         end == std::string::npos ? std::string::npos : end - at - marker.size());
}

const std::string kLogon =
    "limit 90s\nwait Button_FreeLogon visible within 20s\npress Button_FreeLogon\n"
    "wait KXHomeScence visible within 20s\n";

// New guests hold 3 room cards: enough for 8 hands, not for 16. Bots off, so a created room stays unstarted.
class RoomCardsEndToEndTest : public EndToEndTest {
protected:
    RoomCardsEndToEndTest() : EndToEndTest({{"bots", "off"}, {"new_account_room_cards", "3"}}) {}
};

// Each case a new guest: the create panel's steps, what the client shows, whether a room is stored, and the
// guest's cards afterwards.
TEST_F(RoomCardsEndToEndTest, CreatesWithoutARuleOrWithTooFewCardsChargeAndStoreNothing) {
    const struct {
        const char* name;
        std::string steps;
        long long rooms;
        long long cards;
    } cases[] = {
        {"type 0 with its rule deselected",
         "press Button_GameSzClass0\nwait LaiquziyouPlane visible within 5s\npress Button_GameFans0\n"
         "expect Button_GameFans0 not checked\npress LaiquziyouPlane:Button_CreateRoom\n"
         "wait TopMsg text @wanFaTips within 5s\nsleep 30f\nexpect KXMJGameScence not visible\n",
         0, 3},
        {"16 hands with 3 cards",
         "press Button_GameSzCount1\npress CreateRoomPlane:Button_CreateRoom\n"
         "wait XJBZ_Plane visible within 5s\nexpect XJBZTxt text @BuyTip_Server\npress Button_XJBZClose\n"
         "wait XJBZ_Plane not visible within 5s\nsleep 30f\nexpect KXMJGameScence not visible\n",
         0, 3},
        {"8 hands with exactly 3 cards",
         "press CreateRoomPlane:Button_CreateRoom\nwait log \"KXPrivateScence: room \" within 20s\n"
         "wait KXMJGameScence visible within 20s\n",
         1, 0},
    };
    int run = 0;
    for (const auto& c : cases) {
        const std::string name = "refusal" + std::to_string(run) + ".ui";
        writeFile(m_directory.file(name),
                  kLogon + "press Button_ChuangJian\nwait CreateRoomPlane visible within 5s\n" + c.steps);
        ProcessResult result = client(m_directory.file(name), {}, 150, {}, "guest" + std::to_string(run++));
        ASSERT_EQ(result.status, 0) << c.name << "\n" << result.tail();
        EXPECT_EQ(countOf(result.log, "KXPrivateScence: (10,402)"), c.rooms == 0 ? 0u : 1u)
            << c.name << ": nothing is sent for a refused create";
        EXPECT_EQ(queryNumber(m_server.databasePath(), "SELECT count(*) FROM rooms"), c.rooms) << c.name;
        EXPECT_EQ(queryNumber(m_server.databasePath(),
                              "SELECT insure FROM accounts WHERE is_bot = 0 ORDER BY user_id DESC LIMIT 1"),
                  c.cards)
            << c.name;
    }
}

class RoomJoinEndToEndTest : public EndToEndTest {
protected:
    RoomJoinEndToEndTest() : EndToEndTest({{"bots", "off"}}) {}
};

// Room 110001 names game server 1, which holds no room: the server's text, and the client stays in the
// lobby with no seat and no table.
TEST_F(RoomJoinEndToEndTest, ANumberTheServerDoesNotHoldShowsItsTextAndTheClientStaysInTheLobby) {
    std::string ui = kLogon + "press Button_JiaRu\nwait JoinRoomPlane visible within 5s\n";
    for (char digit : std::string("110001"))
        ui += "press JoinRoomPlane:Button_JoinNum[Idex=" + std::string(1, digit) + "]\n";
    ui +=
        "wait log \"KXPrivateScence: joining room 110001 on server 1\" within 20s\n"
        "wait TopMsg text \"房间不存在。\" within 20s\nsleep 60f\n"
        "expect KXMJGameScence not visible\nexpect JoinRoomPlane visible\n";
    writeFile(m_directory.file("join.ui"), ui);
    ProcessResult run = client(m_directory.file("join.ui"));
    ASSERT_EQ(run.status, 0) << run.tail();
    EXPECT_EQ(countOf(run.log, "GameManager::StartGame"), 0u) << run.tail();
    EXPECT_EQ(queryNumber(m_server.databasePath(), "SELECT count(*) FROM room_seats"), 0);
    EXPECT_EQ(queryNumber(m_server.databasePath(), "SELECT count(*) FROM rooms"), 0);
}

// What the table shows for a room created from the panel: its number, and the rules label (empty for the
// default bird rule and for type 1).
TEST_F(RoomJoinEndToEndTest, TheTableShowsTheCreatedRoomsNumberAndRules) {
    const struct {
        int type;
        int rule;  // type 0 only
        const char* label;
    } cases[] = {{0, 0, nullptr}, {0, 1, "抓四鸟"}, {0, 2, "抓六鸟"}, {1, -1, nullptr}};
    int run = 0;
    for (const auto& c : cases) {
        std::string ui = kLogon + "press Button_ChuangJian\nwait CreateRoomPlane visible within 5s\n";
        if (c.type == 0) ui += "press Button_GameSzClass0\nwait LaiquziyouPlane visible within 5s\n";
        if (c.rule > 0) ui += "press Button_GameFans" + std::to_string(c.rule) + "\n";
        ui += std::string("press ") + (c.type == 0 ? "LaiquziyouPlane" : "CreateRoomPlane") +
              ":Button_CreateRoom\nwait KXMJGameScence visible within 20s\n"
              "wait PrivateInfo:RoomID matches \"^[0-9]{6}$\" within 20s\nprint PrivateInfo:RoomID\n";
        ui += c.label ? "expect YouXi_GuiZe visible\nexpect YouXi_GuiZe:role text \"" + std::string(c.label) +
                            "\"\n"
                      : "expect YouXi_GuiZe not visible\n";
        const std::string name = "table" + std::to_string(run) + ".ui";
        writeFile(m_directory.file(name), ui);
        ProcessResult result = client(m_directory.file(name), {}, 150, {}, "creator" + std::to_string(run++));
        ASSERT_EQ(result.status, 0) << name << "\n" << result.tail();
        const std::string shown = printed(result.output, "PrivateInfo:RoomID");
        EXPECT_EQ(queryNumber(m_server.databasePath(), "SELECT count(*) FROM rooms WHERE room_number = " +
                                                           (shown.empty() ? std::string("0") : shown)),
                  1)
            << name << ": the table shows the stored room's number, " << shown;
        EXPECT_NE(result.log.find("KXPrivateScence: room " + shown), std::string::npos) << name;
    }
}

// The dialogs of the lobby and the table, their openers, closers and effects: news tab 2 asks for nothing,
// the back key closes the news, the about dialog opens from the create panel, sharing writes the stand-in's
// record (headless, no clipboard), and the table's invitation shares the room's number.
TEST_F(RoomJoinEndToEndTest, TheNewsAboutShareAndInvitationDialogsDoWhatTheySay) {
    const std::string ui =
        kLogon +
        "press Button_GongGao\nwait NewsPlane0 visible within 5s\n"
        "wait KX_NEWS_TXT_0 contains \"欢迎来到\" within 10s\n"
        "press Button_NewsShow[Idex=2]\nexpect NewsPlane2 visible\nsleep 60f\n"
        "key back\nwait NewsPlane not visible within 5s\n"
        "press Button_ChuangJian\nwait CreateRoomPlane visible within 5s\n"
        "press Button_Show_Starcraft\nwait AboutPlane visible within 5s\n"
        "expect AboutTxt text @About_Txt\n"
        "expect AboutVersionTxt matches \"^mahjong-client 版本 [0-9]+[.][0-9]+[.][0-9]+$\"\n"
        "press Button_About\n"
        "wait AboutPlane not visible within 5s\npress Button_SzClose\n"
        "wait CreateRoomPlane not visible within 5s\n"
        "press Button_FengXiang\nwait FenXiangPlane visible within 5s\npress Button_Qun\n"
        "wait log \"JniFun ShareUrlWX\" within 5s\npress Button_FenXiangClose\n"
        "wait FenXiangPlane not visible within 5s\n"
        "press Button_ChuangJian\nwait CreateRoomPlane visible within 5s\n"
        "press CreateRoomPlane:Button_CreateRoom\nwait KXMJGameScence visible within 20s\n"
        "wait PrivateInfo:RoomID matches \"^[0-9]{6}$\" within 20s\n"
        "print PrivateInfo:RoomID\nwait XZDDButton_WeiXinFriend visible within 5s\n"
        "press XZDDButton_WeiXinFriend\nwait log \"JniFun ShareUrlWX\" within 5s\n";
    writeFile(m_directory.file("dialogs.ui"), ui);
    ProcessResult run = client(m_directory.file("dialogs.ui"));
    ASSERT_EQ(run.status, 0) << run.tail();
    EXPECT_EQ(countOf(run.log, "KXNewsScence: notice KX_NEWS_TXT_0 code 0"), 1u) << run.tail();
    EXPECT_EQ(countOf(run.log, "KX_NEWS_TXT_2"), 0u) << "the fixed tab asks for nothing";
    const std::string room = printed(run.output, "PrivateInfo:RoomID");
    ASSERT_EQ(room.size(), 6u) << run.output;
    const std::string record = readFile(m_directory.file("client/share/last-link.txt"));
    EXPECT_NE(record.find(room), std::string::npos) << "the invitation names the room: " << record;
    EXPECT_NE(record.find("https://"), std::string::npos) << record;
    EXPECT_EQ(countOf(run.log, "JniFun ShareUrlWX https://"), 2u) << "the lobby's share and the invitation";
    EXPECT_EQ(countOf(run.log, "JniFun ShareUrlWX: no window, no clipboard"), 2u) << run.tail();
}

// In a window (under Xvfb) the lobby's share and the table's invitation also put their text on the clipboard,
// and a top message says so.
TEST_F(RoomJoinEndToEndTest, InAWindowTheShareAndTheInvitationGoToTheClipboard) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no display (run under xvfb-run)";
    writeFile(m_directory.file("window.ui"),
              kLogon +
                  "press Button_FengXiang\nwait FenXiangPlane visible within 5s\npress Button_Qun\n"
                  "wait TopMsg text @Share_Copied within 5s\npress Button_FenXiangClose\n"
                  "wait FenXiangPlane not visible within 5s\npress Button_ChuangJian\n"
                  "wait CreateRoomPlane visible within 5s\npress CreateRoomPlane:Button_CreateRoom\n"
                  "wait KXMJGameScence visible within 20s\nwait XZDDButton_WeiXinFriend visible within 20s\n"
                  "press XZDDButton_WeiXinFriend\nsleep 10f\n");
    ProcessResult run = runProgram({MJ_CLIENT_BINARY, "--data-dir", m_directory.file("client"), "--values",
                                    m_directory.file("server.xml"), "--values", m_directory.file("play.xml"),
                                    "--script", m_directory.file("window.ui"), "--log-level", "info"},
                                   {{"SDL_AUDIODRIVER", "dummy"}}, m_directory.path(), 150);
    ASSERT_EQ(run.status, 0) << run.tail();
    EXPECT_EQ(countOf(run.log, "JniFun ShareUrlWX https://"), 2u) << run.tail();
    EXPECT_EQ(countOf(run.log, "no window, no clipboard"), 0u) << run.tail();
    EXPECT_EQ(countOf(run.log, "clipboard: "), 0u) << "no clipboard failure";
}

// A ready hand but for one card: 11-16, 21-23, 01 02 and a pair of 05 (waits on 03).
const std::vector<uint8_t> kReady = {0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x21,
                                     0x22, 0x23, 0x01, 0x02, 0x05, 0x05};

struct BirdCase {
    uint32_t ruleMask;
    std::size_t birds;
};

void PrintTo(const BirdCase& c, std::ostream* out) {
    *out << "mask " << c.ruleMask;
}

// A type-0 room of the rule, its wall dealt so that the guest (chair 0, the banker) is soon offered a
// self-drawn win; the server moves for the guest after 3 s, long enough for the script to take it.
class BirdEndToEndTest : public EndToEndTest, public ::testing::WithParamInterface<BirdCase> {
protected:
    BirdEndToEndTest()
        : EndToEndTest({{"bot_delay_milliseconds", "200"},
                        {"bot_think_milliseconds", "20"},
                        {"turn_timeout_milliseconds", "3000"},
                        {"game_seed", "7"}}) {
        for (uint32_t seed = 1; seed <= 4000 && !m_found; ++seed) {
            auto wall = wallFromHands(0, {kReady, {}, {}, {}}, {0x03}, seed);
            if (!wall) break;
            const Play play = playUntil(*wall, 0, GetParam().ruleMask, Move::SelfDrawn);
            if (play.found && play.guestTimeOuts <= 5) m_found = *wall;
        }
        if (!m_found) return;
        std::string line;
        for (uint8_t card : *m_found) {
            char word[4];
            std::snprintf(word, sizeof word, "%02x ", card);
            line += word;
        }
        writeFile(m_directory.file("deal.txt"), line + "\n");
        m_server.addArguments({"--deal", m_directory.file("deal.txt")});
    }

    std::optional<std::vector<uint8_t>> m_found;
};

TEST_P(BirdEndToEndTest, AWonHandSettlesWithTheBirdsOfTheRoomsRule) {
    ASSERT_TRUE(m_found) << "no wall brings the win early";
    ProcessResult first = client(script("guest_home.ui"));
    ASSERT_EQ(first.status, 0) << first.tail();
    ASSERT_NE(seatTheGuestInARoomAndDrop(0, GetParam().ruleMask), 0u);
    writeFile(m_directory.file("win.ui"),
              "limit 150s\nwait Button_FreeLogon visible within 20s\npress Button_FreeLogon\n"
              "wait KXMJGameScence visible within 20s\nwait KXMJButton_Ready visible within 20s\n"
              "tap KXMJButton_Ready\nwait KXMJButton_HuAction visible within 60s\ntap KXMJButton_HuAction\n"
              "wait GameJieSuanNode visible within 30s\nexpect JieSuan_CardNiao visible\n");
    ProcessResult run = client(m_directory.file("win.ui"), {}, 180);
    ASSERT_EQ(run.status, 0) << run.tail();
    EXPECT_EQ(countOf(run.log,
                      "KXMJGameScence: settlement with " + std::to_string(GetParam().birds) + " birds shown"),
              1u)
        << run.tail();
}

INSTANTIATE_TEST_SUITE_P(Rules, BirdEndToEndTest,
                         ::testing::Values(BirdCase{1, 2}, BirdCase{2, 4}, BirdCase{4, 6}));

}  // namespace
}  // namespace endtoend
