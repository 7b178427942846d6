// The mahjong table: the one screen on which a hand is played. It turns the server's game messages into
// the table's display through four seat views, offers the claim buttons the server allows, sends the
// local player's discards and claims, counts the turn down, shows the bao card, flowers and dice, warns
// about players sharing an IP address, and shows the settlement after a hand and the room result at the
// end of a private room. One process-wide node, shown by the game manager; main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "engine/Geometry.h"
#include "game/mj/GameBase.h"
#include "game/mj/GameMessages.h"
#include "game/mj/KXMJPlayer.h"
#include "ui/FvSingleton.h"
#include "ui/TimeManager.h"

class IPopHeadImageSink;
class KXMJTouchScence;
namespace engine {
class Node;
}

// Captures the screen into a file of the writable folder and shares it to WeChat (the program's WeChat
// mission). Not owned; null shares nothing.
class ITableShareSink {
public:
    virtual ~ITableShareSink() = default;
    virtual void shareTableScreen(const std::string& fileName) = 0;
    // Shares a link with its title and text (the room invitation).
    virtual void shareTableLink(const std::string& url, const std::string& title, const std::string& text) {
        (void)url, (void)title, (void)text;
    }
};

class KXMJGameScence : public GameBase, public TimeNode, public FvSingleton<KXMJGameScence> {
public:
    static constexpr const char* kLayoutFile = "Script/KXMJ/GameScence.xml";
    static constexpr const char* kPrivateLayoutFile = "Script/KXGamePrivateScence.xml";
    static constexpr int kBlinkTag = 16822;
    static constexpr float kTurnSeconds = 15.0f;

    enum GameState { StateFree = 0, StateStart = 2, StatePlay = 3, StateChooseGang = 4 };

    KXMJGameScence();
    ~KXMJGameScence() override;

    bool init();
    void EnterScence();
    void HideAll();
    bool widgetIsVisible() const { return isVisible(); }

    void setGameType(int type);
    int getGameType() const { return m_gameType; }
    void setGameState(int state) { m_gameState = state; }
    int getGameState() const { return m_gameState; }
    void setPlayCount(int count) { m_playCount = count; }
    int getPlayCount() const { return m_playCount; }
    int getTotalRounds() const { return m_totalRounds; }
    uint32_t getRuleFlags() const { return m_ruleFlags; }
    KXMJPlayer* getLocalPlayer() const { return m_seats[0]; }
    KXMJPlayer* getSeat(int view) const { return view >= 0 && view < 4 ? m_seats[size_t(view)] : nullptr; }
    // The seat that shows chair (view (local chair - chair + 4) mod 4), null for a chair of 4 or above.
    KXMJPlayer* getPlayerByChairID(int chair) const;
    int getCurrentChair() const { return m_currentChair; }
    int getDrawChair() const { return m_drawChair; }
    int getBankerChair() const { return m_bankerChair; }
    int getGangCard() const { return m_gangCard; }
    uint8_t getBaoCard() const { return m_baoCard; }
    bool isRoomEnded() const { return m_roomEnded; }
    float getCountdown() const { return m_countdown; }
    engine::Node* getSelectedCard() const { return m_selectedCard; }
    engine::Node* getReleasedCard() const { return m_releasedCard; }
    std::string getWallText() const;

    void setHeadImageSink(IPopHeadImageSink* sink);

    // GameBase
    void ExitGame() override;
    void CloseGameClient() override;
    bool OnEventSceneMessage(unsigned char status, bool lookon, void* data, int size) override;
    // Ignored (logged) while the local player has no seat: every chair would map to the bottom seat.
    bool OnEventGameMessage(int sub, void* data, int size) override;
    void OnSocketSubPrivateRoomInfo(CMD_GF_Private_Room_Info* info) override;
    void OnSocketSubPrivateEnd(CMD_GF_Private_End_Info* info) override;
    void OnSocketSubPrivateDismissInfo(CMD_GF_Private_Dismiss_Info* info) override;
    // The sender's seat, in view order, shows the text or the expression, or plays the phrase's voice.
    void onEventChatResultUpdateGame(const CMD_GR_S_UserChat& chat) override;
    void onEventExpressionResultUpdateGame(const CMD_GR_S_UserExpression& expression) override;
    void OnGFGameClose(int reason);
    // The ready button follows the local user's status.
    void OnEventUserStatus(GamePlayer* player) override;
    using GameBase::OnEventUserStatus;

    // Turn and actions.
    void setCurrentPlayer(int chair, int actions);
    void defaultPlayerActionState();
    void defaultState();
    void SetGangState(bool enabled);
    void showNumNode();
    void hideNumNode();
    void changeBaoPai();
    void showBaoPai();
    void hideBaoPai();
    void showZmwz();
    void hideZmwz();
    void showSaiZi(unsigned value);
    void checkIPSame();
    void SendOutCardBySelf(uint8_t card);
    void setJiShiString(const std::string& text);
    void setJuShuString(const std::string& text);
    void setZhangString(const std::string& text);
    void update(float dt) override;

    // Buttons.
    void KXMJButton_Ready(engine::Node*, WidgetUserInfo*);
    void KXMJButton_GuoAction(engine::Node*, WidgetUserInfo*);
    void KXMJButton_GangAction(engine::Node*, WidgetUserInfo*);
    void KXMJButton_PengAction(engine::Node*, WidgetUserInfo*);
    void KXMJButton_ZuoChiAction(engine::Node*, WidgetUserInfo*);
    void KXMJButton_ZhongChiAction(engine::Node*, WidgetUserInfo*);
    void KXMJButton_YouChiAction(engine::Node*, WidgetUserInfo*);
    void KXMJButton_HuAction(engine::Node*, WidgetUserInfo*);
    void KXMJButton_XiaoHuAction(engine::Node*, WidgetUserInfo*);
    void KXMJButton_TingAction(engine::Node*, WidgetUserInfo*);
    void KXMJButtonAction_ShowCard(engine::Node*, WidgetUserInfo*);
    void KXMJButtonAction_ShowNext(engine::Node*, WidgetUserInfo*);
    void KXMJButton_SureeDismissPrivate(engine::Node*, WidgetUserInfo*);

    // Touch input.
    bool TouchBegan(engine::Vec2 point);
    void TouchMoved(engine::Vec2 delta);
    void TouchEnded(engine::Vec2 point);
    void SendOutCard(engine::Node* cardNode);
    bool isTalking() const { return m_talking; }

    // Test support: the table plays the local seat through its own buttons and touch handlers, one step at
    // a time: the first offered action (take) or a pass, a gang card picked while choosing, and the newest
    // card discarded (by two taps and by an upward drag, by turns). Off by default.
    enum class AutoPlay { Off, Take, Pass };
    void setAutoPlay(AutoPlay mode) { m_autoPlay = mode; }
    AutoPlay getAutoPlay() const { return m_autoPlay; }
    void autoPlayStep();
    // Where a touch lands on the local hand's newest selectable card of that byte; false when none is.
    bool localCardPoint(uint8_t card, engine::Vec2& point) const;

    // Voice notes (KXMJGameScenceTalk.cpp). A recording lasts at most kTalkSeconds, ended by a timer whose
    // id "TalkImagic_begin" keeps under "TimeID"; after a note is sent the next may follow kTalkSeconds
    // later. Received notes wait in one queue in arrival order (at most kTalkWaitingLimit behind the one
    // playing) and play one after another at their seats, never while the local player records; the
    // background music is paused while anything records, plays or waits.
    static constexpr float kTalkSeconds = 5.0f;
    static constexpr size_t kTalkWaitingLimit = 8;
    void KXMJButton_TalkBegin();
    void endButtonTalk(int timerId);
    void cancelTalk();
    void KXMJButton_TalkEnd();
    void startTalkAnimation();
    void stopTalkAnimation();
    bool talkListEmpty() const;
    void playFinishCallBack();
    void showTalkIcon(int chair, const voice::NoteFiles& files) override;
    bool isRecording() const { return m_recording; }
    bool isTalkAllowed() const { return m_talkAllowed; }
    // Notes in the queue, the one playing included.
    size_t talkQueueSize() const { return m_talkQueue.size(); }
    bool isTalkPlaying() const { return m_talkPlaying; }

    // Quick chat. The chat panel lives above the table's library and installs the hook that closes it
    // (null closes nothing).
    static constexpr uint32_t kChatColour = 120;
    static constexpr int kPhraseBase = 15;
    void setChatHideHook(std::function<void()> hook) { m_hideChat = std::move(hook); }
    // A phrase: its text as a chat record, then the expression 15 + row that names its voice.
    void DBChatMsgCallBack(const std::string& text, int row);
    void DBButton_FaSong(engine::Node* button, WidgetUserInfo* info);
    void DBButton_ExpressionItem(engine::Node* button, WidgetUserInfo* info);
    // The index of an expression button's "Idex": a whole integer 0..14, else -1.
    static int expressionIndexOf(const std::string& idex);

    // Settlement and room end.
    void showJieSuanInfo(const CMD_S_GameEnd& end);
    std::string getStringHuRight(uint32_t word) const;
    void setJieSuanNiaoCard(engine::Node* panel, const uint8_t* cards, int count);
    void KXMJButton_JieSuanStart(engine::Node*, WidgetUserInfo*);
    void KXMJButton_JieSuanClose(engine::Node*, WidgetUserInfo*);
    void DBButton_JieSuanFengXiang(engine::Node*, WidgetUserInfo*);
    void KXMJButton_JieSuanShare(engine::Node*, WidgetUserInfo*) {}
    void PrivateEnd_colse(engine::Node*, WidgetUserInfo*);
    void XZDDButton_WeiXinImagic(engine::Node*, WidgetUserInfo*);
    void setShareSink(ITableShareSink* sink) { m_shareSink = sink; }

    // Private room.
    void initPrivate();
    void defaultPrivateState();
    // The rules label: the words of rule bits 1..6, "2" (the font's separator) between two of them.
    void showRole(uint32_t ruleFlags);
    std::string getRoleText() const;
    void XZDDButton_WeiXinFriend(engine::Node*, WidgetUserInfo*);
    void ButtonPlayerHeadClick(engine::Node*, WidgetUserInfo*);
    float getDismissCountdown() const { return m_dismissCountdown; }

    // Game-message handlers (payloads as received; each decodes its record and ignores a bad one).
    void OnSubGameStart(const void* data, int size);
    void OnSubUpdateHua(const void* data, int size);
    void onSubHuaCard(const void* data, int size);
    void OnSubOutCard(const void* data, int size);
    void OnSubSendCard(const void* data, int size);
    void OnSubOperateNotify(const void* data, int size);
    void OnSubOperateResult(const void* data, int size);
    void OnSubGameEnd(const void* data, int size);
    void OnSubTrustee(const void*, int) {}
    void OnSubUserChiHu(const void* data, int size);
    void OnSubGangScore(const void* data, int size);
    void OnSubChangeBaoPai(const void* data, int size);
    void OnPlayScence(const void* data, int size);

protected:
    GamePlayer* CreatePlayer(IClientUserItem* item) override;
    void DeletePlayer(GamePlayer*) override {}

    void upSelfPlayerInfo() override {}

private:
    engine::Node* widget(std::string_view name) const;
    int viewOfChair(int chair) const;
    bool handMustDiscard() const;
    void sendOperate(uint8_t code, uint8_t card);
    void clearTouchSelection();
    void resetAfterHand();
    void updateReadyButton();
    void sendFlowerOfSnapshot();
    void showPrivateEndPlane();
    engine::Node* makeLabel(const char* font, float width, engine::Node* parent);
    void allowTalk();
    int talkTimerId() const;
    void discardRecording();
    void playNextTalk();
    void updateTalkMusic();
    void clearTalk();

    struct QueuedTalk {
        KXMJPlayer* seat;
        voice::NoteFiles files;
    };
    void initChat();

    std::array<KXMJPlayer*, 4> m_seats{};
    KXMJTouchScence* m_touchLayer = nullptr;
    int m_bankerChair = 0;
    int m_currentChair = 0;
    int m_drawChair = -1;
    int m_gangCard = 0;
    uint8_t m_baoCard = 0;
    int m_gameType = -1;
    uint32_t m_ruleFlags = 0;
    int m_totalRounds = 0;
    int m_playCount = 0;
    int m_gameState = StateFree;
    uint8_t m_startActions = 0;
    float m_countdown = 0;
    int m_lastSecond = 0;
    float m_dismissCountdown = 0;
    // The whole second "jieSan_zi" shows; -1 writes it at the next frame.
    int m_dismissShownSecond = -1;
    bool m_roomEnded = false;
    uint8_t m_snapshotFlower = 0;
    // Touch state.
    bool m_talkAllowed = true;
    bool m_talking = false;
    bool m_talkCancelled = false;
    bool m_recording = false;
    std::deque<QueuedTalk> m_talkQueue;
    bool m_talkPlaying = false;
    bool m_talkMusicPaused = false;
    engine::Vec2 m_fingerPosition;
    engine::Node* m_selectedCard = nullptr;
    engine::Node* m_releasedCard = nullptr;
    engine::Vec2 m_rememberedPosition;
    // Labels made on first use.
    engine::Node* m_countdownLabel = nullptr;
    engine::Node* m_roundsLabel = nullptr;
    engine::Node* m_wallLabel = nullptr;
    engine::Node* m_roleLabel = nullptr;
    ITableShareSink* m_shareSink = nullptr;
    std::function<void()> m_hideChat;
    AutoPlay m_autoPlay = AutoPlay::Off;
    float m_autoPlayWait = 0;
    bool m_autoPlayDrag = false;
};
