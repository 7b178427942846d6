// The route table of the devserver's services: the size rule of each route at its exact boundaries, the
// logon gate, unknown pairs, and the record a handler receives, with one refusal line per bad packet.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "DevServerTestSupport.h"
#include "devserver/Route.h"

namespace devserver {
namespace {

#pragma pack(push, 1)
// Drives a small service's route table directly, without a server or client, and records which
// handler ran with what values. The test passes a packet and a logon state to handle, which lets
// dispatch pick the route, check the gate and the size, and call the handler. An accepted packet
// leaves one entry in calls and the connection open; a refused one leaves calls empty and a close
// reason on the connection. The packed five-byte record fixes the size boundaries that the cases
// probe.
struct Probe {
    uint32_t value;
    uint8_t flag;
};
#pragma pack(pop)
// The cases and onTail count on 5 bytes. Without the packing, the usual alignment would pad the
// record to 8.
static_assert(sizeof(Probe) == 5);
static_assert(offsetof(Probe, flag) == 4);

class RoutedService : public IConnectionService {
public:
    const char* serviceName() const override { return "routed"; }
    // Packets arriving through the interface count as logged on; the test calls handle instead,
    // where it can choose the state.
    bool onConnectionPacket(Connection& connection, uint16_t mainCommand, uint16_t subCommand,
                            const unsigned char* data, int size) override {
        return handle(connection, mainCommand, subCommand, data, size, true);
    }

    bool handle(Connection& connection, uint16_t mainCommand, uint16_t subCommand, const unsigned char* data,
                int size, bool loggedOn) {
        using net::SizeRule;
        // Each entry gives the main command, the subcommand and whether a logon is needed. The
        // handler's signature decides whether a record is read, so onExact and onEmpty can each
        // serve under two different size rules.
        static constexpr Route<RoutedService> kRoutes[] = {
            route<SizeRule::Exact, &RoutedService::onExact>(1, 1, false),
            route<SizeRule::AtLeast, &RoutedService::onTail>(1, 2, false),
            route<SizeRule::AtMost, &RoutedService::onExact>(1, 3, false),
            route<SizeRule::Exact, &RoutedService::onEmpty>(2, 1, false),
            route<SizeRule::ZeroPadded, &RoutedService::onEmpty>(2, 2, false),
            route<SizeRule::Exact, &RoutedService::onExact>(3, 1, true),
        };
        return dispatch(kRoutes, *this, connection, mainCommand, subCommand, data, size, loggedOn);
    }

    std::vector<std::string> calls;

private:
    bool onExact(Connection&, const Probe& probe) {
        calls.push_back("record " + std::to_string(probe.value) + "/" + std::to_string(probe.flag));
        return true;
    }
    // Here data and size cover the whole packet, record included. For 8 bytes the tail has 8 - 5 =
    // 3, and data[5] is its first byte, which the filler sets to 6.
    bool onTail(Connection&, const Probe& probe, const unsigned char* data, int size) {
        calls.push_back("tail " + std::to_string(probe.value) + "+" + std::to_string(size - 5) + "@" +
                        std::to_string(data[5]));
        return true;
    }
    // Takes no record, so the exact rule expects 0 bytes, while the zero-padded rule lets a
    // payload of 40 bytes through unread.
    bool onEmpty(Connection&) {
        calls.push_back("empty");
        return true;
    }
};

TEST(Route, EachRouteAppliesItsSizeRuleAndTheLogonGate) {
    struct Case {
        const char* name;
        uint16_t mainCommand;
        uint16_t subCommand;
        // The size passed to handle. The buffer itself stays at 64 bytes, so a short case has
        // further nonzero bytes behind it that must not be read into the record.
        int size;
        bool loggedOn;
        // Exactly one of call and reason is set in each row, and call decides which set of checks
        // runs.
        const char* call;    // the handler's record, or nullptr for a refusal
        const char* reason;  // the refusal line
    };
    const Case cases[] = {
        {"exact", 1, 1, 5, false, "record 67305985/5", nullptr},
        {"exact, one short", 1, 1, 4, false, nullptr, "record (1,1) of 4 bytes, expected 5"},
        {"exact, one long", 1, 1, 6, false, nullptr, "record (1,1) of 6 bytes, expected 5"},
        {"at least, with a tail", 1, 2, 8, false, "tail 67305985+3@6", nullptr},
        {"at least, one short", 1, 2, 4, false, nullptr, "record (1,2) of 4 bytes, expected at least 5"},
        {"at most, short reads as zero-padded", 1, 3, 2, false, "record 513/0", nullptr},
        {"at most, one long", 1, 3, 6, false, nullptr, "record (1,3) of 6 bytes, expected at most 5"},
        {"at most, zero", 1, 3, 0, false, nullptr, "record (1,3) of 0 bytes, expected at most 5"},
        {"no record, empty", 2, 1, 0, false, "empty", nullptr},
        {"no record, one byte", 2, 1, 1, false, nullptr, "record (2,1) of 1 bytes, expected 0"},
        {"ignored payload", 2, 2, 40, false, "empty", nullptr},
        {"behind the logon, logged on", 3, 1, 5, true, "record 67305985/5", nullptr},
        {"behind the logon, before it", 3, 1, 5, false, nullptr, "command (3,1) before a logon"},
        {"unknown pair", 9, 9, 3, true, nullptr, "unknown command (9,9) of 3 bytes"},
    };
    // Distinct filler bytes: 1, 2, 3, ... so that each field shows where it was read.
    std::vector<unsigned char> payload(64);
    // The first four bytes 1, 2, 3, 4 read as little-endian 0x04030201 = 67305985, and the flag is
    // 5. Given only 2 bytes, the value is 0x0201 = 513 and the flag 0, because the missing bytes
    // count as zero.
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<unsigned char>(i + 1);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Service and connection are new for each case, since a refusal closes the connection and
        // calls would otherwise pile up.
        RoutedService service;
        Connection connection(1, -1, "127.0.0.1", 40000, service, testing::cipherKeys(), 65536);
        const bool kept = service.handle(connection, test.mainCommand, test.subCommand, payload.data(),
                                         test.size, test.loggedOn);
        if (test.call != nullptr) {
            EXPECT_TRUE(kept);
            EXPECT_FALSE(connection.isClosing());
            EXPECT_EQ(service.calls, std::vector<std::string>{test.call});
        } else {
            EXPECT_FALSE(kept);
            EXPECT_TRUE(connection.closedForFault());
            // The refusal has to come before the handler, not after it has already acted on the
            // packet.
            EXPECT_TRUE(service.calls.empty());
            EXPECT_EQ(connection.closeReason(), test.reason);
        }
    }
}

}  // namespace
}  // namespace devserver
