// Every layout shipped under assets/Script/ builds headless on the shipped skin, and every widget name that
// screen code looks up exists in its layout; every template of the shipped skin builds as well. (That each
// file reads without an XML error or unknown element is AssetScriptFilesTest's part.) A new screen adds its
// layout's looked-up names to kLookedUpNames.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "WidgetFixture.h"

namespace {

using uitest::WidgetTest;

// Layout file (relative to assets/) -> the widget names (or a:b paths) its screen code looks up.
const std::map<std::string, std::vector<std::string>> kLookedUpNames = {};

class AssetLayoutBuildTest : public WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        engine::FileUtils::instance().setSearchPaths({uitest::assetsDir()});
        ASSERT_TRUE(ScriptXMLparse().parseFile("Script/KXScriptValue.xml"));
        ASSERT_TRUE(ScriptXMLparse().parseFile("Script/KXScriptValueStr.xml"));
        WidgetSkinXMLparse skinReader("Script/KXWidgetSkin.xml");
        ASSERT_TRUE(skinReader.ok());
        m_skinFiles.insert(skinReader.includedFiles().begin(), skinReader.includedFiles().end());
    }

    std::set<std::string> m_skinFiles;
};

TEST_F(AssetLayoutBuildTest, EveryShippedTemplateBuilds) {
    const std::string skinPath = utility::FullPath("Script/KXWidgetSkin.xml");
    std::set<std::string> names;
    // The registry has no listing: the names come from the skin's own top-level elements, read again.
    struct Collector : engine::SaxDelegate {
        void startElement(std::string_view, const engine::SaxAttributes& attributes) override {
            if (++depth == 2) {
                utility::AttributeDict dict = utility::createAttributeDict(attributes);
                std::string name = utility::valueForKey("Name", dict);
                if (!name.empty()) names->insert(name);
            }
        }
        void endElement(std::string_view) override { --depth; }
        int depth = 0;
        std::set<std::string>* names = nullptr;
    } collector;
    collector.names = &names;
    engine::SaxParser parser;
    parser.setDelegate(&collector);
    ASSERT_TRUE(parser.parseFile(skinPath));
    ASSERT_TRUE(names.count("Error"));
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const WidgetInfo* info = WidgetManager::Instance().getWidgetInfo(name, false);
        ASSERT_NE(info, nullptr);
        engine::Node* node = WidgetManager::Instance().createWidget(info, root);
        EXPECT_EQ(node != nullptr, widgetTypeCreatesNode(info->type));
    }
}

TEST_F(AssetLayoutBuildTest, AnUnknownTemplateShowsTheShippedErrorImage) {
    WidgetScenceXMLparse reader(WidgetSkinRegistry::global());
    ASSERT_TRUE(reader.parseBuffer(R"(<S><Widget Name="Lost" SkinTempName="NoSuchTemplate"/></S>)", "layout"));
    WidgetManager::Instance().buildLayout(reader.layout(), root);
    auto* sprite = dynamic_cast<engine::Sprite*>(WidgetFun::getChildWidget(root, "Lost"));
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->getContentSize(), engine::Size(64, 64));
}

TEST_F(AssetLayoutBuildTest, EveryShippedLayoutBuildsWithTheNamesCodeLooksUp) {
    const std::string assets = uitest::assetsDir();
    const std::set<std::string> valueFiles = {"Script/KXScriptValue.xml", "Script/KXScriptValueStr.xml"};
    std::set<std::string> built;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(assets + "/Script")) {
        if (!entry.is_regular_file() || entry.path().extension() != ".xml") continue;
        std::string relative = std::filesystem::relative(entry.path(), assets).string();
        std::string full = utility::FullPath(relative);
        if (valueFiles.count(relative) || relative == "Script/KXWidgetSkin.xml" || m_skinFiles.count(full))
            continue;
        SCOPED_TRACE(relative);
        WidgetScenceXMLparse reader(relative);
        engine::Layer* screen = engine::Layer::create();
        scene->addChild(screen);
        WidgetManager::Instance().buildLayout(reader.layout(), screen);
        auto names = kLookedUpNames.find(relative);
        if (names != kLookedUpNames.end()) {
            for (const std::string& name : names->second)
                EXPECT_NE(WidgetFun::getChildWidget(screen, name), nullptr) << name;
        }
        built.insert(relative);
        frames(1);
    }
    // A table entry for a layout that is not shipped is a stale entry.
    for (const auto& [file, names] : kLookedUpNames) EXPECT_TRUE(built.count(file)) << file;
}

}  // namespace
