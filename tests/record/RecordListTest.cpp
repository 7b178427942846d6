// The record list in the headless client: Button_ZhanJi asks the in-test login server for the user's rooms
// over loopback, the rows show them, a touched room shows its hands and a hand's replay button starts the
// replay from the user's chair; late replies, stale rows and row numbers are checked as they would break.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "FakeLoginServer.h"
#include "RecordListSupport.h"
#include "RecordTestSupport.h"
#include "app/KXGame.h"
#include "app/KXHomeScence.h"
#include "app/KXScenceManager.h"
#include "engine/ByteOrder.h"
#include "engine/Settings.h"
#include "engine/render/SpriteFrame.h"
#include "engine/render/Texture.h"
#include "plaza/CMD_LogonServer.h"
#include "plaza/GlobalUserInfo.h"
#include "plaza/ServerListData.h"
#include "record/CMD_GameRecord.h"
#include "record/DBZhanJiScence.h"
#include "record/KXGameReplayScence.h"
#include "record/video.pb.h"
#include "tests/app/HomeClientFixture.h"
#include "tests/support/ClientState.h"
#include "tests/support/HeadlessScene.h"
#include "ui/ScriptData.h"
#include "ui/TimeManager.h"
#include "ui/WidgetFun.h"
#include "ui/WidgetManager.h"

namespace {

using missiontest::FakeLoginServer;
using recordtest::handRecord;
using recordtest::Player;
using recordtest::roomList;
using recordtest::roomRecord;
using Bytes = std::vector<char>;

// The logged-in user. A replay is seen from the chair of the player who has this id.
constexpr uint32_t kUser = 1001;
const char* const kPassword = "e14fcd72fc01736928c70c08a0328de5";
using recordtest::kMarch5th2024At090703;

// Builds the payload of a record packet: a 4-byte little-endian length, then the bytes. "abc"
// becomes 3, 0, 0, 0, 'a', 'b', 'c', and an empty string becomes four zero bytes.
Bytes withLength(const std::string& bytes) {
    Bytes payload(4 + bytes.size());
    engine::storeLE<uint32_t>(payload.data(), static_cast<uint32_t>(bytes.size()));
    std::memcpy(payload.data() + 4, bytes.data(), bytes.size());
    return payload;
}

// "张三" and "李四" in GB18030.
const std::string kZhangSan = "\xD5\xC5\xC8\xFD";
// Two bytes per character, as a record carries them. The tests compare labels with the readable
// name, so they also cover the conversion on the way to the screen.
const std::string kLiSi = "\xC0\xEE\xCB\xC4";

// Runs the home client against a login server inside the test. A test usually calls openList(),
// then openRoom(), and reads the rows by widget path; replies that come late are handed straight
// to the list instead.
class RecordListTest : public apptest::HomeClientTest {
protected:
    void prepare() override {
        recordtest::pinTimeZone();
        m_data = testsupport::prepareClientState("mj-record-list");
        ASSERT_FALSE(m_data.empty());
        ::setenv("MJ_LOGIN_ADDRESS", "127.0.0.1", 1);
        ::setenv("MJ_LOGIN_PORT", std::to_string(m_server.port()).c_str(), 1);
        // The list request takes its user id and password from this global data, so both must be
        // in place before Button_ZhanJi is released.
        tagGlobalUserData* user = CGlobalUserInfo::GetInstance()->GetGlobalUserData();
        user->dwUserID = kUser;
        std::strcpy(user->szPassword, kPassword);
    }

    void TearDown() override {
        // m_server is a member and outlives this call, so whatever the base class takes down can
        // still reach an open server.
        HomeClientTest::TearDown();
        ::unsetenv("MJ_LOGIN_ADDRESS");
        ::unsetenv("MJ_LOGIN_PORT");
    }

    // The login server answers a room list request with rooms, a hands request with hands.
    void serve(std::vector<std::string> rooms, std::vector<std::string> hands) {
        // The handler runs after serve() has returned, so it holds its own copies of both vectors.
        // Packets with another sub command, such as the credential, get no answer.
        m_server.setHandler([rooms, hands](FakeLoginServer& server, const FakeLoginServer::Packet& packet) {
            if (packet.sub == SUB_GP_GAME_RECORD_LIST) {
                server.send(packet.connection, MDM_GP_USER_SERVICE, SUB_GP_GAME_RECORD_LIST,
                            withLength(roomList(rooms)));
            } else if (packet.sub == SUB_GP_GAME_RECORD_HANDS) {
                // The count goes first, because a hand that arrives before a count is dropped. It
                // is a single byte, so a test can serve at most 255 hands.
                server.send(packet.connection, MDM_GP_USER_SERVICE, SUB_GP_GAME_RECORD_COUNT,
                            Bytes{static_cast<char>(hands.size())});
                for (const std::string& hand : hands)
                    server.send(packet.connection, MDM_GP_USER_SERVICE, SUB_GP_GAME_RECORD_HANDS,
                                withLength(hand));
            }
        });
    }

    DBZhanJiScence& list() { return DBZhanJiScence::Instance(); }
    std::string text(const std::string& path) { return WidgetFun::getText(&list(), path); }
    engine::Node* widget(const std::string& path) { return WidgetFun::getChildWidget(&list(), path); }

    // A release of a layout button, as its touch listener reports it.
    void release(const char* name) {
        // The lookup starts at the root node and not at the list, so buttons of the home screen
        // are found as well.
        engine::Node* button = WidgetFun::getChildWidget(KXScenceManager::Instance().getRootNode(), name);
        ASSERT_NE(button, nullptr) << name;
        WidgetManager::Instance().ButtonReleaseEx(button, engine::Widget::TouchEventType::Ended);
    }

    // A finger down and up on the middle of node.
    void tap(engine::Node* node) {
        ASSERT_NE(node, nullptr);
        // Touches are given in world space, so the middle of the node is converted first: for a
        // 150 x 72 button that is its local point (75, 36).
        const engine::Size& size = node->getContentSize();
        const engine::Vec2 point = node->convertToWorldSpace({size.width / 2, size.height / 2});
        director.eventDispatcher().touchBegan(0, point);
        // One frame passes between finger down and finger up, so that the two are not handled in
        // the same frame.
        frames(1);
        director.eventDispatcher().touchEnded(0, point);
        frames(1);
    }

    // The rooms the list shows, after Button_ZhanJi.
    void openList(std::vector<std::string> rooms, std::vector<std::string> hands = {}) {
        serve(std::move(rooms), std::move(hands));
        release("Button_ZhanJi");
        // A request also stops being pending when it fails, so this wait alone does not prove that
        // rooms arrived. The checks on the rows after it do.
        ASSERT_TRUE(runUntil([&] { return !list().mission().isPending(); }));
    }

    // The hands of row roomRow, touched as a finger would.
    void openRoom(long roomRow) {
        // Needs openList() first. Rows count from 0, and a row without a cell fails in tap().
        tap(list().tableView()->cellAtIndex(roomRow));
        // The hands arrive over the socket some frames after the tap; openRoom() names the row
        // once they are in.
        ASSERT_TRUE(runUntil([&] { return list().openRoom() == roomRow; }));
    }

    // Constructed with the fixture, so its port is known by the time prepare() writes it to the
    // environment.
    FakeLoginServer m_server;
};

// Follows one request from the button to the rows: first what the server received, then what the
// table shows.
TEST_F(RecordListTest, ZhanJiButtonAsksForTheUsersRoomsWithItsCredentialAndListsThem) {
    openList({roomRecord(123456, {{1001, "A", -5}, {1002, kZhangSan, 5}}, kMarch5th2024At090703),
              roomRecord(654321, {{7, "B", 0}})});
    EXPECT_TRUE(list().widgetIsVisible());
    const auto credentials = m_server.receivedWith(MDM_GP_USER_SERVICE, SUB_GP_GAME_RECORD_CREDENTIAL);
    ASSERT_EQ(credentials.size(), 1u);
    // The payload starts with the user id in 4 little-endian bytes; the password follows at offset
    // 4 as a terminated string.
    EXPECT_EQ(engine::loadLE<uint32_t>(credentials[0].payload.data()), kUser);
    EXPECT_STREQ(credentials[0].payload.data() + 4, kPassword);
    const auto requests = m_server.receivedWith(MDM_GP_USER_SERVICE, SUB_GP_GAME_RECORD_LIST);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(engine::loadLE<uint32_t>(requests[0].payload.data()), kUser);

    ASSERT_EQ(list().tableView()->getCellCount(), 2);
    EXPECT_EQ(text("ZhanJiCell0:RoomLabel"), utility::getScriptString("RoomID") + "123456");
    // Players are shown as name, colon and total, in the order of the record.
    EXPECT_EQ(text("ZhanJiCell0:PlayerLabel0"), "A:-5");
    EXPECT_EQ(text("ZhanJiCell0:PlayerLabel1"), "张三:5");
    // The second row has index 1 and shows 2.
    EXPECT_EQ(text("ZhanJiCell1:RowNumber"), "2");
    EXPECT_FALSE(widget("ZhanJiCell0:ReplayButton")->isVisible()) << "room rows replay nothing";
}

// The edge cases of the list, each on its own row of the room list.
TEST_F(RecordListTest, RowsShowMissingPlayersAsNullAndDatesWithoutLeadingZeros) {
    // Three players leave the fourth label without data, which must read "null:null" and not keep
    // an old text or stay blank.
    openList({roomRecord(111111, {{1, "A", 1}, {2, "B", 2}, {3, "C", -3}}, kMarch5th2024At090703)});
    struct Case {
        const char* path;
        const char* shown;
    };
    for (const Case& c : std::vector<Case>{{"ZhanJiCell0:PlayerLabel3", "null:null"},
                                           {"ZhanJiCell0:PlayerLabel2", "C:-3"},
                                           {"ZhanJiCell0:RowNumber", "1"},
                                           {"ZhanJiCell0:DateLabel", "2024/3/5 9:7:3"}})
        EXPECT_EQ(text(c.path), c.shown) << c.path;
}

// The function is static and takes any index, so huge row numbers can be checked without building
// such a table.
TEST_F(RecordListTest, RowNumbersAreTheTablesLongIndexPlusOne) {
    struct Case {
        long index;
        const char* shown;
    };
    // The values sit at the edges of 32 bits. 2147483647 + 1 no longer fits a signed int, and
    // 4294967296 cut to 32 bits would be 0 and show "1" instead of "4294967297".
    for (const Case& c :
         std::vector<Case>{{0, "1"}, {9, "10"}, {2147483647L, "2147483648"}, {4294967296L, "4294967297"}})
        EXPECT_EQ(DBZhanJiScence::rowNumberText(c.index), c.shown) << c.index;
}

TEST_F(RecordListTest, ATouchedRoomShowsItsHandsAndAReplayStartsFromTheUsersChair) {
    // The room to open is row 1 and the user is its third player, so mixing up the row, the hand
    // or the chair with 0 would fail a check below.
    openList({roomRecord(100001, {{9, "X", 0}}),
              roomRecord(222222, {{5, "E", 10}, {6, kLiSi, -4}, {kUser, "Me", -6}, {8, "H", 0}})},
             {handRecord({4, -2, -2, 0}, kMarch5th2024At090703), handRecord({6, -2, -4, 0}, 0)});
    openRoom(1);
    const auto asked = m_server.receivedWith(MDM_GP_USER_SERVICE, SUB_GP_GAME_RECORD_HANDS);
    ASSERT_EQ(asked.size(), 1u);
    // The server is asked by room number, not by row.
    EXPECT_EQ(engine::loadLE<uint32_t>(asked[0].payload.data()), 222222u);

    ASSERT_EQ(list().tableView()->getCellCount(), 2);
    EXPECT_EQ(text("ZhanJiCell0:RoomLabel"), utility::getScriptString("RoomID") + "222222");
    EXPECT_EQ(text("ZhanJiCell0:DateLabel"), "2024/3/5 9:7:3");
    // A hand row joins two records: the name comes from the room's player on that chair, the score
    // from the hand. Chair 1 is 李四, with -2 in the second hand.
    EXPECT_EQ(text("ZhanJiCell1:PlayerLabel1"), "李四:-2");
    EXPECT_EQ(text("ZhanJiCell1:PlayerLabel2"), "Me:-4");
    engine::Node* replay = widget("ZhanJiCell1:ReplayButton");
    ASSERT_NE(replay, nullptr);
    EXPECT_TRUE(replay->isVisible());
    EXPECT_EQ(replay->getContentSize(), engine::Size(150, 72)) << "the replay picture, not the error image";

    tap(replay);
    EXPECT_TRUE(KXGameReplayScence::Instance().isVisible());
    EXPECT_FALSE(list().isVisible()) << "the scene manager shows the replay alone";
    // The user stands third in the room's player list, which is chair 2.
    EXPECT_EQ(KXGameReplayScence::Instance().getLocalChair(), 2);

    // Back from the replay the hands show as they were, without asking again.
    KXScenceManager::Instance().InPlayerInfoScence();
    EXPECT_TRUE(list().widgetIsVisible());
    EXPECT_EQ(list().openRoom(), 1);
    EXPECT_EQ(m_server.receivedWith(MDM_GP_USER_SERVICE, SUB_GP_GAME_RECORD_HANDS).size(), 1u);
}

TEST_F(RecordListTest, AUserWhoIsNotAPlayerReplaysFromChairZero) {
    struct Case {
        const char* name;
        std::vector<Player> players;
        int chair;
    };
    // The chair is the position of the user's id in the player list: 0 when the id is missing, 2
    // when it is third, and 3 when it stands at both 0 and 3, since the last match counts.
    for (const Case& c : std::vector<Case>{
             {"absent", {{5, "E", 0}, {6, "F", 0}}, 0},
             {"third", {{5, "E", 0}, {6, "F", 0}, {kUser, "Me", 0}}, 2},
             {"twice, the last match", {{kUser, "Me", 0}, {6, "F", 0}, {7, "G", 0}, {kUser, "Me", 0}}, 3}}) {
        SCOPED_TRACE(c.name);
        // The round before ended in the replay, so each round starts again from the home screen.
        KXScenceManager::Instance().InHomeScence();
        openList({roomRecord(300003, c.players)}, {handRecord({0, 0, 0, 0}, 0)});
        openRoom(0);
        // Calls the row's touch handler directly. With a room open, the index means a hand.
        list().CellTouchCall(0);
        EXPECT_TRUE(KXGameReplayScence::Instance().isVisible());
        EXPECT_EQ(KXGameReplayScence::Instance().getLocalChair(), c.chair);
    }
}

TEST_F(RecordListTest, ANewRoomListReturnsToTheRoomsAndStaleHandRowsReplayNothing) {
    openList({roomRecord(1, {{kUser, "Me", 0}}), roomRecord(2, {{kUser, "Me", 0}}),
              roomRecord(3, {{kUser, "Me", 0}})},
             {handRecord({0}, 0), handRecord({0}, 0), handRecord({0}, 0)});
    // Opens the last of three rooms, so that the shorter list below no longer has the open row.
    openRoom(2);
    ASSERT_EQ(list().tableView()->getCellCount(), 3);

    // A late list of one room: row 2 is gone, and so are its hands.
    tagGameRecordData shorter{roomList({roomRecord(1, {{kUser, "Me", 0}})})};
    // Hands the list over without a request, as a reply that arrives while the hands are on
    // screen.
    list().onGPBackGameRecordList(&shorter);
    EXPECT_EQ(list().openRoom(), DBZhanJiScence::kRoomMode);
    EXPECT_EQ(list().tableView()->getCellCount(), 1);
    EXPECT_EQ(text("ZhanJiCell0:RoomLabel"), utility::getScriptString("RoomID") + "1");
    // 0 is a valid room row but has no hand any more, 2 was a valid hand before the new list, and
    // -1 lies below the range. None may start a replay.
    for (int index : {0, 2, -1}) {
        list().CellTouchCall(index);
        EXPECT_FALSE(KXGameReplayScence::Instance().isVisible()) << index;
    }
    EXPECT_TRUE(list().widgetIsVisible());
}

TEST_F(RecordListTest, AnEmptyRoomListEmptiesBothListsAndTheTable) {
    openList({roomRecord(1, {{kUser, "Me", 0}}), roomRecord(2, {{kUser, "Me", 0}})});
    // Both lists must be filled first, or finding them empty afterwards would prove nothing.
    ASSERT_EQ(list().rooms().size(), 2u);
    ASSERT_EQ(list().roomLines().size(), 2u);
    // The whole reply of a user without rooms: L = 0, no bytes.
    tagGameRecordData none;
    // Zero bytes are a valid serialised message without records, so this must count as an empty
    // list and not as a broken reply that leaves the old rows standing.
    list().onGPBackGameRecordList(&none);
    EXPECT_TRUE(list().rooms().empty());
    EXPECT_TRUE(list().roomLines().empty());
    EXPECT_EQ(list().tableView()->getCellCount(), 0);
    EXPECT_EQ(list().openRoom(), DBZhanJiScence::kRoomMode);
}

TEST_F(RecordListTest, AReplayKeepsItsLinesWhenALateReplyRebuildsTheLists) {
    openList({roomRecord(444444, {{5, "E", 0}, {kUser, "Me", 0}})},
             {handRecord({4, -4, 0, 0}, 0), handRecord({6, -2, -4, 0}, 0)});
    openRoom(0);
    // Takes the second hand, whose first score is 6; the first hand has 4 there, so the score
    // checked below tells them apart.
    list().CellTouchCall(1);
    ASSERT_TRUE(KXGameReplayScence::Instance().isVisible());

    // The room list comes again (a second tap on Button_ZhanJi answered late): the lists are rebuilt.
    tagGameRecordData other{roomList({roomRecord(555555, {{kUser, "Me", 0}})})};
    list().onGPBackGameRecordList(&other);
    // The hand that was touched is gone from the list now. A replay that only referred to it would
    // read freed memory.
    ASSERT_TRUE(list().handLines().empty());
    const tagPrivateRoundVideoLine& playing = KXGameReplayScence::Instance().handLine();
    ASSERT_EQ(playing.users.size(), 4u);
    EXPECT_EQ(playing.users[0].score, 6);
    EXPECT_EQ(playing.operations.size(), 2u);
    // Lets the replay run after the rebuild, so that its steps are read from the copy and not
    // merely its starting state.
    frames(12);
    EXPECT_GT(KXGameReplayScence::Instance().getStepIndex(), 0) << "the replay steps on its own copy";
}

// The same close button does two things: with a room open it goes back to the rooms, and from the
// rooms it goes home.
TEST_F(RecordListTest, CloseGoesFromTheHandsToTheRoomsThenHome) {
    openList({roomRecord(1, {{kUser, "Me", 0}})}, {handRecord({0}, 0)});
    openRoom(0);
    release("Zhanji_TuiChu");
    EXPECT_EQ(list().openRoom(), DBZhanJiScence::kRoomMode);
    EXPECT_TRUE(list().widgetIsVisible());
    EXPECT_FALSE(widget("ZhanJiCell0:ReplayButton")->isVisible());
    release("Zhanji_TuiChu");
    EXPECT_FALSE(list().widgetIsVisible());
    EXPECT_TRUE(KXHomeScence::Instance().isVisible());
}

TEST_F(RecordListTest, BackKeyClosesTheList) {
    // The server answers with a length of 0 and no bytes, so the empty reply takes the whole way
    // through the socket here.
    openList({});
    EXPECT_EQ(list().tableView()->getCellCount(), 0);
    KXScenceManager::Instance().backToHome();
    EXPECT_FALSE(list().widgetIsVisible());
}

}  // namespace
