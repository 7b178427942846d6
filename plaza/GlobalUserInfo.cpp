// The process-wide user data.
#include "plaza/GlobalUserInfo.h"

#include <cstring>

#include "plaza/TextField.h"

CGlobalUserInfo* CGlobalUserInfo::m_pGlobalUserInfo = nullptr;
GlobalUserInfoSink* CGlobalUserInfo::m_pUserInfoSink = nullptr;

CGlobalUserInfo::CGlobalUserInfo() {
    if (m_pGlobalUserInfo == nullptr) m_pGlobalUserInfo = this;
    ResetUserInfoData();
}

CGlobalUserInfo::~CGlobalUserInfo() {
    if (m_pGlobalUserInfo == this) m_pGlobalUserInfo = nullptr;
}

CGlobalUserInfo* CGlobalUserInfo::GetInstance() {
    // Created by the first call (at the latest by the static initialiser below, before main()) and never
    // destroyed, so that no accessor meets a missing instance, not even from another static destructor.
    static CGlobalUserInfo* const instance = new CGlobalUserInfo();
    return instance;
}

namespace {
[[maybe_unused]] CGlobalUserInfo* const g_startUpInstance = CGlobalUserInfo::GetInstance();

tagGlobalUserData& data() {
    return *CGlobalUserInfo::GetInstance()->GetGlobalUserData();
}
}  // namespace

void CGlobalUserInfo::ResetUserInfoData() {
    std::memset(&m_GlobalUserData, 0, sizeof m_GlobalUserData);
    std::memset(&m_IndividualUserData, 0, sizeof m_IndividualUserData);
}

uint32_t CGlobalUserInfo::getUserID() {
    return data().dwUserID;
}
uint32_t CGlobalUserInfo::getGameID() {
    return data().dwGameID;
}

const char* CGlobalUserInfo::getPassword() {
    // The writers keep the 33-byte field terminated; force it so that a reader can never run past it.
    data().szPassword[sizeof data().szPassword - 1] = '\0';
    return data().szPassword;
}

uint8_t CGlobalUserInfo::getGender() {
    return data().cbGender;
}
std::string CGlobalUserInfo::getNickName() {
    return plaza::readTextField(data().szNickName);
}
std::string CGlobalUserInfo::getHeadHttp() {
    return plaza::readTextField(data().szHeadHttp);
}
std::string CGlobalUserInfo::getUserChannel() {
    return plaza::readTextField(data().szUserChannel);
}
std::string CGlobalUserInfo::getAccounts() {
    return plaza::readTextField(data().szAccounts);
}
std::string CGlobalUserInfo::getPhoneNumber() {
    return plaza::readTextField(data().szPhoneNumber);
}
std::string CGlobalUserInfo::getUserIP() {
    return plaza::readTextField(data().szLogonIp);
}
int64_t CGlobalUserInfo::getUserScore() {
    return data().lUserScore;
}
int64_t CGlobalUserInfo::getUserInsure() {
    return data().lUserInsure;
}

void CGlobalUserInfo::setUserScore(int64_t score) {
    data().lUserScore = score;
    upPlayerInfo();
}

void CGlobalUserInfo::setUserInsure(int64_t insure) {
    data().lUserInsure = insure;
    upPlayerInfo();
}

void CGlobalUserInfo::setNickName(const std::string& name) {
    plaza::fillTextField(data().szNickName, name);
    upPlayerInfo();
}

void CGlobalUserInfo::setAccounts(const std::string& accounts) {
    plaza::fillTextField(data().szAccounts, accounts);
    upPlayerInfo();
}

void CGlobalUserInfo::upPlayerInfo() {
    if (m_pUserInfoSink) m_pUserInfoSink->upPlayerInfo();
}

void CGlobalUserInfo::LoginSucess() {
    if (m_pUserInfoSink) m_pUserInfoSink->LoginSucess();
}
