// The scene manager: creates every screen once, in a fixed order, under one root node, and switches
// screens by visibility; also the back-key navigation of the lobby.
#pragma once

#include "app/shell/ScenceManagerBase.h"
#include "engine/scene/Node.h"
#include "ui/FvSingleton.h"
#include "ui/TimeManager.h"

class KXScenceManager : public ScenceManagerBase, public TimeNode, public FvSingleton<KXScenceManager> {
public:
    // Creates the root node under parent (none: a detached root, for tests) and every screen.
    static KXScenceManager& Create(engine::Node* parent);
    // Ends the scene manager and releases every screen, the game manager, the table and the user session
    // (at the program's end, and between tests); the next Create starts afresh.
    static void DestroyAll();
    explicit KXScenceManager(engine::Node* parent = nullptr);
    ~KXScenceManager() override;

    void GameBackScence() override;
    virtual void init();

    engine::Node* getRootNode() const { return m_root; }
    // The table view, above the home screen and below every dialog.
    void addGameNode(engine::Node* node);

    void HideAll();
    void InSplashScence();
    void InLogonScence();
    void InHomeScence() override;
    void replay() override;
    void InPlayerInfoScence() override;
    void showUpdateTip();
    void backToHome();

private:
    engine::Node* m_root = nullptr;
};
