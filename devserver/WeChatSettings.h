// Settings of the devserver's HTTPS side and its stand-in of the WeChat web service (https_port,
// wechat_*_seconds, head_images_dir, wechat.user.<hint> presets), read with the rest of devserver.conf.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace devserver {

// A preset stand-in user: wechat.user.<hint> = nickname, sex, picture[, refuse]
struct WeChatUserPreset {
    std::string nickname;  // UTF-8
    int sex = 0;           // 0 unknown, 1 male, 2 female
    std::string picture;   // a file name of head_images_dir
    bool refuse = false;   // the user refuses every authorisation
};

struct WeChatSettings {
    uint16_t httpsPort = 8643;                      // https_port; 0 picks a free port
    int64_t accessSeconds = 7200;                   // wechat_access_seconds
    int64_t refreshSeconds = 30 * 86400;            // wechat_refresh_seconds
    int64_t codeSeconds = 300;                      // wechat_code_seconds
    std::string headImagesDir;                      // head_images_dir; empty: devserver/heads/ of the tree
    std::map<std::string, WeChatUserPreset> users;  // by login hint
};

// True when key belongs to these settings (it is then read by readWeChatSetting).
bool isWeChatSettingKey(std::string_view key);
// Reads one key; false with the problem (the value is never echoed).
bool readWeChatSetting(std::string_view key, std::string_view value, WeChatSettings& settings,
                       std::string& problem);

// A picture name of head_images_dir: [A-Za-z0-9._-]+, no "..", at most 64 bytes.
bool isPictureName(std::string_view name);
// A login hint: 1 to 64 bytes of UTF-8 without control characters.
bool isLoginHint(std::string_view hint);

}  // namespace devserver
