// The token and refresh replies: any body is parsed (iteratively) and read, or refused, without a crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/MCWebReq.h"
#include "app/WeiXinReplies.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    rapidjson::Document document;
    std::string reason;
    if (!MCWebReq::parseDataByJson(body, document, reason)) return 0;
    const WxTokenReply reply = readTokenReply(document);
    if (!reply.usable()) (void)refusalText(reply.errcode, reply.errmsg, "access_token");
    return 0;
}
