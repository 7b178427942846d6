// The individual mission: queued queries and modifications, and their replies on main 3.
#include "plaza/GPIndividualMission.h"

#include <algorithm>
#include <cstring>

#include "engine/Log.h"
#include "net/WireRecord.h"
#include "net/mission/SendPacketHelper.h"
#include "plaza/GPLoginMission.h"
#include "plaza/GlobalUserInfo.h"
#include "plaza/TextField.h"
#include "ui/Utility.h"

namespace {

// Sends user queries and profile changes to the server and carries the answers into the global
// user data and the sink. Requests are queued first and start() is called; the link event then
// sends every queued query at once, but modifications one at a time, because an operation result
// does not say which change it answers. The sent modification stays in m_lastModify, with its kind
// in m_cbCurrentKind, until its result arrives. A result releases the next modification, while a
// lost link puts the unanswered one back at the head of its queue.
bool ignoreUnawaited(const char* what, bool awaiting) {
    if (awaiting) return false;
    engine::Log::writef(engine::LogLevel::Warn,
                        "CGPIndividualMission: %s without a modification awaiting it ignored", what);
    return true;
}

// Returns true when the message must be dropped, so handlers leave at once. The bound is
// inclusive: 212 bytes pass where 212 are needed, 211 do not.
bool refuseShort(const char* what, int size, int needed) {
    if (size >= needed) return false;
    engine::Log::writef(engine::LogLevel::Warn, "CGPIndividualMission: %s of %d bytes refused (needs %d)",
                        what, size, needed);
    return true;
}

// Copies a non-empty text of a received field into a field of the global user data.
template <size_t From, size_t To>
void applyText(char (&target)[To], const char (&source)[From]) {
    // An empty text means the modification did not touch this field. After modifyName, for
    // instance, the phone number in the record is empty and the stored one must survive.
    const std::string text = plaza::readTextField(source);
    if (!text.empty()) plaza::copyTextField(target, text);
}

// Zeroing makes every text empty, so a caller fills in just the fields it changes and applyText
// later skips the rest. The gender becomes 0, which is a real value on the wire; callers that do
// not set it therefore pass true for globalGender.
tagModifyIndividual emptyModification() {
    tagModifyIndividual record;
    std::memset(&record, 0, sizeof record);
    return record;
}

}  // namespace

CGPIndividualMission::CGPIndividualMission(const char* url, int port, engine::Scheduler* scheduler)
    : CSocketMission(url, port, scheduler), m_lastModify{emptyModification(), false} {}

// ---- Requests
// ----------------------------------------------------------------------------------------------

void CGPIndividualMission::query(int userId, bool close) {
    // The flag outlives this query: finishModification and both query reply handlers read it too,
    // and queryAccountInfo leaves it as it was.
    m_bCloseOnQuery = close;
    m_nUserID = userId;
    m_queries[KIND_QUERY_INDIVIDUAL].push_back(userId);
    start();
}

void CGPIndividualMission::queryAccountInfo(int userId) {
    // A negative id stands for the logged-on user and is resolved now, not when the query is sent.
    if (userId < 0) userId = int(CGlobalUserInfo::getUserID());
    m_nUserID = userId;
    m_queries[KIND_QUERY_ACCOUNT].push_back(userId);
    start();
}

void CGPIndividualMission::modifyGender(unsigned char gender) {
    tagModifyIndividual record = emptyModification();
    // Gender 1 is stored as 0 and other values pass unchanged, so 2 stays 2. The false below keeps
    // this value from being replaced at sending.
    record.cbGender = gender == 1 ? 0 : gender;
    queueModification(KIND_MODIFY, {record, false});
}

void CGPIndividualMission::modifyName(const std::string& name) {
    tagModifyIndividual record = emptyModification();
    plaza::copyTextField(record.szNickName, name);
    // True asks sendNextModification to fill in the current global gender. The request head has a
    // gender byte in any case, so without this a rename would send 0, and its success would write
    // 0 into the global user data.
    queueModification(KIND_MODIFY, {record, true});
}

void CGPIndividualMission::modify(const std::string& name, unsigned char gender) {
    tagModifyIndividual record = emptyModification();
    record.cbGender = gender;
    plaza::copyTextField(record.szNickName, name);
    // Both values come from the caller, so the gender is sent as given and not read again from the
    // global data.
    queueModification(KIND_MODIFY, {record, false});
}

void CGPIndividualMission::modifyHeadHttp(const std::string& headHttp) {
    tagModifyIndividual record = emptyModification();
    plaza::copyTextField(record.szHeadHttp, headHttp);
    queueModification(KIND_MODIFY, {record, true});
}

void CGPIndividualMission::modifyPhoneNumber(const std::string& phoneNumber) {
    tagModifyIndividual record = emptyModification();
    plaza::copyTextField(record.szPhoneNumber, phoneNumber);
    queueModification(KIND_MODIFY, {record, true});
}

void CGPIndividualMission::modifyUserChannel(const std::string& channel) {
    tagModifyIndividual record = emptyModification();
    plaza::copyTextField(record.szUserChannel, channel);
    queueModification(KIND_MODIFY, {record, true});
}

void CGPIndividualMission::modify(const tagModifyIndividual& record) {
    queueModification(KIND_MODIFY, {record, false});
}

void CGPIndividualMission::modifySpreader(const std::string& spreader) {
    // The limit is one byte less than the wire field, which leaves room for the terminator. The
    // queued record stays empty because a request of this kind takes nothing from it.
    m_strSpreader =
        spreader.substr(0, plaza::utf8CutLength(spreader, sizeof(CMD_GP_ModifySpreader::szSpreader) - 1));
    queueModification(KIND_SPREADER, {emptyModification(), false});
}

void CGPIndividualMission::queueModification(uint8_t kind, const PendingModification& modification) {
    // Queued before start(), so that the link event finds the entry. Within one kind,
    // modifications go out in the order they were made.
    m_modifications[kind].push_back(modification);
    start();
}

// Counts waiting modifications only. With two queued and the first sent, the result is 1; if the
// link drops before the answer, requeueAwaited brings it back to 2.
size_t CGPIndividualMission::queuedModifications() const {
    size_t count = 0;
    for (const auto& [kind, list] : m_modifications) count += list.size();
    return count;
}

// Builds a fixed head followed by typed entries of varying length. The buffer starts at its full
// size because the entry helper writes straight into it, and it is trimmed at the end to the head
// plus the bytes used.
std::vector<char> CGPIndividualMission::buildModifyRequest(const tagModifyIndividual& record) {
    std::vector<char> buffer(MODIFY_INDIVIDUAL_BUFFER, 0);
    CMD_GP_ModifyIndividual head;
    std::memset(&head, 0, sizeof head);
    head.cbGender = record.cbGender;
    head.dwUserID = CGlobalUserInfo::getUserID();
    plaza::copyTextField(head.szPassword, CGlobalUserInfo::getPassword());
    std::memcpy(buffer.data(), &head, sizeof head);

    CSendPacketHelper entries(buffer.data() + sizeof head, kModifyEntryCapacity);
    // The field must be taken by reference: as a plain auto parameter the array would decay to a
    // pointer and sizeof would give the pointer's size. strnlen stops at the end of the field even
    // when no terminator is there.
    auto add = [&entries](const auto& field, uint16_t type) {
        entries.AddPacket(std::string_view(field, strnlen(field, sizeof field)), type);
    };
    // The record keeps the nickname as typed (UTF-8); the wire carries it in GB18030, whole characters only.
    const std::string wireName = plaza::nickNameToWire(plaza::readTextField(record.szNickName), 30);
    entries.AddPacket(std::string_view(wireName), DTP_GP_UI_NICKNAME);
    add(record.szUnderWrite, DTP_GP_UI_UNDER_WRITE);
    add(record.szText2, DTP_GP_UI_TEXT_2);
    add(record.szText8, DTP_GP_UI_TEXT_8);
    add(record.szText6, DTP_GP_UI_TEXT_6);
    add(record.szPhoneNumber, DTP_GP_UI_PHONE);
    add(record.szText4, DTP_GP_UI_TEXT_4);
    add(record.szText5, DTP_GP_UI_TEXT_5);
    add(record.szText9, DTP_GP_UI_TEXT_9);
    add(record.szHeadHttp, DTP_GP_UI_HEAD_HTTP);
    add(record.szUserChannel, DTP_GP_UI_USER_CHANNEL);
    buffer.resize(sizeof head + entries.GetDataSize());
    return buffer;
}

// Sends the first waiting modification unless one is still unanswered. Returns true only if a
// request went out, which finishModification uses to decide whether the connection may close.
bool CGPIndividualMission::sendNextModification() {
    if (m_bAwaitingResult) return false;
    auto list = std::find_if(m_modifications.begin(), m_modifications.end(),
                             [](const auto& entry) { return !entry.second.empty(); });
    if (list == m_modifications.end()) return false;

    m_cbCurrentKind = uint8_t(list->first);
    // A copy, since the queue entry is removed below. The success handler applies this record to
    // the global data and requeueAwaited puts it back after a lost link, so it must also hold the
    // gender actually sent.
    m_lastModify = list->second.front();
    // The gender is read now, not at queuing: an earlier modification may have changed it since.
    if (m_lastModify.globalGender) m_lastModify.record.cbGender = CGlobalUserInfo::getGender();
    bool sent = false;
    if (m_cbCurrentKind == KIND_SPREADER) {
        CMD_GP_ModifySpreader request;
        std::memset(&request, 0, sizeof request);
        request.dwUserID = CGlobalUserInfo::getUserID();
        plaza::copyTextField(request.szPassword, CGlobalUserInfo::getPassword());
        plaza::copyTextField(request.szSpreader, m_strSpreader);
        sent = send(MDM_GP_USER_SERVICE, SUB_GP_MODIFY_SPREADER, &request, sizeof request);
    } else {
        std::vector<char> request = buildModifyRequest(m_lastModify.record);
        sent = send(MDM_GP_USER_SERVICE, SUB_GP_MODIFY_INDIVIDUAL, request.data(), int(request.size()));
    }
    if (!sent) {
        // Not connected after all: the modification stays first in line for the next link.
        NetLog::Log("CGPIndividualMission: modification not sent; kept for the next connection");
        return false;
    }
    // Removed only after a successful send, so a failed one loses nothing and keeps its place.
    list->second.pop_front();
    if (list->second.empty()) m_modifications.erase(list);
    m_bAwaitingResult = true;
    return true;
}

// Puts the unanswered modification back in front, ahead of later ones of its kind. Clearing the
// flag first makes a second call do nothing, so an error followed by a shut event does not queue
// it twice. It also lets the next link send again, as sendNextModification refuses while the flag
// is set.
void CGPIndividualMission::requeueAwaited() {
    if (!m_bAwaitingResult) return;
    m_bAwaitingResult = false;
    m_modifications[m_cbCurrentKind].push_front(m_lastModify);
}

void CGPIndividualMission::finishModification() {
    // Must come before sendNextModification, which returns false while a result is awaited.
    m_bAwaitingResult = false;
    const bool sentNext = sendNextModification();
    // With closing requested, the connection stays open as long as another modification has just
    // gone out, since its result is still to come.
    if (m_bCloseOnQuery && !sentNext) stop();
}

// ---- Socket events
// -----------------------------------------------------------------------------------------

void CGPIndividualMission::onEventTCPSocketLink() {
    // Both kinds of query share one request layout and differ only in the sub command. They need
    // no waiting between them because each reply names its user.
    for (const auto& [kind, users] : m_queries) {
        const uint16_t sub =
            kind == KIND_QUERY_INDIVIDUAL ? SUB_GP_QUERY_INDIVIDUAL : SUB_GP_QUERY_ACCOUNTINFO;
        for (int userId : users) {
            CMD_GP_QueryIndividual request{uint32_t(userId)};
            send(MDM_GP_USER_SERVICE, sub, &request, sizeof request);
        }
    }
    m_queries.clear();
    sendNextModification();
}

void CGPIndividualMission::onEventTCPSocketShut() {
    NetLog::Log("CGPIndividualMission::onEventTCPSocketShut");
    requeueAwaited();
}

void CGPIndividualMission::onEventTCPSocketError(int code) {
    engine::Log::writef(engine::LogLevel::Info, "CGPIndividualMission::onEventTCPSocketError code[%d]", code);
    requeueAwaited();
}

// Returns false for messages this mission does not handle and for those its handlers refuse as too
// short. A result nobody awaits is ignored but still counts as handled.
bool CGPIndividualMission::onEventTCPSocketRead(int main, int sub, void* data, int size) {
    if (main != MDM_GP_USER_SERVICE) return false;
    switch (sub) {
        case SUB_GP_QUERY_ACCOUNTINFO:
            return onSubAccountInfo(data, size);
        case SUB_GP_USER_INDIVIDUAL:
            return onSubUserIndividual(data, size);
        case SUB_GP_OPERATE_SUCCESS:
            return onSubOperateSuccess(data, size);
        case SUB_GP_OPERATE_FAILURE:
            return onSubOperateFailure(data, size);
        case SUB_GP_SPREADER_RESULT:
            return onSubSpreaderResult(data, size);
        default:
            return false;
    }
}

// (3,304) CMD_GP_UserAccountInfo, at least 212 bytes: face @0, user id @2, game id @6, user values @22 and
// @30, accounts[32] @67, GB18030 nickname[64] @99, IP[32] @163, score @195, insure @203, gender @211.
bool CGPIndividualMission::onSubAccountInfo(void* data, int size) {
    if (refuseShort("account data", size, int(sizeof(CMD_GP_UserAccountInfo)))) return false;
    auto received = net::readRecord<CMD_GP_UserAccountInfo>(data, size, net::SizeRule::AtLeast);
    if (!received) return false;
    CMD_GP_UserAccountInfo& info = *received;

    // Only the logged-on user's own record may change the global data. An answer about another
    // user goes to the sink alone.
    if (info.dwUserID == CGlobalUserInfo::getUserID()) {
        tagGlobalUserData* user = CGlobalUserInfo::GetInstance()->GetGlobalUserData();
        user->wFaceID = info.wFaceID;
        user->dwGameID = info.dwGameID;
        user->dwUserValue2 = info.dwUserValue2;
        user->dwUserValue3 = info.dwUserValue3;
        plaza::copyTextField(user->szAccounts, plaza::readTextField(info.szAccounts));
        // The global data holds the nickname in UTF-8, so it is converted here. The record given
        // to the sink keeps the received GB18030 bytes.
        plaza::copyTextField(user->szNickName, utility::a_u8(info.szNickName, sizeof info.szNickName));
        plaza::copyTextField(user->szLogonIp, plaza::readTextField(info.szLogonIp));
        user->lUserScore = info.lUserScore;
        user->lUserInsure = info.lUserInsure;
        user->cbGender = info.cbGender;
        CGlobalUserInfo::upPlayerInfo();
    }
    // Every text of the record handed on is terminated within its field.
    info.szAccounts[sizeof info.szAccounts - 1] = '\0';
    // The last byte is overwritten whatever it held, so a nickname filling all 64 bytes reaches
    // the sink as 63.
    info.szNickName[sizeof info.szNickName - 1] = '\0';
    info.szLogonIp[sizeof info.szLogonIp - 1] = '\0';
    // The sink gets a pointer to a local record, valid only during the call; a sink that needs the
    // data later must copy it.
    if (m_pIGPIndividualMissionSink) m_pIGPIndividualMissionSink->onGPAccountInfo(&info);
    if (m_bCloseOnQuery) stop();
    return true;
}

// (3,301) uint32 user id, then entries: 11 IP (<= 32 bytes), 10 head URL (<= 256), 12 channel (<= 32).
bool CGPIndividualMission::onSubUserIndividual(void* data, int size) {
    if (refuseShort("individual reply", size, int(sizeof(CMD_GP_UserIndividual)))) return false;
    const auto head = net::readRecord<CMD_GP_UserIndividual>(data, size, net::SizeRule::AtLeast);
    if (!head) return false;

    std::string ip, headHttp, channel;
    bool anyText = false;
    CRecvPacketHelper entries(data, size_t(size), sizeof(CMD_GP_UserIndividual));
    PacketEntry entry;
    // Entries of another type or over their limit are skipped and reading goes on: an IP of 32
    // bytes is taken, one of 33 is not. If a type comes twice, the later entry wins.
    while (entries.next(entry)) {
        if (entry.type == DTP_GP_UI_IP && entry.size <= DTP_GP_UI_IP_MAX) {
            ip = plaza::readTextField(entry.data, entry.size);
            anyText = true;
        } else if (entry.type == DTP_GP_UI_HEAD_HTTP && entry.size <= DTP_GP_UI_HEAD_HTTP_MAX) {
            headHttp = plaza::readTextField(entry.data, entry.size);
            anyText = true;
        } else if (entry.type == DTP_GP_UI_USER_CHANNEL && entry.size <= DTP_GP_UI_USER_CHANNEL_MAX) {
            channel = plaza::readTextField(entry.data, entry.size);
            anyText = true;
        }
    }

    if (head->dwUserID == CGlobalUserInfo::getUserID()) {
        tagGlobalUserData* user = CGlobalUserInfo::GetInstance()->GetGlobalUserData();
        // Empty covers both a missing entry and one without text; either way the stored value
        // stays.
        if (!ip.empty()) plaza::copyTextField(user->szLogonIp, ip);
        if (!headHttp.empty()) plaza::copyTextField(user->szHeadHttp, headHttp);
        if (!channel.empty()) plaza::copyTextField(user->szUserChannel, channel);
        CGlobalUserInfo::upPlayerInfo();
    }
    // One accepted entry is enough, even a channel, which is not passed on. The sink must
    // therefore expect an empty IP or head URL.
    if (anyText && m_pIGPIndividualMissionSink) {
        m_pIGPIndividualMissionSink->onGPAccountInfoHttpIP(head->dwUserID, ip, headHttp);
    }
    if (m_bCloseOnQuery) stop();
    if (m_pIGPIndividualMissionSink) m_pIGPIndividualMissionSink->onGPIndividualInfo(m_cbCurrentKind);
    return true;
}

// (3,900) uint32 result code @0, text from @4.
bool CGPIndividualMission::onSubOperateSuccess(void* data, int size) {
    if (refuseShort("operation success", size, int(sizeof(CMD_GP_OperateResult)))) return false;
    const std::string text = utility::a_u8(plaza::readPayloadText(data, size, sizeof(CMD_GP_OperateResult)));
    if (ignoreUnawaited("operation success", m_bAwaitingResult)) return true;
    // Saved because finishModification may send the next modification, which overwrites
    // m_cbCurrentKind. If a spreader change follows a rename, the sink must still hear
    // KIND_MODIFY.
    const int kind = m_cbCurrentKind;
    if (kind == KIND_MODIFY) {
        CGlobalUserInfo* global = CGlobalUserInfo::GetInstance();
        tagGlobalUserData* user = global->GetGlobalUserData();
        tagIndividualUserData* individual = global->GetIndividualUserData();
        // A reference into m_lastModify, so everything has to be applied before finishModification
        // can replace that record with the next one.
        const tagModifyIndividual& done = m_lastModify.record;
        user->cbGender = done.cbGender;
        // The nickname was sent as the user typed it (UTF-8), which is what the global user data holds.
        applyText(user->szNickName, done.szNickName);
        applyText(individual->szUnderWrite, done.szUnderWrite);
        applyText(individual->szText2, done.szText2);
        applyText(individual->szText8, done.szText8);
        applyText(individual->szText6, done.szText6);
        applyText(individual->szText4, done.szText4);
        applyText(individual->szText5, done.szText5);
        applyText(user->szPhoneNumber, done.szPhoneNumber);
        applyText(user->szHeadHttp, done.szHeadHttp);
        applyText(user->szUserChannel, done.szUserChannel);
        CGlobalUserInfo::upPlayerInfo();
    } else if (kind == KIND_SPREADER) {
        // Sets the same field that an account reply fills, so the local data reflects the change
        // without a new query.
        CGlobalUserInfo::GetInstance()->GetGlobalUserData()->dwUserValue3 = 1;
        CGlobalUserInfo::upPlayerInfo();
    }
    finishModification();
    // Called last, when the next modification may already be on its way. One that the sink adds
    // now waits in the queue behind it.
    if (m_pIGPIndividualMissionSink) m_pIGPIndividualMissionSink->onGPIndividualSuccess(kind, text.c_str());
    return true;
}

// (3,901) uint32 result code @0, text from @4; the global user data stays unchanged.
bool CGPIndividualMission::onSubOperateFailure(void* data, int size) {
    if (refuseShort("operation failure", size, int(sizeof(CMD_GP_OperateResult)))) return false;
    const std::string text = utility::a_u8(plaza::readPayloadText(data, size, sizeof(CMD_GP_OperateResult)));
    if (ignoreUnawaited("operation failure", m_bAwaitingResult)) return true;
    const int kind = m_cbCurrentKind;
    // A refused modification is dropped, not repeated: it left its queue when sent, and only a
    // lost link puts it back. The next one goes out as after a success.
    finishModification();
    if (m_pIGPIndividualMissionSink) m_pIGPIndividualMissionSink->onGPIndividualFailure(kind, text.c_str());
    return true;
}

// (3,520) uint32 result code @0, int64 user score @4, text from @12.
bool CGPIndividualMission::onSubSpreaderResult(void* data, int size) {
    if (refuseShort("spreader result", size, int(sizeof(CMD_GP_SpreaderResult)))) return false;
    const auto result = net::readRecord<CMD_GP_SpreaderResult>(data, size, net::SizeRule::AtLeast);
    if (!result) return false;
    const std::string text = utility::a_u8(plaza::readPayloadText(data, size, sizeof(CMD_GP_SpreaderResult)));
    if (ignoreUnawaited("spreader result", m_bAwaitingResult)) return true;
    // The score counts only with result code 0; any other code leaves the stored score alone.
    if (result->dwResultCode == 0) CGlobalUserInfo::setUserScore(result->lUserScore);
    const int kind = m_cbCurrentKind;
    finishModification();
    if (m_pIGPIndividualMissionSink) m_pIGPIndividualMissionSink->onGPIndividualSuccess(kind, text.c_str());
    return true;
}
