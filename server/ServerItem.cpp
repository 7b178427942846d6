// The game-server session: connection, logon, configuration, user and table model, seat actions, and the
// decoders of every message a game server sends.
#include "server/ServerItem.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/Log.h"
#include "net/WireRecord.h"
#include "net/mission/SendPacketHelper.h"
#include "plaza/DF.h"
#include "plaza/GlobalUserInfo.h"
#include "plaza/ServerListData.h"
#include "plaza/TextField.h"
#include "ui/ScriptData.h"

namespace {

// The one session shared by all callers, with the number of create() calls that destory() has not
// yet matched. The object exists while the count is above zero.
IServerItem* __gServerItem = nullptr;
int __gServerItemRefCount = 0;

}  // namespace

// Builds the session on the first call only; later calls return the same object and raise the
// count. After two create() calls and one destory(), the count is 1 and the session lives on, so
// each holder must give back exactly the reference it took.
IServerItem* IServerItem::create() {
    if (__gServerItem == nullptr) __gServerItem = new CServerItem();
    ++__gServerItemRefCount;
    engine::Log::writef(engine::LogLevel::Debug, "IServerItem::create ref:%d\n", __gServerItemRefCount);
    return __gServerItem;
}

// Gives back one reference and deletes the session when none is left. The count stops at 0, so a
// surplus call finds no object and changes nothing. The pointer is cleared after the delete so
// that get() returns null and a later create() builds a fresh session.
void IServerItem::destory() {
    if (__gServerItemRefCount > 0) --__gServerItemRefCount;
    engine::Log::writef(engine::LogLevel::Debug, "IServerItem::destory ref:%d\n", __gServerItemRefCount);
    if (__gServerItemRefCount == 0 && __gServerItem != nullptr) {
        delete __gServerItem;
        __gServerItem = nullptr;
    }
}

// Borrows the session without taking a reference, so a caller must not answer it with destory().
// Null before the first create() and after the last destory().
IServerItem* IServerItem::get() {
    return __gServerItem;
}

// Registers the session as the sink of both its user manager and its socket engine, which is how
// their events reach the On... methods below. The seat starts as invalid because table 0 and chair
// 0 are real seats.
CServerItem::CServerItem(engine::Scheduler* scheduler, const net::CipherKeys* keys)
    : m_SocketEngine(scheduler, keys) {
    m_UserManager.SetUserManagerSink(this);
    m_SocketEngine.setSocketEngineSink(this);
    m_SocketEngine.setTCPValidate(false);
    m_UserAttribute.wTableID = INVALID_TABLE;
    m_UserAttribute.wChairID = INVALID_CHAIR;
}

CServerItem::~CServerItem() {
    // Runs while the sinks are still attached, so an open game is closed and the departing users
    // are reported in the usual way. It returns at once when there is no connection, which is why
    // the user list is emptied again below.
    IntermitConnect(true);
    m_pIServerItemSink = nullptr;
    m_UserManager.ResetUserItem();
    // Detached last, so that the engine cannot call back into the session while its members are
    // being destroyed.
    m_SocketEngine.setSocketEngineSink(nullptr);
}

// Connection -----------------------------------------------------------------------------------------------

void CServerItem::promptScript(const char* key) {
    // Without a string sink the prompt is dropped and the calling action carries on.
    if (m_pIStringMessageSink)
        m_pIStringMessageSink->InsertPromptString(utility::getScriptString(key).c_str(), 1);
}

// Starts a connection and returns before the logon: true means the socket engine took the request.
// The logon packet follows from onEventTCPSocketLink(), and the status then moves from Entering
// through Validate to Serving as the server answers.
bool CServerItem::ConnectServer(CGameServerItem* server, unsigned short avPort, unsigned int avAddr) {
    // A new connection may begin only from these two idle states; in any other state the present
    // session would have its attributes overwritten while in use. IntermitConnect() has to come
    // first.
    if (m_ServiceStatus != ServiceStatus_Unknown && m_ServiceStatus != ServiceStatus_NetworkDown) {
        promptScript("System_Tips_1");
        return false;
    }
    if (server == nullptr) {
        engine::Log::write(engine::LogLevel::Warn, "CServerItem::ConnectServer without a server");
        return false;
    }
    // Must come before the connect, because SendLogonPacket() takes the kind id from the records
    // filled here.
    SetServerAttribute(server, avPort, avAddr);
    // A server id of 0 names no server. The attributes have already been replaced by then, so the
    // status goes back to Unknown rather than keeping NetworkDown from an earlier session.
    if (m_ServerAttribute.wServerID == 0) {
        m_ServiceStatus = ServiceStatus_Unknown;
        promptScript("System_Tips_2");
        return false;
    }
    const std::string address = server->GetServerAddr();
    engine::Log::writef(engine::LogLevel::Info, "Connect %s", address.c_str());
    // On failure the status stays Unknown or NetworkDown, so the caller can try again at once.
    if (!m_SocketEngine.connect(address.c_str(), m_GameServer.wServerPort)) {
        promptScript("System_Tips_3");
        return false;
    }
    m_ServiceStatus = ServiceStatus_Entering;
    return true;
}

// Copies the server and kind records by value, so the session does not depend on the list item
// staying alive after the connect. The caller has checked that the server is not null.
void CServerItem::SetServerAttribute(CGameServerItem* server, uint16_t avPort, uint32_t avAddr) {
    std::memcpy(&m_GameServer, &server->m_GameServer, sizeof m_GameServer);
    if (server->m_pGameKindItem != nullptr) {
        std::memcpy(&m_GameKind, &server->m_pGameKindItem->m_GameKind, sizeof m_GameKind);
    } else {
        // The kind is not listed: a zeroed kind record still names the server's kind.
        std::memset(&m_GameKind, 0, sizeof m_GameKind);
        m_GameKind.wKindID = m_GameServer.wKindID;
    }
    m_ServerAttribute.wKindID = m_GameKind.wKindID;
    m_ServerAttribute.wServerID = m_GameServer.wServerID;
    m_ServerAttribute.wServerType = m_GameServer.wServerType;
    plaza::copyTextField(m_ServerAttribute.szServerName, server->GetServerName());
    m_ServerAttribute.wAVServerPort = avPort;
    m_ServerAttribute.dwAVServerAddr = avAddr;
    // The lookups take the two records copied above as their keys, so they must follow them.
    // EfficacyTableRule() later reads its limits through pParameterGame and accepts a null there.
    CParameterGlobal* parameters = CParameterGlobal::shared();
    m_ServerAttribute.pParameterGame = parameters->GetParameterGame(&m_GameKind);
    m_ServerAttribute.pParameterServer = parameters->GetParameterServer(&m_GameServer);
}

// Ends the session and puts all per-connection state back to its idle values; the flag is ignored.
// Returns false when there was nothing to end, so repeated calls from several close paths do the
// work once.
bool CServerItem::IntermitConnect(bool) {
    engine::Log::writef(engine::LogLevel::Debug, "CServerItem::IntermitConnect1");
    if (m_ServiceStatus == ServiceStatus_Unknown || m_ServiceStatus == ServiceStatus_NetworkDown)
        return false;
    engine::Log::writef(engine::LogLevel::Debug, "CServerItem::IntermitConnect2");
    // Set before any callback runs: a sink that reacts to the close by calling this method again
    // is turned back by the check above.
    m_ServiceStatus = ServiceStatus_NetworkDown;
    // Has to run before the users are dropped, because it does nothing once m_pMeUserItem is null
    // and the game client would then stay open.
    OnGFGameClose(0);
    m_SocketEngine.disconnect();
    // Goes before m_pMeUserItem is cleared, since OnUserItemDelete() compares each leaving user
    // with it and the sinks may still ask about the local user.
    m_UserManager.ResetUserItem();
    m_wReqTableID = INVALID_TABLE;
    m_wReqChairID = INVALID_CHAIR;
    m_wFindTableID = INVALID_TABLE;
    m_bGameReady = false;
    m_pMeUserItem = nullptr;
    return true;
}

// The link is up but the server does not know the user yet, so the logon is the first packet sent
// from here.
void CServerItem::onEventTCPSocketLink() {
    engine::Log::writef(engine::LogLevel::Info, "CServerItem::onEventTCPSocketLink\n");
    SendLogonPacket();
}

// Tells the server sink first and then closes the game. The service status and the user list are
// not reset here directly; IntermitConnect() does that.
void CServerItem::onEventTCPSocketShut() {
    if (m_pIServerItemSink) m_pIServerItemSink->OnGFServerClose("CServerItem::onEventTCPSocketShut()");
    OnGFGameClose(0);
}

// Only logs and passes the code on. It closes nothing, so the reaction to an error lies with the
// server sink.
void CServerItem::onEventTCPSocketError(int code) {
    engine::Log::writef(engine::LogLevel::Warn, "CServerItem::onEventTCPSocketError err:%d\n", code);
    if (m_pIServerItemSink) m_pIServerItemSink->onEventTCPSocketError(code);
}

void CServerItem::onEventTCPHeartTick() {
    if (m_pIServerItemSink) m_pIServerItemSink->HeartTick();
}

bool CServerItem::SendSocketData(uint16_t main, uint16_t sub) {
    return m_SocketEngine.send(main, sub, nullptr, 0);
}

bool CServerItem::SendSocketData(uint16_t main, uint16_t sub, void* data, uint16_t size) {
    return m_SocketEngine.send(main, sub, data, size);
}

// Entry for game code that works with plain ints. The range is tested before narrowing: a size of
// 65536 would become 0 in 16 bits and send an empty packet in place of the data.
bool CServerItem::GFSendData(int main, int sub, void* data, int size) {
    if (size < 0 || size > 0xFFFF) return false;
    return SendSocketData(uint16_t(main), uint16_t(sub), data, uint16_t(size));
}

// Builds the logon from the global account data and the kind id that SetServerAttribute() stored.
bool CServerItem::SendLogonPacket() {
    CMD_GR_LogonUserID logon;
    // The record is sent at its full size, so the bytes behind a short password and between fields
    // must be zero rather than leftover stack contents.
    std::memset(&logon, 0, sizeof logon);
    logon.dwPlazaVersion = DF::GetPlazaVersion();
    logon.dwGameVersion = DF::GetGameVersion();
    logon.dwUserID = CGlobalUserInfo::getUserID();
    plaza::copyTextField(logon.szPassword, CGlobalUserInfo::getPassword());
    logon.wKindID = m_GameKind.wKindID;
    return SendSocketData(MDM_GR_LOGON, SUB_GR_LOGON_USERID, &logon, sizeof logon);
}

// Game frame ------------------------------------------------------------------------------------------------

bool CServerItem::IsPlayingMySelf() const {
    return m_pMeUserItem != nullptr && m_pMeUserItem->GetUserStatus() == US_PLAYING;
}

// The outgoing sink is told to clear its data before it is replaced. This also happens when the
// new sink is null or is the same object again. The session only borrows the pointer.
void CServerItem::SetClientKernelSink(IClientKernelSink* sink) {
    if (m_pIClientKernelSink) m_pIClientKernelSink->clearInfo();
    m_pIClientKernelSink = sink;
}

// Both parameters are ignored; the ready message has no payload. It is also the reply to a ready
// request from the server in OnSocketMainGameFrame().
bool CServerItem::SendUserReady(void*, uint16_t) {
    if (m_pMeUserItem == nullptr) return false;
    return SendSocketData(MDM_GF_FRAME, SUB_GF_USER_READY);
}

// Opens the game side once the local user has a seat: records the seat, prepares the kernel sink
// and announces the client's versions to the server.
void CServerItem::OnGFGameReady() {
    if (m_pMeUserItem) {
        m_UserAttribute.wTableID = m_pMeUserItem->GetTableID();
        m_UserAttribute.wChairID = m_pMeUserItem->GetChairID();
    }
    // Comes before the option packet, so that the game client is set up before the server can
    // answer it.
    if (m_pIClientKernelSink) m_pIClientKernelSink->SetupGameClient();
    CMD_GF_GameOption option;
    std::memset(&option, 0, sizeof option);
    option.cbAllowLookon = gGlobalUnits.m_bSwitch[5] ? 1 : 0;
    option.dwFrameVersion = DF::GetFrameVersion();
    option.dwClientVersion = DF::GetGameVersion();
    SendSocketData(MDM_GF_FRAME, SUB_GF_GAME_OPTION, &option, sizeof option);
    m_bGameReady = true;
}

// Closes the game but not the connection. Without a local user it does nothing, so callers that
// also drop the user must call it first. The kernel sink is detached by this, and the next game
// has to set its own through SetClientKernelSink().
void CServerItem::OnGFGameClose(int code) {
    if (m_pMeUserItem == nullptr) return;
    m_bGameReady = false;
    m_UserAttribute.wTableID = INVALID_TABLE;
    m_UserAttribute.wChairID = INVALID_CHAIR;
    // Only this code touches the service status; with other codes, such as the 0 and 1 used in
    // this class, closing the game leaves the status as it was.
    if (code == ServiceStatus_NetworkDown) m_ServiceStatus = ServiceStatus_NetworkDown;
    m_TableViewFrame.SetTableStatus(false);
    // Taken first: the table scene may close the game again from inside CloseGameClient().
    IClientKernelSink* kernel = m_pIClientKernelSink;
    m_pIClientKernelSink = nullptr;
    // With the member already null, a nested close finds no kernel and CloseGameClient() runs once
    // per game.
    if (kernel) kernel->CloseGameClient();
}

// Dispatch
// ---------------------------------------------------------------------------------------------------

bool CServerItem::onEventTCPSocketRead(int main, int sub, void* data, int size) {
    // Every decoder below relies on this test: a size above zero comes with a non-null pointer,
    // and a size is never negative. An empty packet may still carry a null pointer.
    if (size < 0 || (size > 0 && data == nullptr)) return false;
    if (dispatch(main, sub, data, size)) return true;
    // The refused packet's command pair and first bytes, for diagnosis; payloads of this protocol carry no
    // secrets from the server.
    char dump[3 * 16 + 1] = {};
    const auto* bytes = static_cast<const unsigned char*>(data);
    // Each byte takes three characters, two hex digits and a blank, and the next write covers the
    // previous terminator. Byte 4 goes to offset 12, and sixteen bytes fill 48 characters plus the
    // final terminator, which is the array's length. A payload under 16 bytes ends the loop early.
    for (int i = 0; i < size && i < 16; ++i) std::snprintf(dump + 3 * i, 4, "%02X ", bytes[i]);
    engine::Log::writef(engine::LogLevel::Debug, "CServerItem refused (%d,%d) of %d bytes: %s", main, sub,
                        size, dump);
    // False marks a packet that a decoder refused. Unknown commands return true from dispatch()
    // and so do not end up here.
    return false;
}

// Sends a packet to the decoder of its main command. False means malformed or unusable; commands
// that are not known or only logged count as handled.
bool CServerItem::dispatch(int main, int sub, void* data, int size) {
    switch (main) {
        case MDM_GR_LOGON:
            return OnSocketMainLogon(sub, data, size);
        case MDM_GR_CONFIG:
            return OnSocketMainConfig(sub, data, size);
        case MDM_GR_USER:
            return OnSocketMainUser(sub, data, size);
        case MDM_GR_STATUS:
            engine::Log::writef(engine::LogLevel::Debug, "CServerItem table message %d\n", sub);
            return true;
        case MDM_GR_MATCH:
            return OnSocketMainMatch(sub, data, size);
        case MDM_GR_PRIVATE:
            return OnSocketMainPrivate(sub, data, size);
        case MDM_GF_FRAME:
        case MDM_GF_GAME:
            // Frame and game messages share one handler, which needs the main command to tell them
            // apart because their sub commands are separate number ranges.
            return OnSocketMainGameFrame(main, sub, data, size);
        case MDM_CM_SYSTEM:
            if (sub == SUB_CM_SYSTEM_MESSAGE) return OnSocketSubSystemMessage(data, size);
            return true;
        default:
            engine::Log::writef(engine::LogLevel::Debug, "CServerItem ignored (%d,%d)", main, sub);
            return true;
    }
}

// Follows the logon: success sets Validate, finish sets Serving, and a failure or an update notice
// ends the connection. Configuration and user messages are decoded whatever the status is.
bool CServerItem::OnSocketMainLogon(int sub, void* data, int size) {
    switch (sub) {
        case SUB_GR_LOGON_SUCCESS:
            m_ServiceStatus = ServiceStatus_Validate;
            if (m_pIServerItemSink) m_pIServerItemSink->OnGRLogonSuccess(data, size);
            return true;
        case SUB_GR_LOGON_FAILURE: {
            const std::string text = plaza::readPayloadText(data, size, CODE_TEXT_OFFSET);
            // Shown before the disconnect, so the user sees the server's reason ahead of anything
            // the close callbacks bring up.
            if (m_pIStringMessageSink) m_pIStringMessageSink->InsertSystemString(text.c_str());
            IntermitConnect(true);
            return true;
        }
        case SUB_GR_LOGON_FINISH:
            m_ServiceStatus = ServiceStatus_Serving;
            // Without a local user the logged-on account's id still names the session's user.
            m_UserAttribute.dwUserID =
                m_pMeUserItem ? m_pMeUserItem->GetUserID() : CGlobalUserInfo::getUserID();
            // The user is logged on but not yet accepted into a game; OnGFGameReady() fills in the
            // seat.
            m_UserAttribute.wTableID = INVALID_TABLE;
            m_UserAttribute.wChairID = INVALID_CHAIR;
            if (m_pIServerItemSink) m_pIServerItemSink->OnGRLogonFinish();
            return true;
        case SUB_GR_WEIXIN_TEXT:
            CGlobalUserInfo::GetInstance()->setWeiXinText(
                plaza::readPayloadText(data, size, CODE_TEXT_OFFSET));
            return true;
        case SUB_GR_SYSTEM_TEXT:
            CGlobalUserInfo::GetInstance()->setSystemText(
                plaza::readPayloadText(data, size, CODE_TEXT_OFFSET));
            return true;
        case SUB_GR_UPDATE_NOTIFY:
            // Disconnects before the notice, so the sink sees a session that is already idle and
            // could start a new connection from inside the callback.
            IntermitConnect(true);
            if (m_pIServerItemSink) m_pIServerItemSink->OnGRUpdateNotify(0, "");
            return true;
        default:
            return true;
    }
}

// Only the server record is decoded here, because it fixes the size of the table model. The other
// configuration messages pass to the sink as bare events without their payload.
bool CServerItem::OnSocketMainConfig(int sub, void* data, int size) {
    switch (sub) {
        case SUB_GR_CONFIG_COLUMN:
            if (m_pIServerItemSink) m_pIServerItemSink->OnGRConfigColumn();
            return true;
        case SUB_GR_CONFIG_SERVER: {
            // A longer record is accepted, since the two counts are read by offset and extra bytes
            // at the end do not matter.
            if (size < int(sizeof(CMD_GR_ConfigServer))) return false;
            const auto* bytes = static_cast<const unsigned char*>(data);
            const uint16_t tables =
                engine::loadLE<uint16_t>(bytes + offsetof(CMD_GR_ConfigServer, wTableCount));
            const uint16_t chairs =
                engine::loadLE<uint16_t>(bytes + offsetof(CMD_GR_ConfigServer, wChairCount));
            // The table model must have its size before users can be seated in it. If it refuses
            // the counts there is no usable room, so the connection is ended and the packet is
            // reported as refused.
            if (!m_TableViewFrame.ConfigTableFrame(tables, chairs, m_ServerAttribute.wServerID)) {
                engine::Log::writef(engine::LogLevel::Warn, "CServerItem: refused table frame of %d chairs\n",
                                    chairs);
                IntermitConnect(false);
                return false;
            }
            if (m_pIServerItemSink) m_pIServerItemSink->OnGRConfigServer();
            return true;
        }
        case SUB_GR_CONFIG_PROPERTY:
            if (m_pIServerItemSink) m_pIServerItemSink->OnGRConfigProperty();
            return true;
        case SUB_GR_CONFIG_FINISH:
            if (m_pIServerItemSink) m_pIServerItemSink->OnGRConfigFinish();
            return true;
        case SUB_GR_CONFIG_USER_RIGHT:
            if (m_pIServerItemSink) m_pIServerItemSink->OnGRConfigUserRight();
            return true;
        default:
            return true;
    }
}

bool CServerItem::OnSocketMainUser(int sub, void* data, int size) {
    switch (sub) {
        case SUB_GR_USER_ENTER:
            return OnSocketSubUserEnter(data, size);
        case SUB_GR_USER_SCORE:
            return OnSocketSubUserScore(data, size);
        case SUB_GR_USER_STATUS:
            return OnSocketSubUserStatus(data, size);
        case SUB_GR_REQUEST_FAILURE: {
            // Needs at least one byte of text after the code; a failure without text is refused
            // rather than shown as an empty message.
            if (size <= CODE_TEXT_OFFSET) return false;
            const std::string text = plaza::readPayloadText(data, size, CODE_TEXT_OFFSET);
            if (m_pIStringMessageSink) m_pIStringMessageSink->InsertSystemString(text.c_str());
            return true;
        }
        case SUB_GR_USER_CHAT:
            return OnSocketSubUserChat(data, size);
        case SUB_GR_USER_EXPRESSION:
            return OnSocketSubUserExpression(data, size);
        // These messages are known but have no decoder: they are logged and count as handled, so
        // they do not show up as refused packets.
        case SUB_GR_WISPER_CHAT:
        case SUB_GR_WISPER_EXPRESSION:
        case SUB_GR_PROPERTY_SUCCESS:
        case SUB_GR_PROPERTY_FAILURE:
        case SUB_GR_PROPERTY_EFFECT:
        case SUB_GR_PROPERTY_MESSAGE:
        case SUB_GR_PROPERTY_TRUMPET:
        case SUB_GR_GLAD_MESSAGE:
            engine::Log::writef(engine::LogLevel::Debug, "CServerItem user message %d not handled\n", sub);
            return true;
        default:
            return true;
    }
}

// Users
// --------------------------------------------------------------------------------------------------------

bool CServerItem::OnSocketSubUserEnter(void* data, int size) {
    // The packet is a fixed head followed by a variable list of text entries. The head must be
    // complete, and anything longer is expected because of the entries.
    const auto received = net::readRecord<tagUserInfoHead>(data, size, net::SizeRule::AtLeast);
    if (!received) {
        engine::Log::writef(engine::LogLevel::Warn, "CServerItem: user enter of %d bytes refused\n", size);
        return false;
    }
    const tagUserInfoHead& head = *received;
    tagUserInfo info;
    // Names that the packet does not carry must stay empty strings, and fields without a
    // counterpart in the head must be zero.
    std::memset(&info, 0, sizeof info);
    info.dwGameID = head.dwGameID;
    info.dwUserID = head.dwUserID;
    info.dwGroupID = head.dwGroupID;
    info.wFaceID = head.wFaceID;
    info.dwCustomID = head.dwCustomID;
    info.cbGender = head.cbGender;
    info.cbMemberOrder = head.cbMemberOrder;
    info.cbMasterOrder = head.cbMasterOrder;
    info.wTableID = head.wTableID;
    info.wChairID = head.wChairID;
    info.cbUserStatus = head.cbUserStatus;
    info.lScore = head.lScore;
    info.lScore2 = head.lScore2;
    info.lInsure = head.lInsure;
    info.dwWinCount = head.dwWinCount;
    info.dwLostCount = head.dwLostCount;
    info.dwDrawCount = head.dwDrawCount;
    info.dwFleeCount = head.dwFleeCount;
    info.dwExperience = head.dwExperience;
    info.dwLoveLiness = head.dwLoveLiness;

    // Walks the entries that start right behind the head. The cast to an unsigned size holds
    // because the head check has already ruled out short and negative sizes.
    CRecvPacketHelper entries(data, size_t(size), sizeof(tagUserInfoHead));
    PacketEntry entry;
    while (entries.next(entry)) {
        // Reset for each entry, so that an unknown type is skipped and does not overwrite the
        // field of the entry before it.
        char* field = nullptr;
        if (entry.type == DTP_GR_NICK_NAME) field = info.szNickName;
        if (entry.type == DTP_GR_GROUP_NAME) field = info.szGroupName;
        if (entry.type == DTP_GR_UNDER_WRITE) field = info.szUnderWrite;
        // One limit serves all three fields, so each of them must hold at least LEN_NICKNAME
        // characters. A longer entry is dropped whole, not cut. An entry of exactly LEN_NICKNAME
        // bytes is copied and then loses its last byte to the terminator.
        if (field != nullptr && entry.size <= LEN_NICKNAME) {
            std::memcpy(field, entry.data, entry.size);
            field[LEN_NICKNAME - 1] = 0;
        }
    }

    // No custom face is read from this message, so the manager is given an empty one.
    tagCustomFaceInfo face;
    std::memset(&face, 0, sizeof face);
    // The manager stores the user and reports it back through OnUserItemAcitve(), where the seat
    // is filled and the sinks are told. The online count is taken afterwards so that it includes
    // this user.
    m_UserManager.ActiveUserItem(info, face);
    updateServerOnlineCount();
    return true;
}

void CServerItem::updateServerOnlineCount() {
    // The list is only updated if it already exists; a user entering must not be the reason for
    // creating it.
    if (CServerListData* list = CServerListData::existing()) {
        list->SetServerOnLineCount(m_ServerAttribute.wServerID, m_UserManager.GetActiveUserCount());
    }
}

bool CServerItem::OnSocketSubUserScore(void* data, int size) {
    const auto score = net::readRecord<CMD_GR_UserScore>(data, size, net::SizeRule::AtLeast);
    if (!score) return false;
    IClientUserItem* user = m_UserManager.SearchUserByUserID(score->dwUserID);
    // A score for a user who is not in the list is well formed but has no target, so it is dropped
    // and still counts as handled.
    if (user == nullptr) return true;
    m_UserManager.UpdateUserItemScore(user, score->UserScore);
    return true;
}

bool CServerItem::OnSocketSubUserStatus(void* data, int size) {
    const auto received = net::readRecord<CMD_GR_UserStatus>(data, size, net::SizeRule::AtLeast);
    if (!received) return false;
    const CMD_GR_UserStatus& status = *received;
    IClientUserItem* user = m_UserManager.SearchUserByUserID(status.dwUserID);
    if (user == nullptr) return true;
    // This status means that the user has left the server. The item is removed rather than
    // updated, and the pointer must not be used after the delete.
    if (status.UserStatus.cbUserStatus == US_NULL) {
        m_UserManager.DeleteUserItem(user);
        updateServerOnlineCount();
        return true;
    }
    // The manager applies the new seat and status and then calls the OnUserItemUpdate() overload
    // that receives the previous status, which is how the seat change is worked out.
    m_UserManager.UpdateUserItemStatus(user, status.UserStatus);
    return true;
}

bool CServerItem::OnSocketSubUserChat(void* data, int size) {
    // A chat that lacks even its fixed head is logged and dropped, yet reported as handled. Frame
    // chat from OnSocketMainGameFrame() passes through the same test.
    if (size < USER_CHAT_HEAD) {
        engine::Log::writef(engine::LogLevel::Warn, "CServerItem: chat of %d bytes ignored\n", size);
        return true;
    }
    // Senders may leave out the unused end of the text, so the missing bytes are filled with
    // zeros. If the record cannot be read at all, an empty chat is used.
    auto chat = net::readRecord<CMD_GR_S_UserChat>(data, size, net::SizeRule::ZeroPadded)
                    .value_or(CMD_GR_S_UserChat{});
    // A text that fills the whole array has no terminator of its own, and later readers treat the
    // field as a C string.
    chat.szChatString[LEN_USER_CHAT - 1] = 0;
    m_UserManager.UpdateUserChat(&chat);
    return true;
}

bool CServerItem::OnSocketSubUserExpression(void* data, int size) {
    if (size < USER_EXPRESSION_HEAD) {
        engine::Log::writef(engine::LogLevel::Warn, "CServerItem: expression of %d bytes ignored\n", size);
        return true;
    }
    // Read like a chat: a packet with a complete head but a short tail is filled up with zeros.
    auto expression = net::readRecord<CMD_GR_S_UserExpression>(data, size, net::SizeRule::ZeroPadded)
                          .value_or(CMD_GR_S_UserExpression{});
    m_UserManager.UpdateUserExpression(&expression);
    return true;
}

// The test for an invalid table matters: two users who both stand outside any table have equal
// table ids but do not sit together. The user must not be null.
bool CServerItem::atLocalTable(const IClientUserItem* user) const {
    return m_pMeUserItem != nullptr && m_pMeUserItem->GetTableID() != INVALID_TABLE &&
           m_pMeUserItem->GetTableID() == user->GetTableID();
}

void CServerItem::OnUserItemAcitve(IClientUserItem* user) {
    // The first item whose id matches the logged-on account becomes the local user and stays so
    // until it is deleted. This comes before the sinks are called, so they can already ask for the
    // local user.
    if (m_pMeUserItem == nullptr && user->GetUserID() == CGlobalUserInfo::getUserID()) m_pMeUserItem = user;
    const uint8_t status = user->GetUserStatus();
    // Users without a seat are not entered in the table model, and neither are onlookers, whose
    // table and chair may belong to a seated player that they must not displace.
    if (status > US_FREE && status != US_LOOKON) {
        m_TableViewFrame.SetClientUserItem(user->GetTableID(), user->GetChairID(), user);
    }
    if (CParameterGlobal::shared()->isNotifyUserInOut() && IsService() && m_pIStringMessageSink) {
        m_pIStringMessageSink->InsertUserEnter(user->GetNickName());
    }
    if (m_pIServerItemSink) m_pIServerItemSink->OnGRUserEnter(user);
    // Sent for every user who enters the room, not just for those at the local table.
    if (m_pIClientKernelSink) m_pIClientKernelSink->OnEventUserEnter(user, isLookon(user));
}

void CServerItem::OnUserItemDelete(IClientUserItem* user) {
    // The seat must not keep a pointer to an item that goes back to the pool, whether the user left (status
    // 0) or the whole list was emptied on a disconnect; the item still has its seat during this call.
    const uint16_t table = user->GetTableID();
    const uint16_t chair = user->GetChairID();
    // The slot is cleared only if it holds this very item. An onlooker may carry the chair of the
    // player being watched, and that player has to stay in the seat.
    if (table != INVALID_TABLE && m_TableViewFrame.GetClientUserItem(table, chair) == user) {
        m_TableViewFrame.SetClientUserItem(table, chair, nullptr);
    }
    if (m_pIServerItemSink) m_pIServerItemSink->OnGRUserDelete(user);
    if (CParameterGlobal::shared()->isNotifyUserInOut() && IsService() && m_pIStringMessageSink) {
        m_pIStringMessageSink->InsertUserLeave(user->GetNickName());
    }
    if (m_pIClientKernelSink) m_pIClientKernelSink->OnEventUserLeave(user, isLookon(user));
    // Cleared last, because the kernel and the sinks may still refer to the local user while its
    // own departure is being reported.
    if (user == m_pMeUserItem) m_pMeUserItem = nullptr;
}

void CServerItem::OnUserFaceUpdate(IClientUserItem* user) {
    if (m_pIServerItemSink) m_pIServerItemSink->OnGRUserUpdate(user);
    // Only a seated user has a face to redraw at a table; an onlooker or a user without a table
    // changes nothing there.
    if (user->GetTableID() != INVALID_TABLE && user->GetUserStatus() != US_LOOKON) {
        m_TableViewFrame.UpdateTableView(user->GetTableID());
    }
}

// Reports a changed score. For the local user the change is first carried over to the account
// totals, so that sinks reading the totals in their callbacks see the new values.
void CServerItem::OnUserItemUpdate(IClientUserItem* user, const tagUserScore& lastScore) {
    if (user == m_pMeUserItem) {
        // Like with like: both differences are between raw values the server sent.
        const int64_t scoreChange = user->GetUserInfo()->lScore - lastScore.lScore;
        const int64_t insureChange = user->GetUserInsure() - lastScore.lInsure;
        tagGlobalUserData* global = CGlobalUserInfo::GetInstance()->GetGlobalUserData();
        // Differences are added because the account totals need not equal the score at this
        // server. With a score going from 1000 to 1500 and an account total of 20000, the change
        // is 500 and the total becomes 20500.
        global->lGameScoreTotal += scoreChange;
        global->lGameInsureTotal += insureChange;
        CGlobalUserInfo::setUserScore(CGlobalUserInfo::getUserScore() + scoreChange);
        CGlobalUserInfo::setUserInsure(CGlobalUserInfo::getUserInsure() + insureChange);
    }
    if (m_pIServerItemSink) m_pIServerItemSink->OnGRUserUpdate(user);
    // The game client only shows its own table, so scores from other tables stop at the server
    // sink.
    if (atLocalTable(user) && m_pIClientKernelSink)
        m_pIClientKernelSink->OnEventUserScore(user, isLookon(user));
}

void CServerItem::OnUserItemUpdate(IClientUserItem* user, const tagUserAttrib&) {
    if (m_pIServerItemSink) m_pIServerItemSink->OnGRUserUpdate(user);
    if (atLocalTable(user) && m_pIClientKernelSink)
        m_pIClientKernelSink->OnEventUserAttrib(user, isLookon(user));
}

// Works out from the old and new status whether a user sat down, moved, stood up or only changed
// state, then updates the table model and tells the game client. For the local user, taking a seat
// starts the game and losing it closes the game.
void CServerItem::OnUserItemUpdate(IClientUserItem* user, const tagUserStatus& lastStatus) {
    const uint16_t nowTable = user->GetTableID();
    const uint16_t nowChair = user->GetChairID();
    const uint8_t nowStatus = user->GetUserStatus();
    const uint16_t lastTable = lastStatus.wTableID;
    const uint16_t lastChair = lastStatus.wChairID;
    // Moving to another chair at the same table counts as a change of seat as well.
    const bool seatChanged = nowTable != lastTable || nowChair != lastChair;

    if (m_pIServerItemSink) m_pIServerItemSink->OnGRUserUpdate(user);

    // The old slot is emptied before the new one is filled. For a move from table 3 chair 1 to
    // table 5 chair 0, slot (3,1) is cleared and (5,0) is set. If someone else already holds the
    // old slot, it is left alone.
    if (lastTable != INVALID_TABLE && seatChanged &&
        m_TableViewFrame.GetClientUserItem(lastTable, lastChair) == user) {
        m_TableViewFrame.SetClientUserItem(lastTable, lastChair, nullptr);
    }
    if (nowTable != INVALID_TABLE && nowStatus != US_LOOKON && seatChanged) {
        m_TableViewFrame.SetClientUserItem(nowTable, nowChair, user);
    }

    const bool isMe = user == m_pMeUserItem;
    // Shared by both room sizes. For the local user the pending seat request is now answered and
    // is forgotten, and the server sink is asked to start the game; if there is no sink or it
    // declines, the game is closed with code 1. Another user who joins the local table is reported
    // to the kernel as entering.
    auto tookSeat = [&] {
        if (isMe) {
            m_wReqTableID = INVALID_TABLE;
            m_wReqChairID = INVALID_CHAIR;
            if (m_pIServerItemSink == nullptr || !m_pIServerItemSink->StartGame()) OnGFGameClose(1);
        } else if (atLocalTable(user) && m_pIClientKernelSink) {
            m_pIClientKernelSink->OnEventUserEnter(user, isLookon(user));
        }
    };

    if (m_TableViewFrame.GetChairCount() < MAX_CHAIR) {
        // Same seat, new state, for example from sitting to ready: redraw the table and pass on
        // the status, but do not start the game again.
        if (!seatChanged && nowTable != INVALID_TABLE) {
            m_TableViewFrame.UpdateTableView(nowTable);
            if (atLocalTable(user) && m_pIClientKernelSink)
                m_pIClientKernelSink->OnEventUserStatus(user, isLookon(user));
            return;
        }
        // A user who comes to the local table from another one is reported with a status event
        // first and then, through tookSeat(), with an enter event. For the local user this runs on
        // each move between seats.
        if (lastTable != INVALID_TABLE && atLocalTable(user) && m_pIClientKernelSink) {
            m_pIClientKernelSink->OnEventUserStatus(user, isLookon(user));
        }
        // The user now has no table. For the local user this ends the game and frees the seat
        // request, so the same seat can be asked for again.
        if (nowTable == INVALID_TABLE) {
            if (isMe) {
                m_wReqTableID = INVALID_TABLE;
                m_wReqChairID = INVALID_CHAIR;
                OnGFGameClose(0);
            }
            return;
        }
        tookSeat();
        return;
    }
    // Rooms of 100 chairs or more: leaving for no table counts like taking a seat.
    if (!seatChanged && nowTable != INVALID_TABLE) {
        m_TableViewFrame.UpdateTableView(nowTable);
        if (atLocalTable(user) && m_pIClientKernelSink)
            m_pIClientKernelSink->OnEventUserStatus(user, isLookon(user));
        return;
    }
    // If nothing changed at this point, the user had no table before and has none now, so there is
    // nothing to report.
    if (seatChanged) tookSeat();
}

// Chat goes only to the game client; without a kernel sink it is dropped.
void CServerItem::OnUserChatUpate(const CMD_GR_S_UserChat* chat) {
    if (m_pIClientKernelSink) m_pIClientKernelSink->onEventChatResult(chat);
}

void CServerItem::OnUserExpressionUpate(const CMD_GR_S_UserExpression* expression) {
    if (m_pIClientKernelSink) m_pIClientKernelSink->onEventExpressionResult(expression);
}

// The index counts through the user manager's list of the whole room; it is not a chair number.
IClientUserItem* CServerItem::GetTableUserItem(uint16_t index) const {
    return m_UserManager.EnumUserItem(index);
}
IClientUserItem* CServerItem::SearchUserByUserID(uint32_t userID) const {
    return m_UserManager.SearchUserByUserID(userID);
}
IClientUserItem* CServerItem::SearchUserByGameID(uint32_t gameID) const {
    return m_UserManager.SearchUserByGameID(gameID);
}
IClientUserItem* CServerItem::SearchUserByNickName(const char* nickName) const {
    return m_UserManager.SearchUserByNickName(nickName);
}

uint16_t CServerItem::GetMeChairID() const {
    return m_pMeUserItem ? m_pMeUserItem->GetChairID() : INVALID_CHAIR;
}

// Match and private rooms
// ----------------------------------------------------------------------------------------

bool CServerItem::OnSocketMainMatch(int sub, void* data, int size) {
    switch (sub) {
        case SUB_GR_MATCH_DETAILS: {
            auto details = net::readRecord<CMD_GR_Match_Details>(data, size, net::SizeRule::ZeroPadded)
                               .value_or(CMD_GR_Match_Details{});
            if (m_pIServerMatchSink) m_pIServerMatchSink->OnSocketSubMatchDetails(&details);
            return true;
        }
        case SUB_GR_MATCH_SIGNUP:
        case SUB_GR_SIGNUP_RESULT:
        case SUB_GR_MATCH_REFRESH:
        case SUB_GR_MATCH_READY:
            engine::Log::writef(engine::LogLevel::Debug, "CServerItem match message %d\n", sub);
            return true;
        case SUB_GR_MATCH_RESULT: {
            auto result = net::readRecord<CMD_GR_MatchResult>(data, size, net::SizeRule::Exact);
            if (!result) return false;
            if (m_pIServerMatchSink) m_pIServerMatchSink->OnSocketSubMatchResult(&*result);
            return true;
        }
        case SUB_GR_MATCH_ELIMINATE:
            if (m_pIServerMatchSink) m_pIServerMatchSink->OnSocketSubMatchEliminate();
            return true;
        case SUB_GR_MATCH_GOLD_UPDATE: {
            auto update = net::readRecord<CMD_GR_MatchGoldUpdate>(data, size, net::SizeRule::Exact);
            if (!update) return false;
            CGlobalUserInfo::setUserScore(update->lCurrGold);
            if (m_pIServerMatchSink) m_pIServerMatchSink->OnSocketSubMatchGoldUpdate(&*update);
            return true;
        }
        case SUB_GR_MATCH_JOIN_RESULT:
            if (size != 2) return false;
            if (m_pIServerMatchSink) {
                m_pIServerMatchSink->OnSocketSubMatchJoinResolt(engine::loadLE<uint16_t>(data) != 0);
            }
            return true;
        case SUB_GR_MATCH_STATUS:
            if (size != 1) return false;
            if (m_pIServerMatchSink)
                m_pIServerMatchSink->OnSocketSubMatchStatus(*static_cast<uint8_t*>(data));
            return true;
        case SUB_GR_MATCH_FEE:
            m_MatchFee = net::readRecord<CMD_GR_Match_Fee>(data, size, net::SizeRule::ZeroPadded)
                             .value_or(CMD_GR_Match_Fee{});
            if (m_MatchFee.lMatchFee > 0 && m_pIServerMatchSink)
                m_pIServerMatchSink->OnSocketSubMatchFee(&m_MatchFee);
            return true;
        case SUB_GR_MATCH_NUM: {
            auto number = net::readRecord<CMD_GR_Match_Num>(data, size, net::SizeRule::Exact);
            if (!number) return false;
            if (m_pIServerMatchSink) m_pIServerMatchSink->OnSocketSubMatchNum(&*number);
            return true;
        }
        case SUB_GR_MATCH_INFO: {
            auto info = net::readRecord<CMD_GR_Match_Info>(data, size, net::SizeRule::Exact);
            if (!info) return false;
            if (m_pIServerMatchSink) m_pIServerMatchSink->OnSocketSubMatchInfo(&*info);
            return true;
        }
        case SUB_GR_MATCH_WAIT_TIP: {
            if (size != 0 && size != int(sizeof(CMD_GR_Match_Wait_Tip))) return false;
            auto tip = net::readRecord<CMD_GR_Match_Wait_Tip>(data, size, net::SizeRule::ZeroPadded)
                           .value_or(CMD_GR_Match_Wait_Tip{});
            if (m_pIServerMatchSink)
                m_pIServerMatchSink->OnSocketSubMatchWaitTip(true, size == 0 ? nullptr : &tip);
            return true;
        }
        default:
            return true;
    }
}

bool CServerItem::sendMacthFree() {
    return SendSocketData(MDM_GR_MATCH, SUB_GR_MATCH_FEE, &m_MatchFee, sizeof m_MatchFee.lMatchFee);
}

bool CServerItem::sendExitMacth() {
    return SendSocketData(MDM_GR_MATCH, SUB_GR_LEAVE_MATCH);
}

bool CServerItem::OnSocketMainPrivate(int sub, void* data, int size) {
    switch (sub) {
        case SUB_GR_PRIVATE_INFO: {
            engine::Log::writef(engine::LogLevel::Debug, "CServerItem::OnSocketSubPrivateInfo\n");
            auto info = net::readRecord<CMD_GR_Private_Info>(data, size, net::SizeRule::ZeroPadded)
                            .value_or(CMD_GR_Private_Info{});
            if (m_pIServerPrivateSink) m_pIServerPrivateSink->OnSocketSubPrivateInfo(&info);
            return true;
        }
        case SUB_GR_CREATE_PRIVATE_SUCESS: {
            engine::Log::writef(engine::LogLevel::Info, "CServerItem::OnSocketSubPrivateCreateSuceess\n");
            auto result = net::readRecord<CMD_GR_Create_Private_Sucess>(data, size, net::SizeRule::Exact);
            if (!result) return false;
            if (m_pIServerPrivateSink) m_pIServerPrivateSink->OnSocketSubPrivateCreateSuceess(&*result);
            return true;
        }
        case SUB_GF_PRIVATE_ROOM_INFO: {
            engine::Log::writef(engine::LogLevel::Debug, "CServerItem::OnSocketSubPrivateRoomInfo\n");
            net::datastream stream(data, size);
            CMD_GF_Private_Room_Info info;
            info.StreamValue(stream, false);
            if (m_pIServerPrivateSink) m_pIServerPrivateSink->OnSocketSubPrivateRoomInfo(&info);
            if (m_pIClientKernelSink) m_pIClientKernelSink->OnSocketSubPrivateRoomInfo(&info);
            return true;
        }
        case SUB_GR_PRIVATE_DISMISS: {
            engine::Log::writef(engine::LogLevel::Info, "CServerItem::OnSocketSubPrivateDismissInfo\n");
            auto info = net::readRecord<CMD_GF_Private_Dismiss_Info>(data, size, net::SizeRule::Exact);
            if (!info) return false;
            info->dwDismissUserCount = std::min<uint32_t>(info->dwDismissUserCount, MAX_CHAIR);
            info->dwNotAgreeUserCout = std::min<uint32_t>(info->dwNotAgreeUserCout, MAX_CHAIR);
            if (m_pIServerPrivateSink) m_pIServerPrivateSink->OnSocketSubPrivateDismissInfo(&*info);
            if (m_pIClientKernelSink) m_pIClientKernelSink->OnSocketSubPrivateDismissInfo(&*info);
            return true;
        }
        case SUB_GF_PRIVATE_END: {
            engine::Log::writef(engine::LogLevel::Info, "CServerItem::OnSocketSubPrivateEnd\n");
            net::datastream stream(data, size);
            CMD_GF_Private_End_Info info;
            info.StreamValue(stream, false);
            info.PadForTable();
            if (m_pIServerPrivateSink) m_pIServerPrivateSink->OnSocketSubPrivateEnd(&info);
            if (m_pIClientKernelSink) m_pIClientKernelSink->OnSocketSubPrivateEnd(&info);
            return true;
        }
        default:
            return true;
    }
}

bool CServerItem::OnSocketMainGameFrame(int main, int sub, void* data, int size) {
    if (size > net::SIZE_TCP_MAX_SERVER_PAYLOAD) return false;
    if (main == MDM_GF_GAME) {
        if (m_pIClientKernelSink == nullptr) {
            engine::Log::writef(engine::LogLevel::Warn, "CServerItem: game message %d without a table\n",
                                sub);
            return false;
        }
        return m_pIClientKernelSink->OnEventGameMessage(sub, data, size);
    }
    switch (sub) {
        case SUB_GF_USER_READY:
            if (m_pMeUserItem != nullptr && m_pMeUserItem->GetUserStatus() <= US_SIT) {
                SendUserReady(nullptr, 0);
                if (m_pIClientKernelSink) m_pIClientKernelSink->OnGFMatchWaitTips(nullptr);
            }
            return true;
        case SUB_GF_USER_CHAT:
            return OnSocketSubUserChat(data, size);
        case SUB_GF_USER_EXPRESSION:
            return OnSocketSubUserExpression(data, size);
        case SUB_GF_TALK_FILE:
            if (m_pIClientKernelSink) m_pIClientKernelSink->RevTalkFile(data, size);
            return true;
        case SUB_GF_GAME_STATUS:
            if (size != int(sizeof(CMD_GF_GameStatus))) return false;
            m_cbGameStatus = static_cast<uint8_t*>(data)[0];
            return true;
        case SUB_GF_GAME_SCENE:
            if (m_pMeUserItem != nullptr && m_pIClientKernelSink != nullptr) {
                return m_pIClientKernelSink->OnEventSceneMessage(m_cbGameStatus, isLookon(m_pMeUserItem),
                                                                 data, size);
            }
            return true;
        case SUB_GF_LOOKON_STATUS:
        case SUB_GF_ACTION_MESSAGE:
            engine::Log::writef(engine::LogLevel::Debug, "CServerItem frame message %d\n", sub);
            return true;
        case SUB_GF_SYSTEM_MESSAGE:
            return OnSocketSubSystemMessage(data, size);
        case SUB_GF_MATCH_WAIT_TIPS:
            if (size == 0 && m_pIClientKernelSink) m_pIClientKernelSink->OnGFMatchWaitTips(nullptr);
            return true;
        default:
            return true;
    }
}

bool CServerItem::OnSocketSubSystemMessage(void* data, int size) {
    if (size <= SYSTEM_MESSAGE_HEAD) return false;
    const auto* bytes = static_cast<const char*>(data);
    const uint16_t type = engine::loadLE<uint16_t>(bytes + offsetof(CMD_CM_SystemMessage, wType));
    const uint16_t length = engine::loadLE<uint16_t>(bytes + offsetof(CMD_CM_SystemMessage, wLength));
    if (size != length + SYSTEM_MESSAGE_HEAD) {
        engine::Log::writef(engine::LogLevel::Warn, "CServerItem: system message of %d bytes refused\n",
                            size);
        return false;
    }
    const char* text = bytes + SYSTEM_MESSAGE_HEAD;
    const std::string message(text, strnlen(text, length));
    auto show = [&] {
        if (m_pIStringMessageSink) m_pIStringMessageSink->InsertSystemString(message.c_str());
    };
    if (type & (SMT_CLOSE_ROOM | SMT_CLOSE_LINK)) {
        show();
        OnGFGameClose(0);
    }
    if (type & SMT_CHAT) show();
    if (type & SMT_CLOSE_GAME) {
        show();
        OnGFGameClose(0);
    }
    if ((type & SMT_EJECT) && m_pIStringMessageSink)
        m_pIStringMessageSink->InsertPromptString(message.c_str(), 0);
    if (type & SMT_CLOSE_ROOM) {
        show();
        OnGFGameClose(0);
    }
    return true;
}

// Seat actions
// ----------------------------------------------------------------------------------------------------

bool CServerItem::hasLocalUser(const char* action) const {
    if (m_pMeUserItem != nullptr) return true;
    engine::Log::writef(engine::LogLevel::Warn, "CServerItem::%s without a local user", action);
    return false;
}

bool CServerItem::SendSitDownPacket(uint16_t table, uint16_t chair, const char* password) {
    if (!IsService() || !hasLocalUser("SendSitDownPacket")) return false;
    if (m_pMeUserItem->GetUserStatus() > US_LOOKON && table != m_pMeUserItem->GetTableID() &&
        chair != m_pMeUserItem->GetChairID()) {
        if (m_pIStringMessageSink) m_pIStringMessageSink->InsertPromptString("InGame", 1);
        return false;
    }
    CMD_GR_UserSitDown sitDown;
    std::memset(&sitDown, 0, sizeof sitDown);
    sitDown.wTableID = table;
    sitDown.wChairID = chair;
    if (password != nullptr) plaza::copyTextField(sitDown.szPassword, password);
    return SendSocketData(MDM_GR_USER, SUB_GR_USER_SITDOWN, &sitDown, sizeof sitDown);
}

bool CServerItem::SendStandUpPacket(uint16_t table, uint16_t chair, uint8_t forceLeave) {
    if (!IsService()) return false;
    CMD_GR_UserStandUp standUp;
    std::memset(&standUp, 0, sizeof standUp);
    standUp.wTableID = table;
    standUp.wChairID = chair;
    standUp.cbForceLeave = forceLeave;
    return SendSocketData(MDM_GR_USER, SUB_GR_USER_STANDUP, &standUp, sizeof standUp);
}

bool CServerItem::SendUserChatPacket(uint32_t targetUserID, const char* text, uint32_t colour) {
    if (!IsService() || text == nullptr) return false;
    CMD_GR_C_UserChat chat;
    std::memset(&chat, 0, sizeof chat);
    // Cut on a character boundary so the terminator fits; the length field is what is sent.
    const size_t length = plaza::utf8CutLength(text, LEN_USER_CHAT - 1);
    std::memcpy(chat.szChatString, text, length);
    chat.wChatLength = uint16_t(length);
    chat.dwChatColor = colour;
    chat.dwTargetUserID = targetUserID;
    return SendSocketData(MDM_GF_FRAME, SUB_GF_USER_CHAT, &chat, sizeof chat);
}

bool CServerItem::SendExpressionPacket(uint32_t, uint16_t index) {
    if (!IsService()) return false;
    CMD_GR_C_UserExpression expression;
    std::memset(&expression, 0, sizeof expression);
    expression.wItemIndex = index;
    expression.dwTargetUserID = 0;
    return SendSocketData(MDM_GF_FRAME, SUB_GF_USER_EXPRESSION, &expression, sizeof expression);
}

bool CServerItem::PerformSitDownAction(uint16_t table, uint16_t chair, bool, const char*) {
    engine::Log::writef(engine::LogLevel::Info, "CServerItem::PerformSitDownAction...\n");
    if (!IsService() || !hasLocalUser("PerformSitDownAction")) return false;
    if (m_wReqTableID != INVALID_TABLE && m_wReqTableID == table) return false;
    if (m_wReqChairID != INVALID_CHAIR && m_wReqChairID == chair) return false;
    m_wReqTableID = 0;
    m_wReqChairID = 0;
    m_wFindTableID = INVALID_TABLE;
    engine::Log::writef(engine::LogLevel::Info,
                        "CServerItem::PerformSitDownAction send... wTableID =%d  wCharID =%d \n,", table,
                        chair);
    return SendSitDownPacket(INVALID_TABLE, INVALID_CHAIR, "");
}

bool CServerItem::PerformStandUpAction() {
    engine::Log::writef(engine::LogLevel::Info, "CServerItem::PerformStandUpAction...\n");
    if (!IsService() || !hasLocalUser("PerformStandUpAction")) return false;
    engine::Log::writef(engine::LogLevel::Debug, "CServerItem::PerformStandUpAction send\n");
    return SendStandUpPacket(m_pMeUserItem->GetTableID(), m_pMeUserItem->GetChairID(), 0);
}

bool CServerItem::PerformLookonAction(uint16_t table, uint16_t chair) {
    engine::Log::writef(engine::LogLevel::Info, "CServerItem::PerformLookonAction...\n");
    if (!IsService() || !hasLocalUser("PerformLookonAction")) return false;
    if (m_wReqTableID == table && m_wReqChairID == chair) return false;
    if (m_pMeUserItem->GetUserStatus() >= US_PLAYING) {
        if (m_pIStringMessageSink) m_pIStringMessageSink->InsertPromptString(">=US_PLAYING", 1);
        return false;
    }
    if (m_UserAttribute.dwUserRight & USER_RIGHT_FORBID_LOOKON) {
        if (m_pIStringMessageSink) m_pIStringMessageSink->InsertPromptString("CanLookon == false", 1);
        return false;
    }
    if (m_wReqChairID != MAX_CHAIR &&
        m_TableViewFrame.GetClientUserItem(m_wReqTableID, m_wReqChairID) == m_pMeUserItem) {
        m_TableViewFrame.SetClientUserItem(m_wReqTableID, m_wReqChairID, nullptr);
    }
    m_wReqTableID = table;
    m_wReqChairID = chair;
    m_wFindTableID = INVALID_TABLE;
    engine::Log::writef(engine::LogLevel::Debug, "CServerItem::PerformLookonAction send\n");
    SendLookonPacket(table, chair);
    return true;
}

bool CServerItem::PerformBuyProperty(uint8_t, const char*, uint16_t, uint16_t) {
    engine::Log::writef(engine::LogLevel::Info, "CServerItem::PerformBuyProperty...\n");
    return false;
}

bool CServerItem::PerformUserChatAction(const char* text, uint32_t colour) {
    if (!hasLocalUser("PerformUserChatAction")) return false;
    return SendUserChatPacket(0, text, colour);
}

bool CServerItem::PerformUserExpressionAction(uint32_t targetUserID, uint16_t index) {
    if (!hasLocalUser("PerformUserExpressionAction")) return false;
    return SendExpressionPacket(targetUserID, index);
}

bool CServerItem::PerformQuickSitDown() {
    if (!IsService() || !hasLocalUser("PerformQuickSitDown")) return false;
    if (m_pMeUserItem->GetUserStatus() > US_LOOKON && m_pIStringMessageSink) {
        m_pIStringMessageSink->InsertPromptString("InGame", 1);
    }
    const uint16_t chairs = m_TableViewFrame.GetChairCount();
    tagFindTable request{};
    request.bOneNull = true;
    request.bTwoNull = chairs != 2;
    request.bAllNull = false;
    request.bNotFull = true;
    request.bFilterPass = true;
    request.wBeginTableID = uint16_t(m_wFindTableID + 1);
    FindGameTable(request);
    m_wFindTableID = request.wResultTableID;
    if (m_wFindTableID == INVALID_TABLE) {
        request.bAllNull = true;
        request.bTwoNull = true;
        request.wBeginTableID = uint16_t(m_wFindTableID + 1);
        FindGameTable(request);
        m_wFindTableID = request.wResultTableID;
    }
    if (m_wFindTableID == INVALID_TABLE) {
        if (m_pIStringMessageSink) m_pIStringMessageSink->InsertPromptString("No Table", 1);
        return false;
    }
    return PerformSitDownAction(request.wResultTableID, request.wResultChairID, false, nullptr);
}

bool CServerItem::FindGameTable(tagFindTable& request) {
    request.wResultTableID = INVALID_TABLE;
    request.wResultChairID = INVALID_CHAIR;
    const uint16_t tables = m_TableViewFrame.GetTableCount();
    const uint16_t chairs = m_TableViewFrame.GetChairCount();
    if (tables == 0) return false;
    const uint16_t ownTable = m_pMeUserItem ? m_pMeUserItem->GetTableID() : INVALID_TABLE;
    const uint32_t ownID = m_pMeUserItem ? m_pMeUserItem->GetUserID() : 0;
    for (uint32_t i = 0; i < tables; ++i) {
        const uint16_t table = uint16_t((request.wBeginTableID + i) % tables);
        if (table == ownTable || m_TableViewFrame.GetPlayFlag(table)) continue;
        if (request.bFilterPass && m_TableViewFrame.GetLockerFlag(table)) continue;
        uint16_t chair = INVALID_CHAIR;
        const uint16_t empty = m_TableViewFrame.GetNullChairCount(table, chair, ownID);
        if (empty == 0) continue;
        std::string reason;
        if (!EfficacyTableRule(table, chair, false, reason)) continue;
        if ((request.bNotFull && empty < chairs) || (request.bOneNull && empty == 1) ||
            (request.bTwoNull && empty == 2) || (request.bAllNull && empty == chairs)) {
            request.wResultTableID = table;
            request.wResultChairID = chair;
            return true;
        }
    }
    return false;
}

bool CServerItem::EfficacyTableRule(uint16_t table, uint16_t chair, bool lookonAllowed, std::string& buffer) {
    if (!IsService() || table >= m_TableViewFrame.GetTableCount() ||
        chair >= m_TableViewFrame.GetChairCount()) {
        return false;
    }
    if (m_TableViewFrame.GetPlayFlag(table)) {
        if (lookonAllowed) return true;
        buffer = "Game alerdy start, you not come in!";
        return false;
    }
    if (lookonAllowed || (m_pMeUserItem != nullptr && m_pMeUserItem->GetMasterOrder() != 0)) return true;
    const CParameterGame* game = m_ServerAttribute.pParameterGame;
    const bool limitCompanion = CParameterGlobal::shared()->isLimitCompanion();
    for (uint16_t i = 0; i < m_TableViewFrame.GetChairCount(); ++i) {
        IClientUserItem* user = m_TableViewFrame.GetClientUserItem(table, i);
        if (user == nullptr || user == m_pMeUserItem) continue;
        if (limitCompanion && user->GetUserCompanion() == 2) {
            buffer = utility::getScriptString("System_Tips_15");
            return false;
        }
        if (game == nullptr) continue;
        // Rates in thousandths of a percent, in 32 bits so that 100 % does not wrap.
        const uint32_t winRate = uint32_t(user->GetUserWinRate() * 1000.0f);
        const uint32_t fleeRate = uint32_t(user->GetUserFleeRate() * 1000.0f);
        if (game->m_bLimitWinRate && winRate < game->m_wMinWinRate) {
            buffer = utility::getScriptString("System_Tips_16");
            return false;
        }
        if (game->m_bLimitFleeRate && fleeRate > game->m_wMaxFleeRate) {
            buffer = utility::getScriptString("System_Tips_17");
            return false;
        }
        if (game->m_bLimitGameScore) {
            const int64_t score = user->GetUserScore();
            if (score > game->m_lMaxGameScore) {
                buffer = utility::getScriptString("System_Tips_18");
                return false;
            }
            if (score < game->m_lMinGameScore) {
                buffer = utility::getScriptString("System_Tips_19");
                return false;
            }
        }
    }
    return true;
}

uint16_t CServerItem::GetSpaceTableId() const {
    for (uint16_t table = 0; table < m_TableViewFrame.GetTableCount(); ++table) {
        if (GetSpaceChairId(table) != INVALID_CHAIR) return table;
    }
    return INVALID_TABLE;
}

uint16_t CServerItem::GetSpaceChairId(uint16_t table) const {
    for (uint16_t chair = 0; chair < m_TableViewFrame.GetChairCount(); ++chair) {
        if (m_TableViewFrame.GetTableViewItem(table) != nullptr &&
            m_TableViewFrame.GetClientUserItem(table, chair) == nullptr) {
            return chair;
        }
    }
    return INVALID_CHAIR;
}
