// Bots of a game server: when a room's delay has passed, bot accounts take its empty seats and get ready;
// the tables' hands move on with their bots and time-outs, and bots get ready again after a hand.
#include <algorithm>

#include "devserver/GameServer.h"
#include "engine/Log.h"

namespace devserver {
namespace {

using engine::Log;
using engine::LogLevel;

}  // namespace

void GameServer::tick(int64_t nowMilliseconds) {
    tickRooms(nowMilliseconds);
    std::vector<uint32_t> due;
    for (const auto& [number, room] : m_rooms) {
        if (room.botsDue != 0 && nowMilliseconds >= room.botsDue) due.push_back(number);
    }
    for (uint32_t number : due) {
        const auto room = m_rooms.find(number);
        if (room == m_rooms.end()) continue;
        room->second.botsDue = 0;
        fillWithBots(room->second);
    }
    for (uint16_t t = 0; t < m_tables.size(); ++t) {
        Table& table = m_tables[t];
        if (handRunning(t)) {
            if (table.game->nextDeadline() <= nowMilliseconds) table.game->advance(nowMilliseconds);
            continue;
        }
        if (table.botsReadyDue == 0 || nowMilliseconds < table.botsReadyDue) continue;
        table.botsReadyDue = 0;
        for (uint32_t id : table.chairs) {
            const auto user = m_users.find(id);
            if (user == m_users.end() || !user->second.account.bot || user->second.status == US_READY)
                continue;
            user->second.status = US_READY;
            broadcastStatus(user->second);
        }
        startHandIfReady(t);
    }
}

// Bots sit down in every empty chair and get ready; they are accounts of their own with distinct IP texts.
void GameServer::fillWithBots(Room& room) {
    const uint16_t tableId = room.stored.tableId;
    // Bots keep people company: a room nobody sits in is left to its removal, not played by bots alone.
    const std::vector<User*> seated = usersAt(tableId);
    if (std::none_of(seated.begin(), seated.end(), [](const User* user) { return !user->account.bot; }))
        return;
    for (uint16_t c = 0; c < kTableChairs; ++c) {
        if (m_tables[tableId].chairs[c] != 0) continue;
        Account bot;
        bool found = false;
        // The lowest index whose bot is not on this server: the bots of ended rooms serve again, so the
        // database keeps as many bot accounts as seats were ever filled at once, not one per filled seat.
        const uint32_t lastIndex = static_cast<uint32_t>(m_tables.size()) * kTableChairs;
        for (uint32_t index = 1; index <= lastIndex && !found; ++index) {
            const std::string name = "bot-" + std::to_string(m_entry.serverId) + "-" + std::to_string(index);
            const std::string ip = "10." + std::to_string(m_entry.serverId) + "." +
                                   std::to_string(index / 250 % 256) + "." + std::to_string(index % 250 + 1);
            if (m_store.findOrCreateBot(name, "机器人" + std::to_string(index), ip, bot) !=
                AccountStore::Result::Ok) {
                Log::writef(LogLevel::Error, "%s: cannot make a bot: %s", m_name.c_str(),
                            m_store.lastError().c_str());
                return;
            }
            found = m_users.count(bot.userId) == 0;
        }
        if (!found) break;
        User& user = m_users[bot.userId];
        user.account = bot;
        seat(user, tableId, c);
        user.status = US_READY;
        broadcastStatus(user);
    }
    saveRoom(room);
    startHandIfReady(tableId);
}

}  // namespace devserver
