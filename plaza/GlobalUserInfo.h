// CGlobalUserInfo: the logged-on user's data for the whole process. Filled by the logon reply, changed by
// account-service replies, read by the game-server logon and (through the user session) by every screen.
// One instance exists from start-up to exit, so no accessor meets a null instance. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

// The user data record; zeroed at construction and by ResetUserInfoData().
struct tagGlobalUserData {
    uint32_t dwUserID;
    uint32_t dwGameID;
    uint32_t dwUserValue2;  // second user value, stored as received
    uint32_t dwUserValue3;  // third user value, stored as received (1 after a spreader request)
    char szAccounts[32];
    char szNickName[32];  // UTF-8
    char szPassword[33];
    char szLogonIp[32];
    char szUserChannel[32];
    int64_t lUserScore;
    int64_t lUserInsure;
    uint8_t cbGender;
    uint16_t wFaceID;
    char szHeadHttp[1024];
    uint8_t cbUserFlag;
    char szPhoneNumber[12];
    int64_t lGameScoreTotal;   // written by the game-server session
    int64_t lGameInsureTotal;  // written by the game-server session
};

// Further account fields that only the account-service missions write (the texts of a modification that
// have no place in the user data record).
struct tagIndividualUserData {
    char szUnderWrite[32];
    char szText2[256];
    char szText8[16];
    char szText6[33];
    char szText4[16];
    char szText5[33];
};

// Told when the user data changed and when a logon completed; implemented by the user session.
class GlobalUserInfoSink {
public:
    virtual ~GlobalUserInfoSink() = default;
    virtual void upPlayerInfo() = 0;
    virtual void LoginSucess() = 0;
};

class CGlobalUserInfo {
public:
    // The process instance (never null).
    static CGlobalUserInfo* GetInstance();

    // Readers. Every text is read within its field, so an unterminated field never runs into the next.
    static uint32_t getUserID();
    static uint32_t getGameID();
    static const char* getPassword();  // always terminated
    static uint8_t getGender();
    static std::string getNickName();
    static std::string getHeadHttp();
    static std::string getUserChannel();
    static std::string getAccounts();
    static std::string getPhoneNumber();
    static std::string getUserIP();
    static int64_t getUserScore();
    static int64_t getUserInsure();

    // Writers that store, then call upPlayerInfo().
    static void setUserScore(int64_t score);
    static void setUserInsure(int64_t insure);
    // At most 32 bytes (cut on a UTF-8 boundary); a full field has no terminator.
    static void setNickName(const std::string& name);
    static void setAccounts(const std::string& accounts);

    static void setSink(GlobalUserInfoSink* sink) { m_pUserInfoSink = sink; }
    static GlobalUserInfoSink* getSink() { return m_pUserInfoSink; }
    // The sink's upPlayerInfo() / LoginSucess(), when a sink is set.
    static void upPlayerInfo();
    static void LoginSucess();

    // Zeroes both records.
    void ResetUserInfoData();
    tagGlobalUserData* GetGlobalUserData() { return &m_GlobalUserData; }
    tagIndividualUserData* GetIndividualUserData() { return &m_IndividualUserData; }

    // Texts of the login server's subs 107 and 108.
    void setWeiXinText(std::string text) { m_weiXinText = std::move(text); }
    void setSystemText(std::string text) { m_systemText = std::move(text); }
    const std::string& getWeiXinText() const { return m_weiXinText; }
    const std::string& getSystemText() const { return m_systemText; }

    ~CGlobalUserInfo();
    CGlobalUserInfo(const CGlobalUserInfo&) = delete;
    CGlobalUserInfo& operator=(const CGlobalUserInfo&) = delete;

private:
    CGlobalUserInfo();

    static CGlobalUserInfo* m_pGlobalUserInfo;
    static GlobalUserInfoSink* m_pUserInfoSink;

    tagGlobalUserData m_GlobalUserData;
    tagIndividualUserData m_IndividualUserData;
    std::string m_weiXinText;
    std::string m_systemText;
};
