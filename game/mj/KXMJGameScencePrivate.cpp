// The table's settlement, room-end and private-room parts, and its touch input.
#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <vector>

#include "engine/Log.h"
#include "game/mj/ChiHuRight.h"
#include "game/mj/KXMJGameScence.h"
#include "game/mj/LSound.h"
#include "server/ClientUserItem.h"
#include "ui/NoticeMsg.h"
#include "ui/PopScence.h"
#include "ui/ScriptData.h"
#include "ui/Utility.h"
#include "ui/WidgetFun.h"
#include "ui/WidgetManager.h"

namespace {

std::string scriptText(const std::string& key) {
    return ScriptData<std::string>(key).Value();
}

// A missing entry comes back as the marker kNotFind; it is turned into an empty string here so
// that the marker never reaches a point parser, an image key or the rule text as if it were a
// value.
std::string userValue(engine::Node* node, const char* key) {
    std::string value = WidgetFun::getWidgetUserInfo(node, key);
    return value == WidgetFun::kNotFind ? std::string() : value;
}

// Every score in full: "+5", "+0", "-5", also beyond 32 bits.
std::string signedScore(int64_t score) {
    return (score >= 0 ? "+" : "") + std::to_string(score);
}

// True while a timed visibility change is still running on the node. isVisible() alone cannot tell
// that a panel is about to appear, so the room result asks this as well.
bool pendingVisibility(engine::Node* node) {
    return node && node->getActionByTag(WidgetFun::kVisibleByTimeTag) != nullptr;
}

}  // namespace

// Settlement ---------------------------------------------------------------------------------------------

std::string KXMJGameScence::getStringHuRight(uint32_t word) const {
    KXMJ::CChiHuRight rights;
    rights.SetRightData(&word, 1);
    std::string text;
    for (int entry = 0; entry < 24; ++entry) {
        // Entries 0 to 19 sit on the bits of the same number, entries 20 to 23 on bits 24 to 27.
        // Entry 20 tests bit 24 and still reads the text "HuRight20"; bits 20 to 23 and 28 to 31
        // add no text.
        const int bit = entry < 20 ? entry : entry + 4;
        if (!(rights & (uint32_t(1) << bit)).IsEmpty()) text += scriptText("HuRight" + std::to_string(entry));
    }
    engine::Log::writef(engine::LogLevel::Debug, "getStringHuRight 0x%08x", unsigned(word));
    return text;
}

void KXMJGameScence::setJieSuanNiaoCard(engine::Node* panel, const uint8_t* cards, int count) {
    engine::Node* birds = WidgetFun::getChildWidget(panel, "JieSuan_CardNiao");
    if (!birds) return;
    // The panel is reused for each settlement, so the cards of an earlier hand go first; otherwise
    // the new ones would be laid over them.
    birds->removeAllChildren();
    const engine::Vec2 step = utility::parsePoint(userValue(birds, "JieSuanAddPos"));
    // The count comes from the message. The clamp keeps the loop inside BIRD_MAX entries, and a
    // negative count shows no card.
    for (int i = 0; i < std::clamp(count, 0, int(KXMJ::BIRD_MAX)); ++i) {
        engine::Node* card = WidgetManager::Instance().createWidget("KXMJ_HAND_0", birds);
        if (!card) continue;
        card->setTag(KXMJPlayer::kHandCardTag);
        card->setLocalZOrder(i);
        // Cards are laid out from the holder's origin: card 0 at no offset, card 2 at twice
        // JieSuanAddPos. The rising z-order puts a later card above the one before it.
        card->setPosition(step * float(i));
        KXMJPlayer::setCardImagic(card, cards[i], userValue(card, "MingImagic"));
    }
}

void KXMJGameScence::showJieSuanInfo(const CMD_S_GameEnd& end) {
    hideNumNode();
    engine::Node* panel = widget("GameJieSuanNode");
    // The panel appears only after 2 s, and everything below fills it in the meantime. During that
    // time it is invisible but pending, a state OnSocketSubPrivateEnd has to recognise.
    WidgetFun::setVisibleByTime(panel, 2.0f, true);
    engine::Node* birds = WidgetFun::getChildWidget(panel, "JieSuan_CardNiao");
    if (m_gameType == 0) {
        WidgetFun::setVisible(birds, true);
        setJieSuanNiaoCard(panel, end.birdCard, end.birdCount);
        engine::Log::writef(engine::LogLevel::Info, "KXMJGameScence: settlement with %zu birds shown",
                            birds ? birds->getChildrenCount() : std::size_t{0});
    } else {
        WidgetFun::setVisible(birds, false);
    }
    // Both flags are collected over all four seats in the first loop. The hand-type texts and the
    // title depend on them, so they are written only after that loop has ended.
    bool selfDrawn = false;
    bool anyScore = false;
    for (int view = 0; view < 4; ++view) {
        KXMJPlayer* seat = m_seats[size_t(view)];
        // Widgets are numbered by view, the arrays of the message by chair. Mixing the two would
        // show one player's result beside another's name.
        const int chair = seat->GetChairID();
        engine::Node* info = WidgetFun::getChildWidget(panel, "JieSuanInfo" + std::to_string(view));
        seat->hideTips();
        WidgetFun::setTextStr(WidgetFun::getChildWidget(info, "Jiesuan_Nicke"),
                              seat->GetNickNameByLength(13));
        const int64_t score = end.gameScore[chair];
        WidgetFun::setTextStr(WidgetFun::getChildWidget(info, "Jiesuan_GoldNum"), signedScore(score));
        if (m_gameType == 1) {
            WidgetFun::setVisible(WidgetFun::getChildWidget(panel, "JieSuan_CardNiaoTxt"), false);
            WidgetFun::setVisible(WidgetFun::getChildWidget(info, "Jiesuan_Fan"), false);
            WidgetFun::setVisible(WidgetFun::getChildWidget(info, "Jiesuan_Hua"), true);
            // This field never shows a loss: a score of -8 reads "-8" in Jiesuan_GoldNum but "0"
            // here.
            WidgetFun::setPlaceText(WidgetFun::getChildWidget(info, "Jiesuan_Hua"),
                                    score > 0 ? std::to_string(score) : std::string("0"));
            WidgetFun::setPos(widget("KXMJButton_JieSuanStart"), {-250, -320});
            WidgetFun::setPos(widget("DBButton_JieSuanFengXiang"), {250, -320});
        } else if (m_gameType == 0) {
            WidgetFun::setVisible(WidgetFun::getChildWidget(panel, "JieSuan_CardNiaoTxt"), true);
            WidgetFun::setVisible(WidgetFun::getChildWidget(info, "Jiesuan_Fan"), true);
            WidgetFun::setVisible(WidgetFun::getChildWidget(info, "Jiesuan_Hua"), false);
            WidgetFun::setPlaceText(WidgetFun::getChildWidget(info, "Jiesuan_Fan"),
                                    std::to_string(end.fanCount[chair]));
            // The two buttons have a different place in each game type, so both branches set both
            // positions; the layout may still hold those of the other type.
            WidgetFun::setPos(widget("KXMJButton_JieSuanStart"), {-14, -320});
            WidgetFun::setPos(widget("DBButton_JieSuanFengXiang"), {375, -320});
        }
        engine::Log::writef(engine::LogLevel::Debug, "showJieSuanInfo = %s, index = %d",
                            seat->GetHeadHttp().empty() ? "" : "(head)", view);
        seat->loadHeadInto(WidgetFun::getChildWidget(info, "JieSuan_HeadImagic"));
        for (const char* name : {"JieSuan_Zhuang", "JieSuan_Hu", "Jiesuan_HuType"})
            WidgetFun::setVisible(WidgetFun::getChildWidget(info, name), false);
        // Only a winner's own providing makes the hand self-drawn (others are their own "provider" too).
        if (seat->isHu() == 1) {
            WidgetFun::setVisible(WidgetFun::getChildWidget(info, "JieSuan_Hu"), true);
            if (end.provideChair[chair] == chair) selfDrawn = true;
        }
        if (chair == m_bankerChair)
            WidgetFun::setVisible(WidgetFun::getChildWidget(info, "JieSuan_Zhuang"), true);
        seat->showJieSuanCard(WidgetFun::getChildWidget(info, "JieSuanCardNode"), end.weaveItem[chair],
                              end.weaveCount[chair], end.cardData[chair], end.cardCount[chair]);
        // Remembers that points changed hands, which later separates a hand that is even for the
        // local player from one in which nobody scored.
        if (score != 0) anyScore = true;
    }
    // A second pass is needed because a seat's text depends on the whole table: view 0 may be
    // written before the winner at view 3 would have been seen.
    for (int view = 0; view < 4; ++view) {
        KXMJPlayer* seat = m_seats[size_t(view)];
        const int chair = seat->GetChairID();
        engine::Node* info = WidgetFun::getChildWidget(panel, "JieSuanInfo" + std::to_string(view));
        engine::Node* type = WidgetFun::getChildWidget(info, "Jiesuan_HuType");
        WidgetFun::setVisible(type, true);
        WidgetFun::setNodeKeepAfter(info, WidgetFun::getChildWidget(info, "Jiesuan_Nicke"), "Jiesuan_HuType");
        std::string text;
        // With a winner who took another chair's card, the winner reads HU_TYPE_JIEPAO and a seat
        // marked -1 reads HU_TYPE_FANGPAO. If the hand was self-drawn, the winner reads
        // HU_TYPE_ZIMO and no other seat gets a type text.
        if (seat->isHu() == 1)
            text = scriptText(selfDrawn ? "HU_TYPE_ZIMO" : "HU_TYPE_JIEPAO");
        else if (seat->isHu() == -1 && !selfDrawn)
            text = scriptText("HU_TYPE_FANGPAO");
        // The two lists of rights are independent and each needs its own positive score. A seat
        // with both gets the second list first, then the main one, appended to the type text.
        if (end.secondScore[chair] > 0) text += getStringHuRight(end.secondRight[chair]);
        if (end.gameScore[chair] > 0) text += getStringHuRight(end.chiHuRight[chair]);
        WidgetFun::setTextStr(type, text);
        // Cleared only now, because both loops read isHu(). Clearing it in the first loop would
        // leave the type text empty.
        seat->setHu(0);
    }
    engine::Node* title = WidgetFun::getChildWidget(panel, "JieSuan_Title");
    // A self chair of 4 or more falls back to chair 0, which keeps the index inside gameScore.
    const int64_t own = end.gameScore[getSelfChairID() < 4 ? getSelfChairID() : 0];
    // The own score decides first. At 0, Title_Ping means that some other seat won or lost points,
    // and Title_LiuJu that all four scores are 0.
    const char* titleKey = own > 0    ? "Title_Win"
                           : own < 0  ? "Title_Lose"
                           : anyScore ? "Title_Ping"
                                      : "Title_LiuJu";
    WidgetFun::setPlaceImagicKey(title, titleKey);
    // An own score of 0 plays the "win" sound too; only a loss has its own.
    LSound::playEffect(own < 0 ? "loss" : "win", false, {});
    // The file name takes the high half of the card byte plus one, then the low half in decimal:
    // 0x25 gives 3 and 5, so "mingmah_35.png". This has to run before resetAfterHand sets
    // m_baoCard to 0.
    const std::string bao = "GameKXMJ/2/mingmah_" + std::to_string((m_baoCard >> 4) + 1) +
                            std::to_string(m_baoCard & 0x0F) + ".png";
    WidgetFun::setImagic(widget("JieSuan_BaoPai"), bao, false);
    engine::Log::writef(engine::LogLevel::Debug, "showJieSuanInfo ----> str = %s", bao.c_str());
    // No next hand can be started once the room has ended or the last round is played: with 8
    // rounds the start button goes at play count 8 and stays at 7. A total of 0 sets no limit.
    if (m_roomEnded || (m_totalRounds > 0 && m_playCount >= m_totalRounds)) {
        WidgetFun::setVisible(widget("KXMJButton_JieSuanStart"), false);
        if (m_roomEnded) showPrivateEndPlane();
    } else {
        WidgetFun::setVisible(widget("KXMJButton_JieSuanStart"), true);
    }
}

// Shared by the settlement buttons and the closing of the room result. The field is zeroed before
// changeBaoPai, so that call already works with the cleared value.
void KXMJGameScence::resetAfterHand() {
    for (KXMJPlayer* seat : m_seats) seat->setTingPai(false);
    m_baoCard = 0;
    changeBaoPai();
}

void KXMJGameScence::showPrivateEndPlane() {
    if (engine::Node* plane = widget("PrivateEndPlane")) WidgetFun::setVisible(plane, true);
}

// Leaves the settlement in one of two ways: towards the next hand with a ready message, or, after
// the room's end, to the room result without one.
void KXMJGameScence::KXMJButton_JieSuanStart(engine::Node*, WidgetUserInfo*) {
    // Read before the default state clears it: after the room's end there is no next hand to get ready for.
    const bool ended = m_roomEnded;
    resetAfterHand();
    if (ended) {
        WidgetFun::setVisible(widget("GameJieSuanNode"), false);
        showPrivateEndPlane();
        return;
    }
    sendReady();
    defaultState();
}

void KXMJGameScence::KXMJButton_JieSuanClose(engine::Node*, WidgetUserInfo*) {
    // Taken before defaultState can change the flag, as in the start button. Unlike that one, this
    // handler also resets the seats' hua data and hides the panel itself on both paths.
    const bool ended = m_roomEnded;
    resetAfterHand();
    for (KXMJPlayer* seat : m_seats) seat->resetHuaDataByPlayer();
    if (ended) {
        showPrivateEndPlane();
    } else {
        sendReady();
        defaultState();
    }
    WidgetFun::setVisible(widget("GameJieSuanNode"), false);
}

// Sharing clears the finished hand but sends no ready, so the player still has to choose how to go
// on. Without a share sink only the clearing happens.
void KXMJGameScence::DBButton_JieSuanFengXiang(engine::Node*, WidgetUserInfo*) {
    resetAfterHand();
    for (KXMJPlayer* seat : m_seats) seat->resetHuaDataByPlayer();
    if (m_shareSink) m_shareSink->shareTableScreen("shotScreen.jpg");
}

// Room end -----------------------------------------------------------------------------------------------

void KXMJGameScence::OnSocketSubPrivateEnd(CMD_GF_Private_End_Info* info) {
    // Done before the size check, so that even a rejected result takes the dismissal vote off the
    // table.
    WidgetFun::setVisible(widget("PrivateDismissPlane"), false);
    // Four totals and 4 x 8 counters are indexed below without further checks, so any other size
    // is refused as a whole and m_roomEnded stays unchanged.
    if (!info || info->lPlayerWinLose.size() != 4 || info->cbCounters.size() != 32) {
        engine::Log::write(engine::LogLevel::Warn, "KXMJGameScence: a room result of the wrong size ignored");
        return;
    }
    // Starting at 0 means that a negative total can never be the best. If nobody is above 0, best
    // stays 0 and no row gets the mark.
    int64_t best = 0;
    int bestThird = 0;
    for (int view = 0; view < 4; ++view) {
        KXMJPlayer* seat = m_seats[size_t(view)];
        if (!seat->getUserItem()) continue;
        // The remainder keeps the chair within 0 to 3, and with it each index into the totals and
        // counters.
        const int chair = seat->GetChairID() % 4;
        engine::Node* row = widget("PrivateEndPlayer" + std::to_string(view));
        WidgetFun::setTextStr(WidgetFun::getChildWidget(row, "Name"), seat->GetNickNameByLength(13));
        WidgetFun::setTextStr(WidgetFun::getChildWidget(row, "ID"),
                              utility::paseInt(int(seat->GetGameID()), 6));
        // Each chair owns eight counters in a row, of which the first five are shown: chair 1
        // starts at 8, so its ActionTxt3 shows counter 11.
        for (int k = 0; k < 5; ++k)
            WidgetFun::setTextStr(WidgetFun::getChildWidget(row, "ActionTxt" + std::to_string(k)),
                                  "x" + std::to_string(info->cbCounters[size_t(chair * 8 + k)]));
        const int64_t total = info->lPlayerWinLose[size_t(chair)];
        WidgetFun::setTextStr(WidgetFun::getChildWidget(row, "TotalScore"), std::to_string(total));
        seat->loadHeadInto(WidgetFun::getChildWidget(row, "Head"));
        WidgetFun::setVisible(WidgetFun::getChildWidget(row, "Room_Master"), chair == 0);
        engine::Log::writef(engine::LogLevel::Debug, "OnSocketSubPrivateEnd = %s",
                            seat->GetHeadHttp().empty() ? "" : "(head)");
        bestThird = std::max(bestThird, int(info->cbCounters[size_t(chair * 8 + 2)]));
    }
    for (KXMJPlayer* seat : m_seats)
        if (seat->getUserItem())
            best = std::max<int64_t>(best, info->lPlayerWinLose[size_t(seat->GetChairID() % 4)]);
    // The marks need the maxima over all seats, hence another pass. Ties are all marked: with
    // totals 30, -10, 30 and -50 both rows with 30 show Room_Lucker. Room_Boom follows the same
    // rule with the counter at offset 2.
    for (int view = 0; view < 4; ++view) {
        KXMJPlayer* seat = m_seats[size_t(view)];
        if (!seat->getUserItem()) continue;
        const int chair = seat->GetChairID() % 4;
        engine::Node* row = widget("PrivateEndPlayer" + std::to_string(view));
        WidgetFun::setVisible(WidgetFun::getChildWidget(row, "Room_Lucker"),
                              best != 0 && info->lPlayerWinLose[size_t(chair)] == best);
        WidgetFun::setVisible(WidgetFun::getChildWidget(row, "Room_Boom"),
                              bestThird != 0 && info->cbCounters[size_t(chair * 8 + 2)] == bestThird);
    }
    // Set before the decision below, because the settlement's buttons and showJieSuanInfo read it
    // to find out whether the room result has to follow.
    m_roomEnded = true;
    // A result that comes after the settlement was closed shows at once; otherwise the settlement's
    // buttons show it.
    engine::Node* settlement = widget("GameJieSuanNode");
    // If the result arrives 1 s after showJieSuanInfo, the settlement is not yet visible but its
    // timed show is pending, so the plane waits. Testing visibility alone would put the plane up
    // first and the settlement after it.
    if (!(settlement && settlement->isVisible()) && !pendingVisibility(settlement)) showPrivateEndPlane();
}

void KXMJGameScence::PrivateEnd_colse(engine::Node*, WidgetUserInfo*) {
    resetAfterHand();
    for (KXMJPlayer* seat : m_seats) seat->resetHuaDataByPlayer();
}

void KXMJGameScence::XZDDButton_WeiXinImagic(engine::Node* sender, WidgetUserInfo* info) {
    // The screen is shared before the exit calls, while the table is still there to be captured.
    if (m_shareSink) m_shareSink->shareTableScreen("screenshot.png");
    Button_ExitGameBase(sender, info);
    ExitGame();
}

// Private room -------------------------------------------------------------------------------------------

void KXMJGameScence::initPrivate() {
    m_roomEnded = false;
    setAccountQuery(true);
    // A missing layout is only logged; the callbacks are still registered and the dismissal state
    // is still set.
    if (!WidgetManager::Instance().loadLayout(kPrivateLayoutFile, this))
        engine::Log::writef(engine::LogLevel::Warn, "KXMJGameScence: %s missing", kPrivateLayoutFile);
    WidgetManager& widgets = WidgetManager::Instance();
    widgets.addButtonCB("XZDDButton_WeiXinFriend", this, &KXMJGameScence::XZDDButton_WeiXinFriend);
    widgets.addButtonCB("ButtonPlayerHeadClick", this, &KXMJGameScence::ButtonPlayerHeadClick);
    widgets.addButtonCB("XZDDButton_WeiXinImagic", this, &KXMJGameScence::XZDDButton_WeiXinImagic);
    widgets.addButtonCB("PrivateEnd_colse", this, &KXMJGameScence::PrivateEnd_colse);
    // A countdown of 0 with shown second -1 is the state before any vote. A dismissal record with
    // a usable time starts the countdown.
    m_dismissCountdown = 0;
    m_dismissShownSecond = -1;
}

void KXMJGameScence::defaultPrivateState() {
    WidgetFun::setVisible(widget("PrivateDismissPlane"), false);
}

void KXMJGameScence::OnSocketSubPrivateRoomInfo(CMD_GF_Private_Room_Info* info) {
    if (!info) return;
    WidgetFun::setVisible(widget("PrivateInfo"), true);
    WidgetFun::setTextStr(widget("PrivateInfo:RoomID"), std::to_string(info->dwRoomNum));
    // Limited before the cast, since a large unsigned value would turn negative as an int:
    // 4294967295 becomes 1000000. With 8 rounds and 3 played the table shows "5" left.
    const int total = int(std::min<uint32_t>(info->dwPlayTotal, 1000000));
    const int played = int(std::min<uint32_t>(info->dwPlayCount, 1000000));
    setJuShuString(std::to_string(total - played));
    m_totalRounds = total;
    // Has to be stored before the seats are updated from it. The settlement, the invitation and
    // the room-end test also rely on the type and the total kept here.
    m_gameType = info->cbGameType;
    for (KXMJPlayer* seat : m_seats) seat->hideHuaDisplay(m_gameType);
    m_ruleFlags = info->dwRuleMask;
    WidgetFun::setPlaceTextKey(widget("PrivateInfo:RoomNum"), "Txt", "");
    setPlayCount(played);
    // Inviting friends and the central dismiss button make sense only before play, so both
    // conditions must hold: the game is not started and no hand is counted.
    const bool beforeFirstHand = info->bStartGame == 0 && info->dwPlayCount == 0;
    WidgetFun::setVisible(widget("XZDDButton_WeiXinFriend"), beforeFirstHand);
    WidgetFun::setVisible(widget("Button_DismissPrivate_Center"), beforeFirstHand);
    showRole(m_ruleFlags);
}

void KXMJGameScence::showRole(uint32_t ruleFlags) {
    engine::Node* words = widget("YouXi_GuiZe_txt");
    std::string text;
    // Bits 1 to 6 each add the word stored under the same number, with the character "2" between
    // words. Flags 6 (bits 1 and 2) give GuiZe1, "2", GuiZe2; flags 1 give an empty text.
    for (int bit = 1; bit <= 6; ++bit) {
        if (!((ruleFlags >> bit) & 1u)) continue;
        if (!text.empty()) text += "2";
        text += userValue(words, ("GuiZe" + std::to_string(bit)).c_str());
    }
    engine::Node* holder = widget("YouXi_GuiZe");
    WidgetFun::setTextStr(holder, "");
    // The label is made once and reused by later calls. If the holder was missing, the next call
    // tries again.
    if (!m_roleLabel && holder) {
        m_roleLabel = makeLabel("fnt/role.fnt", 25, holder);
        if (m_roleLabel) {
            m_roleLabel->setName("role");
            // Read from the holder rightwards, like the other texts of the top bar.
            m_roleLabel->setAnchorPoint({0.0f, 0.5f});
        }
    }
    WidgetFun::setTextStr(m_roleLabel, text);
    // Shown only with a word in it: bit 0 (the default rule) has none.
    WidgetFun::setVisible(holder, !text.empty());
}

std::string KXMJGameScence::getRoleText() const {
    return WidgetFun::getTextStr(m_roleLabel);
}

void KXMJGameScence::XZDDButton_WeiXinFriend(engine::Node*, WidgetUserInfo*) {
    std::string text =
        utility::getScriptReplaceValueStr("PrivateTxt1", WidgetFun::getTextStr(widget("RoomID")));
    // Types other than 0 and 1 are left out of the invitation; the round count follows in any
    // case.
    if (m_gameType == 0 || m_gameType == 1) text += " " + scriptText(m_gameType == 0 ? "class0" : "class1");
    text += " " + std::to_string(m_totalRounds) + scriptText("jushu");
    if (m_gameType == 0) {
        // Compared as a whole value, not bit by bit as in showRole: flags 2 name the rule
        // HuRight25, while a combination such as 6 names none.
        const char* rule = m_ruleFlags == 1   ? "HuRight24"
                           : m_ruleFlags == 2 ? "HuRight25"
                           : m_ruleFlags == 4 ? "HuRight26"
                                              : nullptr;
        if (rule) text += " " + scriptText(rule);
    }
    // Personal data: the text is shared, never logged.
    engine::Log::writef(engine::LogLevel::Info, "KXMJGameScence: invitation of %zu bytes", text.size());
    if (m_shareSink)
        m_shareSink->shareTableLink(scriptText("ShareWeiXinUrl"), scriptText("ShareWeiXinTitel"), text);
}

void KXMJGameScence::ButtonPlayerHeadClick(engine::Node* sender, WidgetUserInfo* info) {
    std::string text = WidgetFun::getUserInfoValue(info, "UserID");
    // The button's own user info is only the fallback for an ID missing from the event's.
    if (text.empty() || text == WidgetFun::kNotFind) text = userValue(sender, "UserID");
    uint32_t userId = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, userId);
    // The text must be one whole number that fits 32 bits: "12a" stops early, "99999999999" is out
    // of range, and "0" names no player. All of them end the click silently.
    if (text.empty() || error != std::errc() || stop != end || userId == 0) return;
    GamePlayer* player = getPlayerByUserID(userId);
    IClientUserItem* item = player ? player->getUserItem() : nullptr;
    if (!item) return;
    // The whole IP text and the room cards in 64 bits.
    PopScence::Instance().showIPInfo(
        player->GetNickName(), utility::paseInt(int(player->GetGameID() % 1000000), 6), player->GetUserIP(),
        player->GetHeadHttp(), item->GetUserInsure(), userId);
}

// Each record describes the whole vote, so the plane is rebuilt from it every time: first the
// player who asked, then those who agreed, those who refused, and those still to choose.
void KXMJGameScence::OnSocketSubPrivateDismissInfo(CMD_GF_Private_Dismiss_Info* info) {
    if (!info) return;
    // InstanceIfExists is used so that hiding the tip does not create the pop-up scene just for
    // that.
    if (PopScence* pop = PopScence::InstanceIfExists();
        pop && WidgetFun::isWidgetVisble(pop, "ZuoBiTipPlane"))
        WidgetFun::setVisible(pop, "ZuoBiTipPlane", false);
    engine::Node* plane = widget("PrivateDismissPlane");
    if (!plane) return;
    plane->setLocalZOrder(100);
    // Also cancels the hide a closing record of an earlier vote left pending.
    WidgetFun::setVisible(plane, true);
    m_dismissShownSecond = -1;
    const int selfChair = int(getSelfChairID());
    // The chairs are the peer's: one out of range, without a player or named twice is skipped.
    std::array<bool, 4> named{};
    // Checks a chair and claims it in the same step, so it must run once per entry. The range test
    // comes first because it protects named[chair]. As the agreeing list is read first, a chair in
    // both lists counts as agreeing.
    auto usable = [&](uint32_t chair) {
        if (chair >= 4 || named[chair]) return false;
        KXMJPlayer* seat = getPlayerByChairID(int(chair));
        if (!seat || !seat->getUserItem() || seat->GetChairID() != chair) return false;
        named[chair] = true;
        return true;
    };
    // The counts are the peer's too and are cut to MAX_CHAIR before they drive the loops over the
    // chair lists.
    const uint32_t agreeCount = std::min<uint32_t>(info->dwDismissUserCount, MAX_CHAIR);
    const uint32_t refuseCount = std::min<uint32_t>(info->dwNotAgreeUserCout, MAX_CHAIR);
    std::vector<uint32_t> agreed;
    std::vector<uint32_t> refused;
    for (uint32_t i = 0; i < agreeCount; ++i)
        if (usable(info->dwDissChairID[i])) agreed.push_back(info->dwDissChairID[i]);
    for (uint32_t i = 0; i < refuseCount; ++i)
        if (usable(info->dwNotAgreeChairID[i])) refused.push_back(info->dwNotAgreeChairID[i]);
    // For example, agreed {1, 1} and refused {1, 2} leave {1} and {2}; the log then reports 2 + 2
    // - 1 - 1 = 2 unusable chairs.
    if (agreed.size() < agreeCount || refused.size() < refuseCount)
        engine::Log::writef(engine::LogLevel::Warn,
                            "KXMJGameScence: dismissal record with %u unusable chairs",
                            unsigned(agreeCount + refuseCount - agreed.size() - refused.size()));
    // Tested after the filtering, so a record whose agreeing chairs are all unusable closes the
    // vote just like one that names none.
    if (agreed.empty()) {
        // The vote is over: no more votes, and the plane goes after 3 s.
        WidgetFun::setVisible(widget("PrivateDismissAction"), false);
        WidgetFun::setVisible(widget("Button_DismissPrivateNot"), false);
        WidgetFun::setVisibleByTime(plane, 3.0f, false);
        return;
    }
    const uint32_t seconds = info->dwValue;
    // A time outside 1 to 3600 s leaves a countdown already running as it is, so a record with 0
    // does not stop it.
    if (seconds >= 1 && seconds <= 3600) m_dismissCountdown = float(seconds);
    bool mayVote = true;
    int line = 0;
    // A local player who asked or voted may not vote again; one still to choose may.
    auto write = [&](uint32_t chair, const char* key) {
        // Decided before the row limit below, so that the local player's vote counts even if no
        // row were left for the name. A null key marks the player who asked.
        if (int(chair) == selfChair && (key == nullptr || std::string_view(key) != "dengdaixuanze"))
            mayVote = false;
        if (line > 4) return;
        engine::Node* row = WidgetFun::getChildWidget(plane, "DissPrivateName" + std::to_string(line++));
        const std::string name = getPlayerByChairID(int(chair))->GetNickNameByLength(13);
        if (key)
            WidgetFun::setPlaceTextKey2(row, "Txt", name, scriptText(key));
        else
            WidgetFun::setPlaceTextKey(row, "Txt", name);
    };
    // The first agreeing chair is the one that asked and gets the name alone; the later ones get
    // the text for agreement.
    for (size_t i = 0; i < agreed.size(); ++i) write(agreed[i], i == 0 ? nullptr : "tongyijiesan");
    for (uint32_t chair : refused) write(chair, "jujuejiesan");
    // Whoever sits at the table and was claimed by neither list is still to choose. Empty seats
    // get no row.
    for (uint32_t chair = 0; chair < 4; ++chair) {
        if (named[chair]) continue;
        KXMJPlayer* seat = getPlayerByChairID(int(chair));
        if (seat && seat->getUserItem() && seat->GetChairID() == chair) write(chair, "dengdaixuanze");
    }
    // Rows left from an earlier record must be emptied: with three players rows 0 to 2 are written
    // and rows 3 and 4 cleared.
    for (; line <= 4; ++line)
        WidgetFun::setTextStr(WidgetFun::getChildWidget(plane, "DissPrivateName" + std::to_string(line)), "");
    WidgetFun::setVisible(widget("PrivateDismissAction"), mayVote);
    WidgetFun::setVisible(widget("Button_DismissPrivateNot"), mayVote);
}

// Touch input --------------------------------------------------------------------------------------------

bool KXMJGameScence::TouchBegan(engine::Vec2 point) {
    KXMJPlayer* local = getLocalPlayer();
    // True is returned in just two cases, a started recording and a picked card, the ones
    // TouchMoved and TouchEnded carry on. Actions finished by the touch itself return false.
    if (!utility::isAllVisible(this) || !local->getHuaCanOperate()) return false;
    engine::Node* talk = WidgetFun::getChildWidgetByName(this, "KXMJButton_Talk");
    // Tested before the turn check below, so a player can talk while others play.
    if (talk && utility::isAllVisible(talk) && utility::IsSpriteInTouch(point, talk)) {
        if (!m_talkAllowed) {
            NoticeMsg::Instance().ShowNoticeMsgByScript("TalkTips");
            return false;
        }
        // The recording state is complete before KXMJButton_TalkBegin runs. A cancel flag left
        // from the last recording would make the timer and the release skip sending this one.
        m_fingerPosition = point;
        m_talkCancelled = false;
        m_talking = true;
        talk->setOpacity(127);
        KXMJButton_TalkBegin();
        return true;
    }
    if (m_currentChair != int(getSelfChairID()) || !getSelfGamePlayer()) return false;
    const engine::Color3B white{255, 255, 255};
    if (m_gameState == StatePlay) {
        if (!local->getCanOperate()) return false;
        engine::Node* card = local->getTouchCardNodeWithSingleClicked(point);
        m_selectedCard = card;
        m_releasedCard = nullptr;
        // A touch beside the cards takes back the selection: highlights go and a raised card is
        // lowered.
        if (!card) {
            for (KXMJPlayer* seat : m_seats) seat->showDefaultOutCard();
            local->seatDownCard();
            return false;
        }
        // Only a card in plain white can be picked; a tinted one is ignored.
        if (!(card->getColor() == white)) {
            m_selectedCard = nullptr;
            return false;
        }
        // A card standing at exactly kCardUpY was raised by an earlier tap, so this second tap
        // throws it.
        if (card->getPositionY() == KXMJPlayer::kCardUpY) {
            for (KXMJPlayer* seat : m_seats) seat->showDefaultOutCard();
            SendOutCard(card);
            return false;
        }
        // The order matters: the cards are lowered first, so the position remembered is the
        // resting one, and only then is this card raised. TouchEnded puts the card back there.
        local->seatDownCard();
        m_rememberedPosition = card->getPosition();
        local->ClickCard(card);
        const uint8_t value = local->getTouchCardVlaue(card);
        for (KXMJPlayer* seat : m_seats) {
            seat->showDefaultOutCard();
            seat->showSameOutCard(value);
        }
        return true;
    }
    if (m_gameState == StateChooseGang) {
        engine::Node* card = local->getTouchCardNode(point);
        if (!card || !(card->getColor() == white)) return false;
        m_selectedCard = nullptr;
        // The tap is a toggle: a lowered card is raised and becomes the chosen m_gangCard, a
        // raised one is lowered and the choice returns to 0. Nothing is sent or dragged here.
        if (card->getPositionY() != KXMJPlayer::kCardUpY) {
            local->seatDownCard();
            local->ClickCard(card);
            m_gangCard = local->getTouchCardVlaue(card);
            SetGangState(true);
        } else {
            local->seatDownCard();
            m_gangCard = 0;
            SetGangState(false);
        }
    }
    return false;
}

void KXMJGameScence::TouchMoved(engine::Vec2 delta) {
    if (m_talking) {
        if (m_talkCancelled) return;
        // Only the movement is passed in, so the finger's place is the starting point plus all
        // deltas.
        m_fingerPosition += delta;
        engine::Node* talk = WidgetFun::getChildWidgetByName(this, "KXMJButton_Talk");
        // Leaving the button cancels for good: sliding back does not resume, as m_talkCancelled
        // stays set until the next recording. m_talking stays set as well, so the rest of the
        // gesture cannot move a card.
        if (!talk || !utility::IsSpriteInTouch(m_fingerPosition, talk)) {
            m_talkCancelled = true;
            if (talk) talk->setOpacity(255);
            cancelTalk();
        }
        return;
    }
    if (m_selectedCard) m_selectedCard->setPosition(m_selectedCard->getPosition() + delta);
}

void KXMJGameScence::TouchEnded(engine::Vec2) {
    if (m_talking) {
        if (engine::Node* talk = WidgetFun::getChildWidgetByName(this, "KXMJButton_Talk"))
            talk->setOpacity(255);
        m_talking = false;
        // A cancelled recording was already discarded in TouchMoved, so there is nothing left to
        // end.
        if (!m_talkCancelled) KXMJButton_TalkEnd();
        return;
    }
    engine::Node* card = m_selectedCard;
    if (!card) return;
    m_releasedCard = card;
    m_selectedCard = nullptr;
    // Released at the raised height with its x unchanged, the card was merely tapped. It stays up,
    // ready for the second tap that throws it.
    if (card->getPositionY() == KXMJPlayer::kCardUpY && card->getPositionX() == m_rememberedPosition.x)
        return;
    // Read before the position is restored. A card let go above kCardUpY is thrown; at or below
    // that height it only returns to its place.
    const bool dragged = card->getPositionY() > KXMJPlayer::kCardUpY;
    for (KXMJPlayer* seat : m_seats) seat->showDefaultOutCard();
    card->setPosition(m_rememberedPosition);
    if (!dragged) return;
    for (KXMJPlayer* seat : m_seats) seat->showDefaultOutCard();
    SendOutCard(card);
    m_releasedCard = nullptr;
}

void KXMJGameScence::SendOutCard(engine::Node* cardNode) {
    if (!cardNode || m_gameState != StatePlay) return;
    KXMJPlayer* local = getLocalPlayer();
    const uint8_t card = local->getTouchCardVlaue(cardNode);
    // Ends the own turn locally at once: TouchBegan requires the current chair to be the own one,
    // so a quick second tap cannot send another card. The card's value is read before the
    // selection is cleared.
    m_currentChair = -1;
    clearTouchSelection();
    if (card == 0) return;
    const auto bytes = KXMJ::encodeMessage(CMD_C_OutCard{card});
    SendSocketData(KXMJ::SUB_C_OUT_CARD, bytes.data(), uint16_t(bytes.size()));
    // Values of 0x40 and below only send the message; from 0x41 on the local seat also handles the
    // discard right here.
    if (card > 0x40) local->sendOutCard(card);
}
