// The winning-rights set: validity of right values and the operators that set, keep and clear rights.
#include "game/mj/ChiHuRight.h"

namespace KXMJ {

bool CChiHuRight::m_bInit = false;
uint32_t CChiHuRight::m_dwRightMask[CChiHuRight::RIGHT_WORD_COUNT] = {};

// The flag keeps later constructions from touching the shared heads. IsValidRight compares against
// head 0, which is zero, so a value is valid when its top four bits are clear.
CChiHuRight::CChiHuRight() : m_rights{} {
    if (!m_bInit) {
        m_bInit = true;
        for (uint32_t& head : m_dwRightMask) head = 0;
    }
}

bool CChiHuRight::GetRightData(uint32_t* out, uint8_t maxCount) const {
    if (maxCount == 0 || out == nullptr) return false;
    out[0] = m_rights[0];
    return true;
}

// A count of 0 is accepted even with a null pointer and leaves the set empty.
bool CChiHuRight::SetRightData(const uint32_t* in, uint8_t count) {
    if (count > RIGHT_WORD_COUNT || (count > 0 && in == nullptr)) return false;
    m_rights[0] = 0;
    for (uint8_t i = 0; i < count; ++i) m_rights[i] = in[i];
    return true;
}

bool CChiHuRight::IsValidRight(uint32_t right) const {
    return (right & GROUP_MASK) == m_dwRightMask[0];
}

// A negated value is stored as its complement: 0xFFFFFFFB becomes 0x4. A value such as 0x10000000
// is valid neither way and changes nothing.
CChiHuRight& CChiHuRight::operator=(uint32_t right) {
    if (IsValidRight(right)) {
        m_rights[0] = right & RIGHT_MASK;
    } else if (IsValidRight(~right)) {
        m_rights[0] = ~right;
    }
    return *this;
}

// A plain value keeps only the rights it names, a negated one removes them: ~0x4 is masked to
// 0x0FFFFFFB, which clears bit 2 and keeps the rest.
CChiHuRight& CChiHuRight::operator&=(uint32_t right) {
    if (IsValidRight(right)) {
        m_rights[0] &= right;
    } else if (IsValidRight(~right)) {
        m_rights[0] &= right & RIGHT_MASK;
    }
    return *this;
}

// Negated values are ignored here, since or-ing one in would set nearly every right.
CChiHuRight& CChiHuRight::operator|=(uint32_t right) {
    if (IsValidRight(right)) m_rights[0] |= right;
    return *this;
}

CChiHuRight CChiHuRight::operator&(uint32_t right) {
    CChiHuRight copy = *this;
    return copy &= right;
}

CChiHuRight CChiHuRight::operator&(uint32_t right) const {
    CChiHuRight copy = *this;
    return copy &= right;
}

CChiHuRight CChiHuRight::operator|(uint32_t right) {
    CChiHuRight copy = *this;
    return copy |= right;
}

CChiHuRight CChiHuRight::operator|(uint32_t right) const {
    CChiHuRight copy = *this;
    return copy |= right;
}

}  // namespace KXMJ
