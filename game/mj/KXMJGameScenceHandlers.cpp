// The table's game-message handlers and the play snapshot: each decodes its record with the rules'
// decoders (a bad record was logged there and is ignored here) and drives the seats.
#include <algorithm>

#include "engine/Log.h"
#include "game/mj/GameLogic.h"
#include "game/mj/KXMJGameScence.h"
#include "game/mj/LSound.h"
#include "ui/Utility.h"
#include "ui/WidgetFun.h"

namespace {

// Splits tile bytes in the play snapshot: 0x40 and below go to the discards as ordinary tiles,
// 0x41 and above are treated as flowers.
constexpr uint8_t kFlowerAbove = 0x40;

// True for a hand that has its drawn tile and owes a discard. The full hand is 14 and each meld
// takes three away, so with two melds the count is 14 - 6 = 8; a waiting hand of 13, 10 or 7 gives
// false.
bool mustDiscardCount(int count) {
    return count == 2 || count == 5 || count == 8 || count == 11 || count == 14;
}

}  // namespace

// A free table only resets the state and the ready button, while a table in play is rebuilt from
// the snapshot. Another status changes nothing here but is still traced, as is a snapshot that
// fails to decode.
bool KXMJGameScence::OnEventSceneMessage(unsigned char status, bool, void* data, int size) {
    if (status == KXMJ::GAME_STATUS_FREE) {
        setGameState(StateFree);
        updateReadyButton();
    } else if (status == KXMJ::GAME_STATUS_PLAY) {
        OnPlayScence(data, size);
    }
    if (m_traceSink) m_traceSink->onGameMessage(1000 + status, data, size);
    return true;
}

bool KXMJGameScence::OnEventGameMessage(int sub, void* data, int size) {
    if (!getSelfGamePlayer()) {
        engine::Log::writef(engine::LogLevel::Warn,
                            "KXMJGameScence: game message %d before the local seat, ignored", sub);
        // The message counts as handled and is not kept for later, so its effect on the table is
        // lost until a later message or snapshot brings it.
        return true;
    }
    return GameBase::OnEventGameMessage(sub, data, size);
}

// Resets the table before storing the new hand's values, so the reset cannot undo them. The chairs
// and the tiles must be in place before KXMJButtonAction_ShowCard, which draws the hands and opens
// the turn from them.
void KXMJGameScence::OnSubGameStart(const void* data, int size) {
    const auto start = KXMJ::decodeGameStart(data, size_t(size));
    if (!start) return;
    defaultState();
    setGameType(start->gameType);
    m_bankerChair = start->bankerChair;
    m_currentChair = start->currentChair;
    // Only stored at this point; the first turn is opened with an action mask of 0.
    m_startActions = start->actionMask;
    WidgetFun::setTextStr(widget("LastCardCout"), "");
    setZhangString(std::to_string(start->leftCardCount));
    for (KXMJPlayer* seat : m_seats) {
        // There is one dealt hand to give out, so all four seats get the same 13 bytes. For the
        // three other players only the number of tiles means anything.
        seat->setHandCard(start->cardData, 13);
        seat->startGame();
        seat->hideHuaDisplay(m_gameType);
    }
    KXMJButtonAction_ShowCard(nullptr, nullptr);
    if (KXMJPlayer* banker = getPlayerByChairID(m_bankerChair)) banker->setZhuang();
    setGameState(start->startPhase == 1 ? StateStart : StatePlay);
    // Cleared before the bao display comes up, so a hand starts without the previous one's card. A
    // ting result or a bao change sets it later.
    m_baoCard = 0;
    showBaoPai();
    updateReadyButton();
    scheduleOnce([this](float) { checkIPSame(); }, 0.8f, "checkIPSame");
}

// Uses neither argument, which is why the start handler can call it directly with nulls.
void KXMJGameScence::KXMJButtonAction_ShowCard(engine::Node*, WidgetUserInfo*) {
    for (KXMJPlayer* seat : m_seats) seat->showHandCard();
    setCurrentPlayer(m_currentChair, 0);
    WidgetFun::setVisible(widget("TimeNode"), true);
    WidgetFun::setVisible(widget("LastCardNode"), true);
    showNumNode();
}

// A card byte of 0 means no tile was drawn: hand and wall count stay as they are, and only the
// turn and its offered actions change. The drawer is recorded before setCurrentPlayer, so a gang
// offered with this draw counts as one from his own hand.
void KXMJGameScence::OnSubSendCard(const void* data, int size) {
    const auto draw = KXMJ::decodeSendCard(data, size_t(size));
    if (!draw) return;
    WidgetFun::setVisible(widget("SelfActionNode"), false);
    m_drawChair = draw->currentChair;
    // Shares its key with OnSubOperateNotify. A draw overwrites the value even with 0, whereas a
    // notify without a card leaves the earlier one standing.
    WidgetFun::setWidgetUserInfo(this, "NotifyCard", std::to_string(draw->cardData));
    engine::Log::writef(engine::LogLevel::Debug, "------------------------sendCard=%d", int(draw->cardData));
    if (draw->cardData != 0) {
        if (KXMJPlayer* seat = getPlayerByChairID(draw->currentChair)) {
            seat->addNewInCard(draw->cardData);
            seat->showHandCard();
        }
        // The count is read back from the displayed text, as no field holds it: 84 becomes 83, and
        // 0 stays 0 instead of turning negative.
        const int wall = utility::parseValue<int>(getWallText());
        WidgetFun::setTextStr(widget("LastCardCout"), "");
        setZhangString(std::to_string(std::max(wall - 1, 0)));
        // Lifts the block that OnPlayScence sets while a flower from the snapshot waits to be
        // sent. A draw by any seat lifts it.
        getLocalPlayer()->setHuaCanOperate(true);
    }
    setCurrentPlayer(draw->currentChair, draw->actionMask);
    // A gang choice in progress survives the draw; other states move to play.
    if (m_gameState != StateChooseGang) setGameState(StatePlay);
}

void KXMJGameScence::OnSubOutCard(const void* data, int size) {
    const auto out = KXMJ::decodeOutCard(data, size_t(size));
    if (!out) return;
    // All seats are cleared first, so the mark of the previous discard does not stay beside the
    // new one.
    for (KXMJPlayer* seat : m_seats) {
        seat->setActOutCard(-1, true);
        seat->hideTips();
    }
    // For the local seat this can be the second sendOutCard for the same tile, since
    // SendOutCardBySelf already calls it when the discard is sent.
    if (KXMJPlayer* seat = getPlayerByChairID(out->outCardChair)) seat->sendOutCard(out->outCardData);
    // The discard ends the drawer's turn: a gang offered next is a claim on this card.
    m_drawChair = -1;
    defaultPlayerActionState();
}

// The offer always goes to the local chair. m_drawChair is left alone: after a discard it is -1,
// which makes an offered gang a claim on that discard.
void KXMJGameScence::OnSubOperateNotify(const void* data, int size) {
    const auto notify = KXMJ::decodeOperateNotify(data, size_t(size));
    if (!notify) return;
    setCurrentPlayer(getSelfChairID(), notify->actionMask);
    if (notify->actionCard != 0)
        WidgetFun::setWidgetUserInfo(this, "NotifyCard", std::to_string(notify->actionCard));
}

void KXMJGameScence::OnSubOperateResult(const void* data, int size) {
    const auto result = KXMJ::decodeOperateResult(data, size_t(size));
    if (!result) return;
    const uint8_t code = result->operateCode;
    const uint8_t card = result->operateCard;
    KXMJPlayer* operatorSeat = getPlayerByChairID(result->operateChair);
    if (operatorSeat) operatorSeat->setOperateResoult(*result);
    // For a ting the operate card is the bao card. It is stored before changeBaoPai below, which
    // takes no argument.
    if (code == KXMJ::ACTION_TING) m_baoCard = card;
    KXMJPlayer* provider =
        result->provideChair == KXMJ::CHAIR_NONE ? nullptr : getPlayerByChairID(result->provideChair);
    if (provider) {
        // A claim takes a tile from another player's discards. If chair 2 gangs with chair 1 as
        // provider, the tile leaves chair 1's discards; if both are chair 2, the gang came from
        // his own hand and no discard is touched.
        const bool claim = code == KXMJ::ACTION_ZUO_CHI || code == KXMJ::ACTION_ZHONG_CHI ||
                           code == KXMJ::ACTION_YOU_CHI || code == KXMJ::ACTION_PENG ||
                           (code == KXMJ::ACTION_GANG && result->provideChair != result->operateChair);
        if (claim) {
            provider->removeHandOutCard(card);
            provider->setActOutCard(-1, true);
        } else if (code == KXMJ::ACTION_TING) {
            provider->setTingPai(true);
            provider->setEnableCardByTingPai();
            changeBaoPai();
            for (KXMJPlayer* seat : m_seats) seat->resetHuaDataByPlayer();
            provider->removeHandOutCard(card);
            provider->setActOutCard(-1, true);
        }
    }
    // The mask is 0 because this record carries no new offers; those arrive with the next draw or
    // notify.
    setCurrentPlayer(result->operateChair, 0);
    // The operator plays on in his own turn: a gang he is offered next is one of his own hand.
    m_drawChair = result->operateChair;
    WidgetFun::setVisible(widget("SelfActionNode"), false);
    if (code == KXMJ::ACTION_ZUO_CHI || code == KXMJ::ACTION_ZHONG_CHI || code == KXMJ::ACTION_YOU_CHI ||
        code == KXMJ::ACTION_PENG || code == KXMJ::ACTION_GANG || code == KXMJ::ACTION_TING)
        for (KXMJPlayer* seat : m_seats) seat->hideTips();
}

// Shows a win in one of two ways. Provider and winner being the same chair means a self-drawn win
// paid by all three others; otherwise the provider alone pays. Without a provider seat, only the
// winner's side is shown.
void KXMJGameScence::OnSubUserChiHu(const void* data, int size) {
    const auto win = KXMJ::decodeUserChiHu(data, size_t(size));
    if (!win) return;
    KXMJPlayer* winner = getPlayerByChairID(win->chiHuChair);
    if (!winner) return;
    const bool selfDrawn = win->provideChair == win->chiHuChair;
    KXMJPlayer* provider =
        win->provideChair == KXMJ::CHAIR_NONE ? nullptr : getPlayerByChairID(win->provideChair);
    const int64_t score = win->chiHuScore;
    if (provider && !selfDrawn) provider->setHu(-1);
    winner->setHu(1);
    winner->showAddGold(score);
    winner->showEffect("Hu");
    winner->setChiHuCard(win->chiHuCard);
    if (selfDrawn) {
        // Each loser shows a third of the score with its sign turned: 30 gives -10 each. Integer
        // division drops the remainder, so 20 gives -6.
        for (KXMJPlayer* seat : m_seats)
            if (seat != winner) seat->showAddGold(score / -3);
        winner->showHuPai(true);
        winner->showStatusImagic("ZiMo");
        winner->runAniZiMo();
        return;
    }
    // The won tile lies with the discarder and has to be added to the hand. A self-drawn one was
    // already added by OnSubSendCard.
    winner->addNewInCard(win->chiHuCard);
    // The won card needs its node before the hand is laid down face up.
    winner->showHandCard();
    winner->showHuPai(false);
    winner->showStatusImagic("Hu");
    if (provider) {
        provider->showAddGold(-score);
        // The tile now stands in the winner's hand, so it leaves the discards and is not shown
        // twice.
        provider->removeHandOutCard(win->chiHuCard);
        provider->setActOutCard(-1, true);
    }
    winner->runAniDianPao();
}

void KXMJGameScence::OnSubGameEnd(const void* data, int size) {
    const auto end = KXMJ::decodeGameEnd(data, size_t(size));
    if (!end) return;
    showJieSuanInfo(*end);
    // Set before updateReadyButton at the end, so the button is judged on a finished hand.
    setGameState(StateFree);
    for (int chair = 0; chair < 4; ++chair) {
        KXMJPlayer* seat = getPlayerByChairID(chair);
        if (!seat) continue;
        seat->setTingPai(false);
        // The record is indexed by chair, not by view, hence the lookup through
        // getPlayerByChairID.
        seat->showCard(end->cardData[chair], end->cardCount[chair]);
    }
    updateReadyButton();
}

void KXMJGameScence::OnSubGangScore(const void* data, int size) {
    const auto gang = KXMJ::decodeGangScore(data, size_t(size));
    // Gang scores are shown during the hand only in game type 0; for other types the record is
    // dropped.
    if (!gang || m_gameType != 0) return;
    for (int chair = 0; chair < 4; ++chair)
        if (KXMJPlayer* seat = getPlayerByChairID(chair)) seat->showAddGold(gang->gangScore[chair]);
}

void KXMJGameScence::OnSubChangeBaoPai(const void* data, int size) {
    const auto bao = KXMJ::decodeChangeBaoPai(data, size_t(size));
    if (!bao) return;
    m_baoCard = bao->baoCard;
    changeBaoPai();
    LSound::playEffectByGender(getLocalPlayer()->GetGender(), "huanbao", 3);
}

void KXMJGameScence::onSubHuaCard(const void* data, int size) {
    const auto flower = KXMJ::decodeHuaCard(data, size_t(size));
    if (!flower) return;
    KXMJPlayer* seat = getPlayerByChairID(flower->huaChair);
    if (!seat) return;
    seat->updatePlayerHuaDate(flower->huaCard);
    // The local player's flower was already laid out by SendOutCardBySelf when it was sent, so
    // only the other seats do it here.
    if (flower->huaChair != getSelfChairID()) seat->sendOutCard(flower->huaCard);
}

void KXMJGameScence::OnSubUpdateHua(const void* data, int size) {
    const auto flowers = KXMJ::decodeUpdateHua(data, size_t(size));
    if (!flowers) return;
    for (KXMJPlayer* seat : m_seats) {
        const uint16_t chair = seat->GetChairID();
        // Rows are indexed by chair while the loop runs by view. A chair number of 4 or above
        // falls back to row 0, which keeps the index inside the array.
        seat->setHandHua(flowers->huaCard[chair < 4 ? chair : 0]);
        seat->setWhuaNum(flowers->huaCount);
        seat->showHandHua();
    }
}

// Rebuilds a running hand after a return to the table. The order matters: reset, then melds, hands
// and discards per chair, then the local hand, then the turn, and last the tile or flower still in
// play.
void KXMJGameScence::OnPlayScence(const void* data, int size) {
    const auto snapshot = KXMJ::decodeStatusPlay(data, size_t(size));
    if (!snapshot) return;
    const CMD_S_StatusPlay& play = *snapshot;
    defaultState();
    setGameType(play.gameType);
    m_bankerChair = play.bankerChair;
    const int self = getSelfChairID();
    for (int chair = 0; chair < 4; ++chair) {
        KXMJPlayer* seat = getPlayerByChairID(chair);
        if (!seat) continue;
        seat->setWhuaNum(play.huaCount);
        seat->setHandHua(play.huaCard[chair]);
        seat->setWeaveItem(play.weaveItem[chair], play.weaveCount[chair]);
        // Every seat holds 13 cards less three per meld of its own.
        seat->setHandCard(play.cardData, 13 - 3 * play.weaveCount[chair]);
        seat->hideHuaDisplay(m_gameType);
        for (int i = 0; i < play.discardCount[chair]; ++i) seat->addHandOutCard(play.discardCard[chair][i]);
    }
    KXMJPlayer* local = getLocalPlayer();
    // Replaces the count given in the loop, which leaves out a drawn tile. With one meld the loop
    // gives 10, but on his own turn the local player may hold 11.
    local->setHandCard(play.cardData, play.cardCount);
    changeBaoPai();
    for (KXMJPlayer* seat : m_seats) {
        seat->showHandCard();
        seat->startGame();
    }
    defaultPlayerActionState();
    // Restores what OnSubSendCard would have recorded. With 11 tiles on his own turn the local
    // player has drawn, so the gang is from his hand; with 10 it would be a claim, and m_drawChair
    // is not set.
    if ((play.actionMask & KXMJ::ACTION_GANG) && play.currentChair == self &&
        mustDiscardCount(play.cardCount))
        m_drawChair = self;
    setGameState(StatePlay);
    // Nobody's turn unless the snapshot names one: a turn of before the return is over.
    m_currentChair = -1;
    if (play.currentChair != KXMJ::CHAIR_NONE) {
        setCurrentPlayer(play.currentChair, play.actionMask);
        if (play.currentChair != self) {
            if (KXMJPlayer* seat = getPlayerByChairID(play.currentChair)) {
                // The player whose turn it is holds one tile more than the loop gave him. Its face
                // is unknown here, so it is added as 0; the local hand already includes its own.
                seat->addNewInCard(0);
                seat->showHandCard();
            }
        }
    } else if (play.actionMask != 0) {
        // No chair has the turn but actions are offered: the local player may claim a discard, so
        // the turn display goes to him.
        setCurrentPlayer(self, play.actionMask);
    }
    if (play.outCardChair != KXMJ::CHAIR_NONE && play.outCardData != 0) {
        KXMJPlayer* seat = getPlayerByChairID(play.outCardChair);
        if (seat && play.outCardData < 0x41) {
            seat->addHandOutCard(play.outCardData);
            seat->setActOutCard(play.outCardData, false);
        } else if (seat && play.outCardData > kFlowerAbove && play.outCardChair == self) {
            // Only the local player's own flower is laid out again from here.
            local->setHuaCanOperate(false);
            // Kept in a member for the timer, which sends it 0.3 seconds later, once the table is
            // rebuilt. Until then, and up to the next draw, the local seat's own flower handling
            // stays blocked.
            m_snapshotFlower = play.outCardData;
            scheduleOnce([this](float) { sendFlowerOfSnapshot(); }, 0.3f, "SendOutCardBySelf");
        }
    }
    setZhangString(std::to_string(play.leftCardCount));
    WidgetFun::setVisible(widget("TimeNode"), true);
    WidgetFun::setVisible(widget("LastCardNode"), true);
    if (KXMJPlayer* banker = getPlayerByChairID(m_bankerChair)) banker->setZhuang();
    WidgetFun::setTextStr(widget("LastCardCout"), "");
    showBaoPai();
    changeBaoPai();
    showZmwz();
    updateReadyButton();
}

void KXMJGameScence::sendFlowerOfSnapshot() {
    // Taken and cleared before sending, so one snapshot's flower goes out at most once; 0 means
    // none is waiting.
    const uint8_t flower = m_snapshotFlower;
    m_snapshotFlower = 0;
    if (flower) SendOutCardBySelf(flower);
}

// Sends the tile and lays it out at once without waiting for the server's answer. Flowers from the
// snapshot take this path too, which is why onSubHuaCard skips the local seat.
void KXMJGameScence::SendOutCardBySelf(uint8_t card) {
    const auto bytes = KXMJ::encodeMessage(CMD_C_OutCard{card});
    SendSocketData(KXMJ::SUB_C_OUT_CARD, bytes.data(), uint16_t(bytes.size()));
    getLocalPlayer()->sendOutCard(card);
}
