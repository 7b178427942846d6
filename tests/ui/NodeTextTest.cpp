// The text nodes: colour markup (segments, colours, UTF-8 width units, wrapping and line layout) and the
// outlined label.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "tests/ui/NodeFixture.h"
#include "ui/ColorTxt.h"
#include "ui/ProgressBarWidget.h"
#include "ui/ZWLabel.h"

namespace {

using engine::Color3B;
using engine::Vec2;

// Colour text ------------------------------------------------------------------------------------------

class ColorTxtTest : public uitest::NodeTest {
protected:
    // The element texts line by line, top line first, each line left to right.
    static std::vector<std::vector<std::string>> lines(const ColorTxt* text) {
        // The descending order puts the highest y, the top line, first. Grouping by exact float
        // value works only because all labels of a line are placed at the same y.
        std::map<float, std::vector<const engine::Label*>, std::greater<>> byY;
        for (engine::Node* child : text->getChildren())
            byY[child->getPositionY()].push_back(static_cast<const engine::Label*>(child));
        std::vector<std::vector<std::string>> result;
        for (auto& [y, labels] : byY) {
            // Sorting by x makes the result independent of the order in which the labels were
            // added, which runs from the bottom line up.
            std::sort(labels.begin(), labels.end(), [](const engine::Label* a, const engine::Label* b) {
                return a->getPositionX() < b->getPositionX();
            });
            std::vector<std::string> line;
            for (const engine::Label* label : labels) line.push_back(label->getString());
            result.push_back(line);
        }
        return result;
    }
    // The line length is set before the text because setShowTxt lays the text out at once. A
    // length of 0 turns wrapping off.
    static ColorTxt* show(const std::string& markup, unsigned maxLength) {
        ColorTxt* text = ColorTxt::create();
        text->setMaxLineLength(maxLength);
        text->setShowTxt(markup);
        return text;
    }
    using Lines = std::vector<std::vector<std::string>>;
};

TEST_F(ColorTxtTest, SegmentsOfOneLineSitSideBySideInTheirColours) {
    // Text outside the brackets is dropped, so the two "drop" words leave no label and only two
    // children remain.
    ColorTxt* text = show("drop[Gold:255 255 0]drop[100:255 255 255]", 0);
    EXPECT_TRUE(text->isCascadeColorEnabled());
    EXPECT_TRUE(text->isCascadeOpacityEnabled());
    ASSERT_EQ(text->getChildrenCount(), 2u);
    auto* gold = static_cast<engine::Label*>(text->getChildren()[0]);
    auto* number = static_cast<engine::Label*>(text->getChildren()[1]);
    EXPECT_EQ(gold->getString(), "Gold");
    EXPECT_EQ(gold->getColor(), Color3B({255, 255, 0}));
    EXPECT_EQ(number->getColor(), Color3B::white());
    EXPECT_EQ(gold->getSystemFontName(), "Helvetica");
    EXPECT_FLOAT_EQ(gold->getSystemFontSize(), 30);
    EXPECT_EQ(gold->getAnchorPoint(), Vec2(0, 0));
    EXPECT_EQ(gold->getPosition(), Vec2(0, 0));
    // With the anchor at the lower left corner, the second label starts exactly at the width of
    // the first, without a gap.
    EXPECT_EQ(number->getPosition(), Vec2(gold->getContentSize().width, 0));
    EXPECT_FLOAT_EQ(text->getContentSize().width,
                    gold->getContentSize().width + number->getContentSize().width);
    EXPECT_FLOAT_EQ(text->getContentSize().height,
                    std::max(gold->getContentSize().height, number->getContentSize().height));
}

TEST_F(ColorTxtTest, MarkupColoursAreClampedNotWrapped) {
    ColorTxt* text = show("[hot:300 -5 20][cold:0 256 1e9]", 0);
    ASSERT_EQ(text->getChildrenCount(), 2u);
    EXPECT_EQ(static_cast<engine::Label*>(text->getChildren()[0])->getColor(), Color3B({255, 0, 20}));
    // 256 and 1e9 both become 255. Cutting 256 down to a byte would give 0 instead.
    EXPECT_EQ(static_cast<engine::Label*>(text->getChildren()[1])->getColor(), Color3B({0, 255, 255}));
}

// A character moves to the next line when its units would exceed the limit. With a limit of 3, "a"
// and a three-byte character make 1 + 2 = 3 and fit, and the "b" after them would be the fourth
// unit. After a line feed the count starts at 1, so with a limit of 2 only "b" fits and "c" wraps.
// One literal is split before "b" because that letter would otherwise be read as part of the hex
// escape.
TEST_F(ColorTxtTest, WrapsByWidthUnitsWithTheFirstLineOnTop) {
    struct Case {
        const char* markup;
        unsigned maxLength;
        Lines expected;
    } const cases[] = {
        {"[ab:255 0 0]", 1, {{"a"}, {"b"}}},
        {"[ab:255 0 0]", 2, {{"ab"}}},
        // Two- and three-byte characters count 2 units each.
        {"[\xC3\xA9\xC3\xA9\xC3\xA9:0 0 255]", 3, {{"\xC3\xA9"}, {"\xC3\xA9"}, {"\xC3\xA9"}}},
        {"[\xE9\xBA\xBB\xE5\xB0\x86\xE4\xB8\x9C]", 3, {{"\xE9\xBA\xBB"}, {"\xE5\xB0\x86"}, {"\xE4\xB8\x9C"}}},
        {"[a\xE9\xBA\xBB"
         "b]",
         3,
         {{"a\xE9\xBA\xBB"}, {"b"}}},
        // A line feed breaks the line and the next line starts at 1 unit.
        {"[a\nbc]", 2, {{"a"}, {"b"}, {"c"}}},
        // A line feed that meets a full line breaks it once and is never shown.
        {"[ab\ncd]", 2, {{"ab"}, {"c"}, {"d"}}},
        // The line length carries over from one segment to the next.
        {"[ab:255 0 0][cd:0 255 0]", 3, {{"ab", "c"}, {"d"}}},
        {"[abc:255 0 0][d:0 255 0]", 3, {{"abc"}, {"d"}}},
    };
    // Each case gets a new node, so no line length or label carries over from the case before.
    for (const Case& c : cases) EXPECT_EQ(lines(show(c.markup, c.maxLength)), c.expected) << c.markup;
}

TEST_F(ColorTxtTest, LinesTouchWithoutSpacing) {
    // A limit of 1 splits the single segment into two labels, and both keep the colour of the
    // segment.
    ColorTxt* text = show("[ab:255 0 0]", 1);
    ASSERT_EQ(text->getChildrenCount(), 2u);
    // Laid out from the last line up, so the bottom line was added first.
    auto* b = static_cast<engine::Label*>(text->getChildren()[0]);
    auto* a = static_cast<engine::Label*>(text->getChildren()[1]);
    ASSERT_EQ(a->getString(), "a");
    EXPECT_EQ(b->getPositionY(), 0);
    // The upper line starts where the lower one ends, and the node's height is the sum of both
    // lines.
    EXPECT_FLOAT_EQ(a->getPositionY(), b->getContentSize().height);
    EXPECT_FLOAT_EQ(text->getContentSize().height, a->getContentSize().height + b->getContentSize().height);
    EXPECT_EQ(a->getColor(), Color3B({255, 0, 0}));
}

TEST_F(ColorTxtTest, WithoutWrappingOneSegmentIsOneLabel) {
    // Without wrapping the line feed is not treated as a break: it stays inside the string of the
    // one label.
    EXPECT_EQ(lines(show("[a\nb:1 2 3]", 0)), (Lines{{"a\nb"}}));
}

TEST_F(ColorTxtTest, MarkupWithoutBracketsGivesNothing) {
    ColorTxt* text = show("plain text", 5);
    EXPECT_EQ(text->getChildrenCount(), 0u);
    EXPECT_EQ(text->getContentSize(), engine::Size(0, 0));
}

TEST_F(ColorTxtTest, EmptySegmentsAreSkippedAndAMissingColourIsWhite) {
    // "[]" has no content and "[:255 0 0]" has a colour but no text, so neither makes a label and
    // "x" is the only child.
    ColorTxt* text = show("[][:255 0 0][x]", 0);
    ASSERT_EQ(text->getChildrenCount(), 1u);
    auto* x = static_cast<engine::Label*>(text->getChildren()[0]);
    EXPECT_EQ(x->getString(), "x");
    EXPECT_EQ(x->getColor(), Color3B::white());
    // Parts after the colour are ignored; an unparsable colour is white.
    EXPECT_EQ(static_cast<engine::Label*>(show("[y:1 2 3:extra]", 0)->getChildren()[0])->getColor(),
              Color3B({1, 2, 3}));
    EXPECT_EQ(static_cast<engine::Label*>(show("[z:red]", 0)->getChildren()[0])->getColor(),
              Color3B::white());
}

TEST_F(ColorTxtTest, AnUnclosedBracketEndsTheMarkup) {
    // Segments closed before the open bracket are kept, and the unfinished rest is dropped.
    EXPECT_EQ(lines(show("[a:255 0 0][b", 0)), (Lines{{"a"}}));
    EXPECT_EQ(show("[never closed", 4)->getChildrenCount(), 0u);
}

TEST_F(ColorTxtTest, ATruncatedUtf8SequenceAtTheEndIsReadOnlyAsFarAsItGoes) {
    // A four-byte lead with nothing after it, and a three-byte lead with one byte: under the address
    // sanitizer an over-read fails here.
    EXPECT_EQ(ColorTxt::utf8Length(0xF0), 4u);
    // 0xF0 announces four bytes, but the segment ends right after it. The text still becomes one
    // label.
    ColorTxt* text = show(std::string("[ab\xF0]"), 10);
    EXPECT_EQ(text->getChildrenCount(), 1u);
    ColorTxt* other = ColorTxt::create();
    other->setMaxLineLength(10);
    // Inserting elements directly bypasses the markup, so each string ends at the broken sequence
    // itself with no bracket behind it. Here 0xE9 announces three bytes and only two are there.
    other->insertElement(std::string("a\xE9\xBA", 3), Color3B::white());
    other->insertElement(std::string("\xFC", 1), Color3B::white());
    // Elements added one by one become labels through this call, while setShowTxt needs no
    // separate one.
    other->reloadData();
    EXPECT_EQ(other->getChildrenCount(), 2u);
}

// Continuation bytes (0x80 to 0xBF) and the values 0xFE and 0xFF cannot start a sequence. They
// count as one byte, so a reader that meets one still moves forward.
TEST(ColorTxtUtf8, LeadBytesGiveTheSequenceLength) {
    const std::pair<unsigned char, size_t> cases[] = {
        {'a', 1},  {0x7F, 1}, {0x80, 1}, {0xBF, 1}, {0xC0, 2}, {0xDF, 2}, {0xE0, 3}, {0xEF, 3},
        {0xF0, 4}, {0xF7, 4}, {0xF8, 5}, {0xFB, 5}, {0xFC, 6}, {0xFD, 6}, {0xFE, 1}, {0xFF, 1}};
    // The lead is printed as a number, since many of these bytes are not printable characters.
    for (auto [lead, length] : cases) EXPECT_EQ(ColorTxt::utf8Length(lead), length) << int(lead);
}

// utf8Length trusts the lead byte, while sequenceLength looks at the bytes that really follow.
// 0xF7 announces four, but after two continuations comes a line feed, so the length is 3. A text
// with any bytes gives at least 1, and only an empty one gives 0. The literal "\xC3" is split from
// "a" because "a" is a hex digit and would join the escape.
TEST(ColorTxtUtf8, MalformedSequencesEndAtTheTextEndOrAtAByteThatDoesNotContinueThem) {
    const std::pair<std::string, size_t> cases[] = {{"\xE9\xBA\xBB", 3},
                                                    {"\xF0\x9F\x80\x84", 4},
                                                    {"\xE9\xBA", 2},
                                                    {"\xF0", 1},
                                                    {"\xE9\n\xBB", 1},
                                                    {"\xF7\xBA\xBB\n", 3},
                                                    {"\xC3"
                                                     "a",
                                                     1},
                                                    {"a", 1},
                                                    {"\xBF\xBF", 1},
                                                    {"", 0}};
    for (const auto& [text, length] : cases) EXPECT_EQ(ColorTxt::sequenceLength(text, 0), length) << text;
}

TEST_F(ColorTxtTest, ALineFeedInsideAMalformedSequenceStillBreaksTheLine) {
    // 0xF7 claims four bytes but only 0xBA continues it, so the sequence ends after two. The line
    // feed is then read as a character of its own; taking four bytes blindly would swallow it
    // together with the "b".
    EXPECT_EQ(lines(show("[a\xF7\xBA\nb]", 10)), (Lines{{"a\xF7\xBA"}, {"b"}}));
}

TEST_F(ColorTxtTest, ANewTextReplacesTheOldOne) {
    ColorTxt* text = show("[one:1 1 1][two:2 2 2]", 0);
    // The new text has one segment where the old had two, so a label left over from before would
    // show up in the lines.
    text->setShowTxt("[three]");
    EXPECT_EQ(lines(text), (Lines{{"three"}}));
}

// Outlined label ---------------------------------------------------------------------------------------

class ZWLabelTest : public uitest::NodeTest {};

TEST_F(ZWLabelTest, NeverNullAndWithoutCopiesUntilAnOutlineIsEnabled) {
    ZWLabel* label = ZWLabel::create("Hi", "No Such Font Family", 20);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->getString(), "Hi");
    EXPECT_EQ(label->getChildrenCount(), 0u);
    // The copies are made only when an outline is enabled, so callers must expect null before
    // that.
    EXPECT_EQ(label->getOutLineCopy(0), nullptr);
    // Even an empty text with no font name and a size of 0 gives a label.
    EXPECT_NE(ZWLabel::create("", "", 0), nullptr);
}

TEST_F(ZWLabelTest, FourCopiesInTheOutlineColourSitAroundTheCentre) {
    ZWLabel* label = ZWLabel::create("Hi", "", 20);
    // Cascading is switched on first to show that enabling the outline switches it off. Otherwise
    // the label's own colour would tint the copies.
    label->setCascadeColorEnabled(true);
    label->ZWEnabelOutLine(engine::Color4B(10, 20, 30, 40), 2);
    EXPECT_FALSE(label->isCascadeColorEnabled());
    ASSERT_EQ(label->getChildrenCount(), 4u);
    // A fixed size replaces the measured one, so the expected positions do not depend on the font.
    // The copies are then placed again from the new size.
    label->setContentSize({100, 30});
    label->upOutLinePos();
    // The centre is (50, 15) and the outline width is 2, so the copies sit above, below, to the
    // right and to the left, in this order of index.
    const Vec2 expected[] = {{50, 17}, {50, 13}, {52, 15}, {48, 15}};
    for (size_t index = 0; index < 4; ++index) {
        engine::Label* copy = label->getOutLineCopy(index);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->getPosition(), expected[index]) << index;
        EXPECT_EQ(copy->getColor(), Color3B({10, 20, 30}));
        // The negative order draws the copies before the label's own text, so they show only
        // around its edges.
        EXPECT_EQ(copy->getLocalZOrder(), -1);
        EXPECT_EQ(copy->getString(), "Hi");
        EXPECT_EQ(copy->getHorizontalAlignment(), engine::TextHAlignment::Center);
    }
    // Enabling again replaces the copies.
    label->ZWEnabelOutLine(engine::Color4B(1, 1, 1, 255), 3);
    EXPECT_EQ(label->getChildrenCount(), 4u);
    EXPECT_EQ(label->getOutLineWidth(), 3);
}

TEST_F(ZWLabelTest, TextSizeAndDimensionsFollowToTheCopiesButTheColourDoesNot) {
    ZWLabel* label = ZWLabel::create("Hi", "", 20);
    label->ZWEnabelOutLine(engine::Color4B(0, 0, 0, 255), 2);
    // These setters run after the copies exist, so each one has to pass its value on. The copies
    // are also moved without a call to upOutLinePos.
    label->setString("Hello there");
    label->setSystemFontSize(28);
    label->setDimensions(300, 0);
    label->setColor({255, 0, 0});
    // The size is read only after the last change, as text, font size and dimensions can all alter
    // it.
    engine::Size size = label->getContentSize();
    for (size_t index = 0; index < 4; ++index) {
        engine::Label* copy = label->getOutLineCopy(index);
        EXPECT_EQ(copy->getString(), "Hello there");
        EXPECT_FLOAT_EQ(copy->getSystemFontSize(), 28);
        EXPECT_EQ(copy->getDimensions(), engine::Size(300, 0));
        EXPECT_EQ(copy->getColor(), Color3B::black());
        // The displayed colour includes what a parent passes down, so black here shows that the
        // red of the label does not reach the copies.
        EXPECT_EQ(copy->getDisplayedColor(), Color3B::black());
    }
    // Index 0 is the copy above the centre and index 3 the one to its left, each 2 away.
    EXPECT_EQ(label->getOutLineCopy(0)->getPosition(), Vec2(size.width / 2, size.height / 2 + 2));
    EXPECT_EQ(label->getOutLineCopy(3)->getPosition(), Vec2(size.width / 2 - 2, size.height / 2));
}

// Progress bar -----------------------------------------------------------------------------------------

class ProgressBarWidgetTest : public uitest::NodeTest {};

TEST_F(ProgressBarWidgetTest, BackgroundBarAndLabelWithTheBarsLeftEdgeOnTheBackgrounds) {
    ProgressBarWidget* bar = ProgressBarWidget::create("bg.png", "bar.png");
    ASSERT_EQ(bar->getChildrenCount(), 3u);
    EXPECT_EQ(bar->getChildren()[0], bar->getBackground());
    EXPECT_EQ(bar->getChildren()[1], bar->getBar());
    EXPECT_EQ(bar->getChildren()[2], bar->getLabel());
    EXPECT_EQ(bar->getBar()->getAnchorPoint(), Vec2(0, 0.5f));
    // The background is 100 wide and centred on the node, so its left edge is at -50. The bar is
    // anchored at its own left edge, which lets it grow to the right from there.
    EXPECT_FLOAT_EQ(bar->getBar()->getPositionX(), -50);
    EXPECT_EQ(bar->getLabel()->getString(), "1");
    EXPECT_FLOAT_EQ(bar->getLabel()->getSystemFontSize(), 20);
    EXPECT_EQ(bar->getLabel()->getHorizontalAlignment(), engine::TextHAlignment::Center);
    EXPECT_EQ(bar->getLabel()->getVerticalAlignment(), engine::TextVAlignment::Top);
}

// The width is the full image width times value / max: 2.5 / 4 x 100 = 62.5. With a maximum of 0
// the divisor becomes 1, giving 30 x 100 = 3000, and the text shows that 1 too. Numbers in the
// text keep six significant digits, so 1234567 reads 1.23457e+06.
TEST_F(ProgressBarWidgetTest, TheBarFollowsTheUnclampedRatioAndTheTextShowsValueOverMax) {
    ProgressBarWidget* bar = ProgressBarWidget::create("bg.png", "bar.png");
    struct Case {
        float value;
        float max;
        float width;
        const char* text;
    } const cases[] = {
        {50, 100, 50, "50/100"},
        {0, 100, 0, "0/100"},
        {2.5f, 4, 62.5f, "2.5/4"},
        // A maximum of 0 or below divides by 1; the ratio is not clamped.
        {30, 0, 3000, "30/1"},
        {3, -2, 300, "3/1"},
        {150, 100, 150, "150/100"},
        {1234567, 10000000, 12.345670f, "1.23457e+06/1e+07"},
    };
    // One bar serves all cases. After the width of 0 the next case must still reach 62.5, so the
    // ratio has to apply to the full image width and not to the width shown at the moment.
    for (const Case& c : cases) {
        bar->setProgressWithData(c.value, c.max);
        EXPECT_EQ(bar->getBar()->getTextureRect(), engine::Rect(0, 0, c.width, 20)) << c.text;
        EXPECT_EQ(bar->getLabel()->getString(), c.text);
    }
}

TEST_F(ProgressBarWidgetTest, MissingImagesShowTheErrorImage) {
    // An empty name is treated like a missing file.
    ProgressBarWidget* bar = ProgressBarWidget::create("no/such.png", "");
    engine::Texture2D* error = texture("public/Error.png");
    // Without this check a missing error image would make the comparisons below pass with null on
    // both sides.
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(bar->getBackground()->getTexture(), error);
    EXPECT_EQ(bar->getBar()->getTexture(), error);
}

TEST_F(ProgressBarWidgetTest, FontSizeAndColour) {
    ProgressBarWidget* bar = ProgressBarWidget::create("bg.png", "bar.png");
    bar->setFontSize(26);
    EXPECT_FLOAT_EQ(bar->getLabel()->getSystemFontSize(), 26);
    EXPECT_TRUE(bar->getLabel()->isVisible());
    bar->setTextColor({1, 2, 3});
    EXPECT_EQ(bar->getLabel()->getColor(), Color3B({1, 2, 3}));
    // A font size of 0 hides the label.
    bar->setFontSize(0);
    EXPECT_FALSE(bar->getLabel()->isVisible());
}

}  // namespace
