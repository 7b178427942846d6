// The devserver's HTTPS listener on libmicrohttpd in its external epoll mode: the library's epoll
// descriptor joins the event loop's poll set and MHD_run runs when it is readable or when the library's
// own time-out is due, so every handler runs on the loop's thread beside the database, without a lock.
// Delayed replies (test faults) suspend their connection and resume it on the loop's clock. Limits: its
// connections count against max_connections with the loop's own, 10 s idle time-out, 32 KiB per request.
// One log line per request: method, path without query, status.
#pragma once

#include <microhttpd.h>

#include <cstdint>
#include <list>
#include <string>

#include "devserver/WeChatService.h"

namespace devserver {

class EventLoop;

class HttpsServer {
public:
    HttpsServer(EventLoop& loop, WeChatService& service);
    ~HttpsServer();
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    // Binds address:port (0: a free port) with the PEM certificate chain and key; false with error.
    bool start(const std::string& address, uint16_t port, const std::string& certificatePem,
               const std::string& keyPem, uint16_t& boundPort, std::string& error);
    void stop();

    // Open HTTPS connections now.
    int openConnections() const { return m_open; }

    static constexpr unsigned kIdleSeconds = 10;
    static constexpr size_t kRequestBytes = 32 * 1024;
    // A stalled request is dropped after this long, so no connection is held forever.
    static constexpr int64_t kStallMilliseconds = 120000;

    struct Request;

private:
    static void* onUri(void* self, const char* uri, MHD_Connection* connection);
    static MHD_Result onAccess(void* self, MHD_Connection* connection, const char* url, const char* method,
                               const char* version, const char* uploadData, size_t* uploadSize,
                               void** context);
    static void onCompleted(void* self, MHD_Connection* connection, void** context,
                            MHD_RequestTerminationCode reason);
    static void onConnection(void* self, MHD_Connection* connection, void** socketContext,
                             MHD_ConnectionNotificationCode code);
    static MHD_Result onAccept(void* self, const struct sockaddr* address, socklen_t length);

    MHD_Result answer(MHD_Connection* connection, Request& request);
    void run();
    int64_t dueIn() const;

    EventLoop& m_loop;
    WeChatService& m_service;
    MHD_Daemon* m_daemon = nullptr;
    std::list<Request*> m_suspended;
    int m_open = 0;
};

}  // namespace devserver
