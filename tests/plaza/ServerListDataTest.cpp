// The game list store: insert and update, kind links and online sums, enumeration, server choice.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "plaza/ServerListData.h"

namespace {

// Makes a kind record with all bytes zero except the ID and online count, so its texts are empty
// and no field holds a chance value.
tagGameKind kind(uint16_t id, uint32_t online = 0) {
    tagGameKind record;
    std::memset(&record, 0, sizeof record);
    record.wKindID = id;
    record.dwOnLineCount = online;
    return record;
}

// Makes a zeroed server record. The kind ID ties it to a kind, and the type carries the room-kind
// bits that the item's Is...Room methods test.
tagGameServer server(uint16_t id, uint16_t kindID, uint32_t online = 0, uint16_t type = 0) {
    tagGameServer record;
    std::memset(&record, 0, sizeof record);
    record.wServerID = id;
    record.wKindID = kindID;
    record.dwOnLineCount = online;
    record.wServerType = type;
    return record;
}

// Writes each callback down as a line of text. Tests compare the whole vector, which checks the
// order of the events and also that no others came. Text is kept instead of item pointers, so an
// entry stays readable after its item is deleted.
class RecordingListSink : public IServerListDataSink {
public:
    void OnGameItemFinish() override { events.push_back("finish"); }
    void OnGameItemInsert(CGameListItem* item) override { events.push_back("insert " + name(item)); }
    void OnGameItemUpdate(CGameListItem* item) override { events.push_back("update " + name(item)); }
    void OnGameItemDelete(CGameListItem* item) override { events.push_back("delete " + name(item)); }

    static std::string name(CGameListItem* item) {
        // The genre tells which class the item really has, and the static_cast is valid only after
        // this check.
        switch (item->GetItemGenre()) {
            case ItemGenre_Kind:
                return "kind " + std::to_string(static_cast<CGameKindItem*>(item)->m_GameKind.wKindID);
            case ItemGenre_Server:
                return "server " +
                       std::to_string(static_cast<CGameServerItem*>(item)->m_GameServer.wServerID);
            default:
                return "other";
        }
    }
    std::vector<std::string> events;
};

class ServerListDataTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The purge must come before shared(): a pointer fetched earlier would belong to the store
        // that is thrown away.
        CServerListData::purge();
        m_list = CServerListData::shared();
        m_list->SetServerListDataSink(&m_sink);
    }
    // TearDown runs before the fixture's members are destroyed, so the store goes while m_sink
    // still exists.
    void TearDown() override { CServerListData::purge(); }

    CServerListData* m_list = nullptr;
    RecordingListSink m_sink;
};

TEST_F(ServerListDataTest, NullRecordsAreRefused) {
    EXPECT_FALSE(m_list->InsertGameType(nullptr));
    EXPECT_FALSE(m_list->InsertGameKind(nullptr));
    EXPECT_FALSE(m_list->InsertGameServer(nullptr));
    EXPECT_TRUE(m_sink.events.empty());
}

// A server may arrive ahead of its kind. It is stored all the same, with a null link, and the
// single event shows that no kind update was reported.
TEST_F(ServerListDataTest, AServerBeforeItsKindHasNoKindLinkAndUpdatesNoKind) {
    const auto record = server(1, 310, 5);
    ASSERT_TRUE(m_list->InsertGameServer(&record));
    CGameServerItem* item = m_list->SearchGameServer(1);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->m_pGameKindItem, nullptr);
    EXPECT_EQ(m_sink.events, (std::vector<std::string>{"insert server 1"}));
}

// The second record is copied into the existing item, so pointers to it stay good and the count
// goes from 5 to 9.
TEST_F(ServerListDataTest, TheSameServerTwiceKeepsOneItemAndReportsAnUpdate) {
    const auto first = server(1, 310, 5);
    const auto second = server(1, 310, 9);
    m_list->InsertGameServer(&first);
    CGameServerItem* item = m_list->SearchGameServer(1);
    m_list->InsertGameServer(&second);
    EXPECT_EQ(m_list->SearchGameServer(1), item);
    // The unary plus makes a temporary value, so EXPECT_EQ binds no reference to the record's
    // field itself.
    EXPECT_EQ(+item->m_GameServer.dwOnLineCount, 9u);
    EXPECT_EQ(m_sink.events, (std::vector<std::string>{"insert server 1", "update server 1"}));
}

// The kind's own count of 99 is replaced by the sum over its servers: 5 after the first, 5 + 7 =
// 12 after the second. The kind's update is reported before the insert of the server that caused
// it.
TEST_F(ServerListDataTest, ANewServerOfAKnownKindSumsTheKindsOnlineCount) {
    const auto mahjong = kind(310, 99);
    const auto a = server(1, 310, 5);
    const auto b = server(2, 310, 7);
    m_list->InsertGameKind(&mahjong);
    m_list->InsertGameServer(&a);
    m_list->InsertGameServer(&b);
    EXPECT_EQ(+m_list->SearchGameKind(310)->m_GameKind.dwOnLineCount, 12u);
    EXPECT_EQ(m_list->SearchGameServer(2)->m_pGameKindItem, m_list->SearchGameKind(310));
    EXPECT_EQ(m_sink.events,
              (std::vector<std::string>{"insert kind 310", "update kind 310", "insert server 1",
                                        "update kind 310", "insert server 2"}));

    // A changed server count is summed again at once: 1 + 7 = 8 for the kind, and the same for the
    // whole list, which has only this kind.
    m_list->SetServerOnLineCount(1, 1);
    EXPECT_EQ(+m_list->SearchGameKind(310)->m_GameKind.dwOnLineCount, 8u);
    EXPECT_EQ(m_list->GetAllOnLineCount(), 8u);
}

// Servers outlive their kind, so deleting it must set their links to null. The second delete finds
// nothing and returns false.
TEST_F(ServerListDataTest, DeletingAKindClearsTheLinkOfItsServers) {
    const auto mahjong = kind(310);
    const auto a = server(1, 310);
    m_list->InsertGameKind(&mahjong);
    m_list->InsertGameServer(&a);
    EXPECT_TRUE(m_list->DeleteGameKind(310));
    EXPECT_FALSE(m_list->DeleteGameKind(310));
    EXPECT_EQ(m_list->SearchGameServer(1)->m_pGameKindItem, nullptr);
    m_list->SetServerOnLineCount(1, 3);  // must not reach the destroyed kind
    EXPECT_EQ(m_sink.events.back(), "update server 1");
}

// The online count decides first, then the ID. Server 2 is emptiest but belongs to kind 200, and
// server 1 has the lowest ID but 9 users; 7 and 3 tie at 4, so 3 wins although 7 was inserted
// earlier.
TEST_F(ServerListDataTest, EqualOnlineCountsChooseTheLowerServerID) {
    const auto a = server(7, 310, 4);
    const auto b = server(3, 310, 4);
    const auto busy = server(1, 310, 9);
    const auto other = server(2, 200, 0);
    for (const auto* record : {&a, &b, &busy, &other}) m_list->InsertGameServer(record);
    CGameServerItem* chosen = CServerListData::getGameServerByKind(310);
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(+chosen->m_GameServer.wServerID, 3);
    EXPECT_EQ(CServerListData::getGameServerByKind(999), nullptr);
}

// The position is passed by reference and moves on with each call. From the end it starts again:
// the first call gives kind 1, the second gives kind 2 and leaves the position at the end.
TEST_F(ServerListDataTest, KindEnumerationRestartsFromTheEndAndAnEmptyListGivesNull) {
    auto position = m_list->gameKinds().end();
    EXPECT_EQ(m_list->EmunGameKindItem(position), nullptr);

    const auto a = kind(1);
    const auto b = kind(2);
    m_list->InsertGameKind(&a);
    m_list->InsertGameKind(&b);
    position = m_list->gameKinds().end();
    std::vector<uint16_t> seen;
    // The check comes after the body because the start position is also the stop position; a plain
    // while loop would never run.
    do {
        seen.push_back(uint16_t(m_list->EmunGameKindItem(position)->m_GameKind.wKindID));
    } while (position != m_list->gameKinds().end());
    EXPECT_EQ(seen, (std::vector<uint16_t>{1, 2}));

    auto servers = m_list->gameServers().begin();
    EXPECT_EQ(m_list->EmunGameServerItem(servers), nullptr);
}

// Both texts fill their fields without a terminator. Inserting ends the address at index 31, so 31
// characters remain readable, and reading cannot run into the next field.
TEST_F(ServerListDataTest, RoomKindBitsAndBoundedTexts) {
    auto record = server(1, 310, 0, GAME_GENRE_PRIVATE);
    std::memset(record.szServerAddr, 'a', sizeof record.szServerAddr);  // unterminated
    std::memset(record.szServerName, 'n', sizeof record.szServerName);
    m_list->InsertGameServer(&record);
    CGameServerItem* item = m_list->SearchGameServer(1);
    EXPECT_TRUE(item->IsPrivateRoom());
    EXPECT_FALSE(item->IsMatchRoom());
    EXPECT_EQ(item->GetServerAddr(), std::string(31, 'a'));
    EXPECT_EQ(item->GetServerName(), std::string(31, 'n'));
    EXPECT_EQ(item->m_GameServer.szServerAddr[31], '\0');
}

TEST_F(ServerListDataTest, EventsReachOnlyASetSink) {
    m_list->OnEventListFinish();
    // With no sink, the two later events vanish without a crash, so only the first finish is on
    // record.
    m_list->SetServerListDataSink(nullptr);
    m_list->OnEventListFinish();
    m_list->OnEventDownLoadFinish(1);
    EXPECT_EQ(m_sink.events, (std::vector<std::string>{"finish"}));
}

}  // namespace
