// The game-record requests and the handlers of their replies.
#include "record/GPGameRecordMission.h"

#include <cstring>

#include "engine/ByteOrder.h"
#include "engine/Log.h"
#include "net/WireRecord.h"
#include "plaza/CMD_LogonServer.h"
#include "plaza/TextField.h"
#include "record/CMD_GameRecord.h"

namespace {

using engine::Log;
using engine::LogLevel;

}  // namespace

// The reply handlers are registered once, while each request adds its own link callback. A reply
// is therefore routed by its sub-command whatever request is open, and the list, count and hand
// handlers check for themselves whether it was asked for.
CGPGameRecordMission::CGPGameRecordMission(const char* url, int port, engine::Scheduler* scheduler)
    : CCallMission("CGPGameRecordMission", url, port, scheduler) {
    addNetCall([this](void* data, int size) { Net_GetGameRecordList(data, size); }, SUB_GP_GAME_RECORD_LIST);
    addNetCall([this](void* data, int size) { Net_PrivateRandTotalRecord(data, size); },
               SUB_GP_GAME_RECORD_COUNT);
    addNetCall([this](void* data, int size) { Net_PrivateRandTotalRecordLine(data, size); },
               SUB_GP_GAME_RECORD_HANDS);
    addNetCall([this](void* data, int size) { Net_GameRecordRefused(data, size); },
               SUB_GP_GAME_RECORD_REFUSED);
}

// A null password is stored as an empty one. strnlen() stops one byte short of the wire field's
// size, which leaves room for a terminator. sendCredential() reads these members when the
// connection is up, not when the request is made.
void CGPGameRecordMission::setCredential(uint32_t userId, const char* password) {
    m_credentialUser = userId;
    const char* text = password != nullptr ? password : "";
    m_credentialPassword.assign(text, strnlen(text, sizeof(CMD_GP_GameRecordCredential::szPassword) - 1));
}

void CGPGameRecordMission::beginRequest(Request request) {
    // The old connection is stopped before the request fields are set, so whatever stopping it
    // does to them is overwritten below.
    if (m_pending || isAlive()) stop();
    clearCall();
    m_request = request;
    m_pending = true;
    m_countOpen = false;
    m_expectedLines = 0;
    m_receivedLines = 0;
    m_lines.clear();
}

// Returns the mission to idle. The room index and number are left alone, because the sink reads
// them through replyRoomIndex() and replyRoomNumber() after this has run.
void CGPGameRecordMission::finish() {
    m_request = Request::None;
    m_pending = false;
    m_countOpen = false;
    stop();
}

// With m_countOpen cleared, a late hand record is dropped by Net_PrivateRandTotalRecordLine().
// Hands already collected stay in m_lines, unreported, until the next request clears them.
void CGPGameRecordMission::onEventTCPSocketShut() {
    CCallMission::onEventTCPSocketShut();
    m_request = Request::None;
    m_pending = false;
    m_countOpen = false;
}

void CGPGameRecordMission::onEventTCPSocketError(int code) {
    CCallMission::onEventTCPSocketError(code);
    Log::writef(LogLevel::Info, "CGPGameRecordMission: connection error %d", code);
    m_request = Request::None;
    m_pending = false;
    m_countOpen = false;
}

// beginRequest() has to come first, since it stops the old connection and calls clearCall(); the
// callback added afterwards belongs to this request. It captures userId by value because it runs
// after this method has returned. If start() fails, the mission goes idle again and the sink hears
// nothing.
void CGPGameRecordMission::GetGameRecordList(int userId) {
    beginRequest(Request::List);
    m_roomIndex = kNoRoomIndex;
    m_roomNumber = 0;
    addLinkCallFun([this, userId] { CB_GetGameRecordList(userId); });
    if (!start()) finish();
}

// Only roomNum is sent to the server. roomIndex is merely kept here for the sink to read back.
void CGPGameRecordMission::GetPrivateRandTotalRecord(int roomNum, int roomIndex) {
    beginRequest(Request::Hands);
    m_roomIndex = roomIndex;
    m_roomNumber = roomNum;
    addLinkCallFun([this, roomNum] { CB_PrivateRandTotalRecord(roomNum); });
    if (!start()) finish();
}

bool CGPGameRecordMission::sendCredential() {
    // Value initialisation zeroes the whole record, so no stray stack bytes are sent behind a
    // short password.
    CMD_GP_GameRecordCredential credential{};
    credential.dwUserID = m_credentialUser;
    plaza::copyTextField(credential.szPassword, m_credentialPassword);
    return send(MDM_GP_USER_SERVICE, SUB_GP_GAME_RECORD_CREDENTIAL, &credential, sizeof credential);
}

void CGPGameRecordMission::CB_GetGameRecordList(int userId) {
    CMD_GP_GameRecordList request{static_cast<uint32_t>(userId)};
    // The short circuit keeps the order: if the credential cannot be sent, the request is not
    // tried either, and finish() closes the connection.
    if (!sendCredential() || !send(MDM_GP_USER_SERVICE, SUB_GP_GAME_RECORD_LIST, &request, sizeof request)) {
        Log::write(LogLevel::Warn, "CGPGameRecordMission: the room-list request could not be sent");
        finish();
    }
}

void CGPGameRecordMission::CB_PrivateRandTotalRecord(int roomNum) {
    CMD_GP_GameRecordHands request{static_cast<uint32_t>(roomNum)};
    if (!sendCredential() || !send(MDM_GP_USER_SERVICE, SUB_GP_GAME_RECORD_HANDS, &request, sizeof request)) {
        Log::write(LogLevel::Warn, "CGPGameRecordMission: the hand-list request could not be sent");
        finish();
    }
}

// The prefix must equal the bytes that follow it: for size 10 it has to be 6, and those 6 bytes
// are copied. Size 4 with a prefix of 0 is valid and gives an empty string. The size test comes
// first, so that size - 4 cannot be negative when it is cast. Assigning by length keeps zero bytes
// inside the record.
bool CGPGameRecordMission::takeRecordBytes(const void* data, int size, std::string& bytes) {
    if (data == nullptr || size < 4) return false;
    const uint32_t length = engine::loadLE<uint32_t>(static_cast<const unsigned char*>(data));
    if (length != static_cast<uint32_t>(size - 4)) return false;
    bytes.assign(static_cast<const char*>(data) + 4, length);
    return true;
}

void CGPGameRecordMission::Net_GetGameRecordList(void* data, int size) {
    if (m_request != Request::List) {
        Log::write(LogLevel::Info, "CGPGameRecordMission: a room list nobody asked for ignored");
        return;
    }
    // The payload lives in the socket engine's buffer, which stop() may release: copy, stop, then report.
    tagGameRecordData list;
    const bool whole = takeRecordBytes(data, size, list.data);
    finish();
    if (!whole) {
        Log::writef(LogLevel::Warn,
                    "CGPGameRecordMission: a room list of %d bytes whose length is not its own", size);
        return;
    }
    // The sink is called last, with the mission already idle, so it may start a new request from
    // inside the callback. The pointer is to a local and holds only during the call.
    if (m_pSink) m_pSink->onGPBackGameRecordList(&list);
}

void CGPGameRecordMission::Net_PrivateRandTotalRecord(void* data, int size) {
    // A second count is refused while hands are still coming, as it would reset the collection
    // halfway.
    if (m_request != Request::Hands || m_countOpen) {
        Log::write(LogLevel::Info, "CGPGameRecordMission: a hand count nobody asked for ignored");
        return;
    }
    // The count is a single byte, so a room can announce at most 255 hands.
    const auto count = net::readRecord<uint8_t>(data, size, net::SizeRule::Exact);
    if (!count) {
        Log::writef(LogLevel::Warn, "CGPGameRecordMission: a hand count of %d bytes refused", size);
        finish();
        return;
    }
    m_expectedLines = *count;
    m_receivedLines = 0;
    m_lines.clear();
    if (m_expectedLines == 0) {
        // No hand follows: the request is complete with an empty list.
        std::vector<tagGameRecordData> none;
        finish();
        if (m_pSink) m_pSink->onGPBackGameTotalRecordLine(&none);
        return;
    }
    m_countOpen = true;
}

void CGPGameRecordMission::Net_PrivateRandTotalRecordLine(void* data, int size) {
    // m_countOpen alone is enough of a check: it is set only by an accepted, non-zero count for a
    // hands request, and cleared whenever a request begins or ends.
    if (!m_countOpen) {
        Log::write(LogLevel::Info, "CGPGameRecordMission: a hand record without an open count dropped");
        return;
    }
    tagGameRecordData line;
    if (!takeRecordBytes(data, size, line.data)) {
        Log::writef(LogLevel::Warn,
                    "CGPGameRecordMission: a hand record of %d bytes whose length is not its own", size);
        // One broken record ends the whole request; the hands received before it are not reported.
        finish();
        return;
    }
    m_lines.push_back(std::move(line));
    ++m_receivedLines;
    // With a count of 3, the first two records return here and the third goes on to report all
    // three.
    if (m_receivedLines < m_expectedLines) return;
    // The hands move to a local because the sink may start another request, and beginRequest()
    // would clear m_lines while the sink is still reading it.
    std::vector<tagGameRecordData> lines = std::move(m_lines);
    m_lines.clear();
    finish();
    if (m_pSink) m_pSink->onGPBackGameTotalRecordLine(&lines);
}

void CGPGameRecordMission::Net_GameRecordRefused(void* data, int size) {
    // AtLeast accepts a reply with more bytes after the code. A reply too short to hold one is
    // logged as code 0 and still ends the request.
    const auto code = net::readRecord<uint32_t>(data, size, net::SizeRule::AtLeast);
    Log::writef(LogLevel::Info, "CGPGameRecordMission: request refused by the server (code %u)",
                code ? *code : 0u);
    finish();
}
