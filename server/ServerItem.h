// CServerItem: the client's session with one game server. Connects and logs on, keeps the room's users and
// tables, performs the seat actions and routes every message to its listeners (the game manager, the text
// display, the private-room and match scenes, the running table scene). Main thread only; every sink is
// optional and never owned.
#pragma once

#include <cstdint>
#include <string>

#include "net/SocketEngine.h"
#include "plaza/CMD_LogonServer.h"
#include "plaza/ParameterGlobal.h"
#include "server/CMD_GameServer.h"
#include "server/ClientUserItem.h"
#include "server/TableViewFrame.h"

class CGameServerItem;

enum enServiceStatus {
    ServiceStatus_Unknown = 0,
    ServiceStatus_Entering = 1,
    ServiceStatus_Validate = 3,
    ServiceStatus_Serving = 4,
    ServiceStatus_NetworkDown = 5,
};

struct tagUserAttribute {
    uint32_t dwUserID;
    uint16_t wTableID;
    uint16_t wChairID;
    uint32_t dwUserRight;  // bit 2: looking on is forbidden
    uint32_t dwMasterRight;
};
inline constexpr uint32_t USER_RIGHT_FORBID_LOOKON = 2;

struct tagServerAttribute {
    uint16_t wKindID;
    uint16_t wServerID;
    uint16_t wServerType;
    char szServerName[32];
    uint16_t wAVServerPort;
    uint32_t dwAVServerAddr;
    CParameterGame* pParameterGame;
    CParameterServer* pParameterServer;
};

// The search request of FindGameTable.
struct tagFindTable {
    bool bOneNull;
    bool bTwoNull;
    bool bAllNull;
    bool bNotFull;
    bool bFilterPass;
    uint16_t wBeginTableID;
    uint16_t wResultTableID;
    uint16_t wResultChairID;
};

// The game manager's view of the session.
class IServerItemSink {
public:
    virtual ~IServerItemSink() = default;
    virtual void onGRRequestFailure(const std::string& text) { (void)text; }
    virtual void OnGRLogonSuccess(void* data, int size) { (void)data, (void)size; }
    virtual void OnGRLogonFailure(long code, const std::string& text) { (void)code, (void)text; }
    virtual void OnGRLogonFinish() {}
    virtual void OnGRUpdateNotify(unsigned char mustUpdate, const std::string& text) {
        (void)mustUpdate, (void)text;
    }
    virtual void OnGRConfigColumn() {}
    virtual void OnGRConfigServer() {}
    virtual void OnGRConfigProperty() {}
    virtual void OnGRConfigUserRight() {}
    virtual void OnGRConfigFinish() {}
    virtual void OnGRUserEnter(IClientUserItem* user) { (void)user; }
    virtual void OnGRUserUpdate(IClientUserItem* user) { (void)user; }
    virtual void OnGRUserDelete(IClientUserItem* user) { (void)user; }
    virtual void OnGFUserInvite(const std::string& text) { (void)text; }
    virtual void OnGFUserInviteFailure(const std::string& text) { (void)text; }
    virtual void OnGFServerClose(const std::string& text) { (void)text; }
    virtual void CreateKernel() {}
    // Asked when the local user took a seat; false closes the game.
    virtual bool StartGame() { return false; }
    virtual void HeartTick() {}
    virtual void onEventTCPSocketError(int code) { (void)code; }
};

// Texts for the player (server texts as received).
class IStringMessageSink {
public:
    virtual ~IStringMessageSink() = default;
    virtual void InsertUserEnter(const char* nickName) { (void)nickName; }
    virtual void InsertUserLeave(const char* nickName) { (void)nickName; }
    virtual void InsertUserOffLine(const char* nickName) { (void)nickName; }
    virtual void InsertNormalString(const char* text) { (void)text; }
    virtual void InsertSystemString(const char* text) { (void)text; }
    virtual void InsertSystemStringScript(const char* text) { (void)text; }
    virtual void InsertPromptString(const char* text, int type) { (void)text, (void)type; }
    virtual void InsertGladString(const char* content, const char* nickName, const char* number,
                                  unsigned int contentColour, unsigned int nickNameColour,
                                  unsigned int numberColour) {
        (void)content, (void)nickName, (void)number, (void)contentColour, (void)nickNameColour,
            (void)numberColour;
    }
};

// The running table scene. Records passed are valid only during the call.
class IClientKernelSink {
public:
    virtual ~IClientKernelSink() = default;
    virtual void clearInfo() {}
    virtual void SetupGameClient() {}
    virtual void ResetGameClient() {}
    virtual void CloseGameClient() {}
    virtual void OnGFTableMessage(const char* text) { (void)text; }
    virtual void OnGFMatchInfo(tagMatchInfo* info) { (void)info; }
    virtual void OnGFMatchWaitTips(tagMatchWaitTip* tip) { (void)tip; }
    virtual void OnGFMatchResult(tagMatchResult* result) { (void)result; }
    virtual void OnEventLookonMode(void* data, int size) { (void)data, (void)size; }
    virtual bool OnEventSceneMessage(unsigned char status, bool lookon, void* data, int size) {
        (void)status, (void)lookon, (void)data, (void)size;
        return true;
    }
    virtual bool OnEventGameMessage(int sub, void* data, int size) {
        (void)sub, (void)data, (void)size;
        return true;
    }
    virtual void OnEventUserEnter(IClientUserItem* user, bool lookon) { (void)user, (void)lookon; }
    virtual void OnEventUserLeave(IClientUserItem* user, bool lookon) { (void)user, (void)lookon; }
    virtual void OnEventUserScore(IClientUserItem* user, bool lookon) { (void)user, (void)lookon; }
    virtual void OnEventUserStatus(IClientUserItem* user, bool lookon) { (void)user, (void)lookon; }
    virtual void OnEventUserAttrib(IClientUserItem* user, bool lookon) { (void)user, (void)lookon; }
    virtual void OnEventCustomFace(IClientUserItem* user, bool lookon) { (void)user, (void)lookon; }
    virtual void onEventChatResult(const CMD_GR_S_UserChat* chat) { (void)chat; }
    virtual void onEventExpressionResult(const CMD_GR_S_UserExpression* expression) { (void)expression; }
    virtual void OnSocketSubPrivateRoomInfo(CMD_GF_Private_Room_Info* info) { (void)info; }
    virtual void OnSocketSubPrivateEnd(CMD_GF_Private_End_Info* info) { (void)info; }
    virtual void OnSocketSubPrivateDismissInfo(CMD_GF_Private_Dismiss_Info* info) { (void)info; }
    virtual void RevTalkFile(void* data, int size) { (void)data, (void)size; }
};

// The private-room scene. Records passed are valid only during the call.
class IServerPrivateSink {
public:
    virtual ~IServerPrivateSink() = default;
    virtual void OnSocketSubPrivateInfo(CMD_GR_Private_Info* info) { (void)info; }
    virtual void OnSocketSubPrivateCreateSuceess(CMD_GR_Create_Private_Sucess* result) { (void)result; }
    virtual void OnSocketSubPrivateRoomInfo(CMD_GF_Private_Room_Info* info) { (void)info; }
    virtual void OnSocketSubPrivateEnd(CMD_GF_Private_End_Info* info) { (void)info; }
    // Counts are at most MAX_CHAIR; chairs beyond the room's chair count are for the consumer to skip.
    virtual void OnSocketSubPrivateDismissInfo(CMD_GF_Private_Dismiss_Info* info) { (void)info; }
};

// The match scene. Records passed are valid only during the call.
class IServerMatchSink {
public:
    virtual ~IServerMatchSink() = default;
    virtual void OnSocketSubMatchDetails(CMD_GR_Match_Details* details) { (void)details; }
    virtual void OnSocketSubSignUpResult(CMD_GR_SignUp_Result* result) { (void)result; }
    virtual void OnSocketSubMatchRefresh(CMD_GR_Match_Refresh* refresh) { (void)refresh; }
    virtual void OnSocketSubMatchFee(CMD_GR_Match_Fee* fee) { (void)fee; }
    virtual void OnSocketSubMatchNum(CMD_GR_Match_Num* number) { (void)number; }
    virtual void OnSocketSubMatchInfo(CMD_GR_Match_Info* info) { (void)info; }
    virtual void OnSocketSubMatchWaitTip(bool wait, CMD_GR_Match_Wait_Tip* tip) { (void)wait, (void)tip; }
    virtual void OnSocketSubMatchResult(CMD_GR_MatchResult* result) { (void)result; }
    virtual void OnSocketSubMatchStatus(unsigned char status) { (void)status; }
    virtual void OnSocketSubMatchGoldUpdate(CMD_GR_MatchGoldUpdate* update) { (void)update; }
    virtual void OnSocketSubMatchEliminate() {}
    virtual void OnSocketSubMatchJoinResolt(bool joined) { (void)joined; }
};

class IServerItem {
public:
    virtual ~IServerItem() = default;

    virtual bool SetServerItemSink(IServerItemSink* sink) = 0;
    virtual bool SetStringMessageSink(IStringMessageSink* sink) = 0;
    virtual bool SetServerMatchSink(IServerMatchSink* sink) = 0;
    virtual bool SetServerPrivateSink(IServerPrivateSink* sink) = 0;
    virtual bool ConnectServer(CGameServerItem* server, unsigned short avPort, unsigned int avAddr) = 0;
    virtual bool IntermitConnect(bool force) = 0;
    virtual const tagUserAttribute& GetUserAttribute() const = 0;
    virtual const tagServerAttribute& GetServerAttribute() const = 0;
    virtual enServiceStatus GetServiceStatus() const = 0;
    virtual bool IsService() const = 0;
    virtual void SetServiceStatus(enServiceStatus status) = 0;
    virtual bool IsPlayingMySelf() const = 0;
    virtual IClientUserItem* GetMeUserItem() const = 0;
    virtual IClientUserItem* GetTableUserItem(uint16_t index) const = 0;
    virtual IClientUserItem* SearchUserByUserID(uint32_t userID) const = 0;
    virtual IClientUserItem* SearchUserByGameID(uint32_t gameID) const = 0;
    virtual IClientUserItem* SearchUserByNickName(const char* nickName) const = 0;
    virtual bool SendSocketData(uint16_t main, uint16_t sub) = 0;
    virtual bool SendSocketData(uint16_t main, uint16_t sub, void* data, uint16_t size) = 0;
    // True exactly when a sit-down packet was sent.
    virtual bool PerformQuickSitDown() = 0;
    virtual bool PerformLookonAction(uint16_t table, uint16_t chair) = 0;
    virtual bool PerformStandUpAction() = 0;
    virtual bool PerformSitDownAction(uint16_t table, uint16_t chair, bool efficacyPass,
                                      const char* password) = 0;
    virtual bool PerformBuyProperty(uint8_t type, const char* partner, uint16_t index, uint16_t count) = 0;
    virtual bool PerformUserChatAction(const char* text, uint32_t colour) = 0;
    virtual bool PerformUserExpressionAction(uint32_t targetUserID, uint16_t index) = 0;
    virtual uint16_t GetSpaceTableId() const = 0;
    virtual uint16_t GetSpaceChairId(uint16_t table) const = 0;
    virtual uint16_t GetTotalTableCount() const = 0;
    virtual void OnGFGameReady() = 0;
    virtual void OnGFGameClose(int code) = 0;
    virtual void SetClientKernelSink(IClientKernelSink* sink) = 0;
    virtual bool SendUserReady(void* data, uint16_t size) = 0;
    virtual bool GFSendData(int main, int sub, void* data, int size) = 0;

    // The one session of the process, created on the first create(); destory() releases one reference.
    static IServerItem* create();
    static void destory();
    static IServerItem* get();
};

class CServerItem : public IServerItem, public IUserManagerSink, public net::ISocketEngineSink {
public:
    // scheduler and keys as for the socket engine (null: the director's scheduler, the installed keys).
    explicit CServerItem(engine::Scheduler* scheduler = nullptr, const net::CipherKeys* keys = nullptr);
    ~CServerItem() override;
    CServerItem(const CServerItem&) = delete;
    CServerItem& operator=(const CServerItem&) = delete;

    bool SetServerItemSink(IServerItemSink* sink) override {
        m_pIServerItemSink = sink;
        return true;
    }
    bool SetStringMessageSink(IStringMessageSink* sink) override {
        m_pIStringMessageSink = sink;
        return true;
    }
    bool SetServerMatchSink(IServerMatchSink* sink) override {
        m_pIServerMatchSink = sink;
        return true;
    }
    bool SetServerPrivateSink(IServerPrivateSink* sink) override {
        m_pIServerPrivateSink = sink;
        return true;
    }
    bool ConnectServer(CGameServerItem* server, unsigned short avPort, unsigned int avAddr) override;
    bool IntermitConnect(bool force) override;
    const tagUserAttribute& GetUserAttribute() const override { return m_UserAttribute; }
    const tagServerAttribute& GetServerAttribute() const override { return m_ServerAttribute; }
    enServiceStatus GetServiceStatus() const override { return m_ServiceStatus; }
    bool IsService() const override { return m_ServiceStatus == ServiceStatus_Serving; }
    void SetServiceStatus(enServiceStatus status) override { m_ServiceStatus = status; }
    bool IsPlayingMySelf() const override;
    IClientUserItem* GetMeUserItem() const override { return m_pMeUserItem; }
    IClientUserItem* GetTableUserItem(uint16_t index) const override;
    IClientUserItem* SearchUserByUserID(uint32_t userID) const override;
    IClientUserItem* SearchUserByGameID(uint32_t gameID) const override;
    IClientUserItem* SearchUserByNickName(const char* nickName) const override;
    bool SendSocketData(uint16_t main, uint16_t sub) override;
    bool SendSocketData(uint16_t main, uint16_t sub, void* data, uint16_t size) override;
    bool PerformQuickSitDown() override;
    bool PerformLookonAction(uint16_t table, uint16_t chair) override;
    bool PerformStandUpAction() override;
    bool PerformSitDownAction(uint16_t table, uint16_t chair, bool efficacyPass,
                              const char* password) override;
    bool PerformBuyProperty(uint8_t type, const char* partner, uint16_t index, uint16_t count) override;
    bool PerformUserChatAction(const char* text, uint32_t colour) override;
    bool PerformUserExpressionAction(uint32_t targetUserID, uint16_t index) override;
    uint16_t GetSpaceTableId() const override;
    uint16_t GetSpaceChairId(uint16_t table) const override;
    uint16_t GetTotalTableCount() const override { return m_TableViewFrame.GetTableCount(); }
    void OnGFGameReady() override;
    void OnGFGameClose(int code) override;
    void SetClientKernelSink(IClientKernelSink* sink) override;
    bool SendUserReady(void* data, uint16_t size) override;
    bool GFSendData(int main, int sub, void* data, int size) override;

    // A server whose kind is not listed gets a zeroed kind record carrying the server's kind id.
    void SetServerAttribute(CGameServerItem* server, uint16_t avPort, uint32_t avAddr);
    uint16_t GetMeChairID() const;
    uint32_t GetActiveUserCount() const { return m_UserManager.GetActiveUserCount(); }
    bool GetTableLockState(uint16_t table) const { return m_TableViewFrame.GetLockerFlag(table); }
    bool GetTableGameState(uint16_t table) const { return m_TableViewFrame.GetPlayFlag(table); }
    bool SendLogonPacket();
    bool SendUserRulePacket() { return true; }
    bool SendLookonPacket(uint16_t, uint16_t) { return true; }
    bool SendSitDownPacket(uint16_t table, uint16_t chair, const char* password);
    bool SendStandUpPacket(uint16_t table, uint16_t chair, uint8_t forceLeave);
    bool SendExpressionPacket(uint32_t targetUserID, uint16_t index);
    bool SendUserChatPacket(uint32_t targetUserID, const char* text, uint32_t colour);
    bool FindGameTable(tagFindTable& request);
    // True when the local user may join the seat; otherwise false with the reason's text in buffer.
    bool EfficacyTableRule(uint16_t table, uint16_t chair, bool lookonAllowed, std::string& buffer);

    // Match requests.
    bool sendMacthFree();
    bool sendExitMacth();

    const tagGameKind& getGameKind() const { return m_GameKind; }
    const tagGameServer& getGameServer() const { return m_GameServer; }
    ITableViewFrame& tableFrame() { return m_TableViewFrame; }
    uint16_t requestedTableID() const { return m_wReqTableID; }
    uint16_t requestedChairID() const { return m_wReqChairID; }
    uint8_t gameStatus() const { return m_cbGameStatus; }
    bool isGameReady() const { return m_bGameReady; }
    const CMD_GR_Match_Fee& matchFee() const { return m_MatchFee; }

    // IUserManagerSink
    void OnUserItemAcitve(IClientUserItem* user) override;
    void OnUserItemDelete(IClientUserItem* user) override;
    void OnUserFaceUpdate(IClientUserItem* user) override;
    void OnUserItemUpdate(IClientUserItem* user, const tagUserScore& lastScore) override;
    void OnUserItemUpdate(IClientUserItem* user, const tagUserStatus& lastStatus) override;
    void OnUserItemUpdate(IClientUserItem* user, const tagUserAttrib& lastAttrib) override;
    void OnUserChatUpate(const CMD_GR_S_UserChat* chat) override;
    void OnUserExpressionUpate(const CMD_GR_S_UserExpression* expression) override;

    // ISocketEngineSink: the message decoders start at onEventTCPSocketRead.
    void onEventTCPSocketLink() override;
    void onEventTCPSocketShut() override;
    void onEventTCPSocketError(int code) override;
    bool onEventTCPSocketRead(int main, int sub, void* data, int size) override;
    void onEventTCPHeartTick() override;

private:
    // The decoders by main command; false makes the engine drop the connection.
    bool dispatch(int main, int sub, void* data, int size);
    // Main 1: (100) CMD_GR_LogonSuccess; (101) CMD_GR_CodeText, text bounded by the payload, then the link
    // drops; (102) empty; (107), (108) CMD_GR_CodeText into the global user data; (200) update notice.
    bool OnSocketMainLogon(int sub, void* data, int size);
    // Main 2: (101) CMD_GR_ConfigServer, at least 10 bytes, u16 tables @0, u16 chairs @2 (at most 100);
    // the other subs are empty notices.
    bool OnSocketMainConfig(int sub, void* data, int size);
    // Main 3: user enter, score, status, request failure (CMD_GR_CodeText, more than 4 bytes), chat and
    // expression; the property and whisper messages are logged.
    bool OnSocketMainUser(int sub, void* data, int size);
    // Main 9: match records, exact sizes where fixed (272, 20, 2, 1, 8, 260, 52 or 0); the fee record is
    // kept zero-padded to 136 bytes; details are zero-padded to their record.
    bool OnSocketMainMatch(int sub, void* data, int size);
    // Main 10: (401) CMD_GR_Private_Info zero-padded to 294 bytes; (403) exactly 12 bytes; (405) and (407)
    // data streams; (406) exactly 812 bytes, counts clamped to 100.
    bool OnSocketMainPrivate(int sub, void* data, int size);
    // Mains 100 and 200: payload at most 16376 bytes; (100,100) exactly 2 bytes; main 200 needs a table.
    bool OnSocketMainGameFrame(int main, int sub, void* data, int size);
    // tagUserInfoHead (78 bytes) then entries (u16 size, u16 type, bytes: 10 nick, 11 group, 12 under-write,
    // at most 32 bytes each); shorter than 78: refused.
    bool OnSocketSubUserEnter(void* data, int size);
    // CMD_GR_UserScore, at least 56 bytes: u32 user id @0, tagUserScore @4.
    bool OnSocketSubUserScore(void* data, int size);
    // CMD_GR_UserStatus, at least 9 bytes: u32 user id @0, u16 table @4, u16 chair @6, u8 status @8.
    bool OnSocketSubUserStatus(void* data, int size);
    // CMD_GR_S_UserChat: at least the 14-byte head (else ignored), zero-padded, text terminated in its field.
    bool OnSocketSubUserChat(void* data, int size);
    // CMD_GR_S_UserExpression: at least 6 bytes (else ignored), zero-padded.
    bool OnSocketSubUserExpression(void* data, int size);
    // CMD_CM_SystemMessage: u16 type @0, u16 n @2, n bytes @4; exactly n + 4 bytes and more than 4.
    bool OnSocketSubSystemMessage(void* data, int size);
    void updateServerOnlineCount();
    bool hasLocalUser(const char* action) const;
    void promptScript(const char* key);
    bool isLookon(const IClientUserItem* user) const { return user->GetUserStatus() == US_LOOKON; }
    bool atLocalTable(const IClientUserItem* user) const;

    uint16_t m_wReqTableID = INVALID_TABLE;
    uint16_t m_wReqChairID = INVALID_CHAIR;
    uint16_t m_wFindTableID = INVALID_TABLE;
    bool m_bGameReady = false;
    IClientUserItem* m_pMeUserItem = nullptr;
    CPlazaUserManager m_UserManager;
    enServiceStatus m_ServiceStatus = ServiceStatus_Unknown;
    tagGameKind m_GameKind{};
    tagGameServer m_GameServer{};
    tagUserAttribute m_UserAttribute{};
    tagServerAttribute m_ServerAttribute{};
    CTableViewFrame m_TableViewFrame;
    IServerItemSink* m_pIServerItemSink = nullptr;
    IServerMatchSink* m_pIServerMatchSink = nullptr;
    IServerPrivateSink* m_pIServerPrivateSink = nullptr;
    IStringMessageSink* m_pIStringMessageSink = nullptr;
    IClientKernelSink* m_pIClientKernelSink = nullptr;
    uint8_t m_cbGameStatus = 0;
    CMD_GR_Match_Fee m_MatchFee{};
    net::CSocketEngine m_SocketEngine;
};
