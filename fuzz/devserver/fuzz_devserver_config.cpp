// Fuzzes the devserver's settings decoder (devserver.conf text through the shared key = value reader),
// the text helpers that turn received names into GB18030 fields, and the strict decoding of nicknames.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "devserver/ServerConfig.h"
#include "devserver/TextCodec.h"
#include "net/DeploymentConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    net::DeploymentConfig settings;
    std::string error;
    if (settings.parse(text, "fuzz", error)) {
        devserver::ServerConfig config;
        if (devserver::ServerConfig::fromSettings(settings, config, error)) {
            // Every accepted text must fit the fields it is sent in.
            for (const std::string& line : config.marquee) {
                if (line.size() >= devserver::ServerConfig::kMarqueeTextBytes) __builtin_trap();
            }
        }
    }
    const std::string converted = devserver::receivedTextToGb18030(text);
    char field[32];
    devserver::putFixedText(field, sizeof field, converted);
    if (field[sizeof field - 1] != '\0') __builtin_trap();
    if (devserver::gb18030Prefix(converted, 17).size() > 17) __builtin_trap();
    std::string nickname;
    if (devserver::nicknameFromWire(text, nickname)) {
        // A decoded nickname is UTF-8, so it always goes out again as GB18030 (empty only when it was).
        if (devserver::nicknameForWire(nickname).empty() != text.empty()) __builtin_trap();
    } else if (!nickname.empty()) {
        __builtin_trap();
    }
    return 0;
}
