// The open API's reply readers.
#include "app/WeiXinReplies.h"

#include "app/MCWebReq.h"

WxTokenReply readTokenReply(const rapidjson::Value& document) {
    WxTokenReply reply;
    // A 0 here is ambiguous: the member may be 0, absent or of another type. The check after the
    // last member tells these apart.
    reply.errcode = MCWebReq::getDataValueInt(document, "errcode");
    reply.errmsg = MCWebReq::getDataValueStr(document, "errmsg");
    reply.access_token = MCWebReq::getDataValueStr(document, "access_token");
    reply.expires_in = MCWebReq::getDataValueInt(document, "expires_in");
    reply.refresh_token = MCWebReq::getDataValueStr(document, "refresh_token");
    reply.openid = MCWebReq::getDataValueStr(document, "openid");
    reply.scope = MCWebReq::getDataValueStr(document, "scope");
    reply.unionid = MCWebReq::getDataValueStr(document, "unionid");
    // A member of another type than an integer (a text, a fraction) still says the reply is an error.
    if (reply.errcode == 0 && document.IsObject() && document.HasMember("errcode") &&
        !(document["errcode"].IsInt() && document["errcode"].GetInt() == 0))
        reply.errcode = -1;
    return reply;
}

WxProfileReply readProfileReply(const rapidjson::Value& document) {
    WxProfileReply reply;
    reply.errcode = MCWebReq::getDataValueInt(document, "errcode");
    reply.errmsg = MCWebReq::getDataValueStr(document, "errmsg");
    // Same rule as in readTokenReply: if "errcode" is present but reads as 0 without being the
    // integer 0, it becomes -1, so usable() is false. IsObject() has to come first, because
    // HasMember() may be called on an object only.
    if (reply.errcode == 0 && document.IsObject() && document.HasMember("errcode") &&
        !(document["errcode"].IsInt() && document["errcode"].GetInt() == 0))
        reply.errcode = -1;
    // A reference into reply, so the members read below are part of what is returned.
    WxUserInfo& user = reply.user;
    user.openid = MCWebReq::getDataValueStr(document, "openid");
    user.nickname = MCWebReq::getDataValueStr(document, "nickname");
    user.sex = MCWebReq::getDataValueInt(document, "sex");
    user.province = MCWebReq::getDataValueStr(document, "province");
    user.city = MCWebReq::getDataValueStr(document, "city");
    user.country = MCWebReq::getDataValueStr(document, "country");
    user.headimgurl = MCWebReq::getDataValueStr(document, "headimgurl");
    user.unionid = MCWebReq::getDataValueStr(document, "unionid");
    return reply;
}

// The first cause that applies wins: the server's message, then the code, then the missing member.
// With errcode 0, no message and missing set to "openid", the text is: reply without "openid". The
// caller picks missing, as nothing here looks at the reply.
std::string refusalText(int errcode, const std::string& errmsg, const char* missing) {
    if (!errmsg.empty()) return errmsg;
    if (errcode != 0) return "errcode " + std::to_string(errcode);
    return std::string("reply without \"") + missing + "\"";
}
