// The process-wide state of the client that a screen test sets up before its scene and releases after it:
// the shipped assets on the search path, a fresh temporary writable folder with its settings file, no script
// values, skins, timers, server lists, textures or sprite frames left from another test, and no signed-in
// user. The screens themselves (app) are released by the test before its scene goes.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/FileUtils.h"
#include "engine/Settings.h"
#include "engine/render/SpriteFrame.h"
#include "engine/render/Texture.h"
#include "plaza/GlobalUserInfo.h"
#include "plaza/ServerListData.h"
#include "ui/ScriptData.h"
#include "ui/TimeManager.h"
#include "ui/WidgetManager.h"

namespace testsupport {

inline std::string sourceDir() {
    const char* source = std::getenv("MJ_SOURCE_DIR");
    return source ? source : ".";
}

inline std::string assetsDir() {
    return sourceDir() + "/assets";
}

// Makes the temporary folder (its name starts with prefix) and points the writable path and the settings
// into it; returns the folder, "" (with a failure) when it cannot be made.
inline std::string prepareClientState(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "cannot make a temporary folder " << pattern;
        return {};
    }
    engine::FileUtils::instance().setSearchPaths({assetsDir()});
    engine::FileUtils::instance().setWritablePathOverride(pattern);
    engine::Settings::instance().setFilePath(pattern + "/settings.dat");
    ScriptDataManager::clear();
    WidgetManager::Instance().clearWidgetSkin();
    CGlobalUserInfo::GetInstance()->ResetUserInfoData();
    return pattern;
}

// Releases what the screens left in the process and removes the folder prepareClientState made.
inline void releaseClientState(const std::string& data) {
    TimeManager::DestroyInstance();
    WidgetManager::Instance().clearWidgetSkin();
    WidgetManager::DestroyInstance();
    CServerListData::purge();
    ScriptDataManager::clear();
    engine::TextureCache::instance().removeAllTextures();
    engine::SpriteFrameCache::instance().removeSpriteFrames();
    engine::FileUtils::instance().setSearchPaths({});
    engine::FileUtils::instance().setWritablePathOverride("");
    engine::Settings::instance().setFilePath("");
    CGlobalUserInfo::GetInstance()->ResetUserInfoData();
    std::error_code ignored;
    if (!data.empty()) std::filesystem::remove_all(data, ignored);
}

}  // namespace testsupport
