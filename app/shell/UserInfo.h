// The lobby's view of the logged-on player: sink of the global user data, which it turns into callbacks
// for the screens; owner of the account-service mission (account information, profile changes) and of
// the mission that asks whether the player still sits in a game server, so an interrupted game resumes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plaza/GPIndividualMission.h"
#include "plaza/GUserInGameServerInfo.h"
#include "plaza/GlobalUserInfo.h"
#include "ui/FvSingleton.h"
#include "ui/TimeManager.h"

class UserInfo : public GlobalUserInfoSink,
                 public ICGUserInGameServerInfoSink,
                 public TimeNode,
                 public FvSingleton<UserInfo> {
public:
    UserInfo();
    ~UserInfo() override;

    // One entry per target: a second registration of the same target is ignored, whatever its function.
    template <class T>
    void addLoginSucessCB(T* target, void (T::*function)()) {
        addCallback(m_loginCallbacks, target, [target, function] { (target->*function)(); });
    }
    template <class T>
    void addUpPlayerInfoCB(T* target, void (T::*function)()) {
        addCallback(m_playerInfoCallbacks, target, [target, function] { (target->*function)(); });
    }
    size_t loginCallbackCount() const { return m_loginCallbacks.size(); }
    size_t playerInfoCallbackCount() const { return m_playerInfoCallbacks.size(); }

    // GlobalUserInfoSink
    void upPlayerInfo() override;
    void LoginSucess() override;

    // In-game server.
    void checkInGameServer();
    void onUserInGameServerID(CMD_GP_InGameSeverID* reply) override;
    void resetInGameServerConnect();
    void setInGameServerDisID(int id) override { m_inGameServerDisID = id; }
    int getInGameServerDisID() override { return m_inGameServerDisID; }

    // Account requests: the account information now (delay up to 0.01 s) or once after delay seconds.
    void reqAccountInfo(float delay);
    // Sends the head URL and the gender to the server (after a WeChat logon); only the URL's host is logged.
    void setUserIDAndHeadUrl(int gender, const std::string& headUrl);

    // Getters read through to the global user data.
    tagGlobalUserData* getUserData();
    uint32_t getUserID();
    uint32_t getGameID();
    uint8_t getGender();
    std::string getHeadHttp();
    std::string getUserChannel();
    std::string getUserIP();
    std::string getUserNicName();
    std::string getUserNicNameByLength(size_t maxBytes);
    std::string getAccounts();
    int64_t getUserScore();
    int64_t getUserInsure();
    tagIndividualUserData* GetUserInsureInfo();
    std::string getPhoneNumber();

    CGPIndividualMission& accountMission() { return *m_accountMission; }
    CGUserInGameServerInfo& inGameServerMission() { return *m_inGameMission; }

    // The host part of a URL ("" when it has none), the only part of a head URL that is logged.
    static std::string urlHost(const std::string& url);

private:
    struct Callback {
        const void* target;
        std::function<void()> call;
    };
    static void addCallback(std::vector<Callback>& list, const void* target, std::function<void()> call);
    void performAccountInfo();

    std::vector<Callback> m_playerInfoCallbacks;
    std::vector<Callback> m_loginCallbacks;
    std::unique_ptr<CGPIndividualMission> m_accountMission;
    std::unique_ptr<CGUserInGameServerInfo> m_inGameMission;
    int m_inGameServerDisID = -1;
};
