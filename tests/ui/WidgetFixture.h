// Shared set-up of the widget tests: a running scene on the null backend, small generated images in a
// temporary folder, the widget fixture files and shipped assets on the search path, and a fresh widget
// manager and template registry for every test.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "ScriptFixtures.h"
#include "engine/render/Image.h"
#include "engine/render/SpriteFrame.h"
#include "engine/render/Texture.h"
#include "tests/support/HeadlessScene.h"
#include "ui/ScriptData.h"
#include "ui/WidgetFun.h"
#include "ui/WidgetManager.h"
#include "ui/WidgetSkinXMLparse.h"

namespace uitest {

inline std::string widgetFixtureDir() {
    return fixtureDir() + "/widgets";
}

class WidgetTest : public testsupport::HeadlessSceneTest {
protected:
    void prepare() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "mj-widgets-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_images = pattern;
        std::filesystem::create_directories(m_images + "/img");
        writeImage("img/wide.png", 40, 20, 0xff0000ff);
        writeImage("img/square.png", 10, 10, 0x00ff00ff);
        writeImage("img/other.png", 16, 8, 0x0000ffff);
        // Ten 8 x 12 glyphs, "0" first, for the atlas labels.
        writeImage("img/digits.png", 80, 12, 0xffffffff);
        engine::FileUtils::instance().setSearchPaths({m_images, widgetFixtureDir(), assetsDir()});
    }

    void SetUp() override {
        HeadlessSceneTest::SetUp();
        if (HasFatalFailure()) return;
        ScriptDataManager::clear();
        WidgetManager::Instance().clearWidgetSkin();
        root = engine::Layer::create();
        scene->addChild(root);
    }

    void TearDown() override {
        HeadlessSceneTest::TearDown();
        WidgetManager::Instance().clearWidgetSkin();
        WidgetManager::DestroyInstance();
        ScriptDataManager::clear();
        engine::TextureCache::instance().removeAllTextures();
        engine::SpriteFrameCache::instance().removeSpriteFrames();
        engine::FileUtils::instance().setSearchPaths({});
        std::error_code ignored;
        std::filesystem::remove_all(m_images, ignored);
    }

public:
    void writeImage(const std::string& name, int width, int height, std::uint32_t rgba) {
        std::vector<std::uint8_t> pixels(static_cast<size_t>(width) * height * 4);
        for (size_t i = 0; i < pixels.size(); i += 4) {
            pixels[i] = rgba >> 24;
            pixels[i + 1] = rgba >> 16;
            pixels[i + 2] = rgba >> 8;
            pixels[i + 3] = rgba;
        }
        engine::Image image;
        ASSERT_TRUE(image.initWithRawData(std::move(pixels), width, height));
        ASSERT_TRUE(image.saveToFile(m_images + "/" + name));
    }

    // Reads skin markup (the elements inside the root element) into the process-wide registry.
    void skin(const std::string& body) {
        WidgetSkinXMLparse reader(WidgetSkinRegistry::global());
        ASSERT_TRUE(reader.parseBuffer("<Skin>" + body + "</Skin>", "test skin"));
    }
    void skinFile(const std::string& name) { ASSERT_TRUE(WidgetSkinXMLparse(name).ok()); }

    // Reads layout markup into root, making it a layout root.
    void layout(const std::string& body) {
        WidgetScenceXMLparse reader(WidgetSkinRegistry::global());
        ASSERT_TRUE(reader.parseBuffer("<Scence>" + body + "</Scence>", "test layout"));
        WidgetManager::Instance().buildLayout(reader.layout(), root);
    }

    engine::Node* build(const std::string& templateName) {
        return WidgetManager::Instance().createWidget(templateName, root);
    }
    engine::Node* find(const std::string& path) { return WidgetFun::getChildWidget(root, path); }

    engine::Layer* root = nullptr;
    std::string m_images;
};

}  // namespace uitest
