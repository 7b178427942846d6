// Feeds sequences of logon and server-list replies (logon success with entries, failure, marquee, review
// answer, texts, lists, sign-ups) to the login mission's handlers, then walks what they stored.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "FuzzInput.h"
#include "engine/Log.h"
#include "plaza/GPLoginMission.h"
#include "plaza/GlobalUserInfo.h"
#include "plaza/ServerListData.h"
#include "plaza/ServerScriptStrings.h"

namespace {

struct Command {
    uint16_t main;
    uint16_t sub;
};
constexpr Command kCommands[] = {
    {MDM_GP_LOGON, SUB_GP_LOGON_SUCCESS},        {MDM_GP_LOGON, SUB_GP_LOGON_FAILURE},
    {MDM_GP_LOGON, SUB_GP_LOGON_FINISH},         {MDM_GP_LOGON, SUB_GP_PAOMADENG},
    {MDM_GP_LOGON, SUB_MB_IOS_SHENHE},           {MDM_GP_LOGON, SUB_GP_MATCH_SIGNUP_INFO},
    {MDM_GP_LOGON, SUB_GP_WEIXIN_TEXT},          {MDM_GP_LOGON, SUB_GP_SYSTEM_TEXT},
    {MDM_GP_SERVER_LIST, SUB_GP_LIST_KIND},      {MDM_GP_SERVER_LIST, SUB_GP_LIST_SERVER},
    {MDM_GP_SERVER_LIST, SUB_GP_LIST_MATCH},     {MDM_GP_SERVER_LIST, SUB_GP_LIST_FINISH},
    {MDM_GP_USER_SERVICE, SUB_GP_LOGON_SUCCESS}, {7, 7},
};

class CheckingSink : public IGPLoginMissionSink {
public:
    void onGPLoginFailure(unsigned int, const char* text) override { length += std::strlen(text); }
    void onGPBackGamePaoMaDengResult(CMD_GP_SysMessage* message) override {
        if (message->nCount < 0 || message->nCount > SYS_MESSAGE_MAX_COUNT) std::abort();
        for (int i = 0; i < message->nCount; ++i) length += strnlen(message->szString[i], SYS_MESSAGE_TEXT);
    }
    size_t length = 0;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    engine::Log::setLevel(engine::LogLevel::Off);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CServerListData::purge();
    plaza::clearScriptStrings();
    CGlobalUserInfo::GetInstance()->ResetUserInfoData();

    // Built once: without a connection the replies change nothing in the mission but its closing flag,
    // which only decides whether to disconnect.
    static CheckingSink sink;
    static CGPLoginMission mission("127.0.0.1", 1);
    mission.setMissionSink(&sink);
    for (auto& reply : plazafuzz::splitReplies(data, size)) {
        const Command& command = kCommands[reply.selector % (sizeof kCommands / sizeof kCommands[0])];
        mission.onEventTCPSocketRead(command.main, command.sub,
                                     reply.payload.empty() ? nullptr : reply.payload.data(),
                                     int(reply.payload.size()));
    }

    // Walk what was stored: every text must be bounded by its field.
    if (CGlobalUserInfo::getNickName().size() > 31 || CGlobalUserInfo::getAccounts().size() > 31)
        std::abort();
    if (plaza::scriptString(plaza::kBuyTipKey).size() > 4 * DTP_GP_TIP_MAX_SIZE) std::abort();
    CServerListData* list = CServerListData::shared();
    for (auto& [id, server] : list->gameServers()) {
        if (server->GetServerAddr().size() > 31 || server->GetServerName().size() > 31) std::abort();
        if (server->m_pGameKindItem &&
            list->SearchGameKind(server->m_GameServer.wKindID) != server->m_pGameKindItem) {
            std::abort();
        }
    }
    CServerListData::getGameServerByKind(310);
    return 0;
}
