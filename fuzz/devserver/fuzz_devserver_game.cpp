// Fuzzes a bundled game server's packet handlers: each run logs a known account on through a server-role
// connection and then feeds client-enciphered packets of arbitrary commands and payloads (seats, frame
// commands, private rooms, probes), with the bot and probe tasks run in between. The server's state lives
// on across runs, so sequences of rooms, votes and departures are reached. Nothing may crash or hang.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "devserver/AccountStore.h"
#include "devserver/Connection.h"
#include "devserver/EventLoop.h"
#include "devserver/GameServer.h"
#include "devserver/PasswordHasher.h"
#include "devserver/ServerConfig.h"
#include "engine/ByteOrder.h"
#include "engine/Log.h"
#include "net/DeploymentConfig.h"
#include "server/CMD_GameServer.h"
#include "tests/support/FixedCipherKeys.h"

namespace {

// Parsed by the same settings reader as a real configuration. Kind 310 must match the wKindID sent
// in the logon.
const char* const kSettings =
    "kind.310 = 1, mahjong\n"
    "server.1 = 310, 8, 0, 1, room one\n"
    "password_strength = minimum\n"
    "game_table_count = 4\n"
    "bots = on\n"
    "bot_delay_milliseconds = 0\n"
    "output_limit_bytes = 65536\n";
const char* const kPassword = "e14fcd72fc01736928c70c08a0328de5";

// Lives in a static of the fuzz entry point, so its state carries over from run to run. The server
// is declared after the configuration, store, hasher and loop it is given, and is therefore
// destroyed before them.
struct Harness {
    const net::CipherKeys& keys = testsupport::fixedCipherKeys();
    devserver::ServerConfig config;
    devserver::AccountStore store;
    std::unique_ptr<devserver::PasswordHasher> hasher;
    std::unique_ptr<devserver::EventLoop> loop;
    std::unique_ptr<devserver::GameServer> server;
    std::vector<uint32_t> users;
    uint64_t nextConnection = 1;
    int runs = 0;

    // Each step uses the one before it: settings fill the configuration, which supplies the
    // hasher's strength and the loop's limits, and reopen() needs both objects. A failed setup
    // traps, so the fuzzer cannot run on without a working server.
    Harness() {
        engine::Log::setLevel(engine::LogLevel::Off);
        net::DeploymentConfig settings;
        std::string error;
        if (!settings.parse(kSettings, "fuzz", error) ||
            !devserver::ServerConfig::fromSettings(settings, config, error))
            __builtin_trap();
        devserver::PasswordHasher::initialise();
        hasher = std::make_unique<devserver::PasswordHasher>(config.passwordStrength);
        loop = std::make_unique<devserver::EventLoop>(keys, config.limits);
        reopen();
    }

    // A fresh database and server now and then, so the state does not grow without bound.
    void reopen() {
        // The old server goes first because it was built on the store that is about to be
        // reopened.
        server.reset();
        std::string error;
        if (!store.open(":memory:", error)) __builtin_trap();
        users.clear();
        for (int i = 0; i < 3; ++i) {
            devserver::Account account;
            account.account = "fuzz" + std::to_string(i);
            account.insure = 1000;
            if (!hasher->hash(kPassword, account.passwordHash) ||
                store.create(account) != devserver::AccountStore::Result::Ok)
                __builtin_trap();
            // The id is read after create() has succeeded; logons later pick from this list by
            // index.
            users.push_back(account.userId);
        }
        server = std::make_unique<devserver::GameServer>(config.servers[0], config, store, *hasher, *loop);
        if (!server->restoreRooms(error)) __builtin_trap();
    }
};

// Builds one packet, enciphers it in place and hands it straight to the connection without a
// socket. Returns false when enciphering fails or the connection is closing. The header and
// payload must fit the buffer; the packet loop keeps payloads to 511 bytes.
bool feed(devserver::Connection& connection, net::PacketCipher& client, uint16_t mainCommand,
          uint16_t subCommand, const uint8_t* data, size_t length) {
    std::vector<unsigned char> buffer(net::SIZE_TCP_PACKET_BUFFER + 8);
    std::memset(buffer.data(), 0, net::SIZE_TCP_HEADER);
    net::setPacketCommand(buffer.data(), mainCommand, subCommand);
    if (length > 0) std::memcpy(buffer.data() + net::SIZE_TCP_HEADER, data, length);
    const int wire = client.encipher(buffer.data(), static_cast<int>(length) + net::SIZE_TCP_HEADER,
                                     static_cast<int>(buffer.size()), 1700000000);
    if (wire <= 0) return false;
    // A connection may yield partway through its input, so it is resumed until it has finished
    // before another packet is sent.
    connection.receive(buffer.data(), wire);
    while (connection.isYielded()) connection.resume();
    // Nothing reads the replies, so they are dropped here to keep them from piling up against the
    // output limit.
    connection.consumeOutput(connection.outputSize());
    return !connection.isClosing();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Harness harness;
    // Happens on runs 500, 1000 and so on, before the connection is made, so no connection is left
    // referring to a destroyed server.
    if (++harness.runs % 500 == 0) harness.reopen();
    if (size < 1) return 0;
    devserver::Connection connection(harness.nextConnection++, -1, "127.0.0.1", 40000, *harness.server,
                                     harness.keys, harness.config.limits.outputBytes);
    harness.server->onConnectionOpened(connection);
    // One client cipher serves the whole run, for the logon and the packets after it.
    net::PacketCipher client(net::CipherRole::Client, &harness.keys);

    // The first byte picks the account, or no logon at all.
    const uint8_t who = data[0];
    ++data;
    --size;
    // Remainders 0 to 2 index the three accounts and 3 skips the logon: a first byte of 6 picks
    // account 2, while 7 sends packets without logging on.
    if (who % 4 != 3) {
        CMD_GR_LogonUserID logon{};
        logon.dwUserID = harness.users[who % 4];
        // The structure starts zeroed and the last byte is left alone, so the password stays
        // terminated.
        std::strncpy(logon.szPassword, kPassword, sizeof logon.szPassword - 1);
        logon.wKindID = 310;
        feed(connection, client, MDM_GR_LOGON, SUB_GR_LOGON_USERID, reinterpret_cast<const uint8_t*>(&logon),
             sizeof logon);
    }

    // Packets: [u8 selector][u16 length][length bytes] ...; selectors name the known commands mostly.
    static const uint16_t kKnown[][2] = {{0, 1},    {1, 1},    {3, 3},    {3, 4},    {100, 1},  {100, 2},
                                         {100, 10}, {100, 11}, {10, 402}, {10, 404}, {10, 406}, {10, 408}};
    // There are 12 pairs, and the 240 selectors below 0xF0 divide evenly among them, 20 each.
    // Selector 29 gives 29 % 12 = 5, the pair {100, 2}.
    constexpr size_t kKnownCount = sizeof kKnown / sizeof kKnown[0];
    size_t offset = 0;
    // Starts at the real time but then moves only through the tick selector, so timeouts pass
    // without waiting.
    int64_t clock = devserver::EventLoop::nowMilliseconds();
    // Each turn consumes at least the three header bytes, so the loop ends for any input.
    while (offset + 3 <= size && !connection.isClosing()) {
        const uint8_t selector = data[offset];
        // The remainder keeps payloads between 0 and 511 bytes; a stored length of 600 becomes 88.
        size_t length = engine::loadLE<uint16_t>(data + offset + 1) % 512;
        offset += 3;
        uint16_t mainCommand = 0;
        uint16_t subCommand = 0;
        if (selector < 0xF0) {
            mainCommand = kKnown[selector % kKnownCount][0];
            subCommand = kKnown[selector % kKnownCount][1];
        } else if (selector == 0xFE) {
            // Moves ten seconds ahead for one tick. The length field is ignored and no payload is
            // skipped, so the next packet starts right after these three bytes.
            clock += 10000;
            harness.server->tick(clock);
            continue;
        } else if (selector == 0xFF) {
            harness.server->probe();
            continue;
        } else if (offset + 4 <= size) {
            // Selectors 0xF0 to 0xFD take both commands from the input. With fewer than four bytes
            // left the commands stay 0, 0 and the rest becomes payload.
            mainCommand = engine::loadLE<uint16_t>(data + offset);
            subCommand = engine::loadLE<uint16_t>(data + offset + 2);
            offset += 4;
        }
        // The offset never passes size here, so the subtraction cannot wrap; a length beyond the
        // input is cut to what is left.
        length = std::min(length, size - offset);
        feed(connection, client, mainCommand, subCommand, data + offset, length);
        offset += length;
    }
    // The connection is a local of this run while the server lives on, so the server must be told
    // before it disappears.
    harness.server->onConnectionClosed(connection);
    return 0;
}
