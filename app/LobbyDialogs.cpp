// The small dialogs: panels shown and hidden by name, the volumes and their store, the notices, sharing.
#include "app/LobbyDialogs.h"

#include <SDL.h>

#include <charconv>

#include "app/KXPrivateScenceKX.h"
#include "app/KXScenceManager.h"
#include "app/MissionWeiXin.h"
#include "app/ScriptTexts.h"
#include "engine/Director.h"
#include "engine/Log.h"
#include "engine/Settings.h"
#include "engine/widgets/ListView.h"
#include "game/mj/LSound.h"
#include "ui/NoticeMsg.h"
#include "ui/ScriptData.h"
#include "ui/SliderMenu.h"
#include "ui/WidgetFun.h"
#include "ui/WidgetManager.h"

namespace {

// Anything that is not a SliderMenu, a null node included, reads as 0, so a volume callback fired
// from another kind of widget mutes that volume instead of failing.
float sliderValue(engine::Node* node) {
    auto* slider = dynamic_cast<SliderMenu*>(node);
    return slider ? slider->getValue() : 0.0f;
}

}  // namespace

// ---- LobbyDialog
// --------------------------------------------------------------------------------------------

LobbyDialog::LobbyDialog(const char* name, const char* layoutFile, std::initializer_list<const char*> panels)
    : m_panels(panels.begin(), panels.end()) {
    // The order matters: captions can only be filled, and panels only be found by name, once the
    // layout has been loaded under this node. m_panels is already set by the initializer list, so
    // the closing hideAll covers each panel, and a dialog starts closed whatever visibility its
    // layout gives.
    setName(name);
    WidgetManager::Instance().loadLayout(layoutFile, this);
    app::applyScriptTexts(this);
    hideAll();
}

void LobbyDialog::hideAll() {
    for (const std::string& panel : m_panels) WidgetFun::setVisible(this, panel, false);
    // The node itself too, so that nothing of a closed dialog counts as a screen on top.
    setVisible(false);
}

// Open means that the node and at least one listed panel are both visible. A dialog whose panel
// was hidden alone, as Button_SetClose does, therefore counts as closed although its node is still
// visible, and the back key passes on to the next screen.
bool LobbyDialog::widgetIsVisible() {
    if (!isVisible()) return false;
    for (const std::string& panel : m_panels)
        if (WidgetFun::isWidgetVisble(this, panel)) return true;
    return false;
}

// The node has to be shown along with the panel, because hideAll hides both. Other panels of the
// dialog are left as they are.
void LobbyDialog::showPanel(const char* panel) {
    setVisible(true);
    WidgetFun::setVisible(this, panel, true);
}

// ---- Settings
// -----------------------------------------------------------------------------------------------

KXSetScence::KXSetScence() : LobbyDialog("KXSetScence", kLayoutFile, {"SetPlane"}) {
    // The stored volumes are applied to LSound at construction, before the panel is ever opened; a
    // missing key means full volume, 1.0. saveSettings writes back what LSound reports, so without
    // this step the first save would replace the player's stored values.
    engine::Settings& settings = engine::Settings::instance();
    m_music = settings.getFloat(kMusicKey, 1.0f);
    m_effect = settings.getFloat(kEffectKey, 1.0f);
    LSound::setBGMVolume(m_music);
    LSound::setEffectVolume(m_effect);
    WidgetManager& widgets = WidgetManager::Instance();
    widgets.addButtonCB("Button_SheZhi", this, &KXSetScence::Button_SheZhi);
    widgets.addButtonCB("Button_YouXiSheZhi", this, &KXSetScence::Button_YouXiSheZhi);
    widgets.addButtonCB("Button_Music", this, &KXSetScence::Button_Music);
    widgets.addButtonCB("Button_Effect", this, &KXSetScence::Button_Effect);
    widgets.addButtonCB("Button_SetClose", this, &KXSetScence::Button_SetClose);
    widgets.addButtonCB("Button_DismissPrivate_Set", this, &KXSetScence::Button_DismissPrivate_Set);
    widgets.addButtonCB("Button_SetTuiChu", this, &KXSetScence::Button_SetTuiChu);
}

// This query has a side effect: asking while the panel is open also stores the volumes. The back
// key relies on it, since closeIfOpen calls this first and then hideAll, and so never passes
// through Button_SetClose. Calls made while the panel is closed write nothing.
bool KXSetScence::widgetIsVisible() {
    const bool visible = LobbyDialog::widgetIsVisible();
    if (visible) saveSettings();
    return visible;
}

void KXSetScence::Button_SheZhi(engine::Node*, WidgetUserInfo*) {
    open(false);
}
void KXSetScence::Button_YouXiSheZhi(engine::Node*, WidgetUserInfo*) {
    open(true);
}

// One panel serves two places: opened from the table it offers Button_DismissPrivate_Set, opened
// from elsewhere Button_SetTuiChu, never both. The progress bars and the sliders are both set from
// the stored values, so they agree when the panel appears.
void KXSetScence::open(bool fromTable) {
    showPanel("SetPlane");
    WidgetFun::setVisible(this, "Button_DismissPrivate_Set", fromTable);
    WidgetFun::setVisible(this, "Button_SetTuiChu", !fromTable);
    engine::Settings& settings = engine::Settings::instance();
    const float music = settings.getFloat(kMusicKey, 1.0f);
    const float effect = settings.getFloat(kEffectKey, 1.0f);
    WidgetFun::setProgress(this, "Progress_Music", music, 1.0f);
    WidgetFun::setProgress(this, "Progress_Effect", effect, 1.0f);
    WidgetFun::setSliderMenuActValue(this, "Button_Music", music);
    WidgetFun::setSliderMenuActValue(this, "Button_Effect", effect);
}

void KXSetScence::Button_Music(engine::Node* node, WidgetUserInfo*) {
    setMusicValue(sliderValue(node));
}
void KXSetScence::Button_Effect(engine::Node* node, WidgetUserInfo*) {
    setEffectValue(sliderValue(node));
}

// Values under kMusicFloor snap to 0, so the low end of the slider is true silence; effects have
// no such floor. The change is heard at once but reaches the settings only through saveSettings.
void KXSetScence::setMusicValue(float value) {
    if (value < kMusicFloor) value = 0;
    m_music = value;
    LSound::setBGMVolume(value);
    WidgetFun::setProgress(this, "Progress_Music", value, 1.0f);
}

void KXSetScence::setEffectValue(float value) {
    m_effect = value;
    LSound::setEffectVolume(value);
    WidgetFun::setProgress(this, "Progress_Effect", value, 1.0f);
}

// The values come from LSound rather than from m_music and m_effect, so what is stored is the
// volume actually in force. Both keys are set before the single flush.
void KXSetScence::saveSettings() {
    engine::Settings& settings = engine::Settings::instance();
    settings.setFloat(kEffectKey, LSound::getEffectVolume());
    settings.setFloat(kMusicKey, LSound::getBGMVolume());
    settings.flush();
}

// Saves first, then hides only the panel and not the node; widgetIsVisible checks the panel too,
// so that is enough to count as closed.
void KXSetScence::Button_SetClose(engine::Node*, WidgetUserInfo*) {
    saveSettings();
    WidgetFun::setVisible(this, "SetPlane", false);
}

// The settings panel is saved and closed before the private-room screen takes over the dismissal.
// Neither handler is given a node or user info here, so both must work with null arguments.
void KXSetScence::Button_DismissPrivate_Set(engine::Node*, WidgetUserInfo*) {
    Button_SetClose(nullptr, nullptr);
    KXPrivateScenceKX::Instance().Button_DismissPrivate(nullptr, nullptr);
}

// The volumes are saved before the switch, and restWeiXin runs before the logon screen is entered.
// InLogonScence then hides the remaining screens itself.
void KXSetScence::Button_SetTuiChu(engine::Node*, WidgetUserInfo*) {
    Button_SetClose(nullptr, nullptr);
    MissionWeiXin::Instance().restWeiXin();
    KXScenceManager::Instance().InLogonScence();
}

// ---- News
// ---------------------------------------------------------------------------------------------------

KXNewsScence::KXNewsScence()
    : LobbyDialog("KXNewsScence", kLayoutFile, {"NewsPlane"}),
      m_mission(std::make_unique<CGPublicNoticMission>(ScriptData<std::string>("address").Value().c_str(),
                                                       ScriptData<int>("Port").Value())) {
    m_mission->setMissionSink(this);
    WidgetManager& widgets = WidgetManager::Instance();
    widgets.addButtonCB("Button_GongGao", this, &KXNewsScence::Button_GongGao);
    widgets.addButtonCB("Button_NewsShow", this, &KXNewsScence::Button_NewsShow);
    widgets.addButtonCB("Button_XiaoXi", this, &KXNewsScence::Button_XiaoXi);
}

// The mission is told to forget this sink while the object is still whole, so no notice result can
// be delivered to a dialog being destroyed.
KXNewsScence::~KXNewsScence() {
    m_mission->setMissionSink(nullptr);
}

// Each opening starts on tab 0, whichever tab was shown last, and so requests that notice again
// unless 0 is the fixed tab.
void KXNewsScence::EnterScence() {
    showPanel("NewsPlane");
    showNews(0);
}

void KXNewsScence::Button_GongGao(engine::Node*, WidgetUserInfo*) {
    EnterScence();
}

void KXNewsScence::Button_NewsShow(engine::Node*, WidgetUserInfo* info) {
    const std::string text = WidgetFun::getUserInfoValue(info, "Idex");
    int tab = -1;
    // The whole text must be a number: "2" selects tab 2, while "2x" parses as 2 but stops before
    // the end and is ignored, as is an empty text. A parsed value outside the tabs, such as "-1",
    // is turned away by showNews.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), tab);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return;
    showNews(tab);
}

void KXNewsScence::Button_XiaoXi(engine::Node*, WidgetUserInfo*) {}

// Exactly one of the panels NewsPlane0 to NewsPlane(kTabs - 1) stays visible. The fixed tab keeps
// its layout text and sends no request. For the others the request key is also the name of the
// text widget to fill: tab 1 asks for KX_NEWS_TXT_1, and onGPPublicNoticeResult writes the answer
// into the widget of that name.
void KXNewsScence::showNews(int tab) {
    if (tab < 0 || tab >= kTabs) return;
    for (int i = 0; i < kTabs; ++i) WidgetFun::setVisible(this, "NewsPlane" + std::to_string(i), i == tab);
    if (tab == kFixedTab) return;
    m_mission->PublicNotice("KX_NEWS_TXT_" + std::to_string(tab));
}

// A failure that brings its own text shows that text; only a failure without one falls back to the
// NetError string. A success with null or empty text clears the widget.
void KXNewsScence::onGPPublicNoticeResult(std::string key, int code, const char* text) {
    std::string shown = text ? text : "";
    if (code != 0 && shown.empty()) shown = utility::getScriptString("NetError");
    engine::Log::writef(engine::LogLevel::Info, "KXNewsScence: notice %s code %d, %zu bytes", key.c_str(),
                        code, shown.size());
    // The key decides where the text goes, not the tab now open, so an answer arriving after a tab
    // change still lands in its own panel. A key with no widget in the layout is dropped.
    if (WidgetFun::getChildWidget(this, key)) WidgetFun::setText(this, key, shown);
}

// ---- One-panel tips
// -----------------------------------------------------------------------------------------

DBExitTips::DBExitTips() : LobbyDialog("DBExitTips", "Script/DBTuiChuTiShi.xml", {"TuiChuPlane"}) {
    WidgetManager& widgets = WidgetManager::Instance();
    widgets.addButtonCB("Button_HomeExit", this, &DBExitTips::Button_HomeExit);
    widgets.addButtonCB("Button_TuiChu", this, &DBExitTips::Button_TuiChu);
    widgets.addButtonCB("Button_FanHui", this, &DBExitTips::Button_FanHui);
}

// This only asks the question; the program ends in Button_TuiChu, while Button_FanHui just closes
// the panel.
void DBExitTips::Button_HomeExit(engine::Node*, WidgetUserInfo*) {
    showPanel("TuiChuPlane");
}

void DBExitTips::Button_TuiChu(engine::Node*, WidgetUserInfo*) {
    hideAll();
    engine::Log::writef(engine::LogLevel::Info, "DBExitTips: exit");
    engine::Director::instance().end();
}

void DBExitTips::Button_FanHui(engine::Node*, WidgetUserInfo*) {
    hideAll();
}

DBNewTips::DBNewTips() : LobbyDialog("DBNewTips", "Script/DBXiaoXi.xml", {"XiaoXiPlane"}) {
    WidgetManager::Instance().addButtonCB("Button_XiaoXi", this, &DBNewTips::Button_XiaoXi);
}

// The text is set again at each opening and is the same script string each time; nothing is
// requested from a server.
void DBNewTips::Button_XiaoXi(engine::Node*, WidgetUserInfo*) {
    showPanel("XiaoXiPlane");
    WidgetFun::setText(this, "XiaoXiTiShi", utility::getScriptString("XiaoXi_None"));
}

DBBuyCardTips::DBBuyCardTips()
    : LobbyDialog("DBBuyCardTips", "Script/DBChongZhiTiShi.xml", {"ChongZhiPlane"}) {
    WidgetManager::Instance().addButtonCB("Button_ChongZhi", this, &DBBuyCardTips::Button_ChongZhi);
}

// The layout holds two alternative parts, and each opening selects "chongzhi" over "tishi" before
// the text is filled in.
void DBBuyCardTips::Button_ChongZhi(engine::Node*, WidgetUserInfo*) {
    showPanel("ChongZhiPlane");
    WidgetFun::setVisible(this, "chongzhi", true);
    WidgetFun::setVisible(this, "tishi", false);
    WidgetFun::setText(this, "ChongZhiTiShi", utility::getScriptString("BuyTip_Server"));
}

DBShareWinxin::DBShareWinxin() : LobbyDialog("DBShareWinxin", "Script/DBFenXiang.xml", {"FenXiangPlane"}) {
    WidgetManager& widgets = WidgetManager::Instance();
    widgets.addButtonCB("Button_FengXiang", this, &DBShareWinxin::Button_FengXiang);
    widgets.addButtonCB("Button_Qun", this, &DBShareWinxin::Button_Qun);
    widgets.addButtonCB("Button_PengYouQuan", this, &DBShareWinxin::Button_PengYouQuan);
}

void DBShareWinxin::Button_FengXiang(engine::Node*, WidgetUserInfo*) {
    showPanel("FenXiangPlane");
}
void DBShareWinxin::Button_Qun(engine::Node*, WidgetUserInfo*) {
    share(0);
}
void DBShareWinxin::Button_PengYouQuan(engine::Node*, WidgetUserInfo*) {
    share(1);
}

// Both share buttons send the same url, title and description and differ only in scene: 0 from
// Button_Qun, 1 from Button_PengYouQuan.
void DBShareWinxin::share(int scene) {
    const std::string url = utility::getScriptString("ShareWeiXinUrl");
    const std::string title = utility::getScriptString("ShareWeiXinTitel");
    const std::string description = utility::getScriptString("ShareWeiXinDesc");
    MissionWeiXin::Instance().shareUrlWeiXin(url, title, description, scene);
    // No chat program takes it on the desktop: the text goes to the clipboard to be pasted anywhere (only
    // with a window; headless there is no clipboard).
    const std::string text = title + " " + description + " " + url;
    // The video check stands first so that the clipboard is not touched without a window.
    // SDL_SetClipboardText returns 0 on success, so the "copied" notice appears only when the text
    // really is there.
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0 && SDL_SetClipboardText(text.c_str()) == 0)
        NoticeMsg::Instance().ShowTopMsgByScript("Share_Copied");
}

KXHelpScence::KXHelpScence() : LobbyDialog("KXHelpScence", "Script/KXHelpScence.xml", {"HelpPlane"}) {
    WidgetManager::Instance().addButtonCB("Button_WanFaGuiZhe", this, &KXHelpScence::Button_WanFaGuiZhe);
    // Runs once, after the base constructor has loaded the layout; a second run would wrap the
    // text in another item.
    listTheRules();
}

void KXHelpScence::listTheRules() {
    auto* list = dynamic_cast<engine::ListView*>(WidgetFun::getChildWidget(this, "HelpList"));
    // HelpTxt is looked up inside the list only, so a missing list and a missing text both end in
    // the one null check below. The dialog then still opens, with its layout unchanged.
    engine::Node* text = list ? WidgetFun::getChildWidget(list, "HelpTxt") : nullptr;
    if (!text) {
        engine::Log::write(engine::LogLevel::Warn,
                           "KXHelpScence: the layout has no \"HelpList\" with \"HelpTxt\"");
        return;
    }
    // A list scrolls its items only: the text moves into an item of its own size, its top left at the
    // item's.
    text->retain();
    // Removing the text drops its parent's reference, which may be the last one. The retain above
    // keeps it alive until the item has taken its own reference in addChild, and the release then
    // balances that retain.
    text->removeFromParent();
    engine::Widget* item = engine::Widget::create();
    // The empty item has no size of its own, so it takes the text's; the list needs it to know how
    // far it can scroll.
    item->setContentSize(text->getContentSize());
    text->setAnchorPoint({0, 0});
    text->setPosition(0, 0);
    item->addChild(text);
    text->release();
    list->pushBackCustomItem(item);
    // The list is laid out with the new item first and moved to its top afterwards, so the rules
    // start at their first line.
    list->refreshView();
    list->jumpToTop();
}

void KXHelpScence::Button_WanFaGuiZhe(engine::Node*, WidgetUserInfo*) {
    showPanel("HelpPlane");
}

AboutScene::AboutScene() : LobbyDialog("AboutScene", "Script/About.xml", {"AboutPlane"}) {
    WidgetManager::Instance().addButtonCB("Button_About", this, &AboutScene::Button_About);
}

// The version text is built from the compiled-in MJ_CLIENT_VERSION and the About_Version script
// string at each opening.
void AboutScene::EnterScence() {
    showPanel("AboutPlane");
    WidgetFun::setText(this, "AboutVersionTxt",
                       utility::getScriptReplaceValueStr("About_Version", MJ_CLIENT_VERSION));
}
// Despite its name this button closes the panel; opening goes through EnterScence.
void AboutScene::Button_About(engine::Node*, WidgetUserInfo*) {
    hideAll();
}
