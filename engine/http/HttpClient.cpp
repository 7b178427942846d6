// HttpClient: a libcurl multi handle driven by one worker thread. New requests reach the worker through a
// locked list and a multi wake-up; finished transfers go back to the main thread as task-queue tasks.
#include "engine/http/HttpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/Director.h"
#include "engine/Log.h"
#include "engine/TaskQueue.h"

namespace engine {
namespace {

// Sends HTTP requests without blocking the caller and hands each outcome to a callback. send()
// files the callback under a fresh id and passes a Job to the Worker, whose loop takes it through
// start(), onBody(), finish() and complete(); the last posts a response that deliver() matches to
// its callback by id. The callback table is used by HttpClient's own methods and never by the
// worker, so it has no lock. The static helpers at the end work on URL text alone.
constexpr int kIdlePollMilliseconds = 1000;
// Counts over all hosts; libcurl holds further transfers back until a connection frees up.
constexpr long kMaximumConnections = 8;

const char* methodName(HttpMethod method) {
    return method == HttpMethod::Post ? "POST" : "GET";
}

// Global initialisation has to precede other libcurl use and is not thread-safe in every libcurl
// build, hence call_once.
void initialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The query of url (after '?', up to a fragment), or empty.
std::string queryOf(const std::string& url) {
    size_t question = url.find('?');
    if (question == std::string::npos) return {};
    size_t fragment = url.find('#', question);
    return url.substr(question + 1,
                      fragment == std::string::npos ? std::string::npos : fragment - question - 1);
}

}  // namespace

// One request on its way from send() to complete(). libcurl keeps raw pointers to the Job and its
// errorBuffer, so it stays behind a unique_ptr, whose target does not move when a vector grows,
// and must outlive its easy handle.
struct HttpClient::Job {
    std::uint64_t id = 0;
    HttpMethod method = HttpMethod::Get;
    std::string url;
    HttpSettings settings;
    // Transfer state, touched by the worker only.
    CURL* easy = nullptr;
    std::string body;
    // Lets complete() name the real cause, since libcurl reports just a write error when onBody()
    // stops a transfer.
    bool bodyTooLarge = false;
    char errorBuffer[CURL_ERROR_SIZE] = {};
};

struct HttpClient::Worker {
    Worker(TaskQueue& taskQueue, std::weak_ptr<HttpClient*> client)
        : taskQueue(taskQueue), client(std::move(client)), multi(curl_multi_init()) {
        curl_multi_setopt(multi, CURLMOPT_MAX_TOTAL_CONNECTIONS, kMaximumConnections);
        // Started in the body because run() uses multi, the mutex and the lists at once; by now
        // every member is built, whatever the declaration order.
        thread = std::thread([this] { run(); });
    }

    ~Worker() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        curl_multi_wakeup(multi);
        // After the join no other thread uses active or multi, so both are taken apart without the
        // lock. Jobs still in either list never reach complete(), so their callbacks do not run.
        thread.join();
        for (auto& job : active) {
            curl_multi_remove_handle(multi, job->easy);
            curl_easy_cleanup(job->easy);
        }
        curl_multi_cleanup(multi);
    }

    // Main thread.
    void add(std::unique_ptr<Job> job) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            incoming.push_back(std::move(job));
        }
        curl_multi_wakeup(multi);
    }

    void run() {
        for (;;) {
            std::vector<std::unique_ptr<Job>> arrived;
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (stopping) return;
                // Taking the whole list in one swap keeps the lock short, so send() does not wait
                // while start() sets up transfers.
                arrived.swap(incoming);
            }
            for (auto& job : arrived) start(std::move(job));
            int running = 0;
            curl_multi_perform(multi, &running);
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
                // Both values are passed on before finish() removes the handle, because the
                // removal invalidates message.
                if (message->msg == CURLMSG_DONE) finish(message->easy_handle, message->data.result);
            }
            // Sleeps until there is socket activity, a libcurl timer, a wake-up or the time limit.
            // A wake-up sent before the poll begins makes it return at once, so a job queued just
            // after the swap is not delayed.
            curl_multi_poll(multi, nullptr, 0, kIdlePollMilliseconds, nullptr);
        }
    }

    static size_t onBody(char* data, size_t size, size_t count, void* user) {
        auto* job = static_cast<Job*>(user);
        size_t length = size * count;
        // body never exceeds the limit, so the subtraction cannot wrap. With a limit of 100 and 90
        // bytes stored, a chunk of 10 is kept and one of 11 ends the transfer.
        if (length > job->settings.maximumBodyBytes - job->body.size()) {
            job->bodyTooLarge = true;
            return 0;  // makes libcurl abort the transfer
        }
        job->body.append(data, length);
        return length;
    }

    // Takes ownership of the job: it either lands in active, to be ended by finish(), or fails
    // here and is reported through complete() at once, so the caller hears of it in both cases.
    void start(std::unique_ptr<Job> job) {
        CURL* easy = curl_easy_init();
        if (!easy) {
            complete(*job, CURLE_OUT_OF_MEMORY, 0);
            return;
        }
        job->easy = easy;
        const HttpSettings& settings = job->settings;
        curl_easy_setopt(easy, CURLOPT_URL, job->url.c_str());
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, redirectProtocols(job->url));
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, settings.maximumRedirects);
        // Stops libcurl from using signals for timeouts, which does not suit a process with
        // several threads.
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, settings.connectTimeoutMilliseconds);
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, settings.totalTimeoutMilliseconds);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!settings.caFile.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, settings.caFile.c_str());
        // Refuses a body by its announced length; onBody() covers responses that announce none.
        curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(settings.maximumBodyBytes));
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Worker::onBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, job.get());
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, job->errorBuffer);
        curl_easy_setopt(easy, CURLOPT_PRIVATE, job.get());
        if (job->method == HttpMethod::Post) {
            curl_easy_setopt(easy, CURLOPT_POST, 1L);
            // Without explicit empty fields libcurl would fetch the POST body through its read
            // callback, which reads stdin by default.
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, "");
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, 0L);
        }
        if (curl_multi_add_handle(multi, easy) != CURLM_OK) {
            curl_easy_cleanup(easy);
            complete(*job, CURLE_FAILED_INIT, 0);
            return;
        }
        active.push_back(std::move(job));
    }

    void finish(CURL* easy, CURLcode result) {
        long code = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
        for (auto it = active.begin(); it != active.end(); ++it) {
            if ((*it)->easy != easy) continue;
            // The local pointer keeps the job alive after it leaves active, as the handle refers
            // to its buffers until the cleanup below.
            std::unique_ptr<Job> job = std::move(*it);
            active.erase(it);
            curl_multi_remove_handle(multi, easy);
            curl_easy_cleanup(easy);
            complete(*job, result, code);
            return;
        }
    }

    // Runs on the worker, also straight from start() for a request that never began, so it touches
    // no HttpClient member and reaches the client just inside the posted task.
    void complete(Job& job, CURLcode result, long code) {
        HttpResponse response;
        response.requestId = job.id;
        response.url = job.url;
        response.responseCode = code;
        // CURLE_OK says only that the exchange worked; the status decides success. 204 succeeds,
        // while 404 fails but keeps its body. After a transport error the body stays empty, though
        // responseCode may still be 200, as when the body was too large.
        if (result == CURLE_OK) {
            response.succeeded = code >= 200 && code < 300;
            response.body = std::move(job.body);
            if (!response.succeeded) response.errorText = "HTTP status " + std::to_string(code);
        } else if (job.bodyTooLarge || result == CURLE_FILESIZE_EXCEEDED) {
            response.errorText =
                "response body larger than " + std::to_string(job.settings.maximumBodyBytes) + " bytes";
        } else {
            response.errorText = job.errorBuffer[0] ? job.errorBuffer : curl_easy_strerror(result);
        }
        // libcurl's texts name hosts and paths; make sure none carries the query onwards.
        std::string query = queryOf(job.url);
        for (size_t at; !query.empty() && (at = response.errorText.find(query)) != std::string::npos;) {
            response.errorText.replace(at, query.size(), "...");
        }
        if (!response.succeeded) {
            Log::writef(LogLevel::Info, "http: %s %s failed: %s", methodName(job.method),
                        loggableUrl(job.url).c_str(), response.errorText.c_str());
        }
        // The task owns a copy of the weak pointer and may therefore outlive the Worker. Once the
        // client has dropped its token, lock() yields null and the response is discarded.
        taskQueue.post([client = client, response = std::move(response)]() mutable {
            if (std::shared_ptr<HttpClient*> alive = client.lock()) (*alive)->deliver(std::move(response));
        });
    }

    TaskQueue& taskQueue;
    std::weak_ptr<HttpClient*> client;
    CURLM* multi;
    std::mutex mutex;
    std::vector<std::unique_ptr<Job>> incoming;  // guarded by mutex
    bool stopping = false;                       // guarded by mutex
    std::vector<std::unique_ptr<Job>> active;    // worker only
    std::thread thread;
};

HttpClient::HttpClient(TaskQueue& taskQueue, HttpSettings settings)
    : m_taskQueue(taskQueue), m_settings(std::move(settings)), m_alive(std::make_shared<HttpClient*>(this)) {
    // Must precede the Worker, whose constructor calls curl_multi_init().
    initialiseCurlOnce();
    m_worker = std::make_unique<Worker>(m_taskQueue, m_alive);
}

HttpClient::~HttpClient() {
    // The worker is joined first, so the token is released with no thread left to post through it.
    m_worker.reset();
    m_alive.reset();
}

HttpClient& HttpClient::instance() {
    static HttpClient client(Director::instance().taskQueue());
    return client;
}

std::uint64_t HttpClient::send(HttpMethod method, const std::string& url, Completion completion) {
    auto job = std::make_unique<Job>();
    job->id = m_nextId++;
    job->method = method;
    job->url = url;
    // A copy for each job, so a later setSettings() neither alters nor races with requests already
    // handed over.
    job->settings = m_settings;
    m_completions[job->id] = std::move(completion);
    Log::writef(LogLevel::Debug, "http: %s %s", methodName(method), loggableUrl(url).c_str());
    std::uint64_t id = job->id;
    m_worker->add(std::move(job));
    return id;
}

void HttpClient::deliver(HttpResponse response) {
    auto it = m_completions.find(response.requestId);
    if (it == m_completions.end()) return;
    // Moved out and erased before the call, because the callback may call send(), which can rehash
    // the map and invalidate the iterator.
    Completion completion = std::move(it->second);
    m_completions.erase(it);
    if (completion) completion(response);
}

const char* HttpClient::redirectProtocols(const std::string& url) {
    static constexpr std::string_view secure = "https://";
    bool isSecure = url.size() >= secure.size() &&
                    std::equal(secure.begin(), secure.end(), url.begin(), [](char a, char b) {
                        return a == std::tolower(static_cast<unsigned char>(b));
                    });
    return isSecure ? "https" : "http,https";
}

std::string HttpClient::loggableUrl(const std::string& url) {
    std::string visible = url.substr(0, url.find_first_of("?#"));
    size_t scheme = visible.find("://");
    size_t authorityStart = scheme == std::string::npos ? 0 : scheme + 3;
    size_t authorityEnd = visible.find('/', authorityStart);
    size_t at = visible.rfind('@', authorityEnd == std::string::npos ? std::string::npos : authorityEnd);
    if (at != std::string::npos && at >= authorityStart)
        visible.erase(authorityStart, at + 1 - authorityStart);
    return visible;
}

std::string HttpClient::percentEncode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size());
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || c == '-' || c == '.' || c == '_' || c == '~') {
            encoded.push_back(c);
        } else {
            encoded.push_back('%');
            // The high four bits give the first digit, the low four the second: '/' is 0x2F and
            // becomes "%2F". The unsigned byte keeps the index from going negative.
            encoded.push_back(kHex[byte >> 4]);
            encoded.push_back(kHex[byte & 0x0f]);
        }
    }
    return encoded;
}

bool HttpClient::isHttpsOrigin(std::string_view text) {
    constexpr std::string_view scheme = "https://";
    if (text.substr(0, scheme.size()) != scheme) return false;
    std::string_view authority = text.substr(scheme.size());
    std::string_view host = authority;
    std::string_view port;
    if (!authority.empty() && authority.front() == '[') {
        size_t close = authority.find(']');
        if (close == std::string_view::npos || close == 1) return false;
        for (char c : authority.substr(1, close - 1))
            if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return false;
        std::string_view rest = authority.substr(close + 1);
        if (!rest.empty() && rest.front() != ':') return false;
        port = rest.empty() ? std::string_view{} : rest.substr(1);
        // A bare colon is refused here because the shared check below reads an empty port as none
        // given.
        if (!rest.empty() && port.empty()) return false;
    } else {
        size_t colon = authority.find(':');
        host = authority.substr(0, colon);
        if (colon != std::string_view::npos) {
            port = authority.substr(colon + 1);
            if (port.empty()) return false;
        }
        if (host.empty() || host.front() == '.' || host.front() == '-') return false;
        // This also turns away a path, query, fragment or user information, as '/', '?', '#' and
        // '@' are not in the permitted set.
        for (char c : host)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') return false;
    }
    if (!port.empty()) {
        if (port.size() > 5) return false;
        unsigned value = 0;
        auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
        // end must reach the last character, so "80a" fails although from_chars reads 80 from it;
        // 0 and 65536 fail the range.
        if (error != std::errc() || end != port.data() + port.size() || value == 0 || value > 65535)
            return false;
    }
    return true;
}

}  // namespace engine
