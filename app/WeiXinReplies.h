// Readers of the open API's replies: the token reply (also the refresh reply) and the profile reply, each
// from a parsed JSON object. Missing or mistyped members read as empty or 0; an "errcode" other than 0, or
// a reply lacking what the logon needs, is a refusal with its message.
#pragma once

#include <rapidjson/document.h>

#include <string>

struct WxUserInfo {
    std::string openid;
    std::string nickname;
    int sex = 0;
    std::string province;
    std::string city;
    std::string country;
    std::string headimgurl;
    std::string unionid;
};

struct WxTokenReply {
    int errcode = 0;
    std::string errmsg;
    std::string access_token;
    int expires_in = 0;
    std::string refresh_token;
    std::string openid;
    std::string scope;
    std::string unionid;
    // errcode 0 and both "access_token" and "openid" present.
    bool usable() const { return errcode == 0 && !access_token.empty() && !openid.empty(); }
};

struct WxProfileReply {
    int errcode = 0;
    std::string errmsg;
    WxUserInfo user;
    // errcode 0 and an "openid".
    bool usable() const { return errcode == 0 && !user.openid.empty(); }
};

WxTokenReply readTokenReply(const rapidjson::Value& document);
WxProfileReply readProfileReply(const rapidjson::Value& document);
// The text a refusal reports: "errmsg" when given, else a description of what is wrong.
std::string refusalText(int errcode, const std::string& errmsg, const char* missing);
