// A person's view of the table as the server's table trace writes it: his own hand only, the others'
// counts, concealed gangs hidden from the others, and the table as it stands when each message leaves.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "devserver/mahjong/MahjongTable.h"
#include "devserver/mahjong/PersonView.h"
#include "game/mj/GameLogic.h"

namespace {

using namespace mahjong;
using namespace KXMJ;

// Plays scripted hands on a MahjongTable and checks what personView shows a chair at the moment a
// message goes out. A sink set on the table stores, for each message, the receiver, the message
// code and the receiver's view as text, and the tests then pick out one chair and one message
// kind. wallOf fixes the order of the cards, so hands and draws are known beforehand, and operate
// sends a player's choice. The sink has to be set before startHand, because the deal's messages
// already leave inside that call.
struct ViewLine {
    uint16_t chair;
    uint16_t sub;
    std::string view;
};

// The view of the receiver as each message leaves.
class ViewSink : public ITableSink {
public:
    explicit ViewSink(const MahjongTable& table) : m_table(table) {}
    // The payload is ignored. The view is turned into text at once, since the table moves on
    // afterwards and a view taken later would show a newer state.
    void onGameMessage(uint16_t chair, uint16_t sub, const uint8_t*, size_t) override {
        lines.push_back({chair, sub, formatTraceState(personView(&m_table, chair))});
    }
    // Keeps the order of sending, so index 0 is the first such message this chair received and
    // index 1 the second.
    std::vector<std::string> of(uint16_t chair, uint16_t sub) const {
        std::vector<std::string> views;
        for (const ViewLine& line : lines)
            if (line.chair == chair && line.sub == sub) views.push_back(line.view);
        return views;
    }
    std::vector<ViewLine> lines;

private:
    const MahjongTable& m_table;
};

// The four dealt hands (banker chair 0 first), the draws, then the rest of the suit cards with the given
// flowers in their middle (so that replacements from the back are suit cards).
std::vector<uint8_t> wallOf(const std::vector<std::vector<uint8_t>>& hands, const std::vector<uint8_t>& draws,
                            const std::vector<uint8_t>& flowers = {}) {
    // Copies of each card not yet placed. Hands and draws take theirs off first, and what remains
    // becomes the tail of the wall.
    std::map<uint8_t, int> left;
    for (uint8_t card : CGameLogic::m_cbCardDataArray) ++left[card];
    std::vector<uint8_t> wall;
    for (const auto& hand : hands)
        for (uint8_t card : hand) wall.push_back(card), --left[card];
    for (uint8_t card : draws) {
        wall.push_back(card);
        // Flowers, 0x41 and up, come from the caller and do not count against the suit cards.
        if (card < 0x41) --left[card];
    }
    // The map is ordered, so the rest ascends by card value and the same arguments give the same
    // wall. A count at or below zero adds nothing.
    std::vector<uint8_t> rest;
    for (auto& [card, count] : left)
        while (count-- > 0) rest.push_back(card);
    rest.insert(rest.begin() + long(rest.size() / 2), flowers.begin(), flowers.end());
    wall.insert(wall.end(), rest.begin(), rest.end());
    return wall;
}

// Four 0x01 let chair 0 declare a concealed gang without needing a particular draw.
const std::vector<uint8_t> kGangHand = {0x01, 0x01, 0x01, 0x01, 0x02, 0x03, 0x11,
                                        0x12, 0x13, 0x21, 0x22, 0x25, 0x25};
// Not in ascending order on purpose of the check below: the view has to list 0x11 between 0x06 and
// 0x14 although it is dealt last.
const std::vector<uint8_t> kHand1 = {0x04, 0x05, 0x06, 0x14, 0x15, 0x16, 0x22,
                                     0x23, 0x24, 0x27, 0x28, 0x19, 0x11};
const std::vector<uint8_t> kHand2 = {0x04, 0x05, 0x06, 0x14, 0x15, 0x16, 0x25,
                                     0x26, 0x28, 0x29, 0x29, 0x17, 0x18};
const std::vector<uint8_t> kHand3 = {0x07, 0x08, 0x09, 0x17, 0x18, 0x19, 0x23,
                                     0x24, 0x26, 0x26, 0x11, 0x12, 0x13};

// The result is the table's answer to the command, so a test can assert that the move was
// accepted. Code 0 is a pass, for which the card stays 0.
bool operate(MahjongTable& table, uint16_t chair, uint8_t code, uint8_t card = 0) {
    const uint8_t command[2] = {code, card};
    return table.onCommand(chair, SUB_C_OPERATE_CARD, command, 2, 0);
}

TEST(PersonView, ATableWithoutAHandShowsEmptySeats) {
    const std::string empty = " ting 0 n 0 melds - out - hua -";
    // The text is compared whole, which also pins the format: no current chair reads -1, and an
    // empty list reads as a dash.
    EXPECT_EQ(formatTraceState(personView(nullptr, 0)), "state 0 cur -1 wall - bao 00 | c0" + empty +
                                                            " | c1" + empty + " | c2" + empty + " | c3" +
                                                            empty + " | hand -");
    const MahjongTable fresh;
    EXPECT_EQ(formatTraceState(personView(&fresh, 2)), formatTraceState(personView(nullptr, 2)));
}

TEST(PersonView, EachPersonSeesHisOwnHandTheOthersCountsAndNoConcealedGangCard) {
    MahjongTable table;
    ViewSink sink(table);
    table.setSink(&sink);
    HandSetup setup;
    // The 0x07 lies right behind the 52 dealt cards, so it is the banker's first draw.
    setup.wall = wallOf({kGangHand, kHand1, kHand2, kHand3}, {0x07});
    table.startHand(setup, 0);
    // The deal in the small-win phase (chair 0 holds four of a kind): the banker's turn is known.
    const std::string banker =
        "state 2 cur 0 wall 54 bao 00 | c0 ting 0 n 13 melds - out - hua - | c1 ting 0 n 13 ";
    ASSERT_EQ(sink.of(1, SUB_S_GAME_START).size(), 1u);
    // rfind with position 0 can match only at the start, so this is a prefix test. The prefix ends
    // inside chair 1's entry, leaving the later fields free.
    EXPECT_EQ(sink.of(1, SUB_S_GAME_START)[0].rfind(banker, 0), 0u) << sink.of(1, SUB_S_GAME_START)[0];
    EXPECT_NE(sink.of(1, SUB_S_GAME_START)[0].find(" | hand 04,05,06,11,14,15,16,19,22,23,24,27,28"),
              std::string::npos)
        << "his own cards, sorted as the server holds them: " << sink.of(1, SUB_S_GAME_START)[0];

    // The pass ends the small-win phase; the first draw follows, and the wall goes from 54 to 53.
    ASSERT_TRUE(operate(table, 0, 0));
    ASSERT_EQ(sink.of(0, SUB_S_SEND_CARD).size(), 1u);
    EXPECT_EQ(sink.of(0, SUB_S_SEND_CARD)[0].rfind("state 3 cur 0 wall 53 ", 0), 0u)
        << sink.of(0, SUB_S_SEND_CARD)[0];
    ASSERT_TRUE(operate(table, 0, ACTION_GANG, 0x01));
    const std::vector<std::string> own = sink.of(0, SUB_S_OPERATE_RESULT);
    const std::vector<std::string> other = sink.of(3, SUB_S_OPERATE_RESULT);
    ASSERT_EQ(own.size(), 1u);
    ASSERT_EQ(other.size(), 1u);
    // 13 dealt cards and the draw make 14, and the gang takes 4, leaving 10. The owner's copy of
    // the view names the gang card 01, while chair 3 gets 00 in the same place.
    EXPECT_NE(own[0].find("| c0 ting 0 n 10 melds 10:01:0 "), std::string::npos) << own[0];
    EXPECT_NE(other[0].find("| c0 ting 0 n 10 melds 10:00:0 "), std::string::npos) << other[0];
    EXPECT_NE(own[0].find("| hand 02,03,07,11,12,13,21,22,25,25"), std::string::npos) << own[0];
    // The hand at the end of the line belongs to the receiver, here chair 3, not to the player who
    // acted.
    EXPECT_NE(other[0].find("| hand 07,08,09,11,12,13,17,18,19,23,24,26,26"), std::string::npos) << other[0];
    // The replacement from the back.
    ASSERT_EQ(sink.of(3, SUB_S_SEND_CARD).size(), 2u);
    // Index 1, as index 0 is the first draw. The count rises from 10 to 11 and the gang card stays
    // hidden from chair 3.
    EXPECT_NE(sink.of(3, SUB_S_SEND_CARD)[1].find("| c0 ting 0 n 11 melds 10:00:0 "), std::string::npos)
        << sink.of(3, SUB_S_SEND_CARD)[1];
}

TEST(PersonView, AFlowerTheServerLaysOutLeavesTheHandWithOneMessageAndJoinsTheRowWithTheNext) {
    MahjongTable table({0, 1000});
    ViewSink sink(table);
    table.setSink(&sink);
    HandSetup setup;
    setup.gameType = 1;
    // Chair 0 alone is no bot, so the turn waits on him until his time is up.
    setup.bots = {false, true, true, true};
    // The first draw is the flower 0x41; the other seven lie deep in the wall, away from both
    // ends.
    setup.wall =
        wallOf({kGangHand, kHand1, kHand2, kHand3}, {0x41}, {0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48});
    table.startHand(setup, 0);
    // With this setup the draw has already gone out when startHand returns; no pass comes before
    // it. The flower counts as a hand card for now, which makes 14.
    ASSERT_EQ(sink.of(0, SUB_S_SEND_CARD).size(), 1u);
    EXPECT_NE(sink.of(0, SUB_S_SEND_CARD)[0].find("| c0 ting 0 n 14 melds - out - hua - "), std::string::npos)
        << sink.of(0, SUB_S_SEND_CARD)[0];
    // His time runs out: the server lays the flower out for him.
    table.advance(1000);
    // One advance may carry play further than the flower, so the checks look at the first message
    // of each kind and leave the number open.
    ASSERT_FALSE(sink.of(0, SUB_S_OUT_CARD).empty());
    EXPECT_NE(sink.of(0, SUB_S_OUT_CARD)[0].find("| c0 ting 0 n 13 melds - out - hua - "), std::string::npos)
        << sink.of(0, SUB_S_OUT_CARD)[0];
    ASSERT_FALSE(sink.of(0, SUB_S_HUA_CARD).empty());
    EXPECT_NE(sink.of(0, SUB_S_HUA_CARD)[0].find("| c0 ting 0 n 13 melds - out - hua 41 "), std::string::npos)
        << sink.of(0, SUB_S_HUA_CARD)[0];
    // Any later discard reaches both chairs, so the flower's message accounts for the difference
    // of one.
    EXPECT_EQ(sink.of(1, SUB_S_OUT_CARD).size(), sink.of(0, SUB_S_OUT_CARD).size() - 1)
        << "only the owner is told it left his hand";
}

}  // namespace
