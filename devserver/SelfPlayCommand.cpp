// The self-play command: the settings file gives the seed (game_seed) unless --seed does; a deal file gives
// the walls. Hands alternate between the two game types so both are exercised.
#include "devserver/SelfPlayCommand.h"

#include <sodium.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "devserver/ServerConfig.h"
#include "devserver/mahjong/DealFile.h"
#include "devserver/mahjong/SelfPlay.h"

namespace devserver {

// Plays hands between bots without starting a server and prints a line per hand and a closing
// summary. Settings and the optional deal file are read and checked first, so a bad file ends the
// command before any hand. The requested hands are then split between game types 0 and 1, all of
// type 0 first, and the two partial summaries are added into one.
int runSelfPlay(const CommandLine& command) {
    const DevServerOptions& options = command.options;
    ServerConfig config;
    std::string error;
    const std::string configPath =
        options.configPath.empty() ? ServerConfig::defaultPath() : options.configPath;
    if (!ServerConfig::load(configPath, config, error)) {
        std::fprintf(stderr, "mahjong-devserver: %s\n", error.c_str());
        return 1;
    }
    int64_t seed = options.seed ? *options.seed : config.game.seed;
    // A negative seed asks for a random 32-bit one. The value used is printed in the summary, so
    // it can be given to --seed later.
    if (seed < 0) seed = randombytes_random();
    std::vector<std::vector<uint8_t>> walls;
    if (!options.dealPath.empty()) {
        std::ifstream in(options.dealPath, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The iterators read the stream's buffer and leave its state alone, so this catches a file
        // that did not open: its fail bit is set and its end-of-file bit is not.
        if (!in.good() && !in.eof()) {
            std::fprintf(stderr, "mahjong-devserver: cannot read the deal file %s\n",
                         options.dealPath.c_str());
            return 1;
        }
        if (!mahjong::parseDealFile(text, walls, error)) {
            std::fprintf(stderr, "mahjong-devserver: deal file %s: %s\n", options.dealPath.c_str(),
                         error.c_str());
            return 1;
        }
    }
    const auto started = std::chrono::steady_clock::now();
    mahjong::SelfPlaySummary summary;
    for (uint8_t type : {uint8_t{0}, uint8_t{1}}) {
        // Type 0 takes the odd hand: 7 hands become 4 and 3, and a single hand is played as type 0
        // only.
        const uint32_t hands = command.selfPlayHands / 2 + (type == 0 ? command.selfPlayHands % 2 : 0);
        std::vector<std::vector<uint8_t>> typed;
        // A deal file may mix walls for both types, so each type gets only those that are whole
        // for it.
        for (const auto& wall : walls) {
            if (mahjong::isWholeWall(wall, type)) typed.push_back(wall);
        }
        // An empty list is also what a run without a deal file passes on, so a type that none of
        // the given walls fits is skipped instead of being played without them.
        if (hands == 0 || (!walls.empty() && typed.empty())) continue;
        const auto part = mahjong::selfPlay(
            hands, type, 1, seed, typed, [type](uint32_t hand, const mahjong::HandResult& result) {
                if (result.drawn)
                    std::printf("type %u hand %u: drawn\n", type, hand);
                else
                    std::printf(
                        "type %u hand %u: chair %u wins%s, scores %lld %lld %lld %lld\n", type, hand,
                        result.winner, result.winner == result.provider ? " self-drawn" : "",
                        static_cast<long long>(result.scores[0]), static_cast<long long>(result.scores[1]),
                        static_cast<long long>(result.scores[2]), static_cast<long long>(result.scores[3]));
            });
        summary.hands += part.hands;
        summary.wins += part.wins;
        summary.drawn += part.drawn;
        summary.messages += part.messages;
        for (size_t c = 0; c < summary.totals.size(); ++c) summary.totals[c] += part.totals[c];
    }
    const double milliseconds =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    std::printf(
        "self-play: %u hands (%u won, %u drawn), seed %lld, %llu messages, %.1f ms (%.3f ms a hand)\n",
        summary.hands, summary.wins, summary.drawn, static_cast<long long>(seed),
        static_cast<unsigned long long>(summary.messages), milliseconds,
        summary.hands > 0 ? milliseconds / summary.hands : 0.0);
    // Nothing played counts as failure, for example when the deal file's walls fit neither type.
    return summary.hands > 0 ? 0 : 1;
}

}  // namespace devserver
