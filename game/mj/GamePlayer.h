// One seat's player as the table sees it: a thin wrapper around the session's user item (not owned, null
// while the seat is empty) with accessors that give 0 or "" for an empty seat, and four notifications the
// concrete seat view overrides.
#pragma once

#include <cstdint>
#include <string>

#include "server/ClientUserItem.h"

class GamePlayer {
public:
    explicit GamePlayer(IClientUserItem* item);
    virtual ~GamePlayer() = default;

    virtual void PlayerEnter() {}
    virtual void PlayerLeave() {}
    virtual void upPlayerInfo() {}
    virtual void upPlayerState() {}

    // Stores the item, then refreshes the seat (upPlayerInfo).
    void setUserItem(IClientUserItem* item);
    IClientUserItem* getUserItem(bool flag = true) const {
        (void)flag;
        return m_pUserItem;
    }

    uint16_t GetTableID() const;
    uint16_t GetChairID() const;
    uint8_t GetUserStatus() const;
    int64_t GetUserScore() const;
    uint16_t GetFaceID() const;
    uint8_t GetGender() const;
    uint32_t GetUserID() const;
    uint32_t GetGameID() const;
    tagUserInfo* GetUserInfo() const;
    // The head-image address and the IP text of the user record, each read within its field.
    std::string GetHeadHttp() const;
    std::string GetUserIP() const;
    // The nickname in UTF-8.
    std::string GetNickName() const;
    std::string GetNickNameByLength(size_t length) const;

protected:
    IClientUserItem* m_pUserItem = nullptr;
};
