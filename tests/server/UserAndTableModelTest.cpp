// The user items, the user manager's list and pool, and the table model.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "server/ClientUserItem.h"
#include "server/TableViewFrame.h"

namespace {

// Exercises three models without a running server: the numbers a user item derives from its
// record, the manager's active list with its notifications, and the seating of a table frame.
// infoOf builds the records the manager test activates: zeroed first, so fields not set here read
// 0, then a game ID one above the user ID, no seat and free status. RecordingManagerSink turns
// callbacks into short texts, and the manager test compares the whole log at its end, so the order
// of notifications is checked along with their content.
tagUserInfo infoOf(uint32_t userID, const char* nickName = "n") {
    tagUserInfo info;
    std::memset(&info, 0, sizeof info);
    info.dwUserID = userID;
    info.dwGameID = userID + 1;
    std::strncpy(info.szNickName, nickName, sizeof info.szNickName);
    info.wTableID = INVALID_TABLE;
    info.wChairID = INVALID_CHAIR;
    info.cbUserStatus = US_FREE;
    return info;
}

class RecordingManagerSink : public IUserManagerSink {
public:
    void OnUserItemAcitve(IClientUserItem* user) override { log("active", user); }
    void OnUserItemDelete(IClientUserItem* user) override { log("delete", user); }
    void OnUserFaceUpdate(IClientUserItem* user) override { log("face", user); }
    // Logs the score passed as last, not the item's current one, so an entry shows what the
    // manager remembered from before the update.
    void OnUserItemUpdate(IClientUserItem* user, const tagUserScore& last) override {
        log("score " + std::to_string(last.lScore), user);
    }
    void OnUserItemUpdate(IClientUserItem* user, const tagUserStatus& last) override {
        log("status " + std::to_string(last.cbUserStatus), user);
    }
    void OnUserItemUpdate(IClientUserItem* user, const tagUserAttrib& last) override {
        log("attrib " + std::to_string(last.cbCompanion), user);
    }
    void OnUserChatUpate(const CMD_GR_S_UserChat*) override { events.push_back("chat"); }
    void OnUserExpressionUpate(const CMD_GR_S_UserExpression*) override { events.push_back("expression"); }

    // Reads the user ID at the moment of the callback, so a delete entry such as "delete 2" also
    // requires that the item still carries its identity while the sink is told.
    void log(const std::string& what, IClientUserItem* user) {
        events.push_back(what + " " + std::to_string(user->GetUserID()));
    }
    std::vector<std::string> events;
};

TEST(ClientUserItem, ScoreOffsetRatesAndOrder) {
    CClientUserItem user;
    EXPECT_EQ(user.GetTableID(), INVALID_TABLE);
    EXPECT_EQ(user.GetChairID(), INVALID_CHAIR);
    // The stored lScore of a new item is 0 and the getter subtracts the offset; storing the offset
    // itself therefore reads as 0 below.
    EXPECT_EQ(user.GetUserScore(), -USER_SCORE_OFFSET);
    // With no games played the rates must come out as 0 and not as the result of a division by
    // zero.
    EXPECT_EQ(user.GetUserWinRate(), 0.0f);
    EXPECT_EQ(user.GetUserFleeRate(), 0.0f);
    user.GetUserInfo()->lScore = USER_SCORE_OFFSET;
    EXPECT_EQ(user.GetUserScore(), 0);
    // 1 win and 3 losses make 4 games, so the rates are percentages: 1 / 4 is 25 and 3 / 4 is 75.
    user.GetUserInfo()->dwWinCount = 1;
    user.GetUserInfo()->dwLostCount = 3;
    EXPECT_EQ(user.GetUserPlayCount(), 4u);
    EXPECT_FLOAT_EQ(user.GetUserWinRate(), 25.0f);
    EXPECT_FLOAT_EQ(user.GetUserLostRate(), 75.0f);
    user.SetUserCompanion(1);
    user.GetUserInfo()->cbMemberOrder = 2;
    user.GetUserInfo()->cbMasterOrder = 1;
    // The parts add up to 11200; none of them replaces another.
    EXPECT_EQ(user.GetImportOrder(), 1000 + 200 + 10000);
    // A note of 40 characters is cut to its first 31, and a null note afterwards leaves the stored
    // one as it was.
    user.SetUserNoteInfo(std::string(40, 'x').c_str());
    EXPECT_EQ(std::string(user.GetUserNoteInfo()), std::string(31, 'x'));
    user.SetUserNoteInfo(nullptr);
    EXPECT_EQ(std::string(user.GetUserNoteInfo()), std::string(31, 'x'));
}

TEST(PlazaUserManager, ActivationDeletionAndReuse) {
    CPlazaUserManager manager;
    RecordingManagerSink sink;
    // Set before the first activation, because the expected log starts with "active 1".
    manager.SetUserManagerSink(&sink);
    IClientUserItem* first = manager.ActiveUserItem(infoOf(1, "one"), tagCustomFaceInfo{});
    IClientUserItem* second = manager.ActiveUserItem(infoOf(2, "two"), tagCustomFaceInfo{});
    manager.ActiveUserItem(infoOf(3, "three"), tagCustomFaceInfo{});
    EXPECT_EQ(manager.SearchUserByNickName("two"), second);
    // infoOf gave user 1 the game ID 2, while user 2 is also active, so a search that compared
    // user IDs would return second and fail here.
    EXPECT_EQ(manager.SearchUserByGameID(2), first);

    EXPECT_TRUE(manager.DeleteUserItem(second));
    // The item has left the active list, so deleting it again is refused and adds no second
    // "delete 2" to the log.
    EXPECT_FALSE(manager.DeleteUserItem(second));
    // The list closes the gap: user 3 moves from index 2 to index 1, and index 2 is then past the
    // end and gives null.
    EXPECT_EQ(manager.EnumUserItem(1)->GetUserID(), 3u);
    EXPECT_EQ(manager.EnumUserItem(2), nullptr);
    // The pooled item is reused, clean.
    IClientUserItem* reused = manager.ActiveUserItem(infoOf(4), tagCustomFaceInfo{});
    EXPECT_EQ(reused, second);
    EXPECT_EQ(reused->GetUserCompanion(), 0);

    tagUserStatus status{2, 3, US_SIT};
    // The log entry is "status 1 4": the free status from infoOf, not the new seated one, followed
    // by the user ID.
    manager.UpdateUserItemStatus(reused, status);
    EXPECT_EQ(reused->GetChairID(), 3);
    tagUserScore score{};
    score.lScore = 99;
    manager.UpdateUserItemScore(reused, score);
    manager.UpdateUserItemAttrib(reused, tagUserAttrib{2});
    // Deletes the users still active, in list order 1, 3, 4, with one notification each; user 4
    // comes last because its reused item was added at the end.
    manager.ResetUserItem();
    EXPECT_EQ(manager.GetActiveUserCount(), 0u);
    const std::vector<std::string> expected{"active 1", "active 2",   "active 3",  "delete 2",
                                            "active 4", "status 1 4", "score 0 4", "attrib 0 4",
                                            "delete 1", "delete 3",   "delete 4"};
    EXPECT_EQ(sink.events, expected);
}

TEST(TableViewFrame, ChairsAndNullChairCount) {
    CTableViewFrame frame;
    // 101 chairs per table are refused, and the same frame can still be configured with 2
    // afterwards.
    EXPECT_FALSE(frame.ConfigTableFrame(2, 101, 1));
    ASSERT_TRUE(frame.ConfigTableFrame(2, 2, 1));
    CClientUserItem one;
    CClientUserItem two;
    one.GetUserInfo()->dwUserID = 11;
    two.GetUserInfo()->dwUserID = 22;
    EXPECT_TRUE(frame.SetClientUserItem(9, 0, &one)) << "an unknown table is accepted and ignored";
    EXPECT_EQ(frame.GetTableViewItem(INVALID_TABLE), nullptr);
    // The table has 2 chairs, so 0 and 1 are valid and index 2 is the first one refused.
    EXPECT_FALSE(frame.GetTableViewItem(0)->SetClientUserItem(2, &one));
    frame.SetClientUserItem(0, 0, &one);
    uint16_t chair = 0;
    // User 11 holds chair 0 and user 22 has no seat yet, so one chair is free and its index, 1,
    // comes back through the reference.
    EXPECT_EQ(frame.GetNullChairCount(0, chair, 22), 1);
    EXPECT_EQ(chair, 1);
    frame.SetClientUserItem(0, 1, &two);
    // On a full table the count is 0 and the chair depends on the user asked about: user 22 gets
    // its own seat, 1, while user 33, who sits nowhere, gets INVALID_CHAIR.
    EXPECT_EQ(frame.GetNullChairCount(0, chair, 22), 0);
    EXPECT_EQ(chair, 1);
    EXPECT_EQ(frame.GetNullChairCount(0, chair, 33), 0);
    EXPECT_EQ(chair, INVALID_CHAIR);
    frame.SetTableStatus(1, true, false);
    EXPECT_TRUE(frame.GetPlayFlag(1));
    // Only tables 0 and 1 exist; asking for table 5 answers false.
    EXPECT_FALSE(frame.GetPlayFlag(5));
}

}  // namespace
