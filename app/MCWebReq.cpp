// MCWebReq: the API requests on their own HTTP client (64 KiB replies, the script's time-out and CA file)
// and RapidJSON's iterative parser for the replies.
#include "app/MCWebReq.h"

#include <rapidjson/error/en.h>

#include <algorithm>
#include <charconv>

#include "engine/Director.h"
#include "engine/Log.h"
#include "ui/ScriptData.h"

namespace {

// The part of url before its query, as logs show it.
std::string withoutQuery(const std::string& url) {
    return engine::HttpClient::loggableUrl(url);
}

}  // namespace

MCWebReq& MCWebReq::instance() {
    // The instance is built at the first call, with the task queue the director has at that
    // moment; later calls return the same object.
    static MCWebReq shared(engine::Director::instance().taskQueue());
    return shared;
}

MCWebReq::MCWebReq(engine::TaskQueue& taskQueue) : m_client(taskQueue, apiSettings()) {}

void MCWebReq::pushValue(std::string& url, std::string_view key, std::string_view value) {
    // Only the last character is tested, so the caller supplies the "?" itself. From "/p?", the
    // pair appid, "a b" gives "/p?appid=a%20b", and a following code, "1&2" adds "&code=1%262".
    // Encoding both parts keeps an "&" or "=" inside a value from starting a new parameter.
    if (url.empty() || url.back() != '?') url.push_back('&');
    url += engine::HttpClient::percentEncode(key);
    url.push_back('=');
    url += engine::HttpClient::percentEncode(value);
}

std::uint64_t MCWebReq::sendRequestDocumentUrl(const std::string& url, DocumentCallback onDocument,
                                               TextCallback onText, FailureCallback onFailure) {
    engine::Log::writef(engine::LogLevel::Info, "web url:%s", withoutQuery(url).c_str());
    // The script values are read again for each request, so a changed time-out or CA file counts
    // from the next one.
    m_client.setSettings(apiSettings());
    const std::uint64_t request =
        m_client.post(url, [this](const engine::HttpResponse& response) { resCallBack(response); });
    // The identity is known only once post has returned, so the record follows it. This relies on
    // the completion arriving later: one that ran inside post would find no record and be dropped.
    m_pending.push_back({request, std::move(onText), std::move(onDocument), std::move(onFailure)});
    return request;
}

// The request gets no entry in m_pending, so cancel() has no effect on the returned identity.
std::uint64_t MCWebReq::getFileEx(const std::string& url, engine::HttpClient::Completion completion) {
    m_client.setSettings(apiSettings());
    return m_client.get(url, std::move(completion));
}

void MCWebReq::cancel(std::uint64_t request) {
    // Only the record goes; the transfer is not stopped here. Its completion later finds no entry
    // in resCallBack and returns. An unknown or finished identity changes nothing.
    std::erase_if(m_pending, [request](const SendStructInfo& info) { return info.request == request; });
}

void MCWebReq::resCallBack(const engine::HttpResponse& response) {
    auto it = std::find_if(m_pending.begin(), m_pending.end(),
                           [&](const SendStructInfo& info) { return info.request == response.requestId; });
    if (it == m_pending.end()) return;
    // The record is taken out before a callback runs, because a callback may send or cancel
    // another request. Either changes m_pending and could leave the iterator dangling.
    SendStructInfo info = std::move(*it);
    m_pending.erase(it);

    const std::string empty;
    const std::string& body = response.succeeded ? response.body : empty;
    if (!response.succeeded) {
        engine::Log::writef(engine::LogLevel::Warn, "web %s failed: %s (%ld)",
                            withoutQuery(response.url).c_str(), response.errorText.c_str(),
                            response.responseCode);
    }
    if (info.onText) info.onText(body);
    // A caller that wants the text alone is spared the parse.
    if (!info.onDocument && !info.onFailure) return;
    std::string reason;
    rapidjson::Document document;
    if (!response.succeeded) {
        // An empty reason means success further down, so a failure without a text of its own needs
        // this substitute.
        reason = response.errorText.empty() ? "request failed" : response.errorText;
    } else if (!parseDataByJson(body, document, reason)) {
        engine::Log::writef(engine::LogLevel::Warn, "web %s: %s", withoutQuery(response.url).c_str(),
                            reason.c_str());
    }
    if (reason.empty()) {
        // The document lives only until this function returns, so the callback must copy whatever
        // it keeps.
        if (info.onDocument) info.onDocument(document);
    } else if (info.onFailure) {
        info.onFailure(reason);
    }
}

bool MCWebReq::parseDataByJson(const std::string& body, rapidjson::Document& document, std::string& reason) {
    if (body.empty()) {
        reason = "empty reply";
        return false;
    }
    // The encoding flag turns malformed UTF-8 into a parse error. Anything after the first value
    // is an error too: "{} x" fails at offset 3.
    document.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag>(body.data(),
                                                                                           body.size());
    if (document.HasParseError()) {
        reason = std::string("JSON parse error ") + std::to_string(document.GetParseError()) + " at " +
                 std::to_string(document.GetErrorOffset()) + ": " +
                 rapidjson::GetParseError_En(document.GetParseError());
        return false;
    }
    // Member lookups are only defined on objects.
    if (!document.IsObject()) {
        reason = "JSON reply is not an object";
        return false;
    }
    return true;
}

std::string MCWebReq::getDataValueStr(const rapidjson::Value& document, const char* key) {
    // FindMember requires an object, so other kinds are turned away first.
    if (!document.IsObject()) return {};
    auto member = document.FindMember(key);
    if (member == document.MemberEnd() || !member->value.IsString()) return {};
    // Passing the length keeps a string whole even when it contains an escaped zero character.
    return std::string(member->value.GetString(), member->value.GetStringLength());
}

int MCWebReq::getDataValueInt(const rapidjson::Value& document, const char* key) {
    if (!document.IsObject()) return 0;
    auto member = document.FindMember(key);
    // Nothing is converted: the text "40001" and the number 3000000000, too large for an int, both
    // give 0. A caller cannot tell these from a real 0.
    if (member == document.MemberEnd() || !member->value.IsInt()) return 0;
    return member->value.GetInt();
}

std::string MCWebReq::apiHost() {
    std::string host = utility::getScriptString("WeiXinApiHost");
    if (host.empty()) {
        engine::Log::write(engine::LogLevel::Warn, "MissionWeiXin: no \"WeiXinApiHost\" is set");
        return {};
    }
    // Requests append paths such as "/sns/userinfo?" straight to this text, so it has to be a bare
    // origin. Insisting on https keeps the tokens and the app secret encrypted on the way.
    if (!engine::HttpClient::isHttpsOrigin(host)) {
        engine::Log::writef(engine::LogLevel::Warn,
                            "MissionWeiXin: \"WeiXinApiHost\" %s is refused: only https://host[:port]",
                            withoutQuery(host).c_str());
        return {};
    }
    return host;
}

engine::HttpSettings MCWebReq::apiSettings() {
    engine::HttpSettings settings;
    settings.maximumBodyBytes = kMaximumReplyBytes;
    settings.connectTimeoutMilliseconds = kConnectTimeoutMilliseconds;
    settings.caFile = utility::getScriptString("HttpCaFile");
    int seconds = kDefaultTimeOutSeconds;
    // Written as a number or as a text in the values file.
    auto& numbers = ScriptDataManager::S_LIST<int>();
    auto number = numbers.find("HttpTimeOut");
    // A number in the int table wins over a text of the same name.
    const std::string text =
        number != numbers.end() ? std::to_string(number->second) : utility::getScriptString("HttpTimeOut");
    if (!text.empty()) {
        int value = 0;
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        // The whole text must be the number: "30" gives 30 s, while "15s", "0" and "601" are
        // refused and leave the default of 15.
        if (error == std::errc() && end == text.data() + text.size() && value > 0 && value <= 600)
            seconds = value;
        else
            engine::Log::writef(engine::LogLevel::Warn,
                                "web: \"HttpTimeOut\" %s is not 1 to 600 seconds; %d s", text.c_str(),
                                kDefaultTimeOutSeconds);
    }
    settings.totalTimeoutMilliseconds = seconds * 1000L;
    // Connecting may not outlast the whole request: with 3 s in total the connect limit drops from
    // 5000 to 3000 ms, with 15 s it stays at 5000.
    settings.connectTimeoutMilliseconds =
        std::min(settings.connectTimeoutMilliseconds, settings.totalTimeoutMilliseconds);
    return settings;
}
