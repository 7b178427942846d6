// The game manager of this client: the game manager base with this game's kind (310) and its table scene,
// and the notices and in-game check it reaches through the screens' singletons.
#pragma once

#include <cstdint>

#include "net/DataStream.h"
#include "server/GameManagerBase.h"
#include "ui/FvSingleton.h"

class KXGameManager : public GameManagerBase, public FvSingleton<KXGameManager> {
public:
    static constexpr uint16_t kKindID = 310;
    static constexpr int kPlayers = 4;
    static constexpr uint32_t kGameVersion = 0x06060003;

    // Creates the table scene and hands it to the scene manager, and installs the notices and the in-game
    // check of the user session.
    KXGameManager();
    ~KXGameManager() override;

    void initGame();
    void loadGameBaseData(uint16_t kindID) override;
    // Hides every screen; for this game's kind enters the table and returns it.
    IClientKernelSink* CreateGame(uint16_t kindID) override;
    // Hides the table.
    void HideAll();
    // A failed connection or a refused logon also drops the private-room scene's pending request.
    void onEventTCPSocketError(int code) override;
    void OnGRLogonFailure(long code, const std::string& text) override;
    void StartXZDD() {}
    void StartXZDDRecord(net::datastream&) {}

private:
    class Notices : public IGameNoticeSink {
    public:
        void ShowTopMsg(const std::string& text) override;
        void ShowTopMsgByScript(const std::string& key) override;
        void ShowNoticeMsgByScript(const std::string& key) override;
    };
    class InGameCheck : public IInGameServerCheck {
    public:
        void resetInGameServerConnect() override;
        void checkInGameServer() override;
        void setInGameServerDisID(int id) override;
        int getInGameServerDisID() override;
    };

    Notices m_notices;
    InGameCheck m_inGameCheck;
};
