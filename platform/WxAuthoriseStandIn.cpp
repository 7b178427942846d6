// The authorisation stand-in's worker: its own libcurl handle (https only, verification on, the script's CA
// file and time-out), a 64 KiB reply cap, and RapidJSON's iterative parser for the reply.
#include "platform/WxAuthoriseStandIn.h"

#include <curl/curl.h>
#include <pwd.h>
#include <rapidjson/document.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <thread>

#include "engine/Log.h"
#include "engine/http/HttpClient.h"
#include "platform/JniFun.h"
#include "ui/ScriptData.h"

namespace platform {
namespace {

constexpr std::size_t kMaximumReplyBytes = 64u << 10;
constexpr long kConnectTimeoutMilliseconds = 5000;
constexpr int kDefaultTimeOutSeconds = 15;

// The worker's answer: the token text for postWxLoginGetAccessToken, else the failure text.
struct AuthoriseAnswer {
    bool token = false;
    std::string text;
};

// The worker that asks for one authorisation at a time; joined before the next one starts and at exit.
// It is marked idle before its answer is posted, so a press made as the answer is handled starts anew
// rather than being taken for a second press while one runs (and never answered).
class AuthoriseThread {
public:
    ~AuthoriseThread() { join(); }
    // False when one is still running.
    bool start(std::function<AuthoriseAnswer()> work) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_running) return false;
        if (m_thread.joinable()) m_thread.join();
        m_running = true;
        m_thread = std::thread([this, work = std::move(work)] {
            AuthoriseAnswer answer = work();
            m_running = false;
            if (answer.token)
                JniFun::postWxLoginGetAccessToken(answer.text);
            else
                JniFun::postWxLoginGetFailToken(answer.text);
            std::fill(answer.text.begin(), answer.text.end(), '\0');
        });
        return true;
    }
    void join() {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_thread.joinable()) m_thread.join();
    }
    bool running() const { return m_running; }

private:
    std::mutex m_mutex;
    std::thread m_thread;
    std::atomic<bool> m_running{false};
};

AuthoriseThread& authoriseThread() {
    static AuthoriseThread thread;
    return thread;
}

}  // namespace

std::string wxLoginName() {
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_name && entry->pw_name[0])
        return entry->pw_name;
    return "desktop";
}

namespace {

std::string trim(std::string text) {
    const char* space = " \t\r\n";
    text.erase(0, text.find_first_not_of(space));
    text.erase(text.find_last_not_of(space) + 1);
    return text;
}

// app_id and app_secret of the stand-in's "key = value" file; false when either is missing.
bool readAppConfig(const std::string& path, std::string& appId, std::string& appSecret) {
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        size_t equals = line.find('=');
        if (equals == std::string::npos || trim(line).rfind('#', 0) == 0) continue;
        const std::string key = trim(line.substr(0, equals));
        if (key == "app_id") appId = trim(line.substr(equals + 1));
        if (key == "app_secret") appSecret = trim(line.substr(equals + 1));
    }
    return !appId.empty() && !appSecret.empty();
}

std::string randomState() {
    std::random_device random;
    static constexpr char kHex[] = "0123456789abcdef";
    std::string state;
    for (int i = 0; i < 16; ++i) state.push_back(kHex[random() & 15]);
    return state;
}

size_t collectReply(char* data, size_t size, size_t count, void* user) {
    auto* body = static_cast<std::string*>(user);
    const size_t length = size * count;
    if (length > kMaximumReplyBytes - body->size()) return 0;
    body->append(data, length);
    return length;
}

void wipe(std::string& text) {
    std::fill(text.begin(), text.end(), '\0');
    text.clear();
}

// The worker's whole exchange: one answer, a token or a failure.
AuthoriseAnswer authorise(const WxAuthoriseRequest& request) {
    std::string appId;
    std::string appSecret;
    if (!readAppConfig(request.configFile, appId, appSecret)) {
        engine::Log::write(engine::LogLevel::Warn,
                           "JniFun LoginWX: \"WxStandInConfig\" names no app_id and app_secret");
        return {false, "unavailable"};
    }
    const std::string state = randomState();
    std::string url = request.host + "/connect/authorize?appid=" + engine::HttpClient::percentEncode(appId) +
                      "&scope=snsapi_userinfo&state=" + state +
                      "&user=" + engine::HttpClient::percentEncode(request.user);
    std::string body;
    long status = 0;
    CURLcode result = CURLE_FAILED_INIT;
    if (CURL* easy = curl_easy_init()) {
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!request.caFile.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, request.caFile.c_str());
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                         std::min(kConnectTimeoutMilliseconds, request.timeoutMilliseconds));
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, request.timeoutMilliseconds);
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, "");
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, 0L);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &collectReply);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
        result = curl_easy_perform(easy);
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_cleanup(easy);
    }
    if (result != CURLE_OK || status != 200) {
        engine::Log::writef(engine::LogLevel::Warn, "JniFun LoginWX: %s failed: %s (%ld)",
                            engine::HttpClient::loggableUrl(url).c_str(), curl_easy_strerror(result), status);
        wipe(appSecret);
        return {false, "unavailable"};
    }
    const WxAuthoriseReply reply = readWxAuthoriseReply(body, state);
    AuthoriseAnswer answer{false, reply.failure};
    if (reply.failure.empty())
        answer = {true, appId + ":" + appSecret + ":" + reply.code + ":authorization_code"};
    wipe(appSecret);
    return answer;
}

}  // namespace

WxAuthoriseReply readWxAuthoriseReply(std::string_view body, std::string_view state) {
    rapidjson::Document reply;
    reply.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag>(body.data(),
                                                                                        body.size());
    const bool object = !reply.HasParseError() && reply.IsObject();
    auto text = [&](const char* key) -> std::string {
        // By name rather than by iterator: the library's iterators make comparisons ambiguous in C++20.
        if (!object || !reply.HasMember(key) || !reply[key].IsString()) return std::string();
        return std::string(reply[key].GetString(), reply[key].GetStringLength());
    };
    WxAuthoriseReply answer;
    if (object && reply.HasMember("errcode") && reply["errcode"].IsInt() && reply["errcode"].GetInt() != 0) {
        engine::Log::writef(engine::LogLevel::Info, "JniFun LoginWX: authorisation refused (errcode %d)",
                            reply["errcode"].GetInt());
        answer.failure = reply["errcode"].GetInt() == 40101 ? "refused" : "unavailable";
        return answer;
    }
    answer.code = text("code");
    // The code travels in a ":"-separated text: a NUL or a ':' in it would change the fields.
    if (answer.code.empty() || answer.code.find_first_of(std::string_view(":\0", 2)) != std::string::npos ||
        text("state") != state) {
        engine::Log::write(engine::LogLevel::Warn, "JniFun LoginWX: the reply has no code for this state");
        answer.code.clear();
        answer.failure = "unavailable";
    }
    return answer;
}

int wxTimeOutSeconds() {
    auto& numbers = ScriptDataManager::S_LIST<int>();
    auto number = numbers.find("HttpTimeOut");
    const std::string text =
        number != numbers.end() ? std::to_string(number->second) : utility::getScriptString("HttpTimeOut");
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value > 0 && value <= 600
               ? value
               : kDefaultTimeOutSeconds;
}

bool startWxAuthorise(WxAuthoriseRequest request) {
    return authoriseThread().start([request = std::move(request)] { return authorise(request); });
}

bool isWxAuthoriseRunning() {
    return authoriseThread().running();
}

void joinWxAuthorise() {
    authoriseThread().join();
}

}  // namespace platform
