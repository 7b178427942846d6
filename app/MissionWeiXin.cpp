// MissionWeiXin: the logon chain over MCWebReq. Requests name their parameters only in the query, so the
// log shows each request by its path alone; tokens, codes and the secret never reach it.
#include "app/MissionWeiXin.h"

#include <SDL.h>

#include <algorithm>

#include "app/MCWebReq.h"
#include "engine/Log.h"
#include "engine/Settings.h"
#include "ui/NoticeMsg.h"
#include "ui/ScriptData.h"
#include "ui/Utility.h"

namespace {

// The two refusal codes of a profile request after which the stored refresh token is tried. Any
// other code leads straight to a new authorisation.
constexpr int kErrorExpired = 42001;
constexpr int kErrorInvalid = 40001;

engine::Settings& settings() {
    return engine::Settings::instance();
}

}  // namespace

MissionWeiXin::MissionWeiXin() {
    JniFun::setSink(this);
}

MissionWeiXin::~MissionWeiXin() {
    // The callbacks of a running request capture this object, so they must be forgotten before it
    // goes.
    if (m_request) MCWebReq::instance().cancel(m_request);
    wipeSecret();
    // Another object may have registered itself since, and its registration must survive.
    if (JniFun::getSink() == this) JniFun::setSink(nullptr);
}

void MissionWeiXin::logonWeiXin() {
    if (m_request) {
        engine::Log::write(engine::LogLevel::Info, "MissionWeiXin: a logon request is still running");
        return;
    }
    // Each press gets one refresh and one authorisation. The flags are reset only after the check
    // above, so a press that is ignored cannot grant the running chain further attempts.
    m_refreshUsed = false;
    m_authoriseUsed = false;
    const std::string accessToken = settings().getString("access_token");
    const std::string openid = settings().getString("openid");
    // The stored token is not checked for age here; the profile request finds out whether it still
    // works, and Rsp_UserInfo deals with a refusal.
    if (!accessToken.empty() && !openid.empty()) {
        Req_UserInfo(accessToken, openid);
        return;
    }
    authorise("");
}

void MissionWeiXin::authorise(const std::string& reasonIfUsed) {
    if (m_authoriseUsed) {
        fail(reasonIfUsed);
        return;
    }
    // Set before the bridge is called, so a later refusal in the same press ends in fail() instead
    // of opening the authorisation again.
    m_authoriseUsed = true;
    // The answer comes back later through WxLoginGetAccessToken or WxLoginGetFailToken. When the
    // call itself reports false, the press is ended here.
    if (!JniFun::longinWX("", "")) fail("LoginWX unavailable");
}

void MissionWeiXin::Req_Access_token(const std::string& text) {
    std::vector<std::string> fields = utility::split(text, ":");
    if (fields.size() != 4) {
        engine::Log::write(engine::LogLevel::Info, "if (kVector.size() != 4)");
        return;
    }
    // Checked again here because the authorisation's answer comes from outside. Starting a second
    // request would overwrite the identity that the destructor needs for cancelling the first.
    if (m_request) {
        engine::Log::write(engine::LogLevel::Info, "MissionWeiXin: a logon request is still running");
        return;
    }
    const std::string host = MCWebReq::apiHost();
    if (host.empty()) {
        fail("WeiXinApiHost");
        return;
    }
    m_appId = fields[0];
    m_appSecret = fields[1];
    std::string url = host + "/sns/oauth2/access_token?";
    MCWebReq::pushValue(url, "appid", m_appId);
    MCWebReq::pushValue(url, "secret", m_appSecret);
    MCWebReq::pushValue(url, "code", fields[2]);
    MCWebReq::pushValue(url, "grant_type", fields[3]);
    // A non-zero m_request marks the logon as busy until one of the two callbacks clears it.
    m_request = MCWebReq::instance().sendRequestDocumentUrl(
        url,
        [this](const rapidjson::Document& document) {
            // Cleared first, because Rsp_Access_token may start the profile request and store its
            // identity here. Clearing afterwards would erase that new identity.
            m_request = 0;
            wipeSecret();
            Rsp_Access_token(readTokenReply(document));
        },
        nullptr,
        [this](const std::string& reason) {
            m_request = 0;
            wipeSecret();
            fail(reason);
        });
}

void MissionWeiXin::Rsp_Access_token(const WxTokenReply& reply) {
    // A refused exchange keeps what is stored: the stored tokens may still be good for the next press.
    if (!reply.usable()) {
        engine::Log::writef(engine::LogLevel::Warn, "MissionWeiXin: token reply refused (errcode %d)",
                            reply.errcode);
        // Besides the service's code and message, refusalText is given the name of a field to
        // report: access_token if that is empty, otherwise openid.
        fail(
            refusalText(reply.errcode, reply.errmsg, reply.access_token.empty() ? "access_token" : "openid"));
        return;
    }
    // Stored before the profile is requested, so the next press can use these tokens even if that
    // request fails.
    storeTokens(reply);
    Req_UserInfo(reply.access_token, reply.openid);
}

// Reached from the button with stored tokens, after a code exchange and after a refresh. There is
// no busy check here: each of these paths arrives with m_request at 0, and a new caller must do
// the same.
void MissionWeiXin::Req_UserInfo(const std::string& accessToken, const std::string& openid) {
    const std::string host = MCWebReq::apiHost();
    if (host.empty()) {
        fail("WeiXinApiHost");
        return;
    }
    std::string url = host + "/sns/userinfo?";
    MCWebReq::pushValue(url, "access_token", accessToken);
    MCWebReq::pushValue(url, "openid", openid);
    m_request = MCWebReq::instance().sendRequestDocumentUrl(
        url,
        [this](const rapidjson::Document& document) {
            m_request = 0;
            Rsp_UserInfo(readProfileReply(document));
        },
        nullptr,
        [this](const std::string& reason) {
            m_request = 0;
            fail(reason);
        });
}

void MissionWeiXin::Rsp_UserInfo(const WxProfileReply& reply) {
    if (reply.usable()) {
        settings().setString("openid", reply.user.openid);
        settings().setString("unionid", reply.user.unionid);
        // Written out before the sink is told, so the identifiers are already stored when it
        // reacts.
        settings().flush();
        succeed(reply.user);
        return;
    }
    engine::Log::writef(engine::LogLevel::Info, "MissionWeiXin: profile refused (errcode %d)", reply.errcode);
    // The refused token is never offered again, whatever follows.
    clearTokens(false);
    const std::string reason = refusalText(reply.errcode, reply.errmsg, "openid");
    const std::string refreshToken = settings().getString("refresh_token");
    // A first 42001 with a stored refresh token leads to a refresh. If the profile is then refused
    // again, even with 40001, m_refreshUsed is set and control falls through to a new
    // authorisation, so the two requests cannot alternate for ever.
    if ((reply.errcode == kErrorExpired || reply.errcode == kErrorInvalid) && !refreshToken.empty() &&
        !m_refreshUsed) {
        Req_Refresh_token(refreshToken);
        return;
    }
    // From here the refresh token is missing, already used or of no help for this code, so it goes
    // as well.
    clearTokens(true);
    authorise(reason);
}

void MissionWeiXin::Req_Refresh_token(const std::string& refreshToken) {
    m_refreshUsed = true;
    const std::string host = MCWebReq::apiHost();
    if (host.empty()) {
        fail("WeiXinApiHost");
        return;
    }
    std::string url = host + "/sns/oauth2/refresh_token?";
    // The app id comes from the script values because m_appId is filled only by an authorisation;
    // a press that began with stored tokens may have had none.
    MCWebReq::pushValue(url, "appid", utility::getScriptString("WeiXinAppId"));
    MCWebReq::pushValue(url, "grant_type", "refresh_token");
    MCWebReq::pushValue(url, "refresh_token", refreshToken);
    m_request = MCWebReq::instance().sendRequestDocumentUrl(
        url,
        [this](const rapidjson::Document& document) {
            m_request = 0;
            Rsp_Refresh_token(readTokenReply(document));
        },
        nullptr,
        [this](const std::string& reason) {
            m_request = 0;
            fail(reason);
        });
}

void MissionWeiXin::Rsp_Refresh_token(const WxTokenReply& reply) {
    if (!reply.usable()) {
        engine::Log::writef(engine::LogLevel::Info, "MissionWeiXin: refresh refused (errcode %d)",
                            reply.errcode);
        // Unlike a refused code exchange, a refused refresh drops both tokens. If this press has
        // already had its authorisation, authorise() ends it with the refusal's text.
        clearTokens(true);
        authorise(
            refusalText(reply.errcode, reply.errmsg, reply.access_token.empty() ? "access_token" : "openid"));
        return;
    }
    storeTokens(reply);
    // Back to the profile request with the new token; m_refreshUsed stays set, so this happens
    // once per press.
    Req_UserInfo(reply.access_token, reply.openid);
}

void MissionWeiXin::Req_Fail_token(const std::string& text) {
    fail(text);
}

void MissionWeiXin::restWeiXin() {
    // The openid and unionid stay stored. logonWeiXin needs both a token and an openid, so
    // dropping the token is enough to force a new authorisation.
    clearTokens(true);
}

void MissionWeiXin::storeTokens(const WxTokenReply& reply) {
    settings().setString("access_token", reply.access_token);
    // A refresh reply without a new refresh token leaves the stored one in use.
    if (!reply.refresh_token.empty()) settings().setString("refresh_token", reply.refresh_token);
    settings().setString("openid", reply.openid);
    settings().setString("unionid", reply.unionid);
    // One flush after the whole group, so the setters above must come before it.
    settings().flush();
}

void MissionWeiXin::clearTokens(bool refreshToo) {
    settings().setString("access_token", "");
    if (refreshToo) settings().setString("refresh_token", "");
    settings().flush();
}

void MissionWeiXin::succeed(WxUserInfo user) {
    // Each press ends in one of these two lines, which the whole-program tests count.
    engine::Log::write(engine::LogLevel::Info, "MissionWeiXin: onWxLoginSuccess");
    // Without a sink the result is only logged. The user is moved out, so it must not be read
    // after this call.
    if (m_sink) m_sink->onWxLoginSuccess(std::move(user));
}

void MissionWeiXin::fail(const std::string& text) {
    // The reason may quote the service's errmsg, outside text: the log names the end alone.
    engine::Log::write(engine::LogLevel::Info, "MissionWeiXin: onWxLoginFail");
    if (m_sink) m_sink->onWxLoginFail(text);
}

void MissionWeiXin::wipeSecret() {
    // clear() alone only resets the length and leaves the characters in the buffer, so they are
    // overwritten first. On an empty secret both steps do nothing, which lets the destructor call
    // this at any time.
    std::fill(m_appSecret.begin(), m_appSecret.end(), '\0');
    m_appSecret.clear();
}

void MissionWeiXin::showShareNotice(const std::string& key, const std::string& value) {
    // An empty value selects the form that takes the script key alone; otherwise the value is
    // passed along with it.
    if (value.empty())
        NoticeMsg::Instance().ShowTopMsgByScript(key);
    else
        NoticeMsg::Instance().ShowTopMsgByScript(key, value);
}

void MissionWeiXin::shareUrlWeiXin(const std::string& url, const std::string& title,
                                   const std::string& description, int target) {
    JniFun::shareUrlWX(url, title, description, target);
}

void MissionWeiXin::shareTableLink(const std::string& url, const std::string& title,
                                   const std::string& text) {
    shareUrlWeiXin(url, title, text, 0);
    // The parts are joined by single spaces, with the link last: title "T", text "X" and link "U"
    // give "T X U".
    const std::string copied = title + " " + text + " " + url;
    // SDL's clipboard needs the video subsystem, so that is tested first and a run without it
    // skips the copy. SDL returns 0 on success, so the message appears only when the text was
    // really copied.
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0 && SDL_SetClipboardText(copied.c_str()) == 0)
        NoticeMsg::Instance().ShowTopMsgByScript("Share_Copied");
}

void MissionWeiXin::shareScreenWeiXin(const std::string& fileName, int target) {
    engine::Log::writef(engine::LogLevel::Info, "MissionWeiXin captureScreen:%s", fileName.c_str());
    JniFun::shareImageWX(fileName, target);
}

void MissionWeiXin::captureScreen(bool succeeded, const std::string& fileName, int target) {
    // After a failed capture the file may not exist, so nothing is handed on to be shared.
    if (!succeeded) {
        engine::Log::write(engine::LogLevel::Info, "MissionWeiXin captureScreen failed!");
        return;
    }
    shareScreenWeiXin(fileName, target);
}
