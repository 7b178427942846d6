// The match shell's panels and buttons.
#include "match/MatchScene.h"

#include "ui/WidgetFun.h"
#include "ui/WidgetManager.h"

// Runs a screen of panels that are all loaded at construction and from then on only shown or
// hidden. The base class ties the object's lifetime to the session's match sink. EnterScence opens
// the main panel, the buttons add further panels on top of it, and hideAll returns to the closed
// state in which the constructor leaves the screen.
MatchSceneBase::MatchSceneBase() {
    if (IServerItem* session = IServerItem::get()) session->SetServerMatchSink(this);
}

// Takes the sink back so that the session keeps no pointer to a destroyed object. The session is
// looked up afresh, as there may be none by now.
MatchSceneBase::~MatchSceneBase() {
    if (IServerItem* session = IServerItem::get()) session->SetServerMatchSink(nullptr);
}

MatchScene::MatchScene() {
    setName("MatchScene");
    WidgetManager& widgets = WidgetManager::Instance();
    widgets.loadLayout(kLayoutFile, this);
    widgets.loadLayout(kPrivateLayoutFile, this);
    widgets.addButtonCB("Button_BiSai", this, &MatchScene::Button_BiSai);
    widgets.addButtonCB("Button_BiSaiDetail0", this, &MatchScene::Button_BiSaiDetail0);
    widgets.addButtonCB("Button_BiSaiDetail1", this, &MatchScene::Button_BiSaiDetail1);
    widgets.addButtonCB("Button_BiSaiDetail2", this, &MatchScene::Button_BiSaiDetail2);
    widgets.addButtonCB("Button_BiSaiDetail3", this, &MatchScene::Button_BiSaiDetail3);
    widgets.addButtonCB("Button_QueWang", this, &MatchScene::Button_QueWang);
    widgets.addButtonCB("Button_BaoMing", this, &MatchScene::Button_BaoMing);
    widgets.addButtonCB("Button_JiangLi", this, &MatchScene::Button_JiangLi);
    widgets.addButtonCB("Button_XiangQing", this, &MatchScene::Button_XiangQing);
    widgets.addButtonCB("Button_WoDeZhanJi", this, &MatchScene::Button_WoDeZhanJi);
    hideAll();
}

// Shows the node and the main panel; the other panels wait for their buttons.
void MatchScene::EnterScence() {
    setVisible(true);
    WidgetFun::setVisible(this, "MatchPlane", true);
}

void MatchScene::hideAll() {
    WidgetFun::setVisible(this, "MatchPlane", false);
    WidgetFun::setVisible(this, "ChoicePlane", false);
    defalutPrivate();
    // The node too, so that nothing of a closed screen counts as a screen on top.
    setVisible(false);
}

// Closes the inner panels but leaves MatchPlane, ChoicePlane and the node alone; hideAll adds
// those.
void MatchScene::defalutPrivate() {
    WidgetFun::setVisible(this, "NoticePlane", false);
    WidgetFun::setVisible(this, "DetailPlane", false);
    WidgetFun::setVisible(this, "JiangLiPlane", false);
    WidgetFun::setVisible(this, "XiangQingPlane", false);
}

// Both have to be shown: a visible panel under a hidden node does not count.
bool MatchScene::widgetIsVisible() {
    return isVisible() && WidgetFun::isWidgetVisble(this, "MatchPlane");
}

void MatchScene::sendMatchLogin() {}

void MatchScene::Button_BiSai(engine::Node*, WidgetUserInfo*) {
    WidgetFun::setVisible(this, "ChoicePlane", true);
}

// The match server's logon would quick-sit the user at a table with no match flow behind it, so the
// detail only shows.
void MatchScene::Button_BiSaiDetail0(engine::Node*, WidgetUserInfo*) {
    WidgetFun::setVisible(this, "DetailPlane", true);
}

void MatchScene::Button_BiSaiDetail1(engine::Node*, WidgetUserInfo*) {}
void MatchScene::Button_BiSaiDetail2(engine::Node*, WidgetUserInfo*) {}
void MatchScene::Button_BiSaiDetail3(engine::Node*, WidgetUserInfo*) {}
void MatchScene::Button_QueWang(engine::Node*, WidgetUserInfo*) {}

void MatchScene::Button_BaoMing(engine::Node*, WidgetUserInfo*) {
    // The press disables its own button, a state that neither EnterScence nor hideAll touches.
    WidgetFun::setEnable(this, "Button_BaoMing", false);
}

void MatchScene::Button_JiangLi(engine::Node*, WidgetUserInfo*) {}
void MatchScene::Button_XiangQing(engine::Node*, WidgetUserInfo*) {}
void MatchScene::Button_WoDeZhanJi(engine::Node*, WidgetUserInfo*) {}
