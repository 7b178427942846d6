// Fixed walls for tests: a text file with one wall per line, front to back, as hexadecimal card bytes
// ("#" starts a comment). Hand n of a room takes line n (wrapping around). Each wall must be a whole set:
// the 108 suit cards, or those and the eight flowers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mahjong {

// The walls of a deal file's text; false with a reason (line and what is wrong) when one cannot be used.
bool parseDealFile(const std::string& text, std::vector<std::vector<uint8_t>>& walls, std::string& error);

// True when wall holds every card of a game type's set exactly once per copy.
bool isWholeWall(const std::vector<uint8_t>& wall, uint8_t gameType);

}  // namespace mahjong
