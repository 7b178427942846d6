// The seat view: hand, melds, discards, flowers and effects of one seat, drawn from its layout widgets.
#include "game/mj/KXMJPlayer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/Log.h"
#include "engine/render/Sprite.h"
#include "engine/scene/Actions.h"
#include "engine/scene/Node.h"
#include "game/mj/GameLogic.h"
#include "game/mj/LSound.h"
#include "ui/PopScence.h"
#include "ui/Utility.h"
#include "ui/WidgetFun.h"
#include "ui/WidgetManager.h"

namespace {

// Resting tint. setColor with it undoes either of the other two tints.
const engine::Color3B kWhite{255, 255, 255};
const engine::Color3B kGrey{127, 127, 127};
// Tint for table cards that match a given value; showDefaultOutCard puts them back to white.
const engine::Color3B kSameCard{244, 195, 76};
constexpr uint8_t kRedDragon = 0x35;
// The limit itself is not a flower: isFlower compares with greater-than, so flower values begin at
// 0x41.
constexpr uint8_t kFlowerAbove = 0x40;

KXMJ::CGameLogic& logic() {
    return FvSingleton<KXMJ::CGameLogic>::Instance();
}

// Turns the "not found" marker into an empty string, so callers can test for a missing key with
// empty() and the parsers never see the marker text.
std::string userValue(engine::Node* node, const char* key) {
    std::string value = WidgetFun::getWidgetUserInfo(node, key);
    return value == WidgetFun::kNotFind ? std::string() : value;
}

engine::Vec2 userPoint(engine::Node* node, const char* key) {
    return utility::parsePoint(userValue(node, key));
}
int userInt(engine::Node* node, const char* key) {
    return utility::parseValue<int>(userValue(node, key));
}
float userFloat(engine::Node* node, const char* key) {
    return utility::parseValue<float>(userValue(node, key));
}

// Takes an int so that the -1 used for "no card" can be passed too, and gives false for it.
bool isFlower(int card) {
    return card > kFlowerAbove;
}

}  // namespace

// m_seatNode is set in the initialiser list because PlayerLeave looks up the seat's widgets at
// once. The base starts without a user, so a new seat looks the same as one that has been left.
KXMJPlayer::KXMJPlayer(int viewIndex, engine::Node* seatNode)
    : GamePlayer(nullptr), m_viewIndex(viewIndex), m_seatNode(seatNode) {
    PlayerLeave();
}

// Gives null when there is no seat node, so code that dereferences the result has to check it
// first.
engine::Node* KXMJPlayer::child(const char* name) const {
    return m_seatNode ? WidgetFun::getChildWidget(m_seatNode, name) : nullptr;
}

// The high nibble plus one, then the low nibble in decimal, make the name: 0x35 gives 3 + 1 = 4
// and 5, so prefix + "45.png". Zero and negative values give "00.png", which the drawing code uses
// for a card whose face is not shown.
std::string KXMJPlayer::cardImagicName(int card, const std::string& prefix) {
    if (card <= 0) return prefix + "00.png";
    return prefix + std::to_string((card >> 4) + 1) + std::to_string(card & 0x0F) + ".png";
}

void KXMJPlayer::setCardImagic(engine::Node* node, int card, const std::string& prefix) {
    if (node) WidgetFun::setImagic(node, cardImagicName(card, prefix), false);
}

// Player information -------------------------------------------------------------------------------------

void KXMJPlayer::PlayerEnter() {
    WidgetFun::setVisible(child("Name"), true);
    WidgetFun::setVisible(child("HeadImagic"), true);
    WidgetFun::setVisible(child("HeadImagicEmpty"), false);
    // A seat without a user (the replay's) has no id to store.
    engine::Node* head = child("ButtonPlayerHeadClick");
    if (head && m_pUserItem) WidgetFun::setWidgetUserInfo(head, "UserID", std::to_string(GetUserID()));
}

// Clears the round state first, then swaps the head for the empty-seat picture, the reverse of
// what PlayerEnter does. The texts are blanked as well as hidden, so the last user's name cannot
// reappear when startGame or EndGame shows the widget again.
void KXMJPlayer::PlayerLeave() {
    defaultState();
    WidgetFun::setVisible(child("HeadImagicEmpty"), true);
    WidgetFun::setVisible(child("HeadImagic"), false);
    WidgetFun::setVisible(child("Name"), false);
    WidgetFun::setTextStr(child("Name"), "");
    WidgetFun::setTextStr(child("GoldTxt"), "");
}

// Refreshes the texts and head from the user item. Without a user the widgets keep what they show.
void KXMJPlayer::upPlayerInfo() {
    if (!m_pUserItem) return;
    WidgetFun::setTextStr(child("Name"), GetNickNameByLength(13));
    WidgetFun::setTextStr(child("GoldTxt"), std::to_string(GetUserScore()));
    if (!GetHeadHttp().empty()) loadHeadInto(child("HeadImagic"));
}

// The default head goes in first, so the widget has a picture while the download runs and keeps it
// when there is no address or no sink to fetch it.
void KXMJPlayer::loadHeadInto(engine::Node* widget) const {
    WidgetFun::setImagic(widget, PopScence::kDefaultHead, false);
    const std::string head = GetHeadHttp();
    if (widget && m_headSink && !head.empty()) m_headSink->addDown(widget, head, GetUserID(), true);
}

// Ready is only ever switched on here; startGame and defaultState hide it. Offline is set both
// ways on each call, and is hidden when the seat has no user.
void KXMJPlayer::upPlayerState() {
    if (m_pUserItem && GetUserStatus() == US_READY) showStatusImagic("Ready");
    WidgetFun::setVisible(child("Offline"), m_pUserItem && GetUserStatus() == US_OFFLINE);
}

// Seat state ---------------------------------------------------------------------------------------------

void KXMJPlayer::defaultState() {
    m_handCount = 0;
    m_meldCount = 0;
    m_lastOutNode = nullptr;
    // With -1 this only hides the big card and returns, before any sound, removal or redraw.
    setActOutCard(-1, true);
    // These lists hold pointers to nodes under the card parents, so they are emptied along with
    // those parents' children further down. A pointer left in m_shownFlowers would be used again
    // by the next showHandHua. The flower values in m_flowers are kept; resetHuaDataByPlayer
    // clears those.
    m_outCards.clear();
    m_pengCards.clear();
    m_values.clear();
    m_handList.clear();
    m_shownFlowers.clear();
    m_chiHuCard = 0;
    for (const char* name : {"Zhuang", "BigOutNode", "ReadyState", "AnimateNode"})
        WidgetFun::setVisible(child(name), false);
    // The tip is a child of the seat node, not of the card parents, so emptying them would not
    // remove it.
    hideTips();
    for (const char* name : {"HuaNode", "CardNode1", "CardNode2"})
        if (engine::Node* node = child(name)) node->removeAllChildren();
    // Runs after the lists are emptied, so a listener that reads them sees an empty hand.
    if (isLocal() && m_onHandRedraw) m_onHandRedraw();
    // Comes last because ReadyState was hidden above: a user whose status is still ready gets the
    // picture back.
    upPlayerState();
}

void KXMJPlayer::startGame() {
    WidgetFun::CallAction(child("Head"), "Start");
    WidgetFun::setVisible(child("ReadyState"), false);
    WidgetFun::setVisible(child("Name"), true);
}

void KXMJPlayer::EndGame() {
    WidgetFun::CallAction(child("Head"), "End");
    WidgetFun::setVisible(child("Name"), true);
}

void KXMJPlayer::setZhuang() {
    WidgetFun::setVisible(child("Zhuang"), true);
}

// Hand ---------------------------------------------------------------------------------------------------

void KXMJPlayer::sortHand() {
    if (m_handCount > 0) logic().SortCardList(m_hand, uint8_t(m_handCount));
}

// Copies 14 bytes whatever the count says, so the caller must pass an array of at least 14. Only
// the first m_handCount of them are treated as the hand.
void KXMJPlayer::setHandCard(const uint8_t* cards, int count) {
    std::copy(cards, cards + 14, m_hand);
    m_handCount = std::clamp(count, 0, handLimit());
    sortHand();
}

// The card is appended without sorting, so it stays last, where showHandCard can set it apart from
// the rest. The next removal that sorts moves it into its place.
void KXMJPlayer::addNewInCard(uint8_t card) {
    if (m_handCount >= handLimit()) {
        engine::Log::writef(engine::LogLevel::Warn, "KXMJPlayer %d: a drawn card past a full hand ignored",
                            m_viewIndex);
        return;
    }
    m_hand[m_handCount] = card;
    ++m_handCount;
    m_values.push_back(card);
}

// Takes at most four melds. The hand count is then cut to the limit again, since the melds may
// arrive after the hand was set.
void KXMJPlayer::setWeaveItem(const CMD_WeaveItem* melds, int count) {
    m_meldCount = std::clamp(count, 0, 4);
    std::copy(melds, melds + m_meldCount, m_melds);
    m_handCount = std::min(m_handCount, handLimit());
}

// Lays the melds out one after another. position and zOrder are passed by reference and left just
// past the last meld, so the caller can go on with the hand cards from there. collectValues also
// records the cards for the value list and for the same-card tint.
void KXMJPlayer::placeMelds(engine::Node* parent, engine::Vec2& position, int& zOrder, engine::Vec2 meldStep,
                            int zStep, const std::string& suffix, bool collectValues) {
    for (int i = 0; i < m_meldCount; ++i) {
        const CMD_WeaveItem meld = m_melds[i];
        const int centre = meld.centreCard;
        // A meld that is not public gets face 0, which draws the back picture.
        const int face = meld.publicCard ? centre : 0;
        const bool gang = (meld.weaveKind & KXMJ::ACTION_GANG) != 0;
        engine::Node* node =
            WidgetManager::Instance().createWidget((gang ? "KXMJ_GANG_" : "KXMJ_PENG_") + suffix, parent);
        if (!node) continue;
        node->setLocalZOrder(zOrder);
        node->setPosition(position);
        const std::string prefix = userValue(node, "Imagic");
        // centre is the card that was taken, and the kind tells where it sits in the run. With
        // centre 0x14, ZUO_CHI gives 0x14 0x15 0x16, ZHONG_CHI gives 0x13 0x14 0x15 and YOU_CHI
        // gives 0x12 0x13 0x14. Any other kind keeps three equal faces.
        int cards[3] = {face, face, face};
        if (meld.weaveKind == KXMJ::ACTION_ZUO_CHI)
            cards[0] = centre, cards[1] = centre + 1, cards[2] = centre + 2;
        if (meld.weaveKind == KXMJ::ACTION_ZHONG_CHI)
            cards[0] = centre - 1, cards[1] = centre, cards[2] = centre + 1;
        if (meld.weaveKind == KXMJ::ACTION_YOU_CHI)
            cards[0] = centre - 2, cards[1] = centre - 1, cards[2] = centre;
        for (int c = 0; c < 3; ++c) {
            engine::Node* card = WidgetFun::getChildWidget(node, "Card" + std::to_string(c));
            // A card's own picture prefix wins over the one on the meld widget.
            const std::string cardPrefix =
                userValue(card, "Imagic").empty() ? prefix : userValue(card, "Imagic");
            setCardImagic(card, cards[c], cardPrefix);
            if (meld.weaveKind == KXMJ::ACTION_PENG && collectValues)
                m_pengCards.emplace_back(card, uint8_t(centre));
        }
        // The fourth card always shows its face, so a concealed gang appears as three backs and
        // one open card that tells which it is.
        if (gang) {
            engine::Node* fourth = WidgetFun::getChildWidget(node, "Card3");
            const std::string cardPrefix =
                userValue(fourth, "Imagic").empty() ? prefix : userValue(fourth, "Imagic");
            setCardImagic(fourth, centre, cardPrefix);
        }
        // Three values are recorded for each meld, for a gang as well. They come from centre
        // rather than face, so a concealed gang is recorded by its real value.
        if (collectValues) {
            const bool chi = (meld.weaveKind & KXMJ::ACTION_CHI_MASK) != 0 && !gang;
            for (int c = 0; c < 3; ++c) m_values.push_back(chi ? cards[c] : centre);
        }
        position += meldStep;
        zOrder += zStep;
    }
}

void KXMJPlayer::showHandCard() {
    showHandCard(false);
}
void KXMJPlayer::showLineHandCard() {
    showHandCard(true);
}

// Rebuilds melds and hand from m_melds and m_hand instead of patching them, so any change to those
// arrays needs a call here to be seen. Old card nodes are gone afterwards: pointers, tints and
// raised positions do not outlive it. The flowers are redrawn too.
void KXMJPlayer::showHandCard(bool line) {
    showHandHua();
    engine::Node* parent = child("CardNode1");
    if (!parent) return;
    parent->removeAllChildren();
    // m_pengCards points at nodes just removed from the parent, so it has to be emptied before
    // placeMelds fills it again.
    m_values.clear();
    m_handList.clear();
    m_pengCards.clear();
    engine::Node* posNode = child("HandPosNode");
    engine::Vec2 position = posNode ? posNode->getPosition() : engine::Vec2();
    const int zStep = userInt(posNode, "AddOder");
    const engine::Vec2 handStep = userPoint(posNode, "HandAddPos");
    const engine::Vec2 newInStep = userPoint(posNode, "NewInAddPos");
    const engine::Vec2 pengStep = userPoint(posNode, "PengAddPos");
    int zOrder = 0;
    // The meld step is three card steps, the width of three cards lying side by side.
    placeMelds(parent, position, zOrder, pengStep * 3.0f, zStep, std::to_string(m_viewIndex), true);
    // While the hand holds a flower, the local seat's other cards are greyed, which leaves the
    // flower as the bright one.
    const bool anyFlower =
        std::any_of(m_hand, m_hand + m_handCount, [](uint8_t card) { return isFlower(card); });
    // A meld counts as three cards, a gang too, so 14 means the seat holds a drawn card. With two
    // melds that is 8 + 6 = 14, and the wider step follows index 6, setting index 7 apart.
    const bool fullHand = m_handCount + 3 * m_meldCount == 14;
    const std::string templateName = (line ? "KXMJ_HANDLine_" : "KXMJ_HAND_") + std::to_string(m_viewIndex);
    for (int i = 0; i < m_handCount; ++i) {
        engine::Node* card = WidgetManager::Instance().createWidget(templateName, parent);
        if (!card) continue;
        // The tag is how handCardNodes tells hand cards from the melds, which share this parent.
        card->setTag(kHandCardTag);
        card->setLocalZOrder(zOrder);
        card->setPosition(line ? position + userPoint(card, "Pos") : position);
        position += (fullHand && i == m_handCount - 2) ? newInStep : handStep;
        zOrder += zStep;
        const uint8_t value = m_hand[i];
        // The line layout gives every seat's cards a face. In the normal layout only the local
        // seat's cards get one; other seats keep the picture of their template.
        if (line) {
            setCardImagic(card, value, userValue(card, isLocal() ? "Imagic" : "MingImagic"));
        } else if (isLocal()) {
            setCardImagic(card, value, userValue(card, "Imagic"));
            const bool grey = (anyFlower && !isFlower(value)) || value == kRedDragon;
            card->setColor(grey ? kGrey : kWhite);
        }
        if (isLocal()) {
            m_values.push_back(value);
            m_handList.push_back(value);
        }
    }
    if (isLocal() && m_onHandRedraw) m_onHandRedraw();
}

// For the local seat the count drops only when the card was really found, so it stays in step with
// the bytes in m_hand. For other seats the values are not looked at and only the number of cards
// shrinks.
void KXMJPlayer::removeOneFromHand(uint8_t card) {
    if (isLocal()) {
        if (m_handCount > 0 && logic().RemoveValueCardOne(m_hand, uint8_t(m_handCount), card)) {
            --m_handCount;
            sortHand();
        } else {
            engine::Log::writef(engine::LogLevel::Warn, "KXMJPlayer: 0x%02x is not in the hand",
                                unsigned(card));
        }
    } else if (m_handCount > 0) {
        --m_handCount;
    }
}

// Records the meld and shrinks the hand to match. Seats whose cards are known lose the actual
// cards; for the others the new count is worked out from the number of melds. It draws nothing, so
// both callers redraw afterwards.
void KXMJPlayer::applyOperate(const CMD_S_OperateResult& result, bool everySeatRemoves) {
    const uint8_t code = result.operateCode;
    const uint8_t card = result.operateCard;
    const bool removes = isLocal() || everySeatRemoves;
    if (code & KXMJ::ACTION_GANG) {
        // A gang on a card already laid down as a peng turns that meld into the gang. The meld
        // count stays the same, so this works even with four melds down.
        CMD_WeaveItem* existing = nullptr;
        for (int i = 0; i < m_meldCount; ++i)
            if (m_melds[i].weaveKind == KXMJ::ACTION_PENG && m_melds[i].centreCard == card)
                existing = &m_melds[i];
        if (existing) {
            existing->weaveKind = code;
            existing->publicCard = 1;
            existing->provideChair = result.provideChair;
        } else if (m_meldCount < 4) {
            // The meld is public when another seat provided the card, and concealed when the
            // provider is the seat itself.
            m_melds[m_meldCount++] = {code, card, uint8_t(result.provideChair != result.operateChair ? 1 : 0),
                                      result.provideChair};
        } else {
            engine::Log::write(engine::LogLevel::Warn, "KXMJPlayer: a fifth meld ignored");
            return;
        }
        if (removes) {
            // Only the copies held leave the hand: a count never drops for a card that is not there.
            if (m_handCount > 0) m_handCount = logic().RemoveValueCardAll(m_hand, uint8_t(m_handCount), card);
        } else {
            // Worked out after the new meld is counted: a gang as second meld gives 13 - 6 = 7,
            // the hand before any replacement card is drawn.
            m_handCount = std::clamp(13 - 3 * m_meldCount, 0, handLimit());
        }
        return;
    }
    if (m_meldCount >= 4) {
        engine::Log::write(engine::LogLevel::Warn, "KXMJPlayer: a fifth meld ignored");
        return;
    }
    // Taken before the meld is added, because the count formula below needs the old number.
    const int meldsBefore = m_meldCount;
    // Only two cards leave the hand, since the third is the one taken from the table. A peng
    // removes two copies. A ZUO_CHI on 0x14 removes 0x15 and 0x16, a ZHONG_CHI 0x13 and 0x15, a
    // YOU_CHI 0x13 and 0x12.
    uint8_t remove[2] = {card, card};
    if (code == KXMJ::ACTION_ZUO_CHI) remove[0] = uint8_t(card + 1), remove[1] = uint8_t(card + 2);
    if (code == KXMJ::ACTION_ZHONG_CHI) remove[0] = uint8_t(card - 1), remove[1] = uint8_t(card + 1);
    if (code == KXMJ::ACTION_YOU_CHI) remove[0] = uint8_t(card - 1), remove[1] = uint8_t(card - 2);
    m_melds[m_meldCount++] = {code, card, 1, result.provideChair};
    if (removes) {
        // Only cards removed lower the count; the draw guard keeps the hand within its 14 bytes.
        if (m_handCount >= 2 && logic().RemoveValueCard(m_hand, uint8_t(m_handCount), remove, 2))
            m_handCount -= 2;
        else
            engine::Log::write(engine::LogLevel::Warn, "KXMJPlayer: the meld's cards are not in the hand");
    } else {
        // Thirteen cards less two is 11 for the first meld, and 8 for the second. With the new
        // meld that makes 11 + 3 = 14, so showHandCard treats the seat as about to discard.
        m_handCount = std::min(std::max(0, 11 - 3 * meldsBefore), handLimit());
    }
}

// Plays the effect for the operation, then applies it and redraws. TING changes neither melds nor
// hand, and code 0 only redraws. Only the local seat gives up actual cards.
void KXMJPlayer::setOperateResoult(const CMD_S_OperateResult& result) {
    const uint8_t code = result.operateCode;
    if (code == KXMJ::ACTION_PENG) runAniPeng();
    if (code == KXMJ::ACTION_ZUO_CHI || code == KXMJ::ACTION_ZHONG_CHI || code == KXMJ::ACTION_YOU_CHI)
        runAniChi();
    if (code == KXMJ::ACTION_GANG) {
        if (result.provideChair == result.operateChair)
            runAniAnGang();
        else
            runAniMingGang();
    }
    if (code == KXMJ::ACTION_TING) {
        runAniTing();
    } else if (code != 0) {
        applyOperate(result, false);
    }
    showHandCard();
}

// The line layout's counterpart: no effects are played, and each seat loses the real cards, so
// m_hand must hold them for every seat.
void KXMJPlayer::setLineOperateResoult(const CMD_S_OperateResult& result) {
    if (result.operateCode != 0 && result.operateCode != KXMJ::ACTION_TING) applyOperate(result, true);
    showLineHandCard();
}

bool KXMJPlayer::checkSelfGang() {
    m_selfGangs.clear();
    // The own-turn gangs the rules allow: four in hand, or a peng with its fourth card; a chi holding the
    // card is no gang.
    uint8_t index[KXMJ::CARD_INDEX_COUNT] = {};
    logic().SwitchToCardIndex(m_hand, uint8_t(m_handCount), index);
    KXMJ::tagGangCardResult result;
    logic().AnalyseGangCard(index, m_melds, uint8_t(m_meldCount), result);
    for (uint8_t i = 0; i < result.cardCount && i < 4; ++i) m_selfGangs.push_back(result.cardData[i]);
    std::sort(m_selfGangs.begin(), m_selfGangs.end());
    // Cards are dimmed only when there is a choice to make. With a single gang the colours stay as
    // they are.
    if (m_selfGangs.size() >= 2) {
        std::vector<engine::Node*> cards = handCardNodes();
        for (size_t i = 0; i < cards.size() && i < size_t(m_handCount); ++i) {
            const bool gang =
                std::find(m_selfGangs.begin(), m_selfGangs.end(), m_hand[i]) != m_selfGangs.end();
            cards[i]->setColor(gang ? kWhite : kGrey);
        }
    }
    return !m_selfGangs.empty();
}

// Greys the whole hand. The tint lasts until the cards are recoloured or showHandCard builds new
// ones.
void KXMJPlayer::setEnableCardByTingPai() {
    for (engine::Node* card : handCardNodes()) card->setColor(kGrey);
}

// Reads the list left by the last showHandCard, which only the local seat fills. An empty list
// gives true.
bool KXMJPlayer::judgeLastCardIsZhong() const {
    return std::all_of(m_handList.begin(), m_handList.end(), [](int card) { return card == kRedDragon; });
}

// Collects the tagged cards after sorting the children by draw order. Several callers pair entry i
// with m_hand[i], so the z order must rise along the hand as showHandCard lays it out.
std::vector<engine::Node*> KXMJPlayer::handCardNodes() const {
    std::vector<engine::Node*> cards;
    if (engine::Node* parent = child("CardNode1")) {
        parent->sortAllChildren();
        for (engine::Node* node : parent->getChildren())
            if (node->getTag() == kHandCardTag) cards.push_back(node);
    }
    return cards;
}

// Turns the hand face down at its winning size. Unless the win was self-drawn, the last card shows
// its face, so the winning card must already be last in m_hand.
void KXMJPlayer::showHuPai(bool selfDrawn) {
    std::vector<engine::Node*> cards = handCardNodes();
    for (size_t i = 0; i < cards.size(); ++i) {
        engine::Node* card = cards[i];
        card->setScale(userFloat(card, "HuScale"));
        const bool faceUp = !selfDrawn && i + 1 == cards.size() && m_handCount > 0;
        setCardImagic(card, faceUp ? m_hand[m_handCount - 1] : 0, userValue(card, "MingImagic"));
    }
}

// Opens the hand with the given values. Nodes beyond count, or beyond 14, show the back.
void KXMJPlayer::showCard(const uint8_t* cards, int count) {
    std::vector<engine::Node*> nodes = handCardNodes();
    for (size_t i = 0; i < nodes.size(); ++i) {
        nodes[i]->setScale(userFloat(nodes[i], "HuScale"));
        setCardImagic(nodes[i], int(i) < count && i < 14 ? cards[i] : 0, userValue(nodes[i], "MingImagic"));
    }
}

// Lays out a finished hand under any node: melds, then hand cards, then the winning card at a
// place of its own. It depends on m_chiHuCard being set beforehand.
void KXMJPlayer::showJieSuanCard(engine::Node* node, const CMD_WeaveItem* melds, int meldCount,
                                 const uint8_t* cards, int cardCount) {
    if (!node) return;
    node->removeAllChildren();
    engine::Vec2 start;
    engine::Vec2 position = start;
    const int zStep = userInt(node, "AddOder");
    const engine::Vec2 step = userPoint(node, "JieSuanAddPos");
    const engine::Vec2 gap = userPoint(node, "JieSuanWeaveGap");
    int zOrder = 0;
    for (int i = 0; i < std::clamp(meldCount, 0, 4); ++i) {
        const CMD_WeaveItem meld = melds[i];
        const bool gang = (meld.weaveKind & KXMJ::ACTION_GANG) != 0;
        engine::Node* widget =
            WidgetManager::Instance().createWidget(gang ? "KXMJ_GANG_JieSuan" : "KXMJ_PENG_JieSuan", node);
        if (!widget) continue;
        widget->setAnchorPoint({0, 1});
        widget->setPosition(position);
        widget->setLocalZOrder(zOrder);
        const int centre = meld.centreCard;
        const int face = meld.publicCard ? centre : 0;
        // The fourth value is the real card even when face is 0, so a concealed gang can still be
        // read.
        int values[4] = {face, face, face, centre};
        if (meld.weaveKind == KXMJ::ACTION_ZUO_CHI)
            values[0] = centre, values[1] = centre + 1, values[2] = centre + 2;
        if (meld.weaveKind == KXMJ::ACTION_ZHONG_CHI)
            values[0] = centre - 1, values[1] = centre, values[2] = centre + 1;
        if (meld.weaveKind == KXMJ::ACTION_YOU_CHI)
            values[0] = centre - 2, values[1] = centre - 1, values[2] = centre;
        const std::string prefix = userValue(widget, "Imagic");
        for (int c = 0; c < (gang ? 4 : 3); ++c) {
            engine::Node* card = WidgetFun::getChildWidget(widget, "Card" + std::to_string(c));
            setCardImagic(card, values[c],
                          userValue(card, "Imagic").empty() ? prefix : userValue(card, "Imagic"));
        }
        position += step * 3.0f + gap;
        zOrder += zStep;
    }
    // The first card equal to the winning one is held back and drawn apart. With 0x12 as winner,
    // the cards 0x11 0x12 0x12 0x13 are laid out as 0x11 0x12 0x13, and the other 0x12 goes to
    // JieSuanChiHuPos. m_chiHuCard is cleared once used, so a second call lays all cards in the
    // row.
    uint8_t winCard = m_chiHuCard;
    bool tookWinCard = false;
    for (int i = 0; i < std::clamp(cardCount, 0, 14); ++i) {
        if (!tookWinCard && winCard != 0 && cards[i] == winCard) {
            tookWinCard = true;
            m_chiHuCard = 0;
            continue;
        }
        engine::Node* card = WidgetManager::Instance().createWidget("KXMJ_HAND_JieSuan", node);
        if (!card) continue;
        card->setTag(kHandCardTag);
        card->setScale(0.7f);
        card->setAnchorPoint({0, 1});
        card->setPosition(position);
        card->setLocalZOrder(zOrder++);
        setCardImagic(card, cards[i], userValue(card, "MingImagic"));
        position += step;
    }
    if (tookWinCard) {
        engine::Node* card = WidgetManager::Instance().createWidget("KXMJ_HAND_JieSuan", node);
        if (card) {
            card->setScale(0.7f);
            card->setAnchorPoint({0, 1});
            card->setPosition(start + userPoint(node, "JieSuanChiHuPos"));
            setCardImagic(card, winCard, userValue(card, "MingImagic"));
        }
    }
}

// Discards -----------------------------------------------------------------------------------------------

engine::Node* KXMJPlayer::addHandOutCard(uint8_t card) {
    engine::Node* parent = child("CardNode2");
    if (!parent) return nullptr;
    engine::Node* posNode = child("OutPosNode");
    const engine::Vec2 start = posNode ? posNode->getPosition() : engine::Vec2();
    const int zStep = userInt(posNode, "AddOder");
    const engine::Vec2 step = userPoint(posNode, "OutAddPos");
    const engine::Vec2 next = userPoint(posNode, "NextAddPos");
    // The discards on the table, not the children: off-table flowers must leave no gaps.
    const int n = int(m_outCards.size());
    engine::Node* node =
        WidgetManager::Instance().createWidget("KXMJ_OUT_" + std::to_string(m_viewIndex), parent);
    if (!node) return nullptr;
    // A flower still gets a node so that callers can run their action on it, but it is parked far
    // away and never counted as a discard.
    if (isFlower(card)) {
        node->setPosition(2000, 2000);
        return node;
    }
    // The first ten go in one row and the rest in a second: n = 12 lands at start + step * 2 +
    // next.
    node->setPosition(n < 10 ? start + step * float(n) : start + step * float(n - 10) + next);
    node->setLocalZOrder(n * zStep);
    setCardImagic(node, card, userValue(node, "Imagic"));
    m_outCards.emplace_back(node, card);
    return node;
}

void KXMJPlayer::sendOutCard(uint8_t card) {
    engine::Node* node = addHandOutCard(card);
    // Has to be set before setActOutCard, which reads it to find where the big card should go. For
    // a flower it is null, so the big card does not move.
    m_lastOutNode = isFlower(card) ? nullptr : node;
    if (node) {
        node->setVisible(false);
        WidgetFun::CallAction(node, "OutAni");
    }
    setActOutCard(card, true);
    // The marker child of the new discard gives the tip its place. With no node the old tip is
    // just removed.
    showTips(node ? WidgetFun::getChildWidget(node, "out_tips") : nullptr);
}

// Shows the big card, plays its sound and, with fromHand, takes the card out of the hand. A
// negative card only hides the big one. A flower is not shown big but still sounds and leaves the
// hand.
void KXMJPlayer::setActOutCard(int card, bool fromHand) {
    engine::Node* big = child("BigOutNode");
    WidgetFun::setVisible(big, card >= 0 && !isFlower(card));
    if (card < 0) return;
    setCardImagic(big, card, userValue(big, "Imagic"));
    if (m_lastOutNode && !isFlower(card) && big) {
        big->setAnchorPoint(m_lastOutNode->getAnchorPoint());
        const engine::Vec2 at = m_lastOutNode->getPosition();
        // The target is stored on the widget as "x y" before the action starts, so that the action
        // can read it.
        WidgetFun::setWidgetUserInfo(big, "OutHandPos", utility::toString(at.x, " ", at.y));
        WidgetFun::CallAction(big, "Start");
    }
    LSound::playCardEffectByGender(GetGender(), card);
    if (fromHand) removeOneFromHand(uint8_t(card));
    showHandCard();
}

// Unlike setActOutCard, each seat removes the real card here, and a card that is not found leaves
// the hand as it was.
void KXMJPlayer::setLineActOutCard(int card, bool fromHand) {
    engine::Node* big = child("BigOutNode");
    WidgetFun::setVisible(big, card >= 0);
    if (card < 0) return;
    setCardImagic(big, card, userValue(big, "Imagic"));
    LSound::playCardEffectByGender(GetGender(), card);
    if (fromHand) {
        if (m_handCount > 0 && logic().RemoveValueCardOne(m_hand, uint8_t(m_handCount), uint8_t(card))) {
            --m_handCount;
            sortHand();
        }
    }
    showLineHandCard();
}

// As sendOutCard, but the node stays visible, no tip is shown and the hand is redrawn in the line
// layout.
void KXMJPlayer::sendLineOutCard(uint8_t card) {
    engine::Node* node = addHandOutCard(card);
    m_lastOutNode = isFlower(card) ? nullptr : node;
    if (node) WidgetFun::CallAction(node, "OutAni");
    setLineActOutCard(card, true);
}

// Takes back the newest discard, and only if its value matches; otherwise nothing changes. The tip
// and m_lastOutNode are dropped with it, so neither refers to a node that has left the table.
void KXMJPlayer::removeHandOutCard(uint8_t card) {
    if (m_outCards.empty() || m_outCards.back().second != card) return;
    engine::Node* node = m_outCards.back().first;
    if (node == m_lastOutNode) {
        hideTips();
        m_lastOutNode = nullptr;
    }
    m_outCards.pop_back();
    node->removeFromParent();
}

// Tints matching discards and peng cards of this seat. Chi and gang cards are not in m_pengCards
// and keep their colour.
void KXMJPlayer::showSameOutCard(uint8_t card) {
    for (auto& [node, value] : m_outCards)
        if (value == card) node->setColor(kSameCard);
    for (auto& [node, value] : m_pengCards)
        if (value == card) node->setColor(kSameCard);
}

void KXMJPlayer::showDefaultOutCard() {
    for (auto& entry : m_outCards) entry.first->setColor(kWhite);
    for (auto& entry : m_pengCards) entry.first->setColor(kWhite);
}

// Replaces any tip with a new one at the node's place. The node itself is only a marker and gets
// hidden.
void KXMJPlayer::showTips(engine::Node* node) {
    hideTips();
    if (!node || !m_seatNode || !node->getParent()) return;
    node->setVisible(false);
    engine::Sprite* tips = WidgetFun::createSprite("GameKXMJ/Tips.png");
    tips->setName("tips");
    m_seatNode->addChild(tips, 100);
    // The marker's position is relative to its parent, while the tip hangs on the seat node, so it
    // goes through world space. This keeps the tip clear of the redraws of the card parents.
    tips->setPosition(
        m_seatNode->convertToNodeSpace(node->getParent()->convertToWorldSpace(node->getPosition())));
    tips->setRotation(node->getRotation());
    tips->setAnchorPoint(node->getAnchorPoint());
    engine::Vec2 bounce;
    // Rounded because the rotation is a float. The swing follows the card's direction, for example
    // 20 down at 90 degrees. At other angles bounce keeps its default value.
    const int degrees = int(std::lround(node->getRotation()));
    if (degrees == 0) bounce = {20, 0};
    if (degrees == 90) bounce = {0, -20};
    if (degrees == 180) bounce = {-20, 0};
    if (degrees == 270) bounce = {0, 20};
    tips->setVisible(false);
    // The tip stays hidden for two seconds while the swing below already runs. Each swing moves
    // out and back by the same amount, so the tip does not drift.
    engine::Action* delay =
        engine::Sequence::create({engine::DelayTime::create(2.0f), engine::Show::create()});
    delay->setTag(kTipsDelayTag);
    tips->runAction(delay);
    engine::Action* move = engine::RepeatForever::create(engine::Sequence::create(
        {engine::MoveBy::create(0.5f, bounce), engine::MoveBy::create(0.5f, engine::Vec2() - bounce)}));
    move->setTag(kTipsMoveTag);
    tips->runAction(move);
}

// Finds the tip by the name that showTips gave it, so calling this without a tip does nothing.
void KXMJPlayer::hideTips() {
    if (!m_seatNode) return;
    if (engine::Node* tips = m_seatNode->getChildByName("tips")) {
        tips->stopAllActions();
        tips->removeFromParent();
    }
}

// Flowers ------------------------------------------------------------------------------------------------

void KXMJPlayer::setHandHua(const uint8_t* cards28) {
    m_flowers.clear();
    for (size_t i = 0; i < KXMJ::FLOWER_MAX; ++i)
        if (cards28[i] != 0) m_flowers.push_back(cards28[i]);
    engine::Log::writef(engine::LogLevel::Debug, "KXMJPlayer::setHandHua %zu", m_flowers.size());
}

// Takes the counts of all four chairs and shows this seat's own. A chair number of 4 or more, as
// for a seat not placed yet, shows 0.
void KXMJPlayer::setWhuaNum(const uint8_t* counts4) {
    std::copy(counts4, counts4 + 4, m_flowerCounts);
    const uint16_t chair = GetChairID();
    m_ownFlowerCount = chair < 4 ? m_flowerCounts[chair] : 0;
    WidgetFun::setTextStr(child("HuaNum"), "X" + std::to_string(m_ownFlowerCount));
}

// Sets only this seat's shown number; the per-chair counts are left alone.
void KXMJPlayer::setWhuaNum(int count) {
    m_ownFlowerCount = count;
    WidgetFun::setTextStr(child("HuaNum"), "X" + std::to_string(count));
}

void KXMJPlayer::setWhuaNum_1(int count) {
    setWhuaNum(count);
}

// Adds a flower by counting up this seat's own number. With the list full, neither the number nor
// the list changes.
void KXMJPlayer::updatePlayerHuaDate_1(uint8_t card) {
    if (m_flowers.size() >= KXMJ::FLOWER_MAX) return;
    setWhuaNum_1(m_ownFlowerCount + 1);
    m_flowers.push_back(card);
    showHandHua();
}

// Adds a flower by way of the per-chair counts, then takes the shown number from them. The count
// and the list are capped separately, so one may still grow when the other is full.
void KXMJPlayer::updatePlayerHuaDate(uint8_t card) {
    const uint16_t chair = GetChairID();
    if (chair < 4 && m_flowerCounts[chair] < KXMJ::FLOWER_MAX) ++m_flowerCounts[chair];
    setWhuaNum(m_flowerCounts);
    if (m_flowers.size() < KXMJ::FLOWER_MAX) m_flowers.push_back(card);
    showHandHua();
}

void KXMJPlayer::showHandHua() {
    // Removes just the nodes this method made earlier. The list must hold no node that has already
    // been taken away, which is why defaultState empties it.
    for (engine::Node* node : m_shownFlowers) node->removeFromParent();
    m_shownFlowers.clear();
    engine::Node* parent = child("HuaNode");
    if (!parent) return;
    engine::Node* posNode = child("HuaPosNode");
    const engine::Vec2 start = posNode ? posNode->getPosition() : engine::Vec2();
    const engine::Vec2 step = userPoint(posNode, "OutAddPos");
    const engine::Vec2 next = userPoint(posNode, "NextAddPos");
    const int zStep = userInt(posNode, "AddOder");
    // A seat with little room beside its discards lays its flowers out in shorter rows.
    const int given = userInt(posNode, "RowCount");
    const size_t perRow = given > 0 ? size_t(given) : 10;
    for (size_t n = 0; n < m_flowers.size(); ++n) {
        engine::Node* node =
            WidgetManager::Instance().createWidget("KXMJ_HUA_" + std::to_string(m_viewIndex), parent);
        if (!node) continue;
        // Fills row by row: with RowCount 6, n = 8 falls in column 2 of row 1, at start + step * 2
        // + next.
        node->setPosition(start + step * float(n % perRow) + next * float(n / perRow));
        node->setLocalZOrder(int(n) * zStep);
        setCardImagic(node, m_flowers[n], userValue(node, "Imagic"));
        m_shownFlowers.push_back(node);
    }
}

// Clears the flower data and the number. Flowers already drawn stay until the next showHandHua or
// defaultState.
void KXMJPlayer::resetHuaDataByPlayer() {
    m_flowers.clear();
    m_ownFlowerCount = 0;
    std::fill(std::begin(m_flowerCounts), std::end(m_flowerCounts), 0);
    WidgetFun::setTextStr(child("HuaNum"), "X0");
}

// 0 hides the flower widgets and 1 shows them; other values leave them as they are.
void KXMJPlayer::hideHuaDisplay(int gameType) {
    if (gameType != 0 && gameType != 1) return;
    for (const char* name : {"HuaNum", "DiTuImage", "HuaImage"})
        WidgetFun::setVisible(child(name), gameType == 1);
}

// Effects ------------------------------------------------------------------------------------------------

void KXMJPlayer::showEffect(const std::string& key) {
    engine::Node* effect = child("EffectImagic");
    if (!effect) return;
    WidgetFun::setPlaceImagicKey(effect, key);
    WidgetFun::runWidgetAction(effect, "Start");
}

void KXMJPlayer::showStatusImagic(const std::string& key) {
    engine::Node* status = child("ReadyState");
    WidgetFun::setPlaceImagicKey(status, key);
    WidgetFun::setVisible(status, true);
}

// The number is shown as it is: a loss carries its minus sign, a gain gets no plus.
void KXMJPlayer::showAddGold(int64_t score) {
    engine::Node* text = child("AddGoldTxt");
    WidgetFun::setTextStr(text, std::to_string(score));
    WidgetFun::CallAction(text, "Start");
}

// Plays one of the sound's variants in the player's voice, then the picture effect. A null
// imageKey means sound only. The key is set before the action starts, so the old picture is not
// the one animated.
void KXMJPlayer::playAnimation(const char* sound, int variants, const char* imageKey) {
    LSound::playEffectByGender(GetGender(), sound, variants);
    if (!imageKey) return;
    engine::Node* animation = child("AnimateNode");
    if (!animation) return;
    WidgetFun::setPlaceImagicKey(animation, imageKey);
    WidgetFun::CallAction(animation, "Start");
}

void KXMJPlayer::runAniDianPao() {
    playAnimation("hu", 5, nullptr);
}
void KXMJPlayer::runAniZiMo() {
    playAnimation("zimo", 3, "HuAni");
}
void KXMJPlayer::runAniPeng() {
    playAnimation("cha", 4, "PengAni");
}
void KXMJPlayer::runAniMingGang() {
    playAnimation("gang", 3, "GangAni");
}
void KXMJPlayer::runAniAnGang() {
    playAnimation("gang", 3, "GangAni");
}
void KXMJPlayer::runAniChi() {
    playAnimation("chi", 3, "ChiAni");
}
void KXMJPlayer::runAniTing() {
    playAnimation("ting", 4, "TingAni");
}
void KXMJPlayer::runLineAniZiMo() {
    LSound::playEffectByGender(GetGender(), "zimo");
}

// Touch support ------------------------------------------------------------------------------------------

void KXMJPlayer::seatDownCard() {
    for (engine::Node* card : handCardNodes()) card->setPositionY(kCardDownY);
}

// Toggles between the two heights. The exact comparison works for heights set from these
// constants; a card at any other height goes down.
void KXMJPlayer::ClickCard(engine::Node* node) {
    if (!node) return;
    node->setPositionY(node->getPositionY() == kCardDownY ? kCardUpY : kCardDownY);
}

engine::Node* KXMJPlayer::getTouchCardNode(engine::Vec2 point) const {
    for (engine::Node* card : handCardNodes())
        if (utility::IsSpriteInTouch(point, card)) return card;
    return nullptr;
}

// A raised card also accepts touches up to 80 units below its lower edge, so a second tap on the
// spot it rose from still hits it. At local y = -50 a raised card counts, a lowered one does not.
engine::Node* KXMJPlayer::getTouchCardNodeWithSingleClicked(engine::Vec2 point) const {
    for (engine::Node* card : handCardNodes()) {
        if (utility::IsSpriteInTouch(point, card)) return card;
        if (card->getPositionY() != kCardUpY) continue;
        const engine::Vec2 local = card->convertToNodeSpace(point);
        const engine::Size size = card->getContentSize();
        if (local.x >= 0 && local.x <= size.width && local.y >= -80.0f && local.y <= size.height) return card;
    }
    return nullptr;
}

// Finds the value by the node's place in the hand, so it needs nodes and m_hand in the same order,
// as they are after a redraw. Returns 0 for a node that is not a hand card.
uint8_t KXMJPlayer::getTouchCardVlaue(engine::Node* node) const {
    std::vector<engine::Node*> cards = handCardNodes();
    for (size_t i = 0; i < cards.size() && i < size_t(m_handCount); ++i)
        if (cards[i] == node) return m_hand[i];
    return 0;
}
