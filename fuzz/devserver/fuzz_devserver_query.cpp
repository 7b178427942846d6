// Fuzzes the HTTPS side's reader of raw request targets and the web-service stand-in's handlers behind
// it (in-memory database): the first byte picks the method and whether a body came, the rest is the target.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "devserver/AccountStore.h"
#include "devserver/HttpQuery.h"
#include "devserver/WeChatService.h"
#include "devserver/WeChatStore.h"

namespace {

// One static fixture lives for the whole run: an account store in memory, a second store opened on
// the same database, and the service that answers from them. Each input goes first to the target
// parser and the path splitter alone, whose results are checked, and then whole to the service.
// The stores are not reset between inputs, so a reply may depend on earlier ones.
struct Stand {
    devserver::AccountStore accounts;
    devserver::WeChatStore store;
    devserver::WeChatSettings settings;
    std::unique_ptr<devserver::WeChatService> service;
    Stand() {
        std::string error;
        // The accounts must open first, since the second store works on the database they hold.
        if (!accounts.open(":memory:", error) || !store.open(accounts.database(), error)) __builtin_trap();
        settings.users["r"] = {"R", 1, "a.png", true};
        service = std::make_unique<devserver::WeChatService>(
            settings, store, devserver::WeChatApp{"wx0123456789abcdef", "00112233445566778899aabbccddeeff"},
            "https://127.0.0.1:1", "/nonexistent");
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Stand stand;
    if (size == 0) return 0;
    const std::string_view raw(reinterpret_cast<const char*>(data) + 1, size - 1);
    devserver::RequestTarget target;
    std::string reason;
    if (devserver::parseRequestTarget(raw, target, reason)) {
        if (target.path.empty() || target.path.front() != '/') __builtin_trap();
        for (const auto& [key, value] : target.query) {
            if (key.empty()) __builtin_trap();
            for (const char c : key + value) {
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) __builtin_trap();
            }
        }
    }
    // Checked for refused targets too, because the service gets the raw text either way.
    if (devserver::pathOfTarget(raw).find('?') != std::string_view::npos) __builtin_trap();
    static const char* const kMethods[] = {"GET", "POST", "PUT", "HEAD"};
    // First byte 13 gives method 1 (POST), a body, and a clock one second past the base.
    const devserver::HttpReply reply =
        stand.service->handle(kMethods[data[0] & 3], raw, (data[0] & 4) != 0, 1700000000 + (data[0] >> 3));
    if (reply.status < 100 || reply.status > 599) __builtin_trap();
    return 0;
}
