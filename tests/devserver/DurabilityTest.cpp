// No acknowledged registration is lost when the server is killed (SIGKILL) in the middle of a burst: every
// account whose success reached its client before the kill logs on after a restart on the same database.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "DevServerTestSupport.h"
#include "engine/ByteOrder.h"
#include "plaza/CMD_LogonServer.h"

namespace devserver {
namespace {

using testing::SpawnedServer;
using testing::TemporaryDirectory;

constexpr int kClients = 20;
constexpr int kPerClient = 10;
const std::string kPassword = "e10adc3949ba59abbe56e057f20f883e";

std::string accountOf(int client, int index) {
    return "WeiXindur" + std::to_string(client) + "x" + std::to_string(index);
}

TEST(DurabilityTest, AcknowledgedRegistrationsSurviveAKillMidBurst) {
    TemporaryDirectory directory;
    // The shipped hash cost, so the burst lasts long enough (seconds) for a kill in its middle.
    SpawnedServer server(directory, {{"password_strength", "standard"}});
    ASSERT_TRUE(server.start()) << server.log();
    // Every client pipelines its registrations; the replies come back in the order of the requests.
    std::vector<std::unique_ptr<LoopbackClient>> clients;
    std::vector<int> answered(kClients, 0);
    for (int c = 0; c < kClients; ++c) {
        clients.push_back(std::make_unique<LoopbackClient>(testing::cipherKeys()));
        ASSERT_TRUE(clients.back()->connect(server.port()));
        for (int k = 0; k < kPerClient; ++k) {
            const auto request = makeRegisterRequest(accountOf(c, k), kPassword, "durable");
            clients.back()->send(MDM_GP_LOGON, SUB_GP_REGISTER_ACCOUNTS, request.data(),
                                 static_cast<int>(request.size()));
        }
    }
    std::set<std::string> acknowledged;
    const auto take = [&](int c, int timeout) {
        auto packet = clients[static_cast<size_t>(c)]->receive(timeout);
        if (!packet || packet->mainCommand != MDM_GP_LOGON) return packet.has_value();
        if (packet->subCommand == SUB_GP_LOGON_SUCCESS) {
            acknowledged.insert(accountOf(c, answered[static_cast<size_t>(c)]++));
        } else if (packet->subCommand == SUB_GP_LOGON_FAILURE) {
            ++answered[static_cast<size_t>(c)];
        }
        return true;
    };
    // Kill once about a quarter of the burst is acknowledged.
    for (int round = 0; round < 2000 && acknowledged.size() < kClients * kPerClient / 4; ++round) {
        for (int c = 0; c < kClients; ++c) take(c, 2);
    }
    ASSERT_GE(acknowledged.size(), static_cast<size_t>(kClients * kPerClient / 4));
    server.stop(SIGKILL);
    // What reached a client before the kill counts as acknowledged too.
    for (int c = 0; c < kClients; ++c) {
        while (take(c, 200)) {
        }
    }
    EXPECT_LT(acknowledged.size(), static_cast<size_t>(kClients * kPerClient))
        << "the kill came after the burst";
    std::printf("%zu of %d registrations acknowledged before the kill\n", acknowledged.size(),
                kClients * kPerClient);

    ASSERT_TRUE(server.start()) << server.log();
    size_t found = 0;
    for (const std::string& account : acknowledged) {
        LoopbackClient client(testing::cipherKeys());
        ASSERT_TRUE(client.connect(server.port()));
        const auto logon = makeLogonRequest(account, kPassword);
        client.send(MDM_GP_LOGON, SUB_GP_LOGON_ACCOUNTS, logon.data(), static_cast<int>(logon.size()));
        auto reply = client.receive(5000);
        ASSERT_TRUE(reply.has_value());
        if (reply->subCommand == SUB_GP_LOGON_SUCCESS)
            ++found;
        else
            ADD_FAILURE() << account << " was acknowledged but is gone";
    }
    EXPECT_EQ(found, acknowledged.size());
}

}  // namespace
}  // namespace devserver
