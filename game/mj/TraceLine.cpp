// The table trace's state text, one formatter for the client's table and the server's view of a person.
#include "game/mj/TraceLine.h"

#include <cstdio>

namespace KXMJ {
namespace {

std::string hex(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02x", value & 0xFF);
    return text;
}

template <class Range, class Get>
std::string list(const Range& range, Get get) {
    std::string text;
    for (const auto& item : range) {
        if (!text.empty()) text += ",";
        text += get(item);
    }
    return text.empty() ? "-" : text;
}

std::string cards(const std::vector<uint8_t>& range) {
    return list(range, [](uint8_t card) { return hex(card); });
}

}  // namespace

std::string formatTraceState(const TraceState& state) {
    std::string line = "state " + std::to_string(state.state) + " cur " + std::to_string(state.currentChair) +
                       " wall " + (state.wall.empty() ? std::string("-") : state.wall) + " bao " +
                       hex(state.bao);
    for (size_t chair = 0; chair < state.seats.size(); ++chair) {
        const TraceSeat& seat = state.seats[chair];
        line += " | c" + std::to_string(chair);
        if (!seat.present) continue;
        line += " ting " + std::to_string(seat.ting ? 1 : 0) + " n " + std::to_string(seat.handCount);
        line += " melds " + list(seat.melds, [](const CMD_WeaveItem& meld) {
                    return hex(meld.weaveKind) + ":" + hex(meld.centreCard) + ":" +
                           std::to_string(meld.publicCard);
                });
        line += " out " + cards(seat.discards) + " hua " + cards(seat.flowers);
    }
    return line + " | hand " + cards(state.hand);
}

}  // namespace KXMJ
