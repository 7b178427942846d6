// Decoding cost of the game server's most frequent messages: a room's worth of user enters with status
// changes (sit, ready, stand), and a chat relay, through the session's dispatcher.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "engine/Log.h"
#include "plaza/GlobalUserInfo.h"
#include "server/ServerItem.h"

namespace {

// Builds one enter message: the fixed head, then one appended field of a 2-byte length, a 2-byte
// type and the text without its terminating zero. For "player" that is sizeof head + 4 + 6 bytes.
std::vector<char> userEnter(uint32_t userID) {
    tagUserInfoHead head;
    // The whole struct is copied out as raw bytes, so the fields not set below have to be zero
    // first.
    std::memset(&head, 0, sizeof head);
    head.dwUserID = userID;
    head.wTableID = INVALID_TABLE;
    head.wChairID = INVALID_CHAIR;
    head.cbUserStatus = US_FREE;
    const char nick[] = "player";
    std::vector<char> payload(sizeof head + 4 + sizeof nick - 1);
    std::memcpy(payload.data(), &head, sizeof head);
    engine::storeLE<uint16_t>(payload.data() + sizeof head, uint16_t(sizeof nick - 1));
    engine::storeLE<uint16_t>(payload.data() + sizeof head + 2, DTP_GR_NICK_NAME);
    std::memcpy(payload.data() + sizeof head + 4, nick, sizeof nick - 1);
    return payload;
}

void BM_RoomOfUsers(benchmark::State& state) {
    engine::Log::setLevel(engine::LogLevel::Off);
    // Equals the ID of the first user to enter, 0 + 1.
    CGlobalUserInfo::GetInstance()->GetGlobalUserData()->dwUserID = 1;
    const int users = int(state.range(0));
    std::vector<std::vector<char>> enters;
    for (int i = 0; i < users; ++i) enters.push_back(userEnter(uint32_t(i + 1)));
    CServerItem item;
    // The first value stays above the highest table number used below: 400 users give 101, while i
    // / 4 ends at 99.
    CMD_GR_ConfigServer config{uint16_t(users / 4 + 1), 4, 0, 0};
    item.onEventTCPSocketRead(MDM_GR_CONFIG, SUB_GR_CONFIG_SERVER, &config, sizeof config);
    item.onEventTCPSocketRead(MDM_GR_LOGON, SUB_GR_LOGON_FINISH, nullptr, 0);
    for (auto _ : state) {
        for (int i = 0; i < users; ++i) {
            item.onEventTCPSocketRead(MDM_GR_USER, SUB_GR_USER_ENTER, enters[size_t(i)].data(),
                                      int(enters[size_t(i)].size()));
        }
        for (int i = 0; i < users; ++i) {
            // Four users share a table, each on a chair of their own: i = 5, user ID 6, gets table
            // 1, chair 1.
            CMD_GR_UserStatus sit{uint32_t(i + 1), {uint16_t(i / 4), uint16_t(i % 4), US_SIT}};
            item.onEventTCPSocketRead(MDM_GR_USER, SUB_GR_USER_STATUS, &sit, sizeof sit);
            CMD_GR_UserStatus ready{uint32_t(i + 1), {uint16_t(i / 4), uint16_t(i % 4), US_READY}};
            item.onEventTCPSocketRead(MDM_GR_USER, SUB_GR_USER_STATUS, &ready, sizeof ready);
        }
        // Takes each user off table and chair, because the next iteration sends the same enters
        // for the same IDs.
        for (int i = 0; i < users; ++i) {
            CMD_GR_UserStatus gone{uint32_t(i + 1), {INVALID_TABLE, INVALID_CHAIR, US_NULL}};
            item.onEventTCPSocketRead(MDM_GR_USER, SUB_GR_USER_STATUS, &gone, sizeof gone);
        }
    }
    // Four messages per user: enter, sit, ready and gone, so 64 users count as 256 items an
    // iteration.
    state.SetItemsProcessed(state.iterations() * users * 4);
}
BENCHMARK(BM_RoomOfUsers)->Arg(4)->Arg(64)->Arg(400);

void BM_ChatRelay(benchmark::State& state) {
    engine::Log::setLevel(engine::LogLevel::Off);
    CServerItem item;
    CMD_GR_S_UserChat chat{};
    // The text is exactly 20 characters. Its terminating zero is not copied; the bytes after it
    // are zero from the initialiser.
    chat.wChatLength = 20;
    std::memcpy(chat.szChatString, "hello from the table", 20);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            item.onEventTCPSocketRead(MDM_GF_FRAME, SUB_GF_USER_CHAT, &chat, sizeof chat));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ChatRelay);

}  // namespace

BENCHMARK_MAIN();
