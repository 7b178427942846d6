// The WeChat logon on loopback TLS as whole processes: a devserver is spawned on free ports with its HTTPS
// side (a temporary database, its test CA), and mahjong-client --headless runs a script that reports the
// wall clock at the press of the logon button, at "MissionWeiXin: onWxLoginSuccess" and at home. Per run:
// a first logon (a new stand-in user on a new data folder: authorisation, token and profile on fresh TLS
// connections), the returning logon on the same folder (the profile alone), and the guest road on a new
// folder (registration, then home). Medians of 20 runs of each are reported as counters side by side, in
// milliseconds; the driver steps once a frame, so each figure is rounded to the 1/60 s frame. The manual
// time is the first logon's median from press to onWxLoginSuccess.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/app/ProcessSpawn.h"

namespace {

using benchprocess::readAll;
using benchprocess::spawn;

constexpr int kRuns = 20;
const std::string kSource = MJ_BENCH_SOURCE_TREE;

// The shipped settings with the minimum password cost, free ports and the shipped head pictures.
std::string serverConfig() {
    std::istringstream shipped(readAll(kSource + "/devserver/devserver.conf"));
    std::string result;
    for (std::string line; std::getline(shipped, line);) {
        if (line.rfind("password_strength", 0) == 0 || line.rfind("server.", 0) == 0 ||
            line.rfind("https_port", 0) == 0 || line.rfind("head_images_dir", 0) == 0)
            continue;
        result += line + "\n";
    }
    return result + "password_strength = minimum\nhttps_port = 0\nhead_images_dir = " + kSource +
           "/devserver/heads\nserver.1 = 310, 8, 0, 1, room one\nserver.2 = 310, 8, 0, 2, room two\n";
}

const char* const kWeChatScript =
    "limit 60s\n"
    "wait Button_WeiXinLogon visible within 20s\n"
    "report \"press\"\n"
    "press Button_WeiXinLogon\n"
    "wait log \"MissionWeiXin: onWxLoginSuccess\" within 20s\n"
    "report \"success\"\n"
    "wait KXHomeScence visible within 20s\n"
    "report \"home\"\n";

const char* const kGuestScript =
    "limit 60s\n"
    "wait Button_FreeLogon visible within 20s\n"
    "report \"press\"\n"
    "press Button_FreeLogon\n"
    "wait KXHomeScence visible within 20s\n"
    "report \"home\"\n";

// The wall_ms of each report line by label; empty when the run failed.
std::map<std::string, double> runClient(const std::string& directory, const std::string& script,
                                        const std::string& dataDir, const std::string& user) {
    const std::string values = directory + "/" + dataDir + "-user.xml";
    std::ofstream(values) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ScriptValue>\n"
                             "\t<ScriptValueStr Key=\"WxStandInUser\" Value=\""
                          << user
                          << "\"/>\n\t<ScriptValueInt Key=\"FreeLogon\" Value=\"1\"/>\n</ScriptValue>\n";
    const std::vector<std::string> arguments = {MJ_CLIENT_BINARY, "--headless",
                                                "--data-dir",     directory + "/" + dataDir,
                                                "--values",       directory + "/server.xml",
                                                "--values",       values,
                                                "--script",       script,
                                                "--log-level",    "info",
                                                "--time-scale",   "5"};
    const std::string out = directory + "/" + dataDir + ".out";
    const pid_t pid = spawn(arguments, out, directory + "/" + dataDir + ".log", {"SDL_AUDIODRIVER=dummy"});
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {};
    std::map<std::string, double> reports;
    const std::string text = readAll(out);
    const std::regex line("report ([a-z]+) frame=[0-9]+ wall_ms=([0-9]+)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator(); ++it)
        reports[(*it)[1]] = std::stod((*it)[2]);
    return reports;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void WeChatLogonBesideTheGuestRoad(benchmark::State& state) {
    for (const char* program : {MJ_CLIENT_BINARY, MJ_DEVSERVER_BINARY}) {
        if (!std::filesystem::exists(program)) {
            state.SkipWithError((std::string("missing ") + program).c_str());
            return;
        }
    }
    if (!std::filesystem::is_directory(kSource + "/devserver/heads")) {
        state.SkipWithError("missing devserver/heads");
        return;
    }
    char pattern[] = "/tmp/mj-wechat-bench-XXXXXX";
    if (!::mkdtemp(pattern)) {
        state.SkipWithError("no temporary directory");
        return;
    }
    const std::string directory = pattern;
    std::ofstream(directory + "/devserver.conf") << serverConfig();
    std::ofstream(directory + "/wechat.ui") << kWeChatScript;
    std::ofstream(directory + "/guest.ui") << kGuestScript;
    const pid_t server = spawn(
        {MJ_DEVSERVER_BINARY, "--config", directory + "/devserver.conf", "--db",
         directory + "/data/devserver.db", "--free-ports", "--client-values", directory + "/server.xml"},
        directory + "/server.out", directory + "/server.log", {"SDL_AUDIODRIVER=dummy"});
    for (int i = 0; i < 200 && !std::filesystem::exists(directory + "/server.xml"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (server < 0 || readAll(directory + "/server.xml").find("WeiXinApiHost") == std::string::npos) {
        state.SkipWithError("the devserver did not start with its HTTPS side");
    } else {
        for (auto _ : state) {
            std::vector<double> firstSuccess, firstHome, returningSuccess, returningHome, guestHome;
            std::string failed;
            for (int run = 0; run < kRuns && failed.empty(); ++run) {
                const std::string user = "bench" + std::to_string(run);
                const std::string wechatData = "wechat" + std::to_string(run);
                auto first = runClient(directory, directory + "/wechat.ui", wechatData, user);
                auto returning = runClient(directory, directory + "/wechat.ui", wechatData, user);
                auto guest =
                    runClient(directory, directory + "/guest.ui", "guest" + std::to_string(run), user);
                if (first.size() != 3)
                    failed = "a first WeChat logon failed (see " + directory + ")";
                else if (returning.size() != 3)
                    failed = "a returning WeChat logon failed";
                else if (guest.size() != 2)
                    failed = "a guest road failed";
                if (!failed.empty()) break;
                firstSuccess.push_back(first["success"] - first["press"]);
                firstHome.push_back(first["home"] - first["press"]);
                returningSuccess.push_back(returning["success"] - returning["press"]);
                returningHome.push_back(returning["home"] - returning["press"]);
                guestHome.push_back(guest["home"] - guest["press"]);
            }
            if (!failed.empty()) {
                state.SkipWithError(failed.c_str());
                break;
            }
            state.SetIterationTime(median(firstSuccess) / 1000.0);
            state.counters["first_to_success_ms"] = median(firstSuccess);
            state.counters["first_to_home_ms"] = median(firstHome);
            state.counters["returning_to_success_ms"] = median(returningSuccess);
            state.counters["returning_to_home_ms"] = median(returningHome);
            state.counters["guest_to_home_ms"] = median(guestHome);
            state.counters["runs"] = kRuns;
        }
    }
    if (server > 0) {
        ::kill(server, SIGTERM);
        waitpid(server, nullptr, 0);
    }
    if (!state.error_occurred()) {
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
    }
}

BENCHMARK(WeChatLogonBesideTheGuestRoad)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
