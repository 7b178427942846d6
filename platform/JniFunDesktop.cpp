// The desktop form of the bridge: there is no Java part, so each call does what a desktop can. The web
// view opens an https address in the system browser (logged only without a window); the exit asks through
// the shared pop-up; the WeChat logon asks the authorisation stand-in of "WeiXinApiHost" from a worker
// thread, as the Java part answers from its own; sharing goes to the clipboard and the share folder; sound
// recording goes through the desktop recorder.
#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "engine/Director.h"
#include "engine/FileUtils.h"
#include "engine/Log.h"
#include "engine/http/HttpClient.h"
#include "engine/render/Image.h"
#include "platform/JniFun.h"
#include "platform/WxAuthoriseStandIn.h"
#include "ui/PopScence.h"
#include "ui/ScriptData.h"
#include "voice/SoundRecorder.h"

namespace {

// Whether a window is up: without one (a headless run) nothing may open on the desktop.
bool hasWindow() {
    return SDL_WasInit(SDL_INIT_VIDEO) != 0 && SDL_GL_GetCurrentWindow() != nullptr;
}

// The share folder of the data folder, with a trailing "/", created when missing.
std::string shareFolder() {
    const std::string folder = engine::FileUtils::instance().writablePath() + "share/";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    return folder;
}

std::string timeStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

void toClipboard(const char* method, const std::string& text) {
    if (!hasWindow()) {
        engine::Log::writef(engine::LogLevel::Info, "JniFun %s: no window, no clipboard", method);
    } else if (SDL_SetClipboardText(text.c_str()) != 0) {
        engine::Log::writef(engine::LogLevel::Warn, "JniFun %s: clipboard: %s", method, SDL_GetError());
    }
}

void shareNotice(const std::string& key, const std::string& value) {
    if (IJniFunSink* sink = JniFun::getSink()) sink->showShareNotice(key, value);
}

bool missing(const char* method) {
    if (!JniFun::isMarkedMissing(method)) return false;
    JniFun::logError(method);
    return true;
}

}  // namespace

bool JniFun::longinWX(const std::string&, const std::string&) {
    constexpr const char* method = "LoginWX";
    if (missing(method)) return false;
    platform::WxAuthoriseRequest request;
    request.host = utility::getScriptString("WeiXinApiHost");
    request.caFile = utility::getScriptString("HttpCaFile");
    request.timeoutMilliseconds = platform::wxTimeOutSeconds() * 1000L;
    request.configFile = utility::getScriptString("WxStandInConfig");
    request.user = utility::getScriptString("WxStandInUser");
    if (request.user.empty()) request.user = platform::wxLoginName();
    if (!engine::HttpClient::isHttpsOrigin(request.host)) {
        engine::Log::write(engine::LogLevel::Warn,
                           "JniFun LoginWX: \"WeiXinApiHost\" is not https://host[:port]");
        JniFun::postWxLoginGetFailToken("unavailable");
        logOver(method);
        return true;
    }
    if (!platform::startWxAuthorise(std::move(request))) {
        engine::Log::write(engine::LogLevel::Info,
                           "JniFun LoginWX: an authorisation is still running; ignored");
        return true;
    }
    logOver(method);
    return true;
}

bool JniFun::shareImageWX(const std::string& file, int target) {
    constexpr const char* method = "ShareImageWX";
    if (missing(method)) return false;
    const std::string source = platform::validUtf8(file);
    std::string extension = std::filesystem::path(source).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    engine::Image image;
    std::error_code error;
    const bool known = extension == ".png" || extension == ".jpg" || extension == ".jpeg";
    if (!known || !std::filesystem::is_regular_file(source, error) || !image.initWithImageFile(source)) {
        engine::Log::writef(engine::LogLevel::Warn, "JniFun ShareImageWX: %s is missing or not a picture",
                            source.c_str());
        logError(method);
        shareNotice("ShareFailed", "");
        return false;
    }
    const std::string path = shareFolder() + timeStamp() + (target == 1 ? "-timeline" : "-chat") + extension;
    if (!std::filesystem::copy_file(source, path, std::filesystem::copy_options::overwrite_existing, error)) {
        engine::Log::writef(engine::LogLevel::Warn, "JniFun ShareImageWX: cannot write %s: %s", path.c_str(),
                            error.message().c_str());
        logError(method);
        shareNotice("ShareFailed", "");
        return false;
    }
    toClipboard(method, path);
    shareNotice("ShareImageSaved", path);
    logOver(method);
    return true;
}

bool JniFun::shareUrlWX(const std::string& url, const std::string& title, const std::string& description,
                        int target) {
    constexpr const char* method = "ShareUrlWX";
    if (missing(method)) return false;
    const std::string text = platform::validUtf8(title) + "\n" + platform::validUtf8(description) + "\n" +
                             platform::validUtf8(url);
    engine::Log::writef(engine::LogLevel::Info, "JniFun ShareUrlWX %s to %d",
                        engine::HttpClient::loggableUrl(platform::validUtf8(url)).c_str(), target);
    toClipboard(method, text);
    const std::string path = shareFolder() + "last-link.txt";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush())
        engine::Log::writef(engine::LogLevel::Warn, "JniFun ShareUrlWX: cannot write %s", path.c_str());
    shareNotice("ShareLinkCopied", "");
    logOver(method);
    return true;
}

bool JniFun::showWebView(const std::string& url) {
    constexpr const char* method = "showWebView";
    if (missing(method)) return false;
    const std::string text = platform::validUtf8(url);
    // Only secure web addresses: the system opener would also run files and other schemes.
    if (text.rfind("https://", 0) != 0 || text.size() == 8) {
        engine::Log::writef(engine::LogLevel::Warn, "JniFun showWebView refused \"%s\": not an https address",
                            text.c_str());
        logError(method);
        return false;
    }
    if (!hasWindow()) {
        engine::Log::writef(engine::LogLevel::Info, "JniFun showWebView %s (no window, not opened)",
                            text.c_str());
    } else if (SDL_OpenURL(text.c_str()) != 0) {
        engine::Log::writef(engine::LogLevel::Warn, "JniFun showWebView: %s", SDL_GetError());
        logError(method);
        return false;
    }
    logOver(method);
    return true;
}

// The desktop recorder: the microphone through SDL's capture device, or the script's sample file when there
// is none (headless runs); the device is open only between start and stop.
bool JniFun::startSoundRecord() {
    constexpr const char* method = "startSoundRecord";
    if (missing(method)) return false;
    voice::SoundRecorder& recorder = voice::SoundRecorder::instance();
    recorder.setSampleFile(utility::getScriptString("VoiceRecordFile"));
    recorder.start();
    logOver(method);
    return true;
}

std::string JniFun::stopSoundRecord() {
    constexpr const char* method = "stopSoundRecord";
    if (missing(method)) return {};
    const std::string path = voice::SoundRecorder::instance().stop();
    engine::Log::write(engine::LogLevel::Info, "JniFun call stopSoundRecord over :");
    engine::Log::writef(engine::LogLevel::Info, "%s", path.c_str());
    return path;
}

bool JniFun::exitGame() {
    constexpr const char* method = "showExit";
    if (missing(method)) return false;
    PopScence::Instance().showAccessPlane(
        utility::getScriptString("ExitTips"), [] { engine::Director::instance().end(); }, nullptr);
    logOver(method);
    return true;
}
