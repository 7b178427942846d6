// Players' head pictures: downloaded over https from the hosts "HeadImageHosts" lists (a second HTTP client,
// 512 KiB per picture), checked (PNG or JPEG, at most 640 x 640) and decoded one per frame, shown on the
// waiting sprites at once and cached in "head/" of the data folder under the MD5 of the picture's URL.
// Sprites keep the default picture when anything fails; waits end after 20 seconds of frame time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Ref.h"
#include "engine/http/HttpClient.h"
#include "ui/FvSingleton.h"
#include "ui/PopScence.h"

namespace engine {
class EventListenerCustom;
class Node;
class Texture2D;
}  // namespace engine

class ImagicDownManager : public IPopHeadImageSink, public FvSingleton<ImagicDownManager> {
public:
    static constexpr const char* kDefaultHead = "Head/Head0.png";
    static constexpr float kWaitSeconds = 20;
    static constexpr std::size_t kMaximumPictureBytes = 512u << 10;
    static constexpr int kMaximumSide = 640;

    ImagicDownManager();
    ~ImagicDownManager() override;

    // The screens' form: the picture of url (its final "/0" asks for the 132-pixel picture) on sprite;
    // userID only names the request in the log.
    void addDown(engine::Node* sprite, const std::string& url, uint32_t userID, bool keepSize) override;
    // The default picture at once, then the cached or downloaded picture of url.
    void addDownUrl(engine::Node* sprite, const std::string& url, bool keepSize);

    // Per frame: at most one finished download decoded, then the waits aged and the expired dropped.
    void upTime(float dt);
    void OnImagic();
    // The completion of a download: the response waits for OnImagic.
    void GetImagic(const engine::HttpResponse& response) { m_completed.push_back(response); }

    // The texture of a cached picture by file name ([A-Za-z0-9._-]+ without ".."), from the cache folder
    // or the search path's "head/"; null otherwise.
    engine::Texture2D* getDownTexture(const std::string& name);

    // url with a final "/0" replaced by "/132"; other "/0" stay.
    static std::string sizedUrl(const std::string& url);
    // The cache file of url: "head/<md5 hex of url>" in the data folder, the picture's bytes as received.
    static std::string cachePath(const std::string& url);
    // Whether url is https and its host and port match an entry of "HeadImageHosts".
    static bool isListedHost(const std::string& url);
    // A PNG or JPEG header of at most kMaximumSide on each side; false with a reason otherwise.
    static bool checkImageHeader(std::string_view data, std::string& reason);

    std::size_t pendingCount() const { return m_pending.size(); }
    std::size_t downloadCount() const { return m_downloading.size(); }
    // The request of the download of url in flight, 0 when none is.
    std::uint64_t downloadRequest(const std::string& url) const {
        auto found = m_downloading.find(url);
        return found == m_downloading.end() ? 0 : found->second;
    }

private:
    struct ImagicDownInfo {
        engine::RefPtr<engine::Node> sprite;
        std::string url;
        std::string path;
        float elapsed = 0;
        bool keepSize = false;
    };

    void onRendererRecreated();

    engine::HttpClient m_client;
    std::vector<ImagicDownInfo> m_pending;
    std::deque<engine::HttpResponse> m_completed;
    // URLs with a download in flight: one per URL, whatever number of sprites waits for it.
    std::map<std::string, std::uint64_t> m_downloading;
    // Textures made from downloaded pictures, by cache file, refilled after a context loss.
    std::map<std::string, engine::RefPtr<engine::Texture2D>> m_textures;
    engine::EventListenerCustom* m_recreatedListener = nullptr;
};
