// Shared set-up of the script-file tests: search paths on the fixture folder and the shipped assets, and
// an empty script-value store and template registry for every test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/FileUtils.h"
#include "ui/ScriptData.h"
#include "ui/WidgetSkinXMLparse.h"

namespace uitest {

inline std::string sourceDir() {
    const char* dir = std::getenv("MJ_SOURCE_DIR");
    return dir && *dir ? dir : ".";
}

inline std::string fixtureDir() {
    return sourceDir() + "/tests/ui/fixtures";
}
inline std::string assetsDir() {
    return sourceDir() + "/assets";
}

class ScriptFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::FileUtils::instance().setSearchPaths({fixtureDir(), assetsDir()});
        ScriptDataManager::clear();
        WidgetSkinRegistry::global().clearWidgetSkin();
    }
    void TearDown() override {
        ScriptDataManager::clear();
        WidgetSkinRegistry::global().clearWidgetSkin();
        engine::FileUtils::instance().setSearchPaths({});
    }
};

}  // namespace uitest
