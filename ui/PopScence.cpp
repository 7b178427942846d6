// The pop-up node: its layout, its three panels and the answers of its buttons.
#include "ui/PopScence.h"

#include "ui/Utility.h"
#include "ui/WidgetFun.h"
#include "ui/WidgetManager.h"

namespace {

// Runs a node with three panels: each show call hides all of them, fills in its own panel's texts
// and makes that panel visible. The two text panels share one stored pair of callbacks, which
// their buttons consume. A button handler first starts the closing animation and then hands the
// pair to answer, which runs one callback and drops the other.
constexpr const char* kAccessPlane = "AccessPlane";
constexpr const char* kZuoBiTipPlane = "ZuoBiTipPlane";
constexpr const char* kPlayerInfoPlane = "PlayerInfoPlane";
// hidePanels and widgetIsVisible both walk this list, so a panel left out of it would neither be
// hidden nor count as open.
constexpr const char* kPanels[] = {kAccessPlane, kZuoBiTipPlane, kPlayerInfoPlane};

}  // namespace

PopScence::PopScence() {
    setName("PopScence");
    setLocalZOrder(kZOrder);
    if (!WidgetManager::Instance().loadLayout(kLayoutFile, this))
        utility::log("PopScence: layout %s not read", kLayoutFile);
    hidePanels();
    WidgetManager& widgets = WidgetManager::Instance();
    widgets.addButtonCB("Button_PopAccess", this, &PopScence::Button_PopAccess);
    widgets.addButtonCB("Button_PopCancel", this, &PopScence::Button_PopCancel);
    widgets.addButtonCB("Button_JieSanFangJian", this, &PopScence::Button_JieSanFangJian);
}

PopScence::~PopScence() = default;

void PopScence::hidePanels() {
    for (const char* panel : kPanels) {
        engine::Node* node = WidgetFun::getChildWidget(this, panel);
        // A panel is absent when the layout could not be read; the remaining ones are still
        // handled.
        if (!node) continue;
        // A closing animation still running would otherwise hide the panel after it was opened again.
        node->stopAllActions();
        // Stopping an action leaves the scale wherever it had got to, so full size is restored for
        // the next opening.
        node->setScale(1);
        node->setVisible(false);
    }
}

void PopScence::open(const char* panel, const char* textWidget, const std::string& text, Callback confirm,
                     Callback cancel) {
    hidePanels();
    // Both are assigned even when empty, so a pop-up without a cancel callback does not inherit
    // the previous one's.
    m_confirm = std::move(confirm);
    m_cancel = std::move(cancel);
    WidgetFun::setTextStr(this, textWidget, text);
    // Open from this call on (the animation's first step comes with the next frame), so that the back
    // key and HideAll see it at once.
    WidgetFun::setVisible(this, panel, true);
    WidgetFun::ActionStart(this, panel);
}

void PopScence::showAccessPlane(const std::string& text, Callback confirm, Callback cancel) {
    open(kAccessPlane, "AccessTxt", text, std::move(confirm), std::move(cancel));
}

void PopScence::showZuoBiTipPlane(const std::string& text, Callback confirm, Callback cancel) {
    open(kZuoBiTipPlane, "ZuoBiTxt", text, std::move(confirm), std::move(cancel));
}

void PopScence::showIPInfo(const std::string& name, const std::string& id, const std::string& ip,
                           const std::string& headUrl, int64_t cards, uint32_t userId) {
    hidePanels();
    engine::Node* card = WidgetFun::getChildWidget(this, kPlayerInfoPlane);
    WidgetFun::setVisible(card, true);
    WidgetFun::setTextStr(card, "PopName", name);
    WidgetFun::setTextStr(card, "PopID", id);
    WidgetFun::setTextStr(card, "PopIP", ip);
    WidgetFun::setTextStr(card, "PopFangKa", std::to_string(cards));
    engine::Node* head = WidgetFun::getChildWidget(card, "HeadImagic");
    // Set before the download, so the card does not show the previous player's picture while the
    // new one loads.
    WidgetFun::setImagic(head, kDefaultHead, true);
    if (m_headImageSink && head) m_headImageSink->addDown(head, headUrl, userId, true);
}

// Unlike the buttons, this closes the pop-up without running either callback.
void PopScence::HideAll() {
    hidePanels();
    m_confirm = nullptr;
    m_cancel = nullptr;
}

bool PopScence::widgetIsVisible() {
    for (const char* panel : kPanels)
        if (engine::Node* node = WidgetFun::getChildWidget(this, panel); node && node->isVisible())
            return true;
    return false;
}

void PopScence::answer(Callback& chosen, Callback& other) {
    // Moved to a local and both members cleared before the call, because the call may reach open,
    // which stores new callbacks; clearing afterwards would wipe those.
    Callback call = std::move(chosen);
    // A moved-from std::function has an unspecified state, so it is emptied explicitly.
    chosen = nullptr;
    other = nullptr;
    if (call) call();
}

void PopScence::Button_PopAccess(engine::Node*, WidgetUserInfo*) {
    // Closing starts before the answer; in the other order it would close a panel that the answer
    // had just opened.
    WidgetFun::ActionEnd(this, kAccessPlane);
    answer(m_confirm, m_cancel);
}

void PopScence::Button_PopCancel(engine::Node*, WidgetUserInfo*) {
    WidgetFun::ActionEnd(this, kZuoBiTipPlane);
    // The arguments are swapped here: cancel runs and confirm is dropped unrun.
    answer(m_cancel, m_confirm);
}

void PopScence::Button_JieSanFangJian(engine::Node*, WidgetUserInfo*) {
    WidgetFun::ActionEnd(this, kZuoBiTipPlane);
    // Hidden before the answer runs, so that a warning the answer opens again stays open.
    WidgetFun::setVisible(this, kZuoBiTipPlane, false);
    answer(m_confirm, m_cancel);
}
