// WeChat logon, as far as the client has it today: the button asks the Java part for an authorisation and
// a refused one reaches the logon scene. Exchanging the authorisation code for a profile (the open API's
// web requests) is added by later work; until then an authorisation that arrives is checked and then
// reported as a failed logon.
#pragma once

#include <string>

#include "game/mj/KXMJGameScence.h"
#include "platform/JniFun.h"
#include "ui/FvSingleton.h"

struct WxUserInfo {
    std::string openid;
    std::string nickname;
    int sex = 0;
    std::string province;
    std::string city;
    std::string country;
    std::string headimgurl;
    std::string unionid;
};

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

    // Asks the Java part to start a WeChat authorisation.
    void logonWeiXin();
    // The authorisation's four fields (app id, app secret, code, grant type), never logged. FIXME: the
    // token exchange is not built yet; a well-formed text is reported to the sink as a failed logon.
    void Req_Access_token(const std::string& text);
    // The authorisation was refused: the sink's onWxLoginFail.
    void Req_Fail_token(const std::string& text);
    // Forgets the stored tokens, so the next logon opens WeChat again.
    void restWeiXin();
    // IJniFunSink
    void WxLoginGetAccessToken(const std::string& text) override { Req_Access_token(text); }
    void WxLoginGetFailToken(const std::string& text) override { Req_Fail_token(text); }

    void shareUrlWeiXin(const std::string& url, const std::string& title, const std::string& description,
                        int target);
    // Shares a picture file. FIXME: only logs until the WeChat work brings the picture share of the bridge.
    void shareScreenWeiXin(const std::string& path, int target);
    // ITableShareSink: the table's screenshot (the capture comes with the WeChat work as well).
    void shareTableScreen(const std::string& fileName) override { shareScreenWeiXin(fileName, 0); }

private:
    IWeiXinMissionSink* m_sink = nullptr;
};
