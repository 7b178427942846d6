// The match lobby's shell screen: the session's match sink, which accepts every match message and changes
// nothing, and two layouts whose panels the buttons switch. No lobby layout opens it (nothing calls
// EnterScence). One process-wide node made by the scene manager; main thread only.
#pragma once

#include "engine/scene/Node.h"
#include "server/ServerItem.h"
#include "ui/FvSingleton.h"
#include "ui/WidgetUserInfo.h"

// Registers itself as the match sink of the process's game-server session, if there is one; every
// message has the interface's empty body.
class MatchSceneBase : public engine::Node, public IServerMatchSink {
public:
    ~MatchSceneBase() override;

protected:
    MatchSceneBase();
};

class MatchScene : public MatchSceneBase, public FvSingleton<MatchScene> {
public:
    static constexpr const char* kLayoutFile = "Script/MatchScene.xml";
    static constexpr const char* kPrivateLayoutFile = "Script/MatchPrivate.xml";

    MatchScene();

    void EnterScence();
    void hideAll();
    void HideAll() { hideAll(); }
    void defalutPrivate();
    bool widgetIsVisible();
    void sendMatchLogin();

    void Button_BiSai(engine::Node* node, WidgetUserInfo* info);
    void Button_BiSaiDetail0(engine::Node* node, WidgetUserInfo* info);
    void Button_BiSaiDetail1(engine::Node* node, WidgetUserInfo* info);
    void Button_BiSaiDetail2(engine::Node* node, WidgetUserInfo* info);
    void Button_BiSaiDetail3(engine::Node* node, WidgetUserInfo* info);
    void Button_QueWang(engine::Node* node, WidgetUserInfo* info);
    void Button_BaoMing(engine::Node* node, WidgetUserInfo* info);
    void Button_JiangLi(engine::Node* node, WidgetUserInfo* info);
    void Button_XiangQing(engine::Node* node, WidgetUserInfo* info);
    void Button_WoDeZhanJi(engine::Node* node, WidgetUserInfo* info);
};
