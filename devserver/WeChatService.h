// The devserver's stand-in of the WeChat web service: authorisation codes, access and refresh tokens, user
// profiles and head pictures, answered as UTF-8 JSON (an error as {"errcode":N,"errmsg":"..."}) with the
// keys of each request checked in their order on the raw request target. Independent of the HTTP library:
// the HTTPS server hands it method, raw target and whether a body came. Codes live in memory, users and
// tokens in the database. Test faults (--http-fault) replace or spoil the replies of chosen paths.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "devserver/WeChatSettings.h"
#include "devserver/WeChatStore.h"

namespace devserver {

// One --http-fault PATH=KIND[,count=N]: the first count requests of PATH (all when count is -1).
struct HttpFault {
    enum class Kind {
        Errcode,
        Missing,
        InvalidJson,
        Array,
        Number,
        Empty,
        Status,
        Delay,
        Close,
        NotImage,
        Stall
    };
    std::string path;  // a request path, or a prefix of whole segments ("/head" takes "/head/a.png/0")
    Kind kind = Kind::Empty;
    int number = 0;      // errcode:N, status:CODE, delay:MS
    std::string member;  // missing:MEMBER
    int count = -1;
};

// Parses "PATH=KIND[,count=N]"; false with a reason.
bool parseHttpFault(std::string_view text, HttpFault& fault, std::string& reason);

struct HttpReply {
    int status = 200;
    std::string contentType = "application/json; charset=utf-8";
    std::string body;
    std::string allow;  // the Allow header of a 405
    int64_t delayMilliseconds = 0;
    bool close = false;  // drop the connection without an answer
    bool stall = false;  // never answer (until the connection is dropped)
};

// The app's credentials: "wx" + 16 hex and 32 hex, random per database.
struct WeChatApp {
    std::string appId;
    std::string secret;
};

// Reads wechat-app.conf ("app_id = ..." and "app_secret = ...") or, when it is missing or not a valid pair,
// writes a new random one with mode 0600. Never logs the secret.
bool loadOrCreateWeChatApp(const std::string& path, WeChatApp& app, std::string& error);

class WeChatService {
public:
    // publicBase: "https://host:port" of this server, for headimgurl.
    WeChatService(const WeChatSettings& settings, WeChatStore& store, WeChatApp app, std::string publicBase,
                  std::string headImagesDir);

    void addFault(const HttpFault& fault) { m_faults.push_back({fault, 0}); }
    void setPublicBase(std::string base) { m_publicBase = std::move(base); }

    HttpReply handle(std::string_view method, std::string_view rawTarget, bool hasBody, int64_t nowSeconds);

    // Requests seen per decoded path (also refused ones), for tests.
    int requestCount(const std::string& path) const;
    const WeChatApp& app() const { return m_app; }
    size_t pendingCodes() const { return m_codes.size(); }

    // Codes kept at once; beyond it an authorisation is refused (errcode -1) until older ones expire.
    static constexpr size_t kMaximumCodes = 4096;

private:
    struct Code {
        std::string openid;
        std::string scope;
        int64_t issuedAt = 0;
        bool used = false;
    };
    struct ActiveFault {
        HttpFault fault;
        int used = 0;
    };

    HttpReply route(std::string_view method, std::string_view rawTarget, bool hasBody, int64_t now,
                    std::string& path);
    HttpReply authorize(const std::vector<std::pair<std::string, std::string>>& query, int64_t now);
    HttpReply accessToken(const std::vector<std::pair<std::string, std::string>>& query, int64_t now);
    HttpReply refreshToken(const std::vector<std::pair<std::string, std::string>>& query, int64_t now);
    HttpReply userInfo(const std::vector<std::pair<std::string, std::string>>& query, int64_t now);
    HttpReply headImage(std::string_view path);
    bool findOrCreateUser(const std::string& hint, WeChatUser& user);
    ActiveFault* faultFor(const std::string& path);
    void pruneCodes(int64_t now);

    const WeChatSettings& m_settings;
    WeChatStore& m_store;
    WeChatApp m_app;
    std::string m_publicBase;
    std::string m_headImagesDir;
    std::vector<std::string> m_pictures;  // of head_images_dir, sorted: the pictures of unknown hints
    std::unordered_map<std::string, Code> m_codes;
    std::vector<ActiveFault> m_faults;
    std::map<std::string, int> m_counts;
};

}  // namespace devserver
