// The layout reader on fixture files: instances of templates, nesting, the order of layout properties
// after the template's, first-wins user information, the "Error" template, skipped instances and
// includes.
#include <gtest/gtest.h>

#include <string>

#include "ScriptFixtures.h"
#include "tests/support/LogCapture.h"
#include "ui/WidgetScenceXMLparse.h"

namespace {

using uitest::ScriptFilesTest;

class WidgetScenceTest : public ScriptFilesTest {
protected:
    void SetUp() override {
        ScriptFilesTest::SetUp();
        WidgetSkinXMLparse skin("layout_skin.xml");
        // A fatal failure in SetUp makes gtest leave out the test body, so no test runs against a
        // half-filled registry.
        ASSERT_TRUE(skin.ok());
    }
};

// Lists the template's properties first and the instance's own after them, as "key=value".
// Repeated keys are kept, so an override shows up as two entries, and nested widgets are passed
// over.
std::vector<std::string> propertiesOf(const LayoutWidget& widget) {
    std::vector<std::string> result;
    if (widget.info)
        for (const auto& property : widget.info->properties)
            result.push_back(property.key + "=" + property.value);
    for (const LayoutItem& item : widget.items)
        if (item.kind == LayoutItem::Kind::Property) result.push_back(item.key + "=" + item.value);
    return result;
}

TEST_F(WidgetScenceTest, InstancesNestAndAddToTheirTemplates) {
    WidgetScenceXMLparse reader("layout_basic.xml");
    ASSERT_TRUE(reader.ok());
    const LayoutWidget& root = reader.layout();
    // The root stands for the layout itself and not for an instance, so it has no template.
    EXPECT_EQ(root.info, nullptr);
    EXPECT_EQ(root.userInformation().at("Screen"), "demo");
    std::vector<const LayoutWidget*> top = root.widgets();
    ASSERT_EQ(top.size(), 3u);  // Button_Ok, Missing (as Error), Late

    const LayoutWidget& ok = *top[0];
    EXPECT_EQ(ok.name, "Button_Ok");
    EXPECT_EQ(ok.skinTempName, "Btn");
    ASSERT_NE(ok.info, nullptr);
    EXPECT_EQ(ok.info->type, "WidgetButton");
    // Applied in this order, so the layout's Pos overrides the template's.
    EXPECT_EQ(propertiesOf(ok), (std::vector<std::string>{"Pos=1 1", "Pos=5 6", "Visible=true"}));
    // The map merges template and instance: Kind comes from the template, Own from the layout.
    auto info = ok.userInformation();
    EXPECT_EQ(info.at("Kind"), "template");
    EXPECT_EQ(info.at("Own"), "mine");
    auto actions = ok.buttonActions();
    ASSERT_EQ(actions.size(), 2u);
    EXPECT_EQ(actions[0].key + actions[0].value, "HideA");
    EXPECT_EQ(actions[1].key + actions[1].value, "ShowB");

    // The nested instance stands between the properties it was written between.
    ASSERT_EQ(ok.items.size(), 6u);
    EXPECT_EQ(ok.items[4].kind, LayoutItem::Kind::Widget);
    const LayoutWidget& inner = *ok.items[4].widget;
    EXPECT_EQ(inner.name, "Inner");
    EXPECT_EQ(inner.info->name, "Box");
    EXPECT_EQ(propertiesOf(inner), (std::vector<std::string>{"Scale=2"}));
}

TEST_F(WidgetScenceTest, UnknownTemplateUsesTheErrorTemplate) {
    WidgetScenceXMLparse reader("layout_basic.xml");
    const LayoutWidget& missing = *reader.layout().widgets().at(1);
    EXPECT_EQ(missing.name, "Missing");
    // The requested name is kept although info points to another template, so a substitution can
    // still be recognised.
    EXPECT_EQ(missing.skinTempName, "NoSuchTemplate");
    ASSERT_NE(missing.info, nullptr);
    EXPECT_EQ(missing.info->name, "Error");
}

TEST_F(WidgetScenceTest, InstanceThatYieldsNoNodeIsSkippedWithItsContent) {
    // The capture must exist before the reader, because the reader's constructor already parses
    // and logs.
    uitest::LogCapture log;
    WidgetScenceXMLparse reader("layout_basic.xml");
    EXPECT_EQ(log.countStartingWith("layout: widget Off (template \"Switch\") yields no node"), 1u);
    // If only Off's own tags were dropped, UnderOff would surface here as a child of the root.
    for (const LayoutWidget* widget : reader.layout().widgets()) {
        EXPECT_NE(widget->name, "Off");
        EXPECT_NE(widget->name, "UnderOff");
    }
}

TEST_F(WidgetScenceTest, WithoutAnErrorTemplateAnUnknownOneIsSkipped) {
    // This removes what SetUp loaded, the "Error" template included, so an unknown name has
    // nothing to fall back on.
    WidgetSkinRegistry::global().clearWidgetSkin();
    WidgetSkinXMLparse skin("layout_extra_skin.xml");
    WidgetScenceXMLparse reader(WidgetSkinRegistry::global());
    // Lost carries a property of its own; if its content were not skipped too, "Pos=1 1" would end
    // up on Outer.
    ASSERT_TRUE(
        reader.parseBuffer("<L><Widget Name='Outer' SkinTempName='FromInclude'>"
                           "<Widget Name='Lost' SkinTempName='Nope'><Property Key='Pos' Value='1 1'/>"
                           "</Widget><Property Key='Scale' Value='2'/></Widget></L>",
                           "inline"));
    ASSERT_EQ(reader.layout().widgets().size(), 1u);
    const LayoutWidget& outer = *reader.layout().widgets()[0];
    EXPECT_TRUE(outer.widgets().empty());
    // The skipped instance's end did not close Outer: the later property is Outer's.
    EXPECT_EQ(propertiesOf(outer), (std::vector<std::string>{"Scale=2"}));
}

TEST_F(WidgetScenceTest, LoadSkinRegistersTemplatesForLaterInstances) {
    WidgetScenceXMLparse reader("layout_basic.xml");
    // Late's template lies in the included skin, so LoadSkin has to take effect before Late is
    // looked up.
    const LayoutWidget& late = *reader.layout().widgets().at(2);
    ASSERT_NE(late.info, nullptr);
    EXPECT_EQ(late.info->name, "FromInclude");
    EXPECT_EQ(reader.includedFiles(),
              (std::vector<std::string>{uitest::fixtureDir() + "/layout_extra_skin.xml"}));
    EXPECT_EQ(reader.unknownElements(), (std::vector<std::string>{"Frobnicate"}));
}

TEST_F(WidgetScenceTest, MissingFileGivesAnEmptyLayout) {
    // A failed load is reported by ok(), and layout() can still be read.
    WidgetScenceXMLparse reader("no_such_layout.xml");
    EXPECT_FALSE(reader.ok());
    EXPECT_TRUE(reader.layout().items.empty());
}

}  // namespace
