// The private-room scene headless: the option panels as a radio group, the keypad's edge cases, the
// balance and rule checks of a create, the pending request kept for its own server only (dropped on
// another server's logon and when its connection fails), the room number stored at the sixth digit, and
// the dismissal buttons judged by the current room and the logged-on user.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "ShellFixture.h"
#include "app/KXGameManager.h"
#include "app/KXPrivateScenceKX.h"
#include "app/Pop_UpDate.h"
#include "game/mj/KXMJGameScence.h"
#include "plaza/CMD_LogonServer.h"
#include "tests/support/LogCapture.h"
#include "ui/NoticeMsg.h"
#include "ui/PopScence.h"

namespace {

using apptest::ShellTest;

// A loopback port nobody listens on: bound, then closed again.
int closedPort() {
    // The zeroed address leaves the port at 0, which lets the system choose a free one, and
    // getsockname then reads which it was. After the close a connection to that port is refused,
    // so a test gets a server entry whose connection fails without running any server.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    // The socket call stores the port in network byte order, while the server record is filled
    // with a host number.
    return ntohs(address.sin_port);
}

// Fixture that drives the private-room scene without a server. Tests call the button handlers
// directly and play the server's part by filling the server list and handing over its messages.
// They then read the outcome from the widgets, the pending request and the log lines of what would
// be sent.
class PrivateScenceTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        ASSERT_NE(start(), nullptr);
        KXScenceManager::Instance().InHomeScence();
        // The user id is set after the start and stands for a finished logon; the dismissal tests
        // compare it with a room's creator.
        CGlobalUserInfo::GetInstance()->GetGlobalUserData()->dwUserID = kMe;
    }

    static constexpr uint32_t kMe = 77;

    // Adds a server of the scene's own kind. The id is what a room number leads to, so server 2
    // serves the rooms from 120000 to 129999, and the type decides whether it takes private rooms
    // at all.
    static void addServer(uint16_t id, uint16_t type, int port) {
        tagGameServer record{};
        record.wKindID = KXPrivateScenceKX::kKindID;
        record.wServerID = id;
        record.wServerType = type;
        record.wServerPort = uint16_t(port);
        std::strcpy(record.szServerAddr, "127.0.0.1");
        std::strcpy(record.szServerName, "room server");
        CServerListData::shared()->InsertGameServer(&record);
    }

    // The session as if logged on to server id: the private information then arrives.
    static void privateInfoFrom(uint16_t id) {
        CGameServerItem* server = CServerListData::shared()->SearchGameServer(id);
        // The assertion leaves only this helper, not the test that called it, so a test has to add
        // the server with addServer first.
        ASSERT_NE(server, nullptr);
        // The session's server is set before the information arrives, because the scene compares
        // it with the pending request's server at that moment and then sends the request or drops
        // it.
        static_cast<CServerItem*>(KXGameManager::Instance().session())->SetServerAttribute(server, 0, 0);
        CMD_GR_Private_Info info{};
        rooms().OnSocketSubPrivateInfo(&info);
    }

    static KXPrivateScenceKX& rooms() { return KXPrivateScenceKX::Instance(); }
    static WidgetUserInfo* idex(const std::string& value) {
        WidgetUserInfo* info = WidgetUserInfo::create();
        info->userInfo["Idex"] = value;
        return info;
    }
    // Enters the digits one by one, as the keypad does. The sixth digit completes the number and
    // starts the join, so a call with six digits is a whole attempt.
    static void type(const std::string& digits) {
        for (char c : digits) rooms().typeDigit(std::string(1, c));
    }
    // Each field is followed by a bar so that empty fields stay visible: "9|9|9|9|9||" is five
    // digits and an empty sixth field.
    static std::string digitsShown() {
        std::string shown;
        for (int i = 0; i < 6; ++i)
            shown += WidgetFun::getText(&rooms(), "JoinTxt" + std::to_string(i)) + "|";
        return shown;
    }
    static std::string topMessage() { return WidgetFun::getText(&NoticeMsg::Instance(), "TopMsg"); }
    static bool checked(const std::string& name) { return WidgetFun::isChecked(&rooms(), name); }
};

TEST_F(PrivateScenceTest, TheKeypadTakesSixDigitsAndDeleteThenRetypeReplacesTheLast) {
    rooms().Button_Show_Join_Private(nullptr, nullptr);
    EXPECT_TRUE(rooms().widgetIsVisible());
    type("99999");
    EXPECT_EQ(digitsShown(), "9|9|9|9|9||");
    // The delete frees the fifth field and the next digit fills it again: 99999 becomes 9999 and
    // then 99991.
    rooms().Button_JoinNumDel(nullptr, nullptr);
    type("1");
    EXPECT_EQ(digitsShown(), "9|9|9|9|1||");
    type("23");  // the sixth digit, then a seventh that changes nothing
    EXPECT_EQ(rooms().joinCount(), 6);
    EXPECT_EQ(digitsShown(), "9|9|9|9|1|2|");
    rooms().Button_JoinNumReset(nullptr, nullptr);
    EXPECT_EQ(digitsShown(), "||||||");
}

TEST_F(PrivateScenceTest, RoomNumbersNameTheirServerAndOthersNone) {
    const struct {
        int64_t number;
        int server;
    } cases[] = {{99999, -1},  {100000, 0},   {120001, 2},  {129999, 2},
                 {999999, 89}, {1000000, -1}, {-120001, -1}};
    // In these cases the first two digits less 10 give the server: 120001 has 12, so server 2, and
    // 999999 has 99, so server 89. Numbers outside 100000 to 999999 give -1, among them the
    // negative one whose digits would otherwise fit.
    for (const auto& c : cases)
        EXPECT_EQ(KXPrivateScenceBase::serverIDOfRoom(c.number), c.server) << c.number;
}

// A keypad value of anything but one digit, and a number with a leading 0 (a negative server id before),
// are refused with "JoinRoomNumError" and connect nowhere.
TEST_F(PrivateScenceTest, BadKeysAndNumbersBelowTheRangeAreRefusedBeforeAnyLookup) {
    addServer(2, GAME_GENRE_PRIVATE, closedPort());
    const std::string error = utility::getScriptString("JoinRoomNumError");
    for (const char* key : {"12", "a", "-1", ""}) {
        rooms().Button_JoinNumReset(nullptr, nullptr);
        // The message is cleared for each key, so that every bad key has to raise the error itself
        // and cannot pass on the one before it.
        NoticeMsg::Instance().ShowTopMsg("");
        rooms().Button_JoinNum(nullptr, idex(key));
        EXPECT_EQ(rooms().joinCount(), 0) << key;
        EXPECT_EQ(topMessage(), error) << key;
    }
    rooms().Button_JoinNumReset(nullptr, nullptr);
    // Six digits are complete in length but have the value 20001, which is below the range. The
    // refusal therefore comes from the number and not from a missing digit.
    type("020001");
    EXPECT_EQ(topMessage(), error);
    EXPECT_EQ(rooms().pendingAction(), KXPrivateScenceBase::PendingNone);
    EXPECT_EQ(digitsShown(), "0|2|0|0|0|1|") << "the digits stay";
}

TEST_F(PrivateScenceTest, ARoomOnAServerThatIsNotPrivateIsRefused) {
    // The server exists and the number leads to it, so only its type 0 can be the reason for the
    // refusal.
    addServer(2, 0, closedPort());
    type("120001");
    EXPECT_EQ(topMessage(), utility::getScriptString("JoinRoomNumError"));
    EXPECT_EQ(rooms().pendingAction(), KXPrivateScenceBase::PendingNone);
}

// Two deletes and one digit once re-parsed into a five-digit number for the old number's server; the join
// sends the number complete at the sixth digit.
TEST_F(PrivateScenceTest, TheJoinSendsTheNumberStoredAtTheSixthDigit) {
    uitest::LogCapture log;
    addServer(2, GAME_GENRE_PRIVATE, closedPort());
    type("120001");
    EXPECT_EQ(rooms().pendingAction(), KXPrivateScenceBase::PendingJoin);
    EXPECT_EQ(rooms().pendingServerID(), 2);
    rooms().Button_JoinNumDel(nullptr, nullptr);
    rooms().Button_JoinNumDel(nullptr, nullptr);
    // The fields now hold 12005, only five digits, while the request is still waiting for its
    // server. The join has to go out with 120001, the number kept when the sixth digit was typed.
    type("5");
    privateInfoFrom(2);
    EXPECT_EQ(log.count("KXPrivateScence: joining room 120001 on server 2"), 1u);
    EXPECT_EQ(rooms().pendingAction(), KXPrivateScenceBase::PendingNone);
}

// A stale request would open a room and spend cards on whatever server the session reached next.
TEST_F(PrivateScenceTest, APendingRequestGoesOutOnlyOnItsOwnServer) {
    uitest::LogCapture log;
    addServer(2, GAME_GENRE_PRIVATE, closedPort());
    addServer(3, GAME_GENRE_PRIVATE, closedPort());
    type("120001");
    ASSERT_EQ(rooms().pendingServerID(), 2);
    // The session reaches server 3 while the request is meant for server 2.
    privateInfoFrom(3);
    EXPECT_EQ(log.countStartingWith("KXPrivateScence: joining"), 0u);
    EXPECT_EQ(log.count("KXPrivateScence: pending request for server 2 dropped (logged on to server 3)"), 1u);
    EXPECT_EQ(rooms().pendingAction(), KXPrivateScenceBase::PendingNone);
    // Reaching the right server afterwards sends nothing, because the drop is final and the
    // request is not kept for later.
    privateInfoFrom(2);
    EXPECT_EQ(log.countStartingWith("KXPrivateScence: joining"), 0u) << "nothing is left to send";
}

TEST_F(PrivateScenceTest, AFailedConnectionDropsThePendingCreate) {
    uitest::LogCapture log;
    addServer(2, GAME_GENRE_PRIVATE, closedPort());
    // Three cards pay for length 0, which the panel selects when it opens, so the create passes
    // the balance check and gets as far as a connection.
    CGlobalUserInfo::setUserInsure(3);
    rooms().Button_Show_Create_Public(nullptr, nullptr);
    rooms().Button_CreateRoom(nullptr, nullptr);
    ASSERT_EQ(rooms().pendingAction(), KXPrivateScenceBase::PendingCreate);
    EXPECT_EQ(rooms().pendingServerID(), 2) << "the server the game manager chose";
    // The refusal of the connection arrives while frames run, so the test waits for the pending
    // request to go, for 400 frames at most. The check after it reports a wait that ran out.
    backend.runFramesUntil([] { return rooms().pendingAction() == KXPrivateScenceBase::PendingNone; }, 400);
    EXPECT_EQ(rooms().pendingAction(), KXPrivateScenceBase::PendingNone);
    EXPECT_EQ(log.count("KXPrivateScence: pending request for server 2 dropped (connection failed)"), 1u);
    // A logon that succeeds later must not bring the dropped create back.
    privateInfoFrom(2);
    EXPECT_EQ(log.countStartingWith("KXPrivateScence: creating"), 0u);
}

// The session zero-pads a short (10,401): ten bytes still send the pending create on its own server.
TEST_F(PrivateScenceTest, ATenBytePrivateInformationSendsThePendingCreate) {
    uitest::LogCapture log;
    addServer(2, GAME_GENRE_PRIVATE, closedPort());
    CGlobalUserInfo::setUserInsure(3);
    rooms().Button_Show_Create_Public(nullptr, nullptr);
    rooms().Button_CreateRoom(nullptr, nullptr);
    ASSERT_EQ(rooms().pendingAction(), KXPrivateScenceBase::PendingCreate);
    auto* session = static_cast<CServerItem*>(KXGameManager::Instance().session());
    // The server is set without privateInfoFrom, because that helper hands a full record to the
    // scene. Here the raw bytes have to pass through the session's own read handler.
    session->SetServerAttribute(CServerListData::shared()->SearchGameServer(2), 0, 0);
    unsigned char shortInfo[10] = {};
    EXPECT_TRUE(
        session->onEventTCPSocketRead(MDM_GR_PRIVATE, SUB_GR_PRIVATE_INFO, shortInfo, sizeof shortInfo));
    // No rule was chosen in this test, so the mask is 0; type 1 goes out without one, while type 0
    // needs a rule.
    EXPECT_EQ(log.count("KXPrivateScence: creating type 1 count 0 mask 0 on server 2"), 1u);
    EXPECT_EQ(rooms().pendingAction(), KXPrivateScenceBase::PendingNone);
}

TEST_F(PrivateScenceTest, ACreateWithNoServerOfTheKindKeepsNothingPending) {
    // Ten cards rule out the balance as the reason, and no server was added, so the empty list
    // alone leaves nothing pending.
    CGlobalUserInfo::setUserInsure(10);
    rooms().Button_Show_Create_Public(nullptr, nullptr);
    rooms().Button_CreateRoom(nullptr, nullptr);
    EXPECT_EQ(rooms().pendingAction(), KXPrivateScenceBase::PendingNone);
}

TEST_F(PrivateScenceTest, TheCreatePanelOpensOnTypeOneAndLengthZeroAndTheRecordCarriesThem) {
    uitest::LogCapture log;
    addServer(2, GAME_GENRE_PRIVATE, closedPort());
    CGlobalUserInfo::setUserInsure(3);
    // Type 0 and length 1 are chosen first, the opposite of what the panel opens with, so the
    // checks below fail if opening it does not reset both choices.
    rooms().ButtonGameClass(nullptr, idex("0"));
    rooms().ButtonGameCount(nullptr, idex("1"));
    rooms().Button_Show_Create_Public(nullptr, nullptr);
    EXPECT_TRUE(WidgetFun::isWidgetVisble(&rooms(), "CreateRoomPlane"));
    EXPECT_TRUE(checked("Button_GameSzClass1"));
    EXPECT_TRUE(checked("Button_GameSzCount0"));
    EXPECT_FALSE(checked("Button_GameSzClass0"));
    EXPECT_FALSE(checked("Button_GameSzCount1"));
    EXPECT_EQ(rooms().getGameType(), 1);
    rooms().Button_CreateRoom(nullptr, nullptr);
    ASSERT_EQ(rooms().pendingAction(), KXPrivateScenceBase::PendingCreate);
    EXPECT_EQ(rooms().pendingCreate().cbGameType, 1);
    EXPECT_EQ(rooms().pendingCreate().bPlayCoutIdex, 0);
    // Choosing type 0 above also chose rule 0, which is bit 0 and so mask 1. Opening the panel
    // resets the type and the length but not the rules.
    EXPECT_EQ(uint32_t{rooms().pendingCreate().dwRuleMask}, 1u)
        << "the type-0 rule lingers; the server stores 0";
    privateInfoFrom(2);
    EXPECT_EQ(log.count("KXPrivateScence: creating type 1 count 0 mask 1 on server 2"), 1u);
}

TEST_F(PrivateScenceTest, TheRulesAreARadioGroupAndOnlyIndicesZeroToTwoCount) {
    rooms().ButtonGameClass(nullptr, idex("0"));
    EXPECT_TRUE(WidgetFun::isWidgetVisble(&rooms(), "LaiquziyouPlane"));
    EXPECT_EQ(rooms().ruleMask(), 1u) << "rule 0 is chosen with the type";
    // The rows build on each other, starting from mask 1. Index 2 gives 1 << 2 = 4 and index 1
    // gives 2, each replacing the rule before it. The five bad values leave 2 as it is, and
    // pressing 1 again clears the chosen rule, which leaves 0.
    const struct {
        const char* idex;
        uint32_t mask;
    } presses[] = {{"2", 4u}, {"1", 2u}, {"3", 2u}, {"32", 2u}, {"-1", 2u}, {"1x", 2u}, {"", 2u}, {"1", 0u}};
    for (const auto& press : presses) {
        rooms().ButtonGameRule(nullptr, idex(press.idex));
        EXPECT_EQ(rooms().ruleMask(), press.mask) << press.idex;
        // The boxes have to follow the mask after every press, refused ones included: with mask 4
        // only box 2 is checked, with mask 0 none is.
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(checked("Button_GameFans" + std::to_string(j)), ((press.mask >> j) & 1u) != 0)
                << press.idex;
    }
}

TEST_F(PrivateScenceTest, ACreateIsRefusedWithoutARuleOrWithTooFewCards) {
    addServer(2, GAME_GENRE_PRIVATE, closedPort());
    CGlobalUserInfo::setUserInsure(3);
    rooms().ButtonGameClass(nullptr, idex("0"));
    rooms().ButtonGameRule(nullptr, idex("0"));  // deselects rule 0
    // The three cards would pay for this length, so the missing rule is what stops the create.
    rooms().Button_CreateRoom(nullptr, nullptr);
    EXPECT_EQ(topMessage(), utility::getScriptString("wanFaTips"));
    EXPECT_EQ(rooms().pendingAction(), KXPrivateScenceBase::PendingNone);

    rooms().ButtonGameRule(nullptr, idex("1"));
    // Length 1 costs more than the three cards held. With a rule chosen again, the balance is the
    // only thing left to refuse.
    rooms().ButtonGameCount(nullptr, idex("1"));
    // The server's values, read after the layouts, say how its operator grants cards.
    ScriptDataManager::setValue<std::string>("BuyTip_Server", "ask the operator");
    rooms().Button_CreateRoom(nullptr, nullptr);
    EXPECT_TRUE(WidgetFun::isWidgetVisble(&Pop_UpDate::Instance(), "XJBZ_Plane"));
    EXPECT_EQ(WidgetFun::getText(&Pop_UpDate::Instance(), "XJBZTxt"),
              utility::getScriptString("BuyTip_Server"))
        << "no payment exists: the tip says how the server's operator grants cards";
    EXPECT_EQ(rooms().pendingAction(), KXPrivateScenceBase::PendingNone);

    // Only the length changes here; the rule and the cards stay the same. That the create now
    // passes shows that the price of length 1 caused the refusal.
    rooms().ButtonGameCount(nullptr, idex("0"));
    rooms().Button_CreateRoom(nullptr, nullptr);
    EXPECT_EQ(rooms().pendingAction(), KXPrivateScenceBase::PendingCreate);
    // Rule 1 is bit 1, so the mask is 2; rule 0, deselected at the start, leaves no trace in it.
    EXPECT_EQ(uint32_t{rooms().pendingCreate().dwRuleMask}, 2u);
}

TEST_F(PrivateScenceTest, ACreateThatGoesOutTellsTheTableItsGameTypeAndARefusedOneDoesNot) {
    addServer(2, GAME_GENRE_PRIVATE, closedPort());
    CGlobalUserInfo::setUserInsure(3);
    KXMJGameScence& table = KXMJGameScence::Instance();
    // The type is read and not assumed, so the check after the refused create holds whatever type
    // the table starts with.
    const int before = table.getGameType();
    rooms().ButtonGameClass(nullptr, idex("0"));
    rooms().ButtonGameRule(nullptr, idex("0"));  // deselects rule 0: refused
    rooms().Button_CreateRoom(nullptr, nullptr);
    EXPECT_EQ(table.getGameType(), before);

    rooms().ButtonGameRule(nullptr, idex("1"));
    rooms().Button_CreateRoom(nullptr, nullptr);
    ASSERT_EQ(rooms().pendingAction(), KXPrivateScenceBase::PendingCreate);
    // The table learns its type as soon as the request is pending, before any server has answered.
    EXPECT_EQ(table.getGameType(), 0);
    EXPECT_TRUE(WidgetFun::isWidgetVisble(&table, "YouXi_ZhiYou"));
    EXPECT_FALSE(WidgetFun::isWidgetVisble(&table, "YouXi_SuZu"));
}

// The room info of a new logon is empty: the last room's started flag and creator no longer judge the next.
TEST_F(PrivateScenceTest, DismissalIsJudgedByTheCurrentRoomAndTheLoggedOnUser) {
    uitest::LogCapture log;
    addServer(2, GAME_GENRE_PRIVATE, closedPort());
    CMD_GF_Private_Room_Info room;
    room.dwRoomNum = 120001;
    room.dwCreateUserID = kMe;
    rooms().OnSocketSubPrivateRoomInfo(&room);
    // The logged-on user created this room and it has not started, so the button asks for a
    // confirmation and sends no vote.
    rooms().Button_DismissPrivate(nullptr, nullptr);
    EXPECT_TRUE(WidgetFun::isWidgetVisble(&PopScence::Instance(), "AccessPlane")) << "the creator confirms";
    EXPECT_EQ(WidgetFun::getText(&PopScence::Instance(), "AccessTxt"),
              utility::getScriptString("PrivateTxt0"));
    // The panel is closed so that the check after the next press sees only what that press opens.
    PopScence::Instance().HideAll();

    // The creator stays the same and only the started flag changes, which turns the same button
    // from a confirmation into a vote.
    room.bStartGame = 1;
    rooms().OnSocketSubPrivateRoomInfo(&room);
    rooms().Button_DismissPrivate(nullptr, nullptr);
    EXPECT_FALSE(WidgetFun::isWidgetVisble(&PopScence::Instance(), "AccessPlane"));
    EXPECT_EQ(log.countStartingWith("KXPrivateScence: (10,406) 1 bytes"), 1u) << "a started room votes";

    // Private information arrives with each logon and clears the room info, so neither the started
    // flag nor the creator of the old room is left.
    privateInfoFrom(2);
    EXPECT_EQ(rooms().roomInfo().bStartGame, 0);
    EXPECT_EQ(rooms().roomInfo().dwCreateUserID, 0u);
    // No room: creator 0 is nobody, even for a user whose id is 0.
    CGlobalUserInfo::GetInstance()->GetGlobalUserData()->dwUserID = 0;
    // User id and creator are now both 0. Comparing the two alone would take this user for the
    // creator and open the confirmation.
    rooms().Button_DismissPrivate(nullptr, nullptr);
    EXPECT_FALSE(WidgetFun::isWidgetVisble(&PopScence::Instance(), "AccessPlane"));
}

// The agree button of a running vote votes, and never runs the ask logic (which could stand a guest up).
TEST_F(PrivateScenceTest, TheVoteButtonsSendTheirVote) {
    uitest::LogCapture log;
    CMD_GF_Private_Room_Info room;
    room.dwRoomNum = 120001;
    room.dwCreateUserID = kMe;
    rooms().OnSocketSubPrivateRoomInfo(&room);
    // The room has not started and this user created it, the very case in which
    // Button_DismissPrivate opens the confirmation. That no panel shows proves that this button
    // takes another path.
    WidgetManager::Instance().callButtonCallbacks("PrivateDismissAction", nullptr, nullptr);
    EXPECT_FALSE(WidgetFun::isWidgetVisble(&PopScence::Instance(), "AccessPlane"));
    WidgetManager::Instance().callButtonCallbacks("Button_DismissPrivateNot", nullptr, nullptr);
    WidgetManager::Instance().callButtonCallbacks("Button_PrivateAgagin", nullptr, nullptr);
    // One vote comes from agreeing and one from refusing. Both are one-byte messages, so the count
    // covers the sending but not which answer each one carries.
    EXPECT_EQ(log.countStartingWith("KXPrivateScence: (10,406) 1 bytes"), 2u);
    EXPECT_EQ(log.countStartingWith("KXPrivateScence: (10,408) 32 bytes"), 1u);
}

TEST_F(PrivateScenceTest, HideAllClosesEveryPanelAndTheBackKeyClosesTheScene) {
    rooms().Button_Show_Join_Private(nullptr, nullptr);
    EXPECT_TRUE(rooms().widgetIsVisible());
    // The join panel is open here and the create panel below, so the back key and HideAll are each
    // tried on a different panel.
    KXScenceManager::Instance().backToHome();
    EXPECT_FALSE(rooms().widgetIsVisible());
    rooms().Button_Show_Create_Public(nullptr, nullptr);
    KXScenceManager::Instance().HideAll();
    EXPECT_FALSE(rooms().widgetIsVisible());
}

}  // namespace
