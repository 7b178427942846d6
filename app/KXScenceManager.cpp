// Screen creation order, screen switching and the back-key order of the client.
#include "app/KXScenceManager.h"

#include "app/ImagicDownManager.h"
#include "app/KXGameManager.h"
#include "app/KXHomeScence.h"
#include "app/KXLogonScence.h"
#include "app/KXPrivateScenceKX.h"
#include "app/KXSplashScence.h"
#include "app/LobbyDialogs.h"
#include "app/MissionWeiXin.h"
#include "app/Pop_UpDate.h"
#include "app/ScriptTexts.h"
#include "app/shell/UserInfo.h"
#include "game/mj/KXMJGameScence.h"
#include "match/MatchScene.h"
#include "record/DBZhanJiScence.h"
#include "record/KXGameReplayScence.h"
#include "ui/EffectScence.h"
#include "ui/NoticeMsg.h"
#include "ui/PopScence.h"
#include "voice/DBChat.h"

namespace {

// Adds a screen singleton under root with its z-order (later screens draw above earlier ones).
template <class T>
T& addScreen(engine::Node* root, int zOrder = 0) {
    T& screen = T::Instance();
    if (root && !screen.getParent()) root->addChild(&screen, zOrder);
    return screen;
}

}  // namespace

KXScenceManager& KXScenceManager::Create(engine::Node* parent) {
    if (KXScenceManager* existing = InstanceIfExists()) return *existing;
    return *new KXScenceManager(parent);
}

void KXScenceManager::DestroyAll() {
    // The root holds one reference of each screen and the singletons the other: the root goes first.
    delete InstanceIfExists();
    if (PopScence* pop = PopScence::InstanceIfExists()) pop->setHeadImageSink(nullptr);
    if (KXMJGameScence* table = KXMJGameScence::InstanceIfExists()) {
        table->setHeadImageSink(nullptr);
        table->setShareSink(nullptr);
    }
    KXGameManager::DestroyInstance();
    KXMJGameScence::DestroyInstance();
    KXHomeScence::DestroyInstance();
    KXLogonScence::DestroyInstance();
    KXSplashScence::DestroyInstance();
    KXPrivateScenceKX::DestroyInstance();
    KXNewsScence::DestroyInstance();
    KXHelpScence::DestroyInstance();
    KXSetScence::DestroyInstance();
    PopScence::DestroyInstance();
    EffectScence::DestroyInstance();
    NoticeMsg::DestroyInstance();
    DBBuyCardTips::DestroyInstance();
    DBExitTips::DestroyInstance();
    DBZhanJiScence::DestroyInstance();
    DBChat::DestroyInstance();
    DBNewTips::DestroyInstance();
    DBShareWinxin::DestroyInstance();
    KXGameReplayScence::DestroyInstance();
    Pop_UpDate::DestroyInstance();
    AboutScene::DestroyInstance();
    MatchScene::DestroyInstance();
    UserInfo::DestroyInstance();
    MissionWeiXin::DestroyInstance();
    ImagicDownManager::DestroyInstance();
}

KXScenceManager::KXScenceManager(engine::Node* parent) {
    m_root = engine::Node::create();
    m_root->retain();
    if (parent) parent->addChild(m_root);
    init();
}

KXScenceManager::~KXScenceManager() {
    m_root->removeFromParent();
    m_root->release();
}

void KXScenceManager::init() {
    KXGameManager::Instance();
    addScreen<KXHomeScence>(m_root, -2);
    addScreen<KXLogonScence>(m_root);
    addScreen<KXSplashScence>(m_root);
    addScreen<KXPrivateScenceKX>(m_root);
    addScreen<KXNewsScence>(m_root);
    addScreen<KXHelpScence>(m_root);
    addScreen<KXSetScence>(m_root);
    addScreen<PopScence>(m_root, PopScence::kZOrder);
    addScreen<EffectScence>(m_root);
    addScreen<NoticeMsg>(m_root, NoticeMsg::kZOrder);
    addScreen<DBBuyCardTips>(m_root);
    addScreen<DBExitTips>(m_root);
    addScreen<DBZhanJiScence>(m_root);
    addScreen<DBChat>(m_root);
    addScreen<DBNewTips>(m_root);
    addScreen<DBShareWinxin>(m_root);
    addScreen<KXGameReplayScence>(m_root);
    addScreen<Pop_UpDate>(m_root);
    addScreen<AboutScene>(m_root);
    // The match screen sits below app/, where the caption filler lives: its captions are filled here.
    app::applyScriptTexts(&addScreen<MatchScene>(m_root));
    PopScence::Instance().setHeadImageSink(&ImagicDownManager::Instance());
    KXMJGameScence::Instance().setHeadImageSink(&ImagicDownManager::Instance());
    KXMJGameScence::Instance().setShareSink(&MissionWeiXin::Instance());
    InSplashScence();
}

void KXScenceManager::addGameNode(engine::Node* node) {
    if (node && !node->getParent()) m_root->addChild(node, -1);
}

void KXScenceManager::HideAll() {
    KXLogonScence::Instance().setVisible(false);
    KXSplashScence::Instance().setVisible(false);
    KXHomeScence::Instance().setVisible(false);
    KXPrivateScenceKX::Instance().hideAll();
    KXGameManager::Instance().HideAll();
    KXSetScence::Instance().hideAll();
    KXNewsScence::Instance().hideAll();
    KXHelpScence::Instance().hideAll();
    DBBuyCardTips::Instance().hideAll();
    DBExitTips::Instance().hideAll();
    DBZhanJiScence::Instance().hideAll();
    DBChat::Instance().hideAll();
    DBNewTips::Instance().hideAll();
    DBShareWinxin::Instance().hideAll();
    KXGameReplayScence::Instance().hideAll();
    Pop_UpDate::Instance().hideAll();
    AboutScene::Instance().hideAll();
    MatchScene::Instance().hideAll();
    // A pop-up left open would answer for a session that is gone; the notices stay.
    PopScence::Instance().HideAll();
}

void KXScenceManager::InSplashScence() {
    HideAll();
    KXSplashScence::Instance().setVisible(true);
}

void KXScenceManager::InLogonScence() {
    HideAll();
    KXLogonScence::Instance().setVisible(true);
    KXLogonScence::Instance().EnterScence();
}

void KXScenceManager::InHomeScence() {
    HideAll();
    KXHomeScence::Instance().setVisible(true);
    KXHomeScence::Instance().EnterScence();
}

void KXScenceManager::GameBackScence() {
    InHomeScence();
}

void KXScenceManager::replay() {
    HideAll();
    KXGameReplayScence::Instance().setVisible(true);
}

void KXScenceManager::InPlayerInfoScence() {
    DBZhanJiScence::Instance().recurrence();
}

void KXScenceManager::showUpdateTip() {
    Pop_UpDate::Instance().EnterScence();
}

namespace {

// One entry of the back key's order: whether the screen is open, and how it closes.
template <class T>
bool closeIfOpen(T& screen) {
    if (!screen.widgetIsVisible()) return false;
    screen.hideAll();
    return true;
}

bool closePopIfOpen() {
    PopScence& pop = PopScence::Instance();
    if (!pop.widgetIsVisible()) return false;
    pop.HideAll();
    return true;
}

}  // namespace

void KXScenceManager::backToHome() {
    // The first open screen in this order closes, and nothing else happens. The dialogs after MatchScene
    // and the chat panel close the same way, so the back key never skips an open one.
    if (closeIfOpen(KXHelpScence::Instance()) || closeIfOpen(DBNewTips::Instance()) ||
        closeIfOpen(KXSetScence::Instance()) || closeIfOpen(KXPrivateScenceKX::Instance()) ||
        closeIfOpen(DBZhanJiScence::Instance()) || closePopIfOpen() || closeIfOpen(AboutScene::Instance()) ||
        closeIfOpen(MatchScene::Instance()) || closeIfOpen(KXNewsScence::Instance()) ||
        closeIfOpen(DBExitTips::Instance()) || closeIfOpen(DBBuyCardTips::Instance()) ||
        closeIfOpen(DBShareWinxin::Instance()) || closeIfOpen(Pop_UpDate::Instance()) ||
        closeIfOpen(DBChat::Instance()))
        return;
    KXHomeScence::Instance().exitGame();
}
