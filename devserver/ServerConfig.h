// Settings of the devserver, read from devserver.conf (the "key = value" format of the deployment
// settings, same reader). Texts are UTF-8 in the file and kept here already converted to GB18030.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "devserver/PasswordHasher.h"
#include "devserver/WeChatSettings.h"

namespace net {
class DeploymentConfig;
}

namespace devserver {

// A game kind of the lists: kind.<id> = sort id, name
struct GameKindEntry {
    uint16_t kindId = 0;
    uint16_t sortId = 0;
    std::string name;  // GB18030
};

// A game server of the lists: server.<id> = kind id, server type, port, sort id, name
struct GameServerEntry {
    uint16_t serverId = 0;
    uint16_t kindId = 0;
    uint16_t serverType = 0;  // bit 8: private-room server, bit 4: match server
    uint16_t port = 0;
    uint16_t sortId = 0;
    std::string name;  // GB18030
};

struct ConnectionLimits {
    int maxConnections = 256;         // max_connections: further peers are accepted and closed at once
    int loginIdleSeconds = 60;        // login_idle_seconds: time without a whole packet before a close
    size_t outputBytes = 256 * 1024;  // output_limit_bytes: queued output beyond this closes the peer
    int maxPerAddress = 16;           // max_connections_per_address: live connections of one peer address
    int packetSeconds = 10;           // packet_timeout_seconds: from a packet's first byte to its last
};

// Password checks (password_* keys): the workers that hash off the loop's thread, and the limit on wrong
// passwords per account and per peer address.
struct PasswordSettings {
    int workers = 2;          // password_workers
    int failureLimit = 5;     // password_failure_limit: wrong passwords that stop further checks ...
    int failureSeconds = 60;  // password_failure_seconds: ... until this long after the first of them
};

// Texts the login server answers with (message.<name>); GB18030.
struct ServerMessages {
    std::string unknownAccount;
    std::string wrongPassword;
    std::string accountExists;
    std::string invalidAccount;
    std::string serverFault;
    std::string modifyDone;
    std::string modifyRefused;
    std::string modifyInvalid;
    std::string noticeMissing;
    std::string userMissing;
    std::string spreaderDone;
    std::string spreaderRefused;
    std::string nicknameInvalid;          // a received nickname that is no GB18030 text
    std::string recordCredentialRefused;  // (3,901) code 1 of a game-record request
    std::string recordRoomRefused;        // (3,901) code 2
    // Game servers.
    std::string gameLogonRefused;
    std::string noSeat;
    std::string seatRefused;
    std::string gameRunning;
    std::string roomMissing;
    std::string roomFull;
    std::string joinLimited;
    std::string roomCardsShort;
    std::string roomRulesInvalid;
    std::string alreadyInRoom;
    std::string noFreeTable;
    std::string noRoomToRepeat;
    std::string roomOwned;      // the user owns a room that has not started, on any game server
    std::string roomDissolved;  // to every member of a room its creator dissolved before the first hand
};

// How the game servers run their tables (game_* and bot_* keys).
struct GameSettings {
    uint16_t tableCount = 32;               // game_table_count: tables of each game server, 4 chairs each
    int detectIntervalMilliseconds = 5000;  // detect_interval_milliseconds: between two detect probes
    int detectMisses = 3;                   // detect_misses: unanswered probes in a row that drop a client
    bool bots = true;                       // bots: fill the empty seats of new private rooms
    int botDelayMilliseconds = 3000;        // bot_delay_milliseconds: after the creation of the room
    int botThinkMilliseconds = 600;         // bot_think_milliseconds: before a bot's move
    int turnTimeoutMilliseconds = 16000;    // turn_timeout_milliseconds: before the server moves for a person
    int64_t seed = -1;                      // game_seed: hand n shuffled from (seed, n); -1: random seeds
    bool handLog = true;                    // hand_log: every finished hand's log kept in the database
    int dismissVoteSeconds = 120;           // dismiss_vote_seconds: a dismissal vote ends undissolved then
    int roomEndLingerSeconds = 120;         // room_end_linger_seconds: then people at an ended room stand up
    int emptyRoomMinutes = 10;              // empty_room_minutes: an unstarted room without people goes
};

struct ServerConfig {
    static constexpr size_t kMaximumKinds = 16;
    static constexpr size_t kMaximumServers = 64;
    static constexpr size_t kMaximumMarquee = 16;
    static constexpr size_t kMarqueeTextBytes = 128;   // the field, terminator included
    static constexpr size_t kMaximumTextBytes = 1024;  // texts (1,107), (1,108) and the two tips
    static constexpr size_t kMaximumNoticeBytes = 8192;

    std::string listenAddress = "127.0.0.1";
    uint16_t loginPort = 8600;
    uint32_t reviewVersion = 5;  // below 6: the client shows no update prompt
    int64_t newAccountRoomCards = 10;
    PasswordStrength passwordStrength = PasswordStrength::Standard;
    ConnectionLimits limits;
    PasswordSettings passwords;
    GameSettings game;
    WeChatSettings wechat;

    std::vector<GameKindEntry> kinds;            // by kind id
    std::vector<GameServerEntry> servers;        // by server id
    std::vector<std::string> marquee;            // marquee.<n>, in the order of n
    std::string weixinText;                      // text.weixin: (1,107)
    std::string systemText;                      // text.system: (1,108)
    std::string buyTip;                          // tip.buy: logon entry type 5
    std::string sysTip;                          // tip.system: logon entry type 6
    std::map<std::string, std::string> notices;  // notice.<key> = text
    ServerMessages messages;

    // Reads a file; false with error naming the file and key (values are not echoed).
    static bool load(const std::string& path, ServerConfig& config, std::string& error);
    // Builds the settings from parsed key/value pairs; unknown keys are refused so that a typo is seen.
    static bool fromSettings(const net::DeploymentConfig& settings, ServerConfig& config, std::string& error);

    // The address a client connects to: the listen address, or loopback for a wildcard one.
    std::string connectAddress() const {
        const bool wildcard = listenAddress == "0.0.0.0" || listenAddress == "::";
        return wildcard ? std::string("127.0.0.1") : listenAddress;
    }

    // devserver/devserver.conf of the source tree this was built from.
    static std::string defaultPath();
};

}  // namespace devserver
