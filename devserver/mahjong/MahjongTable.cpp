// The hand's state machine. Phases: the small-win answers of the deal (type 0), a chair's turn (after a draw
// or a claim, ending in a discard, a gang, a ready hand or a win), and the claim window after a discard.
// Every move is checked against the phase and the mover's cards; the card logic of the rules library does
// the card work, HandAnalysis judges hands.
#include "devserver/mahjong/MahjongTable.h"

#include <algorithm>
#include <cstring>

#include "devserver/mahjong/DealFile.h"
#include "devserver/mahjong/HandLog.h"
#include "engine/Log.h"

namespace mahjong {
namespace {

using namespace KXMJ;

// Eight flower codes, 0x41 to 0x48. They are kept out of Seat::counts and wait in heldFlowers
// until they are laid out, so code that indexes counts tests for a flower first.
constexpr uint8_t FLOWER_FIRST = 0x41;
constexpr uint8_t FLOWER_LAST = 0x48;

bool isFlower(uint8_t card) {
    return card >= FLOWER_FIRST && card <= FLOWER_LAST;
}
// The high half of the code is the suit and the low half the rank from 1, nine to a suit: 0x11
// gives 1 * 9 + 1 - 1 = 9 and 0x29 gives 26. Card 0 would give -1, so the card has to be checked
// before the result is used as an index.
int indexOf(uint8_t card) {
    return (card >> 4) * 9 + (card & 0x0F) - 1;
}
// The last chair wraps round to chair 0.
uint16_t nextChair(uint16_t chair) {
    return static_cast<uint16_t>((chair + 1) % CHAIRS);
}
// The process's one card logic (the bundled server has no magic card either).
CGameLogic& logic() {
    return CGameLogic::Instance();
}
// Rank of the strongest claim in a mask: win 4, gang 3, peng 2, chi 1.
int claimRank(uint8_t mask) {
    // Tested from strongest to weakest, so a mask with several bits ranks by its best one: peng
    // with a chi gives 2. resolveClaims relies on this to rank a single answer and a whole offer
    // on the same scale.
    if (mask & ACTION_HU) return 4;
    if (mask & ACTION_GANG) return 3;
    if (mask & ACTION_PENG) return 2;
    if (mask & ACTION_CHI_MASK) return 1;
    return 0;
}
// The cards a chi takes from the hand besides the claimed one.
bool chiPartners(uint8_t code, uint8_t card, uint8_t out[2]) {
    // The three codes say where the claimed card sits in the run. For a claimed 0x13 the partners
    // are 0x14 and 0x15 (zuo), 0x12 and 0x14 (zhong), or 0x11 and 0x12 (you). With another code
    // out is left unwritten.
    switch (code) {
        case ACTION_ZUO_CHI:
            out[0] = card + 1, out[1] = card + 2;
            return true;
        case ACTION_ZHONG_CHI:
            out[0] = card - 1, out[1] = card + 1;
            return true;
        case ACTION_YOU_CHI:
            out[0] = card - 2, out[1] = card - 1;
            return true;
        default:
            return false;
    }
}

}  // namespace

MahjongTable::MahjongTable(TableSettings settings) : m_settings(settings) {}

// Encodes one record under its own SUB number and hands it to the sink for one chair. Without a
// sink the message is dropped and the hand plays on the same way.
template <typename Record>
void MahjongTable::sendTo(uint16_t chair, const Record& record) {
    if (m_sink == nullptr) return;
    const auto bytes = encodeMessage(record);
    m_sink->onGameMessage(chair, Record::SUB, bytes.data(), bytes.size());
}

// Every chair gets the identical record, in chair order. Anything that one chair must not see has
// to go out through sendTo with a record made for each receiver.
template <typename Record>
void MahjongTable::sendAll(const Record& record) {
    for (uint16_t chair = 0; chair < CHAIRS; ++chair) sendTo(chair, record);
}

// Cards set apart at the end of the wall for type 0. The lowest set bit of the first three
// decides: bit 0 gives 2, bit 1 gives 4, bit 2 gives 6, so a mask of binary 110 gives 4; with none
// set it is 2. startHand, win and endHand must agree on this number, since each finds the birds by
// counting from the end of the wall.
int MahjongTable::birdCount() const {
    if (m_setup.gameType != 0) return 0;
    for (int bit = 0; bit < 3; ++bit) {
        if (m_setup.ruleMask & (1u << bit)) return 2 * (bit + 1);
    }
    return 2;
}

// Starts a hand with an empty context, so a log attached to the table gets zeros for the room, the
// hand number and the players.
void MahjongTable::startHand(const HandSetup& setup, int64_t now) {
    startHand(setup, now, HandLogContext{});
}

// Sets up one hand from the wall to the first draw: shuffle or fixed wall, dice, deal, replacement
// of dealt flowers, small wins, start messages. It ends either waiting for small-win answers or
// with the banker's first draw. The same setup and seed give the same hand, which replaying a log
// depends on.
void MahjongTable::startHand(const HandSetup& setup, int64_t now, const HandLogContext& context) {
    m_setup = setup;
    m_seats = {};
    m_gangScores = {};
    m_smallWinScores = {};
    m_counters = {};
    m_bao = 0;
    m_baoPosition = -1;
    m_replacementDraw = false;
    m_claimDiscarder = CHAIR_NONE;
    m_claimCard = 0;
    // The seats were just wiped, so the bot marks have to be put back from the setup before
    // anything is scheduled.
    for (uint16_t chair = 0; chair < CHAIRS; ++chair) m_seats[chair].bot = setup.bots[chair];

    // One generator serves the shuffle, the places of the flowers and then the dice. Changing the
    // order or the number of draws from it changes the hand that a seed gives.
    CardRandom random(setup.seed);
    if (!setup.wall.empty() && !isWholeWall(setup.wall, setup.gameType)) {
        engine::Log::writef(engine::LogLevel::Warn,
                            "mahjong: a fixed wall of %zu cards is not a whole set; shuffling",
                            setup.wall.size());
        // Clearing the copy in m_setup makes the later tests for an empty wall treat this hand as
        // a shuffled one, rotation included.
        m_setup.wall.clear();
    }
    if (!m_setup.wall.empty()) {
        m_wall = m_setup.wall;
    } else {
        m_wall.assign(CARD_SET_COUNT, 0);
        logic().RandCardData(m_wall.data(), CARD_SET_COUNT, random);
        if (setup.gameType == 1) {
            // The remainder is taken by size + 1, so a flower can land anywhere from before the
            // first card to behind the last. The wall grows by one with each insertion and the
            // next range grows with it.
            for (uint8_t flower = FLOWER_FIRST; flower <= FLOWER_LAST; ++flower) {
                const size_t at = static_cast<size_t>(random.Next()) % (m_wall.size() + 1);
                m_wall.insert(m_wall.begin() + static_cast<long>(at), flower);
            }
        }
    }
    // Both dice are drawn even when the setup names its own; given dice then replace the pair, and
    // a first die of 0 means that none were given.
    m_dice[0] = static_cast<uint8_t>(1 + random.Next() % 6);
    m_dice[1] = static_cast<uint8_t>(1 + random.Next() % 6);
    if (setup.dice[0] != 0) m_dice[0] = setup.dice[0], m_dice[1] = setup.dice[1];
    // Two dice rotate the start of a shuffled wall; a fixed wall is dealt as given.
    if (m_setup.wall.empty())
        std::rotate(m_wall.begin(), m_wall.begin() + (m_dice[0] + m_dice[1]), m_wall.end());
    // The cards still to be drawn are those from m_front to m_back, both included, and the wall is
    // used up once m_front passes m_back. The birds lie behind m_back where no draw reaches them:
    // 100 cards with two birds give a back of 97.
    m_front = 0;
    m_back = static_cast<int>(m_wall.size()) - 1 - birdCount();
    // Logged after the rotation and before the deal, so the header holds the wall in the order in
    // which it is dealt and comes before the hand's events.
    if (m_log != nullptr) m_log->begin(context, setup, m_dice, m_wall, now);

    // Each chair takes its 13 cards in one run, the banker first, so a fixed wall lists the hands
    // one after another from the banker on.
    for (int round = 0; round < CHAIRS; ++round) {
        const uint16_t chair = static_cast<uint16_t>((setup.banker + round) % CHAIRS);
        for (int k = 0; k < 13; ++k) {
            const uint8_t card = takeFront();
            if (isFlower(card)) {
                // A dealt flower is held back for now. It leaves the hand one card short in counts
                // until the loop below replaces it.
                m_seats[chair].heldFlowers.push_back(card);
            } else if (logic().IsValidCard(card)) {
                ++m_seats[chair].counts[indexOf(card)];
            }
        }
    }
    // Dealt flowers are laid out before the start, banker first, each replaced from the back (a replacement
    // that is a flower again goes the same way): every hand starts with 13 cards and no flower in it.
    bool dealtFlowers = false;
    // Runs until the chair holds no flower or the wall is used up. If a chair holds one flower and
    // draws another from the back, the first is laid out, the second is queued, and a further card
    // is taken for it.
    for (int round = 0; round < CHAIRS; ++round) {
        Seat& seat = m_seats[(setup.banker + round) % CHAIRS];
        while (!seat.heldFlowers.empty() && m_front <= m_back) {
            seat.flowers.push_back(seat.heldFlowers.front());
            seat.heldFlowers.erase(seat.heldFlowers.begin());
            dealtFlowers = true;
            const uint8_t card = takeBack();
            if (isFlower(card)) {
                seat.heldFlowers.push_back(card);
            } else if (logic().IsValidCard(card)) {
                ++seat.counts[indexOf(card)];
            }
        }
    }
    // Judged only after the flower loop, on the final hands. The bits are kept in the seat because
    // the declaration, its score and the end record read them later.
    bool anySmallWin = false;
    if (setup.gameType == 0) {
        for (Seat& seat : m_seats) {
            seat.smallWinBits = smallWins(seat.counts);
            anySmallWin = anySmallWin || seat.smallWinBits != 0;
        }
    }
    // The hand is on from its start message: whoever reads the table while it goes out sees the deal.
    m_current = setup.banker;
    m_phase = anySmallWin ? Phase::SmallWin : Phase::Turn;
    // One start message per chair, since each carries only the receiver's own cards and own
    // small-win offer. The start phase is common to all: 1 tells even a chair without an offer
    // that small wins are being waited for.
    for (uint16_t chair = 0; chair < CHAIRS; ++chair) {
        CMD_S_GameStart start{};
        start.reserved0[0] = m_dice[1];
        start.reserved0[1] = m_dice[0];
        start.bankerChair = setup.banker;
        start.currentChair = setup.banker;
        start.actionMask = m_seats[chair].smallWinBits != 0 ? ACTION_XIAO_HU : 0;
        const std::vector<uint8_t> hand = handCards(chair);
        std::copy(hand.begin(), hand.end(), start.cardData);
        start.leftCardCount = static_cast<uint8_t>(wallCount());
        start.startPhase = anySmallWin ? 1 : 0;
        start.gameType = setup.gameType;
        sendTo(chair, start);
    }
    // The start message shows hands from which the flowers are already gone; the table of laid-out
    // flowers follows it, so the clients learn where they went.
    if (dealtFlowers) {
        if (m_log != nullptr) {
            for (uint16_t chair = 0; chair < CHAIRS; ++chair) {
                for (uint8_t flower : m_seats[chair].flowers)
                    m_log->event("flower %u %02x dealt", chair, flower);
            }
        }
        sendFlowerTable();
    }
    if (anySmallWin) {
        // Only chairs with a small win are asked and given a deadline. Each must declare or pass
        // before play goes on.
        for (uint16_t chair = 0; chair < CHAIRS; ++chair) {
            Seat& seat = m_seats[chair];
            if (seat.smallWinBits == 0) continue;
            seat.offer = ACTION_XIAO_HU;
            seat.answered = false;
            sendTo(chair, CMD_S_OperateNotify{chair, ACTION_XIAO_HU, 0});
            schedule(chair, now);
        }
        // The banker's first draw is left to finishSmallWins, which the last answer triggers.
        return;
    }
    beginDraw(setup.banker, false, now);
}

// Takes the next card of the normal draw. 0 stands for a used-up wall and is no card, so callers
// check the wall or the card before indexing with it.
uint8_t MahjongTable::takeFront() {
    return m_front <= m_back ? m_wall[static_cast<size_t>(m_front++)] : 0;
}

// Takes a replacement for a flower or a gang from the far end, or 0 when the wall is used up.
uint8_t MahjongTable::takeBack() {
    if (m_front > m_back) return 0;
    // The bao stays in the wall: a replacement takes the card before it.
    if (m_back == m_baoPosition && m_back > m_front) {
        // With the bao at 90 and the back at 90, cards 89 and 90 change places: the old card 89 is
        // handed out, the bao lies at 89 and the back becomes 89. m_baoPosition has to move along,
        // because checkBao searches on from it. When the bao is the last card left there is
        // nothing to swap with and it is drawn itself.
        std::swap(m_wall[size_t(m_back)], m_wall[size_t(m_back - 1)]);
        m_baoPosition = m_back - 1;
    }
    return m_wall[static_cast<size_t>(m_back--)];
}

// The number that clients know the table's state by: 0 outside a hand, 2 during the small-win
// answers, 3 in play.
int MahjongTable::clientState() const {
    if (!inHand()) return 0;
    return m_phase == Phase::SmallWin ? 2 : 3;
}

// During the claim window nobody is on turn, as several chairs may be thinking at once. While
// small wins are answered it is the banker, who will draw first.
uint16_t MahjongTable::turnChair() const {
    return (m_phase == Phase::Turn || m_phase == Phase::SmallWin) ? m_current : CHAIR_NONE;
}

// Unfolds the counts into single cards in index order, with held flowers behind them. The drawn
// card is not set apart; it sits among its equals.
std::vector<uint8_t> MahjongTable::handCards(uint16_t chair) const {
    std::vector<uint8_t> cards;
    const Seat& seat = m_seats[chair];
    for (int i = 0; i < CARD_INDEX_COUNT; ++i) {
        for (int k = 0; k < seat.counts[i]; ++k)
            cards.push_back(logic().SwitchToCardData(static_cast<uint8_t>(i)));
    }
    cards.insert(cards.end(), seat.heldFlowers.begin(), seat.heldFlowers.end());
    return cards;
}

int MahjongTable::handCount(uint16_t chair) const {
    const Seat& seat = m_seats[chair];
    return logic().GetCardCount(seat.counts) + static_cast<int>(seat.heldFlowers.size());
}

// The newest card still in the seat's row. A claimed discard has been taken out again, so this can
// be an older card; an empty row gives 0, which equals no card of the wall.
uint8_t MahjongTable::rowEnd(const Seat& seat) {
    return seat.discards.empty() ? 0 : seat.discards.back();
}

bool MahjongTable::playedByServer(uint16_t chair) const {
    return m_seats[chair].bot;
}

// Sets the time at which act() will move for this chair. A ready hand on its turn with nothing
// offered can only discard what it drew, so it gets the short delay of a bot; with a win offered
// its owner gets the full time. The phase and the offer are read here, so both must be set before
// the call.
void MahjongTable::schedule(uint16_t chair, int64_t now) {
    Seat& seat = m_seats[chair];
    const bool automatic =
        playedByServer(chair) || (seat.locked && m_phase == Phase::Turn && seat.offer == 0);
    seat.due = now + (automatic ? m_settings.botThinkMilliseconds : m_settings.turnTimeoutMilliseconds);
}

// Takes effect at once: a deadline that is already running starts afresh with the delay of the new
// kind of player. A seat with no deadline is not being waited for and gets none.
void MahjongTable::setBot(uint16_t chair, bool bot, int64_t now) {
    if (chair >= CHAIRS) return;
    if (m_log != nullptr && inHand()) m_log->bot(now, chair, bot);
    m_seats[chair].bot = bot;
    if (m_seats[chair].due != NEVER) schedule(chair, now);
}

// Ends the hand with no scores, no end message and no call to onHandEnded. The log line comes
// first because it is written only while the hand is still on.
void MahjongTable::abandon() {
    if (m_log != nullptr && inHand()) m_log->event("abandoned");
    m_phase = Phase::Idle;
    for (Seat& seat : m_seats) seat.due = NEVER, seat.offer = 0;
}

// The time at which advance() next has something to do, or NEVER when no chair is being waited for
// or no hand is on.
int64_t MahjongTable::nextDeadline() const {
    int64_t next = NEVER;
    if (!inHand()) return next;
    for (const Seat& seat : m_seats) next = std::min(next, seat.due);
    return next;
}

// Makes the overdue moves one by one, the earliest deadline first and the lower chair first when
// two are equal. Each move may set new deadlines counted from the same now, so bots with a delay
// of 0 go on in this call, while a delay of 500 leaves the next move to a later one.
void MahjongTable::advance(int64_t now) {
    // Bots without think time play a whole hand here; the bound only guards against a rule fault looping.
    for (int step = 0; step < 100000 && inHand(); ++step) {
        uint16_t chosen = CHAIRS;
        int64_t earliest = NEVER;
        for (uint16_t chair = 0; chair < CHAIRS; ++chair) {
            if (m_seats[chair].due <= now && m_seats[chair].due < earliest)
                earliest = m_seats[chair].due, chosen = chair;
        }
        if (chosen == CHAIRS) return;
        // One line for the whole call, however many moves follow, and none when nothing was due. A
        // replay makes the same moves again from this one input.
        if (step == 0 && m_log != nullptr) m_log->advanced(now);
        // Cleared before the move, because the move often gives this same chair a new deadline;
        // clearing it afterwards would leave the hand waiting for nobody.
        m_seats[chosen].due = NEVER;
        act(chosen, now);
    }
}

// ---- offers
// ------------------------------------------------------------------------------------------------

bool MahjongTable::winsWith(uint16_t chair, uint8_t card) const {
    // Tries the card on a copy of the counts, as the seat does not own it yet. A flower still held
    // blocks the win, since it has to be laid out and replaced first.
    const Seat& seat = m_seats[chair];
    if (!logic().IsValidCard(card) || !seat.heldFlowers.empty()) return false;
    uint8_t counts[CARD_INDEX_COUNT];
    std::memcpy(counts, seat.counts, sizeof counts);
    ++counts[indexOf(card)];
    return isWinningHand(counts, seat.weaveCount);
}

// The cards with which this chair can make a gang on its own turn. ownGang tells the two kinds
// apart by the count: four in the hand, or one that joins a peng.
std::vector<uint8_t> MahjongTable::gangCandidates(uint16_t chair) const {
    const Seat& seat = m_seats[chair];
    tagGangCardResult result;
    logic().AnalyseGangCard(seat.counts, seat.weaves, seat.weaveCount, result);
    return {result.cardData, result.cardData + result.cardCount};
}

// What the mover may do after a draw, as a mask. Win and gang can be offered together, but a ready
// hand is offered only alone, so callers may compare the whole offer with ACTION_TING.
uint8_t MahjongTable::drawOffers(uint16_t chair) const {
    const Seat& seat = m_seats[chair];
    if (!seat.heldFlowers.empty()) return 0;
    uint8_t offers = 0;
    const bool complete = isWinningHand(seat.counts, seat.weaveCount);
    // A ready hand also wins by drawing the bao itself, even when the card does not complete it.
    if (complete || (seat.locked && m_bao != 0 && seat.drawn == m_bao)) offers |= ACTION_HU;
    // From here on a ready hand gets no further offers; its cards may not change any more.
    if (seat.locked) return offers;
    // A gang needs a replacement card, so none is offered once the wall is used up.
    if (seat.weaveCount < WEAVE_MAX && m_front <= m_back && !gangCandidates(chair).empty())
        offers |= ACTION_GANG;
    if (offers != 0 || (m_bao != 0 && rowEnd(seat) == m_bao)) return offers;
    uint8_t counts[CARD_INDEX_COUNT];
    std::memcpy(counts, seat.counts, sizeof counts);
    // Takes one card of each kind out in turn and asks whether the rest waits for anything. One
    // such discard is enough for the offer; which one is thrown is settled later by
    // chooseReadyDiscard.
    for (int i = 0; i < CARD_INDEX_COUNT; ++i) {
        if (counts[i] == 0) continue;
        --counts[i];
        const bool ready = !waitingCards(counts, seat.weaveCount).empty();
        ++counts[i];
        if (ready) return ACTION_TING;
    }
    return 0;
}

// What one chair may do with a fresh discard. The card logic's masks are joined, so a chair can
// hold a win, a gang, a peng and chis in one offer and answers with a single one of them.
uint8_t MahjongTable::claimOffers(uint16_t chair, uint16_t discarder, uint8_t card) const {
    const Seat& seat = m_seats[chair];
    if (chair == discarder || !logic().IsValidCard(card)) return 0;
    uint8_t offers = winsWith(chair, card) ? ACTION_HU : 0;
    // A ready hand may still win on a discard but takes no card for a meld, nor does a hand whose
    // melds are full.
    if (seat.locked || seat.weaveCount >= WEAVE_MAX) return offers;
    const bool wallLeft = m_front <= m_back;
    if (wallLeft && logic().EstimateGangCard(seat.counts, card) != 0) offers |= ACTION_GANG;
    offers |= logic().EstimatePengCard(seat.counts, card);
    // A chi belongs to the chair right after the discarder. For a discard of chair 1 only chair 2
    // gets these bits.
    if (chair == nextChair(discarder)) offers |= logic().EstimateEatCard(seat.counts, card);
    return offers;
}

// ---- commands
// ----------------------------------------------------------------------------------------------

void MahjongTable::refuse(uint16_t chair, const char* reason) {
    engine::Log::writef(engine::LogLevel::Info, "mahjong: refused a move of chair %u: %s", chair, reason);
    // The mover gets his open offer again, with card 0 because nothing new was drawn. His deadline
    // is left alone, so refused moves do not gain him time. In the other phases a refusal is only
    // logged.
    if (m_phase == Phase::Turn && chair == m_current) {
        sendTo(chair, CMD_S_SendCard{0, m_seats[chair].offer, chair, 0});
    }
}

// The way in for a person's commands. They are logged before they are judged, so refused ones are
// in the log too and a replay repeats the refusals. The server's own moves go straight to apply():
// they follow from the clock line, and logging them as inputs would play them twice.
bool MahjongTable::onCommand(uint16_t chair, uint16_t sub, const void* data, size_t size, int64_t now) {
    if (m_log != nullptr && inHand() && chair < CHAIRS) m_log->input(now, chair, sub, data, size);
    return apply(chair, sub, data, size, now);
}

// Checks a command against the phase, the mover and his cards, and only then changes anything.
// False means that the move was refused and the hand stands as before.
bool MahjongTable::apply(uint16_t chair, uint16_t sub, const void* data, size_t size, int64_t now) {
    if (chair >= CHAIRS || !inHand()) {
        engine::Log::writef(engine::LogLevel::Info, "mahjong: a game command (200,%u) outside a hand", sub);
        return false;
    }
    Seat& seat = m_seats[chair];
    if (sub == SUB_C_OUT_CARD) {
        const auto command = decodeClientOutCard(data, size);
        // refuse() returns nothing; the comma makes the statement return false after it has run.
        if (!command) return refuse(chair, "unreadable discard"), false;
        const uint8_t card = command->cardData;
        if (m_phase != Phase::Turn || chair != m_current) return refuse(chair, "not his turn"), false;
        // A flower arrives as a discard but is laid out instead: it opens no claims, and the chair
        // draws a replacement and stays on turn.
        if (isFlower(card)) {
            if (std::find(seat.heldFlowers.begin(), seat.heldFlowers.end(), card) == seat.heldFlowers.end())
                return refuse(chair, "flower not held"), false;
            seat.due = NEVER;
            layOutFlower(chair, card, false, now);
            return true;
        }
        if (!seat.heldFlowers.empty()) return refuse(chair, "a flower must be laid out first"), false;
        // The validity test has to come first, as indexOf of a card such as 0 would lie outside
        // the counts.
        if (!logic().IsValidCard(card) || seat.counts[indexOf(card)] == 0)
            return refuse(chair, "card not held"), false;
        // A ready hand is fixed, so it can only pass on the card it has just drawn.
        if (seat.locked && card != seat.drawn)
            return refuse(chair, "a ready hand discards its drawn card"), false;
        seat.due = NEVER;
        discard(chair, card, now);
        return true;
    }
    if (sub == SUB_C_XIAO_HU) {
        if (!decodeClientXiaoHu(data, size)) return refuse(chair, "unreadable small win"), false;
        if (m_phase != Phase::SmallWin || seat.answered || seat.offer != ACTION_XIAO_HU)
            return refuse(chair, "no small win offered"), false;
        // Marked as answered before finishSmallWins looks, which would otherwise go on waiting for
        // this very chair.
        seat.answered = true, seat.offer = 0, seat.due = NEVER;
        seat.smallWinDeclared = true;
        if (m_log != nullptr) m_log->event("small-win %u %08x", chair, seat.smallWinBits);
        // Every other chair pays 2 for each pattern. Two patterns at a table of four cost the
        // others 4 each and bring the declarer 12, so the changes add up to zero.
        const int64_t patterns = smallWinCount(seat.smallWinBits);
        std::array<int64_t, CHAIRS> changes{};
        for (uint16_t other = 0; other < CHAIRS; ++other) {
            if (other == chair) continue;
            changes[other] -= 2 * patterns;
            changes[chair] += 2 * patterns;
        }
        // Kept apart from the gang scores, because the end record also shows the small-win part on
        // its own.
        for (uint16_t c = 0; c < CHAIRS; ++c) m_smallWinScores[c] += changes[c];
        sendScoreChanges(changes);
        finishSmallWins(now);
        return true;
    }
    if (sub != SUB_C_OPERATE_CARD) return refuse(chair, "unknown game command"), false;
    const auto command = decodeClientOperateCard(data, size);
    if (!command) return refuse(chair, "unreadable operation"), false;
    const uint8_t code = command->operateCode;
    const uint8_t card = command->operateCard;

    if (m_phase == Phase::SmallWin) {
        // Here this command can only pass, with code 0; declaring a small win has a command of its
        // own, handled above.
        if (seat.answered || code != 0) return refuse(chair, "no small win to pass"), false;
        seat.answered = true, seat.offer = 0, seat.due = NEVER;
        finishSmallWins(now);
        return true;
    }
    if (m_phase == Phase::Claim) {
        if (seat.answered) return refuse(chair, "no claim offered"), false;
        // A code that was not offered counts as a pass, as does [0, 0].
        const bool single = code == ACTION_HU || code == ACTION_GANG || code == ACTION_PENG ||
                            code == ACTION_ZUO_CHI || code == ACTION_ZHONG_CHI || code == ACTION_YOU_CHI;
        // The code must be one single action, so a mix of bits such as gang with peng is a pass
        // even if both were offered. The card in the command is not used: the claim is for
        // m_claimCard.
        seat.answer = (single && (seat.offer & code) == code) ? code : 0;
        if (m_log != nullptr) m_log->event("answer %u %02x", chair, seat.answer);
        // Set before resolveClaims, which counts only answered chairs among the claims and waits
        // for the rest.
        seat.answered = true;
        seat.due = NEVER;
        resolveClaims(now);
        return true;
    }
    // The chair's own turn.
    if (chair != m_current) return refuse(chair, "not his turn"), false;
    if (code == 0) {
        // The deadline keeps running and the offer is gone: the chair can no longer win or gang on
        // this draw and has to discard in the time left.
        seat.offer = 0;  // he goes on to discard
        return true;
    }
    if ((code == ACTION_HU && (seat.offer & ACTION_HU)) != 0) {
        seat.due = NEVER;
        win(chair, chair, seat.drawn, now);
        return true;
    }
    // The offer is compared as a whole before its gang bit is read, so a lone ready-hand offer is
    // not taken for a gang, whatever bits ACTION_TING has.
    if (code == ACTION_GANG && seat.offer != ACTION_TING && (seat.offer & ACTION_GANG)) {
        // The offer says only that some gang is possible. Which card it is comes from the client,
        // so it must be found among the candidates before ownGang changes the melds.
        const auto candidates = gangCandidates(chair);
        if (std::find(candidates.begin(), candidates.end(), card) == candidates.end())
            return refuse(chair, "no gang of that card"), false;
        seat.due = NEVER;
        ownGang(chair, card, now);
        return true;
    }
    if (code == ACTION_TING && seat.offer == ACTION_TING) {
        seat.due = NEVER;
        declareReadyHand(chair, now);
        return true;
    }
    return refuse(chair, "operation not offered"), false;
}

// ---- moves
// -------------------------------------------------------------------------------------------------

void MahjongTable::finishSmallWins(int64_t now) {
    // Called after each answer and does nothing until the last one is in. Then the banker makes
    // the draw that startHand held back.
    for (const Seat& seat : m_seats) {
        if (!seat.answered) return;
    }
    m_phase = Phase::Turn;
    beginDraw(m_setup.banker, false, now);
}

// Opens a chair's turn with a new card, from the front in the normal course or from the back as a
// replacement. All draws after the deal come through here, and so does the drawn hand: a chair
// that should draw from a used-up wall ends it without a winner.
void MahjongTable::beginDraw(uint16_t chair, bool fromBack, int64_t now) {
    if (m_front > m_back) {
        endHand(true, CHAIR_NONE, CHAIR_NONE, 0, 0, 0);
        return;
    }
    m_phase = Phase::Turn;
    m_current = chair;
    // win() reads this to tell a win on a replacement card from one on a normal draw.
    m_replacementDraw = fromBack;
    Seat& seat = m_seats[chair];
    const uint8_t card = fromBack ? takeBack() : takeFront();
    seat.drawn = card;
    if (isFlower(card)) {
        // The flower is held and drawOffers then offers nothing. The chair, or the server once the
        // time is up, lays it out, and that leads back here for a card from the back.
        seat.heldFlowers.push_back(card);
    } else {
        ++seat.counts[indexOf(card)];
    }
    // Closes what is left of the last claim window. It has to come before the new offer is set, as
    // the mover's own seat is cleared as well.
    for (Seat& other : m_seats) other.offer = 0, other.answered = true;
    seat.offer = drawOffers(chair);
    if (m_log != nullptr)
        m_log->event("draw %u %02x%s offers %02x", chair, card, fromBack ? " back" : "", seat.offer);
    for (uint16_t to = 0; to < CHAIRS; ++to) {
        if (to == chair) {
            sendTo(to, CMD_S_SendCard{card, seat.offer, chair, 0});
        } else {
            // The others learn who drew but get 0x01 in place of the card, and no sign of what the
            // mover is offered.
            sendTo(to, CMD_S_SendCard{0x01, 0, chair, 0});
        }
    }
    schedule(chair, now);
}

// A turn that starts with a claimed card instead of a draw. Nothing is offered and drawn is 0, so
// the chair can only discard; a win, a gang or a ready hand has to wait for its next draw.
void MahjongTable::beginTurnAfterClaim(uint16_t chair, int64_t now) {
    m_phase = Phase::Turn;
    m_current = chair;
    m_replacementDraw = false;
    for (Seat& other : m_seats) other.offer = 0, other.answered = true;
    m_seats[chair].drawn = 0;
    schedule(chair, now);
}

// Moves a flower from the hand to the seat's laid-out row, tells everyone and draws the
// replacement. With the wall used up that draw ends the hand.
void MahjongTable::layOutFlower(uint16_t chair, uint8_t flower, bool byServer, int64_t now) {
    Seat& seat = m_seats[chair];
    auto held = std::find(seat.heldFlowers.begin(), seat.heldFlowers.end(), flower);
    if (held == seat.heldFlowers.end()) return;
    seat.heldFlowers.erase(held);
    if (m_log != nullptr) m_log->event("flower %u %02x%s", chair, flower, byServer ? " by-server" : "");
    // A flower the server lays out leaves the connected owner's hand as a discard would; it joins his row
    // of flowers with the message that shows it there.
    if (byServer && !seat.bot) sendTo(chair, CMD_S_OutCard{chair, flower});
    seat.flowers.push_back(flower);
    sendAll(CMD_S_HuaCard{chair, 0, flower});
    beginDraw(chair, true, now);
}

// Puts the card in the row and opens the claim window on it. The common end of a person's discard,
// a time-out, a bot's move and a ready declaration.
void MahjongTable::discard(uint16_t chair, uint8_t card, int64_t now) {
    Seat& seat = m_seats[chair];
    logic().RemoveCard(seat.counts, card);
    // In the row before checkBao runs, so this copy counts among the open ones and may itself
    // cause the bao to change.
    seat.discards.push_back(card);
    seat.drawn = 0;
    seat.offer = 0;
    if (m_log != nullptr) m_log->event("discard %u %02x", chair, card);
    sendAll(CMD_S_OutCard{chair, card});
    checkBao();

    // The phase changes before the deadlines are set below. schedule() would otherwise see a turn
    // still running.
    m_phase = Phase::Claim;
    m_claimDiscarder = chair;
    m_claimCard = card;
    m_current = CHAIR_NONE;
    bool anyOffer = false;
    for (uint16_t other = 0; other < CHAIRS; ++other) {
        Seat& claimant = m_seats[other];
        claimant.offer = claimOffers(other, chair, card);
        // Chairs with nothing to claim count as having passed, so resolveClaims waits only for
        // those with an offer.
        claimant.answered = claimant.offer == 0;
        claimant.answer = 0;
        if (claimant.offer == 0) continue;
        anyOffer = true;
        if (m_log != nullptr) m_log->event("offer %u %02x %02x", other, claimant.offer, card);
        sendTo(other, CMD_S_OperateNotify{other, claimant.offer, card});
        schedule(other, now);
    }
    // With no claim possible the next chair draws within the same call, and no time is spent on an
    // empty window.
    if (!anyOffer) beginDraw(nextChair(chair), false, now);
}

// Run after every answer. Chair 1 discards, chair 2 may chi and chair 3 may peng: if chair 3
// answers peng, rank 2, the chi can no longer beat it and the claim is settled at once; if chair 2
// answers first, its chi waits for chair 3.
void MahjongTable::resolveClaims(int64_t now) {
    // The best answer so far, nearest after the discarder first; settled once no open offer can beat it.
    uint16_t best = CHAIRS;
    int bestRank = 0;
    for (int distance = 1; distance < CHAIRS; ++distance) {
        const uint16_t chair = static_cast<uint16_t>((m_claimDiscarder + distance) % CHAIRS);
        const Seat& seat = m_seats[chair];
        // Strictly greater, so of two equal claims the one nearer after the discarder stands. A
        // pass has rank 0 and is never chosen.
        if (seat.answered && claimRank(seat.answer) > bestRank)
            best = chair, bestRank = claimRank(seat.answer);
    }
    for (int distance = 1; distance < CHAIRS; ++distance) {
        const uint16_t chair = static_cast<uint16_t>((m_claimDiscarder + distance) % CHAIRS);
        const Seat& seat = m_seats[chair];
        if (seat.answered) continue;
        const int potential = claimRank(seat.offer);
        // Distances are counted from the discarder round the table: with four chairs and discarder
        // 3, chair 0 is at 1 and chair 2 at 3. Adding CHAIRS keeps the remainder from going
        // negative.
        const bool nearer = best == CHAIRS || (chair - m_claimDiscarder + CHAIRS) % CHAIRS <
                                                  (best - m_claimDiscarder + CHAIRS) % CHAIRS;
        if (potential > bestRank || (potential == bestRank && nearer && potential > 0)) return;  // wait
    }
    // Chairs that were outbid before they answered lose their deadlines too; otherwise act() would
    // later move for a claim that is over. The answers stay, as the winning one is read below.
    for (Seat& seat : m_seats) seat.due = NEVER, seat.offer = 0, seat.answered = true;
    const uint16_t discarder = m_claimDiscarder;
    const uint8_t card = m_claimCard;
    if (best == CHAIRS) {
        beginDraw(nextChair(discarder), false, now);
        return;
    }
    const uint8_t code = m_seats[best].answer;
    if (code == ACTION_HU) {
        win(best, discarder, card, now);
        return;
    }
    Seat& seat = m_seats[best];
    Seat& giver = m_seats[discarder];
    // The claimed card leaves the row before it joins the meld; left in both places, visibleCopies
    // would count it twice. A win returns above because win() takes the card out itself.
    if (!giver.discards.empty()) giver.discards.pop_back();
    if (code == ACTION_GANG) {
        // Three from the hand, the fourth being the discard. A peng in the same way takes two from
        // the hand.
        const uint8_t three[3] = {card, card, card};
        logic().RemoveCard(seat.counts, three, 3);
    } else if (code == ACTION_PENG) {
        const uint8_t two[2] = {card, card};
        logic().RemoveCard(seat.counts, two, 2);
    } else {
        uint8_t partners[2];
        chiPartners(code, card, partners);
        logic().RemoveCard(seat.counts, partners, 2);
    }
    // The 1 marks the meld as public. The card kept is the claimed one, for a chi as well, so the
    // code is needed to tell which run it is.
    seat.weaves[seat.weaveCount++] = tagWeaveItem{code, card, 1, discarder};
    if (m_log != nullptr) m_log->event("claim %u %02x %02x from %u", best, code, card, discarder);
    // The turn is the claimant's from his result on.
    m_phase = Phase::Turn;
    m_current = best;
    sendAll(CMD_S_OperateResult{best, discarder, code, card});
    // Only after the meld is stored, since the cards that came out of the hand are open from now
    // on.
    checkBao();
    if (code == ACTION_GANG) {
        // Counter 4 takes gangs on a discard and those added to a peng; counter 3 takes concealed
        // ones.
        ++m_counters[best][4];
        std::array<int64_t, CHAIRS> changes{};
        // The discarder alone pays for this gang. The sum is kept for the end in both game types,
        // but the change is announced at once only in type 0.
        changes[discarder] -= 3;
        changes[best] += 3;
        for (uint16_t c = 0; c < CHAIRS; ++c) m_gangScores[c] += changes[c];
        if (m_setup.gameType == 0) sendScoreChanges(changes);
        beginDraw(best, true, now);
        return;
    }
    beginTurnAfterClaim(best, now);
}

// A gang on the chair's own turn. The card must come from gangCandidates: the code takes it that
// there are either four in the hand or one beside a matching peng.
void MahjongTable::ownGang(uint16_t chair, uint8_t card, int64_t now) {
    Seat& seat = m_seats[chair];
    const int index = indexOf(card);
    std::array<int64_t, CHAIRS> changes{};
    bool concealed = false;
    if (seat.counts[index] == 4) {
        concealed = true;
        seat.counts[index] = 0;
        // Stored as not public, which keeps its cards out of visibleCopies and hides them from the
        // other chairs in snapshotFor.
        seat.weaves[seat.weaveCount++] = tagWeaveItem{ACTION_GANG, card, 0, chair};
        ++m_counters[chair][3];
    } else {
        for (uint8_t k = 0; k < seat.weaveCount; ++k) {
            if (seat.weaves[k].weaveKind == ACTION_PENG && seat.weaves[k].centreCard == card) {
                // The peng turns into a gang in place, so the number of melds stays the same and
                // its original giver remains recorded.
                seat.weaves[k].weaveKind = ACTION_GANG;
                break;
            }
        }
        --seat.counts[index];
        ++m_counters[chair][4];
    }
    for (uint16_t other = 0; other < CHAIRS; ++other) {
        if (other == chair) continue;
        // Each other chair pays 2 for a concealed gang or 1 for an added one; at a table of four
        // the mover gets 6 or 3.
        changes[other] -= concealed ? 2 : 1;
        changes[chair] += concealed ? 2 : 1;
    }
    if (m_log != nullptr) m_log->event("gang %u %02x %s", chair, card, concealed ? "concealed" : "added");
    for (uint16_t to = 0; to < CHAIRS; ++to) {
        // A concealed gang is announced to the others with card 0; only its owner is told which
        // card it is.
        const uint8_t shown = (concealed && to != chair) ? 0 : card;
        sendTo(to, CMD_S_OperateResult{chair, chair, ACTION_GANG, shown});
    }
    checkBao();
    for (uint16_t c = 0; c < CHAIRS; ++c) m_gangScores[c] += changes[c];
    if (m_setup.gameType == 0) sendScoreChanges(changes);
    beginDraw(chair, true, now);
}

// Locks the hand for the rest of play, picks the bao if none is set yet, announces both and
// discards. The announcement goes out before the discard, so clients know the hand is ready when
// its card lands.
void MahjongTable::declareReadyHand(uint16_t chair, int64_t now) {
    Seat& seat = m_seats[chair];
    seat.locked = true;
    seat.offer = 0;
    // The whole table shares one bao. The first ready hand sets it and later ones take it as it
    // stands. If no card in the wall fits, it stays 0 and the next ready hand tries again.
    if (m_bao == 0) {
        // The bao: the first card from the back unlike the newest card of his row; it stays in the wall.
        for (int position = m_back; position >= m_front; --position) {
            if (m_wall[size_t(position)] != rowEnd(seat) && !isFlower(m_wall[size_t(position)])) {
                m_bao = m_wall[size_t(position)];
                m_baoPosition = position;
                break;
            }
        }
    }
    if (m_log != nullptr) m_log->event("ready %u bao %02x", chair, m_bao);
    sendAll(CMD_S_OperateResult{chair, chair, ACTION_TING, m_bao});
    sendFlowerTable();
    discard(chair, chooseReadyDiscard(chair), now);
}

// Copies of a card that everyone can see: those in the rows and those in public melds. Concealed
// gangs are left out, so the count gives nothing away when it moves the bao.
int MahjongTable::visibleCopies(uint8_t card) const {
    int copies = 0;
    for (const Seat& seat : m_seats) {
        copies += static_cast<int>(std::count(seat.discards.begin(), seat.discards.end(), card));
        for (uint8_t k = 0; k < seat.weaveCount; ++k) {
            const tagWeaveItem& weave = seat.weaves[k];
            if (weave.publicCard == 0) continue;
            uint8_t cards[4];
            const uint8_t count = logic().GetWeaveCard(weave.weaveKind, weave.centreCard, cards);
            copies += static_cast<int>(std::count(cards, cards + count, card));
        }
    }
    return copies;
}

void MahjongTable::checkBao() {
    // Of four copies one is the bao in the wall, so once three lie open nobody can draw another
    // while that one stays where it is.
    if (m_bao == 0 || visibleCopies(m_bao) < 3) return;
    // The next different card toward the front replaces it.
    for (int position = m_baoPosition - 1; position >= m_front; --position) {
        const uint8_t card = m_wall[size_t(position)];
        // A card that already has three copies open is passed over, as it would have to be
        // replaced straight away. If none fits, the old bao stays.
        if (card != m_bao && !isFlower(card) && visibleCopies(card) < 3) {
            m_bao = card;
            m_baoPosition = position;
            if (m_log != nullptr) m_log->event("bao %02x", m_bao);
            sendAll(CMD_S_ChangeBaoPai{m_bao});
            return;
        }
    }
}

// Scores a winning hand and ends it. For a self-drawn win the provider is the winner himself.
// Callers must have made sure that the hand does win, as nothing here tests it again.
void MahjongTable::win(uint16_t chair, uint16_t provider, uint8_t card, int64_t) {
    Seat& seat = m_seats[chair];
    const bool selfDrawn = chair == provider;
    // A claimed card is not in the hand yet, while a self-drawn one was counted by beginDraw;
    // adding it there too would make one card too many.
    if (!selfDrawn) ++seat.counts[indexOf(card)];
    WinContext context;
    context.selfDrawn = selfDrawn;
    context.gangReplacement = selfDrawn && m_replacementDraw;
    context.lastCard = m_front > m_back;
    context.readyHand = seat.locked;
    context.bao = selfDrawn && seat.locked && m_bao != 0 && card == m_bao;
    const uint32_t rights = winRights(seat.counts, seat.weaves, seat.weaveCount, card, context);
    int value = fanOfRights(rights);
    // In type 1 each laid-out flower adds one to the value.
    if (m_setup.gameType == 1) value += static_cast<int>(seat.flowers.size());
    if (m_setup.gameType == 0) {
        // The birds are the last cards of the wall, which no draw could reach. Each of rank 1, 5
        // or 9 adds one: 0x15, 0x19, 0x12 and 0x21 add three.
        for (size_t k = m_wall.size() - size_t(birdCount()); k < m_wall.size(); ++k) {
            const uint8_t bird = m_wall[k] & 0x0F;
            if (bird == 1 || bird == 5 || bird == 9) ++value;
        }
    }
    if (selfDrawn) {
        ++m_counters[chair][0];
    } else {
        ++m_counters[chair][1];
        ++m_counters[provider][2];
        Seat& giver = m_seats[provider];
        // The winning card now belongs to the winner's hand and leaves the giver's row.
        if (!giver.discards.empty() && giver.discards.back() == card) giver.discards.pop_back();
    }
    // The total the winner takes from this win: a value of 5 is paid by three others when
    // self-drawn, making 15, or once by the giver. endHand splits it over the chairs in the same
    // way.
    const int64_t score = selfDrawn ? 3 * int64_t(value) : int64_t(value);
    if (m_log != nullptr)
        m_log->event("win %u from %u card %02x rights %08x value %d", chair, provider, card, rights, value);
    CMD_S_UserChiHu record{};
    record.chiHuChair = chair;
    record.provideChair = provider;
    record.chiHuCard = card;
    record.chiHuScore = score;
    sendAll(record);
    endHand(false, chair, provider, card, rights, value);
}

// Closes the hand for a win or a used-up wall: adds up the scores, shows all hands and melds,
// names the next banker and reports the result to the sink.
void MahjongTable::endHand(bool drawn, uint16_t winner, uint16_t provider, uint8_t, uint32_t rights,
                           int value) {
    HandResult result;
    result.drawn = drawn;
    result.winner = winner;
    result.provider = provider;
    CMD_S_GameEnd end{};
    std::array<int64_t, CHAIRS> winScores{};
    if (!drawn) {
        if (winner == provider) {
            for (uint16_t other = 0; other < CHAIRS; ++other) {
                if (other == winner) continue;
                winScores[other] -= value;
                winScores[winner] += value;
            }
        } else {
            winScores[provider] -= value;
            winScores[winner] += value;
        }
    }
    for (uint16_t chair = 0; chair < CHAIRS; ++chair) {
        const Seat& seat = m_seats[chair];
        const std::vector<uint8_t> hand = handCards(chair);
        end.cardCount[chair] = static_cast<uint8_t>(std::min<size_t>(hand.size(), HAND_CARD_MAX));
        std::copy_n(hand.begin(), end.cardCount[chair], end.cardData[chair]);
        end.provideChair[chair] = chair == winner ? provider : CHAIR_NONE;
        end.chiHuRight[chair] = chair == winner ? rights : 0;
        end.fanCount[chair] = chair == winner ? value : 0;
        end.secondRight[chair] = seat.smallWinDeclared ? seat.smallWinBits : 0;
        // A drawn hand counts for nothing: gang and small-win points already announced during play
        // are left out as well. After a win all three parts are added, so with a win of -4, gangs
        // of +3 and small wins of -2 a chair ends at -3.
        const int64_t total = drawn ? 0 : winScores[chair] + m_gangScores[chair] + m_smallWinScores[chair];
        end.secondScore[chair] = drawn ? 0 : m_smallWinScores[chair];
        end.gameScore[chair] = total;
        result.scores[chair] = total;
        end.weaveCount[chair] = seat.weaveCount;
        for (uint8_t k = 0; k < seat.weaveCount; ++k) {
            const tagWeaveItem& weave = seat.weaves[k];
            end.weaveItem[chair][k] =
                CMD_WeaveItem{weave.weaveKind, weave.centreCard, weave.publicCard, weave.provideChair};
        }
    }
    if (!drawn) {
        const int birds = birdCount();
        end.birdCount = static_cast<uint8_t>(birds);
        for (int k = 0; k < birds; ++k) end.birdCard[k] = m_wall[m_wall.size() - size_t(birds) + size_t(k)];
    }
    result.counters = m_counters;
    // The banker stays after a drawn hand or his own win. Otherwise the next chair takes over,
    // whoever won.
    result.nextBanker = (drawn || winner == m_setup.banker) ? m_setup.banker : nextChair(m_setup.banker);
    // Set before any message goes out, so whoever reads the table while the end record is sent
    // finds the hand over.
    m_phase = Phase::Ended;
    if (m_log != nullptr) {
        m_log->event("%s scores %lld %lld %lld %lld", drawn ? "drawn" : "end",
                     static_cast<long long>(result.scores[0]), static_cast<long long>(result.scores[1]),
                     static_cast<long long>(result.scores[2]), static_cast<long long>(result.scores[3]));
    }
    for (Seat& seat : m_seats) seat.due = NEVER, seat.offer = 0;
    sendAll(end);
    if (m_sink != nullptr) m_sink->onHandEnded(result);
}

// Sends the points that just changed hands, not running totals. Small wins use this record as well
// as gangs.
void MahjongTable::sendScoreChanges(const std::array<int64_t, CHAIRS>& changes) {
    CMD_S_GangScore record{};
    for (uint16_t chair = 0; chair < CHAIRS; ++chair) record.gangScore[chair] = changes[chair];
    sendAll(record);
}

// Sends the laid-out flowers of all chairs in one record, up to FLOWER_MAX for each, so a client
// can replace what it shows instead of adding to it.
void MahjongTable::sendFlowerTable() {
    CMD_S_UpdateHua record{};
    for (uint16_t chair = 0; chair < CHAIRS; ++chair) {
        const auto& flowers = m_seats[chair].flowers;
        record.huaCount[chair] = static_cast<uint8_t>(std::min<size_t>(flowers.size(), FLOWER_MAX));
        std::copy_n(flowers.begin(), record.huaCount[chair], record.huaCard[chair]);
    }
    sendAll(record);
}

// ---- the server's moves
// --------------------------------------------------------------------------------------

void MahjongTable::act(uint16_t chair, int64_t now) {
    // The move for a chair whose time is up. A bot plays to win, while for a person the server
    // does the least that keeps the hand going: pass, lay out a flower or discard.
    Seat& seat = m_seats[chair];
    const bool bot = playedByServer(chair);
    switch (m_phase) {
        case Phase::SmallWin: {
            uint8_t command[2] = {bot ? ACTION_XIAO_HU : uint8_t(0), 0};
            // Goes through apply() so that the answer is checked and settled just like one sent by
            // a player.
            apply(chair, bot ? SUB_C_XIAO_HU : SUB_C_OPERATE_CARD, command, sizeof command, now);
            return;
        }
        case Phase::Claim: {
            uint8_t code = 0;
            // A person who lets the time run out passes, even on a win. A bot takes a win or a
            // gang whenever offered, but a peng or chi only if it brings the hand closer to
            // complete.
            if (bot) {
                const uint8_t offer = seat.offer;
                if (offer & ACTION_HU) {
                    code = ACTION_HU;
                } else if (offer & ACTION_GANG) {
                    code = ACTION_GANG;
                } else if ((offer & ACTION_PENG) && claimLowersShanten(chair, ACTION_PENG, m_claimCard)) {
                    code = ACTION_PENG;
                } else {
                    for (uint8_t chi : {ACTION_ZUO_CHI, ACTION_ZHONG_CHI, ACTION_YOU_CHI}) {
                        if ((offer & chi) && claimLowersShanten(chair, chi, m_claimCard)) {
                            code = chi;
                            break;
                        }
                    }
                }
            }
            const uint8_t command[2] = {code, 0};
            apply(chair, SUB_C_OPERATE_CARD, command, sizeof command, now);
            return;
        }
        case Phase::Turn: {
            if (chair != m_current) return;
            // A held flower comes first for bots and persons alike, since no discard is allowed
            // while one is in the hand.
            if (!seat.heldFlowers.empty()) {
                layOutFlower(chair, seat.heldFlowers.front(), true, now);
                return;
            }
            if (bot && (seat.offer & ACTION_HU)) {
                win(chair, chair, seat.drawn, now);
                return;
            }
            if (bot && seat.offer != ACTION_TING && (seat.offer & ACTION_GANG)) {
                // The list cannot be empty here: the gang bit is set only when there were
                // candidates, and the hand has not changed since the draw.
                ownGang(chair, gangCandidates(chair).front(), now);
                return;
            }
            if (bot && seat.offer == ACTION_TING) {
                declareReadyHand(chair, now);
                return;
            }
            // Reached by bots with nothing better to do and by persons whose time ran out; an
            // unanswered offer, a win included, lapses here.
            seat.offer = 0;
            const uint8_t card =
                seat.locked && seat.drawn != 0 && !isFlower(seat.drawn) ? seat.drawn : chooseDiscard(chair);
            // A ready hand's discard is automatic, so it is not noted as a time-out.
            if (!bot && !seat.locked) {
                engine::Log::writef(engine::LogLevel::Info,
                                    "mahjong: chair %u timed out; the server discards", chair);
                if (m_log != nullptr) m_log->event("timeout %u", chair);
            }
            discard(chair, card, now);
            return;
        }
        default:
            return;
    }
}

// Tries each kind of card as the discard and keeps the one that leaves the hand closest to
// complete. Ties go to the card with the fewest useful neighbours, then to the higher code, so the
// choice is the same on every replay.
uint8_t MahjongTable::chooseDiscard(uint16_t chair) const {
    const Seat& seat = m_seats[chair];
    uint8_t counts[CARD_INDEX_COUNT];
    std::memcpy(counts, seat.counts, sizeof counts);
    uint8_t best = 0;
    int bestShanten = 99, bestNeighbours = 99;
    for (int i = 0; i < CARD_INDEX_COUNT; ++i) {
        if (counts[i] == 0) continue;
        --counts[i];
        const int value = shanten(counts, seat.weaveCount);
        ++counts[i];
        int neighbours = 0;
        // Counts cards within two ranks in the same suit. Indexes 8 and 9 touch but are 0x09 and
        // 0x11, of different suits, and the division by 9 keeps them apart. From index 27 on a
        // card has no neighbours.
        for (int d = -2; d <= 2; ++d) {
            const int j = i + d;
            if (d != 0 && j >= 0 && j < 27 && j / 9 == i / 9) neighbours += counts[j];
        }
        // Further copies of the card count too, so a pair is kept before a lone card: a 4 beside
        // one 3 and another 4 has two neighbours.
        neighbours += counts[i] - 1;
        const uint8_t card = logic().SwitchToCardData(static_cast<uint8_t>(i));
        if (value < bestShanten || (value == bestShanten && neighbours < bestNeighbours) ||
            (value == bestShanten && neighbours == bestNeighbours && card > best)) {
            best = card, bestShanten = value, bestNeighbours = neighbours;
        }
    }
    return best;
}

// Picks the discard that leaves a ready hand with the most winning cards still to come; equal ones
// go to the higher code.
uint8_t MahjongTable::chooseReadyDiscard(uint16_t chair) const {
    const Seat& seat = m_seats[chair];
    uint8_t counts[CARD_INDEX_COUNT];
    std::memcpy(counts, seat.counts, sizeof counts);
    uint8_t best = 0;
    int bestUnseen = -1;
    for (int i = 0; i < CARD_INDEX_COUNT; ++i) {
        if (counts[i] == 0) continue;
        --counts[i];
        const auto waits = waitingCards(counts, seat.weaveCount);
        int unseen = 0;
        // Four copies less those in this hand and those lying open: a wait with one in the hand
        // and one in a row has two left. A kind that is used up counts 0, not less.
        for (uint8_t wait : waits) unseen += std::max(0, 4 - counts[indexOf(wait)] - visibleCopies(wait));
        ++counts[i];
        // Tested only after the card has been put back, so that the next kind is tried on a full
        // hand. Waits that are all used up still qualify, since bestUnseen starts at -1.
        if (waits.empty()) continue;
        const uint8_t card = logic().SwitchToCardData(static_cast<uint8_t>(i));
        if (unseen > bestUnseen || (unseen == bestUnseen && card > best)) best = card, bestUnseen = unseen;
    }
    return best != 0 ? best : chooseDiscard(chair);
}

// Tells a bot whether a peng or chi is worth taking. The chair must have been offered it, as the
// cards are taken out of the copied counts without a check.
bool MahjongTable::claimLowersShanten(uint16_t chair, uint8_t code, uint8_t card) const {
    const Seat& seat = m_seats[chair];
    uint8_t counts[CARD_INDEX_COUNT];
    std::memcpy(counts, seat.counts, sizeof counts);
    const int before = shanten(counts, seat.weaveCount);
    if (code == ACTION_PENG) {
        counts[indexOf(card)] -= 2;
    } else {
        uint8_t partners[2];
        if (!chiPartners(code, card, partners)) return false;
        --counts[indexOf(partners[0])], --counts[indexOf(partners[1])];
    }
    // After the claim he discards: the best he can reach with one card less.
    int after = 99;
    for (int i = 0; i < CARD_INDEX_COUNT; ++i) {
        if (counts[i] == 0) continue;
        --counts[i];
        // The claimed cards now form one more meld, so the rest is judged with weaveCount + 1. The
        // lowest result over all discards counts.
        after = std::min(after, shanten(counts, static_cast<uint8_t>(seat.weaveCount + 1)));
        ++counts[i];
    }
    // A claim that only keeps the distance is turned down, because it would open part of the hand
    // for no gain.
    return after < before;
}

// ---- attach
// ------------------------------------------------------------------------------------------------

std::vector<CMD_S_OperateResult> MahjongTable::readyHandResults() const {
    // The announcements of all ready hands, built again for someone who joins the table later.
    // They carry the bao as it is now, which may have changed since the hands were declared.
    std::vector<CMD_S_OperateResult> results;
    for (uint16_t chair = 0; chair < CHAIRS; ++chair) {
        if (m_seats[chair].locked) results.push_back(CMD_S_OperateResult{chair, chair, ACTION_TING, m_bao});
    }
    return results;
}

// The table as one chair may see it in the middle of a hand. For a number that is no chair only
// the public part is filled in, with no hand cards and no offer.
CMD_S_StatusPlay MahjongTable::snapshotFor(uint16_t chair) const {
    CMD_S_StatusPlay status{};
    status.bankerChair = m_setup.banker;
    const bool waiting = m_phase == Phase::Claim || m_phase == Phase::SmallWin;
    status.currentChair = waiting ? CHAIR_NONE : m_current;
    status.actionMask = chair < CHAIRS ? m_seats[chair].offer : 0;
    status.leftCardCount = static_cast<uint8_t>(std::max(0, wallCount()));
    status.outCardChair = m_phase == Phase::Claim ? m_claimDiscarder : CHAIR_NONE;
    status.outCardData = m_phase == Phase::Claim ? m_claimCard : 0;
    for (uint16_t c = 0; c < CHAIRS; ++c) {
        const Seat& seat = m_seats[c];
        std::vector<uint8_t> row = seat.discards;
        // The discard being claimed is reported on its own as the out card, so it is left off the
        // end of the row; otherwise it would show twice.
        if (m_phase == Phase::Claim && c == m_claimDiscarder && !row.empty()) row.pop_back();
        status.discardCount[c] = static_cast<uint8_t>(std::min<size_t>(row.size(), DISCARD_MAX));
        std::copy_n(row.begin(), status.discardCount[c], status.discardCard[c]);
        status.weaveCount[c] = seat.weaveCount;
        for (uint8_t k = 0; k < seat.weaveCount; ++k) {
            const tagWeaveItem& weave = seat.weaves[k];
            // Another chair's concealed gang is shown as a gang with card 0, just as it was
            // announced; its owner sees the real card.
            const uint8_t centre = (weave.publicCard == 0 && c != chair) ? 0 : weave.centreCard;
            status.weaveItem[c][k] =
                CMD_WeaveItem{weave.weaveKind, centre, weave.publicCard, weave.provideChair};
        }
        status.huaCount[c] = static_cast<uint8_t>(std::min<size_t>(seat.flowers.size(), FLOWER_MAX));
        std::copy_n(seat.flowers.begin(), status.huaCount[c], status.huaCard[c]);
    }
    if (chair < CHAIRS) {
        const std::vector<uint8_t> hand = handCards(chair);
        status.cardCount = static_cast<uint8_t>(std::min<size_t>(hand.size(), HAND_CARD_MAX));
        std::copy_n(hand.begin(), status.cardCount, status.cardData);
    }
    status.gameType = m_setup.gameType;
    return status;
}

}  // namespace mahjong
