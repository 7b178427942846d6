// The fixture of the whole-program tests: a spawned devserver (free ports, a temporary database and
// data folder, the minimum password cost), the client run headless under a script of this folder, and
// small helpers that read the server's database or speak to it as a loopback client.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/KXLogonScence.h"
#include "engine/FileUtils.h"
#include "engine/Settings.h"
#include "plaza/CMD_LogonServer.h"
#include "plaza/DF.h"
#include "server/CMD_GameServer.h"
#include "tests/app/endtoend/ProcessRun.h"
#include "tests/devserver/DevServerTestSupport.h"

namespace endtoend {

using devserver::LoopbackClient;
using devserver::ReceivedPacket;
using devserver::testing::copy;
using devserver::testing::readFile;
using devserver::testing::recordOf;
using devserver::testing::SpawnedServer;
using devserver::testing::TemporaryDirectory;
using devserver::testing::writeFile;

inline std::string sourceTree() {
    return MJ_ENDTOEND_SOURCE_TREE;
}

// The game ids of the people (not bots) in a devserver database.
inline std::vector<long long> peopleGameIds(const std::string& database) {
    std::vector<long long> ids;
    sqlite3* connection = nullptr;
    if (sqlite3_open_v2(database.c_str(), &connection, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(connection, 2000);
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(connection, "SELECT game_id FROM accounts WHERE is_bot = 0 ORDER BY user_id",
                               -1, &statement, nullptr) == SQLITE_OK) {
            while (sqlite3_step(statement) == SQLITE_ROW) ids.push_back(sqlite3_column_int64(statement, 0));
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(connection);
    return ids;
}

// How many times part stands in text, not overlapping.
inline std::size_t countOf(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// One integer from the server's database (read-only), or -1.
inline long long queryNumber(const std::string& database, const std::string& sql) {
    long long value = -1;
    sqlite3* connection = nullptr;
    if (sqlite3_open_v2(database.c_str(), &connection, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(connection, 2000);
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(connection, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            value = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
    }
    sqlite3_close(connection);
    return value;
}

inline std::string valuesFile(const std::map<std::string, std::string>& strings,
                              const std::map<std::string, int>& ints) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ScriptValue>\n";
    for (const auto& [key, value] : strings)
        xml += "\t<ScriptValueStr Key=\"" + key + "\" Value=\"" + value + "\"/>\n";
    for (const auto& [key, value] : ints)
        xml += "\t<ScriptValueInt Key=\"" + key + "\" Value=\"" + std::to_string(value) + "\"/>\n";
    return xml + "</ScriptValue>\n";
}

inline constexpr int kWait = 5000;

inline bool is(const ReceivedPacket& packet, uint16_t mainCommand, uint16_t subCommand) {
    return packet.mainCommand == mainCommand && packet.subCommand == subCommand;
}

// Reads packets until the pair arrives, answering detect probes meanwhile.
inline std::optional<ReceivedPacket> until(LoopbackClient& client, uint16_t mainCommand,
                                           uint16_t subCommand) {
    for (int packets = 0; packets < 1000; ++packets) {
        std::optional<ReceivedPacket> packet = client.receive(kWait);
        if (!packet || is(*packet, mainCommand, subCommand)) return packet;
        if (is(*packet, 0, 1))
            client.send(0, 1, packet->payload.data(), static_cast<int>(packet->payload.size()));
    }
    return std::nullopt;
}

// The port of game server serverId in the server list a login server sends after a logon; 0 when it is not
// listed.
inline uint16_t gameServerPort(LoopbackClient& login, uint16_t serverId = 1) {
    std::optional<ReceivedPacket> servers = login.receiveUntil(MDM_GP_SERVER_LIST, SUB_GP_LIST_SERVER, kWait);
    uint16_t port = 0;
    for (std::size_t offset = 0; servers && offset + sizeof(tagGameServer) <= servers->payload.size();
         offset += sizeof(tagGameServer)) {
        auto server = net::readRecord<tagGameServer>(servers->payload.data() + offset, sizeof(tagGameServer),
                                                     net::SizeRule::Exact);
        if (server && copy(server->wServerID) == serverId) port = copy(server->wServerPort);
    }
    return port;
}

// Logs user userId (password: its digest) on to the game server of the mahjong kind at port; true once the
// server's private information has arrived.
inline bool logOnToGame(LoopbackClient& game, uint16_t port, uint32_t userId, const std::string& password) {
    if (port == 0 || !game.connect(port)) return false;
    CMD_GR_LogonUserID logon{};
    logon.dwPlazaVersion = 0x06090003;
    logon.dwGameVersion = 0x06060003;
    logon.dwUserID = userId;
    std::strncpy(logon.szPassword, password.c_str(), sizeof logon.szPassword - 1);
    logon.wKindID = 310;
    game.send(MDM_GR_LOGON, SUB_GR_LOGON_USERID, &logon, sizeof logon);
    return until(game, MDM_GR_PRIVATE, SUB_GR_PRIVATE_INFO).has_value();
}

// The guest identity the client stored in its data folder: the account name and the password digest.
struct Guest {
    std::string account;
    std::string password;
};

inline Guest storedGuest(const std::string& dataDir) {
    engine::Settings& settings = engine::Settings::instance();
    settings.setFilePath(dataDir + "/settings.dat");
    Guest guest;
    std::string name = settings.getString(KXLogonScence::kGuestNameKey);
    std::string secret = settings.getString(KXLogonScence::kGuestSecretKey);
    if (!name.empty() && !secret.empty()) guest = {"WeiXin" + name, DF::MD5Encrypt(secret.c_str())};
    settings.setFilePath("");
    return guest;
}

class EndToEndTest : public ::testing::Test {
protected:
    explicit EndToEndTest(std::map<std::string, std::string> overrides = {})
        : m_server(m_directory, overrides) {}

    // Logs the stored guest (of the client data folder dataDir) on to the login server, then to game server
    // 1, creates a private room there (the guest takes its first seat), or joins room joinRoom, and drops
    // the connection: the seat stays the guest's, offline. Returns the room number, 0 on failure (with the
    // reason added to the test's failures).
    uint32_t seatTheGuestInARoomAndDrop(uint8_t gameType = 1, uint32_t ruleMask = 0,
                                        const std::string& dataDir = "client", uint32_t joinRoom = 0) {
        Guest guest = storedGuest(m_directory.file(dataDir));
        if (guest.account.empty()) {
            ADD_FAILURE() << "no guest identity stored";
            return 0;
        }
        LoopbackClient login(devserver::testing::cipherKeys());
        if (!login.connect(m_server.port())) return 0;
        std::vector<unsigned char> logon = devserver::makeLogonRequest(guest.account, guest.password);
        login.send(MDM_GP_LOGON, SUB_GP_LOGON_ACCOUNTS, logon.data(), static_cast<int>(logon.size()));
        std::optional<ReceivedPacket> success = login.receive(kWait);
        if (!success || !is(*success, MDM_GP_LOGON, SUB_GP_LOGON_SUCCESS)) {
            ADD_FAILURE() << "the guest's logon failed";
            return 0;
        }
        const uint32_t userId = copy(recordOf<CMD_GP_LogonSuccess>(*success).dwUserID);
        const uint16_t port = gameServerPort(login);
        login.close();
        if (port == 0) {
            ADD_FAILURE() << "game server 1 is not listed";
            return 0;
        }
        LoopbackClient game(devserver::testing::cipherKeys());
        if (!logOnToGame(game, port, userId, guest.password)) {
            ADD_FAILURE() << "the guest's game logon failed";
            return 0;
        }
        if (joinRoom != 0) {
            const CMD_GR_Join_Private join{joinRoom};
            game.send(MDM_GR_PRIVATE, SUB_GR_JOIN_PRIVATE, &join, sizeof join);
            if (!until(game, MDM_GR_PRIVATE, SUB_GF_PRIVATE_ROOM_INFO)) {
                ADD_FAILURE() << "the guest did not join room " << joinRoom;
                return 0;
            }
            game.close();
            return joinRoom;
        }
        CMD_GR_Create_Private create{};
        create.cbGameType = gameType;
        create.dwRuleMask = ruleMask;
        game.send(MDM_GR_PRIVATE, SUB_GR_CREATE_PRIVATE, &create, sizeof create);
        std::optional<ReceivedPacket> created = until(game, MDM_GR_PRIVATE, SUB_GR_CREATE_PRIVATE_SUCESS);
        if (!created || !until(game, MDM_GR_PRIVATE, SUB_GF_PRIVATE_ROOM_INFO)) {
            ADD_FAILURE() << "no private room was created";
            return 0;
        }
        game.close();
        return copy(recordOf<CMD_GR_Create_Private_Sucess>(*created).dwRoomNum);
    }

    void SetUp() override {
        m_server.addArguments({"--free-ports", "--client-values", m_directory.file("server.xml")});
        ASSERT_TRUE(m_server.start()) << m_server.log();
        for (int i = 0; i < 200 && !std::filesystem::exists(m_directory.file("server.xml")); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_TRUE(std::filesystem::exists(m_directory.file("server.xml"))) << m_server.log();
        writeFile(m_directory.file("play.xml"), valuesFile({}, {{"FreeLogon", 1}}));
    }

    // mahjong-client --headless under script (a file of this folder or tests/app/), with the server's and
    // the guest logon's values and the given extra values files.
    // dataDir: the client's data folder under the test's folder (another one is another guest).
    ProcessResult client(const std::string& script, const std::vector<std::string>& extraValues = {},
                         double timeoutSeconds = 150, const std::vector<std::string>& flags = {},
                         const std::string& dataDir = "client") {
        std::vector<std::string> arguments = {MJ_CLIENT_BINARY, "--headless",
                                              "--data-dir",     m_directory.file(dataDir),
                                              "--values",       m_directory.file("server.xml"),
                                              "--values",       m_directory.file("play.xml"),
                                              "--script",       script,
                                              "--log-level",    "info"};
        arguments.insert(arguments.end(), flags.begin(), flags.end());
        for (const std::string& file : extraValues) {
            arguments.push_back("--values");
            arguments.push_back(file);
        }
        return runProgram(arguments, {{"SDL_AUDIODRIVER", "dummy"}}, m_directory.path(), timeoutSeconds);
    }

    static std::string script(const std::string& name) {
        return sourceTree() + "/tests/app/endtoend/" + name;
    }

    TemporaryDirectory m_directory;
    SpawnedServer m_server;
};

}  // namespace endtoend
