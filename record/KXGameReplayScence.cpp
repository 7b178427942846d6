// The replay player's scene: the layout, the four seat views, the step timer and its buttons.
#include "record/KXGameReplayScence.h"

#include <algorithm>

#include "app/shell/ScenceManagerBase.h"
#include "engine/Director.h"
#include "engine/Log.h"
#include "engine/render/Label.h"
#include "engine/render/LabelBMFont.h"
#include "engine/scene/ActionManager.h"
#include "game/mj/GameLogic.h"
#include "game/mj/KXMJPlayer.h"
#include "game/mj/LSound.h"
#include "record/RecordDecoder.h"
#include "ui/ScriptedActions.h"
#include "ui/WidgetFun.h"
#include "ui/WidgetManager.h"

namespace {

constexpr const char* kRoleFont = "fnt/role.fnt";
constexpr const char* kWallFont = "fnt/jushu.fnt";
// These are node names, not texts: namedLabel() finds an existing label by them, and getWallText()
// looks up the wall label by the same kWallName.
constexpr const char* kRoleName = "role";
constexpr const char* kWallName = "zhangShuNode";

// Chairs are compared unsigned, so that a negative one is out of range as well.
bool isChair(int chair) {
    // For example, -1 converts to 4294967295, which is not below 4.
    return unsigned(chair) < 4u;
}

// A bitmap-font label named name under parent, made once: later calls find it by its node name.
engine::Node* namedLabel(engine::Node* parent, const char* name, const char* font) {
    if (!parent) return nullptr;
    if (engine::Node* existing = parent->getChildByName(name)) return existing;
    engine::Node* label = engine::LabelBMFont::create("", font, 0, engine::TextHAlignment::Left);
    // Without the font the text is still shown (and read back by the trace).
    if (!label) label = engine::Label::createWithSystemFont("", "", 24);
    if (!label) return nullptr;
    label->setName(std::string(name));
    parent->addChild(label);
    return label;
}

// Runs f on node and every node below it.
template <class F>
void forSubtree(engine::Node* node, F&& f) {
    if (!node) return;
    f(node);
    for (engine::Node* child : node->getChildren()) forSubtree(child, f);
}

}  // namespace

// The order matters: the layout is loaded first, m_plane is looked up in it, and widget() searches
// below m_plane for the seats. The scene starts hidden, both the node and its plane, until
// EnterScence() shows them.
KXGameReplayScence::KXGameReplayScence() {
    setName("KXGameReplayScence");
    WidgetManager::Instance().loadLayout(kLayoutFile, this);
    m_plane = WidgetFun::getChildWidget(this, "GameReplayPlane");
    for (int view = 0; view < 4; ++view)
        m_seats[size_t(view)] = std::make_unique<KXMJPlayer>(view, widget("Player" + std::to_string(view)));
    WidgetManager::Instance().addButtonCB("Button_Stop", this, &KXGameReplayScence::Button_Stop);
    WidgetManager::Instance().addButtonCB("Button_Continue", this, &KXGameReplayScence::Button_Continue);
    WidgetManager::Instance().addButtonCB("Button_Quick", this, &KXGameReplayScence::Button_Quick);
    WidgetManager::Instance().addButtonCB("Button_Revert", this, &KXGameReplayScence::Button_Revert);
    WidgetFun::setVisible(widget("TimeNode"), true);
    WidgetFun::setVisible(m_plane, false);
    setVisible(false);
}

// The step timer's callback captures this, so it must be gone before the object is. A pause is
// lifted too, so that the scheduler and action manager do not keep this scene's nodes paused.
KXGameReplayScence::~KXGameReplayScence() {
    unschedule(kStepKey);
    resumeReplay();
}

engine::Node* KXGameReplayScence::widget(std::string_view name) const {
    return WidgetFun::getChildWidget(m_plane, name);
}

bool KXGameReplayScence::widgetIsVisible() const {
    return isVisible() && m_plane && m_plane->isVisible();
}

bool KXGameReplayScence::isStepScheduled() const {
    return isScheduled(kStepKey);
}

// Turns a chair into a view, with the local chair at view 0. With m_localChair 1, chairs 1, 0, 3
// and 2 land on views 0, 1, 2 and 3. Adding 4 keeps the sum between 1 and 7, so the remainder is
// never negative.
KXMJPlayer* KXGameReplayScence::getPlayerByChairID(int chair) const {
    if (!isChair(chair)) return nullptr;
    return m_seats[size_t((m_localChair - chair + 4) % 4)].get();
}

// Only looks the label up and never creates it, which is why the text is empty before the first
// count is shown.
std::string KXGameReplayScence::getWallText() const {
    engine::Node* parent = widget("LastCardCout");
    return parent ? WidgetFun::getTextStr(parent->getChildByName(kWallName)) : std::string();
}

// Starting and leaving ------------------------------------------------------------------------------------

void KXGameReplayScence::EnterScence(const tagPrivateRoomRecordLine* room,
                                     const tagPrivateRoundVideoLine* hand, int localChair) {
    // A replay left running (no HideAll between two replays) ends first: one timer, nothing paused.
    unschedule(kStepKey);
    resumeReplay();
    showPlaying();
    // A null line becomes a default one, so the code below needs no null checks.
    m_room = room ? *room : tagPrivateRoomRecordLine{};
    m_hand = hand ? *hand : tagPrivateRoundVideoLine{};
    m_localChair = isChair(localChair) ? localChair : 0;
    m_gameType = m_room.gameType;
    // Computed from the copies made above, so it has to follow them.
    m_wallCount = record::startingWall(m_gameType, m_hand);
    // stepTick() increments before it reads, so -1 makes the first tick apply step 0. m_interval
    // is not reset here: a speed chosen in one replay carries over to the next.
    m_stepIndex = -1;
    m_clock = 0;
    m_dealt = false;
    setVisible(true);
    WidgetFun::setVisible(m_plane, true);
    WidgetFun::setVisible(widget("PrivateEndPlane"), false);
    // Comes after the fields are set, since it reads the room, the local chair and the wall count,
    // and through SubGameStart() it deals the hand and starts the timer.
    resetTable();
    LSound::playBGM(kMusic);
}

void KXGameReplayScence::HideAll() {
    // Must be read before the lines below, which clear all three conditions.
    const bool wasPlaying = isStepScheduled() || m_paused || widgetIsVisible();
    unschedule(kStepKey);
    resumeReplay();
    m_stepIndex = -1;
    m_dealt = false;
    showPlaying();
    WidgetFun::setVisible(m_plane, false);
    setVisible(false);
    // Only the replay's own sounds: a scene switch that never showed the replay leaves the others alone.
    if (wasPlaying) LSound::stopAll();
}

void KXGameReplayScence::resetTable() {
    for (auto& seat : m_seats) {
        seat->defaultState();
        seat->EndGame();
        seat->resetHuaDataByPlayer();
    }
    defaultPlayerActionState();
    // The turn display hides at a replayed win; every replay shows it again.
    WidgetFun::setVisible(widget("TimeNode"), true);
    for (int view = 0; view < 4; ++view) {
        // The same formula as in getPlayerByChairID(), which is its own inverse: with m_localChair
        // 1, view 2 gives chair 3 and chair 3 gives view 2.
        const int chair = (m_localChair - view + 4) % 4;
        m_seatChairs[size_t(view)] = chair;
        KXMJPlayer& seat = *m_seats[size_t(view)];
        seat.PlayerEnter();
        WidgetFun::setTextStr(WidgetFun::getChildWidget(seat.getPlayerNode(), "Name"),
                              record::displayName(m_room.names, size_t(chair)));
        // A fixed text for every seat; it is not taken from the record.
        WidgetFun::setTextStr(WidgetFun::getChildWidget(seat.getPlayerNode(), "GoldTxt"), "1000");
    }
    showRole(m_room.ruleMask);
    WidgetFun::setTextStr(widget("RoomID"), std::to_string(m_room.roomNumber));
    WidgetFun::setVisible(widget("RoomID"), false);
    WidgetFun::setVisible(widget("PrivateInfo"), false);
    setLastCardCountLine(m_wallCount);
    // Runs last because it needs m_seatChairs filled and the seats cleared.
    SubGameStart();
}

// Joins the layout's text for each set bit from 1 to 6; bit 0 and bits above 6 are ignored. A mask
// of 10 has bits 1 and 3 set, so the texts of GuiZe1 and GuiZe3 are joined with the character 2
// between them. A bit whose text the layout lacks is left out, separator included.
void KXGameReplayScence::showRole(int mask) {
    engine::Node* rules = widget("YouXi_GuiZe");
    engine::Node* texts = widget("YouXi_GuiZe_txt");
    std::string joined;
    for (int bit = 1; bit <= 6; ++bit) {
        if (!(mask & (1 << bit))) continue;
        const std::string text = WidgetFun::getWidgetUserInfo(texts, "GuiZe" + std::to_string(bit));
        if (text == WidgetFun::kNotFind) continue;
        if (!joined.empty()) joined += "2";
        joined += text;
    }
    WidgetFun::setVisible(rules, false);
    WidgetFun::setTextStr(rules, "");
    // The text goes into a child label with its own font, so the parent's own text is emptied
    // above.
    WidgetFun::setTextStr(namedLabel(rules, kRoleName, kRoleFont), joined);
}

void KXGameReplayScence::SubGameStart() {
    // Only the low 16 bits count, read as signed: 65535 becomes -1. For a banker outside 0 to 3,
    // getPlayerByChairID() returns null and no seat is marked.
    const int banker = int(int16_t(m_hand.bankerChair & 0xFFFF));
    m_bankerChair = banker;
    m_currentChair = banker;
    // Without a game type nothing is dealt and no timer starts. m_dealt stays false, which also
    // keeps Button_Quick() from starting one.
    if (m_gameType == -1) return;
    // Any game type other than 0 and 1 hides both nodes.
    WidgetFun::setVisible(widget("YouXi_SuZu"), m_gameType == 1);
    WidgetFun::setVisible(widget("YouXi_ZhiYou"), m_gameType == 0);
    for (int view = 0; view < 4; ++view) {
        KXMJPlayer& seat = *m_seats[size_t(view)];
        const size_t chair = size_t(m_seatChairs[size_t(view)]);
        // A missing user entry deals nothing; a refused deal (only an unvalidated line has one) likewise.
        record::StartHand deal;
        std::string reason;
        if (chair < m_hand.users.size() &&
            !record::readStartCards(m_hand.users[chair].handCards, deal, reason)) {
            engine::Log::writef(engine::LogLevel::Warn, "KXGameReplayScence: chair %zu deals nothing: %s",
                                chair, reason.c_str());
            // A refused deal may have been filled in partly, so it is reset to an empty hand
            // before the seat takes it.
            deal = {};
        }
        seat.setHandCard(deal.hand.data(), deal.handCount);
        seat.startGame();
        seat.hideHuaDisplay(m_gameType);
        if (m_gameType == 1) {
            seat.setHandHua(deal.flowers.data());
            seat.setWhuaNum_1(deal.flowerCount);
            seat.showHandHua();
        }
    }
    for (auto& seat : m_seats) seat->showLineHandCard();
    if (KXMJPlayer* bankerSeat = getPlayerByChairID(banker)) bankerSeat->setZhuang();
    m_dealt = true;
    scheduleStep();
}

// The interval is fixed when the timer is scheduled, so a change of m_interval takes effect only
// after another call.
void KXGameReplayScence::scheduleStep() {
    // One key: scheduling again replaces the timer, so a replay never runs two.
    schedule([this](float dt) { stepTick(dt); }, m_interval, kStepKey);
}

// Steps ---------------------------------------------------------------------------------------------------

void KXGameReplayScence::stepTick(float dt) {
    m_clock += dt;
    ++m_stepIndex;
    const int count = int(m_hand.operations.size());
    if (m_stepIndex >= count) {
        // Also a hand without steps: nothing to apply, so the timer stops at once.
        unschedule(kStepKey);
        // Also reached when Button_Quick() restarts the timer after the last step: with 5
        // operations the index goes from 4 to 5 and is put back to 4 here. With none it returns to
        // -1.
        m_stepIndex = std::max(count - 1, -1);
        return;
    }
    const bool last = m_stepIndex == count - 1;
    if (last) unschedule(kStepKey);
    applyStep(m_hand.operations[size_t(m_stepIndex)]);
    // A step that applyStep() skips is reported as well: it has used its tick and its index.
    if (m_traceSink) m_traceSink->onReplayStep(m_clock, m_stepIndex);
    if (last)
        engine::Log::writef(engine::LogLevel::Info, "KXGameReplayScence: hand played to its end, %d steps",
                            count);
}

void KXGameReplayScence::applyStep(const tagPrivateOperationLine& step) {
    const int chair = step.chair;
    const int provider = step.provideChair;
    // Only the low byte is the card, so 0x123 is played as 0x23.
    const uint8_t card = uint8_t(step.card & 0xFF);
    // The provider is checked for every kind of step, even a draw, which does not use it. The
    // OnSub methods rely on this check: they use the result of getPlayerByChairID() without
    // testing for null.
    if (!isChair(chair) || !isChair(provider)) {
        engine::Log::writef(engine::LogLevel::Warn,
                            "KXGameReplayScence: step %d names chair %d, provider %d; skipped", m_stepIndex,
                            chair, provider);
        return;
    }
    switch (step.operateType) {
        case record::kStepDraw:
            OnSubSendCard(chair, card);
            break;
        case record::kStepDiscard:
            OnSubOutCard(chair, card);
            break;
        case record::kStepPeng:
            OnSubClaim(chair, provider, KXMJ::ACTION_PENG, card, true);
            break;
        case record::kStepExposedGang:
            OnSubClaim(chair, provider, KXMJ::ACTION_GANG, card, true);
            break;
        case record::kStepConcealedGang:
        case record::kStepBaGang:
            // The step's provider is ignored for these two kinds. The chair stands in for it, and
            // false means that no discard is taken from any seat.
            OnSubClaim(chair, chair, KXMJ::ACTION_GANG, card, false);
            break;
        case record::kStepSelfDrawnWin:
        case record::kStepDiscardWin:
            OnSubUserChiHu(chair, provider, card);
            break;
        case record::kStepLeftChi:
            OnSubClaim(chair, provider, KXMJ::ACTION_ZUO_CHI, card, true);
            break;
        case record::kStepMiddleChi:
            OnSubClaim(chair, provider, KXMJ::ACTION_ZHONG_CHI, card, true);
            break;
        case record::kStepRightChi:
            OnSubClaim(chair, provider, KXMJ::ACTION_YOU_CHI, card, true);
            break;
        default:
            // An unknown kind changes nothing on the table but still takes up its tick.
            break;
    }
}

void KXGameReplayScence::OnSubSendCard(int chair, uint8_t card) {
    setCurrentPlayer(chair);
    WidgetFun::setWidgetUserInfo(this, "NotifyCard", std::to_string(card));
    KXMJPlayer* seat = getPlayerByChairID(chair);
    // addNewInCard() is judged by its effect: the counts before and after show whether the seat
    // took the card. The wall count also stops at 0.
    const int before = seat->getHandCardCount();
    seat->addNewInCard(card);
    seat->showLineHandCard();
    // A draw the seat refused (a full hand) takes nothing from the wall.
    if (seat->getHandCardCount() > before && m_wallCount > 0) --m_wallCount;
    setLastCardCountLine(m_wallCount);
}

// The turn display is cleared at the end, so no seat is marked until the next draw or claim.
// m_currentChair still names the discarder in the meantime.
void KXGameReplayScence::OnSubOutCard(int chair, uint8_t card) {
    for (auto& seat : m_seats) seat->setActOutCard(-1, true);
    KXMJPlayer* seat = getPlayerByChairID(chair);
    seat->sendLineOutCard(card);
    // The test is strict: a card of exactly 0x40 does not update the flower data, 0x41 does.
    if (m_gameType == 1 && card > 0x40) seat->updatePlayerHuaDate_1(card);
    defaultPlayerActionState();
}

// When chair 2 claims a discard of chair 1, seat 2 gets the result, seat 1 loses the card from its
// discards, and the turn passes to chair 2. For a gang from the own hand there is no discard, so
// the middle part is skipped.
void KXGameReplayScence::OnSubClaim(int chair, int provider, uint8_t code, uint8_t card, bool fromDiscard) {
    CMD_S_OperateResult result{};
    result.operateChair = uint16_t(chair);
    result.provideChair = uint16_t(provider);
    result.operateCode = code;
    result.operateCard = card;
    getPlayerByChairID(chair)->setLineOperateResoult(result);
    if (fromDiscard) {
        KXMJPlayer* from = getPlayerByChairID(provider);
        from->removeHandOutCard(card);
        from->setLineActOutCard(-1, true);
    }
    setCurrentPlayer(chair);
    WidgetFun::setVisible(widget("SelfActionNode"), false);
}

void KXGameReplayScence::OnSubUserChiHu(int chair, int provider, uint8_t card) {
    KXMJPlayer* winner = getPlayerByChairID(chair);
    winner->showEffect("Hu");
    winner->setChiHuCard(card);
    // The two chairs decide which win is shown, not the step's kind. Only a win on another seat's
    // discard moves a card: it joins the winner's hand and leaves the provider's discards.
    if (chair == provider) {
        winner->showStatusImagic("ZiMo");
        winner->runLineAniZiMo();
    } else {
        winner->addNewInCard(card);
        winner->showLineHandCard();
        winner->showStatusImagic("Hu");
        KXMJPlayer* from = getPlayerByChairID(provider);
        from->removeHandOutCard(card);
        from->setActOutCard(-1, true);
        winner->runAniDianPao();
    }
    WidgetFun::setVisible(widget("TimeNode"), false);
}

// Turn display and wall ------------------------------------------------------------------------------------

void KXGameReplayScence::setCurrentPlayer(int chair) {
    if (!isChair(chair)) return;
    // Clears the old turn first; otherwise the previous pointer would stay lit and its countdown
    // would run beside the new one.
    defaultPlayerActionState();
    m_currentChair = chair;
    engine::Node* time = widget("TimeNode");
    engine::Node* label = WidgetFun::getChildWidget(time, "ActPlayerLastTime");
    if (label) label->runAction(MoveExTxtTime::create(float(kTurnSeconds)));
    WidgetFun::setVisible(
        WidgetFun::getChildWidget(time, "TimePoint" + std::to_string(getPlayerByChairID(chair)->getIdex())),
        true);
}

void KXGameReplayScence::defaultPlayerActionState() {
    engine::Node* time = widget("TimeNode");
    for (int view = 0; view < 4; ++view)
        WidgetFun::setVisible(WidgetFun::getChildWidget(time, "TimePoint" + std::to_string(view)), false);
    engine::Node* label = WidgetFun::getChildWidget(time, "ActPlayerLastTime");
    // The countdown is stopped before the text is reset, so that it cannot write over the full
    // time.
    if (label) label->stopAllActions();
    WidgetFun::setTextStr(label, std::to_string(kTurnSeconds));
}

void KXGameReplayScence::setLastCardCountLine(int count) {
    WidgetFun::setTextStr(namedLabel(widget("LastCardCout"), kWallName, kWallFont), std::to_string(count));
}

// Pause ---------------------------------------------------------------------------------------------------

void KXGameReplayScence::pauseReplay() {
    // Only this scene's step and the actions of its nodes: the engine, the sockets, the timers of other
    // objects and every touch listener go on, so that Button_Continue still answers.
    engine::Director& director = engine::Director::instance();
    // The step timer and the node actions belong to two different managers, so both have to be
    // paused. The walk covers the whole subtree, so animations in the seat views stop as well.
    director.scheduler().pauseTarget(this);
    forSubtree(this, [&director](engine::Node* node) { director.actionManager().pauseTarget(node); });
    m_paused = true;
}

void KXGameReplayScence::showPlaying() {
    // Left while stopped, the next replay still starts playing: the stop button shows, not continue.
    WidgetFun::setVisible(widget("Button_Continue"), false);
    WidgetFun::setVisible(widget("Button_Stop"), true);
}

void KXGameReplayScence::resumeReplay() {
    // The flag makes this harmless when nothing is paused, so entering, hiding, leaving and
    // destroying the scene can all call it without asking.
    if (!m_paused) return;
    engine::Director& director = engine::Director::instance();
    director.scheduler().resumeTarget(this);
    forSubtree(this, [&director](engine::Node* node) { director.actionManager().resumeTarget(node); });
    m_paused = false;
}

// Buttons -------------------------------------------------------------------------------------------------

void KXGameReplayScence::Button_Stop(engine::Node*, WidgetUserInfo*) {
    WidgetFun::setVisible(widget("Button_Stop"), false);
    WidgetFun::setVisible(widget("Button_Continue"), true);
    // The pause comes before the trace call, which reports the index of the last applied step.
    pauseReplay();
    control("stop");
}

void KXGameReplayScence::Button_Continue(engine::Node*, WidgetUserInfo*) {
    WidgetFun::setVisible(widget("Button_Continue"), false);
    WidgetFun::setVisible(widget("Button_Stop"), true);
    resumeReplay();
    control("continue");
}

void KXGameReplayScence::Button_Quick(engine::Node*, WidgetUserInfo*) {
    // Comparing floats exactly works here because m_interval only ever holds one of the two
    // constants. From 1.0 a press goes to 0.5, and the next press goes back to 1.0.
    const bool quick = m_interval == kNormalInterval;
    m_interval = quick ? kQuickInterval : kNormalInterval;
    WidgetFun::setButtonImagic(widget("Button_Quick"), quick ? kQuickOnImage : kQuickImage, false);
    control(quick ? "quick" : "normal");
    // Only a dealt replay on screen has a timer to restart; hidden or undealt, the speed waits for the next.
    if (!m_dealt || !widgetIsVisible()) return;
    // The running timer keeps its old interval, so it is replaced to make the new speed apply at
    // once.
    unschedule(kStepKey);
    scheduleStep();
}

void KXGameReplayScence::control(const char* what) const {
    if (m_traceSink) m_traceSink->onReplayControl(what, m_clock, m_stepIndex);
}

void KXGameReplayScence::Button_Revert(engine::Node*, WidgetUserInfo*) {
    // Reported first, while m_stepIndex still names the last applied step; it is reset to -1
    // below.
    control("revert");
    if (ScenceManagerBase* scenes = ScenceManagerBase::InstanceBase()) {
        scenes->InHomeScence();
        scenes->InPlayerInfoScence();
    }
    // The replay is resumed and its timer removed here as well, so leaving does not depend on a
    // scene manager being present. m_dealt keeps its value, but Button_Quick() also requires the
    // replay to be visible.
    resumeReplay();
    m_stepIndex = -1;
    for (int view = 0; view < 4; ++view)
        WidgetFun::runWidgetAction(widget("Player" + std::to_string(view) + ":Head"), "End");
    unschedule(kStepKey);
    showPlaying();
}
