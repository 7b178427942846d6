// The private-room scene: option panels, the keypad, and the pending create or join sent on the right
// server's private information.
#include "app/KXPrivateScenceKX.h"

#include <charconv>
#include <cstring>

#include "app/KXGameManager.h"
#include "app/LobbyDialogs.h"
#include "app/Pop_UpDate.h"
#include "app/ScriptTexts.h"
#include "app/shell/UserInfo.h"
#include "engine/Log.h"
#include "game/mj/KXMJGameScence.h"
#include "ui/NoticeMsg.h"
#include "ui/PopScence.h"
#include "ui/ScriptData.h"
#include "ui/WidgetFun.h"
#include "ui/WidgetManager.h"

namespace {

constexpr const char* kCreatePanel = "CreateRoomPlane";  // game type 1
constexpr const char* kRulePanel = "LaiquziyouPlane";    // game type 0
constexpr const char* kJoinPanel = "JoinRoomPlane";

// The widget's "Idex" as a whole decimal integer, or -1 when it is not one (empty, signs, trailing text).
int indexOf(WidgetUserInfo* info) {
    const std::string text = WidgetFun::getUserInfoValue(info, "Idex");
    int value = -1;
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value);
    // from_chars stops at the first character that is no digit, so "2x" is caught by comparing
    // stop with end. It does accept a minus sign, hence the separate test: "-0" would otherwise
    // pass as 0.
    if (text.empty() || error != std::errc() || stop != end || text[0] == '-' || text[0] == '+') return -1;
    return value;
}

}  // namespace

// ---- Base: pending requests
// ---------------------------------------------------------------------------------

KXPrivateScenceBase::KXPrivateScenceBase() {
    if (IServerItem* session = IServerItem::get()) session->SetServerPrivateSink(this);
}

KXPrivateScenceBase::~KXPrivateScenceBase() {
    // The session may be gone by now; if it exists, it must not keep a pointer to this object.
    if (IServerItem* session = IServerItem::get()) session->SetServerPrivateSink(nullptr);
}

// The first two digits of a six-digit number, less 10, give the server: 123456 / 10000 - 10 = 2.
// Numbers from 100000 to 109999 give 0, which typeDigit refuses just like -1.
int KXPrivateScenceBase::serverIDOfRoom(int64_t roomNumber) {
    if (roomNumber < 100000 || roomNumber > 999999) return -1;
    return static_cast<int>(roomNumber / 10000 - 10);
}

// False means that there is no session or that the session did not take the data; both cases are
// logged as "not sent".
bool KXPrivateScenceBase::sendPrivate(uint16_t sub, void* data, uint16_t size) {
    IServerItem* session = IServerItem::get();
    const bool sent = session && session->SendSocketData(MDM_GR_PRIVATE, sub, data, size);
    engine::Log::writef(engine::LogLevel::Info, "KXPrivateScence: (10,%u) %u bytes %s", unsigned(sub),
                        unsigned(size), sent ? "sent" : "not sent");
    return sent;
}

// Called after a connection attempt was accepted. The request then waits until
// OnSocketSubPrivateInfo reports a logon and compares the server.
void KXPrivateScenceBase::keepPending(int action, int serverID) {
    m_pendingAction = action;
    m_pendingServerID = serverID;
    engine::Log::writef(engine::LogLevel::Info, "KXPrivateScence: %s pending for server %d",
                        action == PendingCreate ? "create" : "join", serverID);
}

void KXPrivateScenceBase::dropPending(const char* reason) {
    // With nothing pending this does nothing, so callers need not test first.
    if (m_pendingAction == PendingNone) return;
    engine::Log::writef(engine::LogLevel::Info, "KXPrivateScence: pending request for server %d dropped (%s)",
                        m_pendingServerID, reason);
    m_pendingAction = PendingNone;
    m_pendingServerID = 0;
    m_pendingCreate = {};
}

void KXPrivateScenceBase::ConnectAndCreatePrivateByKindID(uint16_t kindID,
                                                          const CMD_GR_Create_Private& record) {
    // Dropped before connecting, so that a failed attempt leaves no older request behind to be
    // sent on a later logon.
    dropPending("a new request");
    GameManagerBase& manager = KXGameManager::Instance();
    if (!manager.connectGameServerByKindID(kindID)) return;
    m_pendingCreate = record;
    // The manager picks the server for the kind, so its ID can be read only after the connection
    // call.
    keepPending(PendingCreate, manager.chosenServerID());
}

// Same course as the kind variant, but the caller has already chosen the server.
void KXPrivateScenceBase::ConnectAndCreatePrivateByServerID(int serverID,
                                                            const CMD_GR_Create_Private& record) {
    dropPending("a new request");
    if (!KXGameManager::Instance().connectGameServerByServerID(serverID)) return;
    m_pendingCreate = record;
    keepPending(PendingCreate, serverID);
}

void KXPrivateScenceBase::OnSocketSubPrivateInfo(CMD_GR_Private_Info* info) {
    // A null record keeps the previous private info; the pending request is handled all the same.
    if (info) m_privateInfo = *info;
    // A logon starts a new room life: the last room's started flag and creator must not judge the next.
    m_roomInfo = {};
    // The request is copied to locals and the members cleared before anything is decided, so one
    // logon uses it up whether it is sent or dropped.
    const int action = m_pendingAction;
    const int target = m_pendingServerID;
    IServerItem* session = IServerItem::get();
    // Without a session the current server counts as 0, which does not match a pending request for
    // a positive server ID.
    const int current = session ? session->GetServerAttribute().wServerID : 0;
    m_pendingAction = PendingNone;
    m_pendingServerID = 0;
    if (action == PendingNone) return;
    // The player may have been logged on to another server than the one asked for; creating or
    // joining there would reach the wrong server.
    if (current != target) {
        engine::Log::writef(engine::LogLevel::Info,
                            "KXPrivateScence: pending request for server %d dropped (logged on to server %d)",
                            target, current);
        m_pendingCreate = {};
        return;
    }
    if (action == PendingCreate) {
        // Sent from a local copy, so the member is already empty when the send begins.
        CMD_GR_Create_Private record = m_pendingCreate;
        m_pendingCreate = {};
        engine::Log::writef(
            engine::LogLevel::Info, "KXPrivateScence: creating type %u count %u mask %u on server %d",
            unsigned(record.cbGameType), unsigned(record.bPlayCoutIdex), unsigned(record.dwRuleMask), target);
        sendPrivate(SUB_GR_CREATE_PRIVATE, &record, sizeof record);
    } else if (action == PendingJoin) {
        // Zero-filled first, so that fields other than the room number do not carry stray memory
        // to the server.
        CMD_GR_Join_Private join{};
        join.dwRoomNum = static_cast<uint32_t>(m_joinRoomNum);
        engine::Log::writef(engine::LogLevel::Info, "KXPrivateScence: joining room %u on server %d",
                            unsigned(join.dwRoomNum), target);
        sendPrivate(SUB_GR_JOIN_PRIVATE, &join, sizeof join);
    }
}

// Creation is merely logged; the state of the room arrives through OnSocketSubPrivateRoomInfo.
void KXPrivateScenceBase::OnSocketSubPrivateCreateSuceess(CMD_GR_Create_Private_Sucess* result) {
    if (!result) return;
    engine::Log::writef(engine::LogLevel::Info, "KXPrivateScence: room %u created",
                        unsigned(result->dwRoomNum));
}

void KXPrivateScenceBase::OnSocketSubPrivateRoomInfo(CMD_GF_Private_Room_Info* info) {
    if (!info) return;
    // Button_DismissPrivate judges by this copy: the started flag, the play count and the creator.
    // A null message leaves the last copy in place.
    m_roomInfo = *info;
    engine::Log::writef(engine::LogLevel::Info, "KXPrivateScence: in room %u", unsigned(info->dwRoomNum));
}

// ---- The scene
// ----------------------------------------------------------------------------------------------

KXPrivateScenceKX::KXPrivateScenceKX() {
    setName("KXPrivateScenceKX");
    // Loaded before the calls below that look up its widgets by name.
    WidgetManager::Instance().loadLayout(kLayoutFile, this);
    app::applyScriptTexts(this);
    WidgetManager& widgets = WidgetManager::Instance();
    widgets.addButtonCB("Button_ChuangJian", this, &KXPrivateScenceKX::Button_Show_Create_Public);
    widgets.addButtonCB("Button_JiaRu", this, &KXPrivateScenceKX::Button_Show_Join_Private);
    widgets.addButtonCB("Button_Clear", this, &KXPrivateScenceKX::Button_JoinNumReset);
    widgets.addButtonCB("Button_JoinNum", this, &KXPrivateScenceKX::Button_JoinNum);
    widgets.addButtonCB("Button_JoinNumDel", this, &KXPrivateScenceKX::Button_JoinNumDel);
    widgets.addButtonCB("Button_CreateRoom", this, &KXPrivateScenceKX::Button_CreateRoom);
    // The class buttons of both panels share one handler, which tells them apart by their "Idex"
    // value; the count and rule buttons work the same way.
    for (const char* name :
         {"Button_GameClass0", "Button_GameClass1", "Button_GameSzClass0", "Button_GameSzClass1"})
        widgets.addButtonCB(name, this, &KXPrivateScenceKX::ButtonGameClass);
    for (const char* name :
         {"Button_GameCount0", "Button_GameCount1", "Button_GameSzCount0", "Button_GameSzCount1"})
        widgets.addButtonCB(name, this, &KXPrivateScenceKX::ButtonGameCount);
    for (const char* name : {"Button_GameFans0", "Button_GameFans1", "Button_GameFans2"})
        widgets.addButtonCB(name, this, &KXPrivateScenceKX::ButtonGameRule);
    widgets.addButtonCB("Button_Show_Starcraft", this, &KXPrivateScenceKX::Button_JoinPublic);
    widgets.addButtonCB("Button_DismissPrivate_Center", this, &KXPrivateScenceKX::Button_DismissPrivate);
    widgets.addButtonCB("Button_DismissPrivate", this, &KXPrivateScenceKX::Button_DismissPrivate);
    // The agree button of a running vote only votes: the ask logic could stand a guest up.
    widgets.addButtonCB("PrivateDismissAction", this, &KXPrivateScenceKX::Button_DismissAgree);
    widgets.addButtonCB("Button_DismissPrivateNot", this, &KXPrivateScenceKX::Button_DismissPrivateNot);
    widgets.addButtonCB("Button_PrivateAgagin", this, &KXPrivateScenceKX::Button_PrivateAgagin);
    // Comes last: the scene starts hidden, with its three panels closed and the keypad display
    // blank.
    hideAll();
    upJoinNumTxt();
}

// Closes the panels as well as the node; otherwise a panel left open would reappear when another
// button makes the scene visible. The chosen options are kept.
void KXPrivateScenceKX::hideAll() {
    WidgetFun::setVisible(this, kCreatePanel, false);
    WidgetFun::setVisible(this, kRulePanel, false);
    WidgetFun::setVisible(this, kJoinPanel, false);
    setVisible(false);
}

// The scene node alone does not count: with the node visible but all three panels closed the
// result is false.
bool KXPrivateScenceKX::widgetIsVisible() {
    return isVisible() &&
           (WidgetFun::isWidgetVisble(this, kCreatePanel) || WidgetFun::isWidgetVisble(this, kRulePanel) ||
            WidgetFun::isWidgetVisble(this, kJoinPanel));
}

void KXPrivateScenceKX::Button_Show_Create_Public(engine::Node*, WidgetUserInfo*) {
    setVisible(true);
    WidgetFun::setVisible(this, kRulePanel, false);
    WidgetFun::setVisible(this, kCreatePanel, true);
    UserInfo::Instance().checkInGameServer();
    for (const char* group :
         {"Button_GameClass", "Button_GameSzClass", "Button_GameCount", "Button_GameSzCount"})
        for (int j = 0; j < 2; ++j) WidgetFun::setChecked(this, group + std::to_string(j), false);
    // The checked buttons have to agree with the two fields set below, because Button_CreateRoom
    // sends the fields and does not look at the buttons.
    WidgetFun::setChecked(this, "Button_GameSzClass1", true);
    WidgetFun::setChecked(this, "Button_GameSzCount0", true);
    m_gameType = 1;
    m_countIndex = 0;
}

void KXPrivateScenceKX::Button_Show_Join_Private(engine::Node*, WidgetUserInfo*) {
    setVisible(true);
    WidgetFun::setVisible(this, kJoinPanel, true);
    // Each opening starts with an empty number; the digits of the last one would otherwise still
    // fill the keypad.
    Button_JoinNumReset(nullptr, nullptr);
    UserInfo::Instance().checkInGameServer();
}

// Index 1 opens the create panel and index 0 the rule panel. Other values, including the -1 of
// indexOf, change nothing.
void KXPrivateScenceKX::ButtonGameClass(engine::Node*, WidgetUserInfo* info) {
    const int index = indexOf(info);
    if (index == 1) {
        WidgetFun::setVisible(this, kRulePanel, false);
        WidgetFun::setVisible(this, kCreatePanel, true);
        // Set before the two calls below, since both choose their button group by m_gameType.
        m_gameType = 1;
        setGameClass(1);
        setGameCountIdex(0);
    } else if (index == 0) {
        WidgetFun::setVisible(this, kRulePanel, true);
        WidgetFun::setVisible(this, kCreatePanel, false);
        m_gameType = 0;
        setGameClass(0);
        setGameCountIdex(0);
        // Has to be cleared first because setGameRuleIdex toggles: from mask 0 it selects rule 0
        // and gives 1, but from mask 1 it would deselect it.
        m_ruleMask = 0;
        setGameRuleIdex(0);
    }
}

void KXPrivateScenceKX::setGameClass(int index) {
    const std::string group = m_gameType == 0 ? "Button_GameClass" : "Button_GameSzClass";
    // Both buttons are written, so checking one unchecks the other.
    for (int j = 0; j < 2; ++j) WidgetFun::setChecked(this, group + std::to_string(j), j == index);
}

void KXPrivateScenceKX::ButtonGameCount(engine::Node*, WidgetUserInfo* info) {
    const int index = indexOf(info);
    // Filters out the -1 of an unreadable "Idex"; setGameCountIdex itself does not check the
    // index.
    if (index == 0 || index == 1) setGameCountIdex(index);
}

void KXPrivateScenceKX::setGameCountIdex(int index) {
    // Other game types have no count buttons here, so neither the buttons nor the stored index
    // change.
    if (m_gameType != 0 && m_gameType != 1) return;
    const std::string group = m_gameType == 0 ? "Button_GameCount" : "Button_GameSzCount";
    for (int j = 0; j < 2; ++j) WidgetFun::setChecked(this, group + std::to_string(j), j == index);
    m_countIndex = index;
}

void KXPrivateScenceKX::ButtonGameRule(engine::Node*, WidgetUserInfo* info) {
    setGameRuleIdex(indexOf(info));
}

void KXPrivateScenceKX::setGameRuleIdex(int rule) {
    // Three rules, a radio group whose selected rule a second press deselects; any other index (a shift
    // by it would be undefined) changes nothing.
    if (rule < 0 || rule > 2) return;
    const uint32_t bit = 1u << rule;
    // Clears the other two rules, then flips the pressed one. With rule 1 selected (mask 2),
    // pressing rule 2 gives 0 ^ 4 = 4; pressing it again gives 4 ^ 4 = 0.
    m_ruleMask = (m_ruleMask & ~(7u & ~bit)) ^ bit;
    // All three buttons are redrawn from the mask, so the display follows it even after a
    // deselection.
    for (int j = 0; j < 3; ++j)
        WidgetFun::setChecked(this, "Button_GameFans" + std::to_string(j), (m_ruleMask >> j) & 1u);
}

void KXPrivateScenceKX::Button_CreateRoom(engine::Node*, WidgetUserInfo*) {
    CMD_GR_Create_Private record{};
    record.bPlayCoutIdex = static_cast<uint8_t>(m_countIndex);
    record.cbGameType = static_cast<uint8_t>(m_gameType);
    record.dwRuleMask = m_ruleMask;
    const int64_t balance = UserInfo::Instance().getUserInsure();
    // The index is checked before it is used on kCardsForCount. A balance equal to the price is
    // enough; a smaller one opens the dialog and nothing is requested.
    if (m_countIndex >= 0 && m_countIndex <= 1 && balance < kCardsForCount[m_countIndex]) {
        Pop_UpDate::Instance().showXJBZ();
        return;
    }
    // An empty mask is possible because a second press deselects the rule, but game type 0 needs
    // one.
    if (m_gameType == 0 && m_ruleMask == 0) {
        NoticeMsg::Instance().ShowTopMsgByScript("wanFaTips");
        return;
    }
    // The table shows the type's caption from its first frame, before the room's information arrives.
    KXMJGameScence::Instance().setGameType(m_gameType);
    // This starts the connection and keeps the record; the record is sent from
    // OnSocketSubPrivateInfo once the logon reaches that server.
    ConnectAndCreatePrivateByKindID(kKindID, record);
}

void KXPrivateScenceKX::Button_JoinNum(engine::Node*, WidgetUserInfo* info) {
    typeDigit(WidgetFun::getUserInfoValue(info, "Idex"));
}

void KXPrivateScenceKX::typeDigit(const std::string& digit) {
    // Once the number is complete, further digits are ignored until one is deleted or the keypad
    // is cleared.
    if (m_joinCount >= kRoomDigits) return;
    if (digit.size() != 1 || digit[0] < '0' || digit[0] > '9') {
        NoticeMsg::Instance().ShowTopMsgByScript("JoinRoomNumError");
        return;
    }
    m_joinDigits[m_joinCount] = digit[0];
    // The count grows first, so the terminator lands behind the new digit; after the last digit it
    // is written at index kRoomDigits.
    m_joinDigits[++m_joinCount] = '\0';
    upJoinNumTxt();
    if (m_joinCount < kRoomDigits) return;
    int number = 0;
    // Builds the number from the left: "1", "2", "3" give 1, 12, 123.
    for (int i = 0; i < kRoomDigits; ++i) number = number * 10 + (m_joinDigits[i] - '0');
    // OnSocketSubPrivateInfo reads the room number from this member when it sends the join.
    m_joinRoomNum = number;
    const int serverID = serverIDOfRoom(number);
    GameManagerBase& manager = KXGameManager::Instance();
    // IDs of 0 and -1 are not looked up. A number such as 105000 yields 0 and ends in the error
    // notice, as does a server that is unknown or has no private rooms.
    CGameServerItem* server = serverID > 0 ? manager.SearchGameServer(serverID) : nullptr;
    if (!server || !server->IsPrivateRoom()) {
        NoticeMsg::Instance().ShowTopMsgByScript("JoinRoomNumError");
        return;
    }
    dropPending("a new request");
    // The join waits for the logon to this server; if the connection is refused, nothing stays
    // pending.
    if (manager.connectGameServerByServerID(serverID)) keepPending(PendingJoin, serverID);
}

void KXPrivateScenceKX::Button_JoinNumDel(engine::Node*, WidgetUserInfo*) {
    // On an empty keypad nothing is removed, so the count cannot fall below 0.
    if (m_joinCount > 0) m_joinDigits[--m_joinCount] = '\0';
    upJoinNumTxt();
}

// Ignores both arguments, which lets Button_Show_Join_Private call it with null pointers.
void KXPrivateScenceKX::Button_JoinNumReset(engine::Node*, WidgetUserInfo*) {
    m_joinCount = 0;
    m_joinDigits[0] = '\0';
    upJoinNumTxt();
}

void KXPrivateScenceKX::upJoinNumTxt() {
    engine::Node* panel = WidgetFun::getChildWidget(this, kJoinPanel);
    for (int i = 0; i < kRoomDigits; ++i) {
        // Places beyond the count get an empty text, so deleted digits disappear: "12" fills
        // JoinTxt0 and JoinTxt1 and blanks the rest.
        const std::string text = i < m_joinCount ? std::string(1, m_joinDigits[i]) : std::string();
        WidgetFun::setText(panel, "JoinTxt" + std::to_string(i), text);
    }
}

void KXPrivateScenceKX::Button_JoinPublic(engine::Node*, WidgetUserInfo*) {
    AboutScene::Instance().EnterScence();
}

void KXPrivateScenceKX::Button_DismissPrivate(engine::Node*, WidgetUserInfo*) {
    // Once play has started or games have been counted, the press is sent at once as consent to
    // dismissal, whoever created the room.
    if (m_roomInfo.bStartGame != 0 || m_roomInfo.dwPlayCount != 0) {
        uint8_t agree = 1;
        sendPrivate(SUB_GR_PRIVATE_DISMISS, &agree, sizeof agree);
        return;
    }
    // A zeroed room info (no room) has creator 0, which no logged-on user has.
    const uint32_t me = UserInfo::Instance().getUserID();
    // Before the start, only the creator can dismiss the room, and is asked first because the
    // dismissal goes out on confirmation. Other players fall through to the table's exit below.
    if (m_roomInfo.dwRoomNum != 0 && me != 0 && m_roomInfo.dwCreateUserID == me) {
        PopScence::Instance().showAccessPlane(utility::getScriptString("PrivateTxt0"), this,
                                              &KXPrivateScenceKX::Button_SureeDismissPrivate, nullptr);
        return;
    }
    KXMJGameScence::Instance().Button_ExitGameBase(nullptr, nullptr);
}

// Reached through the confirmation that Button_DismissPrivate opens for the creator.
void KXPrivateScenceKX::Button_SureeDismissPrivate(engine::Node*, WidgetUserInfo*) {
    uint8_t agree = 1;
    sendPrivate(SUB_GR_PRIVATE_DISMISS, &agree, sizeof agree);
}

void KXPrivateScenceKX::Button_DismissAgree(engine::Node*, WidgetUserInfo*) {
    uint8_t agree = 1;
    sendPrivate(SUB_GR_PRIVATE_DISMISS, &agree, sizeof agree);
}

void KXPrivateScenceKX::Button_DismissPrivateNot(engine::Node*, WidgetUserInfo*) {
    // 0 is the refusal; the other dismissal handlers send 1 under the same command.
    uint8_t agree = 0;
    sendPrivate(SUB_GR_PRIVATE_DISMISS, &agree, sizeof agree);
}

void KXPrivateScenceKX::Button_PrivateAgagin(engine::Node*, WidgetUserInfo*) {
    // Sent zero-filled, with no option taken from the create panel.
    CMD_GR_Again_Private again{};
    sendPrivate(SUB_GR_PRIVATE_AGAIN, &again, sizeof again);
}
