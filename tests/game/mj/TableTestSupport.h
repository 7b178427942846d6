// The table's test fixture: the shipped skin, texts and layouts on a headless scene, a game-server session
// without a connection into which the four users of the table are fed as the server would, and the table
// scene as its kernel sink; game messages go in through OnEventGameMessage as the session passes them, and
// the commands the table sends are recorded through its trace sink.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/ByteOrder.h"
#include "engine/FileUtils.h"
#include "engine/render/Sprite.h"
#include "engine/render/Texture.h"
#include "game/mj/GameLogic.h"
#include "game/mj/KXMJGameScence.h"
#include "plaza/GlobalUserInfo.h"
#include "server/ServerItem.h"
#include "tests/support/HeadlessScene.h"
#include "ui/NoticeMsg.h"
#include "ui/PopScence.h"
#include "ui/ScriptData.h"
#include "ui/TimeManager.h"
#include "ui/WidgetFun.h"
#include "ui/WidgetManager.h"
#include "ui/WidgetSkinXMLparse.h"

namespace tabletest {

constexpr uint32_t kMe = 5001;

struct Command {
    uint16_t main;
    uint16_t sub;
    std::vector<uint8_t> bytes;
    // The size told, also when no bytes come with it (a chat's text is not handed to the trace).
    uint16_t size = 0;
};

class RecordingTrace : public IGameTraceSink {
public:
    void onGameCommand(uint16_t main, uint16_t sub, const void* data, uint16_t size, bool) override {
        const auto* at = static_cast<const uint8_t*>(data);
        commands.push_back({main, sub, std::vector<uint8_t>(at, at + (at ? size : 0)), size});
    }
    std::vector<Command> commands;
};

class TableTest : public testsupport::HeadlessSceneTest {
protected:
    void prepare() override {
        engine::FileUtils::instance().setSearchPaths({std::string(std::getenv("MJ_SOURCE_DIR")) + "/assets"});
        ScriptDataManager::clear();
        ASSERT_TRUE(ScriptXMLparse().parseFile("Script/KXScriptValue.xml"));
        ASSERT_TRUE(ScriptXMLparse().parseFile("Script/KXScriptValueStr.xml"));
        ASSERT_TRUE(WidgetSkinXMLparse("Script/KXWidgetSkin.xml").ok());
    }

public:
    // Public for the table of cases, which drives the fixture from functions.
    void SetUp() override {
        testsupport::HeadlessSceneTest::SetUp();
        if (HasFatalFailure()) return;
        CGlobalUserInfo::GetInstance()->ResetUserInfoData();
        CGlobalUserInfo::GetInstance()->GetGlobalUserData()->dwUserID = kMe;
        session = static_cast<CServerItem*>(IServerItem::create());
        scene->addChild(&PopScence::Instance());
        table = &KXMJGameScence::Instance();
        scene->addChild(table);
        table->setTraceSink(&trace);
        session->SetClientKernelSink(table);
        table->EnterScence();
        for (uint16_t chair = 0; chair < 4; ++chair) enterUser(kMe + chair, chair, US_PLAYING);
    }

    void TearDown() override {
        if (session) session->SetClientKernelSink(nullptr);
        IServerItem::destory();
        if (table) table->removeFromParent();
        KXMJGameScence::DestroyInstance();
        if (PopScence* pop = PopScence::InstanceIfExists()) pop->removeFromParent();
        PopScence::DestroyInstance();
        if (NoticeMsg* notice = NoticeMsg::InstanceIfExists()) notice->removeFromParent();
        NoticeMsg::DestroyInstance();
        testsupport::HeadlessSceneTest::TearDown();
        TimeManager::DestroyInstance();
        WidgetManager::DestroyInstance();
        WidgetSkinRegistry::global().clearWidgetSkin();
        ScriptDataManager::clear();
    }

    // The session's user enter message for a user at table 0.
    void enterUser(uint32_t userID, uint16_t chair, uint8_t status, const std::string& nick = "",
                   uint8_t gender = 0) {
        tagUserInfoHead head;
        std::memset(&head, 0, sizeof head);
        head.cbGender = gender;
        head.dwGameID = userID + 100000;
        head.dwUserID = userID;
        head.wTableID = 0;
        head.wChairID = chair;
        head.cbUserStatus = status;
        head.lScore = USER_SCORE_OFFSET;
        const std::string name = nick.empty() ? "p" + std::to_string(chair) : nick;
        std::vector<char> payload(sizeof head + 4 + name.size());
        std::memcpy(payload.data(), &head, sizeof head);
        engine::storeLE<uint16_t>(payload.data() + sizeof head, uint16_t(name.size()));
        engine::storeLE<uint16_t>(payload.data() + sizeof head + 2, DTP_GR_NICK_NAME);
        std::memcpy(payload.data() + sizeof head + 4, name.data(), name.size());
        ASSERT_TRUE(session->onEventTCPSocketRead(MDM_GR_USER, SUB_GR_USER_ENTER, payload.data(),
                                                  int(payload.size())));
    }
    void setStatus(uint32_t userID, uint16_t chair, uint8_t status) {
        CMD_GR_UserStatus record{userID, {0, chair, status}};
        ASSERT_TRUE(
            session->onEventTCPSocketRead(MDM_GR_USER, SUB_GR_USER_STATUS, &record, int(sizeof record)));
    }

    template <class Record>
    void message(const Record& record) {
        auto bytes = KXMJ::encodeMessage(record);
        table->OnEventGameMessage(Record::SUB, bytes.data(), int(bytes.size()));
    }

    // A start that deals hand (13 cards, the rest of the record 0) with the banker at chair 0.
    void start(std::vector<uint8_t> hand, uint8_t gameType = 0, uint16_t current = 0, uint8_t phase = 0) {
        CMD_S_GameStart record{};
        record.bankerChair = 0;
        record.currentChair = current;
        record.leftCardCount = 55;
        record.startPhase = phase;
        record.gameType = gameType;
        std::copy(hand.begin(), hand.end(), record.cardData);
        message(record);
    }
    void draw(uint16_t chair, uint8_t card, uint8_t actions = 0) {
        message(CMD_S_SendCard{card, actions, chair, 0});
    }
    void out(uint16_t chair, uint8_t card) { message(CMD_S_OutCard{chair, card}); }
    void notify(uint8_t actions, uint8_t card = 0) { message(CMD_S_OperateNotify{0, actions, card}); }
    void result(uint16_t op, uint16_t provider, uint8_t code, uint8_t card) {
        message(CMD_S_OperateResult{op, provider, code, card});
    }
    void win(uint16_t chair, uint16_t provider, uint8_t card, int64_t score) {
        CMD_S_UserChiHu record{};
        record.chiHuChair = chair;
        record.provideChair = provider;
        record.chiHuCard = card;
        record.chiHuScore = score;
        message(record);
    }
    CMD_S_GameEnd gameEnd() {
        CMD_S_GameEnd end{};
        for (auto& chair : end.provideChair) chair = KXMJ::CHAIR_NONE;
        return end;
    }

    KXMJPlayer* seatOf(int chair) { return table->getPlayerByChairID(chair); }
    KXMJPlayer* local() { return table->getLocalPlayer(); }
    engine::Node* widget(const std::string& path) { return WidgetFun::getChildWidget(table, path); }
    bool visible(const std::string& path) {
        engine::Node* node = widget(path);
        return node && node->isVisible();
    }
    std::vector<int> hand(KXMJPlayer* seat) {
        return std::vector<int>(seat->handCards(), seat->handCards() + seat->getHandCardCount());
    }
    // The image file a card node shows, relative to the assets.
    static std::string imageOf(engine::Node* node) {
        auto* sprite = dynamic_cast<engine::Sprite*>(node);
        if (!sprite || !sprite->getTexture()) return "";
        const std::string& path = sprite->getTexture()->sourcePath();
        const size_t at = path.find("GameKXMJ/");
        return at == std::string::npos ? path : path.substr(at);
    }
    // The commands of main 200 with sub, in order.
    std::vector<std::vector<uint8_t>> sent(uint16_t sub, uint16_t main = MDM_GF_GAME) const {
        std::vector<std::vector<uint8_t>> found;
        for (const Command& command : trace.commands)
            if (command.main == main && command.sub == sub) found.push_back(command.bytes);
        return found;
    }
    // Where a node is on the screen, for touches.
    static engine::Vec2 worldOf(engine::Node* node) {
        return node->getParent()->convertToWorldSpace(node->getPosition());
    }

    CServerItem* session = nullptr;
    KXMJGameScence* table = nullptr;
    RecordingTrace trace;
};

// A deal of 13 cards: the given ones, filled up with single honours and cards of the first suit, which
// the cases below leave alone (never the red dragon, which cannot be discarded).
inline std::vector<uint8_t> deal(std::vector<uint8_t> cards) {
    static const uint8_t kFill[] = {0x31, 0x32, 0x33, 0x34, 0x36, 0x37, 0x38,
                                    0x39, 0x01, 0x03, 0x05, 0x07, 0x09};
    for (size_t i = 0; cards.size() < 13; ++i) cards.push_back(kFill[i]);
    return cards;
}

}  // namespace tabletest
