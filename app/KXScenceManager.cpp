// Screen creation order, screen switching and the back-key order of the client.
#include "app/KXScenceManager.h"

KXScenceManager& KXScenceManager::Create(engine::Node* parent) {
    if (KXScenceManager* existing = InstanceIfExists()) return *existing;
    return *new KXScenceManager(parent);
}

KXScenceManager::KXScenceManager(engine::Node* parent) {
    m_root = engine::Node::create();
    m_root->retain();
    if (parent) parent->addChild(m_root);
    init();
}

KXScenceManager::~KXScenceManager() {
    if (m_root) {
        m_root->removeFromParent();
        m_root->release();
    }
}

void KXScenceManager::init() {}

void KXScenceManager::addGameNode(engine::Node* node) {
    if (node && m_root) m_root->addChild(node, -1);
}

void KXScenceManager::HideAll() {}
void KXScenceManager::InSplashScence() { HideAll(); }
void KXScenceManager::InLogonScence() { HideAll(); }
void KXScenceManager::InHomeScence() { HideAll(); }
void KXScenceManager::GameBackScence() { InHomeScence(); }
void KXScenceManager::replay() { HideAll(); }
void KXScenceManager::InPlayerInfoScence() {}
void KXScenceManager::showUpdateTip() {}
void KXScenceManager::backToHome() {}
