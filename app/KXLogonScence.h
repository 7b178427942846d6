// The logon screen: asks the login server the review question, offers WeChat logon (and the guest logon
// when the deployment allows it), turns the identity into a login-server account, registering it on
// first use, and hands over to the home screen.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "app/MissionWeiXin.h"
#include "engine/scene/Node.h"
#include "plaza/GPLoginMission.h"
#include "ui/FvSingleton.h"
#include "ui/WidgetUserInfo.h"

class KXLogonScence : public engine::Node,
                      public IGPLoginMissionSink,
                      public IWeiXinMissionSink,
                      public FvSingleton<KXLogonScence> {
public:
    static constexpr const char* kLayoutFile = "Script/KXLogonScence.xml";
    // The settings keys of the device's guest identity.
    static constexpr const char* kGuestKnownKey = "m_musicValuems";
    static constexpr const char* kGuestNameKey = "kNickNamems";
    static constexpr const char* kGuestSecretKey = "kGuestSecret";
    // The account name prefix of every WeChat-derived account.
    static constexpr const char* kAccountPrefix = "WeiXin";
    static constexpr const char* kGuestPrefix = "Guest";
    // 20 base32 characters of 100 random bits.
    static constexpr size_t kGuestNameCharacters = 20;
    static constexpr size_t kGuestSecretBytes = 16;
    // The registration's nickname field keeps at most this many bytes.
    static constexpr size_t kNickNameBytes = 30;

    KXLogonScence();
    ~KXLogonScence() override;

    void init();
    void EnterScence();
    void updateIosCheck(float dt);

    // Buttons.
    void DBButton_CheckBox(engine::Node* node, WidgetUserInfo* info);
    void Button_WeiXinLogon(engine::Node* node, WidgetUserInfo* info);
    void Button_FreeLogon(engine::Node* node, WidgetUserInfo* info);

    // IWeiXinMissionSink
    void onWxLoginSuccess(WxUserInfo user) override;
    void onWxLoginFail(std::string text) override;

    // IGPLoginMissionSink
    void onGPLoginSuccess() override;
    void onGPLoginComplete() override;
    void onGPLoginFailure(unsigned int code, const char* text) override;
    void onGPError(int code) override;
    void onGPBackGamePaoMaDengResult(CMD_GP_SysMessage* message) override;
    void onGPBackGameIOSResult(CMD_MB_IsIosShenHe* answer) override;

    void RegisterAccount();

    CGPLoginMission& loginMission() { return *m_loginMission; }
    bool buttonsEnabled() const { return m_buttonsEnabled; }
    bool reviewAnswered() const { return m_reviewAnswered; }
    const WxUserInfo& weiXinUser() const { return m_weiXinUser; }

    // The guest identity of this device (name and secret), made and stored on first use or when either is
    // missing or empty.
    struct GuestIdentity {
        std::string name;
        std::string secret;
    };
    static GuestIdentity guestIdentity();
    // "Guest" followed by 20 base32 characters of the first 100 bits of bits.
    static std::string guestNameFromBits(const std::array<unsigned char, 13>& bits);
    // The shared password of WeChat-derived accounts from the deployment settings; empty (logged) when
    // missing or not 14 ASCII characters.
    static std::string sharedPassword();

private:
    // Starts a logon with the identity in m_weiXinUser and the password (its digest is sent).
    void logonWith(const std::string& password);
    void failAttempt(const std::string& text);
    std::string accountName() const;

    std::unique_ptr<CGPLoginMission> m_loginMission;
    // The digest sent with the logon and registration requests; never logged.
    std::string m_logonPassword;
    bool m_buttonsEnabled = true;
    WxUserInfo m_weiXinUser;
    bool m_reviewAnswered = false;
    int m_reviewPolls = 0;
    // Set when this logon attempt has registered once: a second refusal for want of an account ends it.
    bool m_registeredThisAttempt = false;
};
