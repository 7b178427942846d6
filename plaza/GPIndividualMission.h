// CGPIndividualMission: personal data of a user from the login server (individual and account queries) and
// modifications of the own data, one at a time. Queries queued before the link go out together; a
// modification goes out only when no earlier one awaits its result, so at most one is unanswered.
// The queues survive connection ends: what is queued goes out at the next start().
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "net/mission/SocketMission.h"
#include "plaza/CMD_LogonServer.h"

// Events of an individual mission; all have empty default bodies.
class IGPIndividualMissionSink {
public:
    virtual ~IGPIndividualMissionSink() = default;
    // An individual reply was handled; kind is the mission's current kind.
    virtual void onGPIndividualInfo(int kind) { (void)kind; }
    // Account data arrived (for any user).
    virtual void onGPAccountInfo(CMD_GP_UserAccountInfo* info) { (void)info; }
    // An individual reply carried at least one text entry.
    virtual void onGPAccountInfoHttpIP(unsigned int userId, std::string ip, std::string headUrl) {
        (void)userId, (void)ip, (void)headUrl;
    }
    // A modification (kind 3) or spreader request (kind 4) succeeded; text in UTF-8.
    virtual void onGPIndividualSuccess(int kind, const char* text) { (void)kind, (void)text; }
    // A modification failed; the global user data is unchanged.
    virtual void onGPIndividualFailure(int kind, const char* text) { (void)kind, (void)text; }
};

class CGPIndividualMission : public CSocketMission {
public:
    enum Kind : uint8_t {
        KIND_NONE = 0,
        KIND_QUERY_INDIVIDUAL = 1,
        KIND_QUERY_ACCOUNT = 2,
        KIND_MODIFY = 3,
        KIND_SPREADER = 4,
    };
    // Bytes the entries of a modify request may use: a packet payload holds at most 16372 bytes.
    static constexpr uint16_t kModifyEntryCapacity = 16372 - sizeof(CMD_GP_ModifyIndividual);

    CGPIndividualMission(const char* url, int port, engine::Scheduler* scheduler = nullptr);

    void setMissionSink(IGPIndividualMissionSink* sink) { m_pIGPIndividualMissionSink = sink; }

    // Individual query for the user; close: replies to queries stop the mission.
    void query(int userId, bool close);
    // Account query; a negative id means the own user. The close flag keeps its value.
    void queryAccountInfo(int userId);

    // Modifications of the own data. Texts are cut to their field less one byte, on a character boundary.
    // The gender byte is the global user data's at the time the modification is sent, unless the operation
    // names one.
    void modifyGender(unsigned char gender);  // 1 is sent as 0
    void modifyName(const std::string& name);
    void modify(const std::string& name, unsigned char gender);
    void modifyHeadHttp(const std::string& headHttp);
    void modifyPhoneNumber(const std::string& phoneNumber);
    void modifyUserChannel(const std::string& channel);
    void modify(const tagModifyIndividual& record);
    void modifySpreader(const std::string& spreader);

    bool isAwaitingResult() const { return m_bAwaitingResult; }
    size_t queuedModifications() const;

    // Sends the queued queries, then the first queued modification unless one awaits its result.
    void onEventTCPSocketLink() override;
    void onEventTCPSocketShut() override;
    void onEventTCPSocketError(int code) override;
    bool onEventTCPSocketRead(int main, int sub, void* data, int size) override;

    // The modify request for record (fixed part + entries), as sent; exposed for tests and fuzzing.
    static std::vector<char> buildModifyRequest(const tagModifyIndividual& record);

private:
    struct PendingModification {
        tagModifyIndividual record;
        bool globalGender;  // the gender is filled from the global user data when it is sent
    };

    void queueModification(uint8_t kind, const PendingModification& modification);
    // Sends the next modification when none awaits a result; true when it sent one.
    bool sendNextModification();
    // A result arrived: sends the next modification and stops when none went out and the close flag is set.
    void finishModification();
    // The modification in flight goes back to the front of its queue (its result will not come).
    void requeueAwaited();

    bool onSubAccountInfo(void* data, int size);
    bool onSubUserIndividual(void* data, int size);
    bool onSubOperateSuccess(void* data, int size);
    bool onSubOperateFailure(void* data, int size);
    bool onSubSpreaderResult(void* data, int size);

    bool m_bCloseOnQuery = false;
    uint8_t m_cbCurrentKind = KIND_NONE;
    int m_nUserID = 0;
    std::string m_strSpreader;
    std::map<int, std::vector<int>> m_queries;
    std::map<int, std::deque<PendingModification>> m_modifications;
    PendingModification m_lastModify;
    bool m_bAwaitingResult = false;
    IGPIndividualMissionSink* m_pIGPIndividualMissionSink = nullptr;
};
