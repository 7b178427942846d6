// CGPGameRecordMission: fetches the logged-on user's finished rooms, and the recorded hands of one room, from
// the login server. Every request opens its own connection, on which the user's credential goes out before
// the request; the newest request wins (a pending one is stopped and its replies never reach the sink). The
// sink receives the raw records: the room list once, the hands of a room all at once, an empty hand list
// when the room has none; a refused or broken reply ends the request with a log line and no sink call.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "net/mission/CallMission.h"
#include "record/RecordLines.h"

class CGGameRecordSink {
public:
    virtual ~CGGameRecordSink() = default;
    // The serialised RoomRecordStrs_pb of the user's rooms (empty bytes: none).
    virtual void onGPBackGameRecordList(tagGameRecordData* list) { (void)list; }
    // Not called by the mission.
    virtual void onGPBackGameTotalRecord(tagRoundRecordCnt* count) { (void)count; }
    // The serialised RoundVideo_pb of each hand of the requested room, in hand order.
    virtual void onGPBackGameTotalRecordLine(std::vector<tagGameRecordData>* lines) { (void)lines; }
};

class CGPGameRecordMission : public CCallMission {
public:
    static constexpr int kNoRoomIndex = -1;

    CGPGameRecordMission(const char* url, int port, engine::Scheduler* scheduler = nullptr);

    void setMissionSink(CGGameRecordSink* sink) { m_pSink = sink; }
    // The credential of the logged-on user (the password is cut to 32 bytes). Kept in memory only, never
    // logged; the server answers nothing without it.
    void setCredential(uint32_t userId, const char* password);

    void GetGameRecordList(int userId);
    // The hands of a room; roomIndex is the caller's index of that room, reported back with the reply.
    void GetPrivateRandTotalRecord(int roomNum, int roomIndex = kNoRoomIndex);

    // The room index and number recorded with the request whose hands are reported (valid in
    // onGPBackGameTotalRecordLine and until the next request).
    int replyRoomIndex() const { return m_roomIndex; }
    int replyRoomNumber() const { return m_roomNumber; }
    // A request is queued or waiting for its replies.
    bool isPending() const { return m_pending; }

    // A connection that ends or fails before the last reply ends the request without a sink call.
    void onEventTCPSocketShut() override;
    void onEventTCPSocketError(int code) override;

private:
    enum class Request { None, List, Hands };

    // The newest request wins: stops the connection of a pending one and forgets its replies.
    void beginRequest(Request request);
    void finish();
    bool sendCredential();
    void CB_GetGameRecordList(int userId);
    void CB_PrivateRandTotalRecord(int roomNum);
    void Net_GetGameRecordList(void* data, int size);
    void Net_PrivateRandTotalRecord(void* data, int size);
    void Net_PrivateRandTotalRecordLine(void* data, int size);
    void Net_GameRecordRefused(void* data, int size);
    // The bytes of a (uint32 L, L bytes) payload; false when the payload is not exactly that.
    static bool takeRecordBytes(const void* data, int size, std::string& bytes);

    CGGameRecordSink* m_pSink = nullptr;
    uint32_t m_credentialUser = 0;
    std::string m_credentialPassword;
    Request m_request = Request::None;
    bool m_pending = false;
    int m_roomIndex = kNoRoomIndex;
    int m_roomNumber = 0;
    bool m_countOpen = false;  // a count reply announced hands still to come
    int32_t m_expectedLines = 0;
    int32_t m_receivedLines = 0;
    std::vector<tagGameRecordData> m_lines;
};
