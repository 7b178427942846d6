// Helpers of the session tests: payload builders for the game server's messages and sinks that record
// what the session reports.
#pragma once

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/ByteOrder.h"
#include "server/ServerItem.h"

namespace servertest {

using Bytes = std::vector<char>;

// A packed record's field as a value: gtest binds its arguments to references, which a packed field
// cannot give at its alignment.
template <typename T>
T valueOf(T value) {
    return value;
}

// Copies the record's object representation, so it suits only trivially copyable message structs.
// The result has exactly sizeof record bytes; tests that need a short or long message resize the
// bytes or build them by count.
template <typename Record>
Bytes bytesOf(const Record& record) {
    // Reading an object through a char pointer is allowed for every type, so this needs no
    // alignment or aliasing care.
    const char* begin = reinterpret_cast<const char*>(&record);
    return Bytes(begin, begin + sizeof record);
}

// Tests build this by position, as in TestUser{kOther, 0, 1, US_SIT} for id, table, chair and
// status. Reordering the first four fields would silently change those users, so add new fields at
// the end.
struct TestUser {
    uint32_t userID;
    uint16_t table = INVALID_TABLE;
    uint16_t chair = INVALID_CHAIR;
    uint8_t status = US_FREE;
    // The score as it travels in the message, shifted by USER_SCORE_OFFSET. A raw value of
    // USER_SCORE_OFFSET + 25 reads back as 25, so the default stands for a score of zero.
    int64_t rawScore = USER_SCORE_OFFSET;
    std::string nickName = "player";
    uint32_t wins = 0;
    uint32_t flees = 0;
};

// Lays out the fixed head followed by one variable entry: two bytes of length, two bytes of type,
// then the text without a terminator. With the 78-byte head, the name "bob" gives 78 + 4 + 3 = 85
// bytes.
inline Bytes userEnter(const TestUser& wanted) {
    tagUserInfoHead head;
    // Fields not set below reach the decoder as zero instead of stack contents. The score tests
    // depend on this, because they count the insure change from zero.
    std::memset(&head, 0, sizeof head);
    // Keeps the game id apart from the user id, so a decoder that mixed them up would be noticed:
    // user 1001 has game id 101001.
    head.dwGameID = wanted.userID + 100000;
    head.dwUserID = wanted.userID;
    head.wTableID = wanted.table;
    head.wChairID = wanted.chair;
    head.cbUserStatus = wanted.status;
    head.lScore = wanted.rawScore;
    head.dwWinCount = wanted.wins;
    head.dwFleeCount = wanted.flees;
    // Sized once: growing the vector behind a fixed record trips a false bounds warning of GCC 12.
    Bytes payload(sizeof head + 4 + wanted.nickName.size());
    std::memcpy(payload.data(), &head, sizeof head);
    // The length counts only the text, not the four header bytes, and is narrowed to 16 bits, so
    // the name must stay below 65536 bytes.
    engine::storeLE<uint16_t>(payload.data() + sizeof head, uint16_t(wanted.nickName.size()));
    engine::storeLE<uint16_t>(payload.data() + sizeof head + 2, DTP_GR_NICK_NAME);
    std::memcpy(payload.data() + sizeof head + 4, wanted.nickName.data(), wanted.nickName.size());
    return payload;
}

inline Bytes userStatus(uint32_t userID, uint16_t table, uint16_t chair, uint8_t status) {
    // The inner braces fill the nested status record in member order: table, chair, status.
    CMD_GR_UserStatus record{userID, {table, chair, status}};
    return bytesOf(record);
}

// Puts the code in the first four bytes and the text at offset 4. With terminated set to false the
// text ends exactly at the payload's end: "seat taken" then gives 14 bytes instead of 15.
inline Bytes codeText(int32_t code, const std::string& text, bool terminated = true) {
    // The zero fill supplies the terminator, since the copy below moves only text.size() bytes.
    Bytes payload(4 + text.size() + (terminated ? 1 : 0), 0);
    engine::storeLE<int32_t>(payload.data(), code);
    std::memcpy(payload.data() + 4, text.data(), text.size());
    return payload;
}

// The declared length comes from text.size(), so embedded zero bytes count, and it matches the
// payload as returned. A test that needs a mismatch changes the bytes afterwards.
inline Bytes systemMessage(uint16_t type, const std::string& text) {
    Bytes payload(4 + text.size(), 0);
    engine::storeLE<uint16_t>(payload.data(), type);
    engine::storeLE<uint16_t>(payload.data() + 2, uint16_t(text.size()));
    std::memcpy(payload.data() + 4, text.data(), text.size());
    return payload;
}

inline Bytes configServer(uint16_t tables, uint16_t chairs) {
    CMD_GR_ConfigServer config{tables, chairs, 0, 0};
    return bytesOf(config);
}

// Every sink of the session in one recorder.
class RecordingSinks : public IServerItemSink,
                       public IStringMessageSink,
                       public IClientKernelSink,
                       public IServerPrivateSink,
                       public IServerMatchSink {
public:
    // IServerItemSink
    void OnGRLogonSuccess(void*, int size) override {
        events.push_back("logon success " + std::to_string(size));
    }
    void OnGRLogonFinish() override { events.push_back("logon finish"); }
    void OnGRUpdateNotify(unsigned char, const std::string&) override { events.push_back("update notify"); }
    void OnGRConfigServer() override { events.push_back("config server"); }
    void OnGRConfigFinish() override { events.push_back("config finish"); }
    void OnGRUserEnter(IClientUserItem* user) override {
        // Keeps the id, not the pointer: the items are pooled and may be cleared before a test
        // looks at the events.
        events.push_back("user enter " + std::to_string(user->GetUserID()));
    }
    void OnGRUserDelete(IClientUserItem* user) override {
        events.push_back("user delete " + std::to_string(user->GetUserID()));
    }
    void OnGFServerClose(const std::string&) override { events.push_back("server close"); }
    bool StartGame() override {
        events.push_back("start game");
        // Without a callback the start is refused, and the session answers a refusal by closing
        // the game. Tests that want the game to stay open set onStartGame to return true.
        if (onStartGame) return onStartGame();
        return false;
    }
    // Counted apart from events, so a tick cannot become the last event a test inspects.
    void HeartTick() override { ++heartTicks; }
    void onEventTCPSocketError(int code) override {
        events.push_back("socket error " + std::to_string(code));
    }

    // IStringMessageSink
    void InsertSystemString(const char* text) override { systemStrings.emplace_back(text); }
    void InsertPromptString(const char* text, int type) override {
        prompts.push_back(std::string(text) + "/" + std::to_string(type));
    }

    // IClientKernelSink
    void clearInfo() override { ++kernelCleared; }
    void SetupGameClient() override { ++kernelSetups; }
    void CloseGameClient() override {
        // Counted before the callback runs, so a close delivered from inside onClose would show up
        // as a second one.
        ++kernelCloses;
        if (onClose) onClose();
    }
    void OnGFMatchWaitTips(tagMatchWaitTip*) override { ++waitTips; }
    bool OnEventSceneMessage(unsigned char status, bool, void*, int size) override {
        events.push_back("scene " + std::to_string(status) + " " + std::to_string(size));
        return true;
    }
    bool OnEventGameMessage(int sub, void*, int) override {
        events.push_back("game " + std::to_string(sub));
        return true;
    }
    void onEventChatResult(const CMD_GR_S_UserChat* chat) override { chats.push_back(*chat); }
    void onEventExpressionResult(const CMD_GR_S_UserExpression* expression) override {
        expressions.push_back(*expression);
    }
    void OnSocketSubPrivateRoomInfo(CMD_GF_Private_Room_Info* info) override {
        ++kernelRoomInfos;
        // Keeps only the latest record; the counter tells how often one arrived. The copy lets
        // tests read it after the session's own record is gone.
        roomInfo = *info;
    }
    void OnSocketSubPrivateEnd(CMD_GF_Private_End_Info* info) override {
        ++kernelEnds;
        endInfo = *info;
    }
    void OnSocketSubPrivateDismissInfo(CMD_GF_Private_Dismiss_Info* info) override {
        ++kernelDismissInfos;
        dismissInfo = *info;
    }

    // IServerPrivateSink
    void OnSocketSubPrivateInfo(CMD_GR_Private_Info* info) override { privateInfos.push_back(*info); }
    void OnSocketSubPrivateCreateSuceess(CMD_GR_Create_Private_Sucess* result) override {
        created.push_back(*result);
    }

    // IServerMatchSink
    void OnSocketSubMatchFee(CMD_GR_Match_Fee* fee) override { matchFees.push_back(*fee); }

    std::vector<std::string> events;
    std::vector<std::string> systemStrings;
    std::vector<std::string> prompts;
    std::vector<CMD_GR_S_UserChat> chats;
    std::vector<CMD_GR_S_UserExpression> expressions;
    std::vector<CMD_GR_Private_Info> privateInfos;
    std::vector<CMD_GR_Create_Private_Sucess> created;
    std::vector<CMD_GR_Match_Fee> matchFees;
    CMD_GF_Private_Room_Info roomInfo;
    CMD_GF_Private_End_Info endInfo;
    CMD_GF_Private_Dismiss_Info dismissInfo{};
    int heartTicks = 0;
    int kernelCleared = 0;
    int kernelSetups = 0;
    int kernelCloses = 0;
    int waitTips = 0;
    // The private sink and the kernel sink share these three operations, so each record counts twice.
    int kernelRoomInfos = 0;
    int kernelEnds = 0;
    int kernelDismissInfos = 0;
    // Both hooks are optional and tested before use, because calling an empty std::function
    // throws.
    std::function<bool()> onStartGame;
    std::function<void()> onClose;
};

// Sets every sink of the session to the recorder (private and kernel sinks included).
inline void attachAll(CServerItem& item, RecordingSinks& sinks, bool withKernel) {
    // The session receives the recorder's address, so the recorder has to outlive the item.
    item.SetServerItemSink(&sinks);
    item.SetStringMessageSink(&sinks);
    item.SetServerPrivateSink(&sinks);
    item.SetServerMatchSink(&sinks);
    // With withKernel false the item's present kernel sink stays as it is; it is not cleared.
    if (withKernel) item.SetClientKernelSink(&sinks);
}

}  // namespace servertest
