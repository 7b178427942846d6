// The base of an in-game table scene: the session's kernel sink while the user sits at a table. It keeps
// the players at the table, dispatches each game message to the handlers registered for its sub command,
// sends game commands through the current session, and owns the account mission that fetches each
// player's address for the same-IP warning. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/scene/Node.h"
#include "game/mj/GamePlayer.h"
#include "plaza/GPIndividualMission.h"
#include "server/ServerItem.h"
#include "ui/WidgetUserInfo.h"
#include "voice/TalkNote.h"

// Told of every game message the table receives and every command it sends (the table trace and tests).
// Not owned; null tells nothing.
class IGameTraceSink {
public:
    virtual ~IGameTraceSink() = default;
    // After the table handled a message of main 200 (or a scene snapshot: sub = 1000 + status).
    virtual void onGameMessage(int sub, const void* data, int size) { (void)sub, (void)data, (void)size; }
    // A command the table sent (sent = a session took it).
    virtual void onGameCommand(uint16_t main, uint16_t sub, const void* data, uint16_t size, bool sent) {
        (void)main, (void)sub, (void)data, (void)size, (void)sent;
    }
};

class GameBase : public engine::Node, public IClientKernelSink, public IGPIndividualMissionSink {
public:
    struct NET_CBInfo {
        int sub = 0;
        const void* owner = nullptr;
        std::string name;
        std::function<void(const void* data, int size)> callback;
    };

    GameBase();
    ~GameBase() override;

    virtual void ExitGame();

    // IClientKernelSink
    void clearInfo() override;
    void SetupGameClient() override {}
    void ResetGameClient() override {}
    void CloseGameClient() override;
    bool OnEventSceneMessage(unsigned char status, bool lookon, void* data, int size) override;
    bool OnEventGameMessage(int sub, void* data, int size) override;
    void OnEventUserEnter(IClientUserItem* item, bool lookon) override;
    void OnEventUserLeave(IClientUserItem* item, bool lookon) override;
    void OnEventUserScore(IClientUserItem* item, bool lookon) override;
    void OnEventUserStatus(IClientUserItem* item, bool lookon) override;
    void OnEventUserAttrib(IClientUserItem* item, bool lookon) override;
    void OnEventCustomFace(IClientUserItem* item, bool lookon) override;
    virtual void OnEventUserStatus(GamePlayer* player) { (void)player; }

    // IGPIndividualMissionSink
    void onGPAccountInfo(CMD_GP_UserAccountInfo* info) override;
    void onGPAccountInfoHttpIP(unsigned int userId, std::string ip, std::string headUrl) override;

    void addNetCB(int sub, const void* owner, std::function<void(const void*, int)> callback,
                  const std::string& name);
    size_t netCallbackCount() const { return m_netCallbacks.size(); }

    bool SendSocketData(uint16_t sub);
    bool SendSocketData(uint16_t sub, const void* data, uint16_t size);
    // Any main command (the private-room requests of the table).
    bool SendFrameData(uint16_t main, uint16_t sub, const void* data, uint16_t size);
    bool sendReady();

    void Button_ExitGameBase(engine::Node* sender, WidgetUserInfo* info);

    GamePlayer* getPlayerByChairID(uint16_t chair) const;
    GamePlayer* getPlayerByUserID(uint32_t userId) const;
    GamePlayer* getGamePlayerByUserItem(const IClientUserItem* item) const;
    GamePlayer* getSelfGamePlayer() const { return m_pSelfPlayer; }
    uint16_t getSelfChairID() const;
    bool IsPrivateGame() const;
    const std::vector<GamePlayer*>& players() const { return m_players; }

    // Sends a chat or expression record through the session (nothing without one); the trace sink hears
    // of it, a chat by its size only: its text is the player's own.
    void onEventChat(const std::string& text, uint32_t colour);
    void onEventExpression(uint16_t index);
    // The session's chat and expression records, as it terminated and zero-padded them.
    void onEventChatResult(const CMD_GR_S_UserChat* chat) override;
    void onEventExpressionResult(const CMD_GR_S_UserExpression* expression) override;
    virtual void onEventChatResultUpdateGame(const CMD_GR_S_UserChat& chat) { (void)chat; }
    virtual void onEventExpressionResultUpdateGame(const CMD_GR_S_UserExpression& expression) {
        (void)expression;
    }

    // Voice notes. sendTalkFile sends the recording at wavPath as the note of chair (nothing when it does
    // not convert, holds no frame or is too long) and deletes the recording. RevTalkFile checks a received
    // note (a chair below 4 with a player at the table), stores and converts it, and hands its files to
    // showTalkIcon, which owns them from then on; a dropped note leaves no file.
    bool sendTalkFile(uint16_t chair, const std::string& wavPath);
    void RevTalkFile(void* data, int size) override;
    virtual void showTalkIcon(int chair, const voice::NoteFiles& files) = 0;

    void setAccountQuery(bool query) { m_accountQuery = query; }
    bool accountQuery() const { return m_accountQuery; }
    void setTraceSink(IGameTraceSink* sink) { m_traceSink = sink; }
    IGameTraceSink* traceSink() const { return m_traceSink; }

protected:
    virtual GamePlayer* CreatePlayer(IClientUserItem* item);
    virtual void DeletePlayer(GamePlayer* player);
    virtual void upSelfPlayerInfo() {}
    GamePlayer* getPoolPlayer(IClientUserItem* item);
    void addGamePlayerToList(GamePlayer* player);
    void removeGamePlayerToList(GamePlayer* player);
    void queryAccount(uint32_t userId);
    // A new table visit: the next ExitGame runs again.
    void rearmExit() { m_exited = false; }
    bool hasExited() const { return m_exited; }

    IGameTraceSink* m_traceSink = nullptr;

private:
    GamePlayer* m_pSelfPlayer = nullptr;
    std::vector<GamePlayer*> m_players;
    std::vector<NET_CBInfo> m_netCallbacks;
    // Players the base made (owned) and those of them that left and wait for reuse.
    std::vector<std::unique_ptr<GamePlayer>> m_ownedPlayers;
    std::vector<GamePlayer*> m_pool;
    std::unique_ptr<CGPIndividualMission> m_accountMission;
    bool m_accountQuery = false;
    // ExitGame runs its steps once per table visit: the room-end share leaves through the exit button and
    // then leaves again.
    bool m_exited = false;
};
