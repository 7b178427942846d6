// The log of one hand: a versioned text of a header (room, players, rules, banker, seed, dice, the wall) and
// then one line per event. Lines starting with ">" (a person's command), "@" (the clock moved the table on)
// and "bot" (a chair handed to or taken back from the server) are the table's inputs; every other line
// (draws, discards, flowers, offers, answers, claims, declarations, time-outs, the win and the scores) is
// what came of them. Replaying the inputs through a fresh table yields every message again, byte for byte.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "devserver/mahjong/MahjongTable.h"

namespace mahjong {

struct HandLogContext {
    uint32_t room = 0;
    uint32_t hand = 0;
    int64_t unixTime = 0;
    std::array<uint32_t, CHAIRS> players{};  // user ids by chair, 0 for none
};

class HandLog {
public:
    static constexpr int VERSION = 1;

    void begin(const HandLogContext& context, const HandSetup& setup, const uint8_t dice[2],
               const std::vector<uint8_t>& wall, int64_t now);
    void input(int64_t now, uint16_t chair, uint16_t sub, const void* data, size_t size);
    void advanced(int64_t now);
    void bot(int64_t now, uint16_t chair, bool on);
    void event(const char* format, ...) __attribute__((format(printf, 2, 3)));

    const std::string& text() const { return m_text; }

private:
    std::string m_text;
};

// Plays the inputs of a logged hand through a fresh table with sink attached. False with a reason when the
// text is not a hand log of this version or a line cannot be read.
bool replayHandLog(const std::string& text, const TableSettings& settings, ITableSink& sink,
                   std::string& error);

}  // namespace mahjong
