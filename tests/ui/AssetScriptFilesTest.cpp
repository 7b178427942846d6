// Every XML file shipped under assets/Script/ reads without an XML error and without an element that its
// grammar does not know; the main skin defines the "Error" template that layouts fall back to.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

#include "ScriptFixtures.h"
#include "ui/ScriptData.h"
#include "ui/WidgetScenceXMLparse.h"
#include "ui/WidgetSkinXMLparse.h"

namespace {

using uitest::ScriptFilesTest;

class AssetScriptFilesTest : public ScriptFilesTest {};

TEST_F(AssetScriptFilesTest, EveryScriptFileReadsCleanly) {
    engine::FileUtils::instance().setSearchPaths({uitest::assetsDir()});
    const std::set<std::string> valueFiles = {"KXScriptValue.xml", "KXScriptValueStr.xml"};

    WidgetSkinXMLparse skin("Script/KXWidgetSkin.xml");
    EXPECT_TRUE(skin.ok());
    EXPECT_TRUE(skin.unknownElements().empty()) << skin.unknownElements().front();
    EXPECT_NE(WidgetSkinRegistry::global().getWidgetInfo(WidgetScenceXMLparse::kErrorTemplate), nullptr);
    std::set<std::string> skins(skin.includedFiles().begin(), skin.includedFiles().end());

    size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(uitest::assetsDir() + "/Script")) {
        if (!entry.is_regular_file() || entry.path().extension() != ".xml") continue;
        ++files;
        std::string name = entry.path().filename().string();
        std::string relative = std::filesystem::relative(entry.path(), uitest::assetsDir()).string();
        SCOPED_TRACE(relative);
        if (valueFiles.count(name)) {
            ScriptXMLparse reader;
            EXPECT_TRUE(reader.parseFile(relative));
            EXPECT_TRUE(reader.unknownElements().empty());
        } else if (name == "KXWidgetSkin.xml" || skins.count(entry.path().string())) {
            // Read above, includes with it.
        } else {
            WidgetScenceXMLparse reader(relative);
            EXPECT_TRUE(reader.ok());
            EXPECT_TRUE(reader.unknownElements().empty());
        }
    }
    EXPECT_GE(files, 3u);
}

}  // namespace
