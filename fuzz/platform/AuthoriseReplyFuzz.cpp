// The authorisation stand-in's reading of the "/connect/authorize" reply: any body is parsed (iteratively)
// and ends in a code fit for the ":"-separated callback text or in one of the two failure texts.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/WxAuthoriseStandIn.h"

namespace {

void check(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    const platform::WxAuthoriseReply reply = platform::readWxAuthoriseReply(body, "5eed");
    check(reply.code.empty() != reply.failure.empty());
    check(reply.failure.empty() || reply.failure == "refused" || reply.failure == "unavailable");
    check(reply.code.find(':') == std::string_view::npos && reply.code.find('\0') == std::string_view::npos);
    return 0;
}
