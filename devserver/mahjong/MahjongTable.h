// One table's hand of mahjong as the bundled game server plays it: a socket-free state machine that takes
// the seated people's game commands and the time, and answers with the game messages each person is to
// receive. Bots (and the server, for people who are offline, locked in a ready hand or out of time) act
// through the same moves after a think time. Everything runs on the caller's thread; the sink is called
// synchronously from startHand, onCommand and advance, never owned, and may be null.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

#include "devserver/mahjong/HandAnalysis.h"
#include "game/mj/GameMessages.h"

namespace mahjong {

constexpr uint16_t CHAIRS = KXMJ::PLAYER_COUNT;
constexpr int64_t NEVER = std::numeric_limits<int64_t>::max();

struct TableSettings {
    int64_t botThinkMilliseconds = 600;
    int64_t turnTimeoutMilliseconds = 16000;
};

class HandLog;
struct HandLogContext;

struct HandSetup {
    uint8_t gameType = 0;   // 0: the 108 suit cards and birds; 1: plus the flowers 0x41..0x48
    uint32_t ruleMask = 1;  // type 0: the lowest of bits 0, 1, 2 gives 2, 4 or 6 birds
    uint16_t banker = 0;
    uint32_t seed = 0;          // the shuffle and the dice
    std::vector<uint8_t> wall;  // a fixed wall from front to back (tests); empty: shuffled from the seed
    std::array<bool, CHAIRS> bots{};
    std::array<uint8_t, 2> dice{};  // 0: thrown from the seed
};

// Per chair: self-drawn wins, discard wins, wins fed, concealed gangs, other gangs; then three zeros.
using HandCounters = std::array<std::array<uint8_t, 8>, CHAIRS>;

struct HandResult {
    bool drawn = true;
    uint16_t winner = KXMJ::CHAIR_NONE;
    uint16_t provider = KXMJ::CHAIR_NONE;
    std::array<int64_t, CHAIRS> scores{};  // sums to 0
    HandCounters counters{};
    uint16_t nextBanker = 0;
};

class ITableSink {
public:
    virtual ~ITableSink() = default;
    // A game message (main command 200) for the person at chair.
    virtual void onGameMessage(uint16_t chair, uint16_t sub, const uint8_t* data, size_t size) {
        (void)chair, (void)sub, (void)data, (void)size;
    }
    // The hand is over; its game end has been sent.
    virtual void onHandEnded(const HandResult& result) { (void)result; }
};

class MahjongTable {
public:
    explicit MahjongTable(TableSettings settings = {});

    void setSink(ITableSink* sink) { m_sink = sink; }
    // The log that records each hand from its start; not owned, null for none.
    void setHandLog(HandLog* log) { m_log = log; }

    // Deals a new hand and sends the start; a hand already running is abandoned.
    void startHand(const HandSetup& setup, int64_t nowMilliseconds);
    void startHand(const HandSetup& setup, int64_t nowMilliseconds, const HandLogContext& context);
    // A person's game command; false when it was refused (one log line; on his turn the turn is offered
    // again).
    bool onCommand(uint16_t chair, uint16_t sub, const void* data, size_t size, int64_t nowMilliseconds);
    // Runs every move of bots and time-outs due by now.
    void advance(int64_t nowMilliseconds);
    // When advance next has something to do; NEVER when nothing waits.
    int64_t nextDeadline() const;
    // A bot (or the server, for an offline person) plays chair from now on, or the person again.
    void setBot(uint16_t chair, bool bot, int64_t nowMilliseconds);

    bool inHand() const { return m_phase != Phase::Idle && m_phase != Phase::Ended; }
    // Drops a running hand without its end (a room dissolved mid-hand); no message is sent.
    void abandon();
    // What a person attaching mid-hand at chair receives: the play snapshot and, first, the ready-hand
    // result of each locked chair.
    CMD_S_StatusPlay snapshotFor(uint16_t chair) const;
    std::vector<CMD_S_OperateResult> readyHandResults() const;

    // Read-only views for tests and traces.
    // True once a hand was dealt (it may have ended since).
    bool dealt() const { return !m_wall.empty(); }
    // The state as a client's table names it: 0 no hand, 2 the small wins of the deal, 3 in play.
    int clientState() const;
    // The chair to act on its turn (the banker during the small wins); CHAIR_NONE in a claim window and
    // without a hand.
    uint16_t turnChair() const;
    int wallCount() const { return m_back - m_front + 1; }
    uint8_t baoCard() const { return m_bao; }
    uint16_t currentChair() const { return m_current; }
    int handCount(uint16_t chair) const;
    uint8_t weaveCount(uint16_t chair) const { return m_seats[chair].weaveCount; }
    const KXMJ::tagWeaveItem* weaves(uint16_t chair) const { return m_seats[chair].weaves; }
    int birdCardCount() const { return birdCount(); }
    const std::vector<uint8_t>& discards(uint16_t chair) const { return m_seats[chair].discards; }
    const std::vector<uint8_t>& flowers(uint16_t chair) const { return m_seats[chair].flowers; }
    bool locked(uint16_t chair) const { return m_seats[chair].locked; }
    uint8_t pendingOffer(uint16_t chair) const { return m_seats[chair].offer; }
    std::vector<uint8_t> handCards(uint16_t chair) const;

private:
    enum class Phase { Idle, SmallWin, Turn, Claim, Ended };

    struct Seat {
        uint8_t counts[KXMJ::CARD_INDEX_COUNT] = {};
        std::vector<uint8_t> heldFlowers;  // drawn or dealt flowers not laid out yet
        std::vector<uint8_t> flowers;      // laid out
        KXMJ::tagWeaveItem weaves[KXMJ::WEAVE_MAX] = {};
        uint8_t weaveCount = 0;
        std::vector<uint8_t> discards;  // the row: claimed cards leave it
        uint8_t drawn = 0;              // the card drawn this turn, 0 after a claim
        bool locked = false;
        bool bot = false;
        uint8_t offer = 0;  // the action mask he may still answer
        bool answered = true;
        uint8_t answer = 0;
        uint32_t smallWinBits = 0;
        bool smallWinDeclared = false;
        int64_t due = NEVER;  // when the server moves for him
    };

    bool apply(uint16_t chair, uint16_t sub, const void* data, size_t size, int64_t now);

    // Moves.
    void beginDraw(uint16_t chair, bool fromBack, int64_t now);
    void beginTurnAfterClaim(uint16_t chair, int64_t now);
    void discard(uint16_t chair, uint8_t card, int64_t now);
    void layOutFlower(uint16_t chair, uint8_t flower, bool byServer, int64_t now);
    void ownGang(uint16_t chair, uint8_t card, int64_t now);
    void declareReadyHand(uint16_t chair, int64_t now);
    void win(uint16_t chair, uint16_t provider, uint8_t card, int64_t now);
    void resolveClaims(int64_t now);
    void finishSmallWins(int64_t now);
    void endHand(bool drawn, uint16_t winner, uint16_t provider, uint8_t card, uint32_t rights, int value);

    // The server's move for a chair whose decision fell due.
    void act(uint16_t chair, int64_t now);
    uint8_t chooseDiscard(uint16_t chair) const;
    uint8_t chooseReadyDiscard(uint16_t chair) const;
    bool claimLowersShanten(uint16_t chair, uint8_t code, uint8_t card) const;

    // Offers.
    uint8_t drawOffers(uint16_t chair) const;
    uint8_t claimOffers(uint16_t chair, uint16_t discarder, uint8_t card) const;
    std::vector<uint8_t> gangCandidates(uint16_t chair) const;
    bool winsWith(uint16_t chair, uint8_t card) const;
    void refuse(uint16_t chair, const char* reason);
    void schedule(uint16_t chair, int64_t now);
    bool playedByServer(uint16_t chair) const;
    // The newest card of his discard row, 0 for none: a ready-hand result takes the bao card off the
    // declarer's row on the clients' tables, so the bao must not be that card (a claimed discard has left
    // the row, and the one before it shows as the newest).
    static uint8_t rowEnd(const Seat& seat);

    // Messages.
    template <typename Record>
    void sendTo(uint16_t chair, const Record& record);
    template <typename Record>
    void sendAll(const Record& record);
    void sendScoreChanges(const std::array<int64_t, CHAIRS>& changes);
    void sendFlowerTable();

    // Cards.
    uint8_t takeFront();
    uint8_t takeBack();
    int visibleCopies(uint8_t card) const;
    void checkBao();
    int birdCount() const;

    TableSettings m_settings;
    ITableSink* m_sink = nullptr;
    HandLog* m_log = nullptr;
    HandSetup m_setup;
    Phase m_phase = Phase::Idle;
    std::array<Seat, CHAIRS> m_seats;
    std::vector<uint8_t> m_wall;
    int m_front = 0;
    int m_back = -1;  // the last drawable card; the birds lie behind it
    uint8_t m_dice[2] = {};
    uint16_t m_current = KXMJ::CHAIR_NONE;
    bool m_replacementDraw = false;
    uint16_t m_claimDiscarder = KXMJ::CHAIR_NONE;
    uint8_t m_claimCard = 0;
    uint8_t m_bao = 0;
    int m_baoPosition = -1;
    std::array<int64_t, CHAIRS> m_gangScores{};
    std::array<int64_t, CHAIRS> m_smallWinScores{};
    HandCounters m_counters{};
};

}  // namespace mahjong
