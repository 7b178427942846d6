// ImagicDownManager: the head-picture cache and its downloads.
#include "app/ImagicDownManager.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <fstream>

#include "engine/Director.h"
#include "engine/FileUtils.h"
#include "engine/Log.h"
#include "engine/render/Image.h"
#include "engine/render/Sprite.h"
#include "engine/render/Texture.h"
#include "engine/scene/EventDispatcher.h"
#include "ui/Md5.h"
#include "ui/ScriptData.h"
#include "ui/Utility.h"
#include "ui/WidgetFun.h"

namespace {

// A picture is sought first among the textures in memory, then in the cache folder, and only then
// on the network. Waiting sprites stand in m_pending, and m_downloading holds the current request
// number of each URL, so several sprites share one download. A finished response is only queued;
// upTime takes at most one from the queue per frame, checks, decodes and stores it, and paints
// every sprite still waiting for its URL. Until then, and after a failure, a sprite shows the
// default picture.
constexpr long kConnectTimeoutMilliseconds = 5000;
constexpr long kTotalTimeoutMilliseconds = 15000;

// Built anew before each download rather than once, so a changed "HttpCaFile" value takes effect
// with the next picture.
engine::HttpSettings pictureSettings() {
    engine::HttpSettings settings;
    settings.maximumBodyBytes = ImagicDownManager::kMaximumPictureBytes;
    settings.connectTimeoutMilliseconds = kConnectTimeoutMilliseconds;
    settings.totalTimeoutMilliseconds = kTotalTimeoutMilliseconds;
    settings.caFile = utility::getScriptString("HttpCaFile");
    settings.maximumRedirects = 0;  // a redirect could leave the listed hosts
    return settings;
}

std::string lower(std::string text) {
    // The character goes through unsigned char because std::tolower is undefined for negative
    // values, which a plain char can hold for bytes above 127.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// "host:port" of an https URL (port 443 when absent), lower case; empty when url is not https or its
// authority is not plain (user information, a bad port).
std::string httpsAuthority(std::string_view url) {
    constexpr std::string_view scheme = "https://";
    if (url.size() <= scheme.size() || lower(std::string(url.substr(0, scheme.size()))) != scheme) return {};
    std::string_view rest = url.substr(scheme.size());
    // Without a path, query or fragment, find_first_of gives npos and substr takes the whole rest
    // as the authority.
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (authority.empty() || authority.find('@') != std::string_view::npos) return {};
    std::string_view host = authority;
    std::string_view port = "443";
    size_t colon = authority.rfind(':');
    size_t bracket = authority.rfind(']');
    // A colon separates a port only when it stands after the closing bracket of an IPv6 address:
    // "[::1]" keeps port 443, while "[::1]:8443" splits at its last colon.
    if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    unsigned value = 0;
    // The port must be a number from its first to its last character, so "443x" and an empty port
    // are refused. Going through a number also makes spellings equal: "0443" becomes 443.
    auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (host.empty() || error != std::errc() || end != port.data() + port.size() || value == 0 ||
        value > 65535)
        return {};
    return lower(std::string(host)) + ":" + std::to_string(value);
}

// The caller must have checked that at + bytes lies within data. At most four bytes fit the
// result; for example, 0x02 0x80 gives 2 * 256 + 128 = 640.
unsigned bigEndian(std::string_view data, size_t at, size_t bytes) {
    unsigned value = 0;
    for (size_t i = 0; i < bytes; ++i) value = value << 8 | static_cast<unsigned char>(data[at + i]);
    return value;
}

// The checked picture's own bytes, written whole or not at all: re-encoding would cost more than the decode.
bool writeCacheFile(const std::string& path, const std::string& bytes) {
    // A failure here is not examined: without the folder the stream below cannot open, and the
    // flush check reports it.
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    // The temporary file lies beside its target, so the rename stays within one file system and a
    // half-written picture is not found under the final name.
    const std::string part = path + ".part";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // This one check covers a failed open and a failed write as well, since both leave the
        // stream in a failed state. The inner block closes the file before it is renamed.
        if (!out.flush()) {
            out.close();
            std::filesystem::remove(part, error);
            return false;
        }
    }
    std::filesystem::rename(part, path, error);
    if (error) std::filesystem::remove(part, error);
    return !error;
}

// Shows texture on a sprite (the only kind of head node), keeping its displayed size when asked.
void showTexture(engine::Node* node, engine::Texture2D* texture, bool keepSize) {
    auto* sprite = dynamic_cast<engine::Sprite*>(node);
    if (!sprite || !texture) return;
    // The displayed size is measured before the texture changes. A sprite 132 wide at scale 0.5
    // shows 66; with a picture 640 wide its new scale is 66 / 640, about 0.103, and it still shows
    // 66.
    const engine::Size before{sprite->getContentSize().width * sprite->getScaleX(),
                              sprite->getContentSize().height * sprite->getScaleY()};
    sprite->setTexture(texture);
    sprite->setTextureRect({0, 0, texture->contentSize().width, texture->contentSize().height});
    // A sprite without a size has nothing to keep, so its scale is left alone.
    if (keepSize && before.width > 0 && before.height > 0) {
        sprite->setScaleX(before.width / texture->contentSize().width);
        sprite->setScaleY(before.height / texture->contentSize().height);
    }
}

}  // namespace

ImagicDownManager::ImagicDownManager()
    : m_client(engine::Director::instance().taskQueue(), pictureSettings()) {
    // The update and the listener below both capture this, so the destructor has to withdraw both
    // before the object goes.
    engine::Director::instance().scheduler().scheduleUpdate(this, [this](float dt) { upTime(dt); });
    m_recreatedListener = engine::EventListenerCustom::create(
        "event_renderer_recreated", [this](engine::EventCustom*) { onRendererRecreated(); });
    engine::Director::instance().eventDispatcher().addEventListenerWithFixedPriority(m_recreatedListener, -1);
}

ImagicDownManager::~ImagicDownManager() {
    engine::Director::instance().scheduler().unscheduleUpdate(this);
    engine::Director::instance().eventDispatcher().removeEventListener(m_recreatedListener);
}

std::string ImagicDownManager::sizedUrl(const std::string& url) {
    // The size test comes first because size() - 2 would wrap around for a shorter string. A URL
    // ending in "/10" is left alone, as its last two characters are "10".
    if (url.size() >= 2 && url.compare(url.size() - 2, 2, "/0") == 0)
        return url.substr(0, url.size() - 2) + "/132";
    return url;
}

std::string ImagicDownManager::cachePath(const std::string& url) {
    // Hashing turns any URL into a plain file name of fixed length. The hash covers the URL as
    // requested, so addDown with a final "/0" and addDownUrl with the same URL ending in "/132"
    // share one file.
    return engine::FileUtils::instance().writablePath() + "head/" + md5(url);
}

bool ImagicDownManager::isListedHost(const std::string& url) {
    // Both sides are compared in the normal form of httpsAuthority, so an entry without a port
    // matches a URL that spells out ":443", and letter case does not matter.
    const std::string authority = httpsAuthority(url);
    if (authority.empty()) return false;
    for (const std::string& entry : utility::split(utility::getScriptString("HeadImageHosts"), ",")) {
        std::string trimmed = entry;
        // For an entry of spaces only, find_first_not_of gives npos and everything is erased; the
        // next line then computes npos + 1, which is 0, and erases from the start of an empty
        // string.
        trimmed.erase(0, trimmed.find_first_not_of(' '));
        trimmed.erase(trimmed.find_last_not_of(' ') + 1);
        // An entry is an origin only: anything after the authority makes it no entry.
        if (!engine::HttpClient::isHttpsOrigin(trimmed)) continue;
        if (httpsAuthority(trimmed) == authority) return true;
    }
    return false;
}

// Reads the size from the header alone, so an oversized picture is refused before memory is spent
// on decoding its pixels. A true result does not mean the picture decodes; OnImagic finds that out
// afterwards.
bool ImagicDownManager::checkImageHeader(std::string_view data, std::string& reason) {
    unsigned width = 0;
    unsigned height = 0;
    if (data.size() >= 24 && data.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8) &&
        data.substr(12, 4) == "IHDR") {
        // The 8-byte signature, the 4-byte chunk length and the 4-byte chunk type put the width at
        // 16 and the height at 20, hence the minimum of 24 bytes.
        width = bigEndian(data, 16, 4);
        height = bigEndian(data, 20, 4);
    } else if (data.size() >= 4 && static_cast<unsigned char>(data[0]) == 0xFF &&
               static_cast<unsigned char>(data[1]) == 0xD8) {
        // Walks the segments to the first start-of-frame, which holds the size.
        size_t at = 2;
        // Each round needs four bytes: two for the marker and two for the segment length.
        while (width == 0 && at + 4 <= data.size()) {
            if (static_cast<unsigned char>(data[at]) != 0xFF) break;
            const unsigned marker = static_cast<unsigned char>(data[at + 1]);
            // A marker may be preceded by any number of 0xFF fill bytes, so the walk moves on by
            // one byte and looks again.
            if (marker == 0xFF) {
                ++at;
                continue;
            }
            const unsigned length = bigEndian(data, at + 2, 2);
            // The start-of-frame markers run from 0xC0 to 0xCF, but 0xC4, 0xC8 and 0xCC within
            // that range have other meanings and carry no frame size.
            const bool frame =
                marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
            if (frame) {
                // Marker, length and sample precision take five bytes, then come two of height and
                // two of width, so nine bytes must be present.
                if (at + 9 > data.size()) break;
                height = bigEndian(data, at + 5, 2);
                width = bigEndian(data, at + 7, 2);
                if (width == 0 || height == 0) break;
            }
            // The length counts its own two bytes, so a smaller value is malformed. A segment at 2
            // with length 16 puts the next marker at 2 + 2 + 16 = 20.
            if (length < 2) break;
            at += 2 + length;
        }
        // Also reached when the data ends, or a byte other than 0xFF turns up, before a frame is
        // found.
        if (width == 0 || height == 0) {
            reason = "JPEG without a readable frame size";
            return false;
        }
    } else {
        reason = "neither PNG nor JPEG";
        return false;
    }
    // For a PNG this is the first test for a zero side. The limit is inclusive: 640 passes and 641
    // is refused.
    if (width == 0 || height == 0 || width > static_cast<unsigned>(kMaximumSide) ||
        height > static_cast<unsigned>(kMaximumSide)) {
        reason = std::to_string(width) + " x " + std::to_string(height) + " is outside 1 to " +
                 std::to_string(kMaximumSide) + " per side";
        return false;
    }
    return true;
}

void ImagicDownManager::addDown(engine::Node* sprite, const std::string& url, uint32_t userID,
                                bool keepSize) {
    if (!url.empty())
        engine::Log::writef(engine::LogLevel::Debug, "head picture of user %u",
                            static_cast<unsigned>(userID));
    // The URL is resized before anything else sees it, so the cache name, the waits and the
    // download all use the same text.
    addDownUrl(sprite, sizedUrl(url), keepSize);
}

void ImagicDownManager::addDownUrl(engine::Node* sprite, const std::string& url, bool keepSize) {
    // Comes before every check, so whichever way the method returns early, the sprite does not go
    // on showing a former picture.
    WidgetFun::setImagic(sprite, kDefaultHead, keepSize);
    if (url.empty() || !dynamic_cast<engine::Sprite*>(sprite)) return;
    // A sprite shows one player: a wait of its former player must not paint over this one.
    std::erase_if(m_pending,
                  [&](const ImagicDownInfo& info) { return info.sprite.get() == sprite && info.url != url; });
    const std::string path = cachePath(url);
    if (auto found = m_textures.find(path); found != m_textures.end()) {
        showTexture(sprite, found->second.get(), keepSize);
        return;
    }
    std::error_code error;
    if (std::filesystem::is_regular_file(path, error)) {
        engine::Image image;
        // A cache file that does not decode is no end: control falls through to the download, and
        // a good response replaces the file.
        if (image.initWithImageFile(path)) {
            engine::Texture2D* texture = engine::TextureCache::instance().addImage(image, path);
            if (texture) {
                texture->setSourcePath(path);
                m_textures[path] = texture;
                showTexture(sprite, texture, keepSize);
                return;
            }
        }
    }
    // The host list governs downloads only; a picture already in memory or in the cache folder has
    // been shown above without asking it.
    if (!isListedHost(url)) {
        engine::Log::writef(engine::LogLevel::Warn,
                            "head picture %s refused: its host is not in \"HeadImageHosts\"",
                            engine::HttpClient::loggableUrl(url).c_str());
        return;
    }
    // A repeated ask by the same sprite keeps its first wait, with the time already elapsed and
    // the keepSize given then.
    for (const ImagicDownInfo& info : m_pending)
        if (info.sprite.get() == sprite && info.url == url) return;
    m_pending.push_back({sprite, url, path, 0, keepSize});
    // The wait is recorded first, so this sprite is painted by the download that another sprite
    // started.
    if (m_downloading.count(url)) return;
    m_client.setSettings(pictureSettings());
    // The callback only queues the response; the decoding and the changes to sprites happen in
    // upTime. The request number is kept to recognise the answer.
    m_downloading[url] =
        m_client.get(url, [this](const engine::HttpResponse& response) { m_completed.push_back(response); });
}

void ImagicDownManager::upTime(float dt) {
    // Responses are handled before the waits age, so a picture taken from the queue in this frame
    // still reaches a sprite whose wait would expire in it.
    OnImagic();
    for (ImagicDownInfo& info : m_pending) info.elapsed += dt;
    const size_t expired =
        std::erase_if(m_pending, [](const ImagicDownInfo& info) { return info.elapsed >= kWaitSeconds; });
    if (expired == 0) return;
    // A download nobody waits for any more is forgotten, so a later ask starts a new one.
    for (auto it = m_downloading.begin(); it != m_downloading.end();) {
        const bool waited = std::any_of(m_pending.begin(), m_pending.end(),
                                        [&](const ImagicDownInfo& info) { return info.url == it->first; });
        // erase returns the following element, which keeps the loop's iterator valid.
        it = waited ? std::next(it) : m_downloading.erase(it);
    }
}

void ImagicDownManager::OnImagic() {
    if (m_completed.empty()) return;
    engine::HttpResponse response = std::move(m_completed.front());
    m_completed.pop_front();
    auto downloading = m_downloading.find(response.url);
    // Drops answers to forgotten requests. If request 7 expired and a later ask started request 8,
    // the late answer to 7 does not match and the entry for 8 stays in place.
    if (downloading == m_downloading.end() || downloading->second != response.requestId) return;
    // Removed before the outcome is known, so a failed picture can be asked for again at once.
    m_downloading.erase(downloading);
    const std::string visible = engine::HttpClient::loggableUrl(response.url);
    std::string reason;
    engine::Image image;
    if (!response.succeeded) {
        reason = response.errorText;
    } else if (checkImageHeader(response.body, reason) &&
               !image.initWithImageData(response.body.data(), response.body.size(), visible)) {
        reason = "not decodable";
    }
    if (!reason.empty()) {
        // The waits end now: the sprites keep the default picture, and a later ask tries again.
        engine::Log::writef(engine::LogLevel::Warn, "head picture %s refused: %s", visible.c_str(),
                            reason.c_str());
        std::erase_if(m_pending, [&](const ImagicDownInfo& info) { return info.url == response.url; });
        return;
    }
    const std::string path = cachePath(response.url);
    // A failed write costs only the cached copy: the picture is still shown from the decoded
    // image. The source path is set only when there is a file behind it.
    const bool saved = writeCacheFile(path, response.body);
    if (!saved)
        engine::Log::writef(engine::LogLevel::Warn, "head picture %s: the cache file cannot be written",
                            visible.c_str());
    engine::Texture2D* texture = engine::TextureCache::instance().addImage(image, path);
    if (texture && saved) texture->setSourcePath(path);
    if (texture) m_textures[path] = texture;
    // With no texture showTexture does nothing, so the sprites keep the default picture, and their
    // waits end below all the same.
    for (const ImagicDownInfo& info : m_pending)
        if (info.url == response.url) showTexture(info.sprite.get(), texture, info.keepSize);
    std::erase_if(m_pending, [&](const ImagicDownInfo& info) { return info.url == response.url; });
}

void ImagicDownManager::onRendererRecreated() {
    for (auto& [path, texture] : m_textures) {
        engine::Image image;
        // The texture object is refilled in place, so sprites that already use it need no change.
        // One whose cache file cannot be read is skipped.
        if (image.initWithImageFile(path)) texture->initWithImage(image);
    }
}

engine::Texture2D* ImagicDownManager::getDownTexture(const std::string& name) {
    // The allowed characters contain no slash, so the name cannot leave "head/". Two dots in a row
    // are refused anywhere, even in "a..b", and the log gives only the length of a refused name.
    const bool plain = !name.empty() && name.find("..") == std::string::npos &&
                       std::all_of(name.begin(), name.end(), [](unsigned char c) {
                           return std::isalnum(c) || c == '.' || c == '_' || c == '-';
                       });
    if (!plain) {
        engine::Log::writef(engine::LogLevel::Warn,
                            "head picture name refused: %zu bytes outside [A-Za-z0-9._-]", name.size());
        return nullptr;
    }
    // Built the same way as cachePath, so the MD5 name of a downloaded picture finds its texture
    // in m_textures.
    const std::string cached = engine::FileUtils::instance().writablePath() + "head/" + name;
    if (auto found = m_textures.find(cached); found != m_textures.end()) return found->second.get();
    std::error_code error;
    if (std::filesystem::is_regular_file(cached, error)) {
        // A cache file that gives no texture does not end the search; the search path's "head/" is
        // still tried.
        if (engine::Texture2D* texture = engine::TextureCache::instance().addImage(cached)) return texture;
    }
    if (engine::FileUtils::instance().isFileExist("head/" + name))
        return engine::TextureCache::instance().addImage("head/" + name);
    return nullptr;
}
