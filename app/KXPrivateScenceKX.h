// The lobby's entry to private rooms: the create panels of the two game types, the join keypad, and the
// room buttons the table and the settings dialog reuse. A create or join is two steps: the game manager
// connects, and the request goes out when that server reports its private information after the logon.
// The pending request keeps the server it was meant for and is sent on no other.
#pragma once

#include <cstdint>
#include <string>

#include "engine/scene/Node.h"
#include "server/CMD_GameServer.h"
#include "server/ServerItem.h"
#include "ui/FvSingleton.h"
#include "ui/WidgetUserInfo.h"

class KXPrivateScenceBase : public engine::Node, public IServerPrivateSink {
public:
    enum PendingAction { PendingNone = 0, PendingCreate = 1, PendingJoin = 2 };
    static constexpr int kRoomDigits = 6;

    KXPrivateScenceBase();
    ~KXPrivateScenceBase() override;

    // Connect through the game manager and keep record pending for the server it chose; nothing is kept
    // when the connect did nothing.
    void ConnectAndCreatePrivateByKindID(uint16_t kindID, const CMD_GR_Create_Private& record);
    void ConnectAndCreatePrivateByServerID(int serverID, const CMD_GR_Create_Private& record);

    // The connection to the pending request's server failed or its logon was refused: the request is
    // dropped, since sending it on a later connection would act on the player's behalf unasked.
    void dropPending(const char* reason);

    // IServerPrivateSink
    void OnSocketSubPrivateInfo(CMD_GR_Private_Info* info) override;
    void OnSocketSubPrivateCreateSuceess(CMD_GR_Create_Private_Sucess* result) override;
    void OnSocketSubPrivateRoomInfo(CMD_GF_Private_Room_Info* info) override;

    virtual void Button_DismissPrivate(engine::Node* node, WidgetUserInfo* info) { (void)node, (void)info; }

    // State, for tests and the program's checks.
    int pendingAction() const { return m_pendingAction; }
    int pendingServerID() const { return m_pendingServerID; }
    int joinCount() const { return m_joinCount; }
    int joinedRoomNumber() const { return m_joinRoomNum; }
    const CMD_GR_Create_Private& pendingCreate() const { return m_pendingCreate; }
    const CMD_GF_Private_Room_Info& roomInfo() const { return m_roomInfo; }

    // The server id a six-digit room number names: number / 10000 - 10, or -1 for a number outside
    // 100000..999999 (no server has a negative id).
    static int serverIDOfRoom(int64_t roomNumber);

protected:
    // Sends (10, sub) on the game-server session; logs the sub and size only.
    static bool sendPrivate(uint16_t sub, void* data, uint16_t size);

    int m_joinCount = 0;
    char m_joinDigits[kRoomDigits + 1] = {};
    int m_joinRoomNum = 0;
    CMD_GR_Private_Info m_privateInfo{};
    CMD_GF_Private_Room_Info m_roomInfo{};
    CMD_GR_Create_Private m_pendingCreate{};
    int m_pendingAction = PendingNone;
    // The server the pending request is for (0: none).
    int m_pendingServerID = 0;

    void keepPending(int action, int serverID);
};

class KXPrivateScenceKX : public KXPrivateScenceBase, public FvSingleton<KXPrivateScenceKX> {
public:
    static constexpr const char* kLayoutFile = "Script/KXPrivateScenceKX.xml";
    static constexpr uint16_t kKindID = 310;
    // Room cards a room of count index 0 or 1 needs.
    static constexpr int64_t kCardsForCount[2] = {3, 4};

    KXPrivateScenceKX();

    void hideAll();
    bool widgetIsVisible();
    int getGameType() const { return m_gameType; }
    int countIndex() const { return m_countIndex; }
    uint32_t ruleMask() const { return m_ruleMask; }

    void Button_Show_Create_Public(engine::Node* node, WidgetUserInfo* info);
    void Button_Show_Join_Private(engine::Node* node, WidgetUserInfo* info);
    void Button_JoinNumReset(engine::Node* node, WidgetUserInfo* info);
    void Button_JoinNum(engine::Node* node, WidgetUserInfo* info);
    void Button_JoinNumDel(engine::Node* node, WidgetUserInfo* info);
    void Button_CreateRoom(engine::Node* node, WidgetUserInfo* info);
    void ButtonGameClass(engine::Node* node, WidgetUserInfo* info);
    void ButtonGameCount(engine::Node* node, WidgetUserInfo* info);
    void ButtonGameRule(engine::Node* node, WidgetUserInfo* info);
    void Button_JoinPublic(engine::Node* node, WidgetUserInfo* info);
    void Button_DismissPrivate(engine::Node* node, WidgetUserInfo* info) override;
    void Button_SureeDismissPrivate(engine::Node* node, WidgetUserInfo* info);
    void Button_DismissAgree(engine::Node* node, WidgetUserInfo* info);
    void Button_DismissPrivateNot(engine::Node* node, WidgetUserInfo* info);
    void Button_PrivateAgagin(engine::Node* node, WidgetUserInfo* info);

    void setGameClass(int index);
    void setGameCountIdex(int index);
    void setGameRuleIdex(int rule);
    // Types one digit ("0".."9"); anything else is refused with "JoinRoomNumError".
    void typeDigit(const std::string& digit);
    void upJoinNumTxt();

private:
    int m_countIndex = 0;
    uint32_t m_ruleMask = 0;
    int m_gameType = 1;
};
