// The home screen: player data, marquee, head button and the back key.
#include "app/KXHomeScence.h"

#include "app/ImagicDownManager.h"
#include "app/KXScenceManager.h"
#include "app/ScriptTexts.h"
#include "app/shell/UserInfo.h"
#include "engine/Director.h"
#include "engine/scene/Actions.h"
#include "engine/scene/Event.h"
#include "engine/scene/EventDispatcher.h"
#include "game/mj/LSound.h"
#include "platform/JniFun.h"
#include "ui/PopScence.h"
#include "ui/Utility.h"
#include "ui/WidgetFun.h"
#include "ui/WidgetManager.h"

namespace {

// Serves both the HomeID label and the player card, so the two show the game ID in the same form.
std::string gameIdText() {
    return utility::paseInt(static_cast<int>(UserInfo::Instance().getGameID()), 6);
}

}  // namespace

// The layout is loaded by init before the sink and callbacks are registered, because upPlayerInfo
// writes to widgets of that layout.
KXHomeScence::KXHomeScence() {
    setName("KXHomeScence");
    init();
    CServerListData::shared()->SetServerListDataSink(this);
    UserInfo::Instance().addUpPlayerInfoCB(this, &KXHomeScence::upPlayerInfo);
    UserInfo::Instance().addLoginSucessCB(this, &KXHomeScence::LogonSucess);
}

KXHomeScence::~KXHomeScence() {
    // A null list is skipped; otherwise the sink is cleared so the list keeps no pointer to a
    // destroyed screen.
    if (CServerListData* list = CServerListData::existing()) list->SetServerListDataSink(nullptr);
}

void KXHomeScence::init() {
    WidgetManager::Instance().loadLayout(kLayoutFile, this);
    app::applyScriptTexts(this);
    m_marqueeIndex = 0;
    WidgetManager::Instance().addButtonCB("Button_HomeHead", this, &KXHomeScence::Button_HomeHead);
    auto* listener = engine::EventListenerKeyboard::create();
    // Acts on key release and only while this screen is visible, so a hidden home screen leaves
    // the back key alone.
    listener->onKeyReleased = [this](engine::KeyCode key, engine::Event*) {
        if (key == engine::KeyCode::Back && isVisible()) KXScenceManager::Instance().backToHome();
    };
    engine::Director::instance().eventDispatcher().addEventListenerWithSceneGraphPriority(listener, this);
}

void KXHomeScence::EnterScence() {
    upPlayerInfo();
    LSound::playBGM(kMusic);
}

// Plain decimal without grouping: 1234567 becomes "1234567", and a negative balance keeps its
// minus sign.
std::string KXHomeScence::cardText(int64_t insure) {
    return std::to_string(insure);
}

// Runs on entering the screen and as a UserInfo callback. It reads all values afresh from
// UserInfo, so it can be repeated at will.
void KXHomeScence::upPlayerInfo() {
    UserInfo& user = UserInfo::Instance();
    WidgetFun::setText(this, "HomeID", gameIdText());
    WidgetFun::setText(this, "HomeName", user.getUserNicName());
    WidgetFun::setText(this, "HomeFangKa", cardText(user.getUserInsure()));
    ImagicDownManager::Instance().addDown(WidgetFun::getChildWidget(this, "HeadImagic"), user.getHeadHttp(),
                                          user.getUserID(), true);
}

// Called by UserInfo after a logon; it requests the account info and leaves the labels to
// upPlayerInfo.
void KXHomeScence::LogonSucess() {
    UserInfo::Instance().reqAccountInfo(0);
}

void KXHomeScence::Button_HomeHead(engine::Node*, WidgetUserInfo*) {
    UserInfo& user = UserInfo::Instance();
    PopScence::Instance().showIPInfo(user.getUserNicName(), gameIdText(), user.getUserIP(),
                                     user.getHeadHttp(), user.getUserInsure(), user.getUserID());
}

void KXHomeScence::exitGame() {
    JniFun::exitGame();
}

void KXHomeScence::ShowPaoMaDeng(const std::vector<std::string>& texts) {
    WidgetFun::setVisible(this, "paomadeng", true);
    m_marqueeTexts = texts;
    // A new list starts from its first text: an index kept from a longer list would skip a shorter one.
    m_marqueeIndex = 0;
    // With an empty list nothing new starts. A text already scrolling finishes its run, after
    // which runningOver finds no successor and hides the label.
    const std::string text = PopSpeakerTxt();
    if (text.empty()) return;
    runningSpeakerTxt(text);
}

// Returns the current text and advances with wrap-around: three texts give indexes 0, 1, 2, 0. The
// empty check also keeps the modulo from dividing by zero.
std::string KXHomeScence::PopSpeakerTxt() {
    if (m_marqueeTexts.empty() || m_marqueeIndex >= m_marqueeTexts.size()) return {};
    std::string text = m_marqueeTexts[m_marqueeIndex];
    m_marqueeIndex = (m_marqueeIndex + 1) % m_marqueeTexts.size();
    return text;
}

void KXHomeScence::runningSpeakerTxt(const std::string& text) {
    engine::Node* label = WidgetFun::getChildWidget(this, "SysSpeakerTxt");
    if (!label) return;
    WidgetFun::setTextStr(label, text);
    label->setVisible(true);
    label->setPosition({kMarqueeWidth, 0});
    // Measured after the text is set, because the width decides distance and time: a 400-wide text
    // travels 1200 units in 10 seconds and ends at x = -400.
    const float width = label->getContentSize().width;
    // A new list can arrive in mid-scroll; without this the old move and its completion callback
    // would run beside the new ones.
    label->stopAllActions();
    auto* move =
        engine::MoveBy::create((width + kMarqueeWidth) / kMarqueeSpeed, {-(width + kMarqueeWidth), 0});
    // This callback keeps the marquee going: runningOver fetches the next text and starts another
    // run, repeating a single text endlessly.
    auto* over = engine::CallFunc::create([this, label] { runningOver(label); });
    label->runAction(engine::Sequence::create({move, over}));
}

void KXHomeScence::runningOver(engine::Node* node) {
    const std::string text = PopSpeakerTxt();
    if (!text.empty()) {
        runningSpeakerTxt(text);
        return;
    }
    // Hides the label but leaves the "paomadeng" bar as it is.
    if (node) node->setVisible(false);
}
