// The WeChat logon stand-in: bridge calls and the failure path.
#include "app/MissionWeiXin.h"

#include "engine/Log.h"
#include "engine/Settings.h"
#include "ui/Utility.h"

MissionWeiXin::MissionWeiXin() {
    JniFun::setSink(this);
}

MissionWeiXin::~MissionWeiXin() {
    if (JniFun::getSink() == this) JniFun::setSink(nullptr);
}

void MissionWeiXin::logonWeiXin() {
    JniFun::longinWX("", "");
}

void MissionWeiXin::Req_Access_token(const std::string& text) {
    if (utility::split(text, ":").size() != 4) {
        engine::Log::write(engine::LogLevel::Info, "if (kVector.size() != 4)");
        return;
    }
    engine::Log::write(engine::LogLevel::Info, "MissionWeiXin: the token exchange is not built yet");
    if (m_sink) m_sink->onWxLoginFail("");
}

void MissionWeiXin::Req_Fail_token(const std::string& text) {
    if (m_sink) m_sink->onWxLoginFail(text);
}

void MissionWeiXin::restWeiXin() {
    engine::Settings& settings = engine::Settings::instance();
    settings.setString("access_token", "");
    settings.setString("refresh_token", "");
    settings.flush();
}

void MissionWeiXin::shareScreenWeiXin(const std::string& path, int target) {
    engine::Log::writef(engine::LogLevel::Info, "MissionWeiXin::shareScreenWeiXin %s %d", path.c_str(),
                        target);
}

void MissionWeiXin::shareUrlWeiXin(const std::string& url, const std::string& title,
                                   const std::string& description, int target) {
    JniFun::shareUrlWX(url, title, description, target);
}
