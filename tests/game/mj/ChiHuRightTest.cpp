// Winning rights: validity of right values, the set/keep/clear operators and the word copy in and out.
#include <gtest/gtest.h>

#include <vector>

#include "game/mj/ChiHuRight.h"

namespace {

using KXMJ::CChiHuRight;

// The word starts out non-zero, so a GetRightData that returned true without writing would not be
// mistaken for an empty set.
uint32_t word(const CChiHuRight& rights) {
    uint32_t out = 0xDEADBEEF;
    EXPECT_TRUE(rights.GetRightData(&out, 1));
    return out;
}

// Goes through SetRightData, which stores the word unchanged, and not through the assignment
// operator, which interprets the top four bits. A test can therefore start from any bit pattern.
CChiHuRight fromWord(uint32_t value) {
    CChiHuRight rights;
    EXPECT_TRUE(rights.SetRightData(&value, 1));
    return rights;
}

TEST(ChiHuRight, StartsEmpty) {
    CChiHuRight rights;
    EXPECT_TRUE(rights.IsEmpty());
    EXPECT_EQ(word(rights), 0u);
}

TEST(ChiHuRight, RightsOfAWordTestAgainstSingleBits) {
    const CChiHuRight rights = fromWord(0x01000001);
    // The result of & holds the bits common to both sides, so it is non-empty exactly when the
    // tested bit is set.
    EXPECT_FALSE((rights & 0x00000001u).IsEmpty());
    EXPECT_FALSE((rights & 0x01000000u).IsEmpty());
    EXPECT_TRUE((rights & 0x00100000u).IsEmpty());
    CChiHuRight mutableRights = fromWord(0x01000001);
    EXPECT_FALSE((mutableRights & 0x01000000u).IsEmpty());
    EXPECT_EQ(word(mutableRights), 0x01000001u);  // the binary operators leave the operand alone
}

TEST(ChiHuRight, ValidRightsHaveTheTopFourBitsClear) {
    CChiHuRight rights;
    for (uint32_t valid : {0x00000000u, 0x00000001u, 0x0FFFFFFFu, 0x08000000u})
        EXPECT_TRUE(rights.IsValidRight(valid)) << std::hex << valid;
    for (uint32_t invalid : {0x10000000u, 0x80000001u, 0xF0000000u, 0xFFFFFFFFu})
        EXPECT_FALSE(rights.IsValidRight(invalid)) << std::hex << invalid;
}

TEST(ChiHuRight, Operators) {
    struct Row {
        const char* name;
        uint32_t start;
        char op;
        uint32_t operand;
        uint32_t result;
    };
    // An operand with its top four bits clear is a plain right; with all four set it is a negated
    // one. ~0x5 is 0xFFFFFFFA, so assigning it stores 0x5. With &, ~0x1 clears a bit: 0x7 becomes
    // 0x6. With |, a negated right adds nothing. Operands whose top bits are mixed leave the value
    // as it was.
    const std::vector<Row> rows = {
        {"assign a right", 0x3, '=', 0x00000005, 0x00000005},
        {"assign a negated right", 0x3, '=', ~0x00000005u, 0x00000005},
        {"assign mixed top bits", 0x3, '=', 0x80000001, 0x3},
        {"keep", 0x7, '&', 0x00000005, 0x00000005},
        {"clear with a negated right", 0x7, '&', ~0x00000001u, 0x00000006},
        {"keep with mixed top bits", 0x7, '&', 0x30000001, 0x7},
        {"add", 0x1, '|', 0x01000000, 0x01000001},
        {"add a negated right", 0x1, '|', ~0x00000002u, 0x1},
        {"add with mixed top bits", 0x1, '|', 0x10000002, 0x1},
    };
    for (const Row& row : rows) {
        CChiHuRight compound = fromWord(row.start);
        const CChiHuRight original = fromWord(row.start);
        CChiHuRight binary;
        switch (row.op) {
            case '=':
                // Assignment has no two-operand form, so the result is copied to let the shared
                // checks below cover this case too.
                compound = row.operand;
                binary = compound;
                break;
            case '&':
                compound &= row.operand;
                binary = original & row.operand;
                break;
            default:
                compound |= row.operand;
                binary = original | row.operand;
                break;
        }
        EXPECT_EQ(word(compound), row.result) << row.name;
        EXPECT_EQ(word(binary), row.result) << row.name;
        // The two-operand forms must not change their left side.
        EXPECT_EQ(word(original), row.start) << row.name;
    }
}

TEST(ChiHuRight, WordCopyInAndOut) {
    CChiHuRight rights = fromWord(0x00000042);
    uint32_t out = 7;
    // A zero length is refused when reading but accepted when writing, where it empties the set.
    // Lengths above one word are refused too, and a refused call leaves its target alone: out
    // stays 7 and the rights stay 0x42.
    EXPECT_FALSE(rights.GetRightData(&out, 0));
    EXPECT_EQ(out, 7u);
    uint32_t two[2] = {1, 2};
    EXPECT_FALSE(rights.SetRightData(two, 2));
    EXPECT_EQ(word(rights), 0x42u);
    EXPECT_TRUE(rights.SetRightData(two, 0));
    EXPECT_TRUE(rights.IsEmpty());
    uint32_t full = 0xF0000001;  // a word read from the wire is taken as it is
    EXPECT_TRUE(rights.SetRightData(&full, 1));
    EXPECT_EQ(word(rights), 0xF0000001u);
    rights.SetEmpty();
    EXPECT_TRUE(rights.IsEmpty());
}

}  // namespace
