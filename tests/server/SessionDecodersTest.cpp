// The session's message decoders and seat actions, driven message by message without a connection: the
// logon and user messages, system messages, private-room and match records, and the mended faults.
#include <gtest/gtest.h>

#include <cstring>

#include "ServerTestSupport.h"
#include "engine/ByteOrder.h"
#include "plaza/GlobalUserInfo.h"
#include "plaza/ServerListData.h"

namespace {

using namespace servertest;

// SetUp() stores this id as the logged-on account, which makes its user the local one. kOther
// stands for anybody else in the room.
constexpr uint32_t kMe = 1001;
constexpr uint32_t kOther = 2002;

// Gives each test a fresh session and recorder, but the account data lives in a process-wide
// singleton and has to be reset between tests. Messages go straight into the session's read
// handler, so its return value tells whether a message was accepted.
class SessionDecoders : public ::testing::Test {
protected:
    void SetUp() override {
        CGlobalUserInfo::GetInstance()->ResetUserInfoData();
        // Written after the reset, so that the reset cannot take the id away again.
        CGlobalUserInfo::GetInstance()->GetGlobalUserData()->dwUserID = kMe;
        CParameterGlobal::purge();
        attachAll(item, sinks, true);
    }

    // Taking the payload by value hands the session a mutable buffer of its own and leaves the
    // caller's bytes alone, so a test can feed them again. The buffer dies on return. An empty
    // payload is passed as a null pointer with size 0.
    bool feed(uint16_t main, uint16_t sub, Bytes payload) {
        return item.onEventTCPSocketRead(main, sub, payload.empty() ? nullptr : payload.data(),
                                         int(payload.size()));
    }
    // Configuration and logon finish: the session is in service with one table of four chairs.
    void enterService(uint16_t tables = 1) {
        // The configuration comes first because it sets up the tables that later messages seat
        // users at. A failed ASSERT here leaves only this helper, not the calling test.
        ASSERT_TRUE(feed(MDM_GR_CONFIG, SUB_GR_CONFIG_SERVER, configServer(tables, 4)));
        ASSERT_TRUE(feed(MDM_GR_LOGON, SUB_GR_LOGON_FINISH, {}));
        ASSERT_TRUE(item.IsService());
    }

    RecordingSinks sinks;  // outlives the session, which reports to it while it closes
    // Members are destroyed in reverse order of declaration, so the session goes before the
    // recorder. Swapping the two declarations would leave it reporting to a destroyed object.
    CServerItem item;
};

TEST_F(SessionDecoders, UserEnterDecodesTheFixedPartAndTheNickName) {
    TestUser me{kMe};
    // The decoder takes the offset off again, which leaves the 25 expected below.
    me.rawScore = USER_SCORE_OFFSET + 25;
    me.nickName = "alice";
    ASSERT_TRUE(feed(MDM_GR_USER, SUB_GR_USER_ENTER, userEnter(me)));
    IClientUserItem* user = item.GetMeUserItem();
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->GetUserID(), kMe);
    EXPECT_EQ(user->GetGameID(), kMe + 100000);
    EXPECT_EQ(user->GetUserScore(), 25);
    EXPECT_STREQ(user->GetNickName(), "alice");
    // A second enter for the same id overwrites the item.
    me.nickName = "alice2";
    ASSERT_TRUE(feed(MDM_GR_USER, SUB_GR_USER_ENTER, userEnter(me)));
    // The count stays at one because the second message finds the existing item by its user id
    // instead of activating another.
    EXPECT_EQ(item.GetActiveUserCount(), 1u);
    EXPECT_STREQ(item.GetMeUserItem()->GetNickName(), "alice2");
}

TEST_F(SessionDecoders, NickNameEntryLongerThanItsFieldIsSkipped) {
    TestUser me{kMe};
    // One byte more than the field's 32. The entry is dropped as a whole, not cut to fit, while
    // the message itself is still accepted.
    me.nickName = std::string(33, 'n');
    ASSERT_TRUE(feed(MDM_GR_USER, SUB_GR_USER_ENTER, userEnter(me)));
    EXPECT_STREQ(item.GetMeUserItem()->GetNickName(), "");
    // 32 bytes fit; the field's last byte becomes the terminator.
    me.nickName = std::string(32, 'm');
    ASSERT_TRUE(feed(MDM_GR_USER, SUB_GR_USER_ENTER, userEnter(me)));
    // All 32 bytes are copied, then the last one gives way to the terminator, which leaves 31
    // letters.
    EXPECT_EQ(std::string(item.GetMeUserItem()->GetNickName()), std::string(31, 'm'));
}

// The entries behind the fixed part: each known type fills its field, other types are skipped, a type-0
// entry ends the list and an entry cut by the payload's end is not read.
TEST_F(SessionDecoders, UserEnterEntriesFillTheirFieldsUpToTheEndOfTheList) {
    // Appends one entry. The length is passed apart from the text so that a test can declare more
    // bytes than it supplies.
    auto entry = [](Bytes& payload, uint16_t type, const std::string& text, uint16_t length) {
        // The start is kept as an offset because resize() may move the buffer; a pointer taken
        // before it could dangle.
        const size_t at = payload.size();
        payload.resize(at + 4 + text.size());
        engine::storeLE<uint16_t>(payload.data() + at, length);
        engine::storeLE<uint16_t>(payload.data() + at + 2, type);
        std::memcpy(payload.data() + at + 4, text.data(), text.size());
    };
    TestUser me{kMe};
    me.nickName = "nick";
    Bytes payload = userEnter(me);
    // An unknown type still has to be stepped over by its length, here 4 + 5 = 9 bytes. Otherwise
    // the group name behind it would not be found.
    entry(payload, 77, "other", 5);
    entry(payload, DTP_GR_GROUP_NAME, "group", 5);
    entry(payload, DTP_GR_UNDER_WRITE, "motto", 5);
    entry(payload, 0, "", 0);
    // A reader that went past the type-0 entry would replace "nick" with this text.
    entry(payload, DTP_GR_NICK_NAME, "after the end", 13);
    ASSERT_TRUE(feed(MDM_GR_USER, SUB_GR_USER_ENTER, payload));
    IClientUserItem* user = item.GetMeUserItem();
    ASSERT_NE(user, nullptr);
    EXPECT_STREQ(user->GetNickName(), "nick");
    EXPECT_STREQ(user->GetGroupName(), "group");
    EXPECT_STREQ(user->GetUnderWrite(), "motto");

    TestUser other{kOther};
    other.nickName = "bob";
    Bytes cut = userEnter(other);
    entry(cut, DTP_GR_GROUP_NAME, "grou", 5);  // one byte more than the payload holds
    ASSERT_TRUE(feed(MDM_GR_USER, SUB_GR_USER_ENTER, cut));
    IClientUserItem* bob = item.SearchUserByUserID(kOther);
    ASSERT_NE(bob, nullptr);
    // The cut entry costs only itself: the message is accepted and the entry read before it stays
    // in force.
    EXPECT_STREQ(bob->GetNickName(), "bob");
    EXPECT_STREQ(bob->GetGroupName(), "");
}

// Mend: a user enter shorter than its 78-byte fixed part is refused.
TEST_F(SessionDecoders, ShortUserEnterIsRefused) {
    // The default name "player" makes this 78 + 4 + 6 = 88 bytes. Cut to 77 the head is
    // incomplete; at 78 the head is whole with no entries behind it, which is accepted, so the
    // nickname entry is optional.
    Bytes payload = userEnter(TestUser{kMe});
    payload.resize(77);
    EXPECT_FALSE(feed(MDM_GR_USER, SUB_GR_USER_ENTER, payload));
    EXPECT_EQ(item.GetActiveUserCount(), 0u);
    payload.resize(78);
    EXPECT_TRUE(feed(MDM_GR_USER, SUB_GR_USER_ENTER, payload));
}

// Mend: the local user is the user with the logged-on id, not the first one activated.
TEST_F(SessionDecoders, LocalUserIsTheLoggedOnAccount) {
    // The other user enters first on purpose: a session that took the first arrival as the local
    // user would return it here instead of null.
    ASSERT_TRUE(feed(MDM_GR_USER, SUB_GR_USER_ENTER, userEnter(TestUser{kOther})));
    EXPECT_EQ(item.GetMeUserItem(), nullptr);
    ASSERT_TRUE(feed(MDM_GR_USER, SUB_GR_USER_ENTER, userEnter(TestUser{kMe})));
    ASSERT_NE(item.GetMeUserItem(), nullptr);
    EXPECT_EQ(item.GetMeUserItem()->GetUserID(), kMe);
}

// Mend: logon finish without a local user keeps the account's id; seat actions do nothing.
TEST_F(SessionDecoders, NoLocalUserMakesSeatActionsRefuse) {
    // No user enter follows, so the session is in service while the local user is still missing.
    enterService();
    EXPECT_EQ(item.GetUserAttribute().dwUserID, kMe);
    EXPECT_EQ(item.GetMeUserItem(), nullptr);
    EXPECT_FALSE(item.PerformSitDownAction(0, 0, false, nullptr));
    EXPECT_FALSE(item.PerformStandUpAction());
    EXPECT_FALSE(item.PerformQuickSitDown());
    EXPECT_FALSE(item.PerformUserChatAction("hello", 0));
    EXPECT_FALSE(item.PerformUserExpressionAction(0, 3));
    // The refused sit-down left no pending request behind, so a later one is not blocked by it.
    EXPECT_EQ(item.requestedTableID(), INVALID_TABLE);
}

TEST_F(SessionDecoders, ScoreAndStatusMessagesCheckTheirSizeAndIgnoreUnknownUsers) {
    // Each payload is one byte short of its record: 56 bytes for the score and 9 for the status. A
    // wrong size is refused, whereas a well-formed record for an unknown user is accepted and
    // dropped.
    EXPECT_FALSE(feed(MDM_GR_USER, SUB_GR_USER_SCORE, Bytes(55)));
    EXPECT_FALSE(feed(MDM_GR_USER, SUB_GR_USER_STATUS, Bytes(8)));
    // All zeros name user id 0, which has not entered.
    EXPECT_TRUE(feed(MDM_GR_USER, SUB_GR_USER_SCORE, Bytes(56)));
    EXPECT_TRUE(feed(MDM_GR_USER, SUB_GR_USER_STATUS, userStatus(77, 0, 0, US_SIT)));
}

// Mend: status 0 also clears the seat that still holds the user.
TEST_F(SessionDecoders, DeletedUserLeavesNoPointerInItsSeat) {
    enterService();
    // Entering with a table, a chair and a sitting status seats the user at once. This needs the
    // table frame, hence enterService() first.
    ASSERT_TRUE(feed(MDM_GR_USER, SUB_GR_USER_ENTER, userEnter(TestUser{kOther, 0, 1, US_SIT})));
    ASSERT_NE(item.tableFrame().GetClientUserItem(0, 1), nullptr);
    // US_NULL means the user is gone, even though the record still names table 0, chair 1. Both
    // the seat and the user list have to let go of the item.
    ASSERT_TRUE(feed(MDM_GR_USER, SUB_GR_USER_STATUS, userStatus(kOther, 0, 1, US_NULL)));
    EXPECT_EQ(item.tableFrame().GetClientUserItem(0, 1), nullptr);
    EXPECT_EQ(item.GetActiveUserCount(), 0u);
    EXPECT_EQ(sinks.events.back(), "user delete 2002");
}

// A disconnect empties the user list; the seats must not keep pointers to the pooled, cleared items.
TEST_F(SessionDecoders, DisconnectLeavesNoUserInAnySeat) {
    enterService();
    ASSERT_TRUE(feed(MDM_GR_USER, SUB_GR_USER_ENTER, userEnter(TestUser{kOther, 0, 1, US_SIT})));
    ASSERT_NE(item.tableFrame().GetClientUserItem(0, 1), nullptr);
    // Succeeds only because the session is in service; in its initial status the same call returns
    // false.
    ASSERT_TRUE(item.IntermitConnect(true));
    EXPECT_EQ(item.GetActiveUserCount(), 0u);
    EXPECT_EQ(item.tableFrame().GetClientUserItem(0, 1), nullptr);
    EXPECT_EQ(item.GetSpaceChairId(0), 0);
}

// Mend: the global score and insure change by the difference of the local user's raw values.
TEST_F(SessionDecoders, LocalScoreUpdateMovesTheGlobalScoreByTheDifference) {
    // The score falls from 40 to 30, so 500 becomes 490 and the game total becomes -10. The insure
    // rises from 0 to 9, so 7 becomes 16. Starting values other than zero show that the difference
    // is added and the message's value is not simply stored.
    CGlobalUserInfo::GetInstance()->GetGlobalUserData()->lUserScore = 500;
    CGlobalUserInfo::GetInstance()->GetGlobalUserData()->lUserInsure = 7;
    TestUser me{kMe};
    me.rawScore = USER_SCORE_OFFSET + 40;
    ASSERT_TRUE(feed(MDM_GR_USER, SUB_GR_USER_ENTER, userEnter(me)));
    CMD_GR_UserScore score{};
    score.dwUserID = kMe;
    score.UserScore.lScore = USER_SCORE_OFFSET + 30;
    score.UserScore.lInsure = 9;
    ASSERT_TRUE(feed(MDM_GR_USER, SUB_GR_USER_SCORE, bytesOf(score)));
    EXPECT_EQ(item.GetMeUserItem()->GetUserScore(), 30);
    EXPECT_EQ(CGlobalUserInfo::getUserScore(), 490);
    EXPECT_EQ(CGlobalUserInfo::getUserInsure(), 16);
    EXPECT_EQ(CGlobalUserInfo::GetInstance()->GetGlobalUserData()->lGameScoreTotal, -10);
    // Another user's score leaves the global data alone.
    ASSERT_TRUE(feed(MDM_GR_USER, SUB_GR_USER_ENTER, userEnter(TestUser{kOther})));
    // The record is reused with the other id. That user rises from 0 to 30, which would move the
    // global score from 490 to 520 if the ids were not compared.
    score.dwUserID = kOther;
    ASSERT_TRUE(feed(MDM_GR_USER, SUB_GR_USER_SCORE, bytesOf(score)));
    EXPECT_EQ(CGlobalUserInfo::getUserScore(), 490);
}

// Mend: chat shorter than 14 bytes and expression shorter than 6 are ignored; the chat text is bounded.
TEST_F(SessionDecoders, ChatAndExpressionRecordsAreBounded) {
    // These short records return true, unlike a short score or status: they are swallowed without
    // reaching a sink.
    EXPECT_TRUE(feed(MDM_GF_FRAME, SUB_GF_USER_CHAT, Bytes(13)));
    EXPECT_TRUE(feed(MDM_GR_USER, SUB_GR_USER_EXPRESSION, Bytes(5)));
    EXPECT_TRUE(sinks.chats.empty());
    EXPECT_TRUE(sinks.expressions.empty());

    // Filling the whole record with 'x' leaves the text without any terminator. The sender's id is
    // written afterwards, or the fill would overwrite it.
    Bytes chat(sizeof(CMD_GR_S_UserChat), 'x');
    engine::storeLE<uint32_t>(chat.data() + offsetof(CMD_GR_S_UserChat, dwSendUserID), kOther);
    EXPECT_TRUE(feed(MDM_GR_USER, SUB_GR_USER_CHAT, chat));
    // Head plus two text bytes, with no terminator and most of the text field absent. The session
    // has to end the text itself for "yy" to compare equal.
    Bytes shortChat(USER_CHAT_HEAD + 2, 'y');
    EXPECT_TRUE(feed(MDM_GF_FRAME, SUB_GF_USER_CHAT, shortChat));
    ASSERT_EQ(sinks.chats.size(), 2u);
    EXPECT_EQ(valueOf(sinks.chats[0].dwSendUserID), kOther);
    // The last byte of the full text is replaced by the terminator. strnlen() keeps the check
    // inside the array even if there were none.
    EXPECT_EQ(strnlen(sinks.chats[0].szChatString, LEN_USER_CHAT), size_t(LEN_USER_CHAT - 1));
    EXPECT_STREQ(sinks.chats[1].szChatString, "yy");

    CMD_GR_C_UserExpression expression{4, kOther};  // a 6-byte form: index and sender
    EXPECT_TRUE(feed(MDM_GF_FRAME, SUB_GF_USER_EXPRESSION, bytesOf(expression)));
    ASSERT_EQ(sinks.expressions.size(), 1u);
    EXPECT_EQ(valueOf(sinks.expressions[0].wItemIndex), 4);
    EXPECT_EQ(valueOf(sinks.expressions[0].dwSendUserID), kOther);
    // The short form carries no target, so the reported record has zero there.
    EXPECT_EQ(valueOf(sinks.expressions[0].dwTargetUserID), 0u);
}

// Mend: texts at offset 4 are bounded by the payload, and the system message by its n bytes.
TEST_F(SessionDecoders, TextsAreBoundedByThePayload) {
    // The text runs to the last byte with no terminator, so only the payload size tells where it
    // ends.
    EXPECT_TRUE(feed(MDM_GR_USER, SUB_GR_REQUEST_FAILURE, codeText(1, "seat taken", false)));
    // Four bytes hold the code but no text at all, and that is refused.
    EXPECT_FALSE(feed(MDM_GR_USER, SUB_GR_REQUEST_FAILURE, Bytes(4)));
    EXPECT_TRUE(feed(MDM_GR_LOGON, SUB_GR_WEIXIN_TEXT, codeText(0, "wx", false)));
    EXPECT_TRUE(feed(MDM_GR_LOGON, SUB_GR_SYSTEM_TEXT, codeText(0, "sys")));
    EXPECT_EQ(CGlobalUserInfo::GetInstance()->getWeiXinText(), "wx");
    EXPECT_EQ(CGlobalUserInfo::GetInstance()->getSystemText(), "sys");
    EXPECT_TRUE(feed(MDM_CM_SYSTEM, SUB_CM_SYSTEM_MESSAGE, systemMessage(SMT_CHAT, "abc")));
    // The explicit count of 5 keeps the embedded zero byte; built from the literal alone, the
    // string would stop at "ab". The declared length matches the payload, so the message is
    // accepted, and the shown text ends at the zero.
    EXPECT_TRUE(feed(MDM_GF_FRAME, SUB_GF_SYSTEM_MESSAGE, systemMessage(SMT_CHAT, std::string("ab\0cd", 5))));
    // Only three texts reach the sink: the other two go into the global user data checked above.
    EXPECT_EQ(sinks.systemStrings, (std::vector<std::string>{"seat taken", "abc", "ab"}));
}

TEST_F(SessionDecoders, SystemMessageLengthMustMatchThePayload) {
    Bytes message = systemMessage(SMT_CHAT, "hello");
    // The message now declares 5 text bytes but carries 6.
    message.push_back('!');
    EXPECT_FALSE(feed(MDM_CM_SYSTEM, SUB_CM_SYSTEM_MESSAGE, message));
    // Here the declared length does match, but a length of zero is refused as well.
    EXPECT_FALSE(feed(MDM_CM_SYSTEM, SUB_CM_SYSTEM_MESSAGE, systemMessage(SMT_CHAT, "")));
    EXPECT_TRUE(sinks.systemStrings.empty());
}

TEST_F(SessionDecoders, CloseRoomMessageShowsTwiceAndClosesTheGameOnce) {
    ASSERT_TRUE(feed(MDM_GR_USER, SUB_GR_USER_ENTER, userEnter(TestUser{kMe})));
    EXPECT_TRUE(feed(MDM_CM_SYSTEM, SUB_CM_SYSTEM_MESSAGE, systemMessage(SMT_CLOSE_ROOM, "closing")));
    EXPECT_EQ(sinks.systemStrings, (std::vector<std::string>{"closing", "closing"}));
    // The close drops the session's kernel sink, so nothing is left to receive a second one.
    EXPECT_EQ(sinks.kernelCloses, 1);
}

// Mend: the kernel sink is taken before CloseGameClient(), so a re-entrant close runs once.
TEST_F(SessionDecoders, GameCloseRunsOnceEvenWhenReentered) {
    ASSERT_TRUE(feed(MDM_GR_USER, SUB_GR_USER_ENTER, userEnter(TestUser{kMe})));
    // The hook closes the game again from inside the close. If the session still held its kernel
    // sink at that moment, the two would call each other without end.
    sinks.onClose = [this] { item.OnGFGameClose(0); };
    item.OnGFGameClose(0);
    EXPECT_EQ(sinks.kernelCloses, 1);
    // A later close, outside the callback, finds no kernel sink either and leaves the count at
    // one.
    item.OnGFGameClose(0);
    EXPECT_EQ(sinks.kernelCloses, 1);
}

// Mend: the ready prompt checks for a kernel sink before its wait tips.
TEST_F(SessionDecoders, ReadyPromptWithoutTableSceneIsSafe) {
    ASSERT_TRUE(feed(MDM_GR_USER, SUB_GR_USER_ENTER, userEnter(TestUser{kMe, 0, 0, US_SIT})));
    EXPECT_TRUE(feed(MDM_GF_FRAME, SUB_GF_USER_READY, {}));
    EXPECT_EQ(sinks.waitTips, 1);
    item.SetClientKernelSink(nullptr);
    // The message is still accepted without a kernel sink, only no tip is sent. Game messages
    // differ: they are refused in that state.
    EXPECT_TRUE(feed(MDM_GF_FRAME, SUB_GF_USER_READY, {}));
    EXPECT_EQ(sinks.waitTips, 1);
}

TEST_F(SessionDecoders, GameFrameChecks) {
    EXPECT_FALSE(feed(MDM_GF_FRAME, SUB_GF_GAME_STATUS, Bytes(3)));
    // The braces make a two-byte list, with the status in the first byte. With parentheses the
    // same arguments would mean twenty zero bytes.
    EXPECT_TRUE(feed(MDM_GF_FRAME, SUB_GF_GAME_STATUS, Bytes{char(20), 0}));
    EXPECT_EQ(item.gameStatus(), 20);
    EXPECT_TRUE(feed(MDM_GF_GAME, 100, Bytes(5)));
    EXPECT_EQ(sinks.events.back(), "game 100");
    // One byte over the largest payload is refused before it reaches the kernel sink.
    EXPECT_FALSE(feed(MDM_GF_GAME, 100, Bytes(net::SIZE_TCP_MAX_SERVER_PAYLOAD + 1)));
    item.SetClientKernelSink(nullptr);
    EXPECT_FALSE(feed(MDM_GF_GAME, 100, Bytes(5)));
    // An unknown main id is accepted and ignored, so it does not count as a failed read.
    EXPECT_TRUE(feed(77, 1, Bytes(3)));
}

TEST_F(SessionDecoders, ImpossibleTableFrameIsRefused) {
    EXPECT_FALSE(feed(MDM_GR_CONFIG, SUB_GR_CONFIG_SERVER, Bytes(9)));
    // The limit of 100 chairs is inclusive: 101 is refused and 100 passes below.
    EXPECT_FALSE(feed(MDM_GR_CONFIG, SUB_GR_CONFIG_SERVER, configServer(2, 101)));
    EXPECT_TRUE(feed(MDM_GR_CONFIG, SUB_GR_CONFIG_SERVER, configServer(2, 100)));
}

// Mend: short private information and match fee records are zero-padded; dismiss counts are clamped;
// room-end lists are padded to the sizes the table reads.
TEST_F(SessionDecoders, PrivateAndMatchRecordsArePaddedAndClamped) {
    // A non-zero fill tells received bytes from padding: index 99 is the last one sent, index 100
    // the first one padded, and index 293 the end of the full 294-byte record.
    EXPECT_TRUE(feed(MDM_GR_PRIVATE, SUB_GR_PRIVATE_INFO, Bytes(100, char(0x5A))));
    ASSERT_EQ(sinks.privateInfos.size(), 1u);
    EXPECT_EQ(sinks.privateInfos[0].cbData[99], 0x5A);
    EXPECT_EQ(sinks.privateInfos[0].cbData[100], 0);
    EXPECT_EQ(sinks.privateInfos[0].cbData[293], 0);

    // Eight bytes hold the fee alone, so the notice text has to come out empty from the padding.
    Bytes fee(8, 0);
    engine::storeLE<int64_t>(fee.data(), 50);
    EXPECT_TRUE(feed(MDM_GR_MATCH, SUB_GR_MATCH_FEE, fee));
    ASSERT_EQ(sinks.matchFees.size(), 1u);
    EXPECT_EQ(valueOf(sinks.matchFees[0].lMatchFee), 50);
    EXPECT_EQ(sinks.matchFees[0].szNotifyContent[0], 0);
    EXPECT_TRUE(feed(MDM_GR_MATCH, SUB_GR_MATCH_FEE, Bytes(136)));
    EXPECT_EQ(sinks.matchFees.size(), 1u) << "a zero fee is kept but not reported";
    // The session's own copy is replaced even though the sink is not called: the earlier fee of 50
    // is gone.
    EXPECT_EQ(valueOf(item.matchFee().lMatchFee), 0);

    CMD_GF_Private_Dismiss_Info dismiss{};
    dismiss.dwDismissUserCount = 500;
    // The largest unsigned value also catches a signed comparison, where it would count as -1 and
    // slip below the limit.
    dismiss.dwNotAgreeUserCout = 0xFFFFFFFF;
    EXPECT_TRUE(feed(MDM_GR_PRIVATE, SUB_GR_PRIVATE_DISMISS, bytesOf(dismiss)));
    EXPECT_EQ(sinks.kernelDismissInfos, 2) << "the private sink, then the kernel sink";
    EXPECT_EQ(valueOf(sinks.dismissInfo.dwDismissUserCount), uint32_t(MAX_CHAIR));
    EXPECT_EQ(valueOf(sinks.dismissInfo.dwNotAgreeUserCout), uint32_t(MAX_CHAIR));
    EXPECT_FALSE(feed(MDM_GR_PRIVATE, SUB_GR_PRIVATE_DISMISS, Bytes(811)));

    net::datastream end;
    // Two scores and two counters are sent. The session extends them with zeros to four scores and
    // 32 counters, so code that indexes by seat finds an element there.
    end.push(std::vector<long long>{12, -12});
    end.push(std::string("\x01\x02", 2));
    EXPECT_TRUE(feed(MDM_GR_PRIVATE, SUB_GF_PRIVATE_END, Bytes(end.begin(), end.end())));
    EXPECT_EQ(sinks.kernelEnds, 2) << "the private sink, then the kernel sink";
    EXPECT_EQ(sinks.endInfo.lPlayerWinLose, (std::vector<long long>{12, -12, 0, 0}));
    ASSERT_EQ(sinks.endInfo.cbCounters.size(), 32u);
    EXPECT_EQ(sinks.endInfo.cbCounters[1], 2);
    EXPECT_EQ(sinks.endInfo.cbCounters[2], 0);
}

TEST_F(SessionDecoders, RoomInfoEndingAfterTheTotalHasNoScores) {
    CMD_GF_Private_Room_Info sent;
    sent.cbGameType = 2;
    sent.dwRuleMask = 0x15;
    sent.dwPlayCount = 3;
    sent.dwRoomNum = 170001;
    sent.dwCreateUserID = kMe;
    sent.dwPlayTotal = 8;
    net::datastream stream;
    sent.StreamValue(stream, true);
    // The score list was left empty, so its four-byte count is the last item in the stream.
    // Cutting it off makes the play total the final value, and the list has to stay empty without
    // failing the message.
    stream.resize(stream.size() - 4);  // the list's count is gone
    EXPECT_TRUE(feed(MDM_GR_PRIVATE, SUB_GF_PRIVATE_ROOM_INFO, Bytes(stream.begin(), stream.end())));
    EXPECT_EQ(sinks.kernelRoomInfos, 2) << "the private sink, then the kernel sink";
    EXPECT_EQ(valueOf(sinks.roomInfo.dwRoomNum), 170001u);
    EXPECT_EQ(sinks.roomInfo.dwPlayTotal, 8u);
    EXPECT_EQ(sinks.roomInfo.dwRuleMask, 0x15u);
    EXPECT_TRUE(sinks.roomInfo.winLoseScores.empty());
}

TEST_F(SessionDecoders, MatchRecordsOfTheWrongSizeAreRefused) {
    EXPECT_FALSE(feed(MDM_GR_MATCH, SUB_GR_MATCH_RESULT, Bytes(271)));
    EXPECT_FALSE(feed(MDM_GR_MATCH, SUB_GR_MATCH_NUM, Bytes(9)));
    EXPECT_FALSE(feed(MDM_GR_MATCH, SUB_GR_MATCH_WAIT_TIP, Bytes(51)));
    // The wait tip has two valid forms: its full record or no payload at all. Only sizes in
    // between, such as the 51 above, are refused.
    EXPECT_TRUE(feed(MDM_GR_MATCH, SUB_GR_MATCH_WAIT_TIP, {}));
    CMD_GR_MatchGoldUpdate gold{};
    gold.lCurrGold = 4321;
    // With no match sink left, the new gold can reach the global score only through the session
    // itself.
    item.SetServerMatchSink(nullptr);
    EXPECT_TRUE(feed(MDM_GR_MATCH, SUB_GR_MATCH_GOLD_UPDATE, bytesOf(gold)));
    EXPECT_EQ(CGlobalUserInfo::getUserScore(), 4321);
}

TEST_F(SessionDecoders, PrivateInformationWithoutSinkIsIgnored) {
    item.SetServerPrivateSink(nullptr);
    // A missing sink does not make the message an error; the record is accepted and dropped.
    EXPECT_TRUE(feed(MDM_GR_PRIVATE, SUB_GR_PRIVATE_INFO, Bytes(294)));
    EXPECT_FALSE(feed(MDM_GR_PRIVATE, SUB_GR_CREATE_PRIVATE_SUCESS, Bytes(11)));
}

// Mend: a server whose kind is not listed gets a zeroed kind record with the server's kind id.
TEST_F(SessionDecoders, ServerWithoutKindItemUsesItsOwnKindID) {
    CGameServerItem server;
    server.m_GameServer.wKindID = 310;
    server.m_GameServer.wServerID = 0;
    // Leaves the kind id in the server record as the only source for the kind.
    server.m_pGameKindItem = nullptr;
    // The zero id stops the call before any connection is tried, so the test needs no network and
    // the status stays unknown.
    EXPECT_FALSE(item.ConnectServer(&server, 0, 0));  // server id 0 is refused after the attribute is set
    EXPECT_EQ(valueOf(item.getGameKind().wKindID), 310);
    EXPECT_EQ(valueOf(item.GetServerAttribute().wKindID), 310);
    EXPECT_EQ(item.GetServiceStatus(), ServiceStatus_Unknown);
    EXPECT_EQ(sinks.prompts.size(), 1u);
}

TEST_F(SessionDecoders, ConnectWhileInServiceIsRefusedAndIntermitInStatusZeroDoesNothing) {
    EXPECT_FALSE(item.IntermitConnect(true));
    EXPECT_EQ(item.GetServiceStatus(), ServiceStatus_Unknown);
    enterService();
    CGameServerItem server;
    // A non-zero id, so the refusal below comes from the running service and not from the check on
    // the server id.
    server.m_GameServer.wServerID = 3;
    EXPECT_FALSE(item.ConnectServer(&server, 0, 0));
    EXPECT_TRUE(item.IsService());
    EXPECT_TRUE(item.IntermitConnect(true));
    EXPECT_EQ(item.GetServiceStatus(), ServiceStatus_NetworkDown);
}

TEST_F(SessionDecoders, LocalUserStandingUpClosesAndSittingDownStartsTheGame) {
    enterService();
    ASSERT_TRUE(feed(MDM_GR_USER, SUB_GR_USER_ENTER, userEnter(TestUser{kMe})));
    // A status change, not an enter, takes the seat. For the local user this also starts the game.
    ASSERT_TRUE(feed(MDM_GR_USER, SUB_GR_USER_STATUS, userStatus(kMe, 0, 2, US_SIT)));
    EXPECT_EQ(sinks.events.back(), "start game");
    EXPECT_EQ(item.tableFrame().GetClientUserItem(0, 2), item.GetMeUserItem());
    EXPECT_EQ(sinks.kernelCloses, 1) << "StartGame() refused, so the game closes";
    // The close that followed the refused start took the kernel sink away. Without attaching it
    // again, the second close could not be counted.
    item.SetClientKernelSink(&sinks);
    ASSERT_TRUE(
        feed(MDM_GR_USER, SUB_GR_USER_STATUS, userStatus(kMe, INVALID_TABLE, INVALID_CHAIR, US_FREE)));
    EXPECT_EQ(item.tableFrame().GetClientUserItem(0, 2), nullptr);
    EXPECT_EQ(sinks.kernelCloses, 2);
}

TEST_F(SessionDecoders, SitDownRequestBlocksTheSameSeatUntilReset) {
    enterService();
    ASSERT_TRUE(feed(MDM_GR_USER, SUB_GR_USER_ENTER, userEnter(TestUser{kMe})));
    // In this room of one table the arguments 1, 1 leave table 0, chair 0 as the recorded request.
    // It is recorded even though nothing is sent, so the checks look at the request and not at the
    // return value.
    item.PerformSitDownAction(1, 1, false, nullptr);  // not connected: nothing goes out
    EXPECT_EQ(item.requestedTableID(), 0);
    EXPECT_EQ(item.requestedChairID(), 0);
    // Neither call repeats the first one's arguments, yet both are refused.
    EXPECT_FALSE(item.PerformSitDownAction(0, 3, false, nullptr));
    EXPECT_FALSE(item.PerformSitDownAction(2, 0, false, nullptr));
}

// Mend: the flee-rate limit refuses a rate above the maximum, computed without a 16-bit wrap.
TEST_F(SessionDecoders, FleeRateLimitRefusesRatesAboveTheMaximum) {
    CGameServerItem server;
    server.m_GameServer.wKindID = 310;
    server.m_GameServer.wServerID = 5;
    // Set before entering service, because the game parameters changed below are reached through
    // this attribute.
    item.SetServerAttribute(&server, 0, 0);
    enterService();
    ASSERT_TRUE(feed(MDM_GR_USER, SUB_GR_USER_ENTER, userEnter(TestUser{kMe})));
    // The attribute offers its parameters as const. The cast changes the very object the session
    // reads, not a copy.
    CParameterGame* game = const_cast<CParameterGame*>(item.GetServerAttribute().pParameterGame);
    ASSERT_NE(game, nullptr);
    game->m_bLimitFleeRate = true;
    game->m_wMaxFleeRate = 5000;  // 5 %

    // The rate is counted in thousandths of a percent: one win and two flees give 2 * 100000 / 3 =
    // 66666. In 16 bits that becomes 66666 - 65536 = 1130, which would pass under the limit of
    // 5000. With no games the divisor is zero, and that user has to be accepted.
    struct Case {
        const char* name;
        uint32_t wins;
        uint32_t flees;
        bool accepted;
    };
    const Case cases[] = {
        {"never fled", 3, 0, true},
        {"fled one in three (66666, wraps to 1130 in 16 bits)", 1, 2, false},
        {"always fled", 0, 1, false},
        {"no games", 0, 0, true},
    };
    for (const Case& c : cases) {
        // The other user holds chair 1 while the rule is asked about chair 0 of the same table, so
        // it is this user's record that gets judged.
        TestUser other{kOther, 0, 1, US_SIT};
        other.wins = c.wins;
        other.flees = c.flees;
        ASSERT_TRUE(feed(MDM_GR_USER, SUB_GR_USER_ENTER, userEnter(other)));
        std::string reason;
        EXPECT_EQ(item.EfficacyTableRule(0, 0, false, reason), c.accepted) << c.name;
        // Removes the user so that the next case starts with an empty table and fresh counts.
        ASSERT_TRUE(feed(MDM_GR_USER, SUB_GR_USER_STATUS, userStatus(kOther, 0, 1, US_NULL)));
    }
}

TEST_F(SessionDecoders, FindGameTableWrapsFromTheTableCount) {
    enterService(3);
    ASSERT_TRUE(feed(MDM_GR_USER, SUB_GR_USER_ENTER, userEnter(TestUser{kMe})));
    ASSERT_TRUE(feed(MDM_GR_USER, SUB_GR_USER_ENTER, userEnter(TestUser{kOther, 0, 0, US_SIT})));
    tagFindTable request{};
    request.bNotFull = true;
    // Tables run from 0 to 2, so 3 is one past the last and the search has to continue at table 0.
    // That table has one of four chairs taken, which still satisfies bNotFull, and chair 0 is
    // occupied, so chair 1 is the answer.
    request.wBeginTableID = 3;
    ASSERT_TRUE(item.FindGameTable(request));
    EXPECT_EQ(request.wResultTableID, 0);
    EXPECT_EQ(request.wResultChairID, 1);
}

}  // namespace

namespace {

// The instance is shared by the whole process, so this test needs it absent at the start and
// leaves it absent. The two create() calls return one object and take the count to 2; the first
// release brings it to 1 and the object stays, the second removes it.
TEST(ServerItemInstance, CountsReferences) {
    EXPECT_EQ(IServerItem::get(), nullptr);
    IServerItem* first = IServerItem::create();
    EXPECT_EQ(IServerItem::create(), first);
    IServerItem::destory();
    EXPECT_EQ(IServerItem::get(), first);
    IServerItem::destory();
    EXPECT_EQ(IServerItem::get(), nullptr);
    IServerItem::destory();  // one release too many changes nothing
    EXPECT_EQ(IServerItem::get(), nullptr);
}

TEST_F(SessionDecoders, RoomsOfHundredChairsTreatLeavingForNoTableLikeTakingASeat) {
    // Configured by hand because enterService() fixes the room at four chairs.
    ASSERT_TRUE(feed(MDM_GR_CONFIG, SUB_GR_CONFIG_SERVER, configServer(1, 100)));
    ASSERT_TRUE(feed(MDM_GR_LOGON, SUB_GR_LOGON_FINISH, {}));
    ASSERT_TRUE(feed(MDM_GR_USER, SUB_GR_USER_ENTER, userEnter(TestUser{kMe, 0, 5, US_SIT})));
    // An accepted start keeps the session from closing the game, so a close counted below could
    // come only from the leaving itself.
    sinks.onStartGame = [] { return true; };
    ASSERT_TRUE(
        feed(MDM_GR_USER, SUB_GR_USER_STATUS, userStatus(kMe, INVALID_TABLE, INVALID_CHAIR, US_FREE)));
    // In a four-chair room the same message closes the game; here it starts one instead. The old
    // seat is given up all the same.
    EXPECT_EQ(sinks.events.back(), "start game");
    EXPECT_EQ(item.tableFrame().GetClientUserItem(0, 5), nullptr);
    EXPECT_EQ(sinks.kernelCloses, 0);
}

}  // namespace
