// The table's rules: claims and their priority, refusals, wins and their scores, time-outs, flowers, and
// thousands of seeded bot hands that must keep every card and score accounted for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <numeric>
#include <vector>

#include "devserver/mahjong/MahjongTable.h"
#include "game/mj/GameLogic.h"

namespace {

using namespace mahjong;
using namespace KXMJ;

// Plays hands on a MahjongTable through its commands and its clock, and judges them by the
// messages it sends and the state it exposes. A test connects a RecordingSink before startHand,
// because the deal and the first draw are sent from inside that call. Most tests fix the cards
// with makeWall and setupFor, then move with operate and discardCard. The others leave the wall
// empty and give a seed, so the table deals for itself.
struct Message {
    uint16_t chair;
    uint16_t sub;
    std::vector<uint8_t> bytes;
};

// Records every message and checks that each one passes the client's decoders.
class RecordingSink : public ITableSink {
public:
    void onGameMessage(uint16_t chair, uint16_t sub, const uint8_t* data, size_t size) override {
        // The bytes are copied so that a test can read them long after the call has returned.
        messages.push_back({chair, sub, std::vector<uint8_t>(data, data + size)});
        // Starting from false makes a message with an unlisted number count as undecodable, so a
        // new kind of message needs a case here.
        bool decoded = false;
        switch (sub) {
            case SUB_S_GAME_START:
                decoded = decodeGameStart(data, size).has_value();
                break;
            case SUB_S_OUT_CARD:
                decoded = decodeOutCard(data, size).has_value();
                break;
            case SUB_S_SEND_CARD:
                decoded = decodeSendCard(data, size).has_value();
                break;
            case SUB_S_OPERATE_NOTIFY:
                decoded = decodeOperateNotify(data, size).has_value();
                break;
            case SUB_S_OPERATE_RESULT:
                decoded = decodeOperateResult(data, size).has_value();
                break;
            case SUB_S_GAME_END:
                decoded = decodeGameEnd(data, size).has_value();
                break;
            case SUB_S_USER_CHI_HU:
                decoded = decodeUserChiHu(data, size).has_value();
                break;
            case SUB_S_GANG_SCORE:
                decoded = decodeGangScore(data, size).has_value();
                break;
            case SUB_S_CHANGE_BAO_PAI:
                decoded = decodeChangeBaoPai(data, size).has_value();
                break;
            case SUB_S_HUA_CARD:
                decoded = decodeHuaCard(data, size).has_value();
                break;
            case SUB_S_UPDATE_HUA:
                decoded = decodeUpdateHua(data, size).has_value();
                break;
            default:
                break;
        }
        if (!decoded) ++undecodable;
    }
    void onHandEnded(const HandResult& ended) override {
        result = ended;
        ++handsEnded;
    }
    // The records are packed: a wider field is copied (uint16_t{...}) before a check takes it by reference,
    // since its address may be misaligned.
    template <typename Record>
    std::vector<Record> sent(uint16_t chair) const {
        std::vector<Record> records;
        for (const Message& m : messages) {
            // The record type chooses the message through its SUB constant, and the order of
            // sending is kept. Index 0 is therefore the first message of that kind to this chair.
            if (m.chair != chair || m.sub != Record::SUB) continue;
            Record record;
            std::memcpy(&record, m.bytes.data(), sizeof record);
            records.push_back(record);
        }
        return records;
    }
    std::vector<Message> messages;
    int undecodable = 0;
    int handsEnded = 0;
    HandResult result;
};

// A fixed wall: the four dealt hands (banker chair 0 first), the draws in order, then the rest of the set.
std::vector<uint8_t> makeWall(const std::vector<std::vector<uint8_t>>& hands,
                              const std::vector<uint8_t>& draws) {
    // Copies still unused per card. The map is ordered by card byte, so the rest of the wall comes
    // out ascending and is the same on each run, with the highest unused cards at the back, where
    // birds and replacements are taken.
    std::map<uint8_t, int> left;
    for (uint8_t card : CGameLogic::m_cbCardDataArray) ++left[card];
    std::vector<uint8_t> wall;
    // EXPECT rather than ASSERT: a card used too often is reported, but the wall is still built.
    auto take = [&](uint8_t card) {
        EXPECT_GT(left[card], 0) << "card " << int(card) << " used five times";
        --left[card];
        wall.push_back(card);
    };
    for (const auto& hand : hands) {
        EXPECT_EQ(hand.size(), 13u);
        for (uint8_t card : hand) take(card);
    }
    // The four hands fill positions 0 to 51, so the first draw is at position 52.
    for (uint8_t card : draws) take(card);
    for (auto& [card, count] : left) {
        while (count-- > 0) wall.push_back(card);
    }
    return wall;
}

// Hands without small wins (every suit, a 2/5/8, no four of a kind).
const std::vector<uint8_t> kPlainHand0 = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x11,
                                          0x12, 0x13, 0x21, 0x22, 0x29, 0x29};
// Next to draw after chair 0, so the only chair that may chi its discards. 0x27 and 0x28 are there
// to take a 0x29.
const std::vector<uint8_t> kPlainHand1 = {0x01, 0x02, 0x03, 0x14, 0x15, 0x16, 0x22,
                                          0x23, 0x24, 0x27, 0x28, 0x19, 0x11};
// The pair of 0x29 lets this hand peng the 0x29 that chair 0 can give up.
const std::vector<uint8_t> kPlainHand2 = {0x04, 0x05, 0x06, 0x14, 0x15, 0x16, 0x25,
                                          0x26, 0x28, 0x29, 0x29, 0x17, 0x18};
const std::vector<uint8_t> kPlainHand3 = {0x07, 0x08, 0x09, 0x17, 0x18, 0x19, 0x23,
                                          0x24, 0x25, 0x26, 0x11, 0x12, 0x13};

// A type 0 hand with chair 0 as banker. Passing an empty wall leaves the cards to the seed, which
// the caller then sets.
HandSetup setupFor(std::vector<uint8_t> wall) {
    HandSetup setup;
    setup.gameType = 0;
    setup.ruleMask = 1;
    setup.banker = 0;
    setup.wall = std::move(wall);
    return setup;
}

// Sends an action code and a card, and returns whether the table accepted it. Code 0 declines the
// open offer. The time is fixed at 0, so tests that care about deadlines move the clock with
// advance instead.
bool operate(MahjongTable& table, uint16_t chair, uint8_t code, uint8_t card = 0) {
    const uint8_t command[2] = {code, card};
    return table.onCommand(chair, SUB_C_OPERATE_CARD, command, 2, 0);
}
bool discardCard(MahjongTable& table, uint16_t chair, uint8_t card) {
    return table.onCommand(chair, SUB_C_OUT_CARD, &card, 1, 0);
}

TEST(MahjongTable, DealAndFirstDraw) {
    RecordingSink sink;
    MahjongTable table;
    table.setSink(&sink);
    table.startHand(setupFor(makeWall({kPlainHand0, kPlainHand1, kPlainHand2, kPlainHand3}, {0x27})), 0);
    for (uint16_t chair = 0; chair < CHAIRS; ++chair) {
        const auto starts = sink.sent<CMD_S_GameStart>(chair);
        ASSERT_EQ(starts.size(), 1u);
        EXPECT_EQ(starts[0].startPhase, 0);
        EXPECT_EQ(starts[0].leftCardCount, 108 - 52 - 2);  // two birds behind the wall
        // The array has 56 places. The first 13 are the receiver's own cards and the other 43 must
        // be zero, so a start message does not give away the other hands.
        EXPECT_EQ(std::count(starts[0].cardData + 13, starts[0].cardData + 56, 0), 43);
        const auto draws = sink.sent<CMD_S_SendCard>(chair);
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(uint16_t{draws[0].currentChair}, 0);
        // Only the drawer sees his card.
        EXPECT_EQ(draws[0].cardData, chair == 0 ? 0x27 : 0x01);
    }
    EXPECT_EQ(table.handCount(0), 14);
    EXPECT_EQ(sink.undecodable, 0);
}

TEST(MahjongTable, PengBeatsAnEarlierChiAnswer) {
    RecordingSink sink;
    MahjongTable table;
    table.setSink(&sink);
    table.startHand(setupFor(makeWall({kPlainHand0, kPlainHand1, kPlainHand2, kPlainHand3}, {0x27})), 0);
    // Chair 0 gives up a 0x29: chair 1 may chi it (0x27 0x28), chair 2 may peng it.
    ASSERT_TRUE(discardCard(table, 0, 0x29));
    // The size is asserted before element 0 is read.
    ASSERT_EQ(sink.sent<CMD_S_OperateNotify>(1).size(), 1u);
    EXPECT_EQ(sink.sent<CMD_S_OperateNotify>(1)[0].actionMask, ACTION_YOU_CHI);
    EXPECT_EQ(sink.sent<CMD_S_OperateNotify>(2)[0].actionMask, ACTION_PENG);
    // The chi is accepted but held back, since an offer that ranks higher is still unanswered.
    ASSERT_TRUE(operate(table, 1, ACTION_YOU_CHI));
    EXPECT_TRUE(sink.sent<CMD_S_OperateResult>(0).empty()) << "the open peng offer can still beat the chi";
    ASSERT_TRUE(operate(table, 2, ACTION_PENG));
    // Read from chair 3, which took no part, to show that the outcome is sent to the others as
    // well.
    const auto results = sink.sent<CMD_S_OperateResult>(3);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(uint16_t{results[0].operateChair}, 2);
    EXPECT_EQ(uint16_t{results[0].provideChair}, 0);
    EXPECT_EQ(results[0].operateCode, ACTION_PENG);
    EXPECT_EQ(table.currentChair(), 2);
    // Two of the 13 cards went into the meld, and the claimed card came from chair 0, whose row is
    // therefore empty again.
    EXPECT_EQ(table.handCount(2), 11);
    EXPECT_TRUE(table.discards(0).empty());
    // Chair 2 discards without drawing.
    EXPECT_TRUE(discardCard(table, 2, 0x17));
}

TEST(MahjongTable, RefusedMovesOfferTheTurnAgain) {
    RecordingSink sink;
    MahjongTable table;
    table.setSink(&sink);
    table.startHand(setupFor(makeWall({kPlainHand0, kPlainHand1, kPlainHand2, kPlainHand3}, {0x27})), 0);
    EXPECT_FALSE(discardCard(table, 0, 0x09)) << "not held";
    EXPECT_FALSE(discardCard(table, 1, 0x01)) << "not his turn";
    EXPECT_FALSE(operate(table, 0, ACTION_GANG, 0x29)) << "no gang offered";
    const auto draws = sink.sent<CMD_S_SendCard>(0);
    // Chair 0 was refused twice, for the card not held and for the gang. The refusal of chair 1
    // adds nothing here.
    ASSERT_EQ(draws.size(), 3u);  // the draw, then two turns offered again
    // A card of 0 marks a turn offered again without a new card, so the hand must stay at 14.
    EXPECT_EQ(draws[1].cardData, 0);
    EXPECT_EQ(uint16_t{draws[1].currentChair}, 0);
    EXPECT_TRUE(sink.sent<CMD_S_SendCard>(1).size() == 1u) << "a refusal goes to the mover alone";
    EXPECT_EQ(table.handCount(0), 14);
    EXPECT_TRUE(discardCard(table, 0, 0x27));
}

TEST(MahjongTable, SelfDrawnWinPaysFromEveryone) {
    // Chair 0 waits on 0x03 or 0x06 ... with 0x29 pair: 123 456 111213 2122+23 2929: draw 0x23.
    RecordingSink sink;
    MahjongTable table;
    table.setSink(&sink);
    table.startHand(setupFor(makeWall({kPlainHand0, kPlainHand1, kPlainHand2, kPlainHand3}, {0x23})), 0);
    const auto draw = sink.sent<CMD_S_SendCard>(0).at(0);
    // A bit test, because other actions may be offered together with the win.
    ASSERT_TRUE(draw.actionMask & ACTION_HU);
    ASSERT_TRUE(operate(table, 0, ACTION_HU));
    const auto wins = sink.sent<CMD_S_UserChiHu>(1);
    ASSERT_EQ(wins.size(), 1u);
    EXPECT_EQ(uint16_t{wins[0].chiHuChair}, 0);
    EXPECT_EQ(uint16_t{wins[0].provideChair}, 0);
    const auto ends = sink.sent<CMD_S_GameEnd>(2);
    ASSERT_EQ(ends.size(), 1u);
    // The value of the hand is taken from the message, so the test fixes how it is shared out and
    // not how many fan it is worth. With value v the winner gains 3v and each of the others loses
    // v.
    const int64_t value = ends[0].fanCount[0];
    EXPECT_EQ(int64_t{wins[0].chiHuScore}, 3 * value);
    EXPECT_EQ(int64_t{ends[0].gameScore[0]}, 3 * value);
    for (uint16_t chair = 1; chair < CHAIRS; ++chair) {
        EXPECT_EQ(int64_t{ends[0].gameScore[chair]}, -value);
        // Only a winner has a providing chair, and for a self-drawn win it is the winner himself.
        EXPECT_EQ(uint16_t{ends[0].provideChair[chair]}, CHAIR_NONE);
    }
    EXPECT_TRUE(ends[0].chiHuRight[0] & RIGHT_SELF_DRAWN);
    EXPECT_EQ(ends[0].birdCount, 2);
    EXPECT_EQ(sink.result.nextBanker, 0);
    EXPECT_FALSE(table.inHand());
}

TEST(MahjongTable, TimeOutDiscardsForThePerson) {
    RecordingSink sink;
    MahjongTable table({0, 16000});
    table.setSink(&sink);
    table.startHand(setupFor(makeWall({kPlainHand0, kPlainHand1, kPlainHand2, kPlainHand3}, {0x27})), 1000);
    // The second table option is the time a person has for his turn: 1000 + 16000 = 17000. At
    // 16999 nothing may happen, and at 17000 itself the table must act.
    EXPECT_EQ(table.nextDeadline(), 17000);
    table.advance(16999);
    EXPECT_TRUE(sink.sent<CMD_S_OutCard>(0).empty());
    table.advance(17000);
    // His own discard reaches him once (as everyone's), and claims open or the next chair draws.
    EXPECT_EQ(sink.sent<CMD_S_OutCard>(0).size(), 1u);
    ASSERT_FALSE(sink.sent<CMD_S_OutCard>(1).empty());
    EXPECT_EQ(uint16_t{sink.sent<CMD_S_OutCard>(1)[0].outCardChair}, 0);
    EXPECT_EQ(table.handCount(0), 13);
}

TEST(MahjongTable, FlowersAreLaidOutAndReplacedFromTheBack) {
    RecordingSink sink;
    MahjongTable table({0, 16000});
    table.setSink(&sink);
    HandSetup setup = setupFor({});
    setup.gameType = 1;
    setup.seed = 7;
    setup.bots = {true, true, true, true};
    table.startHand(setup, 0);
    // With bots in all four chairs and 0 as the first table option, this single call plays the
    // whole hand, without the clock moving on.
    table.advance(0);
    ASSERT_EQ(sink.handsEnded, 1);
    size_t laid = 0;
    for (uint16_t chair = 0; chair < CHAIRS; ++chair) laid += table.flowers(chair).size();
    EXPECT_GT(laid, 0u);
    // An upper bound only, as flowers laid out at the deal are shown through the flower table
    // instead of one message each.
    EXPECT_LE(sink.sent<CMD_S_HuaCard>(0).size(), laid);
    EXPECT_EQ(sink.undecodable, 0);
}

TEST(MahjongTable, ReadyHandLocksRevealsTheBaoAndDiscardsForHim) {
    RecordingSink sink;
    MahjongTable table;
    table.setSink(&sink);
    const auto wall = makeWall({kPlainHand0, kPlainHand1, kPlainHand2, kPlainHand3}, {0x27});
    table.startHand(setupFor(wall), 0);
    // Drawing 0x27 does not help the hand, but giving it up leaves 0x21 0x22 waiting for 0x23. The
    // mask must be exactly the ready-hand offer for the refusal below to mean anything.
    ASSERT_EQ(sink.sent<CMD_S_SendCard>(0).at(0).actionMask, ACTION_TING);
    EXPECT_FALSE(operate(table, 0, ACTION_GANG, 0x27)) << "a ready-hand offer is not a gang offer";
    ASSERT_TRUE(operate(table, 0, ACTION_TING));
    EXPECT_TRUE(table.locked(0));
    const auto results = sink.sent<CMD_S_OperateResult>(2);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].operateCode, ACTION_TING);
    EXPECT_EQ(uint16_t{results[0].operateChair}, 0);
    // The card is revealed in the same message that announces the ready hand. In this wall it is
    // position 105, a 0x27, with the birds at 106 and 107.
    EXPECT_EQ(results[0].operateCard, table.baoCard());
    // The last drawable card (before the two birds): no discard of his yet to differ from.
    EXPECT_EQ(table.baoCard(), wall[wall.size() - 3]);
    EXPECT_EQ(sink.sent<CMD_S_UpdateHua>(1).size(), 1u);
    // The only discard that keeps him ready goes out for him.
    EXPECT_EQ(table.discards(0), std::vector<uint8_t>{0x27});
    EXPECT_EQ(sink.sent<CMD_S_OutCard>(3).at(0).outCardData, 0x27);
    // The table has already discarded for him: one card fewer than the 14 he declared with.
    EXPECT_EQ(table.handCount(0), 13);
}

// The clients take the bao card off the declarer's discard row: when his newest discard was claimed, the
// card before it heads his row and must not become the bao.
TEST(MahjongTable, TheBaoIsNotTheCardThatHeadsTheDeclarersRow) {
    // The pair of 0x07 lets chair 1 claim the second discard of chair 0, which leaves the first at
    // the head of his row.
    const std::vector<uint8_t> pairOf07 = {0x07, 0x07, 0x14, 0x15, 0x16, 0x22, 0x23,
                                           0x24, 0x27, 0x19, 0x11, 0x17, 0x18};
    RecordingSink sink;
    MahjongTable table;
    table.setSink(&sink);
    std::vector<uint8_t> wall = makeWall({kPlainHand0, pairOf07, kPlainHand2, kPlainHand3},
                                         {0x28, 0x21, 0x22, 0x24, 0x07, 0x25, 0x26, 0x15});
    // The last drawable card (before the two birds) is 0x28, the card that will head his row.
    const auto spare = std::find(wall.begin() + 60, wall.end(), 0x28);
    ASSERT_NE(spare, wall.end());
    // The 52 dealt cards and the 8 fixed draws end at position 60, so the search cannot touch
    // them. It finds the 0x28 at 106 and swaps it with the 0x27 at 105. Taking the last drawable
    // card without looking at the row would now pick 0x28.
    std::iter_swap(spare, wall.end() - 3);
    table.startHand(setupFor(wall), 0);
    // Declines every open claim. An offer counts only while no chair has the turn. Once the last
    // refusal lets the next chair draw, that chair may hold an offer of its own, which must not be
    // answered here.
    const auto passClaims = [&table] {
        for (uint16_t chair = 0; chair < CHAIRS; ++chair)
            if (table.pendingOffer(chair) != 0 && table.currentChair() == CHAIR_NONE)
                operate(table, chair, 0);
    };
    // Each chair throws the card it has just drawn, which keeps the dealt hands intact. Claims on
    // 0x07 stay open for the peng.
    for (const auto& [chair, card] :
         std::vector<std::pair<uint16_t, uint8_t>>{{0, 0x28}, {1, 0x21}, {2, 0x22}, {3, 0x24}, {0, 0x07}}) {
        ASSERT_TRUE(discardCard(table, chair, card)) << chair;
        if (card != 0x07) passClaims();
    }
    ASSERT_EQ(table.pendingOffer(1) & ACTION_PENG, ACTION_PENG);
    ASSERT_TRUE(operate(table, 1, ACTION_PENG));
    // Chair 1 discards from its hand because a peng brings no draw. Chairs 2 and 3 again throw
    // what they drew, and chair 0 then draws the last fixed card, 0x15.
    for (const auto& [chair, card] :
         std::vector<std::pair<uint16_t, uint8_t>>{{1, 0x11}, {2, 0x25}, {3, 0x26}}) {
        ASSERT_TRUE(discardCard(table, chair, card)) << chair;
        passClaims();
    }
    ASSERT_EQ(table.discards(0), std::vector<uint8_t>{0x28});
    ASSERT_EQ(table.pendingOffer(0), ACTION_TING);
    ASSERT_TRUE(operate(table, 0, ACTION_TING));
    // Another card must be chosen, so having no bao at all would be wrong too.
    EXPECT_NE(table.baoCard(), 0);
    EXPECT_NE(table.baoCard(), 0x28);
    // The last result is the ready hand, since the peng left an earlier one.
    EXPECT_EQ(sink.sent<CMD_S_OperateResult>(2).back().operateCard, table.baoCard());
}

TEST(MahjongTable, SmallWinPassedThenConcealedGangPaysAndReplacesFromTheBack) {
    // Four of 0x01 give a small win at the deal and a concealed gang once the turn has begun.
    const std::vector<uint8_t> c0 = {0x01, 0x01, 0x01, 0x01, 0x02, 0x03, 0x11,
                                     0x12, 0x13, 0x21, 0x22, 0x25, 0x25};
    const std::vector<uint8_t> c1 = {0x04, 0x05, 0x06, 0x14, 0x15, 0x16, 0x22,
                                     0x23, 0x24, 0x27, 0x28, 0x19, 0x11};
    const std::vector<uint8_t> c2 = {0x04, 0x05, 0x06, 0x14, 0x15, 0x16, 0x25,
                                     0x26, 0x28, 0x29, 0x29, 0x17, 0x18};
    const std::vector<uint8_t> c3 = {0x07, 0x08, 0x09, 0x17, 0x18, 0x19, 0x23,
                                     0x24, 0x26, 0x26, 0x11, 0x12, 0x13};
    RecordingSink sink;
    MahjongTable table;
    table.setSink(&sink);
    const auto wall = makeWall({c0, c1, c2, c3}, {0x07});
    table.startHand(setupFor(wall), 0);
    const auto start = sink.sent<CMD_S_GameStart>(0).at(0);
    // Phase 1 means that small wins are still to be answered, where a plain deal starts in phase
    // 0.
    EXPECT_EQ(start.startPhase, 1);
    EXPECT_EQ(start.actionMask, ACTION_XIAO_HU);
    EXPECT_EQ(sink.sent<CMD_S_GameStart>(1).at(0).actionMask, 0);
    ASSERT_EQ(sink.sent<CMD_S_OperateNotify>(0).size(), 1u);
    EXPECT_TRUE(sink.sent<CMD_S_SendCard>(0).empty()) << "the banker draws once the small wins are answered";
    // Declining the small win lets the banker draw, and only then can the gang be offered.
    ASSERT_TRUE(operate(table, 0, 0));
    ASSERT_EQ(sink.sent<CMD_S_SendCard>(0).at(0).actionMask, ACTION_GANG);
    ASSERT_TRUE(operate(table, 0, ACTION_GANG, 0x01));
    EXPECT_EQ(sink.sent<CMD_S_OperateResult>(0).at(0).operateCard, 0x01);
    EXPECT_EQ(sink.sent<CMD_S_OperateResult>(1).at(0).operateCard, 0) << "a concealed gang stays hidden";
    const auto scores = sink.sent<CMD_S_GangScore>(2).at(0);
    // Each of the other three pays 2, so the gang earns 3 * 2 = 6.
    EXPECT_EQ(int64_t{scores.gangScore[0]}, 6);
    EXPECT_EQ(int64_t{scores.gangScore[1]}, -2);
    const auto draws = sink.sent<CMD_S_SendCard>(0);
    ASSERT_EQ(draws.size(), 2u);
    // The replacement comes from position 105, just in front of the two birds, and not from the
    // next place at the front.
    EXPECT_EQ(draws[1].cardData, wall[wall.size() - 3]);
    // 13 dealt + 1 drawn - 4 in the gang + 1 replacement = 11.
    EXPECT_EQ(table.handCount(0), 11);
    EXPECT_EQ(table.wallCount(), 108 - 52 - 2 - 2);
}

TEST(MahjongTable, DiscardWinOutranksPengAndTheDiscarderPays) {
    // The hand needs 0x29 to finish 0x27 0x28, with 0x19 as its eye, so the discard meant for the
    // peng also wins.
    const std::vector<uint8_t> waiting1 = {0x01, 0x02, 0x03, 0x14, 0x15, 0x16, 0x22,
                                           0x23, 0x24, 0x27, 0x28, 0x19, 0x19};
    RecordingSink sink;
    MahjongTable table;
    table.setSink(&sink);
    table.startHand(setupFor(makeWall({kPlainHand0, waiting1, kPlainHand2, kPlainHand3}, {0x27})), 0);
    ASSERT_TRUE(discardCard(table, 0, 0x29));
    EXPECT_TRUE(sink.sent<CMD_S_OperateNotify>(1).at(0).actionMask & ACTION_HU);
    // A snapshot in the claim window: nobody to discard, the card under claim kept out of the rows.
    const CMD_S_StatusPlay status = table.snapshotFor(2);
    EXPECT_EQ(uint16_t{status.currentChair}, CHAIR_NONE);
    EXPECT_EQ(status.actionMask, ACTION_PENG);
    EXPECT_EQ(uint16_t{status.outCardChair}, 0);
    EXPECT_EQ(status.outCardData, 0x29);
    EXPECT_EQ(status.discardCount[0], 0);
    EXPECT_EQ(status.cardCount, 13);
    // The peng answers first and is accepted, but it must wait while the win is open. Rank
    // decides, not the order of the answers.
    ASSERT_TRUE(operate(table, 2, ACTION_PENG));
    EXPECT_TRUE(sink.sent<CMD_S_OperateResult>(2).empty());
    ASSERT_TRUE(operate(table, 1, ACTION_HU));
    const auto end = sink.sent<CMD_S_GameEnd>(0).at(0);
    const int64_t value = end.fanCount[1];
    EXPECT_GT(value, 0);
    // Unlike a self-drawn win, the value is paid once and by the discarder alone, and chair 2 is
    // left at 0.
    EXPECT_EQ(int64_t{end.gameScore[1]}, value);
    EXPECT_EQ(int64_t{end.gameScore[0]}, -value);
    EXPECT_EQ(int64_t{end.gameScore[2]}, 0);
    EXPECT_EQ(uint16_t{end.provideChair[1]}, 0);
    // The claimed card is counted into the winner's hand: 13 + 1.
    EXPECT_EQ(end.cardCount[1], 14);
    EXPECT_EQ(int64_t{sink.sent<CMD_S_UserChiHu>(3).at(0).chiHuScore}, value);
    // The winner takes over as banker, although chair 0 held the place in this hand.
    EXPECT_EQ(sink.result.nextBanker, 1);
    EXPECT_EQ(sink.result.counters[1][1], 1);
    EXPECT_EQ(sink.result.counters[0][2], 1);
}

TEST(MahjongTable, DealtFlowersAreLaidOutBeforeTheStart) {
    int handsWithDealtFlowers = 0;
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        RecordingSink sink;
        MahjongTable table({0, 16000});
        table.setSink(&sink);
        HandSetup setup = setupFor({});
        setup.gameType = 1;
        setup.seed = seed;
        // The bots are not set and the clock is not moved, so the hand rests at the banker's first
        // turn, with 14 cards for him and 13 for the others.
        table.startHand(setup, 0);
        size_t dealt = 0;
        for (uint16_t chair = 0; chair < CHAIRS; ++chair) {
            const auto start = sink.sent<CMD_S_GameStart>(chair).at(0);
            // Flowers are the cards above 0x40. They must have been replaced before the start
            // message is built.
            EXPECT_TRUE(
                std::none_of(start.cardData, start.cardData + 13, [](uint8_t card) { return card > 0x40; }));
            EXPECT_EQ(std::count(start.cardData, start.cardData + 13, 0), 0) << "13 cards in every hand";
            EXPECT_EQ(table.handCount(chair), chair == 0 ? 14 : 13);
            dealt += table.flowers(chair).size();
        }
        // The flower table follows the start and comes before the banker's draw.
        const auto& first = sink.messages;
        const auto table113 = std::find_if(first.begin(), first.end(),
                                           [](const Message& m) { return m.sub == SUB_S_UPDATE_HUA; });
        const auto draw = std::find_if(first.begin(), first.end(),
                                       [](const Message& m) { return m.sub == SUB_S_SEND_CARD; });
        // With no flowers on the table no flower message may appear either, and there is no order
        // to check.
        if (dealt == 0) {
            EXPECT_EQ(table113, first.end());
            continue;
        }
        ++handsWithDealtFlowers;
        ASSERT_NE(table113, first.end());
        EXPECT_LT(table113 - first.begin(), draw - first.begin());
    }
    // Guards the test itself: the order check has to run for at least 6 of the 20 seeds.
    EXPECT_GT(handsWithDealtFlowers, 5);
}

// Every card of the wall is somewhere: in a hand, a meld, a discard row, the flowers, the wall or the birds.
void expectCardsAccountedFor(const MahjongTable& table, size_t wallSize) {
    // The count is clamped at 0 before the cast, because a negative one would turn into a huge
    // unsigned number.
    size_t total =
        static_cast<size_t>(std::max(0, table.wallCount())) + static_cast<size_t>(table.birdCardCount());
    for (uint16_t chair = 0; chair < CHAIRS; ++chair) {
        total += table.handCards(chair).size() + table.discards(chair).size() + table.flowers(chair).size();
        for (uint8_t k = 0; k < table.weaveCount(chair); ++k) {
            // A gang holds four cards and any other meld three.
            total += table.weaves(chair)[k].weaveKind == ACTION_GANG ? 4 : 3;
        }
        const int concealed = static_cast<int>(table.handCards(chair).size());
        const int melds = table.weaveCount(chair);
        EXPECT_LE(concealed, 14 - 3 * melds + 8) << "chair " << chair;
    }
    EXPECT_EQ(total, wallSize);
}

TEST(MahjongTable, SeededBotHandsKeepEveryInvariant) {
    int drawn = 0, won = 0;
    for (uint32_t seed = 1; seed <= 2000; ++seed) {
        RecordingSink sink;
        MahjongTable table({0, 16000});
        table.setSink(&sink);
        HandSetup setup;
        // The remainders vary type, rule and banker together. Even seeds play type 0 with banker 0
        // or 2, and odd seeds type 1 with banker 1 or 3. The rule bit runs through 1, 2 and 4.
        setup.gameType = static_cast<uint8_t>(seed % 2);
        setup.ruleMask = 1u << (seed % 3);
        setup.banker = static_cast<uint16_t>(seed % 4);
        setup.seed = seed;
        setup.bots = {true, true, true, true};
        table.startHand(setup, 0);
        table.advance(0);
        ASSERT_EQ(sink.handsEnded, 1) << "seed " << seed;
        ASSERT_EQ(sink.undecodable, 0) << "seed " << seed;
        expectCardsAccountedFor(table, setup.gameType == 1 ? 116u : 108u);
        const auto& scores = sink.result.scores;
        // The int64_t start value makes the sum run in 64 bits. Whatever one chair gains the
        // others must lose.
        ASSERT_EQ(std::accumulate(scores.begin(), scores.end(), int64_t{0}), 0) << "seed " << seed;
        if (sink.result.drawn) {
            ++drawn;
            // Stricter than the sum above, which would also hold if one chair had won points from
            // another.
            for (int64_t score : scores) ASSERT_EQ(score, 0) << "seed " << seed;
            ASSERT_EQ(sink.result.nextBanker, setup.banker);
        } else {
            ++won;
            const auto ends = sink.sent<CMD_S_GameEnd>(0);
            ASSERT_EQ(ends.size(), 1u);
            const uint16_t winner = sink.result.winner;
            // The winner's hand as listed completes with his melds (a bao win excepted).
            if (!(ends[0].chiHuRight[winner] & RIGHT_BAO)) {
                uint8_t counts[CARD_INDEX_COUNT] = {};
                for (int k = 0; k < ends[0].cardCount[winner]; ++k) {
                    const uint8_t card = ends[0].cardData[winner][k];
                    // Suit times nine plus rank less one, so 0x25 counts at 2 * 9 + 5 - 1 = 22.
                    // This holds for the suit cards only, so flowers must not be listed in the
                    // winner's hand.
                    ++counts[(card >> 4) * 9 + (card & 0x0F) - 1];
                }
                ASSERT_TRUE(isWinningHand(counts, ends[0].weaveCount[winner])) << "seed " << seed;
            }
        }
    }
    // Both kinds of ending must occur, or one of the branches above would have gone unchecked.
    // More than half of the 2000 hands have to be won.
    EXPECT_GT(won, 1000);
    EXPECT_GT(drawn, 0);
}

}  // namespace
