// Cost of the logon reply handlers (success with entries, kind and server lists) and of choosing a server
// of a kind from a large list.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "engine/ByteOrder.h"
#include "engine/Log.h"
#include "plaza/GPLoginMission.h"
#include "plaza/ServerListData.h"
#include "plaza/ServerScriptStrings.h"

namespace {

// Packs the records back to back as raw structs, the form the list handler is given. Server IDs
// run from 1 to count and kinds cycle through 310, 311 and 312.
std::vector<char> serverList(int count) {
    std::vector<char> payload(size_t(count) * sizeof(tagGameServer), 0);
    for (int i = 0; i < count; ++i) {
        tagGameServer server;
        std::memset(&server, 0, sizeof server);
        server.wServerID = uint16_t(i + 1);
        server.wKindID = uint16_t(310 + i % 3);
        // Spreads the online counts over 0 to 499 in a fixed, unsorted order: 0, 419, 338 and so
        // on. 7919 shares no factor with 500, so 500 consecutive servers all differ.
        server.dwOnLineCount = uint32_t((i * 7919) % 500);
        std::strcpy(server.szServerAddr, "127.0.0.1");
        std::memcpy(payload.data() + size_t(i) * sizeof server, &server, sizeof server);
    }
    return payload;
}

// Builds the fixed struct followed by two variable entries. Each entry is a 4-byte head and 200
// data bytes, so the two add 408 bytes.
std::vector<char> logonSuccess() {
    std::vector<char> payload(sizeof(CMD_GP_LogonSuccess), 0);
    engine::storeLE<uint32_t>(payload.data() + 2, 1001);
    std::memcpy(payload.data() + 85, "\xD6\xD0\xCE\xC4", 4);
    for (uint16_t type : {DTP_GP_BUY_TIP, DTP_GP_SYSTEM_TIP}) {
        char head[4];
        // The length comes first, then the type, both little-endian. The length counts the data
        // only, not the head.
        engine::storeLE<uint16_t>(head, 200);
        engine::storeLE<uint16_t>(head + 2, type);
        payload.insert(payload.end(), head, head + 4);
        payload.insert(payload.end(), 200, 'a');
    }
    return payload;
}

void BM_LogonBurstDecode(benchmark::State& state) {
    engine::Log::setLevel(engine::LogLevel::Off);
    CGPLoginMission mission("127.0.0.1", 1);
    std::vector<char> success = logonSuccess();
    std::vector<char> servers = serverList(100);
    std::vector<char> kinds(3 * sizeof(tagGameKind), 0);
    // Writes each kind's ID at byte 6 of its record, giving 310 to 312, the same kinds that
    // serverList assigns.
    for (int i = 0; i < 3; ++i)
        engine::storeLE<uint16_t>(kinds.data() + i * sizeof(tagGameKind) + 6, uint16_t(310 + i));
    for (auto _ : state) {
        // The lists and strings outlive an iteration, so both are cleared first and each burst
        // starts from the same state. The clearing is timed too.
        CServerListData::purge();
        plaza::clearScriptStrings();
        mission.onEventTCPSocketRead(MDM_GP_LOGON, SUB_GP_LOGON_SUCCESS, success.data(), int(success.size()));
        mission.onEventTCPSocketRead(MDM_GP_SERVER_LIST, SUB_GP_LIST_KIND, kinds.data(), int(kinds.size()));
        mission.onEventTCPSocketRead(MDM_GP_SERVER_LIST, SUB_GP_LIST_SERVER, servers.data(),
                                     int(servers.size()));
        benchmark::DoNotOptimize(CServerListData::shared()->SearchGameServer(50));
    }
    CServerListData::purge();
}
BENCHMARK(BM_LogonBurstDecode);

void BM_GameServerByKind(benchmark::State& state) {
    engine::Log::setLevel(engine::LogLevel::Off);
    CServerListData::purge();
    CGPLoginMission mission("127.0.0.1", 1);
    std::vector<char> servers = serverList(int(state.range(0)));
    // Fills the shared list through the same handler as a real reply, once and before the loop, so
    // only the choice is timed.
    mission.onEventTCPSocketRead(MDM_GP_SERVER_LIST, SUB_GP_LIST_SERVER, servers.data(), int(servers.size()));
    // Kind 311 falls on every third record from the second: 3 candidates among 10 servers, 333
    // among 1000.
    for (auto _ : state) benchmark::DoNotOptimize(CServerListData::getGameServerByKind(311));
    CServerListData::purge();
}
BENCHMARK(BM_GameServerByKind)->Arg(10)->Arg(1000);

}  // namespace

BENCHMARK_MAIN();
