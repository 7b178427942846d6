// CServerListData: the process-wide store of the login server's game list (types, kinds, servers, with
// online counts and match information), filled by the login mission and read by the game manager and the
// home screen. Items are owned by the maps and keep their identity when a new list overwrites them.
// Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "plaza/CMD_LogonServer.h"

enum enItemGenre {
    ItemGenre_Type = 0,
    ItemGenre_Kind = 1,
    ItemGenre_Server = 4,
    ItemGenre_Inside = 5,
};

class CGameListItem {
public:
    explicit CGameListItem(enItemGenre genre) : m_ItemGenre(genre) {}
    virtual ~CGameListItem() = default;
    virtual uint16_t GetSortID() = 0;

    enItemGenre GetItemGenre() const { return m_ItemGenre; }
    CGameListItem* GetParentListItem() const { return m_pParentListItem; }

protected:
    enItemGenre m_ItemGenre;
    CGameListItem* m_pParentListItem = nullptr;
};

class CGameTypeItem : public CGameListItem {
public:
    CGameTypeItem();
    uint16_t GetSortID() override { return m_GameType.wSortID; }
    tagGameType m_GameType;
};

class CGameKindItem : public CGameListItem {
public:
    CGameKindItem();
    uint16_t GetSortID() override { return m_GameKind.wSortID; }
    tagGameKind m_GameKind;
};

class CGameServerItem : public CGameListItem {
public:
    CGameServerItem();
    uint16_t GetSortID() override { return m_GameServer.wSortID; }
    bool IsMatchRoom() const { return (m_GameServer.wServerType & GAME_GENRE_MATCH) != 0; }
    bool IsPrivateRoom() const { return (m_GameServer.wServerType & GAME_GENRE_PRIVATE) != 0; }
    // The record's texts, each bounded by its field.
    std::string GetServerAddr() const;
    std::string GetServerName() const;

    tagGameServer m_GameServer;
    tagGameMatch m_GameMatch;  // zero until a match list names this server
    bool m_bSignuped = false;
    // The kind of the server's kind id; null while that kind is unknown (and after it is deleted).
    CGameKindItem* m_pGameKindItem = nullptr;
};

class CGameInsideItem : public CGameListItem {
public:
    CGameInsideItem() : CGameListItem(ItemGenre_Inside) {}
    uint16_t GetSortID() override { return 0; }
};

// Changes of the list. All operations have empty default bodies.
class IServerListDataSink {
public:
    virtual void OnGameItemFinish() {}
    virtual void OnGameKindFinish(unsigned short kindID) { (void)kindID; }
    virtual void OnGameItemUpdateFinish() {}
    virtual void OnGameItemInsert(CGameListItem* item) { (void)item; }
    virtual void OnGameItemUpdate(CGameListItem* item) { (void)item; }
    // Called before the item is destroyed.
    virtual void OnGameItemDelete(CGameListItem* item) { (void)item; }

protected:
    ~IServerListDataSink() = default;
};

class CServerListData {
public:
    using CGameTypeItemMap = std::map<uint16_t, std::unique_ptr<CGameTypeItem>>;
    using CGameKindItemMap = std::map<uint16_t, std::unique_ptr<CGameKindItem>>;
    using CGameServerItemMap = std::map<uint16_t, std::unique_ptr<CGameServerItem>>;

    // The singleton, created on first use; purge() destroys it and every item.
    static CServerListData* shared();
    static void purge();
    // The singleton when it exists, else null (callers that must not create it).
    static CServerListData* existing();

    void SetServerListDataSink(IServerListDataSink* sink) { m_pIServerListDataSink = sink; }

    // Insert or update; false for a null record. A server record's texts are terminated within their
    // fields on the way in, so that no reader of the stored record runs past a field.
    bool InsertGameType(const tagGameType* record);
    bool InsertGameKind(const tagGameKind* record);
    bool InsertGameServer(const tagGameServer* record);

    // False for an unknown id; otherwise OnGameItemDelete(item), then the item is destroyed. Deleting a kind
    // clears the kind link of its servers.
    bool DeleteGameType(uint16_t typeID);
    bool DeleteGameKind(uint16_t kindID);
    bool DeleteGameServer(uint16_t serverID);

    CGameTypeItem* SearchGameType(uint16_t typeID);
    CGameKindItem* SearchGameKind(uint16_t kindID);
    CGameServerItem* SearchGameServer(uint16_t serverID);

    // The item at the iterator, then advances. An iterator at the end restarts at the beginning first, so a
    // caller starts at end() and stops when the iterator is back at end(). Null for an empty map.
    CGameTypeItem* EmunGameTypeItem(CGameTypeItemMap::iterator& position);
    CGameKindItem* EmunGameKindItem(CGameKindItemMap::iterator& position);
    // The item at the iterator, then advances; null at the end (no restart). Callers start at begin().
    CGameServerItem* EmunGameServerItem(CGameServerItemMap::iterator& position);

    CGameTypeItemMap& gameTypes() { return m_GameTypeItemMap; }
    CGameKindItemMap& gameKinds() { return m_GameKindItemMap; }
    CGameServerItemMap& gameServers() { return m_GameServerItemMap; }

    void SetKindOnLineCount(uint16_t kindID, uint32_t count);
    void SetServerOnLineCount(uint16_t serverID, uint32_t count);
    uint32_t GetAllOnLineCount() const;

    // Among the servers of the kind the one with the lowest online count, ties to the lowest server id;
    // null when the kind has no server (or the list does not exist yet).
    static CGameServerItem* getGameServerByKind(uint16_t kindID);

    void OnEventListFinish();
    void OnEventKindFinish(uint16_t kindID);
    void SetServerOnLineFinish();
    void OnEventDownLoadFinish(uint16_t kindID);

private:
    // Sets the kind's count to the sum of its servers' counts and reports the update.
    void updateKindOnLineCount(CGameKindItem* kind);

    CGameTypeItemMap m_GameTypeItemMap;
    CGameKindItemMap m_GameKindItemMap;
    CGameServerItemMap m_GameServerItemMap;
    IServerListDataSink* m_pIServerListDataSink = nullptr;
};
