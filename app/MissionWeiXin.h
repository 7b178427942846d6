// WeChat logon: the authorisation through the Java part, then the open API's token, refresh and profile
// requests over HTTPS, the tokens in the settings store, and the profile handed to the logon scene. Each
// button press ends exactly once, in onWxLoginSuccess or onWxLoginFail, after at most one refresh and one
// new authorisation.
#pragma once

#include <cstdint>
#include <string>

#include "app/WeiXinReplies.h"
#include "game/mj/KXMJGameScence.h"
#include "platform/JniFun.h"
#include "ui/FvSingleton.h"

class IWeiXinMissionSink {
public:
    virtual ~IWeiXinMissionSink() = default;
    virtual void onWxLoginSuccess(WxUserInfo user) { (void)user; }
    virtual void onWxLoginFail(std::string text) { (void)text; }
};

// The bridge's sink: its two callbacks arrive here on the main thread.
class MissionWeiXin : public IJniFunSink, public ITableShareSink, public FvSingleton<MissionWeiXin> {
public:
    MissionWeiXin();
    ~MissionWeiXin() override;

    void setMissionSink(IWeiXinMissionSink* sink) { m_sink = sink; }
    IWeiXinMissionSink* getMissionSink() const { return m_sink; }

    // The button: the profile with the stored token, else a new authorisation. Ignored (logged) while a
    // web request of the last press is still running.
    void logonWeiXin();
    // The authorisation's four fields (app id, app secret, code, grant type), never logged: the token
    // request. The secret is kept in memory only until that request completes.
    void Req_Access_token(const std::string& text);
    void Rsp_Access_token(const WxTokenReply& reply);
    void Req_UserInfo(const std::string& accessToken, const std::string& openid);
    void Rsp_UserInfo(const WxProfileReply& reply);
    // The stored refresh token for a new access token.
    void Req_Refresh_token(const std::string& refreshToken);
    void Rsp_Refresh_token(const WxTokenReply& reply);
    // The authorisation was refused: the sink's onWxLoginFail.
    void Req_Fail_token(const std::string& text);
    // Forgets both stored tokens, so the next logon opens WeChat again.
    void restWeiXin();
    // IJniFunSink
    void WxLoginGetAccessToken(const std::string& text) override { Req_Access_token(text); }
    void WxLoginGetFailToken(const std::string& text) override { Req_Fail_token(text); }
    // The top message of a desktop share.
    void showShareNotice(const std::string& key, const std::string& value) override;

    void shareUrlWeiXin(const std::string& url, const std::string& title, const std::string& description,
                        int target);
    // Shares a captured screenshot file.
    void shareScreenWeiXin(const std::string& fileName, int target);
    // The screen capture's callback form.
    void captureScreen(bool succeeded, const std::string& fileName, int target);
    // ITableShareSink: the table's screenshot.
    void shareTableScreen(const std::string& fileName) override { shareScreenWeiXin(fileName, 0); }
    // ITableShareSink: the room invitation, shared as a link and, since no chat program takes it on the
    // desktop, put on the clipboard (with a window only) with a top message.
    void shareTableLink(const std::string& url, const std::string& title, const std::string& text) override;

    // Whether a web request of the logon is running.
    bool isRequestRunning() const { return m_request != 0; }

private:
    // Starts a new authorisation unless this press already had one; else ends in a failure.
    void authorise(const std::string& reasonIfUsed);
    void storeTokens(const WxTokenReply& reply);
    void clearTokens(bool refreshToo);
    void succeed(WxUserInfo user);
    void fail(const std::string& text);
    void wipeSecret();

    IWeiXinMissionSink* m_sink = nullptr;
    std::string m_appId;
    std::string m_appSecret;
    std::uint64_t m_request = 0;
    bool m_refreshUsed = false;
    bool m_authoriseUsed = false;
};
