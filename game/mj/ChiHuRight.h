// The set of winning rights of one win: one 32-bit word whose low 28 bits are the rights and whose top 4 bits
// name the word a right value belongs to (always word 0 here). A negated right value clears rights.
#pragma once

#include <cstdint>

namespace KXMJ {

class CChiHuRight {
public:
    static constexpr uint32_t RIGHT_MASK = 0x0FFFFFFF;
    static constexpr uint32_t GROUP_MASK = 0xF0000000;
    static constexpr uint8_t RIGHT_WORD_COUNT = 1;

    CChiHuRight();

    bool IsEmpty() const { return m_rights[0] == 0; }
    void SetEmpty() { m_rights[0] = 0; }
    // Copies the word out; false when maxCount is 0.
    bool GetRightData(uint32_t* out, uint8_t maxCount) const;
    // Takes the word as it is; false when count is above 1.
    bool SetRightData(const uint32_t* in, uint8_t count);
    // A right value is valid when its top 4 bits name word 0.
    bool IsValidRight(uint32_t right) const;

    CChiHuRight& operator=(uint32_t right);
    CChiHuRight& operator&=(uint32_t right);
    CChiHuRight& operator|=(uint32_t right);
    CChiHuRight operator&(uint32_t right);
    CChiHuRight operator&(uint32_t right) const;
    CChiHuRight operator|(uint32_t right);
    CChiHuRight operator|(uint32_t right) const;

private:
    uint32_t m_rights[RIGHT_WORD_COUNT];

    // The group head of each word, filled by the first construction in the process.
    static bool m_bInit;
    static uint32_t m_dwRightMask[RIGHT_WORD_COUNT];
};

}  // namespace KXMJ
