// An in-test web server on a free loopback port (libmicrohttpd, one thread per connection), plain or over
// TLS with a certificate from a CA that TestCertificates makes with openssl. Each request is answered by
// the test's handler; the raw request targets (queries included) are kept for checks. Delays end early when
// the server stops, so a test never waits on a stalled answer.
#pragma once

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace webtest {

// Turns a handler function into a small HTTP or HTTPS server whose requests a test can inspect
// afterwards. For each request libmicrohttpd first calls logUri, which stores the raw target as
// the request's state, then access, which records it, asks the handler and sends the Reply, and at
// the end completed, which frees the state. Handlers run on connection threads, so one mutex
// guards the request list and the stop flag shared with the test's thread. Destroying the server
// sets that flag and wakes delayed answers before it stops the daemon.
struct Reply {
    int status = 200;
    std::string body;
    int delayMilliseconds = 0;
    bool close = false;  // drop the connection without an answer
    std::string contentType = "application/json; charset=utf-8";
};

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A CA and a server certificate for 127.0.0.1 and localhost, made in folder.
struct TestCertificates {
    // Makes the files in three steps, each run only if the one before succeeded: a self-signed CA,
    // a server key with its signing request, and the certificate signed by the CA. The last step
    // must copy the extensions, or the address and host name from the request would be missing in
    // the certificate. If a step fails, ok stays false and the texts stay empty.
    explicit TestCertificates(const std::filesystem::path& folder) : folder(folder) {
        std::filesystem::create_directories(folder);
        const std::string f = folder.string();
        const std::string quiet = " >/dev/null 2>&1";
        ok = std::system(("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
                          " -subj /CN=test-ca -keyout " +
                          f + "/ca.key -out " + f + "/ca.pem" +
                          " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign" +
                          quiet)
                             .c_str()) == 0 &&
             std::system(
                 ("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj /CN=127.0.0.1"
                  " -keyout " +
                  f + "/server.key -out " + f + "/server.csr" +
                  " -addext subjectAltName=IP:127.0.0.1,DNS:localhost" + quiet)
                     .c_str()) == 0 &&
             std::system(("openssl x509 -req -in " + f + "/server.csr -CA " + f + "/ca.pem -CAkey " + f +
                          "/ca.key -CAcreateserial -days 2 -copy_extensions copy -out " + f + "/server.pem" +
                          quiet)
                             .c_str()) == 0;
        if (ok) {
            caFile = f + "/ca.pem";
            certificate = readFile(folder / "server.pem");
            key = readFile(folder / "server.key");
        }
    }
    std::filesystem::path folder;
    bool ok = false;
    // A path, for a client that loads its CA from a file. The certificate and key below are the
    // PEM texts themselves, which the server takes from memory.
    std::string caFile;
    std::string certificate;
    std::string key;
};

class WebTestServer {
public:
    // query: the raw query of the request line (without "?"), as sent.
    using Handler =
        std::function<Reply(const std::string& method, const std::string& path, const std::string& query)>;

    // Over TLS when certificates are given.
    explicit WebTestServer(Handler handler, const TestCertificates* certificates = nullptr)
        : m_handler(std::move(handler)), m_tls(certificates != nullptr) {
        // With a thread for each connection a delayed answer holds up only its own client.
        unsigned flags = MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_ERROR_LOG;
        if (m_tls) flags |= MHD_USE_TLS;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        // Loopback only. The port stays 0 from the initialisation, so the system picks a free one.
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_tls) {
            // The address option decides where to listen, and the port argument of 0 is not used.
            // The option list has to finish with MHD_OPTION_END.
            m_daemon = MHD_start_daemon(
                flags, 0, nullptr, nullptr, &WebTestServer::access, this, MHD_OPTION_SOCK_ADDR, &address,
                MHD_OPTION_URI_LOG_CALLBACK, &WebTestServer::logUri, this, MHD_OPTION_NOTIFY_COMPLETED,
                &WebTestServer::completed, this, MHD_OPTION_HTTPS_MEM_KEY, certificates->key.c_str(),
                MHD_OPTION_HTTPS_MEM_CERT, certificates->certificate.c_str(), MHD_OPTION_END);
        } else {
            m_daemon = MHD_start_daemon(flags, 0, nullptr, nullptr, &WebTestServer::access, this,
                                        MHD_OPTION_SOCK_ADDR, &address, MHD_OPTION_URI_LOG_CALLBACK,
                                        &WebTestServer::logUri, this, MHD_OPTION_NOTIFY_COMPLETED,
                                        &WebTestServer::completed, this, MHD_OPTION_END);
        }
        // Asks the daemon for the port the system chose. If the start failed the port remains 0
        // and running() is false.
        if (m_daemon) m_port = MHD_get_daemon_info(m_daemon, MHD_DAEMON_INFO_BIND_PORT)->port;
    }

    ~WebTestServer() {
        {
            // The flag changes under the mutex, so a thread about to wait cannot miss it. The lock
            // is released before the daemon stops, because woken threads need the mutex to go on.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        // Waits for the connection threads to finish. Without the wake-up before it, a 2500 ms
        // delay would be waited out here.
        if (m_daemon) MHD_stop_daemon(m_daemon);
    }

    bool running() const { return m_daemon != nullptr; }
    int port() const { return m_port; }
    std::string origin(const std::string& host = "127.0.0.1") const {
        return std::string(m_tls ? "https://" : "http://") + host + ":" + std::to_string(m_port);
    }
    // "METHOD target" of every request answered so far, in order.
    std::vector<std::string> requests() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests;
    }
    // Requests whose path is path.
    int count(const std::string& path) const {
        int n = 0;
        for (const std::string& line : requests()) {
            // For "POST /object?x=1" start is 5 and the question mark is at 12, so 7 characters
            // give "/object". Without a question mark the length becomes huge and substr stops at
            // the end of the line.
            size_t start = line.find(' ') + 1;
            if (line.substr(start, line.find('?', start) - start) == path) ++n;
        }
        return n;
    }

private:
    // Called before the URL is split and decoded. The returned string becomes the state that
    // access and completed receive.
    static void* logUri(void*, const char* uri, MHD_Connection*) { return new std::string(uri); }

    static void completed(void*, MHD_Connection*, void** state, MHD_RequestTerminationCode) {
        delete static_cast<std::string*>(*state);
        *state = nullptr;
    }

    static MHD_Result access(void* self, MHD_Connection* connection, const char* url, const char* method,
                             const char*, const char*, size_t* uploadSize, void** state) {
        auto* server = static_cast<WebTestServer*>(self);
        auto* target = static_cast<std::string*>(*state);
        // A call that brings body bytes marks them as consumed by setting the size to 0 and waits
        // for the next call. The handler never sees a request body.
        if (*uploadSize != 0) {
            *uploadSize = 0;
            return MHD_YES;
        }
        {
            std::lock_guard<std::mutex> lock(server->m_mutex);
            // Recorded before the handler runs, so a request whose answer is delayed or dropped is
            // in the list too.
            server->m_requests.push_back(std::string(method) + " " + (target ? *target : std::string(url)));
        }
        const std::string raw = target ? *target : std::string(url);
        const size_t question = raw.find('?');
        // Called without the lock, so handlers of several connections may run at the same time and
        // must guard any state they share.
        Reply reply =
            server->m_handler(method, url, question == std::string::npos ? "" : raw.substr(question + 1));
        if (reply.delayMilliseconds > 0) {
            std::unique_lock<std::mutex> lock(server->m_mutex);
            // Waiting releases the mutex, so other requests go on meanwhile. The wait ends after
            // the delay or as soon as the server stops.
            server->m_wake.wait_for(lock, std::chrono::milliseconds(reply.delayMilliseconds),
                                    [server] { return server->m_stopping; });
        }
        // Refusing the request makes the library close the connection without a response.
        if (reply.close) return MHD_NO;
        // The body is copied, because reply ends with this call while the library may still be
        // sending.
        MHD_Response* response =
            MHD_create_response_from_buffer(reply.body.size(), reply.body.data(), MHD_RESPMEM_MUST_COPY);
        MHD_add_response_header(response, "Content-Type", reply.contentType.c_str());
        MHD_Result result = MHD_queue_response(connection, static_cast<unsigned>(reply.status), response);
        // Gives up only this function's reference; the queued response keeps its own until it is
        // sent.
        MHD_destroy_response(response);
        return result;
    }

    Handler m_handler;
    bool m_tls = false;
    MHD_Daemon* m_daemon = nullptr;
    int m_port = 0;
    // Mutable, so that the const requests() can lock it.
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::vector<std::string> m_requests;
};

}  // namespace webtest
