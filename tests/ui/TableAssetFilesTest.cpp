// Every file the mahjong table names by pattern rather than by a texture attribute exists and decodes: the
// card faces of every byte a seat may show under each "Imagic" and "MingImagic" prefix of the shipped
// skins and layouts (and "00", the back), the dice under "SaiZiNode"'s base, every user value naming a
// picture (status words, animations, settlement titles), the names the table code composes itself (the
// bao faces, the discard arrow, the default head) and the two bitmap fonts with their pages. (Files named
// by texture attributes are AssetLayoutBuildTest's part.)
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/FileUtils.h"
#include "engine/render/BMFont.h"
#include "engine/render/Image.h"
#include "engine/xml/SaxParser.h"

namespace {

std::string assetsDir() {
    const char* dir = std::getenv("MJ_SOURCE_DIR");
    return std::string(dir && *dir ? dir : ".") + "/assets";
}

// Every card byte a seat may be given: three suits and the honours with values 1..9, and the flower
// range 0x41..0x58 (whose low nibble runs past 9, so its names reach three digits).
std::vector<int> cardBytes() {
    std::vector<int> cards;
    for (int colour = 0; colour < 4; ++colour)
        for (int value = 1; value <= 9; ++value) cards.push_back(colour << 4 | value);
    for (int card = 0x41; card <= 0x58; ++card) cards.push_back(card);
    return cards;
}

// The table's name rule for a card picture: (colour + 1) then the value, in decimal; 0 is "00".
std::string cardFile(const std::string& prefix, int card) {
    if (card <= 0) return prefix + "00.png";
    return prefix + std::to_string((card >> 4) + 1) + std::to_string(card & 0x0F) + ".png";
}

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool namesPicture(const std::string& value) {
    return endsWith(value, ".png") || endsWith(value, ".jpg");
}

// The user values of every widget and template in the shipped skins and layouts, with the Name of the
// element that holds them and the templates that widgets called "SaiZiNode" are made from.
struct UserValues : engine::SaxDelegate {
    struct Entry {
        std::string file;
        std::string owner;
        std::string key;
        std::string value;
    };
    void startElement(std::string_view element, const engine::SaxAttributes& attributes) override {
        if (element == "UserInfo") {
            entries.push_back({file, owners.empty() ? std::string() : owners.back(),
                               std::string(attributes.value("Key")), std::string(attributes.value("Value"))});
        }
        std::string name(attributes.value("Name"));
        if (name == "SaiZiNode" && !attributes.value("SkinTempName").empty())
            diceTemplates.insert(std::string(attributes.value("SkinTempName")));
        owners.push_back(name);
    }
    void endElement(std::string_view) override { owners.pop_back(); }

    std::string file;
    std::vector<std::string> owners;
    std::vector<Entry> entries;
    std::set<std::string> diceTemplates;
};

UserValues readUserValues() {
    UserValues values;
    engine::SaxParser parser;
    parser.setDelegate(&values);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(assetsDir() + "/Script")) {
        if (!entry.is_regular_file() || entry.path().extension() != ".xml") continue;
        values.file = std::filesystem::relative(entry.path(), assetsDir()).string();
        values.owners.clear();
        EXPECT_TRUE(parser.parseFile(entry.path().string())) << values.file;
    }
    return values;
}

// Empty when the file exists under the assets folder and decodes to a picture with pixels, else why not.
std::string pictureFault(const std::string& file) {
    const std::string path = assetsDir() + "/" + file;
    if (!std::filesystem::is_regular_file(path)) return file + " is missing";
    engine::Image image;
    if (!image.initWithImageFile(path) || image.empty()) return file + " does not decode";
    return {};
}

void expectPicture(const std::string& file, const std::string& namedBy) {
    const std::string fault = pictureFault(file);
    EXPECT_TRUE(fault.empty()) << namedBy << ": " << fault;
}

// One failure per prefix, listing every face it lacks.
void expectCardFaces(const std::string& prefix, const std::string& namedBy) {
    std::vector<int> cards = cardBytes();
    cards.insert(cards.begin(), 0);
    std::string faults;
    for (int card : cards) {
        const std::string fault = pictureFault(cardFile(prefix, card));
        if (!fault.empty()) faults += "\n  " + fault;
    }
    EXPECT_TRUE(faults.empty()) << namedBy << " names the card prefix " << prefix << ":" << faults;
}

class TableAssetFilesTest : public ::testing::Test {
protected:
    void SetUp() override { engine::FileUtils::instance().setSearchPaths({assetsDir()}); }
    void TearDown() override { engine::FileUtils::instance().setSearchPaths({}); }
};

// Names the table code builds itself, whatever the layouts hold.
TEST_F(TableAssetFilesTest, EveryNameTheTableComposesExists) {
    expectCardFaces("GameKXMJ/2/mingmah_", "the bao display");
    // The settlement's bao of card 0 takes the digits 1 and 0: the blank card.
    expectPicture("GameKXMJ/2/mingmah_10.png", "the settlement's bao");
    expectPicture("GameKXMJ/Tips.png", "the discard arrow");
    expectPicture("Head/Head0.png", "the default head");
    for (int frame = 1; frame <= 7; ++frame)
        expectPicture("Animation/LuYinDongHua/" + std::to_string(frame) + ".png", "the recording animation");
}

// The card pictures are palette PNGs whose entries carry alpha: the decoder must keep the transparent
// corners and the soft edges, not reduce them to one colour key.
TEST_F(TableAssetFilesTest, APaletteCardKeepsItsCornersAndSoftEdges) {
    engine::Image card;
    ASSERT_TRUE(card.initWithImageFile("GameKXMJ/0/shou_11.png"));
    EXPECT_EQ(card.pixelAt(0, 0) & 0xFF, 0u);
    EXPECT_EQ(card.pixelAt(card.width() / 2, card.height() / 2) & 0xFF, 0xFFu);
    int soft = 0;
    for (int y = 0; y < card.height(); ++y) {
        for (int x = 0; x < card.width(); ++x) {
            std::uint32_t alpha = card.pixelAt(x, y) & 0xFF;
            soft += alpha > 0 && alpha < 0xFF;
        }
    }
    EXPECT_GT(soft, 8);
}

TEST_F(TableAssetFilesTest, EveryBitmapFontReadsWithItsPageAndDigits) {
    for (const std::string font : {"fnt/jishiqi.fnt", "fnt/jushu.fnt"}) {
        SCOPED_TRACE(font);
        std::optional<engine::BMFontDescription> description = engine::BMFontParser::parseFile(font);
        ASSERT_TRUE(description.has_value());
        engine::Image page;
        ASSERT_TRUE(page.initWithImageFile("fnt/" + description->pageFile));
        EXPECT_EQ(page.width(), description->scaleWidth);
        EXPECT_EQ(page.height(), description->scaleHeight);
        for (char32_t digit = U'0'; digit <= U'9'; ++digit) {
            auto glyph = description->glyphs.find(digit);
            ASSERT_NE(glyph, description->glyphs.end()) << static_cast<char>(digit);
            EXPECT_GT(glyph->second.rect.size.width, 0);
            EXPECT_GT(glyph->second.xAdvance, 0);
            // The glyph's cell is not empty on the page.
            bool inked = false;
            const engine::Rect& rect = glyph->second.rect;
            for (int y = static_cast<int>(rect.origin.y); y < rect.origin.y + rect.size.height && !inked; ++y)
                for (int x = static_cast<int>(rect.origin.x); x < rect.origin.x + rect.size.width && !inked;
                     ++x)
                    inked = (page.pixelAt(x, y) & 0xFF) != 0;
            EXPECT_TRUE(inked) << static_cast<char>(digit);
        }
    }
}

// "Imagic" and "MingImagic" are card prefixes (SaiZiNode's "Imagic" is the dice base); any other user value
// ending in a picture extension names that picture.
TEST_F(TableAssetFilesTest, EveryPictureAUserValueNamesExists) {
    UserValues values = readUserValues();
    std::set<std::string> prefixes;
    std::set<std::string> diceBases;
    for (const UserValues::Entry& entry : values.entries) {
        const std::string namedBy = entry.file + " (" + entry.owner + " " + entry.key + ")";
        if (namesPicture(entry.value)) {
            expectPicture(entry.value, namedBy);
        } else if (entry.key == "Imagic" &&
                   (entry.owner == "SaiZiNode" || values.diceTemplates.count(entry.owner))) {
            diceBases.insert(entry.value);
            for (int face = 1; face <= 6; ++face)
                expectPicture(entry.value + std::to_string(face) + ".png", namedBy);
        } else if ((entry.key == "Imagic" || entry.key == "MingImagic") && !entry.value.empty()) {
            if (prefixes.insert(entry.value).second) expectCardFaces(entry.value, namedBy);
        }
    }
    // The table's layout names its seats' faces and its dice by these patterns.
    if (std::filesystem::exists(assetsDir() + "/Script/KXMJ/GameScence.xml")) {
        EXPECT_FALSE(prefixes.empty());
        EXPECT_FALSE(diceBases.empty());
    }
}

}  // namespace
