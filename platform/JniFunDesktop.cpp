// The desktop form of the bridge: there is no Java part, so each call does what a desktop can. The web
// view opens an https address in the system browser (logged only without a window); the exit asks through
// the shared pop-up; the WeChat logon asks the authorisation stand-in of "WeiXinApiHost" from a worker
// thread, as the Java part answers from its own; sharing is logged; sound recording acts missing.
#include <SDL.h>

#include "engine/Director.h"
#include "engine/Log.h"
#include "engine/http/HttpClient.h"
#include "platform/JniFun.h"
#include "platform/WxAuthoriseStandIn.h"
#include "ui/PopScence.h"
#include "ui/ScriptData.h"
#include "voice/SoundRecorder.h"

namespace {

// Whether a window is up: without one (a headless run) nothing may open on the desktop.
bool hasWindow() { return SDL_WasInit(SDL_INIT_VIDEO) != 0 && SDL_GL_GetCurrentWindow() != nullptr; }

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
    engine::Log::writef(engine::LogLevel::Info, "JniFun ShareImageWX %s to %d (not shared on the desktop)",
                        platform::validUtf8(file).c_str(), target);
    logOver(method);
    return true;
}

bool JniFun::shareUrlWX(const std::string& url, const std::string& title, const std::string& description,
                        int target) {
    constexpr const char* method = "ShareUrlWX";
    if (missing(method)) return false;
    engine::Log::writef(engine::LogLevel::Info, "JniFun ShareUrlWX %s \"%s\" \"%s\" to %d (not shared on the desktop)",
                        platform::validUtf8(url).c_str(), platform::validUtf8(title).c_str(),
                        platform::validUtf8(description).c_str(), target);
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
        engine::Log::writef(engine::LogLevel::Info, "JniFun showWebView %s (no window, not opened)", text.c_str());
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
    PopScence::Instance().showAccessPlane(utility::getScriptString("ExitTips"),
                                          [] { engine::Director::instance().end(); }, nullptr);
    logOver(method);
    return true;
}
