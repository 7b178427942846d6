// The game list store.
#include "plaza/ServerListData.h"

#include <cstring>

#include "plaza/TextField.h"

// Stores game types, kinds and servers in three maps keyed by id and tells an optional sink about
// inserts, updates and deletions. Received records are copied into heap items, which keep their
// address until they are deleted or the list is purged. A server item refers to its kind by a
// plain pointer that the list must keep valid. Online counts flow upwards, from servers into their
// kind and from kinds into the grand total.
CGameTypeItem::CGameTypeItem() : CGameListItem(ItemGenre_Type) {
    std::memset(&m_GameType, 0, sizeof m_GameType);
}

CGameKindItem::CGameKindItem() : CGameListItem(ItemGenre_Kind) {
    std::memset(&m_GameKind, 0, sizeof m_GameKind);
}

CGameServerItem::CGameServerItem() : CGameListItem(ItemGenre_Server) {
    std::memset(&m_GameServer, 0, sizeof m_GameServer);
    std::memset(&m_GameMatch, 0, sizeof m_GameMatch);
}

std::string CGameServerItem::GetServerAddr() const {
    return plaza::readTextField(m_GameServer.szServerAddr);
}

std::string CGameServerItem::GetServerName() const {
    return plaza::readTextField(m_GameServer.szServerName);
}

namespace {
std::unique_ptr<CServerListData>& instance() {
    static std::unique_ptr<CServerListData> list;
    return list;
}

// Returns a borrowed pointer, with ownership staying in the map. An unknown id gives null and,
// unlike operator[], adds no entry.
template <typename Map>
typename Map::mapped_type::element_type* find(Map& map, uint16_t id) {
    auto found = map.find(id);
    return found == map.end() ? nullptr : found->second.get();
}

// Walks the map in a circle: with ids 3 and 8, successive calls from the beginning give 3, 8, 3.
// Null comes back only for an empty map, so a caller must count or compare items to know when to
// stop. The position must be a valid iterator of this same map.
template <typename Map>
typename Map::mapped_type::element_type* enumerateRestarting(Map& map, typename Map::iterator& position) {
    if (map.empty()) return nullptr;
    if (position == map.end()) position = map.begin();
    auto* item = position->second.get();
    ++position;
    return item;
}
}  // namespace

CServerListData* CServerListData::shared() {
    if (!instance()) instance() = std::make_unique<CServerListData>();
    return instance().get();
}

// Destroys every item along with the list, so item pointers obtained earlier must not be used
// afterwards.
void CServerListData::purge() {
    instance().reset();
}

// Gives null before the first shared() call and after purge(), for callers that must not create
// the list by asking for it.
CServerListData* CServerListData::existing() {
    return instance().get();
}

bool CServerListData::InsertGameType(const tagGameType* record) {
    if (record == nullptr) return false;
    // A null slot means the id is new. For a known id the record is overwritten inside the
    // existing item, so pointers held elsewhere stay valid and the sink gets an update instead of
    // an insert.
    auto& slot = m_GameTypeItemMap[uint16_t(record->wTypeID)];
    const bool isNew = !slot;
    if (isNew) slot = std::make_unique<CGameTypeItem>();
    std::memcpy(&slot->m_GameType, record, sizeof *record);
    if (m_pIServerListDataSink) {
        if (isNew)
            m_pIServerListDataSink->OnGameItemInsert(slot.get());
        else
            m_pIServerListDataSink->OnGameItemUpdate(slot.get());
    }
    return true;
}

bool CServerListData::InsertGameKind(const tagGameKind* record) {
    if (record == nullptr) return false;
    auto& slot = m_GameKindItemMap[uint16_t(record->wKindID)];
    const bool isNew = !slot;
    if (isNew) slot = std::make_unique<CGameKindItem>();
    std::memcpy(&slot->m_GameKind, record, sizeof *record);
    CGameKindItem* kind = slot.get();
    if (m_pIServerListDataSink) {
        if (isNew)
            m_pIServerListDataSink->OnGameItemInsert(kind);
        else
            m_pIServerListDataSink->OnGameItemUpdate(kind);
    }
    return true;
}

bool CServerListData::InsertGameServer(const tagGameServer* record) {
    if (record == nullptr) return false;
    auto& slot = m_GameServerItemMap[uint16_t(record->wServerID)];
    const bool isNew = !slot;
    if (isNew) slot = std::make_unique<CGameServerItem>();
    CGameServerItem* server = slot.get();
    std::memcpy(&server->m_GameServer, record, sizeof *record);
    // The copied texts may fill their fields completely, so the last byte of each is given up for
    // a terminator.
    server->m_GameServer.szServerAddr[sizeof server->m_GameServer.szServerAddr - 1] = '\0';
    server->m_GameServer.szServerName[sizeof server->m_GameServer.szServerName - 1] = '\0';
    // Looked up on every call because a repeated record may name a different kind; null when that
    // kind is not in the list.
    server->m_pGameKindItem = SearchGameKind(record->wKindID);

    if (!isNew) {
        if (m_pIServerListDataSink) m_pIServerListDataSink->OnGameItemUpdate(server);
        return true;
    }
    // The server is already in the map here, so the recount includes it. The sink therefore hears
    // of the kind's new total before it hears of the new server.
    if (server->m_pGameKindItem) updateKindOnLineCount(server->m_pGameKindItem);
    if (m_pIServerListDataSink) m_pIServerListDataSink->OnGameItemInsert(server);
    return true;
}

bool CServerListData::DeleteGameType(uint16_t typeID) {
    auto found = m_GameTypeItemMap.find(typeID);
    if (found == m_GameTypeItemMap.end()) return false;
    // The sink is told before the erase, while the item still exists; it must drop its pointer
    // during this call.
    if (m_pIServerListDataSink) m_pIServerListDataSink->OnGameItemDelete(found->second.get());
    m_GameTypeItemMap.erase(found);
    return true;
}

bool CServerListData::DeleteGameKind(uint16_t kindID) {
    auto found = m_GameKindItemMap.find(kindID);
    if (found == m_GameKindItemMap.end()) return false;
    if (m_pIServerListDataSink) m_pIServerListDataSink->OnGameItemDelete(found->second.get());
    // Its servers stay; their link must not reach the destroyed kind.
    for (auto& [id, server] : m_GameServerItemMap) {
        if (server->m_pGameKindItem == found->second.get()) server->m_pGameKindItem = nullptr;
    }
    // The erase comes last because the loop above still compares links with the kind's address.
    m_GameKindItemMap.erase(found);
    return true;
}

bool CServerListData::DeleteGameServer(uint16_t serverID) {
    auto found = m_GameServerItemMap.find(serverID);
    if (found == m_GameServerItemMap.end()) return false;
    if (m_pIServerListDataSink) m_pIServerListDataSink->OnGameItemDelete(found->second.get());
    m_GameServerItemMap.erase(found);
    return true;
}

CGameTypeItem* CServerListData::SearchGameType(uint16_t typeID) {
    return find(m_GameTypeItemMap, typeID);
}
CGameKindItem* CServerListData::SearchGameKind(uint16_t kindID) {
    return find(m_GameKindItemMap, kindID);
}
CGameServerItem* CServerListData::SearchGameServer(uint16_t serverID) {
    return find(m_GameServerItemMap, serverID);
}

CGameTypeItem* CServerListData::EmunGameTypeItem(CGameTypeItemMap::iterator& position) {
    return enumerateRestarting(m_GameTypeItemMap, position);
}

CGameKindItem* CServerListData::EmunGameKindItem(CGameKindItemMap::iterator& position) {
    return enumerateRestarting(m_GameKindItemMap, position);
}

// Unlike the type and kind walks, this one gives null at the end and does not restart, so a loop
// from the beginning can run until null. The position has moved on before the item is returned, so
// deleting that server does not invalidate it.
CGameServerItem* CServerListData::EmunGameServerItem(CGameServerItemMap::iterator& position) {
    if (position == m_GameServerItemMap.end()) return nullptr;
    CGameServerItem* item = position->second.get();
    ++position;
    return item;
}

// Stores the given count as it is; the next recount by updateKindOnLineCount() replaces it with
// the sum over the servers.
void CServerListData::SetKindOnLineCount(uint16_t kindID, uint32_t count) {
    CGameKindItem* kind = SearchGameKind(kindID);
    if (kind == nullptr) return;
    kind->m_GameKind.dwOnLineCount = count;
    if (m_pIServerListDataSink) m_pIServerListDataSink->OnGameItemUpdate(kind);
}

void CServerListData::SetServerOnLineCount(uint16_t serverID, uint32_t count) {
    CGameServerItem* server = SearchGameServer(serverID);
    if (server == nullptr) return;
    // The new count must be stored before the recount below, which reads it back from the map. The
    // sink sees the server's update first, then the kind's.
    server->m_GameServer.dwOnLineCount = count;
    if (m_pIServerListDataSink) m_pIServerListDataSink->OnGameItemUpdate(server);
    if (server->m_pGameKindItem) updateKindOnLineCount(server->m_pGameKindItem);
}

// Adds up the total afresh instead of applying a difference, so repeated calls cannot drift.
// Servers with 40 and 25 users give 65; when the first drops to 30, the next call gives 55.
// Servers are matched by the kind id in their record, not by their link.
void CServerListData::updateKindOnLineCount(CGameKindItem* kind) {
    uint32_t total = 0;
    for (auto& [id, server] : m_GameServerItemMap) {
        if (server->m_GameServer.wKindID == kind->m_GameKind.wKindID)
            total += server->m_GameServer.dwOnLineCount;
    }
    kind->m_GameKind.dwOnLineCount = total;
    if (m_pIServerListDataSink) m_pIServerListDataSink->OnGameItemUpdate(kind);
}

// Sums the counts stored in the kinds, so a server whose kind is not in the list adds nothing.
uint32_t CServerListData::GetAllOnLineCount() const {
    uint32_t total = 0;
    for (const auto& [id, kind] : m_GameKindItemMap) total += kind->m_GameKind.dwOnLineCount;
    return total;
}

// Finds the server of a kind with the fewest users online, or null when the kind has none. It
// searches the shared() list, creating an empty one if needed.
CGameServerItem* CServerListData::getGameServerByKind(uint16_t kindID) {
    CServerListData* list = shared();
    CGameServerItem* best = nullptr;
    // The map is ordered by server id, so the first of equal counts has the lowest id.
    for (auto& [id, server] : list->m_GameServerItemMap) {
        if (server->m_GameServer.wKindID != kindID) continue;
        // The strict comparison keeps the earlier server on a tie: with server 3 at 20 users and
        // servers 5 and 9 at 10 each, the result is server 5.
        if (best == nullptr || server->m_GameServer.dwOnLineCount < best->m_GameServer.dwOnLineCount) {
            best = server.get();
        }
    }
    return best;
}

void CServerListData::OnEventListFinish() {
    if (m_pIServerListDataSink) m_pIServerListDataSink->OnGameItemFinish();
}

// The id is passed on without checking that the kind is in the list, so the sink must cope with an
// unknown one.
void CServerListData::OnEventKindFinish(uint16_t kindID) {
    if (m_pIServerListDataSink) m_pIServerListDataSink->OnGameKindFinish(kindID);
}

void CServerListData::SetServerOnLineFinish() {
    if (m_pIServerListDataSink) m_pIServerListDataSink->OnGameItemUpdateFinish();
}

// Reuses the update notice although nothing in the record changes here; an unknown kind is passed
// over silently.
void CServerListData::OnEventDownLoadFinish(uint16_t kindID) {
    CGameKindItem* kind = SearchGameKind(kindID);
    if (kind && m_pIServerListDataSink) m_pIServerListDataSink->OnGameItemUpdate(kind);
}
