// The state part of a table-trace line: the client's table writes it after each game message, and the
// bundled server writes it for each person after each message he is sent (his view of the same table), so
// both come from this one formatter and can be compared line by line.
//
//   state S cur C wall W bao B | c0 ting T n N melds K:C:P,... out X,... hua X,... | c1 ... | c2 ...
//   | c3 ... | hand X,...
//
// Cards are two hex digits, melds kind:centre:public; an empty list is "-"; "cur" is -1 for nobody; a
// chair without a seat shows "cN" alone.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "game/mj/GameLogic.h"
#include "game/mj/GameMessages.h"

namespace KXMJ {

struct TraceSeat {
    bool present = false;
    bool ting = false;
    int handCount = 0;
    std::vector<CMD_WeaveItem> melds;
    std::vector<uint8_t> discards;
    std::vector<uint8_t> flowers;
};

struct TraceState {
    int state = 0;
    int currentChair = -1;
    std::string wall;  // as the table shows it; empty: "-"
    uint8_t bao = 0;
    std::array<TraceSeat, PLAYER_COUNT> seats;
    std::vector<uint8_t> hand;  // the local hand
};

std::string formatTraceState(const TraceState& state);

// The fields every trace of the table writes the same way (the replay's trace too): a card as two hex
// digits, a list of cards or melds joined by commas, "-" when it is empty.
std::string traceCard(unsigned card);
std::string traceCards(const std::vector<uint8_t>& cards);
std::string traceMelds(const std::vector<CMD_WeaveItem>& melds);

}  // namespace KXMJ
