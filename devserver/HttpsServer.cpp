// libmicrohttpd glue of the HTTPS side.
#include "devserver/HttpsServer.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "devserver/EventLoop.h"
#include "devserver/HttpQuery.h"
#include "engine/Log.h"

namespace devserver {

using engine::Log;
using engine::LogLevel;

// Serves HTTPS through libmicrohttpd on the thread of the event loop, with a Request object
// following each request. onUri creates it, onAccess obtains the reply from the service and either
// answers or suspends the connection, and onCompleted frees it. A delayed request waits in
// m_suspended until run() resumes it, after which the library calls onAccess again to finish it.
// The loop calls run() when the epoll descriptor is ready or the time given by dueIn() has passed.
struct HttpsServer::Request {
    std::string method;
    std::string rawTarget;  // as sent: the keys are read from it, never from the library's decoded form
    bool started = false;
    bool suspended = false;
    bool ready = false;  // a suspended reply whose time has come
    int64_t resumeAt = 0;
    HttpReply reply;
    MHD_Connection* connection = nullptr;
};

namespace {

// The path of a target for the log: before the query, printable, at most 96 bytes.
std::string logPath(std::string_view raw) {
    // The cut is made before the replacement, so a long target costs no more than 96 bytes of
    // work.
    std::string path(pathOfTarget(raw).substr(0, 96));
    for (char& c : path) {
        if (static_cast<unsigned char>(c) < 0x21 || static_cast<unsigned char>(c) > 0x7E) c = '?';
    }
    return path;
}

void libraryLog(void*, const char* format, va_list arguments) {
    // Longer messages are truncated by vsnprintf, which always terminates the text.
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    // The library may quote a request target: its query (codes, tokens, the secret) never reaches the log.
    std::string line(text);
    if (const size_t question = line.find('?'); question != std::string::npos) line.erase(question);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    Log::writef(LogLevel::Debug, "https: %s", line.c_str());
}

}  // namespace

HttpsServer::HttpsServer(EventLoop& loop, WeChatService& service) : m_loop(loop), m_service(service) {}

HttpsServer::~HttpsServer() {
    stop();
}

bool HttpsServer::start(const std::string& address, uint16_t port, const std::string& certificatePem,
                        const std::string& keyPem, uint16_t& boundPort, std::string& error) {
    // Starting again first closes a daemon that is still running, so at most one exists per
    // server.
    stop();
    sockaddr_storage storage{};
    // No internal thread is requested, so the library works only when run() calls MHD_run. The
    // callbacks therefore share the members without locks.
    unsigned int flags = MHD_USE_TLS | MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ERROR_LOG;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    // inet_pton accepts numeric addresses only, so a host name ends in the error below. The family
    // and port are filled in only for the form that matched.
    if (::inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
    } else if (::inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        flags |= MHD_USE_IPv6;
        // The wildcard takes IPv4 peers too: the client values name 127.0.0.1 then.
        if (address == "::") flags |= MHD_USE_DUAL_STACK;
    } else {
        error = "https: " + address + " is not a numeric address";
        return false;
    }
    // The pointer returned by onUri becomes the context that onAccess and onCompleted receive, so
    // the URI callback is what gives each request its state.
    m_daemon = MHD_start_daemon(
        flags, port, &HttpsServer::onAccept, this, &HttpsServer::onAccess, this,
        // First, so that the library logs nothing of its own elsewhere.
        MHD_OPTION_EXTERNAL_LOGGER, &libraryLog, nullptr, MHD_OPTION_SOCK_ADDR,
        reinterpret_cast<sockaddr*>(&storage), MHD_OPTION_HTTPS_MEM_CERT, certificatePem.c_str(),
        MHD_OPTION_HTTPS_MEM_KEY, keyPem.c_str(), MHD_OPTION_CONNECTION_TIMEOUT, kIdleSeconds,
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, kRequestBytes, MHD_OPTION_URI_LOG_CALLBACK, &HttpsServer::onUri,
        this, MHD_OPTION_NOTIFY_COMPLETED, &HttpsServer::onCompleted, this, MHD_OPTION_NOTIFY_CONNECTION,
        &HttpsServer::onConnection, this, MHD_OPTION_END);
    if (m_daemon == nullptr) {
        error = "https: cannot listen on " + address + ":" + std::to_string(port);
        return false;
    }
    const MHD_DaemonInfo* bound = MHD_get_daemon_info(m_daemon, MHD_DAEMON_INFO_BIND_PORT);
    const MHD_DaemonInfo* epoll = MHD_get_daemon_info(m_daemon, MHD_DAEMON_INFO_EPOLL_FD);
    if (bound == nullptr || epoll == nullptr) {
        error = "https: the library reports no port or epoll descriptor";
        // The daemon is already running at this point and has to be shut down before reporting
        // failure.
        stop();
        return false;
    }
    boundPort = bound->port;
    // The loop learns the number of HTTPS connections through this callback, as they are not among
    // its own. stop() removes it again.
    m_loop.setOutsideConnections([this] { return static_cast<size_t>(m_open); });
    // The library's epoll descriptor stands for all its sockets, so the loop needs a single watch.
    // dueIn adds the deadlines that no socket event would announce.
    m_loop.addWatch(
        epoll->epoll_fd, [this] { run(); }, [this] { return dueIn(); });
    return true;
}

void HttpsServer::stop() {
    if (m_daemon == nullptr) return;
    m_loop.setOutsideConnections(nullptr);
    // Suspended connections must be resumed before the daemon may stop.
    for (Request* request : m_suspended) MHD_resume_connection(request->connection);
    m_suspended.clear();
    // Stopping ends the requests still open, and onCompleted frees them while the server object is
    // still valid.
    MHD_stop_daemon(m_daemon);
    // With the pointer null, run() and dueIn() return early if the loop still calls them, and a
    // second stop() does nothing.
    m_daemon = nullptr;
}

// Milliseconds until run() is needed even without socket activity, or -1 when there is no
// deadline. With a library timeout of 5000 and a suspended reply due in 300, the result is 300; an
// overdue reply gives 0.
int64_t HttpsServer::dueIn() const {
    if (m_daemon == nullptr) return -1;
    int64_t wait = -1;
    MHD_UNSIGNED_LONG_LONG timeout = 0;
    if (MHD_get_timeout(m_daemon, &timeout) == MHD_YES) wait = static_cast<int64_t>(timeout);
    const int64_t now = EventLoop::nowMilliseconds();
    for (const Request* request : m_suspended) {
        const int64_t left = std::max<int64_t>(0, request->resumeAt - now);
        wait = wait < 0 ? left : std::min(wait, left);
    }
    return wait;
}

void HttpsServer::run() {
    if (m_daemon == nullptr) return;
    const int64_t now = EventLoop::nowMilliseconds();
    // Resumes every request whose time has come. The flag is set before resuming so that the next
    // onAccess call recognises the request and sends the stored reply instead of asking the
    // service again.
    for (auto it = m_suspended.begin(); it != m_suspended.end();) {
        Request* request = *it;
        if (request->resumeAt > now) {
            ++it;
            continue;
        }
        request->ready = true;
        request->suspended = false;
        MHD_resume_connection(request->connection);
        it = m_suspended.erase(it);
    }
    // Comes after the loop so that connections resumed just now are handled in the same pass.
    MHD_run(m_daemon);
}

void* HttpsServer::onUri(void*, const char* uri, MHD_Connection* connection) {
    auto* request = new Request;
    request->rawTarget = uri != nullptr ? uri : "";
    request->connection = connection;
    return request;
}

void HttpsServer::onCompleted(void* self, MHD_Connection*, void** context, MHD_RequestTerminationCode) {
    auto* server = static_cast<HttpsServer*>(self);
    auto* request = static_cast<Request*>(*context);
    if (request == nullptr) return;
    // The library answered it without the handler (a request above the size limit): still one line.
    if (!request->started)
        Log::writef(LogLevel::Info, "https: %s refused by the request limits",
                    logPath(request->rawTarget).c_str());
    // Must precede the delete: a client may vanish while its reply is delayed, and run() would
    // otherwise follow a dangling pointer. For a request that is not in the list this does
    // nothing.
    server->m_suspended.remove(request);
    delete request;
    *context = nullptr;
}

void HttpsServer::onConnection(void* self, MHD_Connection*, void**, MHD_ConnectionNotificationCode code) {
    auto* server = static_cast<HttpsServer*>(self);
    // Counts connections, not requests, since one kept-alive connection may carry several
    // requests.
    if (code == MHD_CONNECTION_NOTIFY_STARTED) ++server->m_open;
    if (code == MHD_CONNECTION_NOTIFY_CLOSED) --server->m_open;
}

MHD_Result HttpsServer::onAccept(void* self, const struct sockaddr*, socklen_t) {
    // The HTTPS connections and the loop's own share max_connections.
    auto* server = static_cast<HttpsServer*>(self);
    // The new connection is not counted yet, so the limit is reached at equality: with 3 loop
    // connections, 5 HTTPS ones and a maximum of 8, the next is refused.
    const size_t inUse = server->m_loop.connectionCount() + static_cast<size_t>(server->m_open);
    if (inUse >= static_cast<size_t>(server->m_loop.maxConnections())) {
        Log::write(LogLevel::Warn, "https: connection refused: max_connections reached");
        return MHD_NO;
    }
    return MHD_YES;
}

MHD_Result HttpsServer::onAccess(void* self, MHD_Connection* connection, const char*, const char* method,
                                 const char*, const char*, size_t* uploadSize, void** context) {
    auto* server = static_cast<HttpsServer*>(self);
    auto* request = static_cast<Request*>(*context);
    if (request == nullptr) return MHD_NO;
    // Second visit of a delayed request. A stalled one is closed without a reply after its wait,
    // any other gets the reply chosen on the first visit.
    if (request->ready) {
        request->ready = false;
        if (request->reply.stall) {
            Log::writef(LogLevel::Info, "https: %s %s stalled, closed", method,
                        logPath(request->rawTarget).c_str());
            return MHD_NO;
        }
        return server->answer(connection, *request);
    }
    if (request->started) {
        // Body bytes after the answer was chosen: taken and dropped.
        *uploadSize = 0;
        return MHD_YES;
    }
    // Separates the first call for a request from later ones, so the service handles each request
    // once. onCompleted also uses it to spot requests that never got here.
    request->started = true;
    request->method = method;
    const char* length =
        MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
    const char* encoding =
        MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_TRANSFER_ENCODING);
    // The body itself is not read, only its presence is reported. A transfer encoding counts as a
    // body because its length is not announced, while a Content-Length of "0" or an empty one does
    // not.
    const bool hasBody = *uploadSize > 0 || encoding != nullptr ||
                         (length != nullptr && std::strcmp(length, "0") != 0 && length[0] != '\0');
    request->reply = server->m_service.handle(method, request->rawTarget, hasBody, std::time(nullptr));
    if (request->reply.close) {
        Log::writef(LogLevel::Info, "https: %s %s closed", method, logPath(request->rawTarget).c_str());
        return MHD_NO;
    }
    // A stall takes precedence over a delay and uses its own fixed time. The reply stays in the
    // request, which must outlive the suspension.
    if (request->reply.stall || request->reply.delayMilliseconds > 0) {
        request->resumeAt = EventLoop::nowMilliseconds() +
                            (request->reply.stall ? kStallMilliseconds : request->reply.delayMilliseconds);
        request->suspended = true;
        // The request is listed before the connection is suspended, because only run() or stop()
        // will resume it, and both work from this list.
        server->m_suspended.push_back(request);
        MHD_suspend_connection(connection);
        return MHD_YES;
    }
    return server->answer(connection, *request);
}

MHD_Result HttpsServer::answer(MHD_Connection* connection, Request& request) {
    // The library takes its own copy of the body, as sending may go on after this function
    // returns.
    MHD_Response* response = MHD_create_response_from_buffer(
        request.reply.body.size(), request.reply.body.data(), MHD_RESPMEM_MUST_COPY);
    if (response == nullptr) return MHD_NO;
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, request.reply.contentType.c_str());
    if (!request.reply.allow.empty())
        MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, request.reply.allow.c_str());
    const MHD_Result queued =
        MHD_queue_response(connection, static_cast<unsigned>(request.reply.status), response);
    // Releases only this function's reference; a queued response is kept alive by the library
    // until it has been sent.
    MHD_destroy_response(response);
    Log::writef(LogLevel::Info, "https: %s %s %d", request.method.c_str(), logPath(request.rawTarget).c_str(),
                request.reply.status);
    // A failed queueing is passed back to the library, which then closes the connection.
    return queued;
}

}  // namespace devserver
