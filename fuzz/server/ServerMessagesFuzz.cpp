// Feeds sequences of game-server messages (logon, configuration, users, chat, system messages, game
// frame, match and private-room records) to a fresh session's dispatcher, and checks after each message
// that every record handed on is bounded and that the table model only seats active users.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/Log.h"
#include "plaza/GlobalUserInfo.h"
#include "server/ServerItem.h"

namespace {

struct Command {
    uint16_t main;
    uint16_t sub;
};
// A message's first byte, modulo the table's length, picks the entry: with 39 entries, byte 41
// gives index 2, the logon finish. Inserting or removing an entry shifts this mapping, so saved
// inputs then replay other messages; the length itself follows the table.
constexpr Command kCommands[] = {
    {MDM_GR_LOGON, SUB_GR_LOGON_SUCCESS},
    {MDM_GR_LOGON, SUB_GR_LOGON_FAILURE},
    {MDM_GR_LOGON, SUB_GR_LOGON_FINISH},
    {MDM_GR_LOGON, SUB_GR_WEIXIN_TEXT},
    {MDM_GR_LOGON, SUB_GR_SYSTEM_TEXT},
    {MDM_GR_LOGON, SUB_GR_UPDATE_NOTIFY},
    {MDM_GR_CONFIG, SUB_GR_CONFIG_SERVER},
    {MDM_GR_CONFIG, SUB_GR_CONFIG_FINISH},
    {MDM_GR_USER, SUB_GR_USER_ENTER},
    {MDM_GR_USER, SUB_GR_USER_SCORE},
    {MDM_GR_USER, SUB_GR_USER_STATUS},
    {MDM_GR_USER, SUB_GR_REQUEST_FAILURE},
    {MDM_GR_USER, SUB_GR_USER_CHAT},
    {MDM_GR_USER, SUB_GR_USER_EXPRESSION},
    {MDM_GR_STATUS, SUB_GR_TABLE_INFO},
    {MDM_GR_MATCH, SUB_GR_MATCH_DETAILS},
    {MDM_GR_MATCH, SUB_GR_MATCH_RESULT},
    {MDM_GR_MATCH, SUB_GR_MATCH_GOLD_UPDATE},
    {MDM_GR_MATCH, SUB_GR_MATCH_JOIN_RESULT},
    {MDM_GR_MATCH, SUB_GR_MATCH_STATUS},
    {MDM_GR_MATCH, SUB_GR_MATCH_FEE},
    {MDM_GR_MATCH, SUB_GR_MATCH_NUM},
    {MDM_GR_MATCH, SUB_GR_MATCH_INFO},
    {MDM_GR_MATCH, SUB_GR_MATCH_WAIT_TIP},
    {MDM_GR_PRIVATE, SUB_GR_PRIVATE_INFO},
    {MDM_GR_PRIVATE, SUB_GR_CREATE_PRIVATE_SUCESS},
    {MDM_GR_PRIVATE, SUB_GF_PRIVATE_ROOM_INFO},
    {MDM_GR_PRIVATE, SUB_GR_PRIVATE_DISMISS},
    {MDM_GR_PRIVATE, SUB_GF_PRIVATE_END},
    {MDM_GF_FRAME, SUB_GF_USER_READY},
    {MDM_GF_FRAME, SUB_GF_USER_CHAT},
    {MDM_GF_FRAME, SUB_GF_USER_EXPRESSION},
    {MDM_GF_FRAME, SUB_GF_TALK_FILE},
    {MDM_GF_FRAME, SUB_GF_GAME_STATUS},
    {MDM_GF_FRAME, SUB_GF_GAME_SCENE},
    {MDM_GF_FRAME, SUB_GF_SYSTEM_MESSAGE},
    {MDM_GF_FRAME, SUB_GF_MATCH_WAIT_TIPS},
    {MDM_GF_GAME, 100},
    {MDM_CM_SYSTEM, SUB_CM_SYSTEM_MESSAGE},
};
constexpr size_t kCommandCount = sizeof kCommands / sizeof kCommands[0];

// One object receives everything the session hands on. The callbacks read each record as far as
// its own counts and lengths claim, so that a wrong count shows up as an abort or as a bad memory
// access.
class CheckingSinks : public IServerItemSink,
                      public IStringMessageSink,
                      public IClientKernelSink,
                      public IServerPrivateSink,
                      public IServerMatchSink {
public:
    void InsertSystemString(const char* text) override { length += std::strlen(text); }
    void InsertPromptString(const char* text, int) override { length += std::strlen(text); }
    void onEventChatResult(const CMD_GR_S_UserChat* chat) override {
        length += strnlen(chat->szChatString, LEN_USER_CHAT);
        // strnlen accepts a field with no terminator, so the last byte is checked on its own.
        if (chat->szChatString[LEN_USER_CHAT - 1] != 0) std::abort();
    }
    void OnSocketSubPrivateDismissInfo(CMD_GF_Private_Dismiss_Info* info) override {
        // Both counts are used below as loop bounds over the chair arrays, so they have to be
        // checked before the first read.
        if (info->dwDismissUserCount > MAX_CHAIR || info->dwNotAgreeUserCout > MAX_CHAIR) std::abort();
        for (uint32_t i = 0; i < info->dwDismissUserCount; ++i) length += info->dwDissChairID[i];
        for (uint32_t i = 0; i < info->dwNotAgreeUserCout; ++i) length += info->dwNotAgreeChairID[i];
    }
    void OnSocketSubPrivateEnd(CMD_GF_Private_End_Info* info) override {
        // The loop reads 32 counters without looking at the size again, so this minimum must hold
        // first.
        if (info->lPlayerWinLose.size() < 4 || info->cbCounters.size() < 32) std::abort();
        for (size_t i = 0; i < 32; ++i) length += info->cbCounters[i];
    }
    void OnSocketSubPrivateRoomInfo(CMD_GF_Private_Room_Info* info) override {
        length += info->winLoseScores.size();
    }
    // The session gets its answer from the input, so both the accepted and the refused start of a
    // game can be reached.
    bool StartGame() override { return startGame; }
    void CloseGameClient() override { ++closes; }

    size_t length = 0;
    int closes = 0;
    bool startGame = false;
};

// Every seated pointer is an active user (the whole frame is walked once, at the end: it may have 65535
// tables).
void checkSeats(CServerItem& item) {
    ITableViewFrame& frame = item.tableFrame();
    for (uint16_t table = 0; table < frame.GetTableCount(); ++table) {
        for (uint16_t chair = 0; chair < frame.GetChairCount(); ++chair) {
            IClientUserItem* user = frame.GetClientUserItem(table, chair);
            // The pointers are compared, not just the IDs: a seat still holding an old object for
            // a user who has since been entered anew fails, although the ID is found.
            if (user != nullptr && item.SearchUserByUserID(user->GetUserID()) != user) std::abort();
        }
    }
}

// Every active user's texts end inside their fields; a seated user is found in its seat's table.
void checkUsers(CServerItem& item) {
    ITableViewFrame& frame = item.tableFrame();
    // The walk ends at the first null, so it depends on the session listing its users without gaps
    // and returning null past the last one.
    for (uint16_t i = 0; IClientUserItem* user = item.GetTableUserItem(i); ++i) {
        // strnlen returns the full field length only when there is no terminator inside it; a name
        // of LEN_NICKNAME - 1 characters still passes.
        if (strnlen(user->GetNickName(), LEN_NICKNAME) == LEN_NICKNAME) std::abort();
        if (strnlen(user->GetUnderWrite(), LEN_UNDER_WRITE) == LEN_UNDER_WRITE) std::abort();
        // The user's own table and chair are passed on unchecked, so the frame has to cope with a
        // user who has no seat. An empty answer is accepted; whoever is found there must be the
        // active object for that ID.
        IClientUserItem* seated = frame.GetClientUserItem(user->GetTableID(), user->GetChairID());
        if (seated != nullptr && item.SearchUserByUserID(seated->GetUserID()) != seated) std::abort();
    }
    // There may be no own user yet, for instance before any user has entered, so null is allowed.
    IClientUserItem* me = item.GetMeUserItem();
    if (me != nullptr && item.SearchUserByUserID(me->GetUserID()) != me) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A static initialiser runs once per process, so logging is switched off on the first input
    // only.
    static const bool quiet = [] {
        engine::Log::setLevel(engine::LogLevel::Off);
        return true;
    }();
    (void)quiet;
    // The session below is new for each input, but this singleton is not; without the reset, one
    // input's result could depend on the inputs before it.
    CGlobalUserInfo::GetInstance()->ResetUserInfoData();
    CGlobalUserInfo::GetInstance()->GetGlobalUserData()->dwUserID = 1;

    // The sinks are declared before the session, so they are destroyed after it and its pointers
    // to them stay valid through its destructor.
    CheckingSinks sinks;
    CServerItem item;
    item.SetServerItemSink(&sinks);
    item.SetStringMessageSink(&sinks);
    item.SetServerPrivateSink(&sinks);
    item.SetServerMatchSink(&sinks);
    item.SetClientKernelSink(&sinks);
    // The first byte only carries this flag; the messages start at offset 1.
    if (size > 0) sinks.startGame = (data[0] & 1) != 0;

    size_t offset = 1;
    // Each message needs three header bytes: the command, then the length with its low byte first.
    // Fewer bytes than that end the input, and an empty input never enters the loop.
    while (offset + 3 <= size) {
        const Command command = kCommands[data[offset] % kCommandCount];
        size_t length = size_t(data[offset + 1]) | (size_t(data[offset + 2]) << 8);
        offset += 3;
        // The length may claim more than is left. In a 12-byte input, a first message claiming 255
        // bytes has its payload at offset 4 and is cut to the remaining 8. This also keeps the
        // offset from passing the size.
        length = std::min(length, size - offset);
        // The session sees the payload in a buffer of its exact size, as the socket engine delivers it.
        std::vector<uint8_t> payload(data + offset, data + offset + length);
        offset += length;
        const bool keep = item.onEventTCPSocketRead(
            command.main, command.sub, payload.empty() ? nullptr : payload.data(), int(payload.size()));
        // The users are checked before the result is looked at, so the state must also hold after
        // the message on which the session gives up.
        checkUsers(item);
        // A false result means that the session wants no more messages, so the rest of the input
        // is left unread.
        if (!keep) break;
    }
    checkSeats(item);
    // Both actions run on whatever state the messages left, perhaps with no logon, table or own
    // user, and must get through it without a crash; what they return is not looked at.
    item.PerformQuickSitDown();
    item.PerformStandUpAction();
    return 0;
}
