// The seat's player: forwards to the user item, empty values for an empty seat.
#include "game/mj/GamePlayer.h"

#include <cstring>

#include "ui/Utility.h"
#include "ui/WidgetFun.h"

// The seat isn't refreshed here: during base construction a virtual upPlayerInfo call would not
// reach the derived view's override. setUserItem does the refresh later.
GamePlayer::GamePlayer(IClientUserItem* item) : m_pUserItem(item) {}

void GamePlayer::setUserItem(IClientUserItem* item) {
    m_pUserItem = item;
    // Runs after the store, so an override that reads the accessors sees the new item, or the
    // empty values when null was passed.
    upPlayerInfo();
}

uint16_t GamePlayer::GetTableID() const {
    return m_pUserItem ? m_pUserItem->GetTableID() : 0;
}
uint16_t GamePlayer::GetChairID() const {
    return m_pUserItem ? m_pUserItem->GetChairID() : 0;
}
uint8_t GamePlayer::GetUserStatus() const {
    return m_pUserItem ? m_pUserItem->GetUserStatus() : 0;
}
int64_t GamePlayer::GetUserScore() const {
    return m_pUserItem ? m_pUserItem->GetUserScore() : 0;
}
uint16_t GamePlayer::GetFaceID() const {
    return m_pUserItem ? m_pUserItem->GetFaceID() : 0;
}
uint8_t GamePlayer::GetGender() const {
    return m_pUserItem ? m_pUserItem->GetGender() : 0;
}
uint32_t GamePlayer::GetUserID() const {
    return m_pUserItem ? m_pUserItem->GetUserID() : 0;
}
uint32_t GamePlayer::GetGameID() const {
    return m_pUserItem ? m_pUserItem->GetGameID() : 0;
}
tagUserInfo* GamePlayer::GetUserInfo() const {
    return m_pUserItem ? m_pUserItem->GetUserInfo() : nullptr;
}

namespace {
// N is deduced from the array itself, so the read limit follows the field's declared size. A
// char[4] filled with "abcd" and no terminator gives four characters and no read beyond them.
template <size_t N>
std::string fieldText(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}
}  // namespace

std::string GamePlayer::GetHeadHttp() const {
    tagUserInfo* info = GetUserInfo();
    return info ? fieldText(info->szHeadHttp) : std::string();
}

std::string GamePlayer::GetUserIP() const {
    tagUserInfo* info = GetUserInfo();
    return info ? fieldText(info->szUserIP) : std::string();
}

std::string GamePlayer::GetNickName() const {
    if (!m_pUserItem) return {};
    const char* name = m_pUserItem->GetNickName();
    // LEN_NICKNAME caps the raw bytes before conversion, so the UTF-8 result may be longer than
    // that limit.
    return utility::a_u8(std::string(name, strnlen(name, LEN_NICKNAME)));
}

std::string GamePlayer::GetNickNameByLength(size_t length) const {
    return WidgetFun::getCommonString(GetNickName(), length);
}
