// HTTP client against an in-test server on loopback (success, status errors, broken and slow answers,
// oversized bodies, refused schemes and redirects) and against openssl's test TLS server with a CA made for
// the test, including a certificate that names another host.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cctype>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "LoopbackHttpServer.h"
#include "engine/Log.h"
#include "engine/TaskQueue.h"
#include "engine/http/HttpClient.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

class HttpClientTest : public ::testing::Test {
protected:
    // Loopback requests must not be sent to a proxy named by the environment.
    static void SetUpTestSuite() {
        for (const char* name :
             {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
            ::unsetenv(name);
        }
    }

    // Runs the main thread's queue until predicate holds or seconds pass.
    bool runUntil(const std::function<bool()>& predicate, double seconds = 10) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!predicate()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            queue.runPending();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // Sends one request and waits for its completion.
    engine::HttpResponse fetch(engine::HttpClient& client, engine::HttpMethod method,
                               const std::string& url) {
        engine::HttpResponse result;
        int calls = 0;
        std::uint64_t id = client.send(method, url, [&](const engine::HttpResponse& response) {
            result = response;
            ++calls;
            EXPECT_EQ(std::this_thread::get_id(), mainThread);
        });
        EXPECT_NE(id, 0u);
        EXPECT_TRUE(runUntil([&] { return calls > 0; })) << url;
        EXPECT_EQ(result.requestId, id);
        EXPECT_EQ(result.url, url);
        // Exactly one completion per request.
        queue.runPending();
        EXPECT_EQ(calls, 1);
        return result;
    }

    engine::TaskQueue queue;
    std::thread::id mainThread = std::this_thread::get_id();
};

class LogCapture {
public:
    LogCapture() : m_path(fs::temp_directory_path() / ("mj-http-log-" + std::to_string(::getpid()))) {
        fs::remove(m_path);
        engine::Log::setFile(m_path);
        engine::Log::setLevel(engine::LogLevel::Debug);
    }
    ~LogCapture() {
        engine::Log::setLevel(engine::LogLevel::Info);
        engine::Log::setFile("");
        fs::remove(m_path);
    }
    std::string text() const {
        std::ifstream in(m_path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    fs::path m_path;
};

TEST_F(HttpClientTest, GetAndPostSucceedWithTheBodyAndNeverLogTheQuery) {
    httptest::LoopbackHttpServer server;
    LogCapture log;
    engine::HttpClient client(queue);
    engine::HttpResponse got = fetch(client, engine::HttpMethod::Get, server.url("/ok?user=7&token=s3cr3t"));
    EXPECT_TRUE(got.succeeded);
    EXPECT_EQ(got.responseCode, 200);
    EXPECT_EQ(got.errorText, "");
    EXPECT_EQ(got.body, "GET /ok?user=7&token=s3cr3t");
    engine::HttpResponse posted = fetch(client, engine::HttpMethod::Post, server.url("/ok?token=s3cr3t"));
    EXPECT_TRUE(posted.succeeded);
    EXPECT_EQ(posted.body, "POST /ok?token=s3cr3t");
    engine::HttpResponse missing =
        fetch(client, engine::HttpMethod::Get, server.url("/missing?token=s3cr3t"));
    EXPECT_FALSE(missing.succeeded);
    std::string logged = log.text();
    EXPECT_NE(logged.find("http: GET " + server.url("/ok")), std::string::npos) << logged;
    EXPECT_NE(logged.find("http: GET " + server.url("/missing") + " failed: HTTP status 404"),
              std::string::npos)
        << logged;
    EXPECT_EQ(logged.find("s3cr3t"), std::string::npos) << logged;
    EXPECT_EQ(client.pendingCount(), 0u);
}

TEST_F(HttpClientTest, FailuresAreReportedWithTheirReason) {
    httptest::LoopbackHttpServer server;
    engine::HttpSettings settings;
    settings.totalTimeoutMilliseconds = 400;
    settings.maximumBodyBytes = 64 * 1024;
    engine::HttpClient client(queue, settings);
    int closedPort;
    {
        httptest::LoopbackHttpServer closed;
        closedPort = closed.port();
    }
    struct Case {
        const char* name;
        std::string url;
        long responseCode;
        std::string errorPart;
        std::string body;
    };
    const Case cases[] = {
        {"not found", server.url("/missing"), 404, "HTTP status 404", "not here"},
        {"closed without answer", server.url("/close"), 0, "Empty reply", ""},
        {"time-out", server.url("/slow"), 0, "timed out", ""},
        {"declared body above the cap", server.url("/big-declared"), 200,
         "response body larger than 65536 bytes", ""},
        {"chunked body above the cap", server.url("/big-chunked"), 200,
         "response body larger than 65536 bytes", ""},
        {"redirect to a file", server.url("/to-file"), 302, "file", ""},
        {"refused connection", "http://127.0.0.1:" + std::to_string(closedPort) + "/ok", 0, "onnect", ""},
        {"ftp scheme", "ftp://127.0.0.1:" + std::to_string(server.port()) + "/ok", 0, "ftp", ""},
        {"file scheme", "file:///etc/hostname", 0, "file", ""},
        {"not a URL", "::not a url::", 0, "", ""},
    };
    for (const Case& c : cases) {
        int before = server.requestsSeen();
        engine::HttpResponse response = fetch(client, engine::HttpMethod::Get, c.url);
        EXPECT_FALSE(response.succeeded) << c.name;
        EXPECT_EQ(response.responseCode, c.responseCode) << c.name;
        EXPECT_FALSE(response.errorText.empty()) << c.name;
        EXPECT_NE(response.errorText.find(c.errorPart), std::string::npos)
            << c.name << ": " << response.errorText;
        EXPECT_EQ(response.body, c.body) << c.name;
        if (std::string(c.name).find("scheme") != std::string::npos) {
            EXPECT_EQ(server.requestsSeen(), before) << c.name;
        }
    }
}

TEST_F(HttpClientTest, ConnectTimeOutEndsAConnectionThatIsNeverAccepted) {
    httptest::SaturatedListener listener;
    engine::HttpSettings settings;
    settings.connectTimeoutMilliseconds = 300;
    settings.totalTimeoutMilliseconds = 20000;
    engine::HttpClient client(queue, settings);
    engine::HttpResponse response =
        fetch(client, engine::HttpMethod::Get, "http://127.0.0.1:" + std::to_string(listener.port()) + "/ok");
    EXPECT_FALSE(response.succeeded);
    EXPECT_EQ(response.responseCode, 0);
    // libcurl words a connect time-out in more than one way ("Connection timeout after 300 ms", "Failed to
    // connect ... Timeout was reached"), depending on where the attempt stood when the time ran out.
    std::string lower = response.errorText;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_NE(lower.find("timeout"), std::string::npos) << response.errorText;
}

TEST_F(HttpClientTest, FollowsAnHttpRedirect) {
    httptest::LoopbackHttpServer server;
    engine::HttpClient client(queue);
    engine::HttpResponse response = fetch(client, engine::HttpMethod::Get, server.url("/redirect"));
    EXPECT_TRUE(response.succeeded);
    EXPECT_EQ(response.body, "GET /ok?after=redirect");
}

TEST_F(HttpClientTest, ConcurrentRequestsEachCompleteOnce) {
    httptest::LoopbackHttpServer server;
    engine::HttpClient client(queue);
    std::map<std::uint64_t, std::string> bodies;
    std::map<std::uint64_t, int> calls;
    for (int i = 0; i < 20; ++i) {
        std::uint64_t id =
            client.get(server.url("/ok?n=" + std::to_string(i)), [&](const engine::HttpResponse& r) {
                bodies[r.requestId] = r.body;
                ++calls[r.requestId];
            });
        EXPECT_EQ(bodies.count(id), 0u);
    }
    EXPECT_EQ(client.pendingCount(), 20u);
    ASSERT_TRUE(runUntil([&] { return client.pendingCount() == 0; }));
    ASSERT_EQ(bodies.size(), 20u);
    int n = 0;
    for (const auto& [id, body] : bodies) {
        EXPECT_EQ(body, "GET /ok?n=" + std::to_string(n++));
        EXPECT_EQ(calls[id], 1);
    }
}

TEST_F(HttpClientTest, DestructionStopsTheWorkerAndDropsCompletions) {
    httptest::LoopbackHttpServer server;
    int calls = 0;
    {
        engine::HttpClient client(queue);
        client.get(server.url("/slow"), [&](const engine::HttpResponse&) { ++calls; });
        client.get(server.url("/ok"), [&](const engine::HttpResponse&) { ++calls; });
        // Wait, without running the queue, until the fast one's completion waits in it.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (queue.pendingCount() == 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(queue.pendingCount(), 1u);
    }
    queue.runPending();
    EXPECT_EQ(calls, 0);
}

TEST(HttpClientUrl, RedirectsOfASecureRequestStaySecure) {
    EXPECT_STREQ(engine::HttpClient::redirectProtocols("https://host/a"), "https");
    EXPECT_STREQ(engine::HttpClient::redirectProtocols("HTTPS://host/a"), "https");
    EXPECT_STREQ(engine::HttpClient::redirectProtocols("http://host/a"), "http,https");
    EXPECT_STREQ(engine::HttpClient::redirectProtocols("https:"), "http,https");
}

TEST(HttpClientUrl, LoggableUrlDropsQueryFragmentAndUserInformation) {
    const std::pair<std::string, std::string> cases[] = {
        {"http://host/path?token=1", "http://host/path"},
        {"https://user:pass@host:8443/a/b?x#frag", "https://host:8443/a/b"},
        {"http://host#top", "http://host"},
        {"http://host/p@th", "http://host/p@th"},
        {"http://user@host", "http://host"},
        {"no scheme?secret", "no scheme"},
        {"", ""},
    };
    for (const auto& [url, visible] : cases) EXPECT_EQ(engine::HttpClient::loggableUrl(url), visible) << url;
}

// openssl's test server (s_server -www) on free loopback ports, with certificates from a CA made here.
class TlsTest : public HttpClientTest {
protected:
    void SetUp() override {
        m_directory = fs::temp_directory_path() / ("mj-tls-" + std::to_string(::getpid()));
        fs::create_directories(m_directory);
        std::ofstream(path("good.ext")) << "subjectAltName=IP:127.0.0.1,DNS:localhost\n";
        std::ofstream(path("other.ext")) << "subjectAltName=DNS:other.example\n";
        ASSERT_TRUE(run({"openssl",
                         "req",
                         "-x509",
                         "-newkey",
                         "ec",
                         "-pkeyopt",
                         "ec_paramgen_curve:prime256v1",
                         "-nodes",
                         "-keyout",
                         path("ca.key"),
                         "-out",
                         path("ca.pem"),
                         "-days",
                         "2",
                         "-subj",
                         "/CN=Loopback Test CA",
                         "-addext",
                         "basicConstraints=critical,CA:TRUE",
                         "-addext",
                         "keyUsage=critical,keyCertSign,cRLSign"}));
        for (const char* name : {"good", "other"}) {
            std::string base = name;
            ASSERT_TRUE(
                run({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                     "-keyout", path(base + ".key"), "-out", path(base + ".csr"), "-subj", "/CN=" + base}));
            ASSERT_TRUE(run({"openssl", "x509", "-req", "-in", path(base + ".csr"), "-CA", path("ca.pem"),
                             "-CAkey", path("ca.key"), "-CAcreateserial", "-out", path(base + ".pem"),
                             "-days", "2", "-extfile", path(base + ".ext")}));
        }
        m_goodPort = startServer("good");
        m_otherPort = startServer("other");
        ASSERT_GT(m_goodPort, 0);
        ASSERT_GT(m_otherPort, 0);
    }

    void TearDown() override {
        for (pid_t pid : m_servers) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
        fs::remove_all(m_directory);
    }

    std::string path(const std::string& name) const { return (m_directory / name).string(); }

    static pid_t spawn(const std::vector<std::string>& arguments) {
        std::vector<char*> argv;
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }

    static bool run(const std::vector<std::string>& arguments) {
        pid_t pid = spawn(arguments);
        int status = 0;
        return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    static int freePort() {
        int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
        ::close(probe);
        return ntohs(address.sin_port);
    }

    static bool accepts(int port) {
        int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        bool connected = ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(probe);
        return connected;
    }

    // Starts s_server with the named certificate; returns its port once it accepts, 0 when it never does.
    int startServer(const std::string& name) {
        int port = freePort();
        pid_t pid = spawn({"openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(port), "-cert",
                           path(name + ".pem"), "-key", path(name + ".key"), "-www"});
        if (pid <= 0) return 0;
        m_servers.push_back(pid);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            if (accepts(port)) return port;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return 0;
    }

    std::string url(int port) const { return "https://127.0.0.1:" + std::to_string(port) + "/"; }

    fs::path m_directory;
    std::vector<pid_t> m_servers;
    int m_goodPort = 0;
    int m_otherPort = 0;
};

TEST_F(TlsTest, TrustedCertificateForTheHostSucceeds) {
    engine::HttpSettings settings;
    settings.caFile = path("ca.pem");
    engine::HttpClient client(queue, settings);
    engine::HttpResponse response = fetch(client, engine::HttpMethod::Get, url(m_goodPort));
    EXPECT_TRUE(response.succeeded) << response.errorText;
    EXPECT_EQ(response.responseCode, 200);
    EXPECT_FALSE(response.body.empty());
}

TEST_F(TlsTest, CertificateFromAnUnknownAuthorityIsRefused) {
    engine::HttpClient client(queue);
    engine::HttpResponse response = fetch(client, engine::HttpMethod::Get, url(m_goodPort));
    EXPECT_FALSE(response.succeeded);
    EXPECT_EQ(response.responseCode, 0);
    EXPECT_NE(response.errorText.find("certificate"), std::string::npos) << response.errorText;
}

TEST_F(TlsTest, CertificateForAnotherHostIsRefused) {
    engine::HttpSettings settings;
    settings.caFile = path("ca.pem");
    engine::HttpClient client(queue, settings);
    engine::HttpResponse response = fetch(client, engine::HttpMethod::Get, url(m_otherPort));
    EXPECT_FALSE(response.succeeded);
    EXPECT_EQ(response.responseCode, 0);
    EXPECT_NE(response.errorText.find("127.0.0.1"), std::string::npos) << response.errorText;
    EXPECT_TRUE(response.body.empty());
}

}  // namespace
