// Game-server relay rate of mahjong-devserver on one core: the server runs as a child process pinned to one
// processor; four loopback clients log on to game server 1 and sit at one table, then each iteration one of
// them sends a volley of chat lines and all four read every relayed line. Reported as relayed chat records
// delivered per second.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "devserver/LoopbackClient.h"
#include "net/Cipher.h"
#include "net/DeploymentConfig.h"
#include "net/WireRecord.h"
#include "plaza/CMD_LogonServer.h"
#include "server/CMD_GameServer.h"

namespace {

// One iteration delivers 4 x 200 = 800 relayed lines, since the sender reads its own lines back
// too.
constexpr int kPlayers = 4;
constexpr int kVolley = 200;
constexpr int kWait = 10000;
// Registration and the game-server logon both send this string, so the two must stay the same.
const std::string kPassword = "e14fcd72fc01736928c70c08a0328de5";

std::string benchConfig() {
    std::ifstream shipped(std::string(MJ_BENCH_SOURCE_TREE) + "/devserver/devserver.conf");
    std::ostringstream result;
    std::string line;
    while (std::getline(shipped, line)) {
        // The shipped server lines and bot setting give way to the ones appended below. With one
        // server line left, the first entry of the server list is the one the bench needs.
        if (line.rfind("password_strength", 0) == 0 || line.rfind("server.", 0) == 0 ||
            line.rfind("bots", 0) == 0)
            continue;
        result << line << "\n";
    }
    result << "password_strength = minimum\nbots = off\nserver.1 = 310, 8, 0, 1, bench\n";
    return result.str();
}

// Registers an account through the login server; returns its user id and the game server's port.
bool registerAccount(const net::CipherKeys& keys, uint16_t loginPort, const std::string& account,
                     uint32_t& userId, uint16_t& gamePort) {
    // This connection lives only for the registration; the player's game connection is a separate
    // client. Use the two outputs only after a true result, as userId may already be written when
    // a later step fails.
    devserver::LoopbackClient client(keys);
    if (!client.connect(loginPort)) return false;
    const auto request = devserver::makeRegisterRequest(account, kPassword, account);
    client.send(MDM_GP_LOGON, SUB_GP_REGISTER_ACCOUNTS, request.data(), static_cast<int>(request.size()));
    auto success = client.receive(kWait);
    if (!success || success->subCommand != SUB_GP_LOGON_SUCCESS) return false;
    // The success record is followed by its extension entries; the list holds whole server records.
    const auto record = net::readRecord<CMD_GP_LogonSuccess>(
        success->payload.data(), static_cast<long>(success->payload.size()), net::SizeRule::AtLeast);
    if (!record) return false;
    userId = record->dwUserID;
    auto servers = client.receiveUntil(MDM_GP_SERVER_LIST, SUB_GP_LIST_SERVER, kWait);
    if (!servers) return false;
    // The list may hold several records back to back; AtLeast accepts the longer payload and only
    // the first record is read.
    const auto server = net::readRecord<tagGameServer>(
        servers->payload.data(), static_cast<long>(servers->payload.size()), net::SizeRule::AtLeast);
    if (!server) return false;
    gamePort = server->wServerPort;
    return true;
}

// The next packet other than a probe, which is echoed.
std::optional<devserver::ReceivedPacket> nextPacket(devserver::LoopbackClient& client) {
    for (;;) {
        auto packet = client.receive(kWait);
        // An empty result is handed on as well, so callers must test for it before they use the
        // packet.
        if (!packet || packet->mainCommand != 0) return packet;
        client.send(0, 1, packet->payload.data(), static_cast<int>(packet->payload.size()));
    }
}

void BM_ChatRelayAtOneTable(benchmark::State& state) {
    const std::string deployment =
        std::string(MJ_BENCH_SOURCE_TREE) + "/" + net::DeploymentConfig::kRelativePath;
    net::DeploymentConfig settings;
    net::CipherKeys keys;
    std::string error;
    if (!settings.load(deployment, error) || !net::CipherKeys::fromConfig(settings, keys, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    char pattern[] = "/tmp/mj-devserver-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        state.SkipWithError("no temporary directory");
        return;
    }
    const std::string directory = pattern;
    {
        // The inner block closes the stream, so the configuration is completely written before the
        // server starts.
        std::ofstream config(directory + "/devserver.conf");
        config << benchConfig();
    }
    devserver::ServerProcess server;
    if (!server.start(MJ_DEVSERVER_BINARY,
                      {"--config", directory + "/devserver.conf", "--deployment", deployment, "--db",
                       directory + "/bench.db", "--login-port", "0", "--log-level", "warn"},
                      directory + "/server.log", 0)) {
        state.SkipWithError("the devserver did not start");
        return;
    }
    std::vector<std::unique_ptr<devserver::LoopbackClient>> players;
    for (int i = 0; i < kPlayers; ++i) {
        uint32_t userId = 0;
        uint16_t gamePort = 0;
        auto client = std::make_unique<devserver::LoopbackClient>(keys);
        // The left side has to run first: it fills in the gamePort that connect then uses. Each
        // player needs an account name of its own, here WeiXinchat0 to WeiXinchat3.
        if (!registerAccount(keys, server.loginPort(), "WeiXinchat" + std::to_string(i), userId, gamePort) ||
            !client->connect(gamePort)) {
            state.SkipWithError("setting up the players failed");
            return;
        }
        CMD_GR_LogonUserID logon{};
        logon.dwUserID = userId;
        // The structure starts zeroed and the copy stops one byte short of the field, so the
        // password is terminated even when it is cut.
        std::strncpy(logon.szPassword, kPassword.c_str(), sizeof logon.szPassword - 1);
        logon.wKindID = 310;
        client->send(MDM_GR_LOGON, SUB_GR_LOGON_USERID, &logon, sizeof logon);
        CMD_GR_UserSitDown sit{};
        sit.wTableID = 0xFFFF;
        sit.wChairID = 0xFFFF;
        // Neither the logon nor the sit-down reply is checked here. The replies stay queued until
        // the wait below reads past them, and a player who got no seat shows up there as a table
        // that did not form.
        client->send(MDM_GR_USER, SUB_GR_USER_SITDOWN, &sit, sizeof sit);
        players.push_back(std::move(client));
    }
    CMD_GR_C_UserChat chat{};
    const std::string text = "the quick brown fox";
    // The length is 19, the characters without a terminator, although the whole zero-filled
    // structure is sent.
    chat.wChatLength = static_cast<uint16_t>(text.size());
    std::memcpy(chat.szChatString, text.data(), text.size());
    // Wait until the last player's own line comes back to everybody: all four sit at one table.
    players.back()->send(MDM_GF_FRAME, SUB_GF_USER_CHAT, &chat, sizeof chat);
    // This also takes the one trial line out of each player's stream. Left there, it would be
    // counted in the first volley and every later count would be one line off.
    for (auto& player : players) {
        for (;;) {
            auto packet = nextPacket(*player);
            if (!packet) {
                state.SkipWithError("the table did not form");
                return;
            }
            if (packet->mainCommand == MDM_GR_USER && packet->subCommand == SUB_GR_USER_CHAT) break;
        }
    }
    int64_t delivered = 0;
    // Timing starts here, so registration and seating are not part of the rate.
    for (auto _ : state) {
        for (int i = 0; i < kVolley; ++i)
            players[0]->send(MDM_GF_FRAME, SUB_GF_USER_CHAT, &chat, sizeof chat);
        // The players are read one after another, so lines for the later ones wait in their
        // connections meanwhile. Packets other than chat are read past without being counted.
        for (auto& player : players) {
            for (int received = 0; received < kVolley;) {
                auto packet = nextPacket(*player);
                if (!packet) {
                    state.SkipWithError("a relayed line did not arrive");
                    return;
                }
                if (packet->mainCommand == MDM_GR_USER && packet->subCommand == SUB_GR_USER_CHAT) {
                    ++received;
                    ++delivered;
                }
            }
        }
    }
    // A full run of 50 iterations counts 50 x 800 = 40000 records.
    state.SetItemsProcessed(delivered);
    // The order matters: the clients disconnect first, then the server stops, and only then does
    // the folder with its database go.
    players.clear();
    server.stop();
    std::filesystem::remove_all(directory);
}

// The relaying happens in another process, so the rate has to rest on wall-clock time; this
// process's CPU time would leave the server's work out.
BENCHMARK(BM_ChatRelayAtOneTable)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(50);

}  // namespace

BENCHMARK_MAIN();
