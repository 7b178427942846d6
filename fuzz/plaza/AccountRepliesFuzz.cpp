// Feeds sequences of account-service replies to the individual, in-game-server and notice missions'
// handlers (with a modification awaiting its result), then walks the global user data.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "FuzzInput.h"
#include "engine/Log.h"
#include "plaza/GPIndividualMission.h"
#include "plaza/GPublicNoticMission.h"
#include "plaza/GUserInGameServerInfo.h"
#include "plaza/GlobalUserInfo.h"

namespace {

// The handler loop indexes this table with the selector divided by 3, modulo a literal 6, so a new
// entry is never sent unless that 6 grows with the table.
constexpr uint16_t kIndividualSubs[] = {SUB_GP_QUERY_ACCOUNTINFO, SUB_GP_USER_INDIVIDUAL,
                                        SUB_GP_OPERATE_SUCCESS,   SUB_GP_OPERATE_FAILURE,
                                        SUB_GP_SPREADER_RESULT,   999};

// One object listens to all three missions. Each callback reads its texts through to the end and
// adds their lengths up, so a text without its terminator becomes a read past the buffer that a
// memory checker can report.
class CheckingSink : public IGPIndividualMissionSink,
                     public CGPublicNoticMissionSink,
                     public ICGUserInGameServerInfoSink {
public:
    void onGPAccountInfo(CMD_GP_UserAccountInfo* info) override {
        length += strnlen(info->szNickName, sizeof info->szNickName);
        // strnlen stops at the field's end without complaint, so the terminator in the last byte
        // is checked separately.
        if (info->szAccounts[sizeof info->szAccounts - 1] != '\0') std::abort();
    }
    void onGPAccountInfoHttpIP(unsigned int, std::string ip, std::string headUrl) override {
        if (ip.size() > DTP_GP_UI_IP_MAX || headUrl.size() > DTP_GP_UI_HEAD_HTTP_MAX) std::abort();
    }
    // strlen has no bound here: the mission must hand over a non-null, terminated text even when
    // the reply carried none.
    void onGPIndividualSuccess(int, const char* text) override { length += std::strlen(text); }
    void onGPIndividualFailure(int, const char* text) override { length += std::strlen(text); }
    void onGPPublicNoticeResult(std::string key, int, const char* text) override {
        length += key.size() + std::strlen(text);
    }
    void onUserInGameServerID(CMD_GP_InGameSeverID* reply) override { length += reply->dwServerID; }
    size_t length = 0;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    engine::Log::setLevel(engine::LogLevel::Off);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The user data is a singleton that outlives one input. It is reset first so that a failing
    // input fails the same way when run alone, and the user ID is set after the reset so that the
    // replies meet a known user.
    CGlobalUserInfo::GetInstance()->ResetUserInfoData();
    CGlobalUserInfo::GetInstance()->GetGlobalUserData()->dwUserID = 1001;

    // Built once: without a connection no reply changes their state between inputs.
    static CheckingSink sink;
    static CGPIndividualMission individual("127.0.0.1", 1);
    static CGPublicNoticMission notice("127.0.0.1", 1);
    static CGUserInGameServerInfo inGame("127.0.0.1", 1);
    individual.setMissionSink(&sink);
    notice.setMissionSink(&sink);
    inGame.setMissionSink(&sink);

    for (auto& reply : plazafuzz::splitReplies(data, size)) {
        // An empty payload goes in as a null pointer with length 0, so a handler has to check the
        // length before it reads a field.
        void* payload = reply.payload.empty() ? nullptr : reply.payload.data();
        const int length = int(reply.payload.size());
        // The remainder by 3 picks the mission and the rest of the byte picks the sub command.
        // Selector 9 gives 9 % 3 = 0 and (9 / 3) % 6 = 3, an operate failure for the individual
        // mission; selector 10 gives 10 % 3 = 1 with bit 8 set, a failure for the notice mission.
        switch (reply.selector % 3) {
            case 0:
                individual.onEventTCPSocketRead(MDM_GP_USER_SERVICE,
                                                kIndividualSubs[(reply.selector / 3) % 6], payload, length);
                break;
            case 1:
                notice.onEventTCPSocketRead(
                    MDM_GP_USER_SERVICE,
                    (reply.selector & 8) ? SUB_GP_OPERATE_FAILURE : SUB_GP_PUBLIC_NOTICE_RESULT, payload,
                    length);
                break;
            default:
                inGame.onEventTCPSocketRead(MDM_GP_USER_SERVICE, SUB_GP_QUERY_INGAME_SERVERID, payload,
                                            length);
                break;
        }
    }
    // This runs once, after the last reply, so it judges the values left at the end and not those
    // that a later reply has overwritten.
    if (CGlobalUserInfo::getNickName().size() > 31 || CGlobalUserInfo::getUserIP().size() > 31 ||
        CGlobalUserInfo::getHeadHttp().size() > 1023 || CGlobalUserInfo::getUserChannel().size() > 31) {
        std::abort();
    }
    return 0;
}
