// The skin reader and the template registry on fixture files: templates and their records, copies by
// WidgetSkinChild, first-wins names and user information, elements without a place, shared action
// records, and includes (self, mutual, nested too deep).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "ScriptFixtures.h"
#include "tests/support/LogCapture.h"
#include "ui/WidgetInfo.h"
#include "ui/WidgetSkinXMLparse.h"

namespace {

using uitest::ScriptFilesTest;

// The tests work on the one global registry, so the exact size() checks below hold only if it is
// empty when a test begins.
class WidgetSkinTest : public ScriptFilesTest {
protected:
    WidgetSkinRegistry& registry() { return WidgetSkinRegistry::global(); }
    // Fetches a template as its concrete type. ASSERT macros need a void function, so the checks
    // here are EXPECTs, and a missing or wrongly typed template yields a shared default T that
    // lets the test go on without a null dereference. Otherwise the reference points into the
    // registry and must not be used after clearWidgetSkin().
    template <class T>
    const T& get(const char* name) {
        const WidgetInfo* info = registry().getWidgetInfo(name);
        EXPECT_NE(info, nullptr) << name;
        const T* typed = dynamic_cast<const T*>(info);
        EXPECT_NE(typed, nullptr) << name;
        static const T empty;
        return typed ? *typed : empty;
    }
};

// Gives "key=value" strings and not just keys. Order and repeated keys are preserved, because the
// tests rely on both.
std::vector<std::string> keys(const std::vector<stringKeyValue>& pairs) {
    std::vector<std::string> result;
    for (const auto& pair : pairs) result.push_back(pair.key + "=" + pair.value);
    return result;
}

TEST_F(WidgetSkinTest, TemplateCarriesItsAttributesPropertiesBindingsChildrenAndActions) {
    WidgetSkinXMLparse reader("skin_basic.xml");
    ASSERT_TRUE(reader.ok());
    const WidgetButton& button = get<WidgetButton>("OkButton");
    EXPECT_EQ(button.type, "WidgetButton");
    EXPECT_EQ(button.order, 3);
    EXPECT_EQ(button.normalTexture, "n.png");
    EXPECT_EQ(button.pressTexture, "AutoPress");
    EXPECT_EQ(button.disableTexture, "d.png");
    EXPECT_TRUE(button.useViewMenu);
    EXPECT_EQ(button.text, "OK");
    EXPECT_EQ(button.fontName, "sans");
    EXPECT_EQ(button.fontSize, 22);
    EXPECT_EQ(keys(button.properties), (std::vector<std::string>{"Pos=10 20", "Scale=2"}));
    EXPECT_EQ(button.userInfo.at("Sound"), "click");
    EXPECT_EQ(keys(button.buttonActions), (std::vector<std::string>{"Hide=Panel_A", "Show=Panel_B"}));
    ASSERT_EQ(button.children.size(), 1u);
    const auto* title = dynamic_cast<const WidgetTxt*>(button.children[0].get());
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->name, "Title");
    EXPECT_EQ(title->text, "hello");
    EXPECT_EQ(keys(title->properties), (std::vector<std::string>{"Color=1 2 3"}));

    // Only the top-level actions are counted here. Nested ones hang below their parent: Slide
    // holds the pause, and the pause holds Again.
    ASSERT_EQ(button.actions.size(), 2u);
    const auto* slide = dynamic_cast<const ZWActionMoveTo*>(button.actions[0].get());
    ASSERT_NE(slide, nullptr);
    EXPECT_EQ(slide->name, "Slide");
    EXPECT_TRUE(slide->saveAction);
    EXPECT_TRUE(slide->destX);
    EXPECT_FALSE(slide->destY);
    EXPECT_FLOAT_EQ(slide->pos.x.lower, 100);
    // A top-level action has no parent; a nested one points back to the action that encloses it,
    // as the pause does to Slide below.
    EXPECT_EQ(slide->parent, nullptr);
    ASSERT_EQ(slide->children.size(), 1u);
    const auto* pause = dynamic_cast<const ZWActionWaiteTime*>(slide->children[0].get());
    ASSERT_NE(pause, nullptr);
    EXPECT_EQ(pause->parent, slide);
    // Action numbers are stored as ranges, here from 1 to 2.
    EXPECT_FLOAT_EQ(pause->time.lower, 1);
    EXPECT_FLOAT_EQ(pause->time.upper, 2);
    const auto* again = dynamic_cast<const ZWActionCallAction*>(pause->children.at(0).get());
    ASSERT_NE(again, nullptr);
    // The call refers to its own ancestor. The link is held as a name, not as a pointer, so the
    // tree of records contains no ownership cycle.
    EXPECT_EQ(again->actionParentName, "Slide");
    // findAction searches the nested actions too: Again lies two levels below the top-level Slide.
    EXPECT_EQ(button.findAction("Again"), again);
    EXPECT_EQ(button.actions[1]->kind, "Visible");
    // An unknown element is recorded for the caller and does not make the load fail, as ok() above
    // shows.
    EXPECT_EQ(reader.unknownElements(), (std::vector<std::string>{"UnknownThing"}));
}

TEST_F(WidgetSkinTest, SecondTemplateOfANameIsRefused) {
    uitest::LogCapture log;
    WidgetSkinXMLparse reader("skin_basic.xml");
    EXPECT_EQ(registry().getWidgetInfo("OkButton")->type, "WidgetButton");
    EXPECT_EQ(log.countStartingWith("widget skin: template \"OkButton\" is defined twice"), 1u);
    // The nameless template is not registered either, and its property went nowhere else.
    EXPECT_EQ(registry().getWidgetInfo("", false), nullptr);
}

TEST_F(WidgetSkinTest, WidgetSkinChildCopiesTheTemplateAndAppendsItsOwnElements) {
    WidgetSkinXMLparse reader("skin_basic.xml");
    const WidgetButton& source = get<WidgetButton>("OkButton");
    const WidgetButton& big = get<WidgetButton>("BigButton");
    EXPECT_EQ(big.type, "WidgetButton");
    // The copying element sets its own order, 7 instead of the source's 3, while attributes such
    // as the normal texture come from the source.
    EXPECT_EQ(big.order, 7);
    EXPECT_EQ(big.normalTexture, "n.png");
    // Properties are appended, never merged: the copied Scale=2 stays and Scale=3 follows it, so
    // the later value takes effect when they are applied in order.
    EXPECT_EQ(keys(big.properties), (std::vector<std::string>{"Pos=10 20", "Scale=2", "Scale=3"}));
    EXPECT_EQ(big.userInfo.at("Sound"), "click");
    EXPECT_EQ(big.userInfo.at("Extra"), "x");
    EXPECT_EQ(keys(big.buttonActions),
              (std::vector<std::string>{"Hide=Panel_A", "Show=Panel_B", "Sound=boom"}));
    ASSERT_EQ(big.children.size(), 2u);
    // Child widgets are duplicated, unlike actions. With shared children, a change to one
    // template's child would show in the other.
    EXPECT_NE(big.children[0].get(), source.children[0].get());
    EXPECT_EQ(big.children[0]->name, "Title");
    EXPECT_EQ(big.children[1]->name, "Badge");
    // The source is untouched; the action records are shared, not copied.
    EXPECT_EQ(source.properties.size(), 2u);
    EXPECT_EQ(source.children.size(), 1u);
    EXPECT_EQ(source.userInfo.count("Extra"), 0u);
    EXPECT_EQ(big.actions[0].get(), source.actions[0].get());
}

TEST_F(WidgetSkinTest, CopyOfAnUnknownTemplateIsSkippedWithEverythingInside) {
    WidgetSkinXMLparse reader("skin_basic.xml");
    const WidgetNode& holder = get<WidgetNode>("Holder");
    // Holder has just one child because the copy of the unknown template adds nothing, not even an
    // empty widget.
    ASSERT_EQ(holder.children.size(), 1u);
    // The name comes from the copying element, the type from the copied template.
    EXPECT_EQ(holder.children[0]->name, "Copy");
    EXPECT_EQ(holder.children[0]->type, "WidgetButton");
    // The property after the skipped element still belongs to Holder: the skipped end closed nothing.
    EXPECT_EQ(keys(holder.properties), (std::vector<std::string>{"Visible=false"}));
    // A widget inside the skipped element must not slip out and be registered as a template of its
    // own.
    EXPECT_EQ(registry().getWidgetInfo("GhostChild", false), nullptr);
}

TEST_F(WidgetSkinTest, ElementsOutsideAnyWidgetAreIgnored) {
    uitest::LogCapture log;
    WidgetSkinXMLparse reader("skin_basic.xml");
    // Each kind of stray element has its own message, and a count of exactly one also shows that
    // the reader carries on after each of them.
    EXPECT_EQ(log.countStartingWith("widget skin: Property outside any widget is ignored"), 1u);
    EXPECT_EQ(log.countStartingWith("widget skin: UserInfo outside any widget is ignored"), 1u);
    EXPECT_EQ(log.countStartingWith("widget skin: Action outside any widget is ignored"), 1u);
    EXPECT_EQ(log.countStartingWith("widget skin: action MoveBy outside any widget is ignored"), 1u);
    // The widget nested in the ignored action went with it.
    EXPECT_EQ(registry().getWidgetInfo("InsideStrayAction", false), nullptr);
    EXPECT_EQ(registry().size(), 3u);  // OkButton, BigButton, Holder
}

TEST_F(WidgetSkinTest, ActionRecordsAreFreedOnceWhenTheLastTemplateGoes) {
    // A weak_ptr watches the record without owning it, so it does not add to the count checked
    // below.
    std::weak_ptr<const ZWActionInfo> action;
    {
        // The reader is still alive when the count is taken, so a count of three shows that it
        // holds no reference of its own. After the block, clearing the registry must release the
        // last owners.
        WidgetSkinXMLparse reader("skin_basic.xml");
        action = registry().getWidgetInfo("OkButton")->actions[0];
        // OkButton, BigButton and Holder's Copy share it.
        EXPECT_EQ(action.use_count(), 3);
    }
    registry().clearWidgetSkin();
    EXPECT_TRUE(action.expired());
    EXPECT_EQ(registry().size(), 0u);
}

TEST_F(WidgetSkinTest, EveryTypeReadsItsCreationAttributes) {
    WidgetSkinXMLparse reader("skin_types.xml");
    ASSERT_TRUE(reader.ok());
    // There are 19 widget types with one template each, and WidgetImagic has two more,
    // tImagicPlain and tImagicBad.
    EXPECT_EQ(registry().size(), 21u);
    EXPECT_EQ(get<WidgetNode>("tNode").type, "WidgetNode");
    EXPECT_EQ(get<WidgetNodeUI>("tNodeUI").type, "WidgetNodeUI");
    const auto& imagic = get<WidgetImagic>("tImagic");
    EXPECT_EQ(imagic.texture.file, "a.png");
    EXPECT_TRUE(imagic.texture.useRect);
    EXPECT_EQ(imagic.texture.rect, engine::Rect(1, 2, 3, 4));
    EXPECT_TRUE(imagic.usePixWidth);
    EXPECT_EQ(get<WidgetImagic>("tImagicPlain").texture.file, "a.png");
    EXPECT_FALSE(get<WidgetImagic>("tImagicPlain").texture.useRect);
    // An unusable texture text leaves the file name empty, but the template is registered all the
    // same.
    EXPECT_EQ(get<WidgetImagic>("tImagicBad").texture.file, "");
    const auto& txt = get<WidgetTxt>("tTxt");
    EXPECT_EQ(txt.text, "t");
    EXPECT_EQ(txt.fontSize, 12);
    EXPECT_EQ(txt.dimensions, engine::Size());
    EXPECT_EQ(get<WidgetColorTxt>("tColorTxt").dimensions, engine::Size(200, 40));
    const auto& atlas = get<WidgetTxtAtlas>("tAtlas");
    EXPECT_EQ(atlas.texture, "digits.png");
    EXPECT_EQ(atlas.width, 20);
    EXPECT_EQ(atlas.height, 30);
    EXPECT_EQ(atlas.startChar, 48);
    EXPECT_TRUE(atlas.actionNum);
    const auto& edit = get<WidgetEdit>("tEdit");
    EXPECT_EQ(edit.backTexture, "b.png");
    EXPECT_EQ(edit.text, "name");
    EXPECT_EQ(edit.size, engine::Size(300, 50));
    EXPECT_EQ(get<WidgetCheckBox>("tCheck").selectTexture, "s.png");
    EXPECT_EQ(get<WidgetSelectBox>("tSelect").unSelectTexture, "u.png");
    EXPECT_FALSE(get<WidgetSelectBox>("tSelect").flag);
    EXPECT_EQ(get<WidgetProgressBar>("tBar").barTexture, "r.png");
    EXPECT_EQ(get<WidgetProgressBar>("tBar").fontSize, 15);
    EXPECT_EQ(get<WidgetProgressTimer>("tTimer").texture, "t.png");
    const auto& sider = get<WidgetSider>("tSider");
    EXPECT_EQ(sider.pressTexture, "p.png");
    EXPECT_FLOAT_EQ(sider.maxValue, 100);
    EXPECT_FLOAT_EQ(sider.maxPosY, 250.5f);
    EXPECT_TRUE(sider.moveByX);
    EXPECT_EQ(get<Widget9Sprite>("t9").insetsRect, engine::Rect(1, 2, 3, 4));
    EXPECT_EQ(get<Widget9Sprite>("t9").size, engine::Size(80, 60));
    EXPECT_EQ(get<WidgetList>("tList").type, "WidgetList");
    EXPECT_EQ(get<WidgetAnimation>("tAnim").plistFile, "a.plist");
    const auto& panle = get<WidgetPanle>("tPanle");
    EXPECT_EQ(panle.size, engine::Size(1280, 720));
    EXPECT_EQ(panle.color, (engine::Color3B{10, 20, 30}));
    EXPECT_EQ(get<WidgetSwitch_Button>("tSwitch").type, "WidgetSwitch_Button");
    EXPECT_EQ(get<WidgetLayout>("tLayout").type, "WidgetLayout");
    EXPECT_EQ(get<WidgetClipper>("tClipper").size, engine::Size(50, 60));
}

TEST_F(WidgetSkinTest, CopyAllKeepsTheDynamicTypeOfEveryRecord) {
    WidgetSkinXMLparse reader("skin_types.xml");
    // The copy is made through a base pointer. A copy sliced to WidgetInfo would fail the cast
    // below and lose maxPosY, which belongs to the derived record.
    std::unique_ptr<WidgetInfo> copy = registry().getWidgetInfo("tSider")->copyAll();
    const auto* sider = dynamic_cast<const WidgetSider*>(copy.get());
    ASSERT_NE(sider, nullptr);
    EXPECT_FLOAT_EQ(sider->maxPosY, 250.5f);
}

TEST_F(WidgetSkinTest, SelfAndMutualIncludesAreSkipped) {
    uitest::LogCapture log;
    WidgetSkinXMLparse reader("skin_include_self.xml");
    // SelfAfter shows that a refused include is merely passed over: the rest of the file is still
    // read.
    for (const char* name : {"SelfBefore", "Other", "SelfAfter"})
        EXPECT_NE(registry().getWidgetInfo(name, false), nullptr) << name;
    // Two refusals are expected: one where the file includes itself directly, one where the other
    // file includes it back.
    EXPECT_EQ(log.countStartingWith("widget skin: " + uitest::fixtureDir() +
                                    "/skin_include_self.xml includes itself"),
              2u);
    // Only includes that were carried out are listed; neither the refused ones nor the starting
    // file appear.
    EXPECT_EQ(reader.includedFiles(),
              (std::vector<std::string>{uitest::fixtureDir() + "/skin_include_other.xml"}));
}

TEST_F(WidgetSkinTest, IncludesNestAtMostSixteenDeep) {
    // The process id in the directory name keeps test processes running at the same time out of
    // each other's files.
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("mj-ui-skins-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // Each file defines one template and then includes the next. Twenty files reach well past the
    // limit, so it is the depth check that ends the chain and not a missing file.
    for (int i = 0; i < 20; ++i) {
        std::ofstream out(dir / ("chain" + std::to_string(i) + ".xml"));
        out << "<Skin><WidgetNode Name=\"T" << i << "\"/><LoadSkin Skin=\"chain" << i + 1
            << ".xml\"/></Skin>";
    }
    // The chain files refer to each other by bare name, so their directory has to be the search
    // path before the reader starts.
    engine::FileUtils::instance().setSearchPaths({dir.string()});
    uitest::LogCapture log;
    WidgetSkinXMLparse reader("chain0.xml");
    // The starting file counts as the first level: chain0 to chain15 make sixteen, and chain16 is
    // refused. As it is never opened, the message appears only once.
    EXPECT_NE(registry().getWidgetInfo("T15", false), nullptr);
    EXPECT_EQ(registry().getWidgetInfo("T16", false), nullptr);
    EXPECT_EQ(log.countStartingWith("widget skin: includes nest deeper than 16"), 1u);
    // The checks above are EXPECTs, which do not leave the test on failure, so this cleanup is
    // still reached.
    std::filesystem::remove_all(dir);
}

TEST_F(WidgetSkinTest, CopiesThatWouldDoubleBeyondTheRecordCapAreSkipped) {
    // Every template holds two copies of the one before it, so Tn has 2^(n+1) - 1 records: 1, 3, 7
    // and so on. Without a cap, T24 alone would need 33,554,431 records from a very short markup.
    std::string skin = "<Skin><WidgetNode Name='T0'/>";
    for (int i = 1; i <= 24; ++i) {
        std::string previous = "T" + std::to_string(i - 1);
        skin += "<WidgetNode Name='T" + std::to_string(i) + "'><WidgetSkinChild Name='a' SkinTempName='" +
                previous + "'/><WidgetSkinChild Name='b' SkinTempName='" + previous + "'/></WidgetNode>";
    }
    skin += "</Skin>";
    uitest::LogCapture log;
    WidgetSkinXMLparse reader(registry());
    // Refused copies are logged but do not count as a parse failure.
    EXPECT_TRUE(reader.parseBuffer(skin, "doubling"));
    EXPECT_GE(log.countStartingWith("widget skin: copying \"T"), 1u);
    size_t total = 0;
    for (int i = 0; i <= 24; ++i) {
        // Templates may be missing once the cap is reached, so absent names are passed over in the
        // sum.
        if (const WidgetInfo* info = registry().getWidgetInfo("T" + std::to_string(i), false))
            total += info->recordCount();
    }
    // The cap limits the sum over all templates, not the size of a single one.
    EXPECT_LE(total, WidgetSkinXMLparse::kMaximumRecords);
    // Full copies while the budget lasts, then the copies are refused.
    EXPECT_EQ(registry().getWidgetInfo("T13")->recordCount(), (size_t(1) << 14) - 1);
    // T24 is absent altogether, not merely registered without its two copies.
    EXPECT_EQ(registry().getWidgetInfo("T24", false), nullptr);
}

// Copies of deep templates inside deep templates would nest far beyond what the markup itself can; every
// tree built from them is walked recursively, so a widget that would pass the nesting cap is skipped.
TEST_F(WidgetSkinTest, CopiesThatWouldNestBeyondTheCapAreSkipped) {
    constexpr size_t kCap = WidgetSkinXMLparse::kMaximumNesting;
    // Builds a template of the given number of levels, the outermost widget included, hence the
    // loops from 1. The copy goes into the innermost widget, so its depth adds to the full depth
    // of the chain.
    auto chain = [](const std::string& name, size_t levels, const std::string& copied) {
        std::string markup = "<WidgetNode Name='" + name + "'>";
        for (size_t i = 1; i < levels; ++i) markup += "<WidgetNode>";
        if (!copied.empty()) markup += "<WidgetSkinChild Name='c' SkinTempName='" + copied + "'/>";
        for (size_t i = 1; i < levels; ++i) markup += "</WidgetNode>";
        return markup + "</WidgetNode>";
    };
    uitest::LogCapture log;
    WidgetSkinXMLparse reader(registry());
    // With a cap of 256, Half has 128 levels. Full reaches 128 + 128 = 256, which is just allowed;
    // Over would reach 129 + 128 = 257. Plain tries 257 levels without any copy. Half comes first
    // so that it is registered when the others copy it.
    EXPECT_TRUE(reader.parseBuffer("<Skin>" + chain("Half", kCap / 2, "") + chain("Full", kCap / 2, "Half") +
                                       chain("Over", kCap / 2 + 1, "Half") + chain("Plain", kCap + 1, "") +
                                       "</Skin>",
                                   "deep"));
    EXPECT_EQ(registry().getWidgetInfo("Full")->nestingDepth(), kCap);
    // The copy that would pass the cap is left out; what encloses it stays.
    EXPECT_EQ(registry().getWidgetInfo("Over")->nestingDepth(), kCap / 2 + 1);
    // The cap also holds for plain markup: the 257th level is dropped and the 256 around it
    // remain.
    EXPECT_EQ(registry().getWidgetInfo("Plain")->nestingDepth(), kCap);
    // Only Over's copy is counted here; Plain goes too deep with a WidgetNode, not with a
    // WidgetSkinChild.
    EXPECT_EQ(log.countStartingWith("widget skin: WidgetSkinChild would nest widgets deeper than 256 levels"),
              1u);
}

TEST_F(WidgetSkinTest, ActionKindsReadTheirParameters) {
    WidgetSkinXMLparse reader(registry());
    ASSERT_TRUE(reader.parseBuffer(
        "<S><WidgetNode Name='N'>"
        "<SplineTo Name='s' Time='2' Tension='0.5' Pos0='0 0' Pos1='10 20:30 40' Pos3='9 9' Repeat='true'/>"
        "<CreateWidget WidgetName='Star' RootNode='1' OffectPos='5 -5'/>"
        "<SetImage ImageFile='Key:Head'/>"
        "<CallAction OtherNodeName='a' SelfActionName='b' OtherActionName='c' ActionParentName='d'/>"
        "<MoveToBySpd MoveSpd='Key:Speed' Pos='1 2' DestY='True'/>"
        "<EmptyAction Name='group'><SetAple Aple='0.5'/><RotaBy Time='1' Rota='90'/></EmptyAction>"
        "</WidgetNode></S>",
        "actions"));
    const WidgetInfo* node = registry().getWidgetInfo("N");
    // SetAple and RotaBy are not among the six, as they belong to the EmptyAction around them.
    ASSERT_EQ(node->actions.size(), 6u);
    // A cast to a reference throws std::bad_cast if the record has another type, so the test fails
    // without a separate null check.
    const auto& spline = dynamic_cast<const ZWActionSplineTo&>(*node->actions[0]);
    EXPECT_TRUE(spline.repeat);
    // The markup gives no such attribute, so the flag stays false.
    EXPECT_FALSE(spline.saveAction);
    ASSERT_EQ(spline.points.size(), 2u);  // Pos2 is absent, so Pos3 is not read
    // In "10 20:30 40" the point before the colon gives the lower bounds and the one after it the
    // upper bounds, so x runs from 10 to 30.
    EXPECT_FLOAT_EQ(spline.points[1].x.lower, 10);
    EXPECT_FLOAT_EQ(spline.points[1].x.upper, 30);
    EXPECT_FLOAT_EQ(spline.tension.lower, 0.5f);
    const auto& create = dynamic_cast<const ZWActionCreateWidget&>(*node->actions[1]);
    EXPECT_EQ(create.widgetName, "Star");
    // Flags are accepted as "1" here, as "true" for Repeat above and as "True" for DestY below.
    EXPECT_TRUE(create.rootNode);
    // The markup attribute is spelled OffectPos, while the field is offsetPos.
    EXPECT_EQ(create.offsetPos, engine::Vec2(5, -5));
    // The "Key:" prefix marks a reference: what follows it is stored in key, as with "Key:Speed"
    // below.
    EXPECT_EQ(dynamic_cast<const ZWActionSetImage&>(*node->actions[2]).imageFile.key, "Head");
    const auto& call = dynamic_cast<const ZWActionCallAction&>(*node->actions[3]);
    // Each field has a different letter, so two attributes read into each other's fields would
    // change the joined string.
    EXPECT_EQ(call.otherNodeName + call.selfActionName + call.otherActionName + call.actionParentName,
              "abcd");
    const auto& bySpeed = dynamic_cast<const ZWActionMoveToBySpd&>(*node->actions[4]);
    EXPECT_EQ(bySpeed.moveSpeed.key, "Speed");
    EXPECT_TRUE(bySpeed.destY);
    const ZWActionInfo& group = *node->actions[5];
    EXPECT_EQ(group.kind, "EmptyAction");
    ASSERT_EQ(group.children.size(), 2u);
    EXPECT_EQ(group.children[0]->kind, "SetAple");
    EXPECT_EQ(group.children[1]->kind, "RotaBy");
    // Comparing addresses shows that findAction returns the stored record and not a copy.
    EXPECT_EQ(node->findAction("group"), &group);
}

TEST_F(WidgetSkinTest, TextureInfoSyntax) {
    struct Case {
        const char* text;
        const char* file;
        bool useRect;
        engine::Rect rect;
    };
    // A single colon sets useRect even when the numbers are incomplete: "a.png:1 2" gives a
    // default rectangle, not one starting at 1 2. With two colons the whole text is rejected, file
    // name included.
    for (const Case& c :
         {Case{"a.png", "a.png", false, {}}, Case{"a.png:1 2 3 4", "a.png", true, {1, 2, 3, 4}},
          Case{"a.png:1 2", "a.png", true, {}}, Case{"a:b:c", "", false, {}}, Case{"", "", false, {}}}) {
        TextureInfo info = parseTextureInfo(c.text);
        // The input text is added to the message because all cases share these lines, and a
        // failure would otherwise not tell which one it was.
        EXPECT_EQ(info.file, c.file) << c.text;
        EXPECT_EQ(info.useRect, c.useRect) << c.text;
        EXPECT_EQ(info.rect, c.rect) << c.text;
    }
}

TEST_F(WidgetSkinTest, MissingFileRegistersNothing) {
    WidgetSkinXMLparse reader("no_such_skin.xml");
    EXPECT_FALSE(reader.ok());
    // A failed load leaves no template behind, not even an empty one.
    EXPECT_EQ(registry().size(), 0u);
}

}  // namespace
