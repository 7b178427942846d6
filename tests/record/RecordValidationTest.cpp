// Validation of hands: one case per refusal rule (each refused at its exact step), hands that replay to
// their end, and the decoding of whole replies, where a refused record leaves both lists with a log line.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "RecordTestSupport.h"
#include "record/RecordDecoder.h"
#include "record/video.pb.h"

namespace {

using namespace recordtest;
using record::Refusal;

// Thirteen cards a chair, chosen so that each claim below is possible: chair 3 holds three 0x02, chair 0
// three 0x01 and three 0x11, chair 1 0x22 and 0x23 for a chi of 0x21 or 0x24.
tagPrivateRoundVideoLine baseHand() {
    // The outer list is in chair order, since an entry carries no chair number, and each entry's
    // leading 0 is the score. Every chair adds up to exactly 13, so a chair can draw once and a
    // second draw in a row is refused. Changing one count shifts the deal of 52 that RecordWall
    // subtracts, and may take away the cards a claim in the tables depends on.
    tagPrivateRoundVideoLine hand;
    hand.users = {
        {0, startCards({{0x01, 3},
                        {0x02, 1},
                        {0x03, 1},
                        {0x04, 1},
                        {0x05, 1},
                        {0x11, 3},
                        {0x12, 1},
                        {0x13, 1},
                        {0x14, 1}})},
        {0, startCards({{0x21, 3},
                        {0x22, 1},
                        {0x23, 1},
                        {0x25, 1},
                        {0x26, 1},
                        {0x27, 1},
                        {0x28, 1},
                        {0x29, 1},
                        {0x15, 1},
                        {0x16, 1},
                        {0x17, 1}})},
        {0, startCards({{0x06, 2}, {0x07, 2}, {0x08, 2}, {0x09, 2}, {0x17, 2}, {0x18, 2}, {0x19, 1}})},
        {0, startCards({{0x02, 3}, {0x03, 2}, {0x04, 2}, {0x05, 2}, {0x12, 2}, {0x13, 2}})},
    };
    return hand;
}

// Replaces the whole step list of a fresh baseHand, so the step numbers in the tables count from 1
// at the first step passed here.
tagPrivateRoundVideoLine withSteps(std::vector<tagPrivateOperationLine> steps, int32_t = 0) {
    tagPrivateRoundVideoLine hand = baseHand();
    hand.operations = std::move(steps);
    return hand;
}

// One hand that must be refused. The step is counted from 1, and 0 means that the deal itself is
// refused before any step is replayed. The name also becomes part of the test's name, so it has to
// be unique and made of letters and digits.
struct RefusalCase {
    const char* name;
    tagPrivateRoundVideoLine hand;
    int32_t gameType;
    int step;
    const char* reason;
};
// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of the struct. Without it a failing case would be printed as raw bytes instead of its name.
void PrintTo(const RefusalCase& c, std::ostream* out) {
    *out << c.name;
}

// Chair 0 draws 0x02 and discards it: the newest discard of chair 0 is 0x02.
std::vector<tagPrivateOperationLine> discardTwo(std::vector<tagPrivateOperationLine> then) {
    // The two steps put in front mean that a case's own first step is number 3. Chair 0 goes from
    // 13 cards to 14 and back to 13, and still holds the 0x02 it was dealt.
    std::vector<tagPrivateOperationLine> steps = {step(0, 0, 0x02), step(0, 1, 0x02)};
    steps.insert(steps.end(), then.begin(), then.end());
    return steps;
}

// Starts from an empty hand instead of baseHand: chairs past the end of the list have no entry and
// hold no cards. Cases on the deal or the wall use it to control every count.
tagPrivateRoundVideoLine withUsers(std::vector<tagPrivateUserRoundInfoLine> users,
                                   std::vector<tagPrivateOperationLine> steps = {}) {
    tagPrivateRoundVideoLine hand;
    hand.users = std::move(users);
    hand.operations = std::move(steps);
    return hand;
}

// Chair 0 pengs four discards of chair 1, then a fifth is offered.
tagPrivateRoundVideoLine fifthMeld() {
    // Both chairs start with 13 cards. Chair 0 has a pair for each of its pengs and three 0x06 to
    // discard after them, so the first twenty steps replay and only the last peng is refused.
    tagPrivateRoundVideoLine hand;
    hand.users = {
        {0, startCards({{0x01, 2}, {0x02, 2}, {0x03, 2}, {0x04, 2}, {0x05, 2}, {0x06, 3}})},
        {0, startCards({{0x01, 1}, {0x02, 1}, {0x03, 1}, {0x04, 1}, {0x05, 1}, {0x21, 4}, {0x22, 4}})},
    };
    // Each pass adds five steps, so four passes make 20. The draw, the discard and the peng after
    // the loop are steps 21 to 23, which is why the FifthMeld case expects step 23.
    for (uint8_t card = 0x01; card <= 0x04; ++card) {
        hand.operations.push_back(step(1, 0, 0x29));
        hand.operations.push_back(step(1, 1, card));
        hand.operations.push_back(step(0, 3, card, 1));
        // A peng takes two cards from the hand and has to be followed by a discard. The three 0x06
        // serve the first three pengs and are then used up, so the fourth discards one of the two
        // 0x05.
        hand.operations.push_back(step(0, 1, card == 0x04 ? 0x05 : 0x06));
        hand.operations.push_back(step(1, 1, 0x29));
    }
    hand.operations.push_back(step(1, 0, 0x29));
    hand.operations.push_back(step(1, 1, 0x05));
    // Chair 0 holds a single 0x05 by now, too few for a peng. The expected reason is still the
    // fifth meld, so the table also fixes that the limit of four melds is tested before the held
    // cards.
    hand.operations.push_back(step(0, 3, 0x05, 1));
    return hand;
}

std::vector<RefusalCase> refusalCases() {
    // Starts from a legal count of four and raises index 0, the place of 0x01, to 5. That is one
    // above the highest count accepted, while the total stays far below 14 cards.
    std::string fiveCopies = startCards({{0x01, 4}});
    fiveCopies[0] = 5;
    std::string allFlowers(53, '\0');
    // Seven flower indices at four each give exactly 28, the most that is accepted. The case using
    // it then lays out one more, so the refusal comes at that step and not at the deal.
    for (int i = 36; i < 43; ++i) allFlowers[size_t(i)] = 4;  // 28 flowers
    // Thirteen suit cards and 28 flowers make 41 for a chair. Three such chairs take 123 cards
    // from a set of 108, so nothing is left to draw. The deal itself passes, because the 14-card
    // limit leaves the flowers out, and the refusal comes at the first draw.
    std::string fullWall = startCards({{0x01, 4}, {0x02, 4}, {0x03, 4}, {0x04, 1}});
    for (int i = 36; i < 43; ++i) fullWall[size_t(i)] = 4;
    // The columns are name, hand, game type, refused step and expected reason. Where a step breaks
    // more than one rule, the reason also fixes which rule is tested first. Game type matters for
    // flowers: LaidOutFlowerIsNoDiscard is refused in type 1, while the same three steps are
    // accepted in type 0 by FlowerDiscardOfTypeZeroIsADiscard.
    return {
        {"ChairOutsideTheTable", withSteps({step(4, 0, 0x02)}), 0, 1, "a chair or provider outside 0-3"},
        {"NegativeChair", withSteps({step(-1, 1, 0x01)}), 0, 1, "a chair or provider outside 0-3"},
        {"ProviderOutsideTheTable", withSteps({step(0, 0, 0x02, 7)}), 0, 1,
         "a chair or provider outside 0-3"},
        {"CardZero", withSteps({step(0, 0, 0x00)}), 0, 1, "a byte that is no suit card, honour or flower"},
        {"ValueTen", withSteps({step(0, 0, 0x0A)}), 0, 1, "a byte that is no suit card, honour or flower"},
        {"FlowerPastTheRange", withSteps({step(0, 0, 0x59)}), 1, 1,
         "a byte that is no suit card, honour or flower"},
        {"ColourSix", withSteps({step(0, 0, 0x61)}), 0, 1, "a byte that is no suit card, honour or flower"},
        {"DrawIntoAFullHand", withSteps({step(0, 0, 0x02), step(0, 0, 0x03)}), 0, 2,
         "a draw by a chair that holds a full hand"},
        {"DrawPastTheWall", withUsers({{0, fullWall}, {0, fullWall}, {0, fullWall}}, {step(0, 0, 0x05)}), 0,
         1, "a draw past the wall"},
        {"DiscardNotHeld", withSteps({step(0, 0, 0x02), step(0, 1, 0x29)}), 0, 2, "a discard not held"},
        {"PengNotOnTheNewestDiscard", withSteps(discardTwo({step(3, 3, 0x03, 0)})), 0, 3,
         "a claim not on the provider's newest discard"},
        {"PengOfAClaimedDiscard",
         withSteps(discardTwo({step(3, 3, 0x02, 0), step(3, 1, 0x12), step(3, 3, 0x02, 0)})), 0, 5,
         "a claim not on the provider's newest discard"},
        {"PengOfOwnDiscard", withSteps(discardTwo({step(0, 3, 0x02, 0)})), 0, 3,
         "a claim not on the provider's newest discard"},
        {"PengWithoutThePair", withSteps(discardTwo({step(1, 3, 0x02, 0)})), 0, 3,
         "a claim whose other cards are not held"},
        {"ExposedGangWithoutThreeCopies", withSteps(discardTwo({step(2, 4, 0x02, 0)})), 0, 3,
         "a claim whose other cards are not held"},
        {"ExposedGangNotOnTheNewestDiscard", withSteps(discardTwo({step(3, 4, 0x12, 0)})), 0, 3,
         "a claim not on the provider's newest discard"},
        {"ChiWithoutItsPartners", withSteps(discardTwo({step(1, 9, 0x02, 0)})), 0, 3,
         "a claim whose other cards are not held"},
        {"ChiAcrossTheSuit", withSteps({step(2, 0, 0x09), step(2, 1, 0x09), step(3, 11, 0x09, 2)}), 0, 3,
         "a claim whose other cards are not held"},
        {"ChiNotOnTheNewestDiscard", withSteps(discardTwo({step(1, 10, 0x22, 0)})), 0, 3,
         "a claim not on the provider's newest discard"},
        {"ConcealedGangOfThree", withSteps({step(0, 0, 0x02), step(0, 5, 0x01)}), 0, 2,
         "a concealed gang without four copies"},
        {"BaGangWithoutPeng", withSteps({step(0, 0, 0x01), step(0, 6, 0x01)}), 0, 2,
         "a ba gang without its peng"},
        {"BaGangWithoutTheFourthCard",
         withSteps(discardTwo({step(3, 3, 0x02, 0), step(3, 1, 0x02), step(3, 0, 0x13), step(3, 6, 0x02)})),
         0, 6, "a ba gang whose fourth card is not held"},
        {"FifthMeld", fifthMeld(), 0, 23, "a fifth meld"},
        {"DiscardWinWithoutADiscard", withSteps({step(1, 8, 0x02, 0)}), 0, 1,
         "a discard win on a card that is not the provider's newest discard"},
        {"DiscardWinOnAnotherCard", withSteps(discardTwo({step(1, 8, 0x03, 0)})), 0, 3,
         "a discard win on a card that is not the provider's newest discard"},
        {"SecondWinAfterAnotherStep",
         withSteps(discardTwo({step(1, 8, 0x02, 0), step(2, 0, 0x19), step(3, 8, 0x02, 0)})), 0, 5,
         "a discard win on a card that is not the provider's newest discard"},
        {"FiveUserEntries", withUsers({{}, {}, {}, {}, {}}), 0, 0, "more than four user entries"},
        {"StartCountAboveFour", withUsers({{0, fiveCopies}}), 0, 0, "chair 0: a start count above 4"},
        {"FifteenStartCards", withUsers({{0, startCards({{0x01, 4}, {0x02, 4}, {0x03, 4}, {0x04, 3}})}}), 0,
         0, "chair 0: more than 14 start cards"},
        {"TwentyNineStartFlowers",
         withUsers({{},
                    {0,
                     [] {
                         std::string counts(53, '\0');
                         // Eight indices at four each make 32 flowers. No single count is above 4,
                         // so only the rule on the total can refuse the deal. The entry is the
                         // second in the list, hence chair 1 in the reason.
                         for (int i = 36; i < 44; ++i) counts[size_t(i)] = 4;
                         return counts;
                     }()}}),
         1, 0, "chair 1: more than 28 start flowers"},
        {"LaidOutFlowerIsNoDiscard",
         withUsers({{0, startCards({{0x01, 3}})}}, {step(0, 0, 0x41), step(0, 1, 0x41), step(1, 8, 0x41, 0)}),
         1, 3, "a discard win on a card that is not the provider's newest discard"},
        {"TwentyNinthFlowerLaidOut", withUsers({{0, allFlowers + ""}}, {step(0, 0, 0x48), step(0, 1, 0x48)}),
         1, 2, "more than 28 flowers"},
    };
}

class RecordRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RecordRefusalTest, RefusedAtItsStep) {
    const RefusalCase& c = GetParam();
    const std::optional<Refusal> refusal = record::validateHand(c.hand, c.gameType);
    // An assertion rather than an expectation, because the next lines read through the optional
    // and must not run when the hand was accepted.
    ASSERT_TRUE(refusal.has_value()) << "accepted";
    EXPECT_EQ(refusal->step, c.step);
    EXPECT_EQ(refusal->reason, c.reason);
    // Without its refused step (and what follows) the hand replays.
    tagPrivateRoundVideoLine shorter = c.hand;
    // A refused deal has no earlier steps to try, so step 0 is left out. Otherwise step - 1
    // entries are kept: a case refused at step 3 is replayed again with its first two steps and
    // must pass. This proves that the refusal comes from the named step and not from a slip in the
    // steps that lead up to it.
    if (c.step > 0) {
        shorter.operations.resize(size_t(c.step - 1));
        EXPECT_FALSE(record::validateHand(shorter, c.gameType).has_value())
            << "the steps before it are sound";
    }
}

// The case list is built while GoogleTest registers the tests, before any test body runs, so
// refusalCases must not depend on state that a test sets up.
INSTANTIATE_TEST_SUITE_P(Rules, RecordRefusalTest, ::testing::ValuesIn(refusalCases()),
                         [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

// There is no step or reason here, since the whole hand has to replay without a refusal.
struct AcceptedCase {
    const char* name;
    tagPrivateRoundVideoLine hand;
    int32_t gameType;
};
void PrintTo(const AcceptedCase& c, std::ostream* out) {
    *out << c.name;
}

std::vector<AcceptedCase> acceptedCases() {
    std::string flowersAndIgnored = startCards({{0x01, 3}, {0x41, 1}});
    // Adds seven bytes of 4 at indices 53 to 59. If they were counted they would bring 28 more
    // cards and break the limit on start cards, so acceptance shows that they are skipped.
    flowersAndIgnored.resize(60, '\x04');  // indices from 53 on are ignored
    std::string negativeCounts = startCards({{0x01, 3}});
    // As unsigned bytes these would be 128 and 255, far above the limit of 4, and the deal would
    // be refused. The case passes only when they are taken as negative and count as no card.
    negativeCounts[1] = '\x80';
    negativeCounts[2] = '\xFF';
    // EveryKindOfStep must stay consistent from step to step. Chair 0, for example, has 10 cards
    // after its concealed gang, 7 after the middle chi and its discard, and 4 after the right chi
    // and its discard, which with three melds is a whole hand. SkippedKindsAreNotChecked uses
    // chairs 9 and 7, so a step's kind has to be looked at before its chair and card.
    return {
        {"EveryKindOfStep",
         withSteps({
             step(0, 0, 0x02),     step(0, 1, 0x02),  // chair 0 discards 0x02
             step(3, 3, 0x02, 0),  step(3, 1, 0x12),  // chair 3 pengs it, discards 0x12
             step(0, 0, 0x01),     step(0, 5, 0x01),  // chair 0 draws a fourth 0x01: concealed gang
             step(0, 0, 0x15),     step(0, 1, 0x15),  // replacement draw, discard 0x15
             step(1, 0, 0x24),     step(1, 1, 0x21),  // chair 1 discards 0x21
             step(2, 0, 0x02),     step(2, 1, 0x17),  // chair 2 draws the fourth 0x02, discards 0x17
             step(3, 0, 0x02),     step(3, 6, 0x02),  // chair 3 draws 0x02 itself: ba gang
             step(3, 0, 0x26),     step(3, 1, 0x26),  // replacement draw, discard
             step(1, 9, 0x26, 3),  step(1, 1, 0x15),  // chair 1 left chi 0x26 (0x27, 0x28), discards 0x15
             step(3, 0, 0x29),     step(3, 1, 0x13),  // chair 3 discards 0x13
             step(0, 10, 0x13, 3), step(0, 1, 0x11),  // chair 0 middle chi 0x13 (0x12, 0x14), discards 0x11
             step(3, 0, 0x19),     step(3, 1, 0x05),  // chair 3 discards 0x05
             step(0, 11, 0x05, 3), step(0, 1, 0x05),  // chair 0 right chi 0x05 (0x03, 0x04), discards 0x05
             step(2, 0, 0x19),     step(2, 7, 0x19, 2),  // chair 2 wins on his own draw
         }),
         0},
        {"DiscardWinOfTwoWinners",
         withSteps(discardTwo({step(1, 8, 0x02, 0), step(3, 8, 0x02, 0), step(2, 2, 0x77, 9)})), 0},
        {"SelfDrawnWin", withSteps({step(0, 0, 0x05), step(0, 7, 0x05, 0)}), 0},
        {"SkippedKindsAreNotChecked", withSteps({step(9, 2, 0xFF, 9), step(7, 12, 0, 8), step(0, -3, 0, 0)}),
         0},
        {"FlowerDiscardOfTypeZeroIsADiscard",
         withUsers({{0, flowersAndIgnored}}, {step(0, 0, 0x41), step(0, 1, 0x41), step(1, 8, 0x41, 0)}), 0},
        {"FlowerLaidOutInTypeOne",
         withUsers({{0, startCards({{0x01, 3}, {0x42, 1}})}},
                   {step(0, 0, 0x51), step(0, 1, 0x51), step(0, 0, 0x02)}),
         1},
        {"NegativeCountsAreNone", withUsers({{0, negativeCounts}}, {step(0, 1, 0x01)}), 0},
        {"MissingChairsHaveNoCards",
         withUsers({{0, startCards({{0x01, 1}})}}, {step(2, 0, 0x01), step(2, 1, 0x01)}), 0},
    };
}

class RecordAcceptedTest : public ::testing::TestWithParam<AcceptedCase> {};

TEST_P(RecordAcceptedTest, ReplaysToItsEnd) {
    const AcceptedCase& c = GetParam();
    const std::optional<Refusal> refusal = record::validateHand(c.hand, c.gameType);
    // The message reads the optional only when the check has failed, and that is when it holds a
    // refusal.
    EXPECT_FALSE(refusal.has_value()) << "step " << refusal->step << ": " << refusal->reason;
}

INSTANTIATE_TEST_SUITE_P(Hands, RecordAcceptedTest, ::testing::ValuesIn(acceptedCases()),
                         [](const ::testing::TestParamInfo<AcceptedCase>& info) { return info.param.name; });

TEST(RecordWall, StartsAtTheSetLessTheDeal) {
    // 52 dealt cards of 108, or of 116 with three flowers laid out at the deal.
    tagPrivateRoundVideoLine hand = baseHand();
    EXPECT_EQ(record::startingWall(0, hand), 108 - 52);
    // Chair 2 keeps its 13 cards and gets three flowers on top. The card 0x58 falls on index 52,
    // the last one that counts.
    hand.users[2].handCards = startCards({{0x06, 2},
                                          {0x07, 2},
                                          {0x08, 2},
                                          {0x09, 2},
                                          {0x17, 2},
                                          {0x18, 2},
                                          {0x19, 1},
                                          {0x41, 1},
                                          {0x45, 1},
                                          {0x58, 1}});
    // Type 1 adds eight flowers to the set, and flowers laid out at the deal leave the wall like
    // any other card: 56 + 8 - 3 = 61.
    EXPECT_EQ(record::startingWall(1, hand), 116 - 55);
}

// Whole replies: a refused record leaves both lists, with one log line naming room, hand, step and reason.
std::string serialised(const tagPrivateRoundVideoLine& line) {
    // Neither message carries a chair number for the deal or a number for the step, so the order
    // in which entries are added is what gives them their meaning.
    VideoSys_pb::RoundVideo_pb hand;
    for (const tagPrivateUserRoundInfoLine& user : line.users) {
        VideoSys_pb::UserRoundInfo_pb* info = hand.add_user_round_infos();
        info->set_score(static_cast<uint32_t>(user.score));
        info->set_start_cards(user.handCards);
    }
    for (const tagPrivateOperationLine& s : line.operations) {
        // The message fields are unsigned. A negative chair or kind would wrap around, -1 to
        // 4294967295, and not be rejected here.
        VideoSys_pb::Operation_pb* operation = hand.add_operations();
        operation->set_pos(static_cast<uint32_t>(s.chair));
        operation->set_action_id(static_cast<uint32_t>(s.operateType));
        operation->set_card(static_cast<uint32_t>(s.card));
        operation->set_provide_pos(static_cast<uint32_t>(s.provideChair));
    }
    return hand.SerializeAsString();
}

TEST(RecordReplies, RefusedHandsLeaveBothLists) {
    pinTimeZone();
    LogCapture log;
    tagPrivateRoomRecordLine room;
    room.roomNumber = 123456;
    const std::string good = serialised(withSteps(discardTwo({})));
    // This one parses, so it gets as far as validation and is refused at step 2, because chair 0
    // holds no 0x29.
    const std::string bad = serialised(withSteps({step(0, 0, 0x02), step(0, 1, 0x29)}));
    // Cutting three bytes ends the data inside the last operation, whose length prefix promises
    // more than is left. Parsing fails before any step is looked at, which is why its log line
    // names step 0.
    const std::string halfParsed = good.substr(0, good.size() - 3);
    // A sound hand follows the two refused ones, which shows that a refusal does not end the
    // decoding. The log counts hands from 1, so the refused ones are hands 2 and 3.
    const std::vector<tagGameRecordData> hands = {{good}, {bad}, {halfParsed}, {good}};
    std::vector<tagPrivateRandRecordChild> children;
    std::vector<tagPrivateRoundVideoLine> lines;
    EXPECT_EQ(record::decodeHands(room, hands, children, lines), 2);
    EXPECT_EQ(children.size(), 2u);
    EXPECT_EQ(lines.size(), 2u);
    EXPECT_TRUE(log.contains("record: room 123456 hand 2 step 2 refused: a discard not held")) << log.text();
    EXPECT_TRUE(log.contains("record: room 123456 hand 3 step 0 refused: does not parse")) << log.text();
}

TEST(RecordReplies, RefusedRoomsLeaveBothLists) {
    LogCapture log;
    VideoSys_pb::RoomRecordStrs_pb list;
    VideoSys_pb::RoomRecord_pb room;
    room.set_room_id(100001);
    for (int i = 0; i < 4; ++i) room.add_user_base_infos()->set_id(uint32_t(i + 1));
    list.add_records(room.SerializeAsString());
    // Copied while the room still has four players. The fifth is added to the copy only, so the
    // last record, made from the first room again, stays acceptable.
    VideoSys_pb::RoomRecord_pb crowded = room;
    crowded.set_room_id(100002);
    crowded.add_user_base_infos()->set_id(5);
    list.add_records(crowded.SerializeAsString());
    list.add_records(std::string("\x08\xC0", 2));  // a varint cut short
    room.set_room_id(100003);
    list.add_records(room.SerializeAsString());
    // Both lists start with old entries, and of different lengths. The sizes checked after the
    // call are right only if decoding replaces the contents and does not append to them.
    std::vector<tagPrivateRandTotalRecord> rooms(3);
    std::vector<tagPrivateRoomRecordLine> lines(5);
    // The result is the number of refused records: two here, and 1 further down for a list that
    // cannot be parsed at all.
    EXPECT_EQ(record::decodeRoomList(list.SerializeAsString(), rooms, lines), 2);
    ASSERT_EQ(rooms.size(), 2u);
    ASSERT_EQ(lines.size(), 2u);
    // An index has to mean the same room in both lists. Room 100003 was the fourth record and now
    // stands at index 1, so a refused record must leave no gap in either of them.
    for (size_t i = 0; i < rooms.size(); ++i) EXPECT_EQ(rooms[i].roomNumber, lines[i].roomNumber);
    EXPECT_EQ(rooms[1].roomNumber, 100003);
    EXPECT_TRUE(log.contains("record: room 100002 (list entry 2) refused: has more than four players"))
        << log.text();
    EXPECT_TRUE(log.contains("(list entry 3) refused: does not parse")) << log.text();

    // The bytes announce a field of five bytes and bring one, so the list as a whole fails to
    // parse. The rooms of the previous call must not stay on show.
    EXPECT_EQ(record::decodeRoomList(std::string("\x0A\x05\x01", 3), rooms, lines), 1);
    EXPECT_TRUE(rooms.empty() && lines.empty()) << "a list that does not parse shows no room";
    EXPECT_EQ(record::decodeRoomList("", rooms, lines), 0);
    EXPECT_TRUE(rooms.empty() && lines.empty()) << "an empty list empties both lists";
}

TEST(RecordReplies, HandsGoOnlyToTheRoomTheyWereAskedFor) {
    std::vector<tagPrivateRandTotalRecord> rooms(2);
    rooms[0].roomNumber = 120001;
    rooms[1].roomNumber = 120002;
    // A reply fits only when the index is inside the list as it is now and the room found there
    // has the number that was asked for. Checking one without the other would attach hands to the
    // wrong room after the list has changed.
    EXPECT_TRUE(record::replyFitsRoom(rooms, 1, 120002));
    EXPECT_FALSE(record::replyFitsRoom(rooms, 0, 120002)) << "the index now holds another room";
    EXPECT_FALSE(record::replyFitsRoom(rooms, 2, 120002)) << "the list got shorter";
    EXPECT_FALSE(record::replyFitsRoom(rooms, -1, 120001));
}

}  // namespace
