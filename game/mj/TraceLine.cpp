// The table trace's state text, one formatter for the client's table and the server's view of a person.
#include "game/mj/TraceLine.h"

#include <cstdio>

namespace KXMJ {
namespace {

// Turns a table snapshot into one line of text with a fixed order of fields. Cards and melds both
// pass through the list template, which joins the items with commas and gives "-" for none, so no
// field is ever blank and two lines can be compared as plain text.
template <class Range, class Get>
std::string list(const Range& range, Get get) {
    std::string text;
    for (const auto& item : range) {
        if (!text.empty()) text += ",";
        text += get(item);
    }
    return text.empty() ? "-" : text;
}

}  // namespace

// Keeps the low byte alone, padded to two digits: 5 gives "05".
std::string traceCard(unsigned card) {
    char text[8];
    std::snprintf(text, sizeof text, "%02x", card & 0xFF);
    return text;
}

std::string traceCards(const std::vector<uint8_t>& cards) {
    return list(cards, [](uint8_t card) { return traceCard(card); });
}

// Kind and centre are hex, the last part decimal: kind 8, centre 0x21 and public 1 give "08:21:1".
std::string traceMelds(const std::vector<CMD_WeaveItem>& melds) {
    return list(melds, [](const CMD_WeaveItem& meld) {
        return traceCard(meld.weaveKind) + ":" + traceCard(meld.centreCard) + ":" +
               std::to_string(meld.publicCard);
    });
}

std::string formatTraceState(const TraceState& state) {
    std::string line = "state " + std::to_string(state.state) + " cur " + std::to_string(state.currentChair) +
                       " wall " + (state.wall.empty() ? std::string("-") : state.wall) + " bao " +
                       traceCard(state.bao);
    for (size_t chair = 0; chair < state.seats.size(); ++chair) {
        const TraceSeat& seat = state.seats[chair];
        line += " | c" + std::to_string(chair);
        // The chair's label is already written, so later chairs keep their places in the line.
        if (!seat.present) continue;
        line += " ting " + std::to_string(seat.ting ? 1 : 0) + " n " + std::to_string(seat.handCount);
        line += " melds " + traceMelds(seat.melds);
        line += " out " + traceCards(seat.discards) + " hua " + traceCards(seat.flowers);
    }
    return line + " | hand " + traceCards(state.hand);
}

}  // namespace KXMJ
