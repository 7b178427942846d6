// The mahjong table: construction, the game-message handlers, the turn and its action buttons, the bao
// card, dice and the same-IP warning.
#include "game/mj/KXMJGameScence.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "app/shell/ScenceManagerBase.h"
#include "app/shell/UserInfo.h"
#include "engine/Log.h"
#include "engine/render/Label.h"
#include "engine/render/LabelBMFont.h"
#include "engine/scene/Actions.h"
#include "game/mj/GameLogic.h"
#include "game/mj/KXMJTouchScence.h"
#include "game/mj/LSound.h"
#include "plaza/GlobalUserInfo.h"
#include "ui/PopScence.h"
#include "ui/ScriptData.h"
#include "ui/Utility.h"
#include "ui/WidgetFun.h"
#include "ui/WidgetManager.h"

namespace {

// The buttons setCurrentPlayer hides before it lays out a new offer, so none stays from the
// previous one. KXMJButton_GuoAction is left out because every offer that gets as far as the
// layout shows it.
constexpr const char* kActionButtons[] = {
    "KXMJButton_TingAction",   "KXMJButton_HuAction",       "KXMJButton_XiaoHuAction",
    "KXMJButton_GangAction",   "KXMJButton_PengAction",     "KXMJButton_ChiAction",
    "KXMJButton_ZuoChiAction", "KXMJButton_ZhongChiAction", "KXMJButton_YouChiAction"};

// True for hand sizes of the form 3n+2: 14 cards with nothing laid down, then three fewer for each
// set that leaves the hand, as in 11 or 8. At 13 or 10 the hand is waiting for a draw.
bool mustDiscardCount(int count) {
    return count == 2 || count == 5 || count == 8 || count == 11 || count == 14;
}

}  // namespace

// The scene is built completely but hidden, and EnterScence shows it. As init runs inside the
// constructor, a subclass override of it would not be reached from here.
KXMJGameScence::KXMJGameScence() {
    setName("KXMJGameScence");
    setVisible(false);
    init();
}

KXMJGameScence::~KXMJGameScence() {
    // InstanceIfExists keeps teardown from creating the timer manager anew. Timers registered with
    // this scene must go before the object does, or they would fire on freed memory.
    TimeManager* timers = TimeManager::InstanceIfExists();
    if (timers) timers->removeByPoint(this);
    clearTalk();
    // The scene owns its four seats. The loop takes each pointer by reference so that the member
    // itself is cleared after the delete.
    for (KXMJPlayer*& seat : m_seats) {
        delete seat;
        seat = nullptr;
    }
}

// The lookup wants a mutable root, hence the const_cast, which lets const methods find widgets as
// well. A name may have no widget, so code that dereferences the result tests it first.
engine::Node* KXMJGameScence::widget(std::string_view name) const {
    return WidgetFun::getChildWidget(const_cast<KXMJGameScence*>(this), name);
}

// Order matters: the layout is loaded first because the seats, labels and buttons below look up
// its widgets by name. A layout that fails to load is logged and the setup continues.
bool KXMJGameScence::init() {
    WidgetManager& widgets = WidgetManager::Instance();
    if (!widgets.loadLayout(kLayoutFile, this))
        engine::Log::writef(engine::LogLevel::Warn, "KXMJGameScence: %s missing", kLayoutFile);
    hideZmwz();
    initPrivate();
    for (int view = 0; view < 4; ++view) {
        m_seats[size_t(view)] = new KXMJPlayer(view, widget("Player" + std::to_string(view)));
        // A redraw of the local hand frees the card nodes a touch may still hold.
        if (view == 0) m_seats[0]->setHandRedrawCallBack([this] { clearTouchSelection(); });
    }
    // These first calls also create the three labels, which the setters build on demand and attach
    // to layout nodes.
    setJiShiString("");
    setJuShuString("");
    setZhangString("");
    widgets.addButtonCB("KXMJButton_GameExit", this, [this](engine::Node* node, WidgetUserInfo* info) {
        Button_ExitGameBase(node, info);
    });
    widgets.addButtonCB("KXMJButton_Ready", this, &KXMJGameScence::KXMJButton_Ready);
    widgets.addButtonCB("KXMJButton_GuoAction", this, &KXMJGameScence::KXMJButton_GuoAction);
    widgets.addButtonCB("KXMJButton_GangAction", this, &KXMJGameScence::KXMJButton_GangAction);
    widgets.addButtonCB("KXMJButton_PengAction", this, &KXMJGameScence::KXMJButton_PengAction);
    widgets.addButtonCB("KXMJButton_ZuoChiAction", this, &KXMJGameScence::KXMJButton_ZuoChiAction);
    widgets.addButtonCB("KXMJButton_ZhongChiAction", this, &KXMJGameScence::KXMJButton_ZhongChiAction);
    widgets.addButtonCB("KXMJButton_YouChiAction", this, &KXMJGameScence::KXMJButton_YouChiAction);
    widgets.addButtonCB("KXMJButton_HuAction", this, &KXMJGameScence::KXMJButton_HuAction);
    widgets.addButtonCB("KXMJButton_XiaoHuAction", this, &KXMJGameScence::KXMJButton_XiaoHuAction);
    widgets.addButtonCB("KXMJButton_TingAction", this, &KXMJGameScence::KXMJButton_TingAction);
    widgets.addButtonCB("KXMJButtonAction_ShowCard", this, &KXMJGameScence::KXMJButtonAction_ShowCard);
    widgets.addButtonCB("KXMJButtonAction_ShowNext", this, &KXMJGameScence::KXMJButtonAction_ShowNext);
    widgets.addButtonCB("KXMJButton_JieSuanShare", this, &KXMJGameScence::KXMJButton_JieSuanShare);
    widgets.addButtonCB("KXMJButton_JieSuanStart", this, &KXMJGameScence::KXMJButton_JieSuanStart);
    widgets.addButtonCB("DBButton_JieSuanFengXiang", this, &KXMJGameScence::DBButton_JieSuanFengXiang);
    widgets.addButtonCB("KXMJButton_JieSuanClose", this, &KXMJGameScence::KXMJButton_JieSuanClose);
    initChat();

    // Wraps a member handler in the plain data-and-size callback that addNetCB takes, and
    // registers it under a readable name such as "KXMJGameScence::OnSubGameStart". A new server
    // message needs a handler and one more line below.
    auto add = [this](int sub, void (KXMJGameScence::*handler)(const void*, int), const char* name) {
        addNetCB(
            sub, this, [this, handler](const void* data, int size) { (this->*handler)(data, size); },
            std::string("KXMJGameScence::") + name);
    };
    add(KXMJ::SUB_S_GAME_START, &KXMJGameScence::OnSubGameStart, "OnSubGameStart");
    add(KXMJ::SUB_S_UPDATE_HUA, &KXMJGameScence::OnSubUpdateHua, "OnSubUpdateHua");
    add(KXMJ::SUB_S_HUA_CARD, &KXMJGameScence::onSubHuaCard, "onSubHuaCard");
    add(KXMJ::SUB_S_OUT_CARD, &KXMJGameScence::OnSubOutCard, "OnSubOutCard");
    add(KXMJ::SUB_S_SEND_CARD, &KXMJGameScence::OnSubSendCard, "OnSubSendCard");
    add(KXMJ::SUB_S_OPERATE_NOTIFY, &KXMJGameScence::OnSubOperateNotify, "OnSubOperateNotify");
    add(KXMJ::SUB_S_OPERATE_RESULT, &KXMJGameScence::OnSubOperateResult, "OnSubOperateResult");
    add(KXMJ::SUB_S_GAME_END, &KXMJGameScence::OnSubGameEnd, "OnSubGameEnd");
    add(KXMJ::SUB_S_TRUSTEE, &KXMJGameScence::OnSubTrustee, "OnSubTrustee");
    add(KXMJ::SUB_S_USER_CHI_HU, &KXMJGameScence::OnSubUserChiHu, "OnSubUserChiHu");
    add(KXMJ::SUB_S_GANG_SCORE, &KXMJGameScence::OnSubGangScore, "OnSubGangScore");
    add(KXMJ::SUB_S_CHANGE_BAO_PAI, &KXMJGameScence::OnSubChangeBaoPai, "OnSubChangeBaoPai");

    // The touch layer gets this scene as its target and sits at z-order 50, above children added
    // with a lower order.
    m_touchLayer = KXMJTouchScence::create(this);
    addChild(m_touchLayer, 50);
    WidgetFun::setVisible(widget("YouXi_GuiZe"), false);
    hideBaoPai();
    scheduleUpdate();
    showNumNode();
    updateReadyButton();
    return true;
}

void KXMJGameScence::setHeadImageSink(IPopHeadImageSink* sink) {
    for (KXMJPlayer* seat : m_seats) seat->setHeadImageSink(sink);
}

// The same scene object can be entered again after an exit, so this clears what the last visit
// left: the end plane is hidden and defaultState resets the seats, turn and buttons.
void KXMJGameScence::EnterScence() {
    setVisible(true);
    rearmExit();
    WidgetFun::setVisible(widget("GameKXMJPlane"), true);
    if (widget("PrivateEndPlane")) WidgetFun::setVisible(widget("PrivateEndPlane"), false);
    m_talkAllowed = true;
    defaultState();
    LSound::playBGM("sound/bg_music2.mp3");
}

void KXMJGameScence::HideAll() {
    WidgetFun::setVisible(widget("GameKXMJPlane"), false);
    WidgetFun::setVisible(widget("PrivateDismissPlane"), false);
    setVisible(false);
}

void KXMJGameScence::ExitGame() {
    // The close paths below all end here, so a second request has to be harmless: once the scene
    // has exited, nothing is torn down twice.
    if (hasExited()) return;
    clearTalk();
    HideAll();
    GameBase::ExitGame();
}

void KXMJGameScence::CloseGameClient() {
    ExitGame();
}

void KXMJGameScence::OnGFGameClose(int) {
    ExitGame();
}

// Allocates nothing: it binds the item to one of the four seats the scene already owns, so the
// caller must not delete the result. The local user is recognised by user ID rather than by chair,
// because viewOfChair needs the local player to be known before it can map chairs.
GamePlayer* KXMJGameScence::CreatePlayer(IClientUserItem* item) {
    KXMJPlayer* seat = item && item->GetUserID() == UserInfo::Instance().getUserID()
                           ? m_seats[0]
                           : getPlayerByChairID(item ? item->GetChairID() : 0);
    // A chair outside 0..3 has no view, so the local seat stands in and the result is not null.
    if (!seat) seat = m_seats[0];
    seat->setUserItem(item);
    return seat;
}

// Turns a server chair into a screen position relative to the local player, who is view 0. With
// the local player on chair 1, chair 0 gives (1-0+4)%4 = 1 and chair 2 gives (1-2+4)%4 = 3. Adding
// 4 keeps the remainder from going negative. A bad chair gives -1, and until the local player is
// known every valid chair gives 0.
int KXMJGameScence::viewOfChair(int chair) const {
    if (chair < 0 || chair >= 4) return -1;
    GamePlayer* self = getSelfGamePlayer();
    if (!self || !self->getUserItem()) return 0;
    return (int(self->GetChairID()) - chair + 4) % 4;
}

// Null means the chair number was out of range, so callers must check the result.
KXMJPlayer* KXMJGameScence::getPlayerByChairID(int chair) const {
    const int view = viewOfChair(chair);
    return view < 0 ? nullptr : m_seats[size_t(view)];
}

bool KXMJGameScence::handMustDiscard() const {
    return mustDiscardCount(getLocalPlayer()->getHandCardCount());
}

// The type is kept because defaultState passes it to hideHuaDisplay later, after the two mode
// signs are already hidden.
void KXMJGameScence::setGameType(int type) {
    m_gameType = type;
    showZmwz();
}

void KXMJGameScence::showZmwz() {
    // An unknown type leaves both signs as they are; 0 and 1 show exactly one of them.
    if (m_gameType != 0 && m_gameType != 1) return;
    WidgetFun::setVisible(widget("YouXi_SuZu"), m_gameType == 1);
    WidgetFun::setVisible(widget("YouXi_ZhiYou"), m_gameType == 0);
}

void KXMJGameScence::hideZmwz() {
    WidgetFun::setVisible(widget("YouXi_SuZu"), false);
    WidgetFun::setVisible(widget("YouXi_ZhiYou"), false);
}

void KXMJGameScence::showNumNode() {
    WidgetFun::setVisible(widget("GameKXMJPlane:TimeNode"), true);
}
void KXMJGameScence::hideNumNode() {
    WidgetFun::setVisible(widget("GameKXMJPlane:TimeNode"), false);
}

// Labels -------------------------------------------------------------------------------------------------

engine::Node* KXMJGameScence::makeLabel(const char* font, float width, engine::Node* parent) {
    engine::Node* label = engine::LabelBMFont::create("", font, 0, engine::TextHAlignment::Left);
    // Without the font file the text still has to be readable (and read back for the wall count).
    if (!label) label = engine::Label::createWithSystemFont("", "", width);
    // Without a parent the label is returned unattached, so nothing in the scene draws it.
    if (parent && label) parent->addChild(label);
    return label;
}

// The label is created on the first call and reused afterwards, so the per-frame update changes
// its text without building nodes. The two setters below work the same way.
void KXMJGameScence::setJiShiString(const std::string& text) {
    if (!m_countdownLabel) m_countdownLabel = makeLabel("fnt/jishiqi.fnt", 32, widget("ActPlayerLastTime"));
    WidgetFun::setTextStr(m_countdownLabel, text);
}

void KXMJGameScence::setJuShuString(const std::string& text) {
    if (!m_roundsLabel) m_roundsLabel = makeLabel("fnt/jushu.fnt", 24, widget("RoomNum"));
    WidgetFun::setTextStr(m_roundsLabel, text);
}

void KXMJGameScence::setZhangString(const std::string& text) {
    if (!m_wallLabel) m_wallLabel = makeLabel("fnt/jushu.fnt", 24, widget("LastCardCout"));
    WidgetFun::setTextStr(m_wallLabel, text);
}

// The label text doubles as the stored wall count, so whatever setZhangString wrote last is what
// comes back.
std::string KXMJGameScence::getWallText() const {
    return WidgetFun::getTextStr(m_wallLabel);
}

// Turn and actions ---------------------------------------------------------------------------------------

void KXMJGameScence::defaultPlayerActionState() {
    for (int view = 0; view < 4; ++view) {
        engine::Node* point = widget("TimePoint" + std::to_string(view));
        if (!point) continue;
        // The blink is stopped by tag, leaving other actions on the point running. Hiding comes
        // second, because a blink toggles visibility and could otherwise leave the point showing.
        point->stopAllActionsByTag(kBlinkTag);
        WidgetFun::setVisible(point, false);
    }
    WidgetFun::setTextStr(widget("ActPlayerLastTime"), "");
    setJiShiString("0");
}

// Disabling also tints the button grey (127 per channel) so the player sees that a gang card must
// be picked first. autoPlayStep reads the enabled flag and skips the button while it is off.
void KXMJGameScence::SetGangState(bool enabled) {
    engine::Node* button = widget("KXMJButton_GangAction");
    WidgetFun::setButtonEnabled(button, enabled);
    if (button) button->setColor(enabled ? engine::Color3B{255, 255, 255} : engine::Color3B{127, 127, 127});
}

// Starts a turn or an offer for one chair. With actions at 0 the seat's time point blinks. With
// action bits for the local seat, the matching buttons are laid out in a row with Guo at the end,
// and discarding is blocked until the player answers. Bits for another seat restart the countdown
// but show no buttons.
void KXMJGameScence::setCurrentPlayer(int chair, int actions) {
    // Chairs are 0..3; anything else (CHAIR_NONE, a negative chair) names no seat.
    if (chair < 0 || chair >= 4) return;
    // Comes after the range check, so a call with an invalid chair leaves the running turn and its
    // blink untouched.
    defaultPlayerActionState();
    m_currentChair = chair;
    KXMJPlayer* seat = getPlayerByChairID(chair);
    if (!seat) return;
    KXMJPlayer* local = getLocalPlayer();
    local->setCanOperate(true);
    // m_lastSecond is set along with the countdown so that update sees a change only when a whole
    // second has really passed.
    m_countdown = kTurnSeconds;
    m_lastSecond = int(kTurnSeconds);
    if (actions == 0) {
        engine::Node* point = widget("TimePoint" + std::to_string(seat->getIdex()));
        if (point) {
            WidgetFun::setVisible(point, true);
            engine::Action* blink = engine::RepeatForever::create(engine::Blink::create(1.0f, 1));
            blink->setTag(kBlinkTag);
            point->runAction(blink);
        }
    }
    if (seat != local || actions == 0) return;
    // While the offer is open a touch must not discard. KXMJButton_GuoAction gives the right back.
    local->setCanOperate(false);
    float x = 0;
    float step = 0;
    // Ting is laid out only when it is the sole bit. Mixed with other bits it gets no button,
    // since the general branch neither counts nor places it.
    if (actions == KXMJ::ACTION_TING) {
        if (local->isTingPai()) {
            // The server repeats the offer to a locked hand: nothing to show, and the turn stays playable.
            local->setCanOperate(true);
            return;
        }
        x = -140;
        step = 250;
    } else {
        // The number of buttons is needed before any is placed, because it selects the start and
        // spacing that keep the row in view.
        int count = 0;
        for (uint8_t bit : {KXMJ::ACTION_GANG, KXMJ::ACTION_PENG, KXMJ::ACTION_ZUO_CHI,
                            KXMJ::ACTION_ZHONG_CHI, KXMJ::ACTION_YOU_CHI, KXMJ::ACTION_XIAO_HU})
            if (actions & bit) ++count;
        // Both hu bits lead to the same button, so together they count once: hu, extra hu and peng
        // make two buttons, not three.
        if (actions & (KXMJ::ACTION_HU | KXMJ::ACTION_HU_EXTRA)) ++count;
        // Indexed by the button count. Peng plus gang gives count 2, start -200 and step 280: gang
        // lands at -200, peng at 80 and Guo at 360.
        static constexpr float kStarts[] = {0, -140, -200, -450, -650, -750, -750};
        static constexpr float kSteps[] = {0, 250, 280, 280, 250, 180, 160};
        if (count >= 1 && count <= 6) x = kStarts[count], step = kSteps[count];
    }
    for (const char* name : kActionButtons) WidgetFun::setVisible(widget(name), false);
    // Moves x on only for an offered button, so missing actions leave no gaps and x ends up where
    // Guo belongs.
    auto place = [&](const char* name, bool offered) {
        if (!offered) return;
        WidgetFun::setPos(widget(name), {x, 0});
        WidgetFun::setVisible(widget(name), true);
        x += step;
    };
    if (actions == KXMJ::ACTION_TING) {
        place("KXMJButton_TingAction", true);
    } else {
        place("KXMJButton_HuAction", actions & (KXMJ::ACTION_HU | KXMJ::ACTION_HU_EXTRA));
        place("KXMJButton_XiaoHuAction", actions & KXMJ::ACTION_XIAO_HU);
        place("KXMJButton_GangAction", actions & KXMJ::ACTION_GANG);
        place("KXMJButton_PengAction", actions & KXMJ::ACTION_PENG);
        place("KXMJButton_ZuoChiAction", actions & KXMJ::ACTION_ZUO_CHI);
        place("KXMJButton_ZhongChiAction", actions & KXMJ::ACTION_ZHONG_CHI);
        place("KXMJButton_YouChiAction", actions & KXMJ::ACTION_YOU_CHI);
        if (actions & KXMJ::ACTION_GANG) {
            // A gang after one's own draw can have several candidates, while a gang on another
            // player's discard concerns that one card. Only the first case has to search the hand.
            if (m_drawChair == int(getSelfChairID()) && getSelfGamePlayer()) {
                local->checkSelfGang();
                const std::vector<int>& gangs = local->getGangNums();
                // A single candidate is stored at once, so pressing the button sends it without
                // further choice.
                if (gangs.size() == 1) {
                    m_gangCard = gangs.front();
                    SetGangState(true);
                } else if (gangs.size() >= 2) {
                    // With two or more candidates the button stays grey and m_gangCard 0, which
                    // marks the choice as still open. For example, gangs on two different cards
                    // first require the player to tap one.
                    setGameState(StateChooseGang);
                    m_gangCard = 0;
                    SetGangState(false);
                }
            } else {
                // Card 0 goes with a claim on a discard, matching what KXMJButton_GangAction sends
                // when the draw was not the player's own.
                m_gangCard = 0;
                SetGangState(true);
            }
        }
    }
    WidgetFun::setVisible(widget("SelfActionNode"), true);
    WidgetFun::setPos(widget("KXMJButton_GuoAction"), {x, 0});
    WidgetFun::setVisible(widget("KXMJButton_GuoAction"), true);
}

// The common exit for answers to an offer. Hiding the action node right after sending keeps the
// same offer from being answered twice through its buttons.
void KXMJGameScence::sendOperate(uint8_t code, uint8_t card) {
    const CMD_C_OperateCard command{code, card};
    const auto bytes = KXMJ::encodeMessage(command);
    SendSocketData(KXMJ::SUB_C_OPERATE_CARD, bytes.data(), uint16_t(bytes.size()));
    WidgetFun::setVisible(widget("SelfActionNode"), false);
}

// Passing has two meanings. With a hand that must discard (say 14 cards) the player declines an
// action in their own turn: nothing is sent and they go on to discard. With 13 cards they decline
// another player's discard, and the server has to be told.
void KXMJGameScence::KXMJButton_GuoAction(engine::Node*, WidgetUserInfo*) {
    KXMJPlayer* local = getLocalPlayer();
    local->setCanOperate(true);
    if (local->judgeLastCardIsZhong()) return;
    // Leaves the gang choice before anything else, since hand touches would otherwise still be
    // taken as picking a gang card.
    if (m_drawChair == int(getSelfChairID()) && m_gameState == StateChooseGang) {
        setGameState(StatePlay);
        local->cleanSelfGang();
        // The redraw takes the gang tint off the hand.
        local->showHandCard();
    }
    if (!handMustDiscard()) {
        sendOperate(KXMJ::ACTION_NONE, 0);
        // Passing on another player's discard ends nothing of one's own turn: no discard until a draw.
        m_currentChair = -1;
        local->setCanOperate(false);
    }
    WidgetFun::setVisible(widget("SelfActionNode"), false);
}

void KXMJGameScence::KXMJButton_GangAction(engine::Node*, WidgetUserInfo*) {
    engine::Log::write(engine::LogLevel::Debug, "KXMJGameScence::KXMJButton_GangAction");
    uint8_t card = 0;
    if (m_drawChair == int(getSelfChairID())) {
        // Read before the choice is cleaned up: the server needs to know which of the player's own
        // cards forms the gang. On another player's discard the card stays 0.
        card = uint8_t(m_gangCard);
        setGameState(StatePlay);
        getLocalPlayer()->cleanSelfGang();
    }
    sendOperate(KXMJ::ACTION_GANG, card);
}

void KXMJGameScence::KXMJButton_PengAction(engine::Node*, WidgetUserInfo*) {
    engine::Log::write(engine::LogLevel::Debug, "KXMJGameScence::KXMJButton_PengAction");
    sendOperate(KXMJ::ACTION_PENG, 0);
}
void KXMJGameScence::KXMJButton_ZuoChiAction(engine::Node*, WidgetUserInfo*) {
    sendOperate(KXMJ::ACTION_ZUO_CHI, 0);
}
void KXMJGameScence::KXMJButton_ZhongChiAction(engine::Node*, WidgetUserInfo*) {
    sendOperate(KXMJ::ACTION_ZHONG_CHI, 0);
}
void KXMJGameScence::KXMJButton_YouChiAction(engine::Node*, WidgetUserInfo*) {
    sendOperate(KXMJ::ACTION_YOU_CHI, 0);
}
void KXMJGameScence::KXMJButton_HuAction(engine::Node*, WidgetUserInfo*) {
    sendOperate(KXMJ::ACTION_HU, 0);
}
void KXMJGameScence::KXMJButton_TingAction(engine::Node*, WidgetUserInfo*) {
    sendOperate(KXMJ::ACTION_TING, 0);
}

// Xiao hu has its own message instead of an operate code, so it bypasses sendOperate and must hide
// the action node itself.
void KXMJGameScence::KXMJButton_XiaoHuAction(engine::Node*, WidgetUserInfo*) {
    const auto bytes = KXMJ::encodeMessage(KXMJ::makeXiaoHu());
    SendSocketData(KXMJ::SUB_C_XIAO_HU, bytes.data(), uint16_t(bytes.size()));
    WidgetFun::setVisible(widget("SelfActionNode"), false);
}

// Both conditions are needed: no hand in progress on this table, and a local user who sits but has
// not readied. Without a session or a local user the button is hidden.
void KXMJGameScence::updateReadyButton() {
    IServerItem* session = IServerItem::get();
    IClientUserItem* me = session ? session->GetMeUserItem() : nullptr;
    const bool unready = me && me->GetUserStatus() == US_SIT;
    WidgetFun::setVisible(widget("KXMJButton_Ready"), m_gameState == StateFree && unready);
}

void KXMJGameScence::OnEventUserStatus(GamePlayer* player) {
    // Other players' status changes cannot affect the local ready button.
    if (player == getSelfGamePlayer()) updateReadyButton();
}

void KXMJGameScence::KXMJButton_Ready(engine::Node*, WidgetUserInfo*) {
    // Only while the button may show: a press during a hand would wipe it.
    updateReadyButton();
    if (!WidgetFun::isWidgetVisble(this, "KXMJButton_Ready")) return;
    sendReady();
    defaultState();
    // Hidden last on purpose: defaultState ends with updateReadyButton, which can show the button
    // again as long as the user item still has the status US_SIT.
    WidgetFun::setVisible(widget("KXMJButton_Ready"), false);
}

// Both pointers refer to card nodes the hand owns. They must be dropped whenever those nodes may
// be rebuilt, as after a redraw of the local hand.
void KXMJGameScence::clearTouchSelection() {
    m_selectedCard = nullptr;
    m_releasedCard = nullptr;
}

// Puts the table back to its state before a hand. The touch pointers go first because resetting
// the seats may free the cards they point to, and the ready button is worked out last.
void KXMJGameScence::defaultState() {
    clearTouchSelection();
    m_roomEnded = false;
    m_gangCard = 0;
    for (KXMJPlayer* seat : m_seats) {
        seat->defaultState();
        seat->EndGame();
    }
    for (const char* name : {"TimeNode", "LastCardNode", "SaiZiNode", "SelfActionNode", "GameJieSuanNode"})
        WidgetFun::setVisible(widget(name), false);
    for (KXMJPlayer* seat : m_seats) seat->resetHuaDataByPlayer();
    hideZmwz();
    defaultPrivateState();
    defaultPlayerActionState();
    for (KXMJPlayer* seat : m_seats) seat->hideHuaDisplay(m_gameType);
    updateReadyButton();
}

// Bao card, dice, same IP --------------------------------------------------------------------------------

void KXMJGameScence::changeBaoPai() {
    const bool shown = m_baoCard != 0 && getLocalPlayer()->isTingPai();
    const std::string file = shown ? KXMJPlayer::cardImagicName(m_baoCard, "GameKXMJ/2/mingmah_")
                                   : std::string("GameKXMJ/2/mingmah_00.png");
    WidgetFun::setImagic(widget("YouXi_BaoPai"), file, false);
    WidgetFun::setVisible(widget("YouXi_BaoPaiBg"), shown);
    WidgetFun::setVisible(widget("YouXi_BaoPai"), shown);
}

// The bao shows only through changeBaoPai; these hide it until it is known.
void KXMJGameScence::showBaoPai() {
    changeBaoPai();
}

void KXMJGameScence::hideBaoPai() {
    WidgetFun::setVisible(widget("YouXi_BaoPaiBg"), false);
    WidgetFun::setVisible(widget("YouXi_BaoPai"), false);
}

// One number can carry two throws, one die per byte. 0x03050204 shows 3 and 5 first and stores
// 0x0204 (516) as NextValue. KXMJButtonAction_ShowNext feeds 516 back in, which takes the second
// branch and shows 2 and 4. If the low 16 bits are all that is set, the first throw is skipped.
void KXMJGameScence::showSaiZi(unsigned value) {
    engine::Node* dice = widget("SaiZiNode");
    if (!dice) return;
    const std::string base = WidgetFun::getWidgetUserInfo(dice, "Imagic");
    WidgetFun::setVisible(dice, true);
    if (value > 0xFFFF) {
        WidgetFun::setImagic(widget("SaiZi0"), base + std::to_string((value >> 24) & 0xFF) + ".png", false);
        WidgetFun::setImagic(widget("SaiZi1"), base + std::to_string((value >> 16) & 0xFF) + ".png", false);
        // The second throw is parked as decimal text on the dice widget. It is at most 65535, so
        // it fits the int it is parsed into.
        WidgetFun::setWidgetUserInfo(dice, "NextValue", std::to_string(value & 0xFFFF));
        WidgetFun::CallAction(dice, "ActionStart1");
    } else if ((value & 0xFFFF) != 0) {
        WidgetFun::setImagic(widget("SaiZi0"), base + std::to_string((value >> 8) & 0xFF) + ".png", false);
        WidgetFun::setImagic(widget("SaiZi1"), base + std::to_string(value & 0xFF) + ".png", false);
        WidgetFun::CallAction(dice, "ActionStart2");
        // The banker's mark waits for the last throw, so it doesn't appear while the first is
        // still being shown.
        if (KXMJPlayer* banker = getPlayerByChairID(m_bankerChair)) banker->setZhuang();
    }
}

void KXMJGameScence::KXMJButtonAction_ShowNext(engine::Node*, WidgetUserInfo*) {
    showSaiZi(
        unsigned(utility::parseValue<int>(WidgetFun::getWidgetUserInfo(widget("SaiZiNode"), "NextValue"))));
}

// Compares the three other seats with each other, leaving out the local player. The first address
// found twice raises one warning naming two players, and the search ends. If views 1 and 3 share
// an address, those two are named; a third player with the same address is not listed.
void KXMJGameScence::checkIPSame() {
    std::vector<KXMJPlayer*> others;
    for (int view = 1; view < 4; ++view)
        if (m_seats[size_t(view)]->getUserItem()) others.push_back(m_seats[size_t(view)]);
    for (KXMJPlayer* seat : others) {
        const std::string ip = seat->GetUserIP();
        // An empty address means it is unknown, and two unknown ones must not count as a match.
        if (ip.empty()) continue;
        std::vector<KXMJPlayer*> same;
        for (KXMJPlayer* other : others)
            if (other->GetUserIP() == ip) same.push_back(other);
        // The list always includes the seat being checked, so one entry means no match.
        if (same.size() < 2) continue;
        const std::string text = same[0]->GetNickName() + ScriptData<std::string>("ZUOBI_HE").Value() +
                                 same[1]->GetNickName() + ScriptData<std::string>("ZUOBI_MSG").Value();
        PopScence::Instance().showZuoBiTipPlane(text, this, &KXMJGameScence::KXMJButton_SureeDismissPrivate,
                                                nullptr);
        return;
    }
}

// Agreeing in the same-IP warning sends a vote to dismiss the private room, with 1 as the yes
// value.
void KXMJGameScence::KXMJButton_SureeDismissPrivate(engine::Node*, WidgetUserInfo*) {
    uint8_t agree = 1;
    SendFrameData(MDM_GR_PRIVATE, SUB_GR_PRIVATE_DISMISS, &agree, 1);
}

// Per frame ----------------------------------------------------------------------------------------------

void KXMJGameScence::update(float dt) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char clock[8];
    std::snprintf(clock, sizeof clock, "%02d:%02d", local.tm_hour % 100, local.tm_min % 100);
    WidgetFun::setTextStr(widget("YouXi_Time"), clock);
    if (m_countdownLabel) {
        // Clamped at 0, so the display stops at "0" until setCurrentPlayer starts the next
        // countdown.
        m_countdown = std::max(m_countdown - dt, 0.0f);
        const int second = int(m_countdown);
        setJiShiString(std::to_string(second));
        // Acts on the change of the whole second, so the warning plays once: going from 4.01 to
        // 3.99 changes 4 to 3 and triggers it, while later frames at 3.9 or 3.5 do not. It stays
        // silent while a result plane is up.
        if (second != m_lastSecond) {
            m_lastSecond = second;
            if (second == 3 && !WidgetFun::isWidgetVisble(this, "PrivateEndPlane") &&
                !WidgetFun::isWidgetVisble(this, "GameJieSuanNode"))
                LSound::playEffect("sound/timeup.mp3");
        }
    }
    if (m_autoPlay != AutoPlay::Off) {
        // Autoplay acts at most once every 0.3 seconds instead of on each frame.
        m_autoPlayWait -= dt;
        if (m_autoPlayWait <= 0) {
            m_autoPlayWait = 0.3f;
            autoPlayStep();
        }
    }
    m_dismissCountdown = std::max(m_dismissCountdown - dt, 0.0f);
    // The text changes with its whole second only, not every frame.
    const int dismissSecond = int(m_dismissCountdown);
    if (dismissSecond != m_dismissShownSecond && WidgetFun::isWidgetVisble(this, "PrivateDismissPlane")) {
        m_dismissShownSecond = dismissSecond;
        WidgetFun::setPlaceText(widget("jieSan_zi"), std::to_string(dismissSecond));
    }
}

// Autoplay ------------------------------------------------------------------------------------------------

bool KXMJGameScence::localCardPoint(uint8_t card, engine::Vec2& point) const {
    if (!isVisible() || !getSelfGamePlayer()) return false;
    const KXMJPlayer* local = getLocalPlayer();
    const std::vector<engine::Node*> cards = local->handCardNodes();
    for (auto at = cards.rbegin(); at != cards.rend(); ++at) {
        engine::Node* node = *at;
        if (local->getTouchCardVlaue(node) != card || !(node->getColor() == engine::Color3B{255, 255, 255}))
            continue;
        point = node->getParent()->convertToWorldSpace(node->getPosition()) + engine::Vec2(1, 1);
        return true;
    }
    return false;
}

// One autoplay move per call, made through the same touch and button callbacks a player uses, so
// the normal rules apply. An open offer is answered first; a discard is considered only when no
// action node is visible.
void KXMJGameScence::autoPlayStep() {
    if (!isVisible() || !getSelfGamePlayer()) return;
    KXMJPlayer* local = getLocalPlayer();
    const engine::Color3B white{255, 255, 255};
    // Works out the position on each call, because the first tap raises the card and the second
    // must hit it where it then is.
    auto tapCard = [this](engine::Node* card) {
        const engine::Vec2 at =
            card->getParent()->convertToWorldSpace(card->getPosition()) + engine::Vec2(1, 1);
        TouchBegan(at);
        TouchEnded(at);
    };
    if (WidgetFun::isWidgetVisble(this, "SelfActionNode")) {
        // The gang button is disabled while the choice is open, so Take mode first taps a white
        // card and leaves the button to a later step.
        if (m_autoPlay == AutoPlay::Take && m_gameState == StateChooseGang && m_gangCard == 0) {
            for (engine::Node* card : local->handCardNodes()) {
                if (card->getColor() == white) {
                    tapCard(card);
                    return;
                }
            }
        }
        static constexpr const char* kTakeOrder[] = {"KXMJButton_HuAction",     "KXMJButton_XiaoHuAction",
                                                     "KXMJButton_GangAction",   "KXMJButton_PengAction",
                                                     "KXMJButton_ZuoChiAction", "KXMJButton_ZhongChiAction",
                                                     "KXMJButton_YouChiAction", "KXMJButton_TingAction"};
        // Passing is the default. Take mode replaces it with the first button in kTakeOrder that
        // is both visible and enabled, so hu beats gang, and gang beats peng.
        const char* chosen = "KXMJButton_GuoAction";
        if (m_autoPlay == AutoPlay::Take) {
            for (const char* name : kTakeOrder) {
                engine::Node* button = widget(name);
                if (button && button->isVisible() && WidgetFun::isEnabled(button)) {
                    chosen = name;
                    break;
                }
            }
        }
        WidgetManager::Instance().callButtonCallbacks(chosen, widget(chosen), nullptr);
        return;
    }
    // All four conditions guard the discard: a hand in normal play, the local player's turn, no
    // unanswered offer, and a hand size that calls for a discard.
    if (m_gameState != StatePlay || m_currentChair != int(getSelfChairID()) || !local->getCanOperate() ||
        !handMustDiscard())
        return;
    // The newest card, or the first selectable one when it is grey (a flower must go first).
    std::vector<engine::Node*> cards = local->handCardNodes();
    engine::Node* card = nullptr;
    if (!cards.empty() && cards.back()->getColor() == white) card = cards.back();
    for (size_t i = 0; !card && i < cards.size(); ++i)
        if (cards[i]->getColor() == white) card = cards[i];
    if (!card) return;
    const engine::Vec2 at = card->getParent()->convertToWorldSpace(card->getPosition()) + engine::Vec2(1, 1);
    if (m_autoPlayDrag) {
        if (TouchBegan(at)) {
            // The move takes an offset, while the end takes an absolute point, so the same 120
            // units upwards are added to the start for the release.
            TouchMoved({0, 120});
            TouchEnded(at + engine::Vec2(0, 120));
        }
    } else {
        // The first tap raises the card, the second (on the raised card) discards it.
        tapCard(card);
        tapCard(card);
    }
    // Alternates between dragging and double tapping, so successive autoplay discards use both
    // ways of playing a card.
    m_autoPlayDrag = !m_autoPlayDrag;
}
