// Logons per second of mahjong-devserver on one core: the server runs as a child process pinned to one
// processor; each iteration a burst of clients on loopback logs on at once (connect, logon, the whole
// burst up to the marquee). Reported as items (logons) per second, per password-hash strength.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "devserver/LoopbackClient.h"
#include "net/Cipher.h"
#include "net/DeploymentConfig.h"

namespace {

constexpr int kBurst = 100;
const std::string kPassword = "e10adc3949ba59abbe56e057f20f883e";

std::string configWith(const std::string& strength) {
    std::ifstream shipped(std::string(MJ_BENCH_SOURCE_TREE) + "/devserver/devserver.conf");
    std::ostringstream result;
    std::string line;
    while (std::getline(shipped, line)) {
        if (line.rfind("password_strength", 0) == 0 || line.rfind("max_connections", 0) == 0) continue;
        // The game servers take free ports, so a run never collides with a devserver already running.
        if (line.rfind("server.", 0) == 0) {
            const size_t equals = line.find('=');
            std::string fields = line.substr(equals + 1);
            std::string rebuilt;
            for (int field = 0; field < 5; ++field) {
                const size_t comma = fields.find(',');
                const std::string value = field == 4 ? fields : fields.substr(0, comma);
                rebuilt += field == 2 ? std::string(" 0") : value;
                if (field < 4) rebuilt += ",";
                if (field < 4) fields = fields.substr(comma + 1);
            }
            result << line.substr(0, equals + 1) << rebuilt << "\n";
            continue;
        }
        result << line << "\n";
    }
    // The whole burst comes from 127.0.0.1: the cap per address is raised with the global one.
    result << "password_strength = " << strength
           << "\nmax_connections = 1024\nmax_connections_per_address = 1024\n";
    return result.str();
}

void logonBurst(benchmark::State& state, const std::string& strength) {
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
        std::ofstream config(directory + "/devserver.conf");
        config << configWith(strength);
    }
    devserver::ServerProcess server;
    if (!server.start(MJ_DEVSERVER_BINARY,
                      {"--config", directory + "/devserver.conf", "--deployment", deployment, "--db",
                       directory + "/bench.db", "--login-port", "0", "--log-level", "warn"},
                      directory + "/server.log", 0)) {
        state.SkipWithError("the devserver did not start");
        return;
    }
    devserver::LogonSwarm swarm(keys, server.loginPort());
    // Register the accounts once; the timed bursts are logons of existing accounts.
    if (swarm.run(kBurst, "WeiXinbench", kPassword, 120000) != kBurst) {
        state.SkipWithError("registration burst failed");
        return;
    }
    int completed = 0;
    for (auto _ : state) completed += swarm.run(kBurst, "WeiXinbench", kPassword, 120000);
    state.SetItemsProcessed(completed);
    state.counters["failed"] = static_cast<double>(static_cast<int>(state.iterations()) * kBurst - completed);
    server.stop();
    std::filesystem::remove_all(directory);
}

void BM_LogonBurstMinimumHash(benchmark::State& state) {
    logonBurst(state, "minimum");
}
void BM_LogonBurstStandardHash(benchmark::State& state) {
    logonBurst(state, "standard");
}
void BM_LogonBurstInteractiveHash(benchmark::State& state) {
    logonBurst(state, "interactive");
}

BENCHMARK(BM_LogonBurstMinimumHash)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(BM_LogonBurstStandardHash)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_LogonBurstInteractiveHash)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
