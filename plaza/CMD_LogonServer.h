// The login-server protocol: every command pair of mains 1 (logon), 2 (server list) and 3 (account
// services) with its number and a one-line layout, the packed little-endian records, and the type numbers of
// the extension entries that follow some records. Shared by the client's missions and the bundled login
// server, so it depends on nothing but the standard headers.
//
// Texts in fixed fields are GB18030 and NUL-terminated within their field; a receiver still reads them with
// a bound (an unterminated field must not run into the next one). Extension entries are
// (uint16 size n, uint16 type, n bytes) without terminator, one after the other up to the payload's end.
//
// Fields of these packed records may lie misaligned: copy a field (uint16_t(record.wKindID)) before it
// binds to a reference (std::min, map keys, test assertions).
#pragma once

#include <cstddef>
#include <cstdint>

// ---- Main 1: logon
// -----------------------------------------------------------------------------------------
inline constexpr uint16_t MDM_GP_LOGON = 1;

// Requests (client to server).
inline constexpr uint16_t SUB_GP_LOGON_ACCOUNTS = 2;     // CMD_GP_LogonAccounts, 106 bytes
inline constexpr uint16_t SUB_GP_REGISTER_ACCOUNTS = 3;  // CMD_GP_RegisterAccounts, 238 bytes
inline constexpr uint16_t SUB_GP_LOGON_VISITOR = 5;      // CMD_GP_VisitorLogon, 138 bytes
inline constexpr uint16_t SUB_MB_IOS_SHENHE = 10;  // question: empty; answer: CMD_MB_IsIosShenHe, >= 5 bytes

// Replies of a logon (server to client), in the order the server sends its logon burst.
inline constexpr uint16_t SUB_GP_LOGON_SUCCESS = 100;    // CMD_GP_LogonSuccess (150 bytes) + entries 5, 6, 0
inline constexpr uint16_t SUB_GP_LOGON_FAILURE = 101;    // int32 code @0, GB18030 text from @4 to a NUL
inline constexpr uint16_t SUB_GP_LOGON_FINISH = 102;     // empty; one of the two closing messages
inline constexpr uint16_t SUB_GP_VALIDATE_MBCARD = 103;  // mobile card validation; the client only logs it
inline constexpr uint16_t SUB_GP_MATCH_SIGNUP_INFO = 106;  // n x tagMatchSignupInfo (10 bytes each)
inline constexpr uint16_t SUB_GP_WEIXIN_TEXT = 107;        // one GB18030 text to a NUL
inline constexpr uint16_t SUB_GP_SYSTEM_TEXT = 108;        // one GB18030 text to a NUL
inline constexpr uint16_t SUB_GP_UPDATE_NOTIFY = 200;      // update notice; the client only logs it
inline constexpr uint16_t SUB_GP_PAOMADENG = 555;  // marquee: int32 count @0, count x 128-byte texts @4

// Result codes of a logon failure after which the client registers the account on the same connection.
inline constexpr int32_t LOGON_FAILURE_NO_ACCOUNT = 1;
inline constexpr int32_t LOGON_FAILURE_NO_ACCOUNT_ALT = 3;

// Extension entry types behind CMD_GP_LogonSuccess.
inline constexpr uint16_t DTP_GP_END = 0;  // ends the entry list
inline constexpr uint16_t DTP_GP_BUY_TIP =
    5;  // text for the script string "BuyTip_Server", at most 1024 bytes
inline constexpr uint16_t DTP_GP_SYSTEM_TIP =
    6;  // text for the script string "SysTip_Server", at most 1024 bytes
inline constexpr uint16_t DTP_GP_TIP_MAX_SIZE = 1024;

// ---- Main 2: server list
// -----------------------------------------------------------------------------------
inline constexpr uint16_t MDM_GP_SERVER_LIST = 2;

inline constexpr uint16_t SUB_GP_LIST_TYPE = 100;      // n x tagGameType (38 bytes); the client only logs it
inline constexpr uint16_t SUB_GP_LIST_KIND = 101;      // n x tagGameKind (82 bytes)
inline constexpr uint16_t SUB_GP_LIST_SERVER = 104;    // n x tagGameServer (108 bytes)
inline constexpr uint16_t SUB_GP_LIST_MATCH = 105;     // n x tagGameMatch (99 bytes)
inline constexpr uint16_t SUB_GP_LIST_FINISH = 200;    // empty: the list is complete
inline constexpr uint16_t SUB_GP_KIND_ONLINE = 300;    // kind online counts; the client only logs it
inline constexpr uint16_t SUB_GP_SERVER_ONLINE = 301;  // server online counts; the client only logs it
inline constexpr uint16_t SUB_GP_ONLINE_FINISH = 302;  // end of the online counts; the client only logs it

// ---- Main 3: account services
// ------------------------------------------------------------------------------
inline constexpr uint16_t MDM_GP_USER_SERVICE = 3;

inline constexpr uint16_t SUB_GP_MODIFY_SPREADER = 105;   // to server: CMD_GP_ModifySpreader, 69 bytes
inline constexpr uint16_t SUB_GP_USER_INDIVIDUAL = 301;   // from server: uint32 user id + entries 11, 10, 12
inline constexpr uint16_t SUB_GP_QUERY_INDIVIDUAL = 302;  // to server: CMD_GP_QueryIndividual, 4 bytes
inline constexpr uint16_t SUB_GP_MODIFY_INDIVIDUAL =
    303;  // to server: CMD_GP_ModifyIndividual (38) + entries
inline constexpr uint16_t SUB_GP_QUERY_ACCOUNTINFO =
    304;  // to server: 4 bytes; reply CMD_GP_UserAccountInfo >= 212
inline constexpr uint16_t SUB_GP_QUERY_INGAME_SERVERID =
    305;                                               // to server: 4 bytes; reply CMD_GP_InGameSeverID, 8
inline constexpr uint16_t SUB_GP_PUBLIC_NOTICE = 500;  // to server: CMD_GP_QueryNotice, 32 bytes
inline constexpr uint16_t SUB_GP_PUBLIC_NOTICE_RESULT = 501;  // from server: int32 code @0, text from @4
inline constexpr uint16_t SUB_GP_SPREADER_RESULT = 520;  // from server: uint32 code, int64 score @4, text @12
inline constexpr uint16_t SUB_GP_OPERATE_SUCCESS = 900;  // from server: uint32 code @0, text from @4
inline constexpr uint16_t SUB_GP_OPERATE_FAILURE = 901;  // from server: uint32 code @0, text from @4

// Extension entry types behind CMD_GP_UserIndividual (sub 301).
inline constexpr uint16_t DTP_GP_UI_HEAD_HTTP = 10;     // head-image address, at most 256 bytes
inline constexpr uint16_t DTP_GP_UI_IP = 11;            // IP address text, at most 32 bytes
inline constexpr uint16_t DTP_GP_UI_USER_CHANNEL = 12;  // user channel, at most 32 bytes
inline constexpr uint16_t DTP_GP_UI_HEAD_HTTP_MAX = 256;
inline constexpr uint16_t DTP_GP_UI_IP_MAX = 32;
inline constexpr uint16_t DTP_GP_UI_USER_CHANNEL_MAX = 32;

// Extension entry types behind CMD_GP_ModifyIndividual (sub 303), one per text of tagModifyIndividual.
inline constexpr uint16_t DTP_GP_UI_NICKNAME = 1;
inline constexpr uint16_t DTP_GP_UI_TEXT_2 = 2;
inline constexpr uint16_t DTP_GP_UI_UNDER_WRITE = 3;
inline constexpr uint16_t DTP_GP_UI_TEXT_4 = 4;
inline constexpr uint16_t DTP_GP_UI_TEXT_5 = 5;
inline constexpr uint16_t DTP_GP_UI_TEXT_6 = 6;
inline constexpr uint16_t DTP_GP_UI_PHONE = 7;
inline constexpr uint16_t DTP_GP_UI_TEXT_8 = 8;
inline constexpr uint16_t DTP_GP_UI_TEXT_9 = 9;
// 10 (head-image address) and 12 (user channel) as in the individual reply.

// Size of the buffer a modify request is built in; a packet payload never exceeds net::SIZE_TCP_MAX_PAYLOAD.
inline constexpr int MODIFY_INDIVIDUAL_BUFFER = 20472;

// Largest payload a server may send (16384 - 8 header bytes).
inline constexpr int LOGON_SERVER_MAX_PAYLOAD = 16376;

// Port the bundled login server listens on unless configured otherwise.
inline constexpr int LOGON_SERVER_DEFAULT_PORT = 8600;

#pragma pack(push, 1)

// ---- Logon records
// -----------------------------------------------------------------------------------------

// (1,2) account logon. The client zeroes the record before filling it.
struct CMD_GP_LogonAccounts {
    uint32_t dwPlazaVersion;  // DF::GetPlazaVersion()
    char szSpareText[33];     // left empty by the client
    char szPassword[33];      // NUL-terminated
    char szAccounts[32];      // NUL-terminated
    uint16_t wLogonFlag;      // 3
    uint16_t wReserved;       // 0
};
static_assert(sizeof(CMD_GP_LogonAccounts) == 106);
static_assert(offsetof(CMD_GP_LogonAccounts, dwPlazaVersion) == 0);
static_assert(offsetof(CMD_GP_LogonAccounts, szSpareText) == 4);
static_assert(offsetof(CMD_GP_LogonAccounts, szPassword) == 37);
static_assert(offsetof(CMD_GP_LogonAccounts, szAccounts) == 70);
static_assert(offsetof(CMD_GP_LogonAccounts, wLogonFlag) == 102);
static_assert(offsetof(CMD_GP_LogonAccounts, wReserved) == 104);

// (1,3) registration.
struct CMD_GP_RegisterAccounts {
    uint32_t dwPlazaVersion;
    char szSpareText[33];    // empty
    char szPassword[33];     // NUL-terminated
    char szSpareText2[33];   // empty
    uint16_t wSpareWord;     // 0
    uint8_t cbSpareByte;     // 0
    char szAccounts[32];     // NUL-terminated
    char szNickName[32];     // NUL-terminated; the logon scene keeps at most 30 bytes
    char szSpareText3[67];   // empty
    uint8_t cbRegisterFlag;  // 3
};
static_assert(sizeof(CMD_GP_RegisterAccounts) == 238);
static_assert(offsetof(CMD_GP_RegisterAccounts, dwPlazaVersion) == 0);
static_assert(offsetof(CMD_GP_RegisterAccounts, szSpareText) == 4);
static_assert(offsetof(CMD_GP_RegisterAccounts, szPassword) == 37);
static_assert(offsetof(CMD_GP_RegisterAccounts, szSpareText2) == 70);
static_assert(offsetof(CMD_GP_RegisterAccounts, wSpareWord) == 103);
static_assert(offsetof(CMD_GP_RegisterAccounts, cbSpareByte) == 105);
static_assert(offsetof(CMD_GP_RegisterAccounts, szAccounts) == 106);
static_assert(offsetof(CMD_GP_RegisterAccounts, szNickName) == 138);
static_assert(offsetof(CMD_GP_RegisterAccounts, szSpareText3) == 170);
static_assert(offsetof(CMD_GP_RegisterAccounts, cbRegisterFlag) == 237);

// (1,5) visitor logon; no part of this client sends it.
struct CMD_GP_VisitorLogon {
    uint8_t cbSpare[3];
    uint32_t dwPlazaVersion;  // written by CGPLoginMission::loginVisitor
    uint8_t cbSpare2[65];
    char szPassword[33];
    uint8_t cbSpare3[33];
};
static_assert(sizeof(CMD_GP_VisitorLogon) == 138);
static_assert(offsetof(CMD_GP_VisitorLogon, dwPlazaVersion) == 3);
static_assert(offsetof(CMD_GP_VisitorLogon, szPassword) == 72);

// Logon by user id: kept by the login mission but never sent (no command number is assigned to it).
struct CMD_GP_LogonByUserID {
    uint32_t dwPlazaVersion;
    uint32_t dwUserID;
    char szPassword[33];
};
static_assert(sizeof(CMD_GP_LogonByUserID) == 41);
static_assert(offsetof(CMD_GP_LogonByUserID, szPassword) == 8);

// (1,10) review answer; a shorter payload is read zero-padded up to these 5 bytes.
struct CMD_MB_IsIosShenHe {
    uint8_t cbValue;     // not examined by the client
    uint32_t dwVersion;  // 6 or more opens the update prompt
};
static_assert(sizeof(CMD_MB_IsIosShenHe) == 5);
static_assert(offsetof(CMD_MB_IsIosShenHe, cbValue) == 0);
static_assert(offsetof(CMD_MB_IsIosShenHe, dwVersion) == 1);

// (1,100) fixed part of the logon success; extension entries follow from offset 150.
struct CMD_GP_LogonSuccess {
    uint16_t wFaceID;
    uint32_t dwUserID;
    uint32_t dwGameID;
    uint8_t cbSpare[12];
    uint32_t dwUserValue2;  // second 32-bit user value, stored as received
    uint8_t cbSpare2[4];
    uint32_t dwUserValue3;  // third 32-bit user value, stored as received
    uint8_t cbUserFlag;
    int64_t lUserScore;
    int64_t lUserInsure;  // bank score (room cards on the bundled server)
    uint8_t cbGender;
    uint8_t cbSpare3;
    char szAccounts[32];
    char szNickName[65];  // GB18030
};
static_assert(sizeof(CMD_GP_LogonSuccess) == 150);
static_assert(offsetof(CMD_GP_LogonSuccess, wFaceID) == 0);
static_assert(offsetof(CMD_GP_LogonSuccess, dwUserID) == 2);
static_assert(offsetof(CMD_GP_LogonSuccess, dwGameID) == 6);
static_assert(offsetof(CMD_GP_LogonSuccess, cbSpare) == 10);
static_assert(offsetof(CMD_GP_LogonSuccess, dwUserValue2) == 22);
static_assert(offsetof(CMD_GP_LogonSuccess, cbSpare2) == 26);
static_assert(offsetof(CMD_GP_LogonSuccess, dwUserValue3) == 30);
static_assert(offsetof(CMD_GP_LogonSuccess, cbUserFlag) == 34);
static_assert(offsetof(CMD_GP_LogonSuccess, lUserScore) == 35);
static_assert(offsetof(CMD_GP_LogonSuccess, lUserInsure) == 43);
static_assert(offsetof(CMD_GP_LogonSuccess, cbGender) == 51);
static_assert(offsetof(CMD_GP_LogonSuccess, cbSpare3) == 52);
static_assert(offsetof(CMD_GP_LogonSuccess, szAccounts) == 53);
static_assert(offsetof(CMD_GP_LogonSuccess, szNickName) == 85);

// (1,101) fixed part of the logon failure; the describe text follows from offset 4.
struct CMD_GP_LogonFailure {
    int32_t lResultCode;
};
static_assert(sizeof(CMD_GP_LogonFailure) == 4);

// (1,106) one match sign-up record.
struct tagMatchSignupInfo {
    uint16_t wServerID;
    uint32_t dwMatchID;
    uint32_t dwSpare;
};
static_assert(sizeof(tagMatchSignupInfo) == 10);
static_assert(offsetof(tagMatchSignupInfo, wServerID) == 0);
static_assert(offsetof(tagMatchSignupInfo, dwMatchID) == 2);
static_assert(offsetof(tagMatchSignupInfo, dwSpare) == 6);

// (1,555) marquee. The server sends only the texts it counts; the client copies the payload into a zeroed
// record and clamps the count to the whole texts it holds, so a sink may trust nCount; a text that fills its
// 128 bytes has no terminator.
inline constexpr int SYS_MESSAGE_TEXT = 128;
inline constexpr int SYS_MESSAGE_MAX_COUNT = (LOGON_SERVER_MAX_PAYLOAD - 4) / SYS_MESSAGE_TEXT;  // 127
struct CMD_GP_SysMessage {
    int32_t nCount;
    char szString[SYS_MESSAGE_MAX_COUNT][SYS_MESSAGE_TEXT];
};
static_assert(sizeof(CMD_GP_SysMessage) == 4 + 127 * 128);
static_assert(offsetof(CMD_GP_SysMessage, nCount) == 0);
static_assert(offsetof(CMD_GP_SysMessage, szString) == 4);

// ---- Server-list records
// ----------------------------------------------------------------------------------- Only the fields the
// client uses are named; the rest is carried as received.

struct tagGameType {
    uint16_t wSpare;
    uint16_t wSortID;
    uint16_t wTypeID;
    uint8_t cbRest[32];
};
static_assert(sizeof(tagGameType) == 38);
static_assert(offsetof(tagGameType, wSortID) == 2);
static_assert(offsetof(tagGameType, wTypeID) == 4);

struct tagGameKind {
    uint8_t cbSpare[4];
    uint16_t wSortID;
    uint16_t wKindID;
    uint8_t cbSpare2[2];
    uint32_t dwOnLineCount;
    uint8_t cbRest[68];
};
static_assert(sizeof(tagGameKind) == 82);
static_assert(offsetof(tagGameKind, wSortID) == 4);
static_assert(offsetof(tagGameKind, wKindID) == 6);
static_assert(offsetof(tagGameKind, dwOnLineCount) == 10);

// Bits of tagGameServer::wServerType.
inline constexpr uint16_t GAME_GENRE_MATCH = 4;
inline constexpr uint16_t GAME_GENRE_PRIVATE = 8;

struct tagGameServer {
    uint16_t wKindID;
    uint8_t cbSpare[2];
    uint16_t wSortID;
    uint16_t wServerID;
    uint16_t wServerType;  // GAME_GENRE_MATCH, GAME_GENRE_PRIVATE bits
    uint16_t wServerPort;
    uint8_t cbSpare2[20];
    uint32_t dwOnLineCount;
    uint8_t cbSpare3[8];
    char szServerAddr[32];  // NUL-terminated
    char szServerName[32];  // NUL-terminated, GB18030
};
static_assert(sizeof(tagGameServer) == 108);
static_assert(offsetof(tagGameServer, wKindID) == 0);
static_assert(offsetof(tagGameServer, wSortID) == 4);
static_assert(offsetof(tagGameServer, wServerID) == 6);
static_assert(offsetof(tagGameServer, wServerType) == 8);
static_assert(offsetof(tagGameServer, wServerPort) == 10);
static_assert(offsetof(tagGameServer, dwOnLineCount) == 32);
static_assert(offsetof(tagGameServer, szServerAddr) == 44);
static_assert(offsetof(tagGameServer, szServerName) == 76);

struct tagGameMatch {
    uint16_t wServerID;
    uint32_t dwMatchID;
    uint8_t cbRest[93];
};
static_assert(sizeof(tagGameMatch) == 99);
static_assert(offsetof(tagGameMatch, wServerID) == 0);
static_assert(offsetof(tagGameMatch, dwMatchID) == 2);

// ---- Account-service records
// -------------------------------------------------------------------------------

// (3,302) individual query and (3,304) account query.
struct CMD_GP_QueryIndividual {
    uint32_t dwUserID;
};
static_assert(sizeof(CMD_GP_QueryIndividual) == 4);

struct CMD_GP_QueryAccountInfo {
    uint32_t dwUserID;
};
static_assert(sizeof(CMD_GP_QueryAccountInfo) == 4);

// (3,303) fixed part of the modify request; one entry per non-empty text follows from offset 38.
struct CMD_GP_ModifyIndividual {
    uint8_t cbGender;
    uint32_t dwUserID;
    char szPassword[33];  // NUL-padded
};
static_assert(sizeof(CMD_GP_ModifyIndividual) == 38);
static_assert(offsetof(CMD_GP_ModifyIndividual, cbGender) == 0);
static_assert(offsetof(CMD_GP_ModifyIndividual, dwUserID) == 1);
static_assert(offsetof(CMD_GP_ModifyIndividual, szPassword) == 5);

// (3,105) spreader request.
struct CMD_GP_ModifySpreader {
    uint32_t dwUserID;
    char szPassword[33];
    char szSpreader[32];
};
static_assert(sizeof(CMD_GP_ModifySpreader) == 69);
static_assert(offsetof(CMD_GP_ModifySpreader, szPassword) == 4);
static_assert(offsetof(CMD_GP_ModifySpreader, szSpreader) == 37);

// (3,305) in-game-server query.
struct CMD_GP_QueryInGameSeverID {
    uint32_t dwUserID;
};
static_assert(sizeof(CMD_GP_QueryInGameSeverID) == 4);

// (3,500) notice query.
struct CMD_GP_QueryNotice {
    char szKeyName[32];  // NUL-padded
};
static_assert(sizeof(CMD_GP_QueryNotice) == 32);

// (3,304) account data reply; at least these 212 bytes.
struct CMD_GP_UserAccountInfo {
    uint16_t wFaceID;
    uint32_t dwUserID;
    uint32_t dwGameID;
    uint8_t cbSpare[12];
    uint32_t dwUserValue2;
    uint8_t cbSpare2[4];
    uint32_t dwUserValue3;
    uint8_t cbSpare3[33];
    char szAccounts[32];
    char szNickName[64];  // GB18030
    char szLogonIp[32];
    int64_t lUserScore;
    int64_t lUserInsure;
    uint8_t cbGender;
};
static_assert(sizeof(CMD_GP_UserAccountInfo) == 212);
static_assert(offsetof(CMD_GP_UserAccountInfo, wFaceID) == 0);
static_assert(offsetof(CMD_GP_UserAccountInfo, dwUserID) == 2);
static_assert(offsetof(CMD_GP_UserAccountInfo, dwGameID) == 6);
static_assert(offsetof(CMD_GP_UserAccountInfo, cbSpare) == 10);
static_assert(offsetof(CMD_GP_UserAccountInfo, dwUserValue2) == 22);
static_assert(offsetof(CMD_GP_UserAccountInfo, cbSpare2) == 26);
static_assert(offsetof(CMD_GP_UserAccountInfo, dwUserValue3) == 30);
static_assert(offsetof(CMD_GP_UserAccountInfo, cbSpare3) == 34);
static_assert(offsetof(CMD_GP_UserAccountInfo, szAccounts) == 67);
static_assert(offsetof(CMD_GP_UserAccountInfo, szNickName) == 99);
static_assert(offsetof(CMD_GP_UserAccountInfo, szLogonIp) == 163);
static_assert(offsetof(CMD_GP_UserAccountInfo, lUserScore) == 195);
static_assert(offsetof(CMD_GP_UserAccountInfo, lUserInsure) == 203);
static_assert(offsetof(CMD_GP_UserAccountInfo, cbGender) == 211);

// (3,301) fixed part of the individual reply; entries 11, 10, 12 follow from offset 4.
struct CMD_GP_UserIndividual {
    uint32_t dwUserID;
};
static_assert(sizeof(CMD_GP_UserIndividual) == 4);

// (3,900) and (3,901) fixed part; the text follows from offset 4.
struct CMD_GP_OperateResult {
    uint32_t dwResultCode;
};
static_assert(sizeof(CMD_GP_OperateResult) == 4);

// (3,520) fixed part; the text follows from offset 12.
struct CMD_GP_SpreaderResult {
    uint32_t dwResultCode;
    int64_t lUserScore;
};
static_assert(sizeof(CMD_GP_SpreaderResult) == 12);
static_assert(offsetof(CMD_GP_SpreaderResult, lUserScore) == 4);

// (3,305) in-game-server reply, exactly 8 bytes.
struct CMD_GP_InGameSeverID {
    uint32_t dwUserID;    // the user asked about
    uint32_t dwServerID;  // 0 when the user sits in no game server
};
static_assert(sizeof(CMD_GP_InGameSeverID) == 8);
static_assert(offsetof(CMD_GP_InGameSeverID, dwUserID) == 0);
static_assert(offsetof(CMD_GP_InGameSeverID, dwServerID) == 4);

// (3,501) and, for the notice mission, (3,901) fixed part; the text follows from offset 4.
struct CMD_GP_PublicNoticeResult {
    int32_t lResultCode;
};
static_assert(sizeof(CMD_GP_PublicNoticeResult) == 4);

// The client's modification record: the fixed gender byte, then one text per entry type. Zero-filled when
// created; each text NUL-terminated within its field. Entries are sent in the order of the fields.
struct tagModifyIndividual {
    uint8_t cbGender;
    char szNickName[32];     // entry 1
    char szUnderWrite[32];   // entry 3
    char szText2[256];       // entry 2
    char szText8[16];        // entry 8
    char szText6[33];        // entry 6
    char szPhoneNumber[12];  // entry 7
    char szText4[16];        // entry 4
    char szText5[33];        // entry 5
    char szText9[128];       // entry 9
    char szHeadHttp[256];    // entry 10
    char szUserChannel[32];  // entry 12
};
static_assert(sizeof(tagModifyIndividual) == 847);
static_assert(offsetof(tagModifyIndividual, cbGender) == 0);
static_assert(offsetof(tagModifyIndividual, szNickName) == 1);
static_assert(offsetof(tagModifyIndividual, szUnderWrite) == 33);
static_assert(offsetof(tagModifyIndividual, szText2) == 65);
static_assert(offsetof(tagModifyIndividual, szText8) == 321);
static_assert(offsetof(tagModifyIndividual, szText6) == 337);
static_assert(offsetof(tagModifyIndividual, szPhoneNumber) == 370);
static_assert(offsetof(tagModifyIndividual, szText4) == 382);
static_assert(offsetof(tagModifyIndividual, szText5) == 398);
static_assert(offsetof(tagModifyIndividual, szText9) == 431);
static_assert(offsetof(tagModifyIndividual, szHeadHttp) == 559);
static_assert(offsetof(tagModifyIndividual, szUserChannel) == 815);

#pragma pack(pop)
