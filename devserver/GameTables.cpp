// The hands of mahjong at a game server's tables: a hand starts when the four users seated at a room's
// table are ready, the commands of main 200 go to the table's rules engine, its messages to the people
// seated there, and its end adds the scores to the room and the accounts, keeps the hand's log and gets the
// bots ready for the next hand. The server plays the seats of people who are away.
#include <sodium.h>

#include <algorithm>
#include <ctime>
#include <limits>

#include "devserver/GameServer.h"
#include "devserver/mahjong/PersonView.h"
#include "devserver/mahjong/SelfPlay.h"
#include "engine/Log.h"

namespace devserver {
namespace {

using engine::Log;
using engine::LogLevel;

// Runs the hands at the tables, from the check that a room's four users are ready to the booking
// of the result. Starting a hand counts it in the room, fills the setup and hands it to the
// table's engine, which is created at the first hand and then reused. Client commands go into that
// engine, and its messages and the result come back through TableSink, which knows the table's
// number. The end of a hand updates scores and counters, then either ends the room or sets the
// time for the bots to get ready.
constexpr uint8_t kGameStatusPlay = KXMJ::GAME_STATUS_PLAY;

int32_t clampToInt32(int64_t value) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

}  // namespace

void GameServer::TableSink::onGameMessage(uint16_t chair, uint16_t sub, const uint8_t* data, size_t size) {
    m_server.sendGameMessage(m_table, chair, sub, data, size);
}

void GameServer::TableSink::onHandEnded(const mahjong::HandResult& result) {
    m_server.endHand(m_table, result);
}

// The engine is null until the table's first hand, so its presence is tested before it is asked.
bool GameServer::handRunning(uint16_t tableId) const {
    return tableId < m_tables.size() && m_tables[tableId].game != nullptr && m_tables[tableId].game->inHand();
}

// Does nothing unless each condition holds, so it can be called whenever a user or a room may have
// become ready.
void GameServer::startHandIfReady(uint16_t tableId) {
    if (tableId >= m_tables.size() || handRunning(tableId)) return;
    Table& table = m_tables[tableId];
    const auto found = m_rooms.find(table.room);
    if (found == m_rooms.end()) return;
    Room& room = found->second;
    // With totalHands 8, the eighth hand starts at handsPlayed 7; at 8 there is no further hand.
    if (room.voting || room.stored.handsPlayed >= room.stored.totalHands) return;
    std::array<User*, kTableChairs> seated{};
    for (uint16_t c = 0; c < kTableChairs; ++c) {
        const auto user = m_users.find(table.chairs[c]);
        // One empty chair, unknown user or status other than US_READY stops the start, before
        // anything has been changed.
        if (table.chairs[c] == 0 || user == m_users.end() || user->second.status != US_READY) return;
        seated[c] = &user->second;
    }
    const uint32_t hand = room.stored.handsPlayed + 1;
    // Counted at the start and not at the end, so while a hand runs this is its own number;
    // endHand files the log under it.
    room.stored.handsPlayed = hand;
    room.stored.started = true;
    for (User* user : seated) {
        user->status = US_PLAYING;
        broadcastStatus(*user);
    }
    saveRoom(room);
    broadcastRoomInfo(room);

    mahjong::HandSetup setup;
    setup.gameType = room.stored.gameType;
    setup.ruleMask = room.stored.ruleMask;
    setup.banker = table.banker;
    // A configured seed of 0 or more gives each hand a seed derived from it and the hand number; a
    // negative one asks libsodium for a random number.
    setup.seed = m_config.game.seed >= 0 ? mahjong::handSeed(m_config.game.seed, hand) : randombytes_random();
    // Prepared walls are used in turn and start over: with three walls, hand 3 takes index 2 and
    // hand 4 index 0 again.
    if (m_dealtWalls != nullptr && !m_dealtWalls->empty())
        setup.wall = (*m_dealtWalls)[(hand - 1) % m_dealtWalls->size()];
    mahjong::HandLogContext context;
    context.room = room.stored.roomNumber;
    context.hand = hand;
    context.unixTime = static_cast<int64_t>(std::time(nullptr));
    for (uint16_t c = 0; c < kTableChairs; ++c) {
        // The server plays a seat that belongs to a bot or to a user without a connection.
        setup.bots[c] = seated[c]->account.bot || seated[c]->connection == 0;
        context.players[c] = seated[c]->account.userId;
    }
    // The table owns both the engine and its sink. The engine gets a plain pointer, so the sink
    // must stay alive as long as the engine can send through it.
    if (table.game == nullptr) {
        table.game = std::make_unique<mahjong::MahjongTable>(mahjong::TableSettings{
            m_config.game.botThinkMilliseconds, m_config.game.turnTimeoutMilliseconds});
        table.sink = std::make_unique<TableSink>(*this, tableId);
        table.game->setSink(table.sink.get());
    }
    // The records are made from the log, so a recorder keeps it even when logs are not stored.
    table.game->setHandLog(m_config.game.handLog || m_recorder != nullptr ? &table.log : nullptr);
    Log::writef(LogLevel::Info, "%s: room %u hand %u of %u starts, banker chair %u", m_name.c_str(),
                room.stored.roomNumber, hand, room.stored.totalHands, table.banker);
    const int64_t now = EventLoop::nowMilliseconds();
    table.game->startHand(setup, now, context);
    table.game->advance(now);
}

bool GameServer::forwardGameCommand(Connection& connection, uint16_t sub, const void* data, size_t size) {
    User& user = *sessionUser(connection);
    // Late commands are normal when a hand has just ended, so they are logged and ignored and the
    // connection stays open.
    if (!handRunning(user.table) || user.chair >= kTableChairs) {
        Log::writef(LogLevel::Info, "%s: game command (200,%u) of user %u outside a hand; ignored",
                    m_name.c_str(), sub, user.account.userId);
        return true;
    }
    mahjong::MahjongTable& game = *m_tables[user.table].game;
    const int64_t now = EventLoop::nowMilliseconds();
    game.onCommand(user.chair, sub, data, size, now);
    // The command may have ended the hand, so the engine is asked again before it is moved on.
    if (game.inHand()) game.advance(now);
    return !connection.isClosing();
}

// (200,1) CMD_C_OutCard, 1 byte: a discard or a flower laid out.
bool GameServer::onOutCard(Connection& connection, const CMD_C_OutCard& request) {
    return forwardGameCommand(connection, KXMJ::SUB_C_OUT_CARD, &request, sizeof request);
}

// (200,3) CMD_C_OperateCard, 2 bytes: code and card of a claim, an own gang, a ready hand, a win or a pass.
bool GameServer::onOperateCard(Connection& connection, const CMD_C_OperateCard& request) {
    return forwardGameCommand(connection, KXMJ::SUB_C_OPERATE_CARD, &request, sizeof request);
}

// (200,5) CMD_C_XiaoHu, 2 bytes: the small win of a dealt hand.
bool GameServer::onXiaoHu(Connection& connection, const CMD_C_XiaoHu& request) {
    return forwardGameCommand(connection, KXMJ::SUB_C_XIAO_HU, &request, sizeof request);
}

void GameServer::sendGameMessage(uint16_t tableId, uint16_t chair, uint16_t sub, const uint8_t* data,
                                 size_t size) {
    if (tableId >= m_tables.size() || chair >= kTableChairs) return;
    // An empty chair holds 0 and finds no user here, so its message is dropped like that of a bot.
    const auto user = m_users.find(m_tables[tableId].chairs[chair]);
    if (user == m_users.end() || user->second.account.bot) return;
    if (sendTo(user->second, MDM_GF_GAME, sub, data, static_cast<int>(size))) traceSent(user->second, sub);
}

// Writes what a person was sent together with that person's view of the table. Without withHand,
// or at no valid table, the view is made from a null game.
void GameServer::traceSent(const User& user, int sub, bool withHand) {
    if (m_tableTrace == nullptr || user.account.bot) return;
    const mahjong::MahjongTable* game =
        withHand && user.table < m_tables.size() ? m_tables[user.table].game.get() : nullptr;
    m_tableTrace->write(user.account.userId, sub, mahjong::personView(game, user.chair));
}

// Books the result before any message goes out, so the scores sent below already include the hand
// for each seated user.
void GameServer::endHand(uint16_t tableId, const mahjong::HandResult& result) {
    Table& table = m_tables[tableId];
    const auto found = m_rooms.find(table.room);
    if (found == m_rooms.end()) return;
    Room& room = found->second;
    std::vector<User*> seated;
    for (uint16_t c = 0; c < kTableChairs; ++c) {
        // Added in 64 bits and then clamped: 2147483000 plus 1000 stays at 2147483647 and doesn't
        // wrap to a negative score.
        room.stored.scores[c] = clampToInt32(int64_t{room.stored.scores[c]} + result.scores[c]);
        // The counters are single bytes and stop at 255: 250 plus 10 is stored as 255, not 4.
        for (size_t k = 0; k < room.stored.counters[c].size(); ++k)
            room.stored.counters[c][k] =
                static_cast<uint8_t>(std::min(255, room.stored.counters[c][k] + result.counters[c][k]));
        const auto user = m_users.find(table.chairs[c]);
        if (user == m_users.end()) continue;
        user->second.account.score += result.scores[c];
        // A failed write is logged and the hand's end goes on; the score in memory has already
        // been changed.
        if (m_store.addScore(user->second.account.userId, result.scores[c]) != AccountStore::Result::Ok)
            Log::writef(LogLevel::Error, "%s: cannot add the score of user %u: %s", m_name.c_str(),
                        user->second.account.userId, m_store.lastError().c_str());
        seated.push_back(&user->second);
    }
    for (User* viewer : seated) {
        for (User* subject : seated) sendScore(*viewer, *subject);
    }
    for (User* user : seated) {
        // Someone who went offline during the hand keeps that status, as the seat is still waiting
        // for its owner.
        if (user->status == US_PLAYING) user->status = US_SIT;
        broadcastStatus(*user);
    }
    table.banker = result.nextBanker;
    if (m_config.game.handLog && m_store.saveHandLog(room.stored.roomNumber, room.stored.handsPlayed,
                                                     static_cast<int64_t>(std::time(nullptr)),
                                                     table.log.text()) != AccountStore::Result::Ok)
        Log::writef(LogLevel::Error, "%s: cannot keep the log of room %u hand %u: %s", m_name.c_str(),
                    room.stored.roomNumber, room.stored.handsPlayed, m_store.lastError().c_str());
    // The recorder gets the log even when handLog is off and nothing is stored.
    if (m_recorder != nullptr) m_recorder->recordHand(table.log.text());
    Log::writef(LogLevel::Info, "%s: room %u hand %u ended%s", m_name.c_str(), room.stored.roomNumber,
                room.stored.handsPlayed, result.drawn ? " drawn" : "");
    saveRoom(room);
    // After the last hand the room ends and no time is set for the bots.
    if (room.stored.handsPlayed >= room.stored.totalHands) {
        endRoom(room);
        return;
    }
    table.botsReadyDue = EventLoop::nowMilliseconds() + m_config.game.botThinkMilliseconds;
}

// Brings a client back into a running hand: first the ready hands declared so far, then the game
// status, then the scene as seen from its own chair. Returns false when there is no hand to show.
bool GameServer::sendRunningHand(User& user) {
    if (!handRunning(user.table) || user.chair >= kTableChairs) return false;
    const mahjong::MahjongTable& game = *m_tables[user.table].game;
    for (const CMD_S_OperateResult& ready : game.readyHandResults()) {
        const auto bytes = KXMJ::encodeMessage(ready);
        if (sendTo(user, MDM_GF_GAME, CMD_S_OperateResult::SUB, bytes.data(), static_cast<int>(bytes.size())))
            traceSent(user, CMD_S_OperateResult::SUB);
    }
    CMD_GF_GameStatus status{};
    status.cbGameStatus = kGameStatusPlay;
    sendTo(user, MDM_GF_FRAME, SUB_GF_GAME_STATUS, &status, sizeof status);
    const auto scene = KXMJ::encodeMessage(game.snapshotFor(user.chair));
    if (sendTo(user, MDM_GF_FRAME, SUB_GF_GAME_SCENE, scene.data(), static_cast<int>(scene.size())))
        traceSent(user, 1000 + kGameStatusPlay);
    return true;
}

// Hands a seat to the server or back to its owner during a hand. A bot's seat stays with the
// server even when byServer is false; outside a hand nothing happens, since startHandIfReady
// decides this anew for each hand.
void GameServer::setPlayedByServer(const User& user, bool byServer) {
    if (!handRunning(user.table) || user.chair >= kTableChairs) return;
    m_tables[user.table].game->setBot(user.chair, byServer || user.account.bot, EventLoop::nowMilliseconds());
}

}  // namespace devserver
