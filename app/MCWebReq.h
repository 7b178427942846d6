// Web requests of the client's own services: the open API's POST requests, whose replies arrive as parsed
// JSON objects, and plain GETs. Replies complete on the main thread; every request ends in exactly one of
// its callbacks, the failure callback included, so a caller's chain never stops silently.
#pragma once

#include <rapidjson/document.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/http/HttpClient.h"

namespace engine {
class TaskQueue;
}

class MCWebReq {
public:
    using DocumentCallback = std::function<void(const rapidjson::Document&)>;
    using TextCallback = std::function<void(const std::string&)>;
    using FailureCallback = std::function<void(const std::string& reason)>;

    // API replies larger than this are refused.
    static constexpr std::size_t kMaximumReplyBytes = 64u << 10;
    static constexpr long kConnectTimeoutMilliseconds = 5000;
    static constexpr int kDefaultTimeOutSeconds = 15;

    // The shared instance on the director's task queue.
    static MCWebReq& instance();

    explicit MCWebReq(engine::TaskQueue& taskQueue);

    // Appends "key=value" to url, both percent-encoded (the unreserved characters of RFC 3986 stay): an
    // "&" goes first unless url ends in "?".
    static void pushValue(std::string& url, std::string_view key, std::string_view value);

    // POST to url (its parameters in the query, an empty body). onText receives the body (empty after a
    // failure) when set; onDocument the parsed object. onFailure is called once instead of onDocument
    // for an HTTP failure, an empty body, a parse error or a document that is not an object. Returns the
    // request's identity, for cancel().
    std::uint64_t sendRequestDocumentUrl(const std::string& url, DocumentCallback onDocument,
                                         TextCallback onText, FailureCallback onFailure);
    // GET whose completion the caller handles; nothing is recorded.
    std::uint64_t getFileEx(const std::string& url, engine::HttpClient::Completion completion);
    // Forgets a pending request: none of its callbacks runs.
    void cancel(std::uint64_t request);
    std::size_t pendingCount() const { return m_pending.size(); }

    // body parsed without recursion (hostile nesting cannot exhaust the stack); false with a reason for
    // an empty body, a parse error or a document that is not an object.
    static bool parseDataByJson(const std::string& body, rapidjson::Document& document, std::string& reason);
    // The member key when it exists and is a string / an integer; otherwise empty / 0.
    static std::string getDataValueStr(const rapidjson::Value& document, const char* key);
    static int getDataValueInt(const rapidjson::Value& document, const char* key);

    // The open API's base from the script value "WeiXinApiHost": "https://host[:port]" only, returned
    // without a trailing "/"; empty (logged) when missing or of another form.
    static std::string apiHost();
    // The API requests' settings from the script values "HttpCaFile" and "HttpTimeOut".
    static engine::HttpSettings apiSettings();

private:
    struct SendStructInfo {
        std::uint64_t request = 0;
        TextCallback onText;
        DocumentCallback onDocument;
        FailureCallback onFailure;
    };

    void resCallBack(const engine::HttpResponse& response);

    engine::HttpClient m_client;
    std::vector<SendStructInfo> m_pending;
};
