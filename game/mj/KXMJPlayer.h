// One seat of the mahjong table: the view of a player's head, name, score, hand, melds, discards, flowers,
// status images and animations, and the little state the table keeps per seat. The table owns four (view 0
// is the local player at the bottom); the replay player uses the "line" variants, which show every hand
// face up. Positions, steps and images come from the seat's layout widgets and their user values.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/Geometry.h"
#include "game/mj/GameMessages.h"
#include "game/mj/GamePlayer.h"

namespace engine {
class Node;
}
class IPopHeadImageSink;

class KXMJPlayer : public GamePlayer {
public:
    // The tag of the touchable hand cards under "CardNode1".
    static constexpr int kHandCardTag = 1;
    static constexpr float kCardDownY = 80.0f;
    static constexpr float kCardUpY = 160.0f;
    static constexpr int kTipsDelayTag = 168221;
    static constexpr int kTipsMoveTag = 168222;

    KXMJPlayer(int viewIndex, engine::Node* seatNode);

    void PlayerEnter() override;
    void PlayerLeave() override;
    void upPlayerInfo() override;
    void upPlayerState() override;

    // The head-image downloader (not owned; null keeps the default head).
    void setHeadImageSink(IPopHeadImageSink* sink) { m_headSink = sink; }
    // The default head on widget, then the user's head picture requested into it.
    void loadHeadInto(engine::Node* widget) const;
    // Told after the local hand was drawn again: the nodes of the hand cards were replaced.
    void setHandRedrawCallBack(std::function<void()> callback) { m_onHandRedraw = std::move(callback); }

    // Seat state.
    void defaultState();
    void startGame();
    void EndGame();
    void setZhuang();
    int getIdex() const { return m_viewIndex; }
    engine::Node* getPlayerNode() const { return m_seatNode; }
    void setTingPai(bool ting) { m_ting = ting; }
    bool isTingPai() const { return m_ting; }
    void setHu(int mark) { m_huMark = mark; }
    int isHu() const { return m_huMark; }
    void setChiHuCard(uint8_t card) { m_chiHuCard = card; }
    uint8_t getChiHuCard() const { return m_chiHuCard; }
    void setCanOperate(bool can) { m_canOperate = can; }
    bool getCanOperate() const { return m_canOperate; }
    void setHuaCanOperate(bool can) { m_huaCanOperate = can; }
    bool getHuaCanOperate() const { return m_huaCanOperate; }
    int getHandCardCount() const { return m_handCount; }
    const std::vector<int>& getGangNums() const { return m_selfGangs; }
    void cleanSelfGang() { m_selfGangs.clear(); }

    // Hand and melds.
    void setHandCard(const uint8_t* cards, int count);
    void addNewInCard(uint8_t card);
    void setWeaveItem(const CMD_WeaveItem* melds, int count);
    void showHandCard();
    void setOperateResoult(const CMD_S_OperateResult& result);
    bool checkSelfGang();
    void setEnableCardByTingPai();
    bool judgeLastCardIsZhong() const;
    void showHuPai(bool selfDrawn);
    void showCard(const uint8_t* cards, int count);
    void showJieSuanCard(engine::Node* node, const CMD_WeaveItem* melds, int meldCount, const uint8_t* cards,
                         int cardCount);
    const uint8_t* handCards() const { return m_hand; }
    int meldCount() const { return m_meldCount; }
    const CMD_WeaveItem* melds() const { return m_melds; }
    // The highest hand count the melds leave room for: 14 - 3 per meld.
    int handLimit() const { return 14 - 3 * m_meldCount; }

    // Discards.
    void sendOutCard(uint8_t card);
    engine::Node* addHandOutCard(uint8_t card);
    void setActOutCard(int card, bool fromHand);
    void removeHandOutCard(uint8_t card);
    void showSameOutCard(uint8_t card);
    void showDefaultOutCard();
    void showTips(engine::Node* node);
    void hideTips();
    const std::vector<std::pair<engine::Node*, uint8_t>>& outCards() const { return m_outCards; }
    engine::Node* lastOutNode() const { return m_lastOutNode; }

    // Flowers.
    void setHandHua(const uint8_t* cards28);
    void setWhuaNum(const uint8_t* counts4);
    void setWhuaNum(int count);
    void updatePlayerHuaDate(uint8_t card);
    void showHandHua();
    void resetHuaDataByPlayer();
    void hideHuaDisplay(int gameType);
    const std::vector<int>& huaCards() const { return m_flowers; }
    int huaCount() const { return m_ownFlowerCount; }

    // Chat: the text bubble "LiaoTiaoKuang" (hidden 2 s later) and the expression sprite "spAnimation"
    // beside "LiaoTiaoBiaoQing" (hidden when its frames have played, about 2 s). Both are made once per
    // seat and reused.
    static constexpr const char* kExpressionSheet = "GameKXMJ/liaotian/emoji_action_texture.plist";
    static constexpr float kExpressionFrameSeconds = 0.16f;
    static constexpr int kExpressionCount = 15;
    static constexpr int kExpressionMaxFrames = 16;
    static constexpr float kChatWrapWidth = 320.0f;
    void showChat(const std::string& text);
    void showExpression(int index);
    // The frame names of expression index: its format with k = 0, 1, ...; empty outside 0..14.
    static std::string expressionFrameName(int index, int frame);
    // Plays per expression: 2 s over frames of 0.16 s, at least one.
    static unsigned expressionLoops(int frames);

    // Effects.
    void showEffect(const std::string& key);
    void showStatusImagic(const std::string& key);
    void showAddGold(int64_t score);
    void runAniZiMo();
    void runAniDianPao();
    void runAniPeng();
    void runAniMingGang();
    void runAniAnGang();
    void runAniChi();
    void runAniTing();

    // Touch support.
    void seatDownCard();
    void ClickCard(engine::Node* node);
    engine::Node* getTouchCardNode(engine::Vec2 point) const;
    engine::Node* getTouchCardNodeWithSingleClicked(engine::Vec2 point) const;
    uint8_t getTouchCardVlaue(engine::Node* node) const;
    std::vector<engine::Node*> handCardNodes() const;

    // Voice notes. The table keeps one queue of received notes; the voice count is this seat's notes in it
    // (waiting or playing). The head of the queue plays here: showTalkIcon shows "YuYinTuBiao" and plays
    // it; when it ends (or cannot play) the icon hides and the play-finished callback runs once.
    void addTalk() { ++m_voiceCount; }
    int getVoiceCount() const { return m_voiceCount; }
    bool talkFileEmpty() const { return m_voiceCount == 0; }
    void showTalkIcon(const std::string& wavPath);
    void hideTalkIcon();
    void playTalk(const std::string& wavPath, std::function<void(int, const std::string&)> onEnd);
    void playTalkEnd(int soundId, const std::string& path);
    // One note fewer (never below 0).
    void playTalkFinish();
    void setPlayFinishCallBack(std::function<void()> callback) { m_playFinished = std::move(callback); }
    // Stops the note playing here without its callback and forgets the count (the table is left).
    void stopTalk();
    int getTalkSoundId() const { return m_talkSoundId; }

    // Replay variants: every hand face up.
    void setLineOperateResoult(const CMD_S_OperateResult& result);
    void setLineActOutCard(int card, bool fromHand);
    void sendLineOutCard(uint8_t card);
    void showLineHandCard();
    void runLineAniZiMo();
    // The replay's flower count (its seats have no chair of their own): "HuaNum" shows "X" + count.
    void setWhuaNum_1(int count);
    // A laid-out flower of the replay: own count + 1, the card joins the flowers (at most 28), redrawn.
    void updatePlayerHuaDate_1(uint8_t card);

    // card image: prefix + (colour + 1) + value + ".png"; 0 (or below) gives prefix + "00.png".
    static std::string cardImagicName(int card, const std::string& prefix);
    static void setCardImagic(engine::Node* node, int card, const std::string& prefix);

private:
    engine::Node* child(const char* name) const;
    bool isLocal() const { return m_viewIndex == 0; }
    void playAnimation(const char* sound, int variants, const char* imageKey);
    void showHandCard(bool line);
    void applyOperate(const CMD_S_OperateResult& result, bool everySeatRemoves);
    void removeOneFromHand(uint8_t card);
    void sortHand();
    void placeMelds(engine::Node* parent, engine::Vec2& position, int& zOrder, engine::Vec2 meldStep,
                    int zStep, const std::string& suffix, bool collectValues);

    std::function<void()> m_onHandRedraw;
    std::function<void()> m_playFinished;
    int m_voiceCount = 0;
    int m_talkSoundId = -1;
    IPopHeadImageSink* m_headSink = nullptr;
    int m_viewIndex = 0;
    engine::Node* m_seatNode = nullptr;
    uint8_t m_hand[14] = {};
    uint8_t m_flowerCounts[4] = {};
    int m_ownFlowerCount = 0;
    int m_handCount = 0;
    CMD_WeaveItem m_melds[4] = {};
    int m_meldCount = 0;
    std::vector<std::pair<engine::Node*, uint8_t>> m_outCards;
    std::vector<std::pair<engine::Node*, uint8_t>> m_pengCards;
    engine::Node* m_lastOutNode = nullptr;
    std::vector<int> m_values;
    std::vector<int> m_handList;
    std::vector<int> m_selfGangs;
    std::vector<int> m_flowers;
    std::vector<engine::Node*> m_shownFlowers;
    bool m_ting = false;
    int m_huMark = 0;
    uint8_t m_chiHuCard = 0;
    bool m_canOperate = false;
    bool m_huaCanOperate = true;
};
