// Property-list and BMFont readers: the values they produce, and malformed documents refused with a log
// line (never a crash).
#include <gtest/gtest.h>

#include "engine/render/BMFont.h"
#include "engine/render/PropertyList.h"
#include "tests/engine/render/RenderTestSupport.h"

namespace {

using engine::BMFontParser;
using engine::PlistValue;
using engine::PropertyList;

TEST(PropertyListTest, ReadsEveryValueKind) {
    std::optional<PlistValue> root = PropertyList::parse(R"(<?xml version="1.0"?>
<plist version="1.0"><dict>
  <key>name</key><string>sheet &amp; co</string>
  <key>count</key><integer>-42</integer>
  <key>scale</key><real>0.5</real>
  <key>yes</key><true/>
  <key>no</key><false/>
  <key>list</key><array><integer>1</integer><string>two</string><dict/></array>
  <key>when</key><date>2020-01-01T00:00:00Z</date>
</dict></plist>)");
    ASSERT_TRUE(root);
    ASSERT_TRUE(root->isDictionary());
    EXPECT_EQ(root->find("name")->asString(), "sheet & co");
    EXPECT_EQ(root->find("count")->asInteger(), -42);
    EXPECT_DOUBLE_EQ(root->find("scale")->asDouble(), 0.5);
    EXPECT_TRUE(root->find("yes")->asBool());
    // The argument is what asBool() falls back on; with true there, a false can only have come
    // from the document.
    EXPECT_FALSE(root->find("no")->asBool(true));
    const PlistValue* list = root->find("list");
    ASSERT_TRUE(list && list->isArray());
    ASSERT_EQ(list->items().size(), 3u);
    EXPECT_EQ(list->items()[1].asString(), "two");
    EXPECT_TRUE(list->items()[2].isDictionary());
    // A date is kept as its text, not turned into a time value.
    EXPECT_EQ(root->find("when")->asString(), "2020-01-01T00:00:00Z");
    EXPECT_EQ(root->find("missing"), nullptr);
    // Numbers written as strings (as some sheet writers do) read as numbers.
    EXPECT_EQ(PlistValue::string("12").asInteger(), 12);
    // Text that is no number gives the caller's fallback instead of an error.
    EXPECT_EQ(PlistValue::string("x").asInteger(7), 7);
}

// The cases pin down what the reader insists on: one plist element with exactly one value in it,
// keys and values in turn inside a dict, numbers that parse whole and fit their type, known
// elements, and no entity declarations. A breach refuses the whole document instead of returning
// what was read so far.
TEST(PropertyListTest, RefusesMalformedDocuments) {
    const char* const kCases[] = {
        "",
        "not xml at all",
        "<plist><dict><key>a</key></dict></plist>",                                // key without value
        "<plist><dict><string>a</string></dict></plist>",                          // value without key
        "<plist><dict><key>a</key><key>b</key></dict></plist>",                    // two keys
        "<plist><integer>12x</integer></plist>",                                   // unreadable integer
        "<plist><integer>99999999999999999999999</integer></plist>",               // out of range
        "<plist><real>nan</real></plist>",                                         // not finite
        "<plist><widget/></plist>",                                                // unknown element
        "<plist><string>a<string>b</string></string></plist>",                     // element inside a value
        "<plist><string>a</string><string>b</string></plist>",                     // two roots
        "<plist><key>a</key></plist>",                                             // key outside a dict
        "<plist><plist/></plist>",                                                 // nested plist
        "<plist><dict><key>a</key><string>b</string>",                             // truncated
        "<!DOCTYPE x [<!ENTITY e \"boom\">]><plist><string>&e;</string></plist>",  // entity declaration
        "<plist></plist>",                                                         // no value
    };
    for (const char* document : kCases) {
        // The parse runs inside capturedLog(), which returns what was logged meanwhile, so the
        // result and the log line are checked for the same call.
        std::string log =
            rendertest::capturedLog([&] { EXPECT_FALSE(PropertyList::parse(document, "case")) << document; });
        EXPECT_FALSE(log.empty()) << "no log line for: " << document;
    }
}

TEST(PropertyListTest, ReadsBraceTexts) {
    engine::Rect rect;
    EXPECT_TRUE(engine::parsePlistRect("{{1,2},{30,40}}", rect));
    EXPECT_EQ(rect, engine::Rect(1, 2, 30, 40));
    engine::Vec2 point;
    // Blanks around the numbers, signs and fractions are accepted.
    EXPECT_TRUE(engine::parsePlistPoint("{ -1.5 , 2 }", point));
    EXPECT_EQ(point, engine::Vec2(-1.5f, 2));
    engine::Size size;
    EXPECT_TRUE(engine::parsePlistSize("{4,5}", size));
    EXPECT_EQ(size, engine::Size(4, 5));
    // The count must match exactly: a rectangle takes four numbers, so three and five are both
    // refused.
    EXPECT_FALSE(engine::parsePlistRect("{{1,2},{30}}", rect));
    EXPECT_FALSE(engine::parsePlistRect("{{1,2},{30,40,50}}", rect));
    EXPECT_FALSE(engine::parsePlistPoint("{a,b}", point));
    EXPECT_FALSE(engine::parsePlistSize("", size));
}

TEST(BMFontTest, ReadsGlyphsKerningAndPage) {
    std::optional<engine::BMFontDescription> font;
    // The font is assigned from inside the lambda, so that both it and the log of its reading can
    // be checked below.
    std::string log = rendertest::capturedLog(
        [&] { font = BMFontParser::parseFile(rendertest::fixturePath("small.fnt")); });
    ASSERT_TRUE(font);
    EXPECT_EQ(font->lineHeight, 20);
    EXPECT_EQ(font->base, 16);
    EXPECT_EQ(font->scaleWidth, 64);
    EXPECT_EQ(font->pageFile, "small.png");
    // Asserted before at(), which would throw on a missing glyph.
    ASSERT_EQ(font->glyphs.count(U'A'), 1u);
    const engine::BMFontGlyph& a = font->glyphs.at(U'A');
    EXPECT_EQ(a.rect, engine::Rect(0, 0, 10, 16));
    EXPECT_EQ(a.xOffset, 1);
    EXPECT_EQ(a.yOffset, 2);
    EXPECT_EQ(a.xAdvance, 12);
    EXPECT_EQ(font->glyphs.count(U'中'), 1u);
    // Kerning belongs to an ordered pair: B after A moves closer by 2, while A after B has no
    // entry and gets 0.
    EXPECT_EQ(font->kerning(U'A', U'B'), -2);
    EXPECT_EQ(font->kerning(U'B', U'A'), 0);
    // 'C' lies partly outside the 64 x 32 page: dropped, and said so.
    EXPECT_EQ(font->glyphs.count(U'C'), 0u);
    // A glyph that does not fit costs only itself; the font as a whole is still accepted.
    EXPECT_NE(log.find("dropped 1 glyphs"), std::string::npos) << log;
}

TEST(BMFontTest, RefusesMalformedFiles) {
    // A font needs both of these lines; the cases leave one out, repeat it, spoil a field or add a
    // bad line after them. Among the rules: a char line may not come before the common line, the
    // page must have id 0, and its file must stay below the font's directory, so neither an
    // absolute path nor one that climbs out with .. is taken.
    const std::string common = "common lineHeight=20 base=16 scaleW=64 scaleH=32 pages=1\n";
    const std::string page = "page id=0 file=\"p.png\"\n";
    const std::string kCases[] = {
        "",
        page,                                                                        // no common
        common,                                                                      // no page
        "common lineHeight=0 base=16 scaleW=64 scaleH=32 pages=1\n" + page,          // zero line height
        "common lineHeight=20 base=16 scaleW=-1 scaleH=32 pages=1\n" + page,         // negative page size
        "common lineHeight=20 base=16 scaleW=64 scaleH=32 pages=2\n" + page,         // two pages
        "common lineHeight=abc base=16 scaleW=64 scaleH=32\n" + page,                // unreadable number
        "common lineHeight=99999999999999999999 base=1 scaleW=1 scaleH=1\n" + page,  // out of range
        common + "page id=1 file=\"p.png\"\n",                                       // page other than 0
        common + page + page,                                                        // page twice
        common + page + "common lineHeight=20 base=16 scaleW=8 scaleH=8 pages=1\n",  // page size changes
        common + "page id=0 file=\"../../etc/passwd\"\n",                            // leaves the directory
        common + "page id=0 file=\"/etc/passwd\"\n",                                 // absolute
        common + "page id=0 file=\"\"\n",                                            // empty
        common + page + "char id=65 x=0 y=0 width=10\n",                             // incomplete char
        page + "char id=65 x=0 y=0 width=1 height=1 xoffset=0 yoffset=0 xadvance=1\n" + common,  // char first
        common + page + "kerning first=65 second=\n",  // incomplete kerning
    };
    for (const std::string& text : kCases) {
        std::string log =
            rendertest::capturedLog([&] { EXPECT_FALSE(BMFontParser::parse(text, "case")) << text; });
        // The name given to parse() turns up in the message, so the log tells which font was
        // refused.
        EXPECT_NE(log.find("BMFont: refused case"), std::string::npos) << text;
    }
}

TEST(BMFontTest, AcceptsQuotedValuesWithSpacesAndCarriageReturns) {
    // The lines end in CR LF here: a carriage return left on the last value would spoil numbers
    // such as pages=1. Blanks inside quotes belong to the value, so "Two Words" does not end after
    // Two. The page lies in a subdirectory, which is allowed, where leaving the font's directory
    // is not.
    std::optional<engine::BMFontDescription> font = BMFontParser::parse(
        "info face=\"Two Words\" size=12\r\ncommon lineHeight=14 base=11 scaleW=8 scaleH=8 pages=1\r\n"
        "page id=0 file=\"sub dir/page.png\"\r\n"
        "char id=97 x=0 y=0 width=4 height=4 xoffset=0 yoffset=0 xadvance=5 page=0\r\n");
    ASSERT_TRUE(font);
    EXPECT_EQ(font->pageFile, "sub dir/page.png");
    // Glyphs are keyed by code point: id=97 is 'a'.
    EXPECT_EQ(font->glyphs.at(U'a').xAdvance, 5);
}

}  // namespace
