// The HTTPS side over loopback TLS: a devserver in this process, driven round by round on this thread while
// libcurl (multi interface) talks to it through the test CA. The whole road of a logon, the values handed
// to the client, the CA checks of a client, the refusals on the wire, the fault kinds that only the wire
// shows (close, delay without blocking the loop, stall), the shared connection cap and the request log.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <rapidjson/document.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "DevServerTestSupport.h"
#include "devserver/DevServer.h"
#include "engine/Log.h"

namespace devserver {
namespace {

// Outcome of one transfer. libcurl reports status 0 when no response line came, and fetchAll
// leaves these defaults in place for a transfer still unfinished at its deadline, so CURLE_OK
// alone does not prove an answer; status does.
struct Fetched {
    CURLcode code = CURLE_OK;
    long status = 0;
    std::string body;
    // Counted from the start of the batch, not of the transfer, so the entries of one fetchAll
    // call can be compared with each other.
    int64_t milliseconds = 0;
};

// libcurl may hand over one body in several pieces, hence append. A return value other than the
// size offered would end the transfer with a write error.
size_t collect(char* data, size_t size, size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// The tests fill this by position, as in {"GET", url, ca, nullptr, 800}, so the order of the
// fields is part of how it is used: a field put in the middle would shift the values behind it.
struct Request {
    std::string method = "POST";
    std::string url;
    // When empty, libcurl keeps its default trust store, which does not know the CA made for the
    // test.
    std::string caFile;
    // Borrowed: libcurl does not copy POSTFIELDS, so the text must live until fetchAll returns.
    // Null sends an empty body, and a method other than POST ignores it.
    const char* body = nullptr;
    long timeoutMilliseconds = 5000;
};

// The requests at once, answered while the server runs its rounds; results in the order given. header:
// one more request header line for each.
std::vector<Fetched> fetchAll(DevServer& server, const std::vector<Request>& requests,
                              const std::string& header = {}) {
    // The server runs on this same thread, so a blocking curl_easy_perform would wait for a peer
    // that never gets its turn. The multi interface lets both sides advance in small steps.
    CURLM* multi = curl_multi_init();
    std::vector<CURL*> handles;
    std::vector<curl_slist*> headers;
    // Sized once, before the loop hands out the address of each body: a vector that grew later
    // would move the strings away from under libcurl.
    std::vector<Fetched> results(requests.size());
    const auto started = std::chrono::steady_clock::now();
    for (size_t i = 0; i < requests.size(); ++i) {
        CURL* handle = curl_easy_init();
        curl_easy_setopt(handle, CURLOPT_URL, requests[i].url.c_str());
        curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, requests[i].method.c_str());
        if (requests[i].method == "POST") {
            curl_easy_setopt(handle, CURLOPT_POST, 1L);
            // A POST without POSTFIELDS makes libcurl ask its read callback for the body, by
            // default standard input. The empty text with size 0 prevents that.
            const char* body = requests[i].body != nullptr ? requests[i].body : "";
            curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body);
            curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE, static_cast<long>(std::strlen(body)));
        }
        if (!requests[i].caFile.empty()) curl_easy_setopt(handle, CURLOPT_CAINFO, requests[i].caFile.c_str());
        curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, requests[i].timeoutMilliseconds);
        if (!header.empty()) {
            // libcurl keeps the pointer and does not copy the list, so each list is remembered and
            // freed after its handle.
            headers.push_back(curl_slist_append(nullptr, header.c_str()));
            curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.back());
        }
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &collect);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &results[i].body);
        // Transfers finish in any order. The index travels in the pointer-sized private slot and
        // leads the result back to its request: a request at index 2 that ends first still lands
        // in results[2].
        curl_easy_setopt(handle, CURLOPT_PRIVATE, reinterpret_cast<char*>(i));
        curl_multi_add_handle(multi, handle);
        handles.push_back(handle);
    }
    // Starts at the number of handles so that the loop is entered before libcurl has counted
    // anything; without requests it is skipped.
    int running = static_cast<int>(handles.size());
    // A backstop above the default timeout of 5000 ms per transfer, so that libcurl normally
    // reports a hanging transfer itself before this loop gives up.
    const auto deadline = started + std::chrono::seconds(20);
    while (running > 0 && std::chrono::steady_clock::now() < deadline) {
        // Returns without waiting for the network. The finished transfers are collected right
        // after it, before the loop condition can see running at 0 and leave with results unread.
        curl_multi_perform(multi, &running);
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg != CURLMSG_DONE) continue;
            char* index = nullptr;
            curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &index);
            Fetched& result = results[reinterpret_cast<size_t>(index)];
            result.code = message->data.result;
            curl_easy_getinfo(message->easy_handle, CURLINFO_RESPONSE_CODE, &result.status);
            result.milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now() - started)
                                      .count();
        }
        // The server's turn between two steps of libcurl; without it no handshake or request would
        // be answered.
        server.runOnce(2);
    }
    // Each handle leaves the multi handle before it is cleaned up, and the header lists go last
    // because the handles still point at them.
    for (CURL* handle : handles) {
        curl_multi_remove_handle(multi, handle);
        curl_easy_cleanup(handle);
    }
    curl_multi_cleanup(multi);
    for (curl_slist* list : headers) curl_slist_free_all(list);
    return results;
}

// Gives a string member as it is and an int as decimal text, so {"errcode":41001} compares as
// "41001". Invalid JSON, a missing member or another type gives an empty string, which makes the
// comparison in the test fail instead of the helper.
std::string memberOf(const std::string& body, const char* name) {
    rapidjson::Document document;
    document.Parse(body.c_str());
    // The order counts: HasMember needs an object, and operator[] further down needs a member that
    // exists, as RapidJSON asserts on both.
    if (document.HasParseError() || !document.IsObject() || !document.HasMember(name)) return {};
    const rapidjson::Value& value = document[name];
    return value.IsString() ? value.GetString()
           : value.IsInt()  ? std::to_string(value.GetInt())
                            : std::string();
}

// Collects the log of this process as long as it lives. The destructor sets the observer to null
// and does not put an earlier one back, so two of these must not overlap.
class LogLines : public engine::LogObserver {
public:
    LogLines() { engine::Log::setObserver(this); }
    ~LogLines() override { engine::Log::setObserver(nullptr); }
    void onLogLine(engine::LogLevel, std::string_view text) override { all += std::string(text) + "\n"; }
    std::string all;
};

// start() is called by the test and not by SetUp, so that each test can choose its faults and
// settings. The address, CA path, app id and secret are read back from the running server, as they
// are known only then.
class HttpsTest : public ::testing::Test {
protected:
    void start(const std::vector<std::string>& faults = {},
               const std::map<std::string, std::string>& settings = {}) {
        testing::writeFile(m_directory.file("devserver.conf"), testing::testConfiguration(settings));
        DevServerOptions options;
        options.configPath = m_directory.file("devserver.conf");
        options.deploymentPath = testing::deploymentPath();
        options.databasePath = m_directory.file("data/devserver.db");
        options.clientValuesPath = m_directory.file("server.xml");
        options.freePorts = true;
        for (const std::string& text : faults) {
            HttpFault fault;
            std::string reason;
            // A fault text that cannot be parsed stops the test here with its reason; otherwise
            // the test would run against a server without that fault.
            ASSERT_TRUE(parseHttpFault(text, fault, reason)) << reason;
            options.httpFaults.push_back(fault);
        }
        std::string error;
        ASSERT_TRUE(m_server.start(options, error)) << error;
        ASSERT_NE(m_server.weChat(), nullptr);
        m_base = "https://127.0.0.1:" + std::to_string(m_server.httpsPort());
        m_ca = m_server.testAuthority().caPath;
        m_appId = m_server.weChat()->app().appId;
        m_secret = m_server.weChat()->app().secret;
    }
    // The path goes behind the base address unchanged, so a caller that needs percent encoding
    // writes it into the path itself.
    Fetched fetch(const std::string& path, const std::string& method = "POST", const char* body = nullptr) {
        return fetchAll(m_server, {{method, m_base + path, m_ca, body}}).front();
    }
    std::string authorizePath(const std::string& user = "carol") {
        return "/connect/authorize?appid=" + m_appId + "&scope=snsapi_userinfo&state=xyz&user=" + user;
    }
    std::string tokenPath(const std::string& code) {
        return "/sns/oauth2/access_token?appid=" + m_appId + "&secret=" + m_secret + "&code=" + code +
               "&grant_type=authorization_code";
    }

    // Members are destroyed in reverse order: the server goes before the directory that holds its
    // files, and the log observer outlives both and also catches what the server logs on its way
    // out.
    LogLines m_log;
    testing::TemporaryDirectory m_directory;
    DevServer m_server;
    std::string m_base;
    std::string m_ca;
    std::string m_appId;
    std::string m_secret;
};

TEST_F(HttpsTest, LogonRoadOverTlsWithTheValuesOfTheClient) {
    start();
    const Fetched authorised = fetch(authorizePath());
    ASSERT_EQ(authorised.code, CURLE_OK) << curl_easy_strerror(authorised.code);
    ASSERT_EQ(authorised.status, 200);
    const std::string code = memberOf(authorised.body, "code");
    // An error reply has no code, and memberOf then gives an empty text. The length check stops
    // the test here, before the next request is built from it.
    ASSERT_EQ(code.size(), 32u) << authorised.body;
    const Fetched tokens = fetch(tokenPath(code));
    const std::string access = memberOf(tokens.body, "access_token");
    const std::string openid = memberOf(tokens.body, "openid");
    ASSERT_EQ(access.size(), 64u) << tokens.body;
    const Fetched profile = fetch("/sns/userinfo?access_token=" + access + "&openid=" + openid);
    EXPECT_EQ(memberOf(profile.body, "nickname"), "carol");
    const std::string head = memberOf(profile.body, "headimgurl");
    // rfind with position 0 matches at the start alone, so this is a "starts with" test: the
    // picture address must be absolute and on this server, because it is fetched as it stands.
    ASSERT_EQ(head.rfind(m_base + "/head/", 0), 0u) << head;
    const Fetched picture = fetchAll(m_server, {{"GET", head, m_ca}}).front();
    EXPECT_EQ(picture.status, 200);
    EXPECT_GT(picture.body.size(), 100u);
    // The name the certificate carries beside the address.
    const Fetched byName =
        fetchAll(m_server,
                 {{"GET", "https://localhost:" + std::to_string(m_server.httpsPort()) + "/update", m_ca}})
            .front();
    EXPECT_EQ(byName.code, CURLE_OK) << curl_easy_strerror(byName.code);
    EXPECT_EQ(byName.status, 200);

    const std::string values = testing::readFile(m_directory.file("server.xml"));
    for (const std::string& expected :
         {"Key=\"WeiXinApiHost\" Value=\"" + m_base + "\"", "Key=\"HttpCaFile\" Value=\"" + m_ca + "\"",
          "Key=\"HeadImageHosts\" Value=\"" + m_base + "\"", "Key=\"WeiXinAppId\" Value=\"" + m_appId + "\"",
          "Key=\"WxStandInConfig\" Value=\"" + m_directory.file("data/wechat-app.conf") + "\"",
          "Key=\"OpenUrl\" Value=\"" + m_base + "/update\""})
        EXPECT_NE(values.find(expected), std::string::npos) << expected << "\n" << values;
    EXPECT_EQ(values.find(m_secret), std::string::npos) << "the secret stays in wechat-app.conf";
    EXPECT_NE(testing::readFile(m_directory.file("data/wechat-app.conf")).find("app_secret = " + m_secret),
              std::string::npos);

    // One line per request, without query, code, token, openid or secret.
    EXPECT_NE(m_log.all.find("https: POST /connect/authorize 200"), std::string::npos) << m_log.all;
    EXPECT_NE(m_log.all.find("https: POST /sns/oauth2/access_token 200"), std::string::npos);
    EXPECT_NE(m_log.all.find("https: POST /sns/userinfo 200"), std::string::npos);
    EXPECT_NE(m_log.all.find("https: GET /head/"), std::string::npos);
    // A lone question mark anywhere in the log would already mean that a query string was written,
    // whatever its keys.
    for (const std::string& secret :
         {code, access, openid, m_secret, std::string("?"), std::string("appid=")})
        EXPECT_EQ(m_log.all.find(secret), std::string::npos) << secret << " in\n" << m_log.all;
    EXPECT_EQ(m_server.weChat()->requestCount("/connect/authorize"), 1);
}

TEST_F(HttpsTest, ClientsWithoutTheCaAreRefused) {
    start();
    // The second authority is made for the same address, so the host name would match and the
    // different CA is what the client rejects.
    testing::TemporaryDirectory other;
    TestAuthorityFiles otherCa;
    std::string error;
    ASSERT_TRUE(ensureTestAuthority(other.file("tls"), "127.0.0.1", std::time(nullptr), otherCa, error))
        << error;
    const std::vector<Fetched> results = fetchAll(
        m_server, {{"GET", m_base + "/update", otherCa.caPath},
                   {"GET", m_base + "/update", ""},
                   {"GET", "http://127.0.0.1:" + std::to_string(m_server.httpsPort()) + "/update", ""}});
    EXPECT_EQ(results[0].code, CURLE_PEER_FAILED_VERIFICATION) << curl_easy_strerror(results[0].code);
    EXPECT_EQ(results[1].code, CURLE_PEER_FAILED_VERIFICATION) << curl_easy_strerror(results[1].code);
    EXPECT_NE(results[2].code, CURLE_OK) << "plain http gets no answer: " << results[2].body;
    EXPECT_EQ(m_server.weChat()->requestCount("/update"), 0);
}

TEST_F(HttpsTest, RefusalsOnTheWire) {
    start();
    EXPECT_EQ(fetch("/nowhere", "GET").status, 404);
    EXPECT_EQ(fetch("/update", "POST").status, 405);
    EXPECT_EQ(fetch("/sns/userinfo?access_token=a&openid=b", "POST", "x=1").status, 400);
    // Errors of the interface come as errcode inside a 200 reply, while the refusals above use the
    // HTTP status. The two must be checked in different places.
    const Fetched missing = fetch("/sns/userinfo");
    EXPECT_EQ(missing.status, 200);
    EXPECT_EQ(memberOf(missing.body, "errcode"), "41001");
    // Keys are read from the raw target: an encoded ampersand stays inside its value.
    const Fetched encoded = fetch("/connect/authorize?appid=" + m_appId + "%26scope=x");
    // The value read for appid is therefore the real id followed by "&scope=x", which is not the
    // id of this app.
    EXPECT_EQ(memberOf(encoded.body, "errcode"), "40013");
    // A request above 32 KiB is not served.
    const Fetched huge = fetch("/sns/userinfo?access_token=" + std::string(40000, 'a'));
    EXPECT_GE(huge.status, 400);
    EXPECT_EQ(m_log.all.find("aaaa"), std::string::npos);
    // The same limit reached through a header: the target stays short and the padding alone is
    // above 32768 bytes.
    const std::string padding = "X-Padding: " + std::string(40000, 'b');
    EXPECT_GE(
        fetchAll(m_server, {{"POST", m_base + "/sns/userinfo?access_token=t", m_ca}}, padding).front().status,
        400);
    EXPECT_NE(m_log.all.find("https: /sns/userinfo refused by the request limits"), std::string::npos)
        << m_log.all;
    EXPECT_EQ(m_server.weChat()->requestCount("/sns/userinfo"), 2)
        << "the body and the missing key; not the two refused";
}

TEST_F(HttpsTest, FaultsThatOnlyTheWireShows) {
    start({"/sns/userinfo=close,count=1", "/sns/oauth2/refresh_token=delay:400", "/head=stall",
           "/sns/oauth2/access_token=status:500"});
    // One batch, so that the delayed and the stalled request are pending while the others are
    // served. The stall gets a timeout of 800 ms because no answer will end it. The /head fault
    // also takes hold of the longer path /head/dragon.png/0.
    const std::vector<Fetched> results =
        fetchAll(m_server, {{"POST", m_base + "/sns/oauth2/refresh_token", m_ca},
                            {"POST", m_base + "/sns/userinfo", m_ca},
                            {"GET", m_base + "/update", m_ca},
                            {"GET", m_base + "/head/dragon.png/0", m_ca, nullptr, 800},
                            {"POST", m_base + "/sns/oauth2/access_token", m_ca}});
    EXPECT_EQ(results[0].code, CURLE_OK);
    EXPECT_EQ(memberOf(results[0].body, "errcode"), "41001") << "the delayed reply is the real one";
    EXPECT_GE(results[0].milliseconds, 400);
    EXPECT_NE(results[1].code, CURLE_OK) << "closed without an answer";
    EXPECT_EQ(results[2].status, 200);
    // Both times start at the same moment, so a server that slept through the delay would answer
    // /update at about 400 ms or later, not before the delayed reply.
    EXPECT_LT(results[2].milliseconds, results[0].milliseconds) << "the delay held no other request";
    EXPECT_EQ(results[3].code, CURLE_OPERATION_TIMEDOUT);
    EXPECT_EQ(results[4].status, 500);
    // count=1: the next profile request is answered.
    EXPECT_EQ(memberOf(fetch("/sns/userinfo").body, "errcode"), "41001");
    // The request that was closed without an answer is counted too: one closed, one answered.
    EXPECT_EQ(m_server.weChat()->requestCount("/sns/userinfo"), 2);
    EXPECT_NE(m_log.all.find("https: POST /sns/userinfo closed"), std::string::npos) << m_log.all;
}

TEST_F(HttpsTest, ConnectionsCountAgainstTheSharedCap) {
    start({}, {{"max_connections", "2"}});
    std::vector<int> sockets;
    for (int i = 0; i < 3; ++i) {
        const int descriptor = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(m_server.httpsPort());
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        sockets.push_back(descriptor);
        // Gives the server enough rounds to accept this peer before the next one connects, so the
        // third is surely the one beyond the cap. No TLS handshake is sent: an accepted connection
        // counts from the start.
        for (int round = 0; round < 20; ++round) m_server.runOnce(5);
    }
    EXPECT_EQ(m_server.https()->openConnections(), 2);
    char byte = 0;
    // Keeps a missing close from hanging the test: after two seconds recv returns -1, while 0
    // means that the peer closed.
    timeval wait{2, 0};
    ::setsockopt(sockets[2], SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    EXPECT_EQ(::recv(sockets[2], &byte, 1, 0), 0) << "the third peer is closed at once";
    // The login server counts the HTTPS connections too.
    const int login = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(m_server.loginPort());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(login, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    for (int round = 0; round < 20; ++round) m_server.runOnce(5);
    ::setsockopt(login, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    EXPECT_EQ(::recv(login, &byte, 1, 0), 0) << "the login server refuses beyond the shared cap";
    // The login side holds no connection of its own, so the two HTTPS connections alone have used
    // up the cap of 2.
    EXPECT_EQ(m_server.loop()->connectionCount(), 0u);
    ::close(login);
    for (const int descriptor : sockets) ::close(descriptor);
}

TEST_F(HttpsTest, AnIdleConnectionIsClosedAfterTenSeconds) {
    start();
    // Non-blocking, because this thread must keep running server rounds. While the connection is
    // open recv gives -1 at once, and 0 after the close.
    const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(m_server.httpsPort());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address);
    const auto started = std::chrono::steady_clock::now();
    const auto elapsed = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                     started)
            .count();
    };
    bool closed = false;
    while (!closed && elapsed() < 15000) {
        m_server.runOnce(50);
        char byte = 0;
        closed = ::recv(descriptor, &byte, 1, 0) == 0;
    }
    ::close(descriptor);
    EXPECT_TRUE(closed);
    // One second of slack below the ten, since the two sides start their clocks at slightly
    // different moments. The loop above gives up at 15 seconds.
    EXPECT_GE(elapsed(), 9000);
    EXPECT_EQ(m_server.https()->openConnections(), 0);
}

// A spawned server with --http-fault: the fault holds for its count, and its request log lines tell it.
TEST(HttpsSpawnedTest, FaultOptionAndRequestLogLines) {
    testing::TemporaryDirectory directory;
    testing::SpawnedServer server(directory);
    server.addArguments({"--http-fault", "/update=status:503,count=1"});
    ASSERT_TRUE(server.start()) << server.log();
    uint16_t port = 0;
    for (const std::string& line : server.process().listeningLines()) {
        if (line.rfind("https server listening on ", 0) == 0)
            port = static_cast<uint16_t>(std::stoi(line.substr(line.rfind(':') + 1)));
    }
    ASSERT_NE(port, 0);
    std::vector<long> statuses;
    for (int i = 0; i < 2; ++i) {
        CURL* handle = curl_easy_init();
        std::string body;
        const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/update?token=secret-value";
        curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
        // libcurl copies string options, so the temporary path may vanish at the end of this
        // statement.
        curl_easy_setopt(handle, CURLOPT_CAINFO, directory.file("data/tls/ca.pem").c_str());
        curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, 5000L);
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &collect);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
        // Blocking is fine here, as the server is a process of its own.
        EXPECT_EQ(curl_easy_perform(handle), CURLE_OK);
        long status = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        statuses.push_back(status);
        curl_easy_cleanup(handle);
    }
    EXPECT_EQ(statuses, (std::vector<long>{503, 200}));
    EXPECT_EQ(server.stop(), 0);
    const std::string log = server.log();
    const auto count = [&log](const std::string& text) {
        size_t found = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++found;
        return found;
    };
    EXPECT_EQ(count("https: GET /update 503"), 1u) << log;
    EXPECT_EQ(count("https: GET /update 200"), 1u) << log;
    EXPECT_EQ(log.find("secret-value"), std::string::npos);
}

}  // namespace
}  // namespace devserver
