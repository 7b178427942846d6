// The user session: callbacks for the screens, the account requests and the in-game check after logon.
#include "app/shell/UserInfo.h"

#include <cstring>

#include "engine/Log.h"
#include "server/GameManagerBase.h"
#include "ui/ScriptData.h"
#include "ui/WidgetFun.h"

namespace {

// The login server named by the script values.
std::string loginAddress() {
    // Read when the UserInfo constructor makes its missions, so the script values must be loaded
    // before that.
    return ScriptData<std::string>("address").Value();
}
int loginPort() {
    return ScriptData<int>("Port").Value();
}

}  // namespace

UserInfo::UserInfo()
    : m_accountMission(std::make_unique<CGPIndividualMission>(loginAddress().c_str(), loginPort())),
      m_inGameMission(std::make_unique<CGUserInGameServerInfo>(loginAddress().c_str(), loginPort())) {
    // From here on logon and profile events reach this object, and the mission's reply reaches
    // onUserInGameServerID; the destructor undoes both links.
    CGlobalUserInfo::setSink(this);
    m_inGameMission->setMissionSink(this);
}

UserInfo::~UserInfo() {
    // Clears the sink only while it is still this object; a sink set since then stays in place.
    if (CGlobalUserInfo::getSink() == this) CGlobalUserInfo::setSink(nullptr);
    m_inGameMission->setMissionSink(nullptr);
}

void UserInfo::addCallback(std::vector<Callback>& list, const void* target, std::function<void()> call) {
    // Only the target is compared, so a screen that registers twice is called once, with its first
    // function. Entries are not removed again, so a target has to outlive the notifications.
    for (const Callback& entry : list)
        if (entry.target == target) return;
    list.push_back({target, std::move(call)});
}

void UserInfo::upPlayerInfo() {
    // Index loop: a callback may register another screen (the list only grows).
    for (size_t i = 0; i < m_playerInfoCallbacks.size(); ++i) m_playerInfoCallbacks[i].call();
}

void UserInfo::LoginSucess() {
    for (size_t i = 0; i < m_loginCallbacks.size(); ++i) m_loginCallbacks[i].call();
    // Asked after the screens have heard of the logon; the answer comes back through
    // onUserInGameServerID.
    checkInGameServer();
}

void UserInfo::checkInGameServer() {
    m_inGameMission->PerformInGameServerID(static_cast<int>(getUserID()));
}

void UserInfo::onUserInGameServerID(CMD_GP_InGameSeverID* reply) {
    // Server ID 0 means the player sits in no game server, so there is nothing to rejoin.
    if (!reply || reply->dwServerID == 0) return;
    if (GameManagerBase* manager = GameManagerBase::InstanceBase())
        manager->connectGameServerByServerID(static_cast<int>(reply->dwServerID));
}

void UserInfo::resetInGameServerConnect() {
    m_inGameMission->stop();
}

void UserInfo::reqAccountInfo(float delay) {
    // A delay of 0.5 sets a one-shot timer; 0.01, 0 or a negative delay sends the request within
    // this call.
    if (delay > 0.01f) {
        TimeManager::Instance().addCerterTimeCB(&UserInfo::performAccountInfo, this, delay, false);
        return;
    }
    performAccountInfo();
}

void UserInfo::performAccountInfo() {
    m_accountMission->queryAccountInfo(-1);
}

std::string UserInfo::urlHost(const std::string& url) {
    const size_t scheme = url.find("://");
    // Without "://" the result is empty, so a bare path or file name leaves nothing in the log.
    if (scheme == std::string::npos) return {};
    size_t start = scheme + 3;
    // Credentials before an '@' are not part of the host and must not reach the log.
    const size_t end = url.find_first_of("/?#", start);
    const std::string authority =
        url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // The last '@' splits, so one inside a password does not end it early: "u:p@h:80" finds 3 and
    // gives "h:80", port included. An '@' in the path or query was already cut off.
    const size_t at = authority.rfind('@');
    return at == std::string::npos ? authority : authority.substr(at + 1);
}

void UserInfo::setUserIDAndHeadUrl(int gender, const std::string& headUrl) {
    engine::Log::writef(engine::LogLevel::Info, "UserInfo::setUserIDAndHeadUrl %s sex = %d",
                        urlHost(headUrl).c_str(), gender);
    m_accountMission->modifyHeadHttp(headUrl);
    // The mask keeps the low byte, so 257 is passed on as 1.
    m_accountMission->modifyGender(static_cast<unsigned char>(gender & 0xFF));
}

tagGlobalUserData* UserInfo::getUserData() {
    return CGlobalUserInfo::GetInstance()->GetGlobalUserData();
}
uint32_t UserInfo::getUserID() {
    return CGlobalUserInfo::getUserID();
}
uint32_t UserInfo::getGameID() {
    return CGlobalUserInfo::getGameID();
}
uint8_t UserInfo::getGender() {
    return CGlobalUserInfo::getGender();
}
std::string UserInfo::getHeadHttp() {
    return CGlobalUserInfo::getHeadHttp();
}
std::string UserInfo::getUserChannel() {
    return CGlobalUserInfo::getUserChannel();
}
std::string UserInfo::getUserIP() {
    return CGlobalUserInfo::getUserIP();
}
std::string UserInfo::getUserNicName() {
    return CGlobalUserInfo::getNickName();
}
std::string UserInfo::getUserNicNameByLength(size_t maxBytes) {
    return WidgetFun::getCommonString(getUserNicName(), maxBytes);
}
std::string UserInfo::getAccounts() {
    return CGlobalUserInfo::getAccounts();
}
int64_t UserInfo::getUserScore() {
    return CGlobalUserInfo::getUserScore();
}
int64_t UserInfo::getUserInsure() {
    return CGlobalUserInfo::getUserInsure();
}
// Hands out the whole individual record, whereas getUserInsure returns only the number.
tagIndividualUserData* UserInfo::GetUserInsureInfo() {
    return CGlobalUserInfo::GetInstance()->GetIndividualUserData();
}
std::string UserInfo::getPhoneNumber() {
    return CGlobalUserInfo::getPhoneNumber();
}
