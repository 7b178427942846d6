// Requests of the web-service stand-in.
#include "devserver/WeChatService.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "devserver/HttpQuery.h"
#include "net/DeploymentConfig.h"

namespace devserver {
namespace {

using Query = std::vector<std::pair<std::string, std::string>>;

// A picture file of exactly this many bytes is still sent; one byte more makes headImage answer
// 404.
constexpr size_t kMaximumPictureBytes = 512 * 1024;
// Counted in bytes for a single value: 512 bytes pass KeyWalk::need, 513 give errcode 40097.
constexpr size_t kMaximumValueBytes = 512;

// The 64 characters here stand in a URL query or path without percent-encoding, so openids and
// tokens can be passed on as they are.
const char kIdAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-";

// Draws each character from libsodium's random generator. The minus one leaves out the terminating
// zero of kIdAlphabet, which would otherwise turn up inside an id. With 64 characters each one
// carries 6 random bits, so a token of 64 characters has 384.
std::string randomText(size_t length) {
    std::string text(length, '\0');
    for (char& c : text) c = kIdAlphabet[randombytes_uniform(sizeof kIdAlphabet - 1)];
    return text;
}

// Writes lower-case digits only, which is the form isHex accepts when loadOrCreateWeChatApp reads
// the credentials back. Each digit carries 4 bits, so a code of 32 digits has 128.
std::string randomHex(size_t length) {
    static const char kHex[] = "0123456789abcdef";
    std::string text(length, '\0');
    for (char& c : text) c = kHex[randombytes_uniform(16)];
    return text;
}

// Quotes and escapes one string for JSON. Bytes from 0x80 up pass through unchanged, so UTF-8
// input stays UTF-8 and malformed input stays malformed.
std::string jsonString(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        // Where char is signed, a UTF-8 byte such as 0xE4 would be negative and fall under the
        // 0x20 test; the cast keeps it at 228.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// An object as ordered members with their JSON values, so a fault can take one out.
struct JsonObject {
    std::vector<std::pair<std::string, std::string>> members;
    JsonObject& text(const std::string& key, std::string_view value) {
        members.emplace_back(key, jsonString(value));
        return *this;
    }
    JsonObject& number(const std::string& key, int64_t value) {
        members.emplace_back(key, std::to_string(value));
        return *this;
    }
    // The value goes into the output unescaped and must already be valid JSON, as the "[]" of
    // privilege is.
    JsonObject& raw(const std::string& key, std::string value) {
        members.emplace_back(key, std::move(value));
        return *this;
    }
    // Joins the members in the order they were added. The size is 1 while only the opening brace
    // is there, so the comma is put before the second and later members only. A key added twice
    // appears twice.
    std::string str() const {
        std::string out = "{";
        for (const auto& [key, value] : members) {
            if (out.size() > 1) out += ',';
            out += jsonString(key) + ":" + value;
        }
        return out + "}";
    }
};

// Keeps the defaults of HttpReply: status 200 and the JSON content type.
HttpReply json(const JsonObject& object) {
    HttpReply reply;
    reply.body = object.str();
    return reply;
}

// The HTTP status stays 200, so a client has to look for errcode in the body to notice the
// failure. Errors of the request form itself, such as a wrong method, go through plain with a real
// HTTP status instead.
HttpReply errorReply(int errcode, std::string_view message) {
    return json(JsonObject().number("errcode", errcode).text("errmsg", message));
}

HttpReply plain(int status, std::string_view text) {
    HttpReply reply;
    reply.status = status;
    reply.contentType = "text/plain; charset=utf-8";
    reply.body = std::string(text) + "\n";
    return reply;
}

// Walks the keys of a request in their order: the first absent key is 41001, the first refused one the
// errcode its check returns.
class KeyWalk {
public:
    // Keeps a reference, and need returns pointers into the same query, so the query must outlive
    // both the walk and the pointers taken from it.
    explicit KeyWalk(const Query& query) : m_query(query) {}
    // The value of key, or null with the 41001 reply kept.
    const std::string* need(const char* key) {
        // Once a check has failed, later keys come back as null. Callers therefore test each
        // pointer before their own check, and after failed() returns false all the pointers they
        // asked for are set.
        if (m_failed) return nullptr;
        // The first pair with the name wins; a repeated key further on is not looked at. An empty
        // value counts as present and is left to the caller's check.
        for (const auto& [name, value] : m_query) {
            if (name == key) {
                if (value.size() > kMaximumValueBytes) return fail(40097, std::string("invalid ") + key);
                return &value;
            }
        }
        return fail(41001, std::string("missing ") + key);
    }
    // Only the first failure is kept: with a wrong appid and a missing scope the reply is 40013,
    // not 41001. The null result lets need return it directly as its pointer.
    std::nullptr_t fail(int errcode, const std::string& message) {
        if (!m_failed) m_reply = errorReply(errcode, message);
        m_failed = true;
        return nullptr;
    }
    bool failed() const { return m_failed; }
    HttpReply reply() const { return m_reply; }

private:
    const Query& m_query;
    bool m_failed = false;
    HttpReply m_reply;
};

// Shared by accessToken and refreshToken so that both answer with the same members. The expires_in
// member is a duration in seconds, while the token itself holds absolute times.
JsonObject tokenObject(const WeChatToken& token, int64_t expiresIn, const std::string& unionid) {
    JsonObject object;
    object.text("access_token", token.accessToken)
        .number("expires_in", expiresIn)
        .text("refresh_token", token.refreshToken)
        .text("openid", token.openid)
        .text("scope", token.scope)
        .text("unionid", unionid);
    return object;
}

// Compares whole path segments. The prefix "/head" does not take "/header", because the character
// after the prefix is "e" and not a slash. A prefix that ends in a slash has its boundary already,
// so "/" takes every longer path that starts with it.
bool pathMatches(const std::string& prefix, const std::string& path) {
    if (path == prefix) return true;
    if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0) return false;
    return prefix.back() == '/' || path[prefix.size()] == '/';
}

// Accepts decimal digits with an optional minus, and nothing around them: "12x" stops at the x, so
// end is short of the text and it is refused. A number too large for int is an error of
// from_chars, not a wrapped value. On false, value keeps what it had, so a fault's default count
// survives.
bool parseInt(std::string_view text, int minimum, int maximum, int& value) {
    int parsed = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || parsed < minimum ||
        parsed > maximum)
        return false;
    value = parsed;
    return true;
}

// Looks only at the leading signature bytes, not at the rest of the picture. The size tests come
// first so that a short or empty file is not read past its end.
bool isImage(const std::string& bytes) {
    static const unsigned char kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const bool png = bytes.size() >= 8 && std::memcmp(bytes.data(), kPng, 8) == 0;
    const bool jpeg = bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
                      static_cast<unsigned char>(bytes[1]) == 0xD8 &&
                      static_cast<unsigned char>(bytes[2]) == 0xFF;
    return png || jpeg;
}

// Upper-case digits are refused, so a hand-edited credential with "AB" in it does not count as
// valid.
bool isHex(std::string_view text, size_t length) {
    return text.size() == length && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

}  // namespace

// Splits the text at the first "=", then at the first comma, then at the first colon.
// "/sns/userinfo=errcode:40001,count=2" gives the path "/sns/userinfo", the kind errcode with
// number 40001, and count 2. On false, fault may be partly filled and should not be used.
bool parseHttpFault(std::string_view text, HttpFault& fault, std::string& reason) {
    fault = {};
    const size_t equals = text.find('=');
    // An empty text has no "=", so the first test ends the condition before front() would touch
    // it.
    if (equals == std::string_view::npos || equals == 0 || text.front() != '/') {
        reason = "must read PATH=KIND[,count=N] with PATH starting with /";
        return false;
    }
    fault.path = std::string(text.substr(0, equals));
    std::string_view kind = text.substr(equals + 1);
    // The count is cut off before the argument is read, so a member name in missing:MEMBER cannot
    // contain a comma. Without a comma the count stays at -1, which means no limit.
    if (const size_t comma = kind.find(','); comma != std::string_view::npos) {
        const std::string_view count = kind.substr(comma + 1);
        kind = kind.substr(0, comma);
        // A tail shorter than "count=" fails the comparison first, so substr(6) is not called
        // beyond its end, where it would throw.
        if (count.substr(0, 6) != "count=" || !parseInt(count.substr(6), 1, 1000000, fault.count)) {
            reason = "count must read count=N with N from 1 to 1000000";
            return false;
        }
    }
    const size_t colon = kind.find(':');
    // Without a colon the position is npos and substr takes the whole kind. The argument needs its
    // own test below, because npos + 1 is 0 and would hand back the kind as its own argument.
    const std::string_view name = kind.substr(0, colon);
    const std::string_view argument =
        colon == std::string_view::npos ? std::string_view() : kind.substr(colon + 1);
    // Kept apart from an empty argument, so that "close:" is refused although nothing follows its
    // colon.
    const bool hasArgument = colon != std::string_view::npos;
    const struct {
        const char* name;
        HttpFault::Kind kind;
        int argument;  // 0 none, 1 a number, 2 a member name
        int minimum;
        int maximum;
    } kinds[] = {
        {"errcode", HttpFault::Kind::Errcode, 1, -1000000, 1000000},
        {"missing", HttpFault::Kind::Missing, 2, 0, 0},
        {"invalid-json", HttpFault::Kind::InvalidJson, 0, 0, 0},
        {"array", HttpFault::Kind::Array, 0, 0, 0},
        {"number", HttpFault::Kind::Number, 0, 0, 0},
        {"empty", HttpFault::Kind::Empty, 0, 0, 0},
        {"status", HttpFault::Kind::Status, 1, 100, 599},
        {"delay", HttpFault::Kind::Delay, 1, 0, 600000},
        {"close", HttpFault::Kind::Close, 0, 0, 0},
        {"not-image", HttpFault::Kind::NotImage, 0, 0, 0},
        {"stall", HttpFault::Kind::Stall, 0, 0, 0},
    };
    // The first entry with the name decides: it either returns true or falls to its own error
    // message. A new kind needs an entry here, a case in WeChatService::handle and a place in the
    // list of the message below.
    for (const auto& entry : kinds) {
        if (name != entry.name) continue;
        fault.kind = entry.kind;
        if (entry.argument == 0 && !hasArgument) return true;
        if (entry.argument == 1 && hasArgument &&
            parseInt(argument, entry.minimum, entry.maximum, fault.number))
            return true;
        if (entry.argument == 2 && hasArgument && !argument.empty()) {
            fault.member = std::string(argument);
            return true;
        }
        reason = std::string("fault ") + entry.name +
                 (entry.argument == 0   ? " takes no argument"
                  : entry.argument == 1 ? " needs a number from " + std::to_string(entry.minimum) + " to " +
                                              std::to_string(entry.maximum)
                                        : " needs a member name");
        return false;
    }
    reason =
        "unknown fault kind (errcode:N, missing:MEMBER, invalid-json, array, number, empty, status:CODE, "
        "delay:MS, close, not-image, stall)";
    return false;
}

// Keeps a valid pair that is already on disk; otherwise makes a new one and puts it in place
// through a temporary file. On false, app already holds the new values although they were not
// stored.
bool loadOrCreateWeChatApp(const std::string& path, WeChatApp& app, std::string& error) {
    net::DeploymentConfig existing;
    std::string ignored;
    if (existing.load(path, ignored)) {
        const auto id = existing.value("app_id");
        const auto secret = existing.value("app_secret");
        // The length is tested first: 18 is "wx" and 16 digits, so compare and substr(2) stay
        // within the string. A file that loads but fails any of these tests is replaced below,
        // just as an unreadable one is.
        if (id && secret && id->size() == 18 && id->compare(0, 2, "wx") == 0 && isHex(id->substr(2), 16) &&
            isHex(*secret, 32)) {
            app.appId = *id;
            app.secret = *secret;
            return true;
        }
    }
    app.appId = "wx" + randomHex(16);
    app.secret = randomHex(32);
    const std::string content =
        "# The web-service stand-in's app credentials, made by mahjong-devserver for this database.\n"
        "app_id = " +
        app.appId + "\napp_secret = " + app.secret + "\n";
    // The temporary lies beside the target because rename replaces a file in one step only within
    // a file system. mkstemp demands the six X at the end and writes the real name over them,
    // which is why the string must be modifiable.
    std::string temporary = path + ".XXXXXX";
    const int descriptor = ::mkstemp(temporary.data());
    if (descriptor < 0) {
        error = "cannot create a file beside " + path + ": " + std::strerror(errno);
        return false;
    }
    // The steps stop at the first failure, and a short write counts as one. The fsync comes before
    // the rename so that the final name does not appear with content that has yet to reach the
    // disk.
    bool ok = ::fchmod(descriptor, 0600) == 0 &&
              ::write(descriptor, content.data(), content.size()) == static_cast<ssize_t>(content.size()) &&
              ::fsync(descriptor) == 0;
    ::close(descriptor);
    if (!ok || ::rename(temporary.c_str(), path.c_str()) != 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

// Settings and store are held by reference and must outlive the service; the other arguments are
// moved in. The picture list is read once here, so files added later are served by headImage but
// not handed to new users.
WeChatService::WeChatService(const WeChatSettings& settings, WeChatStore& store, WeChatApp app,
                             std::string publicBase, std::string headImagesDir)
    : m_settings(settings),
      m_store(store),
      m_app(std::move(app)),
      m_publicBase(std::move(publicBase)),
      m_headImagesDir(std::move(headImagesDir)) {
    std::error_code error;
    // With the error code argument a folder that is missing or cannot be opened gives an empty
    // iteration rather than an exception, and m_pictures stays empty.
    for (const auto& entry : std::filesystem::directory_iterator(m_headImagesDir, error)) {
        const std::string name = entry.path().filename().string();
        const std::string extension = entry.path().extension().string();
        // Names that isPictureName refuses are left out because headImage would answer 404 for
        // them. The extension must be in lower case.
        if (entry.is_regular_file(error) && isPictureName(name) &&
            (extension == ".png" || extension == ".jpg" || extension == ".jpeg"))
            m_pictures.push_back(name);
    }
    // Directory order is unspecified; findOrCreateUser picks by index, so the list needs a fixed
    // order to give the same choice after a restart.
    std::sort(m_pictures.begin(), m_pictures.end());
}

int WeChatService::requestCount(const std::string& path) const {
    const auto found = m_counts.find(path);
    // Looks the path up without inserting it, which operator[] would do.
    return found == m_counts.end() ? 0 : found->second;
}

// The first fault in order of adding that matches and is not used up takes the request. With
// count=2 on a path and a second fault for the same path, requests one and two get the first fault
// and the third gets the second. The result points into m_faults, so it is valid only until
// addFault adds another.
WeChatService::ActiveFault* WeChatService::faultFor(const std::string& path) {
    for (ActiveFault& active : m_faults) {
        if (!pathMatches(active.fault.path, path)) continue;
        if (active.fault.count >= 0 && active.used >= active.fault.count) continue;
        // Counted when the fault is handed out, before its reply exists.
        ++active.used;
        return &active;
    }
    return nullptr;
}

// Counts the request, then lets a matching fault answer it, or route when there is none. The
// caller supplies the time in seconds, and that one value is used for issuing and for expiry
// throughout the request.
HttpReply WeChatService::handle(std::string_view method, std::string_view rawTarget, bool hasBody,
                                int64_t nowSeconds) {
    std::string path;
    RequestTarget target;
    std::string reason;
    // A target that does not parse still gets a path, so it is counted and can meet a fault;
    // without a fault route answers it with 400.
    path = parseRequestTarget(rawTarget, target, reason) ? target.path : std::string(pathOfTarget(rawTarget));
    ++m_counts[path];
    ActiveFault* active = faultFor(path);
    if (active == nullptr) return route(method, rawTarget, hasBody, nowSeconds, path);
    const HttpFault& fault = active->fault;
    // Apart from Delay and Missing, the kinds answer without calling route: no code is used up, no
    // user is created and no token changes, so a client can repeat the same request after the
    // fault.
    switch (fault.kind) {
        case HttpFault::Kind::Errcode:
            return errorReply(fault.number, "fault");
        case HttpFault::Kind::InvalidJson: {
            HttpReply reply;
            reply.body = "{\"errcode\":";
            return reply;
        }
        case HttpFault::Kind::Array: {
            HttpReply reply;
            reply.body = "[]";
            return reply;
        }
        case HttpFault::Kind::Number: {
            HttpReply reply;
            reply.body = "42";
            return reply;
        }
        case HttpFault::Kind::Empty:
            // Status 200 and the JSON content type with no body at all.
            return HttpReply{};
        case HttpFault::Kind::Status:
            return plain(fault.number, "fault");
        case HttpFault::Kind::Close: {
            HttpReply reply;
            reply.close = true;
            return reply;
        }
        case HttpFault::Kind::Stall: {
            HttpReply reply;
            reply.stall = true;
            return reply;
        }
        case HttpFault::Kind::NotImage: {
            HttpReply reply;
            reply.contentType = "image/png";
            reply.body = "this is not a picture\n";
            return reply;
        }
        case HttpFault::Kind::Delay: {
            // The request takes full effect at once and nothing waits here; the delay is only
            // noted in the reply for the server to carry out.
            HttpReply reply = route(method, rawTarget, hasBody, nowSeconds, path);
            reply.delayMilliseconds = fault.number;
            return reply;
        }
        case HttpFault::Kind::Missing: {
            HttpReply reply = route(method, rawTarget, hasBody, nowSeconds, path);
            // The reply is rebuilt without the member; the member is found by its quoted key.
            const std::string key = jsonString(fault.member) + ":";
            const size_t at = reply.body.find(key);
            // A reply without the member, such as an error or a picture, goes out unchanged, yet
            // the fault has been used.
            if (at == std::string::npos) return reply;
            size_t end = at + key.size();
            int depth = 0;
            bool inString = false;
            // Finds the end of the value: the first comma or closing bracket outside strings and
            // at depth 0. The brackets of "privilege":[] raise and lower the depth, and a comma in
            // a nickname is skipped while inString is set.
            for (; end < reply.body.size(); ++end) {
                const char c = reply.body[end];
                if (inString) {
                    // Steps over the escaped character, so that \" does not end the string.
                    if (c == '\\')
                        ++end;
                    else if (c == '"')
                        inString = false;
                } else if (c == '"') {
                    inString = true;
                } else if (c == '[' || c == '{') {
                    ++depth;
                } else if (c == ']' || c == '}') {
                    if (depth == 0) break;
                    --depth;
                } else if (c == ',' && depth == 0) {
                    break;
                }
            }
            size_t begin = at;
            // One comma must go with the member. From {"a":1,"b":2}, removing a takes the comma
            // after it and leaves {"b":2}; removing b, the last, takes the comma before it and
            // leaves {"a":1}.
            if (end < reply.body.size() && reply.body[end] == ',')
                ++end;
            else if (begin > 1 && reply.body[begin - 1] == ',')
                --begin;
            reply.body.erase(begin, end - begin);
            return reply;
        }
    }
    // Each kind above returns, so this is reached only by a value outside the enumeration.
    return route(method, rawTarget, hasBody, nowSeconds, path);
}

// Tests in a fixed order: malformed target 400, unknown path 404, wrong method 405, body present
// 400, and only then the handler. A request refused here has not touched codes, users or tokens.
HttpReply WeChatService::route(std::string_view method, std::string_view rawTarget, bool hasBody, int64_t now,
                               std::string& path) {
    RequestTarget target;
    std::string reason;
    if (!parseRequestTarget(rawTarget, target, reason)) return plain(400, reason);
    const bool isHead = path.compare(0, 6, "/head/") == 0;
    const bool isGet = isHead || path == "/update";
    // These take their parameters from the query of the target even though the method is POST,
    // which is why a body is refused below.
    const bool isPost = path == "/connect/authorize" || path == "/sns/oauth2/access_token" ||
                        path == "/sns/oauth2/refresh_token" || path == "/sns/userinfo";
    if (!isGet && !isPost) return plain(404, "not found");
    if ((isGet && method != "GET") || (isPost && method != "POST")) {
        HttpReply reply = plain(405, "method not allowed");
        reply.allow = isGet ? "GET" : "POST";
        return reply;
    }
    if (hasBody) return plain(400, "a request of this service has an empty body");
    if (path == "/connect/authorize") return authorize(target.query, now);
    if (path == "/sns/oauth2/access_token") return accessToken(target.query, now);
    if (path == "/sns/oauth2/refresh_token") return refreshToken(target.query, now);
    if (path == "/sns/userinfo") return userInfo(target.query, now);
    if (isHead) return headImage(path);
    HttpReply reply;
    reply.contentType = "text/html; charset=utf-8";
    reply.body =
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>mahjong-devserver</title></head>\n"
        "<body><h1>No update</h1><p>This development server offers no newer client.</p></body></html>\n";
    return reply;
}

// Returns the stored user for a hint or makes one. False means the store failed, in the lookup or
// in the insert. A preset is applied only on creation, so changing it later does not alter a user
// the store already has.
bool WeChatService::findOrCreateUser(const std::string& hint, WeChatUser& user) {
    const WeChatStore::Result found = m_store.findUserByHint(hint, user);
    if (found == WeChatStore::Result::Ok) return true;
    if (found == WeChatStore::Result::Failed) return false;
    user = {};
    user.hint = hint;
    user.openid = randomText(28);
    user.unionid = randomText(28);
    // Without a preset the hint doubles as the nickname; a preset overrides it just below.
    user.nickname = hint;
    user.province = "Guangdong";
    user.city = "Shenzhen";
    user.country = "CN";
    if (const auto preset = m_settings.users.find(hint); preset != m_settings.users.end()) {
        user.nickname = preset->second.nickname;
        user.sex = preset->second.sex;
        user.picture = preset->second.picture;
    } else if (!m_pictures.empty()) {
        // The same hint always gets the same picture, whatever the order of first logons.
        uint32_t hash = 2166136261u;
        // The unsigned type makes the overflow wrap in a defined way, and the cast gives the same
        // hash whether char is signed or not. Adding or removing a picture file changes the
        // modulus, and with it the choice for hints not yet stored.
        for (const char c : hint) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
        user.picture = m_pictures[hash % m_pictures.size()];
    }
    return m_store.createUser(user) == WeChatStore::Result::Ok;
}

// Only authorize calls this, so old codes can stay in the map until the next authorisation;
// accessToken therefore checks the age again itself.
void WeChatService::pruneCodes(int64_t now) {
    for (auto it = m_codes.begin(); it != m_codes.end();) {
        // A used code is kept while it would still be young, so that its reuse is told apart (40163).
        if (now - it->second.issuedAt > m_settings.codeSeconds)
            it = m_codes.erase(it);
        else
            ++it;
    }
}

HttpReply WeChatService::authorize(const Query& query, int64_t now) {
    KeyWalk walk(query);
    const std::string* appId = walk.need("appid");
    if (appId != nullptr && *appId != m_app.appId) walk.fail(40013, "invalid appid");
    const std::string* scope = walk.need("scope");
    const std::string* state = walk.need("state");
    const std::string* hint = walk.need("user");
    if (hint != nullptr && !isLoginHint(*hint)) walk.fail(40097, "invalid user");
    if (walk.failed()) return walk.reply();
    // A refusing preset answers before any code or user is made.
    if (const auto preset = m_settings.users.find(*hint);
        preset != m_settings.users.end() && preset->second.refuse)
        return errorReply(40101, "the user refused the authorisation");
    // Must run before the size test, or expired codes would count towards the limit and keep new
    // logons out.
    pruneCodes(now);
    if (m_codes.size() >= kMaximumCodes) return errorReply(-1, "system busy");
    WeChatUser user;
    if (!findOrCreateUser(*hint, user)) return errorReply(-1, "system error");
    std::string code = randomHex(32);
    // The scope is stored with the code because the token request does not carry it; accessToken
    // copies it into the token.
    m_codes[code] = Code{user.openid, *scope, now, false};
    return json(JsonObject().text("code", code).text("state", *state));
}

// Exchanges a code for a pair of tokens. The checks follow the key order appid, secret, code,
// grant_type, and the code is marked as used only when all of them have passed, so a wrong
// grant_type does not spend it.
HttpReply WeChatService::accessToken(const Query& query, int64_t now) {
    KeyWalk walk(query);
    const std::string* appId = walk.need("appid");
    if (appId != nullptr && *appId != m_app.appId) walk.fail(40013, "invalid appid");
    const std::string* secret = walk.need("secret");
    // sodium_memcmp reads the given number of bytes from both sides, so the lengths must be equal
    // first. Its running time does not show where the bytes differ.
    if (secret != nullptr && (secret->size() != m_app.secret.size() ||
                              sodium_memcmp(secret->data(), m_app.secret.data(), m_app.secret.size()) != 0))
        walk.fail(40125, "invalid appsecret");
    const std::string* code = walk.need("code");
    // Stays at end() unless a code is found; the use of found further down relies on failed()
    // having returned for every other case.
    auto found = m_codes.end();
    if (code != nullptr) {
        found = m_codes.find(*code);
        if (found == m_codes.end() || now - found->second.issuedAt > m_settings.codeSeconds)
            walk.fail(40029, "invalid code");
        else if (found->second.used)
            walk.fail(40163, "code been used");
    }
    const std::string* grantType = walk.need("grant_type");
    if (grantType != nullptr && *grantType != "authorization_code") walk.fail(40002, "invalid grant_type");
    if (walk.failed()) return walk.reply();
    // Set before the store is used: if the store then fails with -1, a retry with the same code
    // gets 40163 and the client has to authorise again.
    found->second.used = true;
    WeChatUser user;
    if (m_store.findUserByOpenid(found->second.openid, user) != WeChatStore::Result::Ok)
        return errorReply(-1, "system error");
    WeChatToken token;
    token.accessToken = randomText(64);
    token.refreshToken = randomText(64);
    token.openid = user.openid;
    token.scope = found->second.scope;
    token.accessExpiresAt = now + m_settings.accessSeconds;
    token.refreshExpiresAt = now + m_settings.refreshSeconds;
    if (m_store.insertToken(token) != WeChatStore::Result::Ok) return errorReply(-1, "system error");
    return json(tokenObject(token, m_settings.accessSeconds, user.unionid));
}

// Issues a new access token under the same refresh token. The refresh token and its expiry stay as
// they were, so refreshing does not extend the time after which 42002 is returned.
HttpReply WeChatService::refreshToken(const Query& query, int64_t now) {
    KeyWalk walk(query);
    const std::string* appId = walk.need("appid");
    if (appId != nullptr && *appId != m_app.appId) walk.fail(40013, "invalid appid");
    const std::string* grantType = walk.need("grant_type");
    if (grantType != nullptr && *grantType != "refresh_token") walk.fail(40002, "invalid grant_type");
    const std::string* refresh = walk.need("refresh_token");
    WeChatToken token;
    if (refresh != nullptr && !walk.failed()) {
        const WeChatStore::Result found = m_store.findByRefreshToken(*refresh, token);
        // A failing store is reported as -1 and not as 40030, which would tell the client that its
        // token is wrong.
        if (found == WeChatStore::Result::Failed) return errorReply(-1, "system error");
        if (found == WeChatStore::Result::NotFound)
            walk.fail(40030, "invalid refresh_token");
        else if (now >= token.refreshExpiresAt)
            walk.fail(42002, "refresh_token expired");
    }
    if (walk.failed()) return walk.reply();
    WeChatUser user;
    if (m_store.findUserByOpenid(token.openid, user) != WeChatStore::Result::Ok)
        return errorReply(-1, "system error");
    token.accessToken = randomText(64);
    token.accessExpiresAt = now + m_settings.accessSeconds;
    if (m_store.replaceAccessToken(token.refreshToken, token.accessToken, token.accessExpiresAt) !=
        WeChatStore::Result::Ok)
        return errorReply(-1, "system error");
    return json(tokenObject(token, m_settings.accessSeconds, user.unionid));
}

HttpReply WeChatService::userInfo(const Query& query, int64_t now) {
    KeyWalk walk(query);
    const std::string* access = walk.need("access_token");
    WeChatToken token;
    if (access != nullptr) {
        const WeChatStore::Result found = m_store.findByAccessToken(*access, token);
        if (found == WeChatStore::Result::Failed) return errorReply(-1, "system error");
        if (found == WeChatStore::Result::NotFound)
            walk.fail(40001, "invalid access_token");
        else if (now >= token.accessExpiresAt)
            walk.fail(42001, "access_token expired");
    }
    const std::string* openid = walk.need("openid");
    // Compared with the openid the token was issued for. If the token lookup failed, need has
    // returned null and the empty token is not compared.
    if (openid != nullptr && *openid != token.openid) walk.fail(40003, "invalid openid");
    if (walk.failed()) return walk.reply();
    WeChatUser user;
    if (m_store.findUserByOpenid(token.openid, user) != WeChatStore::Result::Ok)
        return errorReply(-1, "system error");
    // Built on each request from the current public base, so setPublicBase also affects users
    // stored earlier. A user without a picture gets an empty headimgurl.
    const std::string head =
        user.picture.empty() ? std::string() : m_publicBase + "/head/" + user.picture + "/0";
    return json(JsonObject()
                    .text("openid", user.openid)
                    .text("nickname", user.nickname)
                    .number("sex", user.sex)
                    .text("province", user.province)
                    .text("city", user.city)
                    .text("country", user.country)
                    .text("headimgurl", head)
                    .raw("privilege", "[]")
                    .text("unionid", user.unionid));
}

HttpReply WeChatService::headImage(std::string_view path) {
    // /head/<picture>/<0|132>; both sizes are the one file (the pictures are drawn at 132 x 132).
    const std::string_view rest = path.substr(6);
    const size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return plain(404, "not found");
    const std::string_view picture = rest.substr(0, slash);
    const std::string_view size = rest.substr(slash + 1);
    // A name with a slash or ".." does not pass, so the joined path names an entry directly in the
    // folder. Anything after the size, as in "a.png/0/x", makes size differ from both values.
    if (!isPictureName(picture) || (size != "0" && size != "132")) return plain(404, "not found");
    const std::string file = m_headImagesDir + "/" + std::string(picture);
    struct stat info {};
    // stat runs before the file is opened, so a directory, a pipe or an oversized file is turned
    // away without reading it.
    if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<size_t>(info.st_size) > kMaximumPictureBytes)
        return plain(404, "not found");
    std::ifstream in(file, std::ios::binary);
    HttpReply reply;
    reply.body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // A file that could not be opened has the fail bit without the end-of-file bit and ends here.
    if (!in.good() && !in.eof()) return plain(404, "not found");
    if (!isImage(reply.body)) return plain(404, "not found");
    // isImage has passed, so the body has at least 3 bytes and begins with either 0x89 for PNG or
    // 0xFF for JPEG; the first byte is enough to tell them apart.
    reply.contentType = static_cast<unsigned char>(reply.body[0]) == 0x89 ? "image/png" : "image/jpeg";
    return reply;
}

}  // namespace devserver
