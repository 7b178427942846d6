// Users of a game-server room and their manager.
#include "server/ClientUserItem.h"

#include <algorithm>
#include <cstring>

// Zeroing sets the user status to US_NULL and empties the texts, so a pooled record carries
// nothing over to its next user.
void CClientUserItem::Clear() {
    std::memset(&m_UserInfo, 0, sizeof m_UserInfo);
    std::memset(&m_CustomFaceInfo, 0, sizeof m_CustomFaceInfo);
    std::memset(m_cbPropertyPackage, 0, sizeof m_cbPropertyPackage);
    std::memset(m_szUserNote, 0, sizeof m_szUserNote);
    m_cbCompanion = 0;
    // Zero would read as a real table or chair number, so "not seated" needs the 0xFFFF markers
    // set after the memset.
    m_UserInfo.wTableID = INVALID_TABLE;
    m_UserInfo.wChairID = INVALID_CHAIR;
}

// Adds weighted ranks: companion value 1, member order 2 and master order 1 give 1000 + 200 +
// 10000 = 11200. A companion value other than 1 adds nothing.
int CClientUserItem::GetImportOrder() const {
    int order = m_cbCompanion == 1 ? 1000 : 0;
    return order + m_UserInfo.cbMemberOrder * 100 + m_UserInfo.cbMasterOrder * 10000;
}

// Fled games count as played, so they also enlarge the divisor that rate() uses.
uint32_t CClientUserItem::GetUserPlayCount() const {
    return m_UserInfo.dwWinCount + m_UserInfo.dwLostCount + m_UserInfo.dwDrawCount + m_UserInfo.dwFleeCount;
}

// Percentage of the games played: a count of 3 in 8 games gives 37.5. With no games it returns 0
// instead of dividing by zero.
float CClientUserItem::rate(uint32_t count) const {
    const uint32_t played = GetUserPlayCount();
    return played == 0 ? 0.0f : float(count) * 100.0f / float(played);
}

// Null keeps the old note, while an empty string erases it. A longer note is cut so that the last
// byte stays 0 as terminator.
void CClientUserItem::SetUserNoteInfo(const char* note) {
    if (note == nullptr) return;
    std::memset(m_szUserNote, 0, sizeof m_szUserNote);
    std::memcpy(m_szUserNote, note, strnlen(note, sizeof m_szUserNote - 1));
}

// Compares addresses only and never dereferences the argument, so null or a pointer to a record no
// longer active just yields null. The update methods use it as their guard.
CClientUserItem* CPlazaUserManager::find(const IClientUserItem* user) const {
    for (const auto& item : m_UserItemActive) {
        if (item.get() == user) return item.get();
    }
    return nullptr;
}

void CPlazaUserManager::ResetUserItem() {
    // The sink may look users up while told of a deletion, so the list stays intact until all are told.
    for (size_t i = 0; i < m_UserItemActive.size(); ++i) {
        if (m_pIUserManagerSink) m_pIUserManagerSink->OnUserItemDelete(m_UserItemActive[i].get());
    }
    // Records are pooled, not freed. A pointer kept from before the reset may later describe a
    // different user.
    for (auto& item : m_UserItemActive) {
        item->Clear();
        m_UserItemStorage.push_back(std::move(item));
    }
    m_UserItemActive.clear();
}

bool CPlazaUserManager::DeleteUserItem(IClientUserItem* user) {
    auto position = std::find_if(m_UserItemActive.begin(), m_UserItemActive.end(),
                                 [user](const auto& item) { return item.get() == user; });
    if (position == m_UserItemActive.end()) return false;
    // The raw pointer stays usable because only the owning pointer moves to storage; the record
    // itself does not move.
    CClientUserItem* item = position->get();
    m_UserItemStorage.push_back(std::move(*position));
    m_UserItemActive.erase(position);
    // The sink is told after the user has left the active list, so searches no longer find it, but
    // before Clear(), so its fields can still be read.
    if (m_pIUserManagerSink) m_pIUserManagerSink->OnUserItemDelete(item);
    item->Clear();
    return true;
}

// A user ID already active has its record overwritten in place, which keeps IDs unique in the list
// and existing pointers valid. Otherwise a pooled record is used before a new one is allocated.
IClientUserItem* CPlazaUserManager::ActiveUserItem(const tagUserInfo& info, const tagCustomFaceInfo& face) {
    CClientUserItem* item = static_cast<CClientUserItem*>(SearchUserByUserID(info.dwUserID));
    if (item == nullptr) {
        if (!m_UserItemStorage.empty()) {
            m_UserItemActive.push_back(std::move(m_UserItemStorage.back()));
            m_UserItemStorage.pop_back();
        } else {
            m_UserItemActive.push_back(std::make_unique<CClientUserItem>());
        }
        item = m_UserItemActive.back().get();
    }
    // Companion and note live outside tagUserInfo, so the copy below would leave the values of an
    // earlier activation.
    item->SetUserCompanion(0);
    item->SetUserNoteInfo("");
    tagUserInfo* target = item->GetUserInfo();
    std::memcpy(target, &info, sizeof info);
    // The incoming texts may fill their arrays completely; forcing the last byte to 0 keeps later
    // string reads inside them.
    target->szNickName[LEN_NICKNAME - 1] = 0;
    target->szGroupName[LEN_GROUP_NAME - 1] = 0;
    target->szUnderWrite[LEN_UNDER_WRITE - 1] = 0;
    std::memcpy(item->GetCustomFaceInfo(), &face, sizeof face);
    if (m_pIUserManagerSink) m_pIUserManagerSink->OnUserItemAcitve(item);
    return item;
}

bool CPlazaUserManager::UpdateUserItemScore(IClientUserItem* user, const tagUserScore& score) {
    if (find(user) == nullptr) return false;
    tagUserInfo* info = user->GetUserInfo();
    // Holds the values before the update, so the sink can compare old with new; the unused fields
    // stay 0.
    tagUserScore last{};
    last.lScore = info->lScore;
    last.lInsure = info->lInsure;
    last.dwWinCount = info->dwWinCount;
    last.dwLostCount = info->dwLostCount;
    last.dwDrawCount = info->dwDrawCount;
    last.dwFleeCount = info->dwFleeCount;
    last.dwExperience = info->dwExperience;
    // Only the fields tagUserScore carries change; grade, second score and loveliness keep their
    // values.
    info->lScore = score.lScore;
    info->lInsure = score.lInsure;
    info->dwWinCount = score.dwWinCount;
    info->dwLostCount = score.dwLostCount;
    info->dwDrawCount = score.dwDrawCount;
    info->dwFleeCount = score.dwFleeCount;
    info->dwExperience = score.dwExperience;
    if (m_pIUserManagerSink) m_pIUserManagerSink->OnUserItemUpdate(user, last);
    return true;
}

// Stores the status as given, US_NULL included. The user stays in the list until DeleteUserItem()
// is called.
bool CPlazaUserManager::UpdateUserItemStatus(IClientUserItem* user, const tagUserStatus& status) {
    if (find(user) == nullptr) return false;
    tagUserInfo* info = user->GetUserInfo();
    const tagUserStatus last{info->wTableID, info->wChairID, info->cbUserStatus};
    info->wTableID = status.wTableID;
    info->wChairID = status.wChairID;
    info->cbUserStatus = status.cbUserStatus;
    if (m_pIUserManagerSink) m_pIUserManagerSink->OnUserItemUpdate(user, last);
    return true;
}

bool CPlazaUserManager::UpdateUserItemAttrib(IClientUserItem* user, const tagUserAttrib& attrib) {
    if (find(user) == nullptr) return false;
    const tagUserAttrib last{user->GetUserCompanion()};
    user->SetUserCompanion(attrib.cbCompanion);
    if (m_pIUserManagerSink) m_pIUserManagerSink->OnUserItemUpdate(user, last);
    return true;
}

bool CPlazaUserManager::UpdateUserCustomFace(IClientUserItem* user, uint32_t customID,
                                             const tagCustomFaceInfo& face) {
    if (find(user) == nullptr) return false;
    user->GetUserInfo()->dwCustomID = customID;
    std::memcpy(user->GetCustomFaceInfo(), &face, sizeof face);
    // Unlike the score, status and attribute updates, this call passes no previous value.
    if (m_pIUserManagerSink) m_pIUserManagerSink->OnUserFaceUpdate(user);
    return true;
}

// Passes the record straight to the sink without looking up the sender, and returns true even when
// no sink is set.
bool CPlazaUserManager::UpdateUserChat(const CMD_GR_S_UserChat* chat) {
    if (m_pIUserManagerSink) m_pIUserManagerSink->OnUserChatUpate(chat);
    return true;
}

bool CPlazaUserManager::UpdateUserExpression(const CMD_GR_S_UserExpression* expression) {
    if (m_pIUserManagerSink) m_pIUserManagerSink->OnUserExpressionUpate(expression);
    return true;
}

// The index is a position in the active list, not an ID: a deletion shifts later users down by
// one. Null past the end can stop a loop.
IClientUserItem* CPlazaUserManager::EnumUserItem(uint16_t index) const {
    return index < m_UserItemActive.size() ? m_UserItemActive[index].get() : nullptr;
}

IClientUserItem* CPlazaUserManager::SearchUserByUserID(uint32_t userID) const {
    for (const auto& item : m_UserItemActive) {
        if (item->GetUserID() == userID) return item.get();
    }
    return nullptr;
}

IClientUserItem* CPlazaUserManager::SearchUserByGameID(uint32_t gameID) const {
    for (const auto& item : m_UserItemActive) {
        if (item->GetGameID() == gameID) return item.get();
    }
    return nullptr;
}

// Exact, case-sensitive match; if several users share a nickname, the one earliest in the list is
// returned.
IClientUserItem* CPlazaUserManager::SearchUserByNickName(const char* nickName) const {
    if (nickName == nullptr) return nullptr;
    for (const auto& item : m_UserItemActive) {
        if (std::strncmp(item->GetNickName(), nickName, LEN_NICKNAME) == 0) return item.get();
    }
    return nullptr;
}
