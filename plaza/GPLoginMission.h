// CGPLoginMission: logs the user on to the login server, registers an account when the logon is refused
// for lack of one (on the same connection), and asks the review question. The logon reply fills the global
// user data and the server list; the logon finish and the marquee, in either order, close the exchange.
//
// Every reply is read with bounds: a fixed part is copied into a zeroed record with min(size, record size),
// texts stop at their field and at the payload's end, counts are clamped to what the payload holds.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "net/mission/SocketMission.h"
#include "plaza/CMD_LogonServer.h"

// Events of a login mission; all have empty default bodies.
class IGPLoginMissionSink {
public:
    virtual ~IGPLoginMissionSink() = default;
    // The user's data is stored.
    virtual void onGPLoginSuccess() {}
    // The logon exchange is finished.
    virtual void onGPLoginComplete() {}
    // Never called by the mission.
    virtual void onGPUpdateNotify(unsigned char flag, const char* text) { (void)flag, (void)text; }
    // A refused logon: the server's code and its text in UTF-8.
    virtual void onGPLoginFailure(unsigned int code, const char* text) { (void)code, (void)text; }
    // The connection failed (-1 read failure or peer close, 0 time-out or write failure, 4 refused).
    virtual void onGPError(int code) { (void)code; }
    // The marquee; nCount is clamped to the whole texts received. A text that fills its 128 bytes has no
    // terminator: read each one bounded by its field (plaza::readTextField).
    virtual void onGPBackGamePaoMaDengResult(CMD_GP_SysMessage* message) { (void)message; }
    // The review answer, read zero-padded to its 5 bytes.
    virtual void onGPBackGameIOSResult(CMD_MB_IsIosShenHe* answer) { (void)answer; }
};

class CGPLoginMission : public CSocketMission {
public:
    // The request the next link event sends.
    enum MissionType : uint8_t {
        MISSION_NONE = 0,
        MISSION_LOGIN_ACCOUNT = 1,
        MISSION_LOGIN_GAMEID = 2,
        MISSION_REGISTER = 3,
        MISSION_UPDATE_INFO = 4,
        MISSION_SERVER_INFO = 5,
        MISSION_LOGIN_VISITOR = 6,
        MISSION_CHECK_IOS = 7,
    };

    CGPLoginMission(const char* url, int port, engine::Scheduler* scheduler = nullptr);
    ~CGPLoginMission() override;

    void setMissionSink(IGPLoginMissionSink* sink) { m_pIGPLoginMissionSink = sink; }

    // Each copies its record, records the request and calls start(); on an open connection the request
    // goes out at once.
    void loginAccount(const CMD_GP_LogonAccounts& logon);
    void registerServer(const CMD_GP_RegisterAccounts& record);
    // Fills in the plaza version itself.
    void loginVisitor(const CMD_GP_VisitorLogon& logon);
    void CheckIOS();
    // These connect but send nothing: the protocol assigns them no request.
    void loginGameID(const CMD_GP_LogonByUserID& logon);
    void updateOnlineInfo();
    // Only for a server id not asked for yet: records it and connects (true); otherwise false.
    bool updateServerInfo(uint16_t serverID);

    void onEventTCPSocketLink() override;
    void onEventTCPSocketShut() override;
    void onEventTCPSocketError(int code) override;
    // Mains 1 and 3 go to the logon handlers, main 2 to the list handlers; anything else is refused.
    bool onEventTCPSocketRead(int main, int sub, void* data, int size) override;

private:
    bool onSocketMainLogon(int sub, void* data, int size);
    bool onSocketMainServerList(int sub, void* data, int size);

    bool onSocketSubLogonSuccess(void* data, int size);
    bool onSocketSubLogonFailure(void* data, int size);
    bool onSocketSubLogonFinish(void* data, int size);
    bool onSocketSubLogonValidateMBCard(void* data, int size);
    bool onSocketSubMacthSignupInfo(void* data, int size);
    bool onSocketWeiXinTxt(void* data, int size);
    bool onSocketSystemTxt(void* data, int size);
    bool onSocketSubUpdateNotify(void* data, int size);
    bool onSocketSubPaoMaDeng(void* data, int size);
    bool onSocketSubIOS(void* data, int size);

    bool onSocketListType(void* data, int size);
    bool onSocketListKind(void* data, int size);
    bool onSocketListServer(void* data, int size);
    bool onSocketListMatch(void* data, int size);
    bool onSocketListFinish(void* data, int size);
    bool onSocketKindOnline(void* data, int size);
    bool onSocketServerOnline(void* data, int size);
    bool onSocketOnlineFinish(void* data, int size);

    // Reads the extension entries behind the logon success's fixed part.
    void readLogonEntries(const void* data, int size);
    // Copies a request's 33-byte password field into the global user data and clears the closing flag.
    void prepareLogonSend(const char (&password)[33]);

    IGPLoginMissionSink* m_pIGPLoginMissionSink = nullptr;
    uint8_t m_cbMissionType = MISSION_NONE;
    CMD_GP_LogonAccounts m_LogonAccounts;
    CMD_GP_LogonByUserID m_LogonByUserID;
    CMD_GP_RegisterAccounts m_RegisterAccounts;
    CMD_GP_VisitorLogon m_VisitorLogon;
    std::vector<uint16_t> m_aUpdateServerIDs;   // servers whose information was asked for
    std::vector<uint16_t> m_aUpdatedServerIDs;  // servers whose information arrived
    // The closing flag: set once the first of the two closing messages (logon finish, marquee) arrived.
    bool m_bCloseOnNext = false;
    // The marquee record handed to the sink (16 KiB: kept off the stack).
    CMD_GP_SysMessage m_SysMessage;
};

namespace plaza {

// The account logon record as the logon scene sends it: plaza version, account name (cut by the shared
// account-name rule), password, 3 and 0 in the two words at its end.
CMD_GP_LogonAccounts makeLogonAccounts(std::string_view accounts, std::string_view password);
// The registration record: plaza version, account name, password, the UTF-8 nickname in GB18030 (as every
// text field of the wire) cut to at most 30 bytes on a character boundary, 3 in its last byte.
CMD_GP_RegisterAccounts makeRegisterAccounts(std::string_view accounts, std::string_view password,
                                             std::string_view nickName);
// The longest GB18030 form of a UTF-8 nickname that fits maxBytes without splitting a character; empty
// (logged) when the text is not valid UTF-8 or has no GB18030 form.
std::string nickNameToWire(std::string_view utf8, size_t maxBytes);
// The length of the longest prefix of GB18030 text within maxBytes that ends on a character boundary.
size_t gb18030CutLength(std::string_view text, size_t maxBytes);

}  // namespace plaza
