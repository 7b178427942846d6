// A head picture made from memory survives a GL context loss: after the context is made again the sprite
// draws the cached picture, not a blank. Skipped without a display.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "app/ImagicDownManager.h"
#include "engine/FileUtils.h"
#include "engine/render/GLView.h"
#include "engine/render/Image.h"
#include "engine/render/Sprite.h"
#include "tests/support/PixelFixture.h"
#include "ui/ScriptData.h"
#include "ui/WidgetManager.h"

namespace {

// Puts a red picture into the head-picture cache by hand, shows it on a sprite and compares the
// centre pixel before and after the GL view is shut down and started again. The fixture gives each
// run an empty temporary folder as the writable path, so the planted file is the cached one that
// addDown finds. TearDown releases the manager and the textures before the folder is deleted.
class HeadImagePixelTest : public pixeltest::PixelFixture<256, 256> {
protected:
    void prepare() override {
        const char* source = std::getenv("MJ_SOURCE_DIR");
        engine::FileUtils::instance().setSearchPaths({std::string(source ? source : ".") + "/assets"});
        std::string pattern = (std::filesystem::temp_directory_path() / "mj-head-pixel-XXXXXX").string();
        // mkdtemp replaces the six X characters in place, so pattern holds the real folder name
        // from here on.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_data = pattern;
        engine::FileUtils::instance().setWritablePathOverride(m_data);
        ScriptDataManager::clear();
    }
    void TearDown() override {
        ImagicDownManager::DestroyInstance();
        PixelFixture::TearDown();
        engine::TextureCache::instance().removeAllTextures();
        engine::FileUtils::instance().setWritablePathOverride("");
        engine::FileUtils::instance().setSearchPaths({});
        std::error_code ignored;
        std::filesystem::remove_all(m_data, ignored);
    }
    std::string m_data;
};

TEST_F(HeadImagePixelTest, AContextLossRefillsTheHeadPicture) {
    // The URL already ends in the sized form 132, so the path computed from it is the one addDown
    // looks up.
    const std::string url = "https://heads.test/head/a/132";
    const std::string path = ImagicDownManager::cachePath(url);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    engine::Image red;
    // The bytes start at zero, so setting the first and fourth of every four gives opaque red.
    std::vector<std::uint8_t> pixels(132 * 132 * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = 255;
        pixels[i + 3] = 255;
    }
    ASSERT_TRUE(red.initWithRawData(std::move(pixels), 132, 132));
    ASSERT_TRUE(red.saveToFile(path, engine::Image::Format::Png));
    engine::Sprite* head = engine::Sprite::create(ImagicDownManager::kDefaultHead);
    ASSERT_NE(head, nullptr);
    head->setPosition(128, 128);
    scene->addChild(head);
    ImagicDownManager::Instance().addDown(head, url, 7, false);
    ASSERT_EQ(head->getTexture()->pixelsWide(), 132) << "shown from the cache";
    engine::Image before = draw();
    // The shift drops the low alpha byte: 0xFF0000FF becomes 0xFF0000.
    EXPECT_EQ(before.pixelAt(128, 128) >> 8, 0xFF0000u);
    engine::GLView::instance().shutdown();
    ASSERT_TRUE(engine::GLView::instance().init(windowOptions()));
    engine::Image after = draw();
    EXPECT_EQ(after.pixelAt(128, 128) >> 8, 0xFF0000u) << "the picture came back, not a blank";
    EXPECT_TRUE(head->getTexture()->hasContent());
}

}  // namespace
