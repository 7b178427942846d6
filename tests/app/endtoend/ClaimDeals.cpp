// Building walls from wanted hands, and playing them in process through the devserver's table engine.
#include "tests/app/endtoend/ClaimDeals.h"

#include <algorithm>
#include <map>
#include <random>

#include "devserver/mahjong/MahjongTable.h"
#include "game/mj/GameLogic.h"
#include "game/mj/GameMessages.h"

namespace endtoend {

namespace {

using namespace KXMJ;

// Eight flower codes, 0x41 to 0x48. wallFromHands adds one copy of each for game type 1 only, so a
// type 0 wall has none to draw.
bool isFlower(uint8_t card) {
    return card >= 0x41 && card <= 0x48;
}

// One offer to the guest as he receives it: the deal's, a draw's (with the drawn card) or a claim's.
struct Offer {
    enum Kind { Start, Draw, Claim } kind = Draw;
    uint8_t mask = 0;
    uint8_t card = 0;
};

// Records what reaches chair 0.
class GuestSink : public mahjong::ITableSink {
public:
    // Runs inside startHand, advance and onCommand, so offers can grow while playUntil is walking
    // it. Messages addressed to other chairs are dropped first; what is left is what the guest's
    // client would receive. The decoders return an empty optional for data they reject, and such a
    // message leaves no record.
    void onGameMessage(uint16_t chair, uint16_t sub, const uint8_t* data, size_t size) override {
        if (chair != 0) return;
        if (sub == SUB_S_GAME_START) {
            // A deal without a choice for the guest is not an offer and is left out, so a recorded
            // Start has a nonzero mask.
            if (auto start = decodeGameStart(data, size); start && start->actionMask != 0)
                offers.push_back({Offer::Start, start->actionMask, 0});
        } else if (sub == SUB_S_SEND_CARD) {
            auto draw = decodeSendCard(data, size);
            // The draw messages of other chairs reach the guest too, hence the check of
            // currentChair. A draw with mask 0 is kept: the guest still has to discard, and a
            // flower can be laid out on just such a turn.
            if (draw && draw->currentChair == 0 && draw->cardData != 0)
                offers.push_back({Offer::Draw, draw->actionMask, draw->cardData});
        } else if (sub == SUB_S_OPERATE_NOTIFY) {
            if (auto notify = decodeOperateNotify(data, size))
                offers.push_back({Offer::Claim, notify->actionMask, notify->actionCard});
        } else if (sub == SUB_S_GANG_SCORE) {
            // Only the number of score messages matters: playUntil compares it before and after a
            // small win.
            ++scoreChanges;
        } else if (sub == SUB_S_HUA_CARD) {
            if (auto flower = decodeHuaCard(data, size); flower && flower->huaChair == 0)
                laidFlowers.push_back(flower->huaCard);
        } else if (sub == SUB_S_GAME_END) {
            end = decodeGameEnd(data, size);
        }
    }
    std::vector<Offer> offers;
    int scoreChanges = 0;
    std::vector<uint8_t> laidFlowers;
    std::optional<CMD_S_GameEnd> end;
};

// The buttons an offer shows at the client (a ready-hand offer shows only its own).
enum Button { Hu, XiaoHu, Gang, Peng, ZuoChi, ZhongChi, YouChi, Ting, FlowerCard };

// Tells whether the guest could press the button for this offer. flowerHeld is a flower in his
// hand, or 0 for none; a flower is a card to touch and has no mask bit, so it depends on the turn
// and the hand alone.
bool shows(const Offer& offer, Button button, uint8_t flowerHeld) {
    const uint8_t m = offer.mask;
    if (button == FlowerCard) return offer.kind == Offer::Draw && flowerHeld != 0;
    // Must come before the bit tests, and must compare the whole mask: the ready-hand code is
    // 0x11, which shares its bits with gang (0x10) and the lowest-card chi (0x01). Tested bit by
    // bit, a ready-hand offer would pass for both of those.
    if (m == ACTION_TING) return button == Ting;
    switch (button) {
        case Hu:
            return (m & (ACTION_HU | ACTION_HU_EXTRA)) != 0;
        case XiaoHu:
            return (m & ACTION_XIAO_HU) != 0;
        case Gang:
            return (m & ACTION_GANG) != 0;
        case Peng:
            return (m & ACTION_PENG) != 0;
        case ZuoChi:
            return (m & ACTION_ZUO_CHI) != 0;
        case ZhongChi:
            return (m & ACTION_ZHONG_CHI) != 0;
        case YouChi:
            return (m & ACTION_YOU_CHI) != 0;
        default:
            return false;
    }
}

// Asks the game's own rules which gangs the guest can make now, from his hand turned into counts
// per card and from his melds. The melds are needed for a gang that adds a fourth card to an
// earlier peng. The result is copied out of the local struct before it goes away.
std::vector<uint8_t> gangCandidates(const mahjong::MahjongTable& table) {
    const std::vector<uint8_t> hand = table.handCards(0);
    uint8_t index[CARD_INDEX_COUNT] = {};
    CGameLogic::Instance().SwitchToCardIndex(hand.data(), uint8_t(hand.size()), index);
    tagGangCardResult result;
    CGameLogic::Instance().AnalyseGangCard(index, table.weaves(0), table.weaveCount(0), result);
    return {result.cardData, result.cardData + result.cardCount};
}

// publicCard is 1 for a meld made with a claimed card, an added gang included, and 0 for a
// concealed gang, so the same card and kind can still be told apart.
bool hasWeave(const mahjong::MahjongTable& table, uint8_t kind, uint8_t card, uint8_t publicCard) {
    for (uint8_t k = 0; k < table.weaveCount(0); ++k) {
        const tagWeaveItem& weave = table.weaves(0)[k];
        if (weave.weaveKind == kind && weave.centreCard == card && weave.publicCard == publicCard)
            return true;
    }
    return false;
}

// The buttons to press in order, one per stage of playUntil; the last one is the move under test.
// AddedGang needs its peng first and BaoWin its ready-hand declaration. Each move must have at
// least one button, because playUntil reads the first without checking.
std::vector<Button> stagesOf(Move move) {
    switch (move) {
        case Move::ZuoChi:
            return {ZuoChi};
        case Move::ZhongChi:
            return {ZhongChi};
        case Move::YouChi:
            return {YouChi};
        case Move::Peng:
            return {Peng};
        case Move::ExposedGang:
        case Move::ConcealedGang:
            return {Gang};
        case Move::AddedGang:
            return {Peng, Gang};
        case Move::ReadyHand:
            return {Ting};
        case Move::BaoWin:
            return {Ting, Hu};
        case Move::SmallWin:
            return {XiaoHu};
        case Move::Flower:
            return {FlowerCard};
        case Move::DiscardWin:
        case Move::SelfDrawn:
            return {Hu};
    }
    return {};
}

}  // namespace

std::optional<std::vector<uint8_t>> wallFromHands(uint8_t gameType,
                                                  const std::array<std::vector<uint8_t>, 4>& hands,
                                                  const std::vector<uint8_t>& draws, uint32_t seed) {
    // Copies of each card not yet placed. The map is ordered by card, so the lists built from it
    // below start in the same order each time and the seed alone decides the shuffle.
    std::map<uint8_t, int> left;
    for (uint8_t card : CGameLogic::m_cbCardDataArray) ++left[card];
    if (gameType == 1) {
        for (uint8_t flower = 0x41; flower <= 0x48; ++flower) ++left[flower];
    }
    // Takes one copy out of the set, or reports false when none is left. With four copies of 0x11
    // in the set, a hand listing five fails at the fifth.
    auto take = [&](uint8_t card) {
        auto found = left.find(card);
        if (found == left.end() || found->second == 0) return false;
        --found->second;
        return true;
    };
    for (const auto& hand : hands) {
        if (hand.size() > 13) return std::nullopt;
        for (uint8_t card : hand)
            if (!take(card)) return std::nullopt;
    }
    for (uint8_t card : draws)
        if (!take(card)) return std::nullopt;
    std::vector<uint8_t> suits;
    std::vector<uint8_t> flowers;
    // Flowers are kept apart so that the random filling of the hands cannot deal one; they return
    // to the wall after the wanted draws.
    for (const auto& [card, count] : left)
        for (int k = 0; k < count; ++k) (isFlower(card) ? flowers : suits).push_back(card);
    std::mt19937 random(seed);
    std::shuffle(suits.begin(), suits.end(), random);
    std::vector<uint8_t> wall;
    // Each hand takes exactly 13 places, its wanted cards first. The four fill places 0 to 51, so
    // draws begin at place 52: with draws {0x41, 0x23}, 0x23 lies at 53.
    for (const auto& hand : hands) {
        wall.insert(wall.end(), hand.begin(), hand.end());
        for (size_t k = hand.size(); k < 13; ++k) {
            wall.push_back(suits.back());
            suits.pop_back();
        }
    }
    wall.insert(wall.end(), draws.begin(), draws.end());
    std::vector<uint8_t> rest = suits;
    rest.insert(rest.end(), flowers.begin(), flowers.end());
    // Shuffled again because the flowers were just appended in one block and would otherwise all
    // lie at the wall's end.
    std::shuffle(rest.begin(), rest.end(), random);
    wall.insert(wall.end(), rest.begin(), rest.end());
    return wall;
}

Play playUntil(const std::vector<uint8_t>& wall, uint8_t gameType, uint32_t ruleMask, Move move) {
    Play play;
    mahjong::MahjongTable table(mahjong::TableSettings{20, 3000});
    GuestSink sink;
    // The sink has to be in place before startHand, or an offer made with the deal would go
    // unrecorded.
    table.setSink(&sink);
    mahjong::HandSetup setup;
    setup.gameType = gameType;
    setup.ruleMask = ruleMask;
    setup.wall = wall;
    setup.bots = {false, true, true, true};
    // Simulated time. It moves only by jumping to the table's next deadline, so time-outs of
    // seconds cost no waiting and a wall search can play thousands of hands.
    int64_t now = 0;
    table.startHand(setup, now);
    table.advance(now);
    const std::vector<Button> stages = stagesOf(move);
    size_t stage = 0;
    size_t seen = 0;
    auto fail = [&](const std::string& why) {
        play.why = why;
        return play;
    };
    // Handles all recorded offers at the current time before time moves on. The step limit bounds
    // a hand that would not finish.
    for (int step = 0; step < 5000 && table.inHand(); ++step) {
        while (seen < sink.offers.size()) {
            // A copy, not a reference: onCommand and advance below can append to offers and move
            // its storage.
            const Offer offer = sink.offers[seen++];
            const std::vector<uint8_t> hand = table.handCards(0);
            uint8_t flower = 0;
            for (uint8_t card : hand)
                if (isFlower(card)) flower = card;
            const Button button = stages[stage];
            if (!shows(offer, button, flower)) {
                // A turn or an offer the script does not wait for: the server's time-out answers it.
                if (offer.kind == Offer::Draw || offer.mask != 0) ++play.guestTimeOuts;
                continue;
            }
            const bool last = stage + 1 == stages.size();
            uint8_t command[2] = {0, 0};
            uint16_t sub = SUB_C_OPERATE_CARD;
            size_t size = 2;
            switch (button) {
                case ZuoChi:
                case ZhongChi:
                case YouChi:
                    // Here and in the cases below, an offer of the right button in the wrong
                    // situation rejects the wall instead of being passed over. The client's script
                    // taps the button the first time it shows, so waiting for a later one here
                    // would make the two plays differ.
                    if (offer.kind != Offer::Claim) return fail("a chi outside a claim");
                    command[0] = button == ZuoChi     ? ACTION_ZUO_CHI
                                 : button == ZhongChi ? ACTION_ZHONG_CHI
                                                      : ACTION_YOU_CHI;
                    break;
                case Peng:
                    if (offer.kind != Offer::Claim) return fail("a peng outside a claim");
                    command[0] = ACTION_PENG;
                    // Remembered for the gang stage of AddedGang, which must choose this card
                    // among its gangs.
                    play.firstCard = offer.card;
                    break;
                case Gang: {
                    command[0] = ACTION_GANG;
                    if (move == Move::ExposedGang) {
                        // A claimed gang leaves command[1] at 0, since the discard decides the
                        // card; the guest's own gangs name theirs.
                        if (offer.kind != Offer::Claim) return fail("the first gang is an own one");
                        break;
                    }
                    if (offer.kind != Offer::Draw) return fail("the first gang is a claimed one");
                    const std::vector<uint8_t> gangs = gangCandidates(table);
                    const auto held = std::count(hand.begin(), hand.end(), gangs.empty() ? 0 : gangs.front());
                    if (move == Move::ConcealedGang) {
                        // A sole candidate keeps the client out of its choice state, and four
                        // copies in hand rule out a gang added to a peng, where only one is held.
                        if (gangs.size() != 1 || held != 4) return fail("not one concealed gang");
                        command[1] = gangs.front();
                    } else {
                        // Two gangs are needed for the client to ask for a choice. From 15 15 15
                        // 28 28 28 28, a peng of 0x15 uses two and leaves the third, so both 0x15
                        // and 0x28 become candidates.
                        if (gangs.size() < 2 ||
                            std::find(gangs.begin(), gangs.end(), play.firstCard) == gangs.end())
                            return fail("no choice of gangs with the peng's card");
                        command[1] = play.firstCard;
                    }
                    break;
                }
                case Ting:
                    command[0] = ACTION_TING;
                    break;
                case Hu:
                    if (move == Move::DiscardWin && offer.kind != Offer::Claim)
                        return fail("a self-drawn win");
                    // A locked hand has declared ready, which belongs to BaoWin; this case wants a
                    // win without that declaration.
                    if (move == Move::SelfDrawn && (offer.kind != Offer::Draw || table.locked(0)))
                        return fail("not a self-drawn win of an open hand");
                    if (move == Move::BaoWin && (offer.kind != Offer::Draw || offer.card != table.baoCard()))
                        return fail("the first win is not the bao drawn");
                    command[0] = ACTION_HU;
                    break;
                case XiaoHu:
                    if (offer.kind != Offer::Start) return fail("a small win outside the deal");
                    command[0] = ACTION_XIAO_HU;
                    sub = SUB_C_XIAO_HU;
                    break;
                case FlowerCard:
                    command[0] = flower;
                    sub = SUB_C_OUT_CARD;
                    size = 1;
                    break;
            }
            play.hand = hand;
            // The card the result is checked by: the chosen card for an own gang, the flower laid
            // out, otherwise the card that came with the offer, as for a claimed gang.
            const uint8_t taken = button == Gang && command[1] != 0 ? command[1]
                                  : button == FlowerCard            ? flower
                                                                    : offer.card;
            const int scoresBefore = sink.scoreChanges;
            // Sent at the time of the offer, before its deadline can pass; advance then runs
            // whatever is already due, so the result can be checked at once.
            if (!table.onCommand(0, sub, command, size, now)) return fail("the engine refused the move");
            table.advance(now);
            if (!last) {
                ++stage;
                continue;
            }
            play.card = taken;
            bool done = false;
            switch (move) {
                case Move::ZuoChi:
                case Move::ZhongChi:
                case Move::YouChi:
                case Move::Peng:
                    done = hasWeave(table, command[0], taken, 1);
                    break;
                case Move::ExposedGang:
                    done = hasWeave(table, ACTION_GANG, taken, 1);
                    break;
                case Move::ConcealedGang:
                    done = hasWeave(table, ACTION_GANG, taken, 0);
                    break;
                case Move::AddedGang:
                    done = hasWeave(table, ACTION_GANG, taken, 1);
                    break;
                case Move::ReadyHand:
                    done = table.locked(0);
                    break;
                case Move::SmallWin:
                    done = sink.scoreChanges > scoresBefore;
                    break;
                case Move::Flower:
                    done = std::find(sink.laidFlowers.begin(), sink.laidFlowers.end(), flower) !=
                           sink.laidFlowers.end();
                    break;
                case Move::BaoWin:
                case Move::DiscardWin:
                case Move::SelfDrawn: {
                    if (!sink.end) return fail("no game end after the win");
                    const uint16_t provider = sink.end->provideChair[0];
                    const uint32_t rights = sink.end->chiHuRight[0];
                    // The provider is the winner's own chair, 0, for a self-drawn win and another
                    // valid chair for a discard. The bao win must also carry bit 11 of the rights,
                    // the bit the client test looks for in the server's hand log.
                    done = (move == Move::DiscardWin) ? provider != 0 && provider < 4 : provider == 0;
                    if (move == Move::BaoWin) done = done && (rights & (1u << 11)) != 0;
                    break;
                }
            }
            if (!done) return fail("the move had not its result");
            play.found = true;
            return play;
        }
        const int64_t next = table.nextDeadline();
        // No deadline means that nothing more would happen without a command, so the play stops
        // here.
        if (next == mahjong::NEVER) break;
        now = next;
        table.advance(now);
    }
    return fail("the hand ended first");
}

}  // namespace endtoend
