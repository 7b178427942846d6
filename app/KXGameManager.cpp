// This client's game manager: kind 310, its table, and the screens' notices and user session behind the
// base's two interfaces.
#include "app/KXGameManager.h"

#include "app/KXPrivateScenceKX.h"
#include "app/KXScenceManager.h"
#include "app/shell/UserInfo.h"
#include "engine/Log.h"
#include "game/mj/KXMJGameScence.h"
#include "plaza/DF.h"
#include "ui/NoticeMsg.h"

// Puts this client's one table behind the base manager: the table is created hidden at
// construction and entered when CreateGame is asked for its kind. Notices and questions about the
// user session reach the singletons through two small member objects registered with the base, so
// they must be withdrawn before the members go. Connection and logon failures first drop the
// waiting room request and then take the base's course.
KXGameManager::KXGameManager() {
    setNoticeSink(&m_notices);
    setInGameServerCheck(&m_inGameCheck);
    initGame();
}

KXGameManager::~KXGameManager() {
    // The session closes the game on the table when its connection ends: end it while the table lives.
    disconnectServer();
    // The sinks are withdrawn after the disconnect, so they are still in place while the
    // connection closes.
    setNoticeSink(nullptr);
    setInGameServerCheck(nullptr);
}

void KXGameManager::initGame() {
    KXMJGameScence& table = KXMJGameScence::Instance();
    table.setVisible(false);
    // Without a scene manager, as in the UI test mode, the table is created but added to no
    // screen.
    if (KXScenceManager* scenes = KXScenceManager::InstanceIfExists()) scenes->addGameNode(&table);
}

void KXGameManager::loadGameBaseData(uint16_t kindID) {
    // Any other kind leaves the shared data as it was.
    if (kindID == kKindID) DF::shared()->init(kKindID, kPlayers, kGameVersion, "Game");
}

IClientKernelSink* KXGameManager::CreateGame(uint16_t kindID) {
    // Runs before the kind is checked, so the screens are hidden even when the kind is refused and
    // null returned.
    if (KXScenceManager* scenes = KXScenceManager::InstanceIfExists()) scenes->HideAll();
    if (kindID != kKindID) {
        engine::Log::writef(engine::LogLevel::Warn, "KXGameManager: kind %u is not played here",
                            unsigned(kindID));
        return nullptr;
    }
    KXMJGameScence& table = KXMJGameScence::Instance();
    table.EnterScence();
    // The table is a singleton; the caller gets a pointer to it and must not delete it.
    return &table;
}

void KXGameManager::HideAll() {
    // Does not create a table merely to hide it.
    if (KXMJGameScence* table = KXMJGameScence::InstanceIfExists()) table->HideAll();
}

void KXGameManager::onEventTCPSocketError(int code) {
    // The request is dropped before the base acts on the error, so it is no longer pending when
    // the base's handling runs.
    if (KXPrivateScenceKX* rooms = KXPrivateScenceKX::InstanceIfExists())
        rooms->dropPending("connection failed");
    GameManagerBase::onEventTCPSocketError(code);
}

void KXGameManager::OnGRLogonFailure(long code, const std::string& text) {
    if (KXPrivateScenceKX* rooms = KXPrivateScenceKX::InstanceIfExists()) rooms->dropPending("logon refused");
    GameManagerBase::OnGRLogonFailure(code, text);
}

void KXGameManager::Notices::ShowTopMsg(const std::string& text) {
    NoticeMsg::Instance().ShowTopMsg(text);
}
void KXGameManager::Notices::ShowTopMsgByScript(const std::string& key) {
    NoticeMsg::Instance().ShowTopMsgByScript(key);
}
void KXGameManager::Notices::ShowNoticeMsgByScript(const std::string& key) {
    NoticeMsg::Instance().ShowNoticeMsgByScript(key);
}

void KXGameManager::InGameCheck::resetInGameServerConnect() {
    // UserInfo is looked up at each call, so this object holds no session state of its own.
    UserInfo::Instance().resetInGameServerConnect();
}
void KXGameManager::InGameCheck::checkInGameServer() {
    UserInfo::Instance().checkInGameServer();
}
void KXGameManager::InGameCheck::setInGameServerDisID(int id) {
    UserInfo::Instance().setInGameServerDisID(id);
}
int KXGameManager::InGameCheck::getInGameServerDisID() {
    return UserInfo::Instance().getInGameServerDisID();
}
