// Reading deal files: every token must be a two-digit card byte, every wall a whole set.
#include "devserver/mahjong/DealFile.h"

#include <map>
#include <sstream>

#include "game/mj/GameLogic.h"

namespace mahjong {

// Turns the text of a deal file into walls, stopping at the first bad line. parseDealFile cuts
// comments, reads each line's words as card bytes and lets isWholeWall compare the result with the
// complete set. That comparison counts copies per card, so order is free while a missing, extra or
// foreign card fails; type 1 adds one each of 0x41 to 0x48.
bool isWholeWall(const std::vector<uint8_t>& wall, uint8_t gameType) {
    std::map<uint8_t, int> expected;
    for (uint8_t card : KXMJ::CGameLogic::m_cbCardDataArray) ++expected[card];
    if (gameType == 1) {
        for (uint8_t flower = 0x41; flower <= 0x48; ++flower) ++expected[flower];
    }
    std::map<uint8_t, int> held;
    for (uint8_t card : wall) ++held[card];
    return held == expected;
}

bool parseDealFile(const std::string& text, std::vector<std::vector<uint8_t>>& walls, std::string& error) {
    walls.clear();
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        // Blank and comment lines count too, so the number in an error matches the file.
        ++number;
        if (const size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::string word;
        std::vector<uint8_t> wall;
        while (words >> word) {
            unsigned value = 0;
            size_t used = 0;
            if (word.size() == 2) {
                try {
                    value = static_cast<unsigned>(std::stoul(word, &used, 16));
                } catch (const std::exception&) {
                    used = 0;
                }
            }
            // used stays 0 for a word of another length, and is 1 for "1g", where stoul stops at
            // the g.
            if (used != 2) {
                error =
                    "line " + std::to_string(number) + ": \"" + word.substr(0, 8) + "\" is not a card byte";
                return false;
            }
            wall.push_back(static_cast<uint8_t>(value));
        }
        if (wall.empty()) continue;
        // The text names no game type, so either set will do.
        if (!isWholeWall(wall, 0) && !isWholeWall(wall, 1)) {
            error = "line " + std::to_string(number) + ": not a whole set of " + std::to_string(wall.size()) +
                    " cards";
            return false;
        }
        walls.push_back(std::move(wall));
    }
    if (walls.empty()) {
        error = "no wall in the deal file";
        return false;
    }
    return true;
}

}  // namespace mahjong
