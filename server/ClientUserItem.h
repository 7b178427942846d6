// The users of a game-server room: CClientUserItem (one user's record, score and seat) and
// CPlazaUserManager (the active users in activation order, an idle pool, change reports to its sink).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "server/CMD_GameServer.h"

// Keeps the room's users in memory and tells one listener about changes to them. Readers see a
// user through the abstract interface, while the concrete item holds the record and derives scores
// and rates from it on demand. The manager owns the items in two vectors, one for active users and
// one for idle items kept for reuse. A pointer handed out therefore names a reusable slot rather
// than one person for good, so callers should not hold it past the user's deletion.
class IClientUserItem {
public:
    virtual ~IClientUserItem() = default;
    virtual int GetImportOrder() const = 0;
    virtual tagUserInfo* GetUserInfo() = 0;
    virtual tagCustomFaceInfo* GetCustomFaceInfo() = 0;
    virtual uint8_t* GetPropertyPackage() = 0;
    virtual uint16_t GetFaceID() const = 0;
    virtual uint32_t GetCustomID() const = 0;
    virtual uint8_t GetGender() const = 0;
    virtual uint32_t GetUserID() const = 0;
    virtual uint32_t GetGameID() const = 0;
    virtual uint32_t GetGroupID() const = 0;
    // Texts are terminated within their 32-byte fields.
    virtual const char* GetNickName() const = 0;
    virtual const char* GetGroupName() const = 0;
    virtual const char* GetUnderWrite() const = 0;
    virtual uint32_t GetUserExperience() const = 0;
    virtual uint32_t GetUserLoveLiness() const = 0;
    virtual uint8_t GetMemberOrder() const = 0;
    virtual uint8_t GetMasterOrder() const = 0;
    virtual uint16_t GetTableID() const = 0;
    virtual uint16_t GetChairID() const = 0;
    virtual uint8_t GetUserStatus() const = 0;
    // The stored score minus USER_SCORE_OFFSET.
    virtual int64_t GetUserScore() const = 0;
    virtual int64_t GetUserGrade() const = 0;
    virtual int64_t GetUserInsure() const = 0;
    virtual uint32_t GetUserWinCount() const = 0;
    virtual uint32_t GetUserLostCount() const = 0;
    virtual uint32_t GetUserDrawCount() const = 0;
    virtual uint32_t GetUserFleeCount() const = 0;
    virtual uint32_t GetUserPlayCount() const = 0;
    // Percent of the play count; 0 when nothing was played.
    virtual float GetUserWinRate() const = 0;
    virtual float GetUserLostRate() const = 0;
    virtual float GetUserDrawRate() const = 0;
    virtual float GetUserFleeRate() const = 0;
    virtual uint8_t GetUserCompanion() const = 0;
    virtual void SetUserCompanion(uint8_t companion) = 0;
    virtual const char* GetUserNoteInfo() const = 0;
    // At most 31 bytes are kept, terminated; null changes nothing.
    virtual void SetUserNoteInfo(const char* note) = 0;
};

class CClientUserItem : public IClientUserItem {
public:
    // The data members have no initialisers of their own, so a field added below stays
    // indeterminate unless Clear sets it too.
    CClientUserItem() { Clear(); }

    int GetImportOrder() const override;
    // Hands out the live record, not a copy: a write through this pointer shows in the getters at
    // once and reaches no sink.
    tagUserInfo* GetUserInfo() override { return &m_UserInfo; }
    tagCustomFaceInfo* GetCustomFaceInfo() override { return &m_CustomFaceInfo; }
    // Points at the first of four bytes and carries no length, so valid indexes are 0 to 3.
    uint8_t* GetPropertyPackage() override { return m_cbPropertyPackage; }
    uint16_t GetFaceID() const override { return m_UserInfo.wFaceID; }
    uint32_t GetCustomID() const override { return m_UserInfo.dwCustomID; }
    uint8_t GetGender() const override { return m_UserInfo.cbGender; }
    uint32_t GetUserID() const override { return m_UserInfo.dwUserID; }
    uint32_t GetGameID() const override { return m_UserInfo.dwGameID; }
    uint32_t GetGroupID() const override { return m_UserInfo.dwGroupID; }
    // The text lives inside the item, so the pointer shows whatever name the record holds later;
    // copy it to keep it.
    const char* GetNickName() const override { return m_UserInfo.szNickName; }
    const char* GetGroupName() const override { return m_UserInfo.szGroupName; }
    const char* GetUnderWrite() const override { return m_UserInfo.szUnderWrite; }
    uint32_t GetUserExperience() const override { return m_UserInfo.dwExperience; }
    uint32_t GetUserLoveLiness() const override { return m_UserInfo.dwLoveLiness; }
    uint8_t GetMemberOrder() const override { return m_UserInfo.cbMemberOrder; }
    uint8_t GetMasterOrder() const override { return m_UserInfo.cbMasterOrder; }
    uint16_t GetTableID() const override { return m_UserInfo.wTableID; }
    uint16_t GetChairID() const override { return m_UserInfo.wChairID; }
    uint8_t GetUserStatus() const override { return m_UserInfo.cbUserStatus; }
    // A stored lScore of USER_SCORE_OFFSET + 500 reads as 500 here. Code that takes lScore through
    // GetUserInfo still sees the offset and must not mix the two forms. Grade and insure are
    // stored without an offset.
    int64_t GetUserScore() const override { return m_UserInfo.lScore - USER_SCORE_OFFSET; }
    int64_t GetUserGrade() const override { return m_UserInfo.lGrade; }
    int64_t GetUserInsure() const override { return m_UserInfo.lInsure; }
    uint32_t GetUserWinCount() const override { return m_UserInfo.dwWinCount; }
    uint32_t GetUserLostCount() const override { return m_UserInfo.dwLostCount; }
    uint32_t GetUserDrawCount() const override { return m_UserInfo.dwDrawCount; }
    uint32_t GetUserFleeCount() const override { return m_UserInfo.dwFleeCount; }
    uint32_t GetUserPlayCount() const override;
    float GetUserWinRate() const override { return rate(m_UserInfo.dwWinCount); }
    float GetUserLostRate() const override { return rate(m_UserInfo.dwLostCount); }
    float GetUserDrawRate() const override { return rate(m_UserInfo.dwDrawCount); }
    float GetUserFleeRate() const override { return rate(m_UserInfo.dwFleeCount); }
    uint8_t GetUserCompanion() const override { return m_cbCompanion; }
    void SetUserCompanion(uint8_t companion) override { m_cbCompanion = companion; }
    const char* GetUserNoteInfo() const override { return m_szUserNote; }
    // A 40-byte note, for example, is stored as its first 31 bytes and a terminator.
    void SetUserNoteInfo(const char* note) override;

    // Everything zero except table and chair (INVALID_TABLE / INVALID_CHAIR).
    void Clear();

private:
    // Shared by the four rate getters so that the guard against dividing by a zero play count sits
    // in one place. With 12 games played, a count of 3 gives 25.
    float rate(uint32_t count) const;

    tagUserInfo m_UserInfo;
    tagCustomFaceInfo m_CustomFaceInfo;
    uint8_t m_cbPropertyPackage[4];
    // Companion and note lie outside tagUserInfo, so copying a new info over the record leaves
    // them untouched. That is why activation has to clear them separately.
    uint8_t m_cbCompanion;
    char m_szUserNote[LEN_USER_NOTE];
};

// Changes of the user list; the update operations receive the values as they were before the update.
class IUserManagerSink {
public:
    virtual void OnUserItemAcitve(IClientUserItem* user) = 0;
    // On a single deletion the item has already left the list but still holds its data, which is
    // cleared after this call. Read what is needed here and drop the pointer.
    virtual void OnUserItemDelete(IClientUserItem* user) = 0;
    virtual void OnUserFaceUpdate(IClientUserItem* user) = 0;
    // The new values are read from user, so a sink can work out the difference from the old ones.
    // The three overloads share one name: a class that overrides just one hides the others for
    // calls made through that class.
    virtual void OnUserItemUpdate(IClientUserItem* user, const tagUserScore& lastScore) = 0;
    virtual void OnUserItemUpdate(IClientUserItem* user, const tagUserStatus& lastStatus) = 0;
    virtual void OnUserItemUpdate(IClientUserItem* user, const tagUserAttrib& lastAttrib) = 0;
    virtual void OnUserChatUpate(const CMD_GR_S_UserChat* chat) = 0;
    virtual void OnUserExpressionUpate(const CMD_GR_S_UserExpression* expression) = 0;

protected:
    // Protected and not virtual, so nobody can delete a sink through this interface; its lifetime
    // stays with the implementer.
    ~IUserManagerSink() = default;
};

class CPlazaUserManager {
public:
    CPlazaUserManager() = default;
    virtual ~CPlazaUserManager() = default;
    CPlazaUserManager(const CPlazaUserManager&) = delete;
    CPlazaUserManager& operator=(const CPlazaUserManager&) = delete;

    // Kept as a plain pointer without ownership, so a sink that goes away first must be replaced
    // here.
    virtual void SetUserManagerSink(IUserManagerSink* sink) { m_pIUserManagerSink = sink; }
    // OnUserItemDelete for every user in list order, then all go to the pool.
    virtual void ResetUserItem();
    // False when the item is not active; else removed (order kept), pooled, reported, then cleared.
    virtual bool DeleteUserItem(IClientUserItem* user);
    // The user with info's id, or a new item appended to the list; info and face copied (texts terminated
    // within their fields), companion and note cleared; reported.
    virtual IClientUserItem* ActiveUserItem(const tagUserInfo& info, const tagCustomFaceInfo& face);
    virtual bool UpdateUserItemScore(IClientUserItem* user, const tagUserScore& score);
    virtual bool UpdateUserItemStatus(IClientUserItem* user, const tagUserStatus& status);
    virtual bool UpdateUserItemAttrib(IClientUserItem* user, const tagUserAttrib& attrib);
    virtual bool UpdateUserCustomFace(IClientUserItem* user, uint32_t customID,
                                      const tagCustomFaceInfo& face);
    virtual bool UpdateUserChat(const CMD_GR_S_UserChat* chat);
    virtual bool UpdateUserExpression(const CMD_GR_S_UserExpression* expression);
    virtual IClientUserItem* EnumUserItem(uint16_t index) const;
    virtual IClientUserItem* SearchUserByUserID(uint32_t userID) const;
    virtual IClientUserItem* SearchUserByGameID(uint32_t gameID) const;
    virtual IClientUserItem* SearchUserByNickName(const char* nickName) const;
    virtual uint32_t GetActiveUserCount() const { return uint32_t(m_UserItemActive.size()); }

private:
    // Turns a caller's read-only interface pointer into the writable concrete type. A const method
    // can return it because constness of the vector does not extend through unique_ptr.
    CClientUserItem* find(const IClientUserItem* user) const;

    // Items are held by pointer, so growing the vector or moving an item to the pool leaves its
    // address unchanged. Positions are not stable: deleting B from A, B, C moves C from index 2 to
    // 1.
    std::vector<std::unique_ptr<CClientUserItem>> m_UserItemActive;
    std::vector<std::unique_ptr<CClientUserItem>> m_UserItemStorage;
    IUserManagerSink* m_pIUserManagerSink = nullptr;
};
