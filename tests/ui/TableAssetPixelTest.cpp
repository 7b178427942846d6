// The table's generated pictures and fonts as the renderer draws them on a real OpenGL ES 2 context (Mesa
// under Xvfb): a palette card keeps its clear corners, ivory face and blue back band; each digit font draws
// every glyph of a count. Without a display the tests are skipped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/FileUtils.h"
#include "engine/render/LabelBMFont.h"
#include "engine/render/Sprite.h"
#include "tests/support/PixelFixture.h"

namespace {

std::string assetsDir() {
    const char* dir = std::getenv("MJ_SOURCE_DIR");
    return std::string(dir && *dir ? dir : ".") + "/assets";
}

class TableAssetPixelTest : public pixeltest::PixelFixture<200, 160> {
protected:
    void prepare() override { engine::FileUtils::instance().setSearchPaths({assetsDir()}); }
    void TearDown() override {
        PixelFixture::TearDown();
        engine::FileUtils::instance().setSearchPaths({});
    }
};

TEST_F(TableAssetPixelTest, APaletteCardDrawsItsFaceBackBandAndClearCorners) {
    // The standing local card is 78 x 118; drawn with its bottom left at (20, 20).
    engine::Sprite* card = engine::Sprite::create("GameKXMJ/0/shou_11.png");
    ASSERT_NE(card, nullptr);
    ASSERT_EQ(card->getContentSize(), engine::Size(78, 118));
    card->setAnchorPoint({0, 0});
    card->setPosition(20, 20);
    scene->addChild(card);
    engine::Image frame = draw();
    expectNear(at(frame, 20, 20), {0, 0, 0}, "the rounded corner is clear");
    expectNear(at(frame, 20 + 39, 20 + 118 - 5), {28, 92, 168}, "the back band on top", 8);
    expectNear(at(frame, 20 + 8, 20 + 60), {250, 244, 226}, "the ivory face", 8);
}

TEST_F(TableAssetPixelTest, EachDigitFontDrawsEveryGlyphOfACount) {
    for (const std::string font : {"fnt/jishiqi.fnt", "fnt/jushu.fnt"}) {
        SCOPED_TRACE(font);
        scene->removeAllChildren();
        engine::LabelBMFont* label = engine::LabelBMFont::create("1508", font);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->getMissingGlyphCount(), 0u);
        ASSERT_EQ(label->getGlyphs().size(), 4u);
        label->setAnchorPoint({0, 0});
        label->setPosition(10, 60);
        scene->addChild(label);
        engine::Image frame = draw();
        const engine::Size size = label->getContentSize();
        ASSERT_GT(size.width, 40);
        ASSERT_LT(size.width, 180);
        // Every quarter of the label (one digit each, the advance being common) has ink.
        const int quarter = static_cast<int>(size.width / 4);
        for (int digit = 0; digit < 4; ++digit) {
            EXPECT_GT(inkIn(frame, 10 + digit * quarter, 60, quarter, static_cast<int>(size.height)), 10)
                << "digit " << digit;
        }
    }
}

}  // namespace
