// Fixed walls for the whole-program claim tests. A wall is built from the cards wanted in the dealt hands
// and the first draws, the rest in an order shuffled from a seed; the table engine itself then plays the
// hand in process as the devserver will (three bots; the guest at chair 0, the banker, moving only by the
// server's time-outs) until the guest is first offered the move under test, takes it as the client will,
// and the move's result is checked. A search over seeds finds a wall where that happens early.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace endtoend {

// A whole wall of the game type's set. hands: per chair (dealt in chair order from the banker, chair 0), the
// cards its 13 begin with; draws: the cards drawn from the front after the deal, in order. The rest of each
// hand and of the wall is filled in an order shuffled from seed; dealt hands get no flower they do not list.
// nullopt when the wanted cards are not part of one set (a fifth copy, a flower in type 0, a hand above
// 13 cards).
std::optional<std::vector<uint8_t>> wallFromHands(uint8_t gameType,
                                                  const std::array<std::vector<uint8_t>, 4>& hands,
                                                  const std::vector<uint8_t>& draws, uint32_t seed);

enum class Move {
    ZuoChi,    // the claimed card lowest in the chi
    ZhongChi,  // in the middle
    YouChi,    // highest
    Peng,
    ExposedGang,    // a claimed gang with three held
    ConcealedGang,  // four in hand, the only gang
    AddedGang,      // a peng taken, then its fourth card chosen among two gangs (the choice state)
    ReadyHand,
    BaoWin,  // a ready hand declared, then the bao drawn
    SmallWin,
    Flower,  // a drawn flower laid out by the guest
    DiscardWin,
    SelfDrawn,
};

// What the in-process play found.
struct Play {
    bool found = false;
    std::string why;            // when not found
    int guestTimeOuts = 0;      // the guest's decisions the server took before the move
    uint8_t card = 0;           // the claimed, gang, flower or winning card
    uint8_t firstCard = 0;      // the added gang: the card of the peng (the same as card)
    std::vector<uint8_t> hand;  // the guest's hand when offered the move
};

// Plays the wall through the table engine with the guest moving as described above.
Play playUntil(const std::vector<uint8_t>& wall, uint8_t gameType, uint32_t ruleMask, Move move);

}  // namespace endtoend
