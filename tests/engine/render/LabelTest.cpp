// Label metrics without GL: system-font layout (wrap width, alignment, dimensions, UTF-8), bitmap-font
// and char-map layout, and a char-map label whose text setter is overridden.
#include <gtest/gtest.h>

#include "engine/render/Label.h"
#include "engine/render/LabelAtlas.h"
#include "engine/render/LabelBMFont.h"
#include "tests/engine/render/RenderTestSupport.h"

namespace {

using engine::Label;
using engine::Size;
using engine::TextHAlignment;
using engine::TextVAlignment;

TEST(SystemFontTest, DefaultFontIsFoundAndCoversChinese) {
    const std::string& file = engine::SystemFont::defaultFontFile();
    ASSERT_FALSE(file.empty());
    // An unknown family falls back to the default rather than to a font without Chinese glyphs.
    EXPECT_EQ(engine::SystemFont::resolveFontFile("No Such Family 123"), file);
    engine::SystemFont::registerFont("Title", file);
    EXPECT_EQ(engine::SystemFont::resolveFontFile("Title"), file);
}

TEST(SystemFontTest, SanitisesInvalidUtf8) {
    EXPECT_EQ(engine::sanitizeUtf8("ok 麻将"), "ok 麻将");
    // Two literals, because a hex escape takes as many hex digits as follow it: in one piece, the
    // b would be read as part of the escape.
    EXPECT_EQ(engine::sanitizeUtf8("a\xFF"
                                   "b"),
              "a\xEF\xBF\xBD"
              "b");
    // One U+FFFD (EF BF BD) stands in for each rejected byte, not for each bad sequence: two bytes
    // give two marks, the three of the surrogate give three.
    EXPECT_EQ(engine::sanitizeUtf8("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");                  // over-long '/'
    EXPECT_EQ(engine::sanitizeUtf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
    EXPECT_EQ(engine::sanitizeUtf8("\xE9\xBA"), "\xEF\xBF\xBD\xEF\xBF\xBD");                  // truncated
    EXPECT_EQ(engine::decodeUtf8("a麻"), std::u32string(U"a麻"));
}

TEST(LabelTest, SizeIsKnownAtOnceWithoutGl) {
    Label* label = Label::createWithSystemFont("Hello", "", 24);
    Size one = label->getContentSize();
    EXPECT_GT(one.width, 20);
    EXPECT_GT(one.height, 20);
    EXPECT_EQ(label->getStringNumLines(), 1u);
    label->setString("Hello Hello");
    EXPECT_GT(label->getContentSize().width, one.width * 1.8f);
    label->setString("Hello\nHello");
    EXPECT_EQ(label->getStringNumLines(), 2u);
    EXPECT_FLOAT_EQ(label->getContentSize().width, one.width);
    EXPECT_FLOAT_EQ(label->getContentSize().height, 2 * label->getLayout().lineHeight);
    label->setString("");
    EXPECT_EQ(label->getContentSize(), Size(0, 0));
    // The size changes while the text is empty, so the next setString has to measure with 48, not
    // with metrics kept from 24. Twice the size gives about twice the height.
    label->setSystemFontSize(48);
    label->setString("Hello");
    EXPECT_GT(label->getContentSize().height, one.height * 1.7f);
}

TEST(LabelTest, WrapsToTheWidthAtSpacesAndBetweenChineseCharacters) {
    struct Case {
        const char* text;
        float width;
        std::size_t minimumLines;
    } const kCases[] = {
        {"one two three four five six seven eight", 120, 3},
        {"一二三四五六七八九十一二三四五六七八九十", 100, 4},
        {"Supercalifragilisticexpialidocious", 60, 4},  // one word wider than a line: cut between letters
        {"mixed 中文 and Latin 文字混排的一行", 90, 3},
    };
    for (const Case& test : kCases) {
        // A height of 0 leaves the box open downwards, while the width is fixed: the first case
        // stays 120 wide even if its longest line is shorter, and its height is lineHeight times
        // the number of lines.
        Label* label = Label::createWithSystemFont(test.text, "", 20, {test.width, 0});
        const engine::TextLayout& layout = label->getLayout();
        EXPECT_GE(layout.lines.size(), test.minimumLines) << test.text;
        EXPECT_FLOAT_EQ(label->getContentSize().width, test.width) << test.text;
        EXPECT_FLOAT_EQ(label->getContentSize().height, layout.lines.size() * layout.lineHeight) << test.text;
        std::string joined;
        for (std::size_t index = 0; index < layout.lines.size(); ++index) {
            EXPECT_LE(layout.lineWidths[index], test.width) << test.text << " line " << layout.lines[index];
            EXPECT_FALSE(layout.lines[index].empty()) << test.text;
            joined += layout.lines[index];
        }
        // Nothing is lost but the spaces at the breaks.
        std::string expected = test.text;
        // Spaces go from both sides, since a space at a break is dropped but one inside a line is
        // kept; whatever still differs is a character lost, doubled or out of order.
        std::erase(expected, ' ');
        std::erase(joined, ' ');
        EXPECT_EQ(joined, expected);
    }
}

TEST(LabelTest, DimensionsAndAlignmentKeepTheBox) {
    Label* label =
        Label::createWithSystemFont("Box", "", 20, {200, 100}, TextHAlignment::Right, TextVAlignment::Bottom);
    EXPECT_EQ(label->getContentSize(), Size(200, 100));
    label->setAlignment(TextHAlignment::Center, TextVAlignment::Center);
    EXPECT_EQ(label->getContentSize(), Size(200, 100));
    EXPECT_EQ(label->getHorizontalAlignment(), TextHAlignment::Center);
    // An outline widens the box of an unbounded label by twice its size.
    Label* plain = Label::createWithSystemFont("Outline", "", 20);
    // The outline adds its size on each side of the text, so 3 makes the box 2 * 3 = 6 wider and 6
    // higher.
    Label* outlined = Label::createWithSystemFont("Outline", "", 20);
    outlined->enableOutline({0, 0, 0, 255}, 3);
    EXPECT_FLOAT_EQ(outlined->getContentSize().width, plain->getContentSize().width + 6);
    EXPECT_FLOAT_EQ(outlined->getContentSize().height, plain->getContentSize().height + 6);
}

TEST(LabelTest, RendersItsTextIntoAnImage) {
    engine::FontDefinition definition;
    definition.fontSize = 24;
    definition.color = {255, 0, 0};
    definition.dimensions = {160, 60};
    definition.horizontalAlignment = TextHAlignment::Right;
    engine::TextLayout layout = engine::SystemFont::layout("麻将 ok", definition);
    engine::Image image = engine::SystemFont::render(layout, definition);
    ASSERT_EQ(image.width(), 160);
    ASSERT_EQ(image.height(), 60);
    // Right aligned and top aligned: ink in the top right, none in the left half or at the bottom.
    int leftInk = 0, rightInk = 0, bottomInk = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            std::uint32_t pixel = image.pixelAt(x, y);
            // The pixel is packed as RGBA with alpha in the low byte. Pixels under half coverage
            // are skipped, so faint glyph edges do not count as ink; in those that do count, red
            // must be the full 255, not scaled by alpha.
            if ((pixel & 0xFF) < 128) continue;
            EXPECT_EQ(pixel >> 24, 255u);
            if (x < 40)
                ++leftInk;
            else
                ++rightInk;
            if (y >= 40) ++bottomInk;
        }
    }
    EXPECT_EQ(leftInk, 0);
    EXPECT_EQ(bottomInk, 0);
    EXPECT_GT(rightInk, 50);
}

// Each test gets its own fixture object and with it its own directory. The font description names
// its page as small.png, so the image and the .fnt are put side by side, and the image has the 64
// x 32 pixels the description states.
class AtlasLabelTest : public ::testing::Test {
protected:
    void SetUp() override {
        rendertest::sampleAssets();
        ASSERT_TRUE(engine::samples::writeSolidImage(directory.file("small.png"), 64, 32, 255, 255, 255));
        std::ifstream in(rendertest::fixturePath("small.fnt"));
        directory.write("small.fnt", std::string(std::istreambuf_iterator<char>(in), {}));
    }
    // The texture and font caches are shared by the whole process, so they are emptied here lest
    // one test find another's entries. No frame loop runs in these tests, so labels handed to the
    // autorelease pool wait until it is drained.
    void TearDown() override {
        engine::TextureCache::instance().removeAllTextures();
        engine::LabelBMFont::purgeCachedFonts();
        engine::AutoreleasePool::instance().drain();
    }
    enginetest::TempDirectory directory;
};

TEST_F(AtlasLabelTest, BitmapFontLayoutUsesAdvancesKerningAndLines) {
    engine::LabelBMFont* label = engine::LabelBMFont::create("AB", directory.file("small.fnt"));
    ASSERT_NE(label, nullptr);
    // 12 + 11 - 2 (kerning of A, B).
    EXPECT_EQ(label->getContentSize(), Size(21, 20));
    ASSERT_EQ(label->getGlyphs().size(), 2u);
    EXPECT_EQ(label->getGlyphs()[0].nodeRect, engine::Rect(1, 2, 10, 16));  // x offset 1, 20 - 2 - 16 = 2
    EXPECT_EQ(label->getGlyphs()[1].nodeRect.origin.x, 10);
    label->setString("A\nA中");
    // The box takes the wider second line, 12 for A and 16 for the Chinese character, and the
    // height of two lines of 20.
    EXPECT_EQ(label->getContentSize(), Size(28, 40));
    label->setString("AxA");  // no glyph for 'x'
    EXPECT_EQ(label->getMissingGlyphCount(), 1u);
    EXPECT_EQ(label->getContentSize().width, 24);
    label->setString("AB AB AB");
    // Each AB is 21 wide, so two of them already need more than 40 and each goes on a line of its
    // own: 3 * 20 = 60. The box keeps the set width, not that of the text.
    label->setWidth(40);
    EXPECT_EQ(label->getContentSize(), Size(40, 60));
    label->setAlignment(TextHAlignment::Right);
    // The line's 40 - 21 = 19 spare pixels go to its left, then the x offset of A adds 1.
    EXPECT_FLOAT_EQ(label->getGlyphs()[0].nodeRect.origin.x, 40 - 21 + 1);
    std::string log = rendertest::capturedLog(
        [&] { EXPECT_EQ(engine::LabelBMFont::create("x", directory.file("missing.fnt")), nullptr); });
    EXPECT_FALSE(log.empty());
}

TEST_F(AtlasLabelTest, SampleBitmapFontCarriesChinese) {
    engine::LabelBMFont* label =
        engine::LabelBMFont::create("Mahjong 东南西北", engine::samples::kBitmapFont);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->getMissingGlyphCount(), 0u);
    EXPECT_GT(label->getContentSize().width, 100);
}

// A char-map label that formats its value itself, as score and timer labels do.
class SignedNumberLabel : public engine::LabelAtlas {
public:
    static SignedNumberLabel* create() {
        auto* label = new SignedNumberLabel();
        // Handed to the pool before the init, so that a label whose init fails is still released
        // when nullptr goes back to the caller.
        label->autorelease();
        if (!label->initWithCharMap(engine::samples::kCharMap, engine::samples::kCharMapItemWidth,
                                    engine::samples::kCharMapItemHeight, '0'))
            return nullptr;
        return label;
    }
    // Passes the formatted text to updateAtlasValues() and not to its own setString(), which would
    // end up here again. The text is doubled, so "12" shows as "1212"; an empty one becomes "0".
    void setString(const std::string& text) override { updateAtlasValues(text.empty() ? "0" : text + text); }
};

TEST_F(AtlasLabelTest, CharMapLayoutAndOverriddenSetter) {
    engine::LabelAtlas* label = engine::LabelAtlas::create("2048", engine::samples::kCharMap, 20, 32, '0');
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->getContentSize(), Size(80, 32));
    ASSERT_EQ(label->getGlyphs().size(), 4u);
    // The map starts at '0' with cells of 20 pixels, so a digit d is cut at x = 20 * d: 0 for '0',
    // 8 * 20 = 160 for '8'.
    EXPECT_EQ(label->getGlyphs()[1].atlasRect, engine::Rect(0, 0, 20, 32));    // '0'
    EXPECT_EQ(label->getGlyphs()[3].atlasRect, engine::Rect(160, 0, 20, 32));  // '8'
    std::string log = rendertest::capturedLog([&] { label->setString("1:2"); });
    EXPECT_EQ(label->getGlyphs().size(), 2u);  // ':' is outside the map: a blank cell
    EXPECT_EQ(label->getContentSize().width, 60);
    EXPECT_NE(log.find("outside the char map"), std::string::npos);

    SignedNumberLabel* custom = SignedNumberLabel::create();
    ASSERT_NE(custom, nullptr);
    engine::LabelAtlas* asBase = custom;
    // Called through the base type, the override must still run; getString() then returns the
    // formatted text, and the box has its four cells of 20.
    asBase->setString("12");
    EXPECT_EQ(custom->getString(), "1212");
    EXPECT_EQ(custom->getContentSize().width, 80);
    EXPECT_EQ(engine::LabelAtlas::create("1", "missing.png", 20, 32, '0'), nullptr);
    EXPECT_EQ(engine::LabelAtlas::create("1", engine::samples::kCharMap, 0, 32, '0'), nullptr);
}

}  // namespace
