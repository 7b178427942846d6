// The game-record commands of the login server (main 3): the credential that opens a connection's record
// requests, the room-list and hand-list requests and their replies, and the refusal. Shared by the client's
// record mission and the bundled login server.
//
// On the wire, in the order a request goes out: (3,551) the credential, then (3,552) or (3,553). Replies:
// (3,552) uint32 L + L bytes of a room list; (3,554) one byte N, then N x (3,553) uint32 L + L bytes of a
// hand, all at once; (3,901) uint32 code + NUL-terminated GB18030 text when the request is refused.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint16_t SUB_GP_GAME_RECORD_CREDENTIAL = 551;  // to server: CMD_GP_GameRecordCredential, 37
inline constexpr uint16_t SUB_GP_GAME_RECORD_LIST = 552;     // to server: 4 bytes user id; reply: L + bytes
inline constexpr uint16_t SUB_GP_GAME_RECORD_HANDS = 553;    // to server: 4 bytes room; reply: L + bytes
inline constexpr uint16_t SUB_GP_GAME_RECORD_COUNT = 554;    // reply: 1 byte, the hands that follow
inline constexpr uint16_t SUB_GP_GAME_RECORD_REFUSED = 901;  // reply: uint32 code + text

// Refusal codes of (3,901).
inline constexpr uint32_t GAME_RECORD_REFUSED_CREDENTIAL = 1;  // no or a wrong credential, or another user id
inline constexpr uint32_t GAME_RECORD_REFUSED_ROOM = 2;        // not a room of the user (or none at all)
inline constexpr uint32_t GAME_RECORD_REFUSED_FAULT = 3;       // the server cannot read its records now

// The most bytes of one record in a reply: a packet's payload less the length field.
inline constexpr int GAME_RECORD_MAX_BYTES = 16368;

#pragma pack(push, 1)

// (3,551) the user's id and the password of the logged-on user (NUL-padded), as the account requests carry.
struct CMD_GP_GameRecordCredential {
    uint32_t dwUserID;
    char szPassword[33];
};
static_assert(sizeof(CMD_GP_GameRecordCredential) == 37);
static_assert(offsetof(CMD_GP_GameRecordCredential, szPassword) == 4);

// (3,552) and (3,553) requests.
struct CMD_GP_GameRecordList {
    uint32_t dwUserID;
};
static_assert(sizeof(CMD_GP_GameRecordList) == 4);

struct CMD_GP_GameRecordHands {
    uint32_t dwRoomNumber;
};
static_assert(sizeof(CMD_GP_GameRecordHands) == 4);

#pragma pack(pop)
