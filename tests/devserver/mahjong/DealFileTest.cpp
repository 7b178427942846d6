// Deal files: whole walls of either type are read, anything else is refused with its line.
#include <gtest/gtest.h>

#include <cstdio>

#include "devserver/mahjong/DealFile.h"
#include "game/mj/GameLogic.h"

namespace {

// Builds deal-file text from the game's own card set and checks what the parser returns or which
// reason it gives. The plain line holds 108 cards, and the flower cards 41 to 48 bring it to 116.
// Each card takes three characters, two digits and a space, which with the terminating null
// exactly fill the four-byte buffer.
std::string wallLine(bool flowers) {
    std::string line;
    char byte[4];
    for (uint8_t card : KXMJ::CGameLogic::m_cbCardDataArray) {
        std::snprintf(byte, sizeof byte, "%02x ", card);
        line += byte;
    }
    if (flowers) line += "41 42 43 44 45 46 47 48";
    return line;
}

TEST(DealFile, WholeWallsOfEitherTypeAreRead) {
    std::vector<std::vector<uint8_t>> walls;
    std::string error;
    ASSERT_TRUE(mahjong::parseDealFile(
        "# two hands\n" + wallLine(false) + "\n\n" + wallLine(true) + " # flowers\n", walls, error))
        << error;
    ASSERT_EQ(walls.size(), 2u);
    EXPECT_EQ(walls[0].size(), 108u);
    EXPECT_EQ(walls[1].size(), 116u);
    // The second argument is the game type: the same 116 cards are whole for type 1 but not for
    // type 0.
    EXPECT_TRUE(mahjong::isWholeWall(walls[1], 1));
    EXPECT_FALSE(mahjong::isWholeWall(walls[1], 0));
}

TEST(DealFile, BrokenWallsAreRefusedWithTheirLine) {
    const std::string whole = wallLine(false);
    // Cutting three characters removes one card with its trailing space, leaving 107. The leading
    // newline in the hexadecimal case shows that blank lines count towards the reported line
    // number.
    const struct {
        const char* name;
        std::string text;
        const char* reason;
    } cases[] = {
        {"empty", "# nothing\n", "no wall"},
        {"a card short", whole.substr(0, whole.size() - 3), "line 1: not a whole set of 107"},
        {"a fifth copy", whole + " 01", "line 1: not a whole set of 109"},
        {"not hexadecimal", "\n" + whole.substr(0, 3) + "zz", "line 2: \"zz\" is not a card byte"},
        {"three digits", "101", "\"101\" is not a card byte"},
    };
    for (const auto& c : cases) {
        std::vector<std::vector<uint8_t>> walls;
        std::string error;
        EXPECT_FALSE(mahjong::parseDealFile(c.text, walls, error)) << c.name;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
    }
}

}  // namespace
