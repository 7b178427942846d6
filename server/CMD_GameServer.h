// Wire records of the game-server protocol (logon, configuration, users, match, private rooms, game frame,
// system message), shared by the client's session and the bundled game server. Packed little-endian
// records; free of client-only dependencies so that a server can include them as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/ByteOrder.h"
#include "net/DataStream.h"

// Common limits --------------------------------------------------------------------------------------------

inline constexpr uint16_t INVALID_TABLE = 0xFFFF;
inline constexpr uint16_t INVALID_CHAIR = 0xFFFF;
inline constexpr int MAX_CHAIR = 100;  // chairs per table at most
inline constexpr int LEN_NICKNAME = 32;
inline constexpr int LEN_GROUP_NAME = 32;
inline constexpr int LEN_UNDER_WRITE = 32;
inline constexpr int LEN_PASSWORD = 33;
inline constexpr int LEN_USER_CHAT = 128;
inline constexpr int LEN_USER_NOTE = 32;
inline constexpr int LEN_DESCRIBE = 256;  // longest text of a code + text message

// User status byte.
inline constexpr uint8_t US_NULL = 0;  // gone: removes the user
inline constexpr uint8_t US_FREE = 1;
inline constexpr uint8_t US_SIT = 2;
inline constexpr uint8_t US_READY = 3;
inline constexpr uint8_t US_LOOKON = 4;
inline constexpr uint8_t US_PLAYING = 5;
inline constexpr uint8_t US_OFFLINE = 6;

#pragma pack(push, 1)

// Main 1: logon
// ----------------------------------------------------------------------------------------------

inline constexpr uint16_t MDM_GR_LOGON = 1;
inline constexpr uint16_t SUB_GR_LOGON_USERID = 1;     // C->S CMD_GR_LogonUserID
inline constexpr uint16_t SUB_GR_LOGON_SUCCESS = 100;  // S->C CMD_GR_LogonSuccess
inline constexpr uint16_t SUB_GR_LOGON_FAILURE = 101;  // S->C CMD_GR_LogonFailure (code + text)
inline constexpr uint16_t SUB_GR_LOGON_FINISH = 102;   // S->C empty
inline constexpr uint16_t SUB_GR_WEIXIN_TEXT = 107;    // S->C CMD_GR_CodeText
inline constexpr uint16_t SUB_GR_SYSTEM_TEXT = 108;    // S->C CMD_GR_CodeText
inline constexpr uint16_t SUB_GR_UPDATE_NOTIFY = 200;  // S->C the client must update

// 84 bytes: u32 plaza version @0, u32 0 @4, u32 game version @8, u32 user id @12, password[33] @16,
// 33 zero bytes @49, u16 kind id @82.
struct CMD_GR_LogonUserID {
    uint32_t dwPlazaVersion;
    uint32_t dwReserved;
    uint32_t dwGameVersion;
    uint32_t dwUserID;
    char szPassword[LEN_PASSWORD];
    char szReserved[33];
    uint16_t wKindID;
};
static_assert(sizeof(CMD_GR_LogonUserID) == 84);
static_assert(offsetof(CMD_GR_LogonUserID, dwPlazaVersion) == 0);
static_assert(offsetof(CMD_GR_LogonUserID, dwReserved) == 4);
static_assert(offsetof(CMD_GR_LogonUserID, dwGameVersion) == 8);
static_assert(offsetof(CMD_GR_LogonUserID, dwUserID) == 12);
static_assert(offsetof(CMD_GR_LogonUserID, szPassword) == 16);
static_assert(offsetof(CMD_GR_LogonUserID, szReserved) == 49);
static_assert(offsetof(CMD_GR_LogonUserID, wKindID) == 82);

// 264 bytes: u32 user right @0, u32 master right @4, 256 bytes reserved @8. The client hands the record to
// its sink unread.
struct CMD_GR_LogonSuccess {
    uint32_t dwUserRight;
    uint32_t dwMasterRight;
    uint8_t cbReserved[256];
};
static_assert(sizeof(CMD_GR_LogonSuccess) == 264);
static_assert(offsetof(CMD_GR_LogonSuccess, dwUserRight) == 0);
static_assert(offsetof(CMD_GR_LogonSuccess, dwMasterRight) == 4);
static_assert(offsetof(CMD_GR_LogonSuccess, cbReserved) == 8);

// Code + text messages (1,101), (1,107), (1,108), (3,103): i32 code @0, NUL-terminated text @4. A sender
// sends the 4 bytes and the text with its terminator, never the whole array; the receiver bounds the text
// by the payload.
struct CMD_GR_CodeText {
    int32_t lCode;
    char szDescribeString[LEN_DESCRIBE];
};
static_assert(sizeof(CMD_GR_CodeText) == 4 + LEN_DESCRIBE);
static_assert(offsetof(CMD_GR_CodeText, lCode) == 0);
static_assert(offsetof(CMD_GR_CodeText, szDescribeString) == 4);
inline constexpr int CODE_TEXT_OFFSET = 4;
using CMD_GR_LogonFailure = CMD_GR_CodeText;
using CMD_GR_RequestFailure = CMD_GR_CodeText;

// Main 2: configuration
// ----------------------------------------------------------------------------------------

inline constexpr uint16_t MDM_GR_CONFIG = 2;
inline constexpr uint16_t SUB_GR_CONFIG_COLUMN = 100;      // S->C list columns (not read)
inline constexpr uint16_t SUB_GR_CONFIG_SERVER = 101;      // S->C CMD_GR_ConfigServer
inline constexpr uint16_t SUB_GR_CONFIG_PROPERTY = 102;    // S->C properties (not read)
inline constexpr uint16_t SUB_GR_CONFIG_FINISH = 103;      // S->C empty
inline constexpr uint16_t SUB_GR_CONFIG_USER_RIGHT = 104;  // S->C member rights (not read)

// 10 bytes: u16 table count @0, u16 chair count @2, u16 server type @4, u32 server rule @6.
struct CMD_GR_ConfigServer {
    uint16_t wTableCount;
    uint16_t wChairCount;
    uint16_t wServerType;
    uint32_t dwServerRule;
};
static_assert(sizeof(CMD_GR_ConfigServer) == 10);
static_assert(offsetof(CMD_GR_ConfigServer, wTableCount) == 0);
static_assert(offsetof(CMD_GR_ConfigServer, wChairCount) == 2);
static_assert(offsetof(CMD_GR_ConfigServer, wServerType) == 4);
static_assert(offsetof(CMD_GR_ConfigServer, dwServerRule) == 6);

// Main 3: users
// --------------------------------------------------------------------------------------------------

inline constexpr uint16_t MDM_GR_USER = 3;
inline constexpr uint16_t SUB_GR_USER_SITDOWN = 3;         // C->S CMD_GR_UserSitDown
inline constexpr uint16_t SUB_GR_USER_STANDUP = 4;         // C->S CMD_GR_UserStandUp
inline constexpr uint16_t SUB_GR_USER_ENTER = 100;         // S->C tagUserInfoHead + extension entries
inline constexpr uint16_t SUB_GR_USER_SCORE = 101;         // S->C CMD_GR_UserScore
inline constexpr uint16_t SUB_GR_USER_STATUS = 102;        // S->C CMD_GR_UserStatus
inline constexpr uint16_t SUB_GR_REQUEST_FAILURE = 103;    // S->C CMD_GR_RequestFailure
inline constexpr uint16_t SUB_GR_USER_CHAT = 201;          // S->C CMD_GR_S_UserChat
inline constexpr uint16_t SUB_GR_USER_EXPRESSION = 202;    // S->C CMD_GR_S_UserExpression
inline constexpr uint16_t SUB_GR_WISPER_CHAT = 203;        // S->C logged only
inline constexpr uint16_t SUB_GR_WISPER_EXPRESSION = 204;  // S->C logged only
inline constexpr uint16_t SUB_GR_PROPERTY_SUCCESS = 301;   // S->C logged only
inline constexpr uint16_t SUB_GR_PROPERTY_FAILURE = 302;
inline constexpr uint16_t SUB_GR_PROPERTY_EFFECT = 303;
inline constexpr uint16_t SUB_GR_PROPERTY_MESSAGE = 304;
inline constexpr uint16_t SUB_GR_PROPERTY_TRUMPET = 305;
inline constexpr uint16_t SUB_GR_GLAD_MESSAGE = 400;

// Extension entry types of the user enter message (each text at most 32 bytes).
inline constexpr uint16_t DTP_GR_NICK_NAME = 10;
inline constexpr uint16_t DTP_GR_GROUP_NAME = 11;
inline constexpr uint16_t DTP_GR_UNDER_WRITE = 12;

// The user's record as the client keeps it (484 bytes).
struct tagUserInfo {
    uint32_t dwUserID;
    uint32_t dwGameID;
    uint32_t dwGroupID;
    char szNickName[LEN_NICKNAME];
    char szGroupName[LEN_GROUP_NAME];
    char szUnderWrite[LEN_UNDER_WRITE];
    char szHeadHttp[256];  // the head-image address, filled from the account service
    char szUserIP[32];     // the logon address text, filled from the account service
    uint16_t wFaceID;
    uint32_t dwCustomID;
    uint8_t cbGender;
    uint8_t cbMemberOrder;
    uint8_t cbMasterOrder;
    uint16_t wTableID;
    uint8_t cbReserved2[2];
    uint16_t wChairID;
    uint8_t cbUserStatus;
    int64_t lScore;
    int64_t lGrade;
    int64_t lInsure;
    int64_t lScore2;
    uint32_t dwWinCount;
    uint32_t dwLostCount;
    uint32_t dwDrawCount;
    uint32_t dwFleeCount;
    uint32_t dwExperience;
    uint32_t dwLoveLiness;
    uint8_t cbReserved3[16];  // [0]: the account attribute byte
};
static_assert(sizeof(tagUserInfo) == 484);
static_assert(offsetof(tagUserInfo, szNickName) == 12);
static_assert(offsetof(tagUserInfo, szHeadHttp) == 108);
static_assert(offsetof(tagUserInfo, szUserIP) == 364);
static_assert(offsetof(tagUserInfo, wFaceID) == 396);
static_assert(offsetof(tagUserInfo, wTableID) == 405);
static_assert(offsetof(tagUserInfo, wChairID) == 409);
static_assert(offsetof(tagUserInfo, cbUserStatus) == 411);
static_assert(offsetof(tagUserInfo, lScore) == 412);
static_assert(offsetof(tagUserInfo, dwWinCount) == 444);
static_assert(offsetof(tagUserInfo, dwExperience) == 460);

// Fixed part of the user enter message, 78 bytes: u32 game id @0, u32 user id @4, u32 group id @8, u16 face
// @12, u32 custom face @14, u8 gender @18, u8 member @19, u8 master @20, u16 table @21, u16 chair @23,
// u8 status @25, i64 score @26 (carries the +110111 offset), i64 second score @34, i64 insure @42, u32 win
// @50, lost @54, draw @58, flee @62, 4 unused @66, u32 experience @70, u32 loveliness @74.
struct tagUserInfoHead {
    uint32_t dwGameID;
    uint32_t dwUserID;
    uint32_t dwGroupID;
    uint16_t wFaceID;
    uint32_t dwCustomID;
    uint8_t cbGender;
    uint8_t cbMemberOrder;
    uint8_t cbMasterOrder;
    uint16_t wTableID;
    uint16_t wChairID;
    uint8_t cbUserStatus;
    int64_t lScore;
    int64_t lScore2;
    int64_t lInsure;
    uint32_t dwWinCount;
    uint32_t dwLostCount;
    uint32_t dwDrawCount;
    uint32_t dwFleeCount;
    uint32_t dwUnused;
    uint32_t dwExperience;
    uint32_t dwLoveLiness;
};
static_assert(sizeof(tagUserInfoHead) == 78);
static_assert(offsetof(tagUserInfoHead, dwUserID) == 4);
static_assert(offsetof(tagUserInfoHead, dwGroupID) == 8);
static_assert(offsetof(tagUserInfoHead, wFaceID) == 12);
static_assert(offsetof(tagUserInfoHead, dwCustomID) == 14);
static_assert(offsetof(tagUserInfoHead, cbGender) == 18);
static_assert(offsetof(tagUserInfoHead, cbMemberOrder) == 19);
static_assert(offsetof(tagUserInfoHead, cbMasterOrder) == 20);
static_assert(offsetof(tagUserInfoHead, wTableID) == 21);
static_assert(offsetof(tagUserInfoHead, wChairID) == 23);
static_assert(offsetof(tagUserInfoHead, cbUserStatus) == 25);
static_assert(offsetof(tagUserInfoHead, lScore) == 26);
static_assert(offsetof(tagUserInfoHead, lScore2) == 34);
static_assert(offsetof(tagUserInfoHead, lInsure) == 42);
static_assert(offsetof(tagUserInfoHead, dwWinCount) == 50);
static_assert(offsetof(tagUserInfoHead, dwLostCount) == 54);
static_assert(offsetof(tagUserInfoHead, dwDrawCount) == 58);
static_assert(offsetof(tagUserInfoHead, dwFleeCount) == 62);
static_assert(offsetof(tagUserInfoHead, dwUnused) == 66);
static_assert(offsetof(tagUserInfoHead, dwExperience) == 70);
static_assert(offsetof(tagUserInfoHead, dwLoveLiness) == 74);
// The server's score offset that IClientUserItem::GetUserScore() removes.
inline constexpr int64_t USER_SCORE_OFFSET = 110111;

// 52 bytes: i64 score @0, 8 unused @8, i64 insure @16, u32 win @24, lost @28, draw @32, flee @36, 4 unused
// @40, u32 experience @44, 4 unused @48.
struct tagUserScore {
    int64_t lScore;
    int64_t lUnused1;
    int64_t lInsure;
    uint32_t dwWinCount;
    uint32_t dwLostCount;
    uint32_t dwDrawCount;
    uint32_t dwFleeCount;
    uint32_t dwUnused2;
    uint32_t dwExperience;
    uint32_t dwUnused3;
};
static_assert(sizeof(tagUserScore) == 52);
static_assert(offsetof(tagUserScore, lInsure) == 16);
static_assert(offsetof(tagUserScore, dwWinCount) == 24);
static_assert(offsetof(tagUserScore, lUnused1) == 8);
static_assert(offsetof(tagUserScore, dwLostCount) == 28);
static_assert(offsetof(tagUserScore, dwDrawCount) == 32);
static_assert(offsetof(tagUserScore, dwFleeCount) == 36);
static_assert(offsetof(tagUserScore, dwUnused2) == 40);
static_assert(offsetof(tagUserScore, dwExperience) == 44);
static_assert(offsetof(tagUserScore, dwUnused3) == 48);

// 5 bytes: u16 table @0, u16 chair @2, u8 status @4.
struct tagUserStatus {
    uint16_t wTableID;
    uint16_t wChairID;
    uint8_t cbUserStatus;
};
static_assert(sizeof(tagUserStatus) == 5);
static_assert(offsetof(tagUserStatus, wChairID) == 2);
static_assert(offsetof(tagUserStatus, cbUserStatus) == 4);

// The companion value is the first byte.
struct tagUserAttrib {
    uint8_t cbCompanion;
};
static_assert(sizeof(tagUserAttrib) == 1);

// 9220 bytes: u32 data size @0, 2304 u32 pixels @4 (kept, never drawn).
struct tagCustomFaceInfo {
    uint32_t dwDataSize;
    uint32_t dwCustomFace[2304];
};
static_assert(sizeof(tagCustomFaceInfo) == 9220);
static_assert(offsetof(tagCustomFaceInfo, dwCustomFace) == 4);

// 56 bytes: u32 user id @0, tagUserScore @4.
struct CMD_GR_UserScore {
    uint32_t dwUserID;
    tagUserScore UserScore;
};
static_assert(sizeof(CMD_GR_UserScore) == 56);
static_assert(offsetof(CMD_GR_UserScore, UserScore) == 4);

// 9 bytes: u32 user id @0, tagUserStatus @4.
struct CMD_GR_UserStatus {
    uint32_t dwUserID;
    tagUserStatus UserStatus;
};
static_assert(sizeof(CMD_GR_UserStatus) == 9);
static_assert(offsetof(CMD_GR_UserStatus, UserStatus) == 4);

// 37 bytes: u16 table @0, u16 chair @2, password[33] @4.
struct CMD_GR_UserSitDown {
    uint16_t wTableID;
    uint16_t wChairID;
    char szPassword[LEN_PASSWORD];
};
static_assert(sizeof(CMD_GR_UserSitDown) == 37);
static_assert(offsetof(CMD_GR_UserSitDown, wChairID) == 2);
static_assert(offsetof(CMD_GR_UserSitDown, szPassword) == 4);

// 5 bytes: u16 table @0, u16 chair @2, u8 force leave @4.
struct CMD_GR_UserStandUp {
    uint16_t wTableID;
    uint16_t wChairID;
    uint8_t cbForceLeave;
};
static_assert(sizeof(CMD_GR_UserStandUp) == 5);
static_assert(offsetof(CMD_GR_UserStandUp, wChairID) == 2);
static_assert(offsetof(CMD_GR_UserStandUp, cbForceLeave) == 4);

// Client chat, 138 bytes: u16 text length (bytes, no terminator) @0, u32 colour @2, u32 target @6,
// text[128] @10.
struct CMD_GR_C_UserChat {
    uint16_t wChatLength;
    uint32_t dwChatColor;
    uint32_t dwTargetUserID;
    char szChatString[LEN_USER_CHAT];
};
static_assert(sizeof(CMD_GR_C_UserChat) == 138);
static_assert(offsetof(CMD_GR_C_UserChat, dwChatColor) == 2);
static_assert(offsetof(CMD_GR_C_UserChat, dwTargetUserID) == 6);
static_assert(offsetof(CMD_GR_C_UserChat, szChatString) == 10);

// Relayed chat, 142 bytes: u16 text length @0, u32 colour @2, u32 sender @6, u32 target @10, text[128] @14.
// A sender may stop after the text's terminator; receivers read at least the 14-byte head.
struct CMD_GR_S_UserChat {
    uint16_t wChatLength;
    uint32_t dwChatColor;
    uint32_t dwSendUserID;
    uint32_t dwTargetUserID;
    char szChatString[LEN_USER_CHAT];
};
static_assert(sizeof(CMD_GR_S_UserChat) == 142);
static_assert(offsetof(CMD_GR_S_UserChat, dwChatColor) == 2);
static_assert(offsetof(CMD_GR_S_UserChat, dwSendUserID) == 6);
static_assert(offsetof(CMD_GR_S_UserChat, dwTargetUserID) == 10);
static_assert(offsetof(CMD_GR_S_UserChat, szChatString) == 14);
inline constexpr int USER_CHAT_HEAD = 14;

// Client expression, 6 bytes: u16 index @0, u32 target @2 (sent as 0).
struct CMD_GR_C_UserExpression {
    uint16_t wItemIndex;
    uint32_t dwTargetUserID;
};
static_assert(sizeof(CMD_GR_C_UserExpression) == 6);
static_assert(offsetof(CMD_GR_C_UserExpression, dwTargetUserID) == 2);

// Relayed expression, 10 bytes: u16 index @0, u32 sender @2, u32 target @6; receivers need the first 6.
struct CMD_GR_S_UserExpression {
    uint16_t wItemIndex;
    uint32_t dwSendUserID;
    uint32_t dwTargetUserID;
};
static_assert(sizeof(CMD_GR_S_UserExpression) == 10);
static_assert(offsetof(CMD_GR_S_UserExpression, dwSendUserID) == 2);
static_assert(offsetof(CMD_GR_S_UserExpression, dwTargetUserID) == 6);
inline constexpr int USER_EXPRESSION_HEAD = 6;

// Main 4: table status (logged only)
// ---------------------------------------------------------------------------

inline constexpr uint16_t MDM_GR_STATUS = 4;
inline constexpr uint16_t SUB_GR_TABLE_INFO = 100;
inline constexpr uint16_t SUB_GR_TABLE_STATUS = 101;

// Main 9: matches
// ------------------------------------------------------------------------------------------------

inline constexpr uint16_t MDM_GR_MATCH = 9;
inline constexpr uint16_t SUB_GR_MATCH_DETAILS = 400;      // S->C CMD_GR_Match_Details (any size)
inline constexpr uint16_t SUB_GR_MATCH_SIGNUP = 401;       // logged
inline constexpr uint16_t SUB_GR_SIGNUP_RESULT = 402;      // logged
inline constexpr uint16_t SUB_GR_MATCH_REFRESH = 403;      // logged
inline constexpr uint16_t SUB_GR_MATCH_READY = 404;        // logged
inline constexpr uint16_t SUB_GR_MATCH_RESULT = 405;       // S->C CMD_GR_MatchResult, 272 bytes
inline constexpr uint16_t SUB_GR_MATCH_GOLD_UPDATE = 409;  // S->C CMD_GR_MatchGoldUpdate, 20 bytes
inline constexpr uint16_t SUB_GR_MATCH_ELIMINATE = 410;
inline constexpr uint16_t SUB_GR_MATCH_JOIN_RESULT = 411;  // S->C u16, 2 bytes
inline constexpr uint16_t SUB_GR_MATCH_STATUS = 416;       // S->C u8, 1 byte
inline constexpr uint16_t SUB_GR_MATCH_FEE = 4000;         // S->C CMD_GR_Match_Fee; C->S its first 8 bytes
inline constexpr uint16_t SUB_GR_MATCH_NUM = 4011;         // S->C CMD_GR_Match_Num, 8 bytes
inline constexpr uint16_t SUB_GR_LEAVE_MATCH = 4022;       // C->S empty
inline constexpr uint16_t SUB_GR_MATCH_INFO = 4033;        // S->C CMD_GR_Match_Info, 260 bytes
inline constexpr uint16_t SUB_GR_MATCH_WAIT_TIP = 4044;    // S->C CMD_GR_Match_Wait_Tip, 52 bytes or empty

// Match records are passed on unread; only their sizes and the fields named here are fixed.
struct CMD_GR_Match_Details {
    uint8_t cbData[256];
};
static_assert(sizeof(CMD_GR_Match_Details) == 256);
struct CMD_GR_SignUp_Result {
    uint8_t cbData[4];
};
static_assert(sizeof(CMD_GR_SignUp_Result) == 4);
struct CMD_GR_Match_Refresh {
    uint8_t cbData[4];
};
static_assert(sizeof(CMD_GR_Match_Refresh) == 4);
struct CMD_GR_MatchResult {
    uint8_t cbData[272];
};
static_assert(sizeof(CMD_GR_MatchResult) == 272);
// 20 bytes: i64 gold @0 (becomes the user's score), i64 @8, u32 @16.
struct CMD_GR_MatchGoldUpdate {
    int64_t lCurrGold;
    int64_t lCurrIngot;
    uint32_t dwCurrExperience;
};
static_assert(sizeof(CMD_GR_MatchGoldUpdate) == 20);
static_assert(offsetof(CMD_GR_MatchGoldUpdate, lCurrIngot) == 8);
static_assert(offsetof(CMD_GR_MatchGoldUpdate, dwCurrExperience) == 16);
// 136 bytes kept: i64 fee @0, 128 bytes text @8. A shorter record is zero-padded.
struct CMD_GR_Match_Fee {
    int64_t lMatchFee;
    char szNotifyContent[128];
};
static_assert(sizeof(CMD_GR_Match_Fee) == 136);
static_assert(offsetof(CMD_GR_Match_Fee, szNotifyContent) == 8);
// 8 bytes: u32 waiting @0, u32 total @4.
struct CMD_GR_Match_Num {
    uint32_t dwWaitting;
    uint32_t dwTotal;
};
static_assert(sizeof(CMD_GR_Match_Num) == 8);
static_assert(offsetof(CMD_GR_Match_Num, dwTotal) == 4);
struct CMD_GR_Match_Info {
    uint8_t cbData[260];
};
static_assert(sizeof(CMD_GR_Match_Info) == 260);
struct CMD_GR_Match_Wait_Tip {
    uint8_t cbData[52];
};
static_assert(sizeof(CMD_GR_Match_Wait_Tip) == 52);

// The table scene's views of the same records.
using tagMatchInfo = CMD_GR_Match_Info;
using tagMatchWaitTip = CMD_GR_Match_Wait_Tip;
using tagMatchResult = CMD_GR_MatchResult;

// Main 10: private rooms
// ----------------------------------------------------------------------------------------

inline constexpr uint16_t MDM_GR_PRIVATE = 10;
inline constexpr uint16_t SUB_GR_PRIVATE_INFO = 401;           // S->C CMD_GR_Private_Info, 294 bytes
inline constexpr uint16_t SUB_GR_CREATE_PRIVATE = 402;         // C->S CMD_GR_Create_Private, 39 bytes
inline constexpr uint16_t SUB_GR_CREATE_PRIVATE_SUCESS = 403;  // S->C CMD_GR_Create_Private_Sucess, 12 bytes
inline constexpr uint16_t SUB_GR_JOIN_PRIVATE = 404;           // C->S CMD_GR_Join_Private, 4 bytes
inline constexpr uint16_t SUB_GF_PRIVATE_ROOM_INFO = 405;      // S->C CMD_GF_Private_Room_Info, data stream
inline constexpr uint16_t SUB_GR_PRIVATE_DISMISS = 406;        // C->S CMD_GR_Dismiss_Private (1 byte);
                                                               // S->C CMD_GF_Private_Dismiss_Info, 812 bytes
inline constexpr uint16_t SUB_GF_PRIVATE_END = 407;            // S->C CMD_GF_Private_End_Info, data stream
inline constexpr uint16_t SUB_GR_PRIVATE_AGAIN = 408;          // C->S 32 zero bytes

// 294 bytes, passed on as received; the client does not interpret the fields.
struct CMD_GR_Private_Info {
    uint8_t cbData[294];
};
static_assert(sizeof(CMD_GR_Private_Info) == 294);

// 39 bytes: u8 0 @0, u8 count index @1, u8 game type @2, u32 rule mask @3, 32 zero bytes @7.
struct CMD_GR_Create_Private {
    uint8_t cbGameRule;
    uint8_t bPlayCoutIdex;
    uint8_t cbGameType;
    uint32_t dwRuleMask;
    char stHttpChannel[32];
};
static_assert(sizeof(CMD_GR_Create_Private) == 39);
static_assert(offsetof(CMD_GR_Create_Private, bPlayCoutIdex) == 1);
static_assert(offsetof(CMD_GR_Create_Private, cbGameType) == 2);
static_assert(offsetof(CMD_GR_Create_Private, dwRuleMask) == 3);
static_assert(offsetof(CMD_GR_Create_Private, stHttpChannel) == 7);

// 12 bytes, passed on as received: u32 room number @0, u32 creator's user id @4, u32 room cards left @8
// (as the bundled server fills it; the client does not read the fields).
struct CMD_GR_Create_Private_Sucess {
    uint32_t dwRoomNum;
    uint32_t dwCreatorID;
    uint32_t dwCardsLeft;
};
static_assert(sizeof(CMD_GR_Create_Private_Sucess) == 12);
static_assert(offsetof(CMD_GR_Create_Private_Sucess, dwCreatorID) == 4);
static_assert(offsetof(CMD_GR_Create_Private_Sucess, dwCardsLeft) == 8);

// 4 bytes: u32 room number.
struct CMD_GR_Join_Private {
    uint32_t dwRoomNum;
};
static_assert(sizeof(CMD_GR_Join_Private) == 4);

// 1 byte: 1 agrees (or asks), 0 refuses.
struct CMD_GR_Dismiss_Private {
    uint8_t bDismiss;
};
static_assert(sizeof(CMD_GR_Dismiss_Private) == 1);

// 32 zero bytes: another room with the same players.
struct CMD_GR_Again_Private {
    uint8_t cbReserved[32];
};
static_assert(sizeof(CMD_GR_Again_Private) == 32);

// 812 bytes: u32 agreeing count @0, 100 u32 chairs @4, u32 refusing count @404, 100 u32 chairs @408,
// u32 @808 (not interpreted).
struct CMD_GF_Private_Dismiss_Info {
    uint32_t dwDismissUserCount;
    uint32_t dwDissChairID[MAX_CHAIR];
    uint32_t dwNotAgreeUserCout;
    uint32_t dwNotAgreeChairID[MAX_CHAIR];
    uint32_t dwValue;
};
static_assert(sizeof(CMD_GF_Private_Dismiss_Info) == 812);
static_assert(offsetof(CMD_GF_Private_Dismiss_Info, dwDissChairID) == 4);
static_assert(offsetof(CMD_GF_Private_Dismiss_Info, dwNotAgreeUserCout) == 404);
static_assert(offsetof(CMD_GF_Private_Dismiss_Info, dwNotAgreeChairID) == 408);
static_assert(offsetof(CMD_GF_Private_Dismiss_Info, dwValue) == 808);

// Main 100: game frame
// --------------------------------------------------------------------------------------------

inline constexpr uint16_t MDM_GF_FRAME = 100;
inline constexpr uint16_t MDM_GF_GAME = 200;              // the game's own messages
inline constexpr uint16_t SUB_GF_GAME_OPTION = 1;         // C->S CMD_GF_GameOption
inline constexpr uint16_t SUB_GF_USER_READY = 2;          // C->S empty; S->C the ready prompt
inline constexpr uint16_t SUB_GF_USER_CHAT = 10;          // C->S CMD_GR_C_UserChat; S->C CMD_GR_S_UserChat
inline constexpr uint16_t SUB_GF_USER_EXPRESSION = 11;    // C->S CMD_GR_C_UserExpression; S->C CMD_GR_S_...
inline constexpr uint16_t SUB_GF_TALK_FILE = 12;          // both: a voice note
inline constexpr uint16_t SUB_GF_GAME_STATUS = 100;       // S->C CMD_GF_GameStatus, 2 bytes
inline constexpr uint16_t SUB_GF_GAME_SCENE = 101;        // S->C the game's scene snapshot
inline constexpr uint16_t SUB_GF_LOOKON_STATUS = 102;     // S->C logged
inline constexpr uint16_t SUB_GF_SYSTEM_MESSAGE = 200;    // S->C CMD_CM_SystemMessage
inline constexpr uint16_t SUB_GF_ACTION_MESSAGE = 201;    // S->C logged
inline constexpr uint16_t SUB_GF_MATCH_WAIT_TIPS = 4044;  // S->C empty: the match wait prompt

inline constexpr uint32_t FRAME_VERSION = 0x06060003;

// 9 bytes: u8 allow lookon @0, u32 frame version @1, u32 game version @5.
struct CMD_GF_GameOption {
    uint8_t cbAllowLookon;
    uint32_t dwFrameVersion;
    uint32_t dwClientVersion;
};
static_assert(sizeof(CMD_GF_GameOption) == 9);
static_assert(offsetof(CMD_GF_GameOption, dwFrameVersion) == 1);
static_assert(offsetof(CMD_GF_GameOption, dwClientVersion) == 5);

// 2 bytes: u8 game status @0, u8 allow lookon @1.
struct CMD_GF_GameStatus {
    uint8_t cbGameStatus;
    uint8_t cbAllowLookon;
};
static_assert(sizeof(CMD_GF_GameStatus) == 2);
static_assert(offsetof(CMD_GF_GameStatus, cbAllowLookon) == 1);

// Main 1000: system message
// ---------------------------------------------------------------------------------------

inline constexpr uint16_t MDM_CM_SYSTEM = 1000;
inline constexpr uint16_t SUB_CM_SYSTEM_MESSAGE = 1;

// Message type bits.
inline constexpr uint16_t SMT_CHAT = 0x0001;
inline constexpr uint16_t SMT_EJECT = 0x0002;
inline constexpr uint16_t SMT_CLOSE_ROOM = 0x0100;
inline constexpr uint16_t SMT_CLOSE_GAME = 0x0200;
inline constexpr uint16_t SMT_CLOSE_LINK = 0x0400;

// u16 type @0, u16 text length n @2, n bytes of text @4; the payload is exactly n + 4 bytes.
struct CMD_CM_SystemMessage {
    uint16_t wType;
    uint16_t wLength;
    char szString[1024];
};
static_assert(sizeof(CMD_CM_SystemMessage) == 1028);
static_assert(offsetof(CMD_CM_SystemMessage, wLength) == 2);
static_assert(offsetof(CMD_CM_SystemMessage, szString) == 4);
inline constexpr int SYSTEM_MESSAGE_HEAD = 4;

#pragma pack(pop)

// Data-stream records of the private rooms
// -------------------------------------------------------------------

// Room information (10,405): u8 first byte, u8 game type, u32 rule mask, u8 started, u32 hands played,
// u32 room number, u32 creator's user id, u32 total hands, list of i32 scores (u32 count + elements).
struct CMD_GF_Private_Room_Info {
    uint8_t cbRoomType = 0;
    uint8_t cbGameType = 0;
    uint32_t dwRuleMask = 0;
    uint8_t bStartGame = 0;
    uint32_t dwPlayCount = 0;
    uint32_t dwRoomNum = 0;
    uint32_t dwCreateUserID = 0;
    uint32_t dwPlayTotal = 0;
    std::vector<int> winLoseScores;

    // Fields missing at the end stay 0 (the list empty); surplus bytes are ignored.
    void StreamValue(net::datastream& stream, bool send) {
        if (send) {
            stream.push(cbRoomType).push(cbGameType).push(dwRuleMask).push(bStartGame).push(dwPlayCount);
            stream.push(dwRoomNum).push(dwCreateUserID).push(dwPlayTotal).push(winLoseScores);
        } else {
            stream.pop(cbRoomType).pop(cbGameType).pop(dwRuleMask).pop(bStartGame).pop(dwPlayCount);
            stream.pop(dwRoomNum).pop(dwCreateUserID).pop(dwPlayTotal).popValue(winLoseScores);
        }
    }
};

// Room end (10,407): list of i64 totals in chair order, then u32 n and n counter bytes (8 per player).
struct CMD_GF_Private_End_Info {
    static constexpr size_t kPlayers = 4;
    static constexpr size_t kCountersPerPlayer = 8;

    std::vector<long long> lPlayerWinLose;
    std::vector<uint8_t> cbCounters;

    void StreamValue(net::datastream& stream, bool send) {
        if (send) {
            stream.push(lPlayerWinLose);
            stream.push(std::string(cbCounters.begin(), cbCounters.end()));
        } else {
            stream.popValue(lPlayerWinLose);
            std::string counters;
            stream.popValue(counters);
            cbCounters.assign(counters.begin(), counters.end());
        }
    }
    // Brings short lists up to 4 totals and 32 counter bytes, the sizes the table reads.
    void PadForTable() {
        if (lPlayerWinLose.size() < kPlayers) lPlayerWinLose.resize(kPlayers, 0);
        if (cbCounters.size() < kPlayers * kCountersPerPlayer)
            cbCounters.resize(kPlayers * kCountersPerPlayer, 0);
    }
};
