// A small HTTP/1.1 server on a free loopback port for the HTTP client's tests. Each connection gets its own
// thread and is answered by path:
//   /ok            200 with the body "method path" (the query included, so a test sees what arrived)
//   /missing       404 with the body "not here"
//   /close         reads the request and closes without answering
//   /slow          reads the request and answers nothing until the server stops (at most 10 s)
//   /big-declared  200 with a Content-Length of 1 MiB and that many bytes
//   /big-chunked   200 with 1 MiB in chunks and no length
//   /to-file       302 to a file: URL
//   /redirect      302 to /ok
// The destructor stops accepting, wakes the slow answers and joins every thread.
// SaturatedListener below is a port where connecting never completes.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httptest {

class LoopbackHttpServer {
public:
    LoopbackHttpServer() {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listener, 16);
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_acceptor = std::thread([this] { acceptLoop(); });
    }

    ~LoopbackHttpServer() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        m_acceptor.join();
        for (std::thread& thread : m_connections) thread.join();
        ::close(m_listener);
    }

    int port() const { return m_port; }
    std::string url(const std::string& pathAndQuery) const {
        return "http://127.0.0.1:" + std::to_string(m_port) + pathAndQuery;
    }
    int requestsSeen() const { return m_requests; }

private:
    void acceptLoop() {
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_stopping) return;
            }
            pollfd descriptor{m_listener, POLLIN, 0};
            if (::poll(&descriptor, 1, 20) <= 0) continue;
            int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) continue;
            m_connections.emplace_back([this, connection] {
                answer(connection);
                ::close(connection);
            });
        }
    }

    // Reads up to the end of the request head; false when the peer went away first.
    static bool readHead(int connection, std::string& head) {
        char buffer[4096];
        while (head.find("\r\n\r\n") == std::string::npos) {
            pollfd descriptor{connection, POLLIN, 0};
            if (::poll(&descriptor, 1, 5000) <= 0) return false;
            ssize_t count = ::recv(connection, buffer, sizeof buffer, 0);
            if (count <= 0) return false;
            head.append(buffer, static_cast<size_t>(count));
        }
        return true;
    }

    static void sendAll(int connection, const std::string& data) {
        size_t done = 0;
        while (done < data.size()) {
            ssize_t count = ::send(connection, data.data() + done, data.size() - done, MSG_NOSIGNAL);
            if (count <= 0) return;
            done += static_cast<size_t>(count);
        }
    }

    static std::string reply(const std::string& status, const std::string& body,
                             const std::string& extra = {}) {
        return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\nConnection: close\r\n" + extra + "\r\n" + body;
    }

    void answer(int connection) {
        std::string head;
        if (!readHead(connection, head)) return;
        ++m_requests;
        std::string requestLine = head.substr(0, head.find("\r\n"));
        std::string method = requestLine.substr(0, requestLine.find(' '));
        size_t targetStart = requestLine.find(' ') + 1;
        std::string target =
            requestLine.substr(targetStart, requestLine.find(' ', targetStart) - targetStart);
        std::string path = target.substr(0, target.find('?'));
        constexpr size_t kBig = 1u << 20;
        if (path == "/ok") {
            sendAll(connection, reply("200 OK", method + " " + target));
        } else if (path == "/missing") {
            sendAll(connection, reply("404 Not Found", "not here"));
        } else if (path == "/close") {
            return;
        } else if (path == "/slow") {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait_for(lock, std::chrono::seconds(10), [this] { return m_stopping; });
        } else if (path == "/big-declared") {
            sendAll(connection, reply("200 OK", std::string(kBig, 'x')));
        } else if (path == "/big-chunked") {
            sendAll(connection, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n");
            std::string chunk = "4000\r\n" + std::string(0x4000, 'y') + "\r\n";
            for (size_t sent = 0; sent < kBig; sent += 0x4000) sendAll(connection, chunk);
            sendAll(connection, "0\r\n\r\n");
        } else if (path == "/to-file") {
            sendAll(connection, reply("302 Found", "", "Location: file:///etc/hostname\r\n"));
        } else if (path == "/redirect") {
            sendAll(connection, reply("302 Found", "", "Location: /ok?after=redirect\r\n"));
        } else {
            sendAll(connection, reply("400 Bad Request", ""));
        }
    }

    int m_listener = -1;
    int m_port = 0;
    std::atomic<int> m_requests{0};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::thread m_acceptor;
    std::vector<std::thread> m_connections;  // acceptor thread only, joined after it ends
};

// A loopback listener that never accepts, with its backlog filled, so that a further connection attempt
// gets no answer to its SYN and can only end by the client's connect time-out.
class SaturatedListener {
public:
    SaturatedListener() {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listener, 0);
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        for (int& filler : m_fillers) {
            filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let the fillers' handshakes settle
    }
    ~SaturatedListener() {
        for (int filler : m_fillers) ::close(filler);
        ::close(m_listener);
    }
    int port() const { return m_port; }

private:
    int m_listener = -1;
    int m_port = 0;
    int m_fillers[3] = {-1, -1, -1};
};

}  // namespace httptest
