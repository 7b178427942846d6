// Fuzzes the login server's packet decoder: bytes reach a server-role connection either as they are
// (framing, cipher and check sum first) or as client-enciphered packets (so the record handlers and the
// store behind them see arbitrary commands and payloads). Nothing may crash, hang or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "devserver/AccountStore.h"
#include "devserver/Connection.h"
#include "devserver/LoginServer.h"
#include "devserver/PasswordHasher.h"
#include "devserver/RecordStore.h"
#include "devserver/ServerConfig.h"
#include "engine/ByteOrder.h"
#include "engine/Log.h"
#include "net/DeploymentConfig.h"
#include "tests/support/FixedCipherKeys.h"

namespace {

const char* const kSettings =
    "kind.310 = 1, mahjong\n"
    "server.1 = 310, 8, 8610, 1, room one\n"
    "server.2 = 310, 8, 8620, 2, room two\n"
    "marquee.1 = hello\n"
    "notice.news = text\n"
    "tip.buy = buy\n"
    "tip.system = system\n"
    "password_strength = minimum\n"
    "output_limit_bytes = 65536\n";

struct Harness {
    const net::CipherKeys& keys = testsupport::fixedCipherKeys();
    devserver::ServerConfig config;
    devserver::AccountStore store;
    devserver::RecordStore records;
    std::unique_ptr<devserver::PasswordHasher> hasher;
    std::unique_ptr<devserver::LoginServer> server;
    int runs = 0;

    Harness() {
        engine::Log::setLevel(engine::LogLevel::Off);
        net::DeploymentConfig settings;
        std::string error;
        if (!settings.parse(kSettings, "fuzz", error) ||
            !devserver::ServerConfig::fromSettings(settings, config, error))
            __builtin_trap();
        devserver::PasswordHasher::initialise();
        hasher = std::make_unique<devserver::PasswordHasher>(config.passwordStrength);
        reopen();
    }

    // A fresh in-memory database now and then, so the store does not grow without bound. User 1 (password
    // "fuzz", as the seeds' record credential has it) played room 120001 of two hands.
    void reopen() {
        server.reset();
        records.close();
        std::string error;
        if (!store.open(":memory:", error) || !records.open(store, error)) __builtin_trap();
        devserver::Account account;
        account.account = "fuzz";
        if (!hasher->hash("fuzz", account.passwordHash) ||
            store.create(account) != devserver::AccountStore::Result::Ok)
            __builtin_trap();
        int64_t recordId = 0;
        if (records.openRoom(120001, {account.userId, 0, 0, 0}, recordId) !=
                devserver::RecordStore::Result::Ok ||
            records.addHand(recordId, 1, "hand one") != devserver::RecordStore::Result::Ok ||
            records.addHand(recordId, 2, "hand two") != devserver::RecordStore::Result::Ok ||
            records.finishRoom(recordId, 1, "room") != devserver::RecordStore::Result::Ok)
            __builtin_trap();
        server = std::make_unique<devserver::LoginServer>(config, store, *hasher);
        server->setRecordStore(&records);
        if (!server->storeNotices(error)) __builtin_trap();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Harness harness;
    if (++harness.runs % 2000 == 0) harness.reopen();
    if (size == 0) return 0;
    devserver::Connection connection(1, -1, "127.0.0.1", 40000, *harness.server, harness.keys,
                                     harness.config.limits.outputBytes);
    const uint8_t mode = data[0];
    ++data;
    --size;
    if ((mode & 1) == 0) {
        // Raw bytes in chunks of a size the first byte chooses.
        const size_t chunk = 1 + (mode >> 1);
        for (size_t offset = 0; offset < size && !connection.isClosing(); offset += chunk) {
            const size_t length = std::min(chunk, size - offset);
            connection.receive(data + offset, static_cast<int>(length));
            // The loop's next rounds, for the packets that waited behind a password check.
            while (connection.isYielded()) connection.resume();
        }
        return 0;
    }
    // Packets: [u16 main][u16 sub][u16 length][length bytes] ..., enciphered as a client would.
    net::PacketCipher client(net::CipherRole::Client, &harness.keys);
    std::vector<unsigned char> buffer(net::SIZE_TCP_PACKET_BUFFER + 8);
    size_t offset = 0;
    while (offset + 6 <= size && !connection.isClosing()) {
        const uint16_t mainCommand = engine::loadLE<uint16_t>(data + offset) % 4;
        // Mostly the commands the server knows, so the handlers behind the size checks are reached.
        static const uint16_t kKnown[] = {2,   3,   5,   10,  100, 101, 105, 301, 302,
                                          303, 304, 305, 500, 1,   551, 552, 553};
        const uint16_t rawSub = engine::loadLE<uint16_t>(data + offset + 2);
        const uint16_t subCommand =
            rawSub < 0x8000 ? kKnown[rawSub % (sizeof kKnown / sizeof kKnown[0])] : rawSub;
        size_t length = engine::loadLE<uint16_t>(data + offset + 4) % 1024;
        offset += 6;
        length = std::min(length, size - offset);
        std::memset(buffer.data(), 0, net::SIZE_TCP_HEADER);
        net::setPacketCommand(buffer.data(), mainCommand, subCommand);
        std::memcpy(buffer.data() + net::SIZE_TCP_HEADER, data + offset, length);
        offset += length;
        const int wire = client.encipher(buffer.data(), static_cast<int>(length) + net::SIZE_TCP_HEADER,
                                         static_cast<int>(buffer.size()), 1700000000);
        if (wire <= 0) break;
        connection.receive(buffer.data(), wire);
        while (connection.isYielded()) connection.resume();
        // Drain the replies as the loop would after writing them.
        connection.consumeOutput(connection.outputSize());
    }
    return 0;
}
