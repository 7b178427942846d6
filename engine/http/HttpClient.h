// HTTP client on libcurl: GET and POST requests run on one worker thread and complete on the main thread
// through the task queue. Only http and https; TLS peer and host verification are always on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace engine {

class TaskQueue;

enum class HttpMethod {
    Get,
    Post,  // an empty body; parameters travel in the URL's query
};

struct HttpResponse {
    std::uint64_t requestId = 0;
    std::string url;
    // True when the exchange completed with a 2xx status.
    bool succeeded = false;
    // The last HTTP status received, 0 when none was.
    long responseCode = 0;
    // Empty on success; otherwise why the request failed (never contains the URL's query).
    std::string errorText;
    // The body bytes as received (also for a non-2xx status); empty after a transport failure.
    std::string body;
};

struct HttpSettings {
    long connectTimeoutMilliseconds = 10000;
    long totalTimeoutMilliseconds = 30000;
    // Bodies above this size are refused (the transfer is cut and reported as failed).
    std::size_t maximumBodyBytes = 16u << 20;
    // PEM bundle of trusted certificate authorities; empty uses the system's store.
    std::string caFile;
    long maximumRedirects = 5;
};

// Promises:
// - send() is called on the main thread; its completion runs later on the main thread, from the task
//   queue, exactly once (also for a refused URL), unless the client is destroyed first;
// - the destructor stops the worker (transfers in flight are abandoned) and joins it: no thread is left
//   and no completion runs afterwards;
// - logs name a request by its URL without query, fragment or user information.
class HttpClient {
public:
    using Completion = std::function<void(const HttpResponse&)>;

    explicit HttpClient(TaskQueue& taskQueue, HttpSettings settings = {});
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // The process-wide client on the director's task queue, created on first use.
    static HttpClient& instance();

    // Settings apply to requests sent afterwards.
    void setSettings(HttpSettings settings) { m_settings = std::move(settings); }
    const HttpSettings& settings() const { return m_settings; }

    // Starts a request at once; returns its identity (never 0), which its response carries.
    std::uint64_t send(HttpMethod method, const std::string& url, Completion completion);
    std::uint64_t get(const std::string& url, Completion completion) {
        return send(HttpMethod::Get, url, std::move(completion));
    }
    std::uint64_t post(const std::string& url, Completion completion) {
        return send(HttpMethod::Post, url, std::move(completion));
    }

    // Requests sent whose completion has not run yet.
    std::size_t pendingCount() const { return m_completions.size(); }

    // The URL as logs show it: scheme, host, port and path only.
    static std::string loggableUrl(const std::string& url);
    // The schemes a redirect of url may lead to: a request that began on https never falls back to plain
    // http, which would drop the certificate check for the rest of the exchange.
    static const char* redirectProtocols(const std::string& url);
    // text with every byte but RFC 3986's unreserved characters as "%XX" (upper-case hex).
    static std::string percentEncode(std::string_view text);
    // Whether text is exactly "https://host[:port]": a host of letters, digits, "." and "-" (or a
    // bracketed IPv6 literal), a port of 1 to 65535, nothing after it.
    static bool isHttpsOrigin(std::string_view text);

private:
    struct Job;
    struct Worker;

    void deliver(HttpResponse response);

    TaskQueue& m_taskQueue;
    HttpSettings m_settings;
    std::uint64_t m_nextId = 1;
    std::unordered_map<std::uint64_t, Completion> m_completions;
    std::unique_ptr<Worker> m_worker;
    // Completions queued by the worker hold this weakly, so none runs after the client is gone.
    std::shared_ptr<HttpClient*> m_alive;
};

}  // namespace engine
