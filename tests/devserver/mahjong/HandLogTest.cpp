// A logged hand replayed through a fresh table sends every message again byte for byte; bad logs are refused.
#include <gtest/gtest.h>

#include <vector>

#include "devserver/mahjong/HandLog.h"

namespace {

using namespace mahjong;

struct Sent {
    uint16_t chair;
    uint16_t sub;
    std::vector<uint8_t> bytes;
    bool operator==(const Sent&) const = default;
};

class Recorder : public ITableSink {
public:
    void onGameMessage(uint16_t chair, uint16_t sub, const uint8_t* data, size_t size) override {
        sent.push_back({chair, sub, std::vector<uint8_t>(data, data + size)});
    }
    void onHandEnded(const HandResult&) override { ++ended; }
    std::vector<Sent> sent;
    int ended = 0;
};

// A hand with one person at chair 0 who misses every turn, so the server moves for him on time-outs,
// and who is handed to a bot half-way; the other chairs are bots.
std::string playLoggedHand(uint32_t seed, uint8_t gameType, Recorder& recorder) {
    HandLog log;
    MahjongTable table({5, 100});
    table.setSink(&recorder);
    table.setHandLog(&log);
    HandSetup setup;
    setup.gameType = gameType;
    setup.seed = seed;
    setup.bots = {false, true, true, true};
    HandLogContext context;
    context.room = 123456;
    context.hand = 2;
    context.players = {1001, 0, 0, 0};
    table.startHand(setup, 1000, context);
    int64_t now = 1000;
    int steps = 0;
    while (table.inHand() && steps++ < 5000) {
        now = table.nextDeadline();
        if (steps == 40) table.setBot(0, true, now);
        // A command out of turn is refused and logged like any other.
        if (steps == 3) {
            const uint8_t card = 0x01;
            table.onCommand(0, KXMJ::SUB_C_OUT_CARD, &card, 1, now);
        }
        table.advance(now);
    }
    return log.text();
}

TEST(HandLog, ReplayYieldsEveryMessageByteForByte) {
    for (uint8_t gameType : {0, 1}) {
        Recorder first;
        const std::string text = playLoggedHand(31 + gameType, gameType, first);
        ASSERT_EQ(first.ended, 1);
        EXPECT_TRUE(text.find("\nwin ") != std::string::npos || text.find("\ndrawn ") != std::string::npos);
        EXPECT_NE(text.find("\ntimeout 0"), std::string::npos);
        Recorder again;
        std::string error;
        ASSERT_TRUE(replayHandLog(text, {5, 100}, again, error)) << error;
        EXPECT_EQ(again.ended, 1);
        ASSERT_EQ(again.sent.size(), first.sent.size());
        EXPECT_TRUE(again.sent == first.sent);
    }
}

TEST(HandLog, UnreadableLogsAreRefused) {
    const struct {
        const char* name;
        const char* text;
    } cases[] = {
        {"empty", ""},
        {"another version", "hand-log 9\n"},
        {"no wall", "hand-log 1\ntype 0 rules 1 banker 0 seed 1 dice 1 2 bots 1 1 1 1\n@ 5\n"},
        {"bad dice", "hand-log 1\ntype 0 rules 1 banker 0 seed 1 dice 0 9 bots 1 1 1 1\n"},
        {"short wall", "hand-log 1\ntype 0 rules 1 banker 0 seed 1 dice 1 2 bots 1 1 1 1\nwall 01\n"},
    };
    for (const auto& c : cases) {
        Recorder recorder;
        std::string error;
        EXPECT_FALSE(replayHandLog(c.text, {}, recorder, error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
    }
}

}  // namespace
