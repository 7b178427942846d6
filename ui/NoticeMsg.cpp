// The notice node: its layout, the fade of the middle notice and the slide of the banner.
#include "ui/NoticeMsg.h"

#include "engine/scene/Actions.h"
#include "ui/ScriptData.h"
#include "ui/ScriptedActions.h"
#include "ui/Utility.h"
#include "ui/WidgetFun.h"
#include "ui/WidgetManager.h"

namespace {

// Shows two kinds of message on widgets looked up by these names, which must match the layout. The
// middle notice fades its back and two texts through runNotice, one sequence per node; the banner
// slides its back out and home again. The script variants only resolve a key to text, with
// replacement values where given, and pass it to the same two methods.
constexpr const char* kNoticeBack = "NoticeMsgBack";
constexpr const char* kNoticeText1 = "NoticeMsg1";
constexpr const char* kNoticeText2 = "NoticeMsg2";
constexpr const char* kTopBack = "TopNoticeMsgBack";
constexpr const char* kTopText = "TopMsg";

}  // namespace

NoticeMsg::NoticeMsg() {
    setName("NoticeMsg");
    setLocalZOrder(kZOrder);
    if (!WidgetManager::Instance().loadLayout(kLayoutFile, this))
        utility::log("NoticeMsg: layout %s not read", kLayoutFile);
    // Runs even when the layout was not read; the names hidden here are shown again when a message
    // arrives.
    for (const char* name : {kNoticeBack, kNoticeText1, kNoticeText2, kTopBack})
        WidgetFun::setVisible(this, name, false);
}

void NoticeMsg::runNotice(engine::Node* node) {
    if (!node) return;
    // A notice still running is dropped first, so its remaining fade-out and final VisibleAction
    // cannot cut the new one short.
    node->stopAllActions();
    node->setVisible(true);
    node->setOpacity(0);
    node->runAction(engine::Sequence::create(
        {engine::FadeIn::create(kFadeSeconds), engine::DelayTime::create(kStaySeconds),
         engine::FadeOut::create(kFadeSeconds), VisibleAction::create(0, false)}));
}

void NoticeMsg::ShowNoticeMsg(const std::string& text) {
    WidgetFun::setTextStr(this, kNoticeText1, text);
    WidgetFun::setTextStr(this, kNoticeText2, text);
    for (const char* name : {kNoticeBack, kNoticeText1, kNoticeText2})
        runNotice(WidgetFun::getChildWidget(this, name));
}

void NoticeMsg::ShowTopMsg(const std::string& text) {
    WidgetFun::setTextStr(this, kTopText, text);
    // Looked up after the text is set, so a missing back skips only the slide.
    engine::Node* back = WidgetFun::getChildWidget(this, kTopBack);
    if (!back) return;
    back->setVisible(true);
    const float height = back->getContentSize().height;
    back->stopAllActions();
    // The targets are absolute: the banner moves to minus its own height, stays, and returns to 0.
    // A message arriving in mid-slide therefore continues from the current position and still ends
    // at the same places.
    back->runAction(engine::Sequence::create({engine::MoveTo::create(kFadeSeconds, engine::Vec2(0, -height)),
                                              engine::DelayTime::create(kStaySeconds),
                                              engine::MoveTo::create(kFadeSeconds, engine::Vec2(0, 0)),
                                              VisibleAction::create(0, false)}));
}

void NoticeMsg::ShowNoticeMsgByScript(std::string_view key) {
    ShowNoticeMsg(utility::getScriptString(key));
}

void NoticeMsg::ShowTopMsgByScript(std::string_view key) {
    ShowTopMsg(utility::getScriptString(key));
}

void NoticeMsg::ShowTopMsgByScript(std::string_view key, std::string_view first) {
    ShowTopMsg(utility::getScriptReplaceValueStr(key, first));
}

void NoticeMsg::ShowTopMsgByScript(std::string_view key, std::string_view first, std::string_view second) {
    ShowTopMsg(utility::getScriptReplaceValueStr(key, first, second));
}
