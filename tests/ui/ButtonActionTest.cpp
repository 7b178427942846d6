// Release routing and the button-action keywords, on layouts built from markup: callbacks by widget name,
// bindings against the layout root, every keyword, and the layout builder's instance rules.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "WidgetFixture.h"
#include "engine/widgets/Button.h"
#include "tests/support/LogCapture.h"
#include "ui/ProgressBarWidget.h"
#include "ui/SliderMenu.h"

namespace {

using engine::Node;
using uitest::WidgetTest;

// Each test registers templates, builds widgets from them under root, releases a button and then
// reads positions, visibility and user info back from the tree. A release goes from
// ButtonReleaseEx, or from a simulated tap, to the callbacks registered under the widget's name
// and then to the key and value bindings stored in the widget's record. Templates have to be
// registered before the layout that names them is read. Callbacks and templates live in the
// WidgetManager and registry singletons, while root and the backend come from the base fixture.
class ButtonActionTest : public WidgetTest {
protected:
    // The base SetUp runs first because skin() works on what it prepares. Panel's saved actions
    // each set a different position (11 11, 22 22, 33 33) and its slide ends at 500 0 or 0 0, so
    // the final position alone tells which action ran. Panel has no Pos, so an untouched one reads
    // 0 0.
    void SetUp() override {
        WidgetTest::SetUp();
        skin(R"(
          <WidgetButton Name="Btn" NomalTexture="img/wide.png" PressTexture="AutoPress">
            <Property Key="Pos" Value="100 100"/>
          </WidgetButton>
          <WidgetNode Name="Panel">
            <UserInfo Key="OutPos" Value="500 0"/><UserInfo Key="InPos" Value="0 0"/>
            <UserInfo Key="MoveTime" Value="0.5"/>
            <WidgetNode Name="Inner"/>
            <WaiteTime Name="ActionStart" SaveAction="true" Time="0">
              <SetPos Pos="11 11"/>
            </WaiteTime>
            <WaiteTime Name="ActionEnd" SaveAction="true" Time="0">
              <SetPos Pos="22 22"/>
            </WaiteTime>
            <WaiteTime Name="Jump" SaveAction="true" Time="0">
              <SetPos Pos="33 33"/>
            </WaiteTime>
          </WidgetNode>
          <WidgetButton Name="Plain" NomalTexture="img/wide.png"/>
          <WidgetProgressBar Name="Bar" BackTexture="img/wide.png" BarTexture="img/wide.png" FontSize="10"/>
          <WidgetSider Name="Knob" NomalTexture="img/square.png" MaxValue="100" MaxPosY="200"/>)");
    }

public:
    // Releases the button of the layout (the way its touch listener does at the end of a tap).
    void release(const std::string& path) {
        // A failed ASSERT only returns from this helper, not from the calling test, so after a
        // wrong path the test goes on without any release having happened.
        Node* node = find(path);
        ASSERT_NE(node, nullptr) << path;
        // The call bypasses the touch listener and its hit test, so the button's position and
        // anything lying over it do not matter here.
        WidgetManager::Instance().ButtonReleaseEx(node, engine::Widget::TouchEventType::Ended);
    }
};

// The first callback records whether Panel_A is still visible when it runs. As the Hide binding
// would have turned that into ":after", the expected ":before" proves that callbacks come ahead of
// bindings.
TEST_F(ButtonActionTest, CallbacksOfTheNameRunInOrderBeforeTheBindings) {
    layout(R"(<Widget Name="Panel_A" SkinTempName="Panel"/>
              <Widget Name="Panel_B" SkinTempName="Panel"><Property Key="Visible" Value="false"/></Widget>
              <Widget Name="Button_Go" SkinTempName="Btn">
                <Action Key="Hide" Value="Panel_A"/><Action Key="Show" Value="Panel_B"/>
              </Widget>)");
    std::vector<std::string> calls;
    // Two screens registering the same widget name: both hear the release, in registration order.
    WidgetManager::Instance().addButtonCB("Button_Go", nullptr, [&](Node* node, WidgetUserInfo* info) {
        calls.push_back("first:" + info->name + (find("Panel_A")->isVisible() ? ":before" : ":after"));
        EXPECT_EQ(node, find("Button_Go"));
    });
    // Registering under a name that is already taken adds a further callback and does not replace
    // the earlier one.
    WidgetManager::Instance().addButtonCB("Button_Go", nullptr,
                                          [&](Node*, WidgetUserInfo*) { calls.push_back("second"); });
    WidgetManager::Instance().addButtonCB("Button_Other", nullptr,
                                          [&](Node*, WidgetUserInfo*) { calls.push_back("other"); });

    // The tap lands on 100 100, the Pos that Button_Go inherits from the Btn template, so this
    // test covers the whole way from the touch to the bindings. Changing the template's Pos means
    // changing this point too.
    backend.tap({100, 100});
    EXPECT_EQ(calls, (std::vector<std::string>{"first:Button_Go:before", "second"}));
    EXPECT_FALSE(find("Panel_A")->isVisible());
    EXPECT_TRUE(find("Panel_B")->isVisible());
}

// The target object and member function form of addButtonCB has to deliver the same record as the
// lambda form.
TEST_F(ButtonActionTest, MemberFunctionCallbacks) {
    struct Screen : engine::Ref {
        void onGo(Node*, WidgetUserInfo* info) { names.push_back(info ? info->name : "null"); }
        std::vector<std::string> names;
    };
    engine::RefPtr<Screen> screen(new Screen);
    // Gives up the reference from construction, so the RefPtr alone keeps the screen alive until
    // the test ends.
    screen->release();
    // Registered before the button exists. Callbacks are matched by name at the release, so
    // screens may register ahead of their layout.
    WidgetManager::Instance().addButtonCB("Button_Go", screen.get(), &Screen::onGo);
    layout(R"(<Widget Name="Button_Go" SkinTempName="Btn"/>)");
    release("Button_Go");
    EXPECT_EQ(screen->names, std::vector<std::string>{"Button_Go"});
    // A count of exactly one also requires that no callbacks from other tests are left in the
    // manager.
    ASSERT_EQ(WidgetManager::Instance().buttonCallbacks().size(), 1u);
    EXPECT_EQ(WidgetManager::Instance().buttonCallbacks()[0].target, screen.get());
}

// A button made straight from Button::create never passed through the layout builder, so it has no
// record to take a name or bindings from. Both entry points must return quietly for it, and
// ButtonAction must also accept a null node.
TEST_F(ButtonActionTest, AButtonWithoutRecordCallsNothing) {
    int calls = 0;
    WidgetManager::Instance().addButtonCB("", nullptr, [&](Node*, WidgetUserInfo*) { ++calls; });
    engine::Button* codeBuilt = engine::Button::create("img/wide.png");
    root->addChild(codeBuilt);
    WidgetManager::Instance().ButtonReleaseEx(codeBuilt, engine::Widget::TouchEventType::Ended);
    WidgetManager::Instance().ButtonAction(codeBuilt, nullptr, true);
    WidgetManager::Instance().ButtonAction(nullptr, nullptr, true);
    EXPECT_EQ(calls, 0);
}

// A release that also fired on Began or Moved would run the bindings several times for one tap,
// and one that fired on Canceled would act on a tap the user gave up.
TEST_F(ButtonActionTest, OnlyTheTouchEndIsARelease) {
    layout(R"(<Widget Name="Button_Go" SkinTempName="Btn"/>)");
    int calls = 0;
    WidgetManager::Instance().addButtonCB("Button_Go", nullptr, [&](Node*, WidgetUserInfo*) { ++calls; });
    Node* button = find("Button_Go");
    for (auto type : {engine::Widget::TouchEventType::Began, engine::Widget::TouchEventType::Moved,
                      engine::Widget::TouchEventType::Canceled})
        WidgetManager::Instance().ButtonReleaseEx(button, type);
    EXPECT_EQ(calls, 0);
    // The same callback is then reached by Ended, which shows that the zero above came from the
    // touch type and not from a failed registration.
    WidgetManager::Instance().ButtonReleaseEx(button, engine::Widget::TouchEventType::Ended);
    EXPECT_EQ(calls, 1);
}

// Runs one binding per row against a fresh layout: before prepares the state, the release triggers
// the binding, and check reads the result. An empty before is allowed and skipped. A new keyword
// needs a row for its effect and, if it takes several fields, one for a malformed value.
TEST_F(ButtonActionTest, EveryKeyword) {
    struct Row {
        const char* key;
        const char* value;
        std::function<void(ButtonActionTest&)> before;
        std::function<bool(ButtonActionTest&)> check;
    };
    // Looks the panel up on each call because every row rebuilds the tree; a pointer kept from an
    // earlier row would dangle after removeAllChildren.
    auto panel = [](ButtonActionTest& t) { return t.find("Panel_A"); };
    // Values are split at colons, and a name may itself be a path, as in "Panel_A:Inner". Several
    // rows pin that a bad value changes nothing: an unknown widget for Hide, a surplus field for
    // SetPos, a missing action name for CallAction, a missing time for Move, a missing order for
    // SetOder and a missing text for SetUserInfo, whose key then still reads kNotFind.
    const Row rows[] = {
        {"Show", "Panel_A", [&](auto& t) { panel(t)->setVisible(false); },
         [&](auto& t) { return panel(t)->isVisible(); }},
        {"Hide", "Panel_A", {}, [&](auto& t) { return !panel(t)->isVisible(); }},
        {"Hide",
         "Panel_A:Inner",
         {},
         [&](auto& t) { return !t.find("Panel_A:Inner")->isVisible() && panel(t)->isVisible(); }},
        {"Hide", "Nobody", {}, [&](auto& t) { return panel(t)->isVisible(); }},
        {"Disable",
         "Button_Other",
         {},
         [](auto& t) { return !WidgetFun::isEnabled(t.find("Button_Other")); }},
        {"Able", "Button_Other", [](auto& t) { WidgetFun::setEnable(t.find("Button_Other"), false); },
         [](auto& t) { return WidgetFun::isEnabled(t.find("Button_Other")); }},
        {"AutoShow", "Panel_A", {}, [&](auto& t) { return !panel(t)->isVisible(); }},
        {"AutoShow", "Panel_A", [&](auto& t) { panel(t)->setVisible(false); },
         [&](auto& t) { return panel(t)->isVisible(); }},
        {"SetPos", "Panel_A:4 5", {}, [&](auto& t) { return panel(t)->getPosition() == engine::Vec2(4, 5); }},
        {"SetPos",
         "Panel_A:4 5:6",
         {},
         [&](auto& t) { return panel(t)->getPosition() == engine::Vec2(0, 0); }},
        {"CallAction",
         "Panel_A:Jump",
         {},
         [&](auto& t) {
             // Saved actions run from the frame update and not inside the release, so even a
             // WaiteTime of 0 needs frames before its SetPos shows.
             t.frames(2);
             return panel(t)->getPosition() == engine::Vec2(33, 33);
         }},
        {"CallAction",
         "Panel_A",
         {},
         [&](auto& t) {
             // Runs as many frames as the successful row, so an action started by mistake would
             // have moved the panel by now.
             t.frames(2);
             return panel(t)->getPosition() == engine::Vec2(0, 0);
         }},
        {"ActionStart",
         "Panel_A",
         {},
         [&](auto& t) {
             t.frames(2);
             return panel(t)->getPosition() == engine::Vec2(11, 11);
         }},
        {"ActionEnd",
         "Panel_A",
         {},
         [&](auto& t) {
             t.frames(2);
             return panel(t)->getPosition() == engine::Vec2(22, 22);
         }},
        {"Move",
         "Panel_A:40 0:0.5",
         {},
         [&](auto& t) {
             // One frame must cover half of the 0.5 second move: from 0 0 towards 40 0 that is 20
             // 0. Two more frames pass the end, and the panel must stop at exactly 40 0 without
             // overshooting.
             t.frames(1);
             bool halfway = panel(t)->getPosition() == engine::Vec2(20, 0);
             t.frames(2);
             return halfway && panel(t)->getPosition() == engine::Vec2(40, 0);
         }},
        {"Move",
         "Panel_A:40 0",
         {},
         [&](auto& t) {
             t.frames(3);
             return panel(t)->getPosition() == engine::Vec2(0, 0);
         }},
        {"StartMove",
         "Panel_A",
         {},
         [&](auto& t) {
             // Target and duration come from the panel's own user info, OutPos 500 0 and MoveTime
             // 0.5, so the binding names only the panel. Three frames are more than the two that
             // the move takes.
             t.frames(3);
             return panel(t)->getPosition() == engine::Vec2(500, 0);
         }},
        {"BackMove", "Panel_A", [&](auto& t) { panel(t)->setPosition(500, 0); },
         [&](auto& t) {
             // The panel was put at OutPos beforehand; starting from its default 0 0, reaching
             // InPos 0 0 would prove nothing.
             t.frames(3);
             return panel(t)->getPosition() == engine::Vec2(0, 0);
         }},
        {"SetOder", "Panel_A:7", {}, [&](auto& t) { return panel(t)->getLocalZOrder() == 7; }},
        {"SetOder", "Panel_A", {}, [&](auto& t) { return panel(t)->getLocalZOrder() == 0; }},
        {"SetUserInfo",
         "Panel_A:Mood:calm",
         {},
         [&](auto& t) { return WidgetFun::getWidgetUserInfo(panel(t), "Mood") == "calm"; }},
        {"SetUserInfo",
         "Panel_A:Mood",
         {},
         [&](auto& t) { return WidgetFun::getWidgetUserInfo(panel(t), "Mood") == WidgetFun::kNotFind; }},
        {"Sound",
         "click",
         {},
         [&](auto& t) { return panel(t)->isVisible() && panel(t)->getPosition() == engine::Vec2(0, 0); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.key) + " " + row.value);
        // Clears the widgets of the previous row, otherwise the names would exist twice under root
        // and a lookup could return the old one.
        root->removeAllChildren();
        layout(std::string(R"(<Widget Name="Panel_A" SkinTempName="Panel"/>
                              <Widget Name="Button_Other" SkinTempName="Plain"/>
                              <Widget Name="Button_Go" SkinTempName="Btn"><Action Key=")") +
               row.key + "\" Value=\"" + row.value + "\"/></Widget>");
        // Has to run after the layout is built, since it changes the new widgets, and before the
        // release whose effect is checked.
        if (row.before) row.before(*this);
        release("Button_Go");
        // EXPECT and not ASSERT, so one failing row does not hide the results of the rows after
        // it; SCOPED_TRACE names the row.
        EXPECT_TRUE(row.check(*this));
    }
}

// The direction is remembered as MoveState in the button's user info, not in the panel's. The
// first release slides out to 500 0 and stores "true", the second slides back to 0 0 and stores
// "false". The three frames after each release let the 0.5 second move finish before the next one
// starts.
TEST_F(ButtonActionTest, AutoMoveAlternatesThePanelAndTheState) {
    layout(R"(<Widget Name="Panel_A" SkinTempName="Panel"/>
              <Widget Name="Button_Go" SkinTempName="Btn"><Action Key="AutoMove" Value="Panel_A"/></Widget>)");
    release("Button_Go");
    frames(3);
    EXPECT_EQ(find("Panel_A")->getPosition(), engine::Vec2(500, 0));
    EXPECT_EQ(WidgetFun::getWidgetUserInfo(find("Button_Go"), "MoveState"), "true");
    release("Button_Go");
    frames(3);
    EXPECT_EQ(find("Panel_A")->getPosition(), engine::Vec2(0, 0));
    EXPECT_EQ(WidgetFun::getWidgetUserInfo(find("Button_Go"), "MoveState"), "false");
}

TEST_F(ButtonActionTest, SlidingPanelWithoutPositionsStays) {
    WidgetManager& manager = WidgetManager::Instance();
    layout(R"(<Widget Name="Plain_A" SkinTempName="Plain"><Property Key="Pos" Value="3 3"/></Widget>)");
    // Plain carries no OutPos or InPos, so there is no target and the widget has to keep its 3 3.
    manager.setBakListVisible(find("Plain_A"), true, true);
    EXPECT_EQ(find("Plain_A")->getPosition(), engine::Vec2(3, 3));
    layout(R"(<Widget Name="Panel_A" SkinTempName="Panel"/>)");
    // No frames run before the check, so with these arguments the panel must jump to OutPos at
    // once instead of sliding there.
    manager.setBakListVisible(find("Panel_A"), true, true);
    EXPECT_EQ(find("Panel_A")->getPosition(), engine::Vec2(500, 0));
    // Passes if it returns: a null panel is accepted and ignored.
    manager.setBakListVisible(nullptr, true, true);
}

TEST_F(ButtonActionTest, ButtonProgressChecksTheKinds) {
    // A slider inside a progress bar: the bar follows the slider's value.
    auto* bar = dynamic_cast<ProgressBarWidget*>(build("Bar"));
    // The bar is passed as parent, because ButtonProgress finds the bar to update through the
    // slider's parent.
    auto* slider = dynamic_cast<SliderMenu*>(WidgetManager::Instance().createWidget("Knob", bar));
    ASSERT_TRUE(bar && slider);
    // The binding is written straight into the record, so the test needs no layout and no layout
    // root.
    WidgetFun::getUserInfo(slider)->buttonActions.push_back({"ButtonProgress", ""});
    // Setting the value runs the slider's bindings without any touch. The label then shows the
    // value over the maximum: 25 of MaxValue 100 gives "25/100".
    slider->setActValue(25);
    EXPECT_EQ(bar->getLabel()->getString(), "25/100");
    // Not a slider, or not in a bar: nothing happens.
    WidgetManager::Instance().ButtonAction(root, bar, "ButtonProgress", "");
    auto* loose = dynamic_cast<SliderMenu*>(build("Knob"));
    WidgetFun::getUserInfo(loose)->buttonActions.push_back({"ButtonProgress", ""});
    // This slider has no progress bar as parent, so its 50 must not reach the first bar, whose
    // label stays at "25/100".
    loose->setActValue(50);
    EXPECT_EQ(bar->getLabel()->getString(), "25/100");
}

// A single setActValue runs a registered callback two times. Callbacks on sliders therefore have
// to tolerate being repeated with the same value.
TEST_F(ButtonActionTest, SliderCallsItsCallbacksTwiceBeforeTheBindings) {
    build("Knob");
    int calls = 0;
    WidgetManager::Instance().addButtonCB("Knob", nullptr, [&](Node*, WidgetUserInfo*) { ++calls; });
    auto* slider = dynamic_cast<SliderMenu*>(WidgetFun::getChildWidget(root, "Knob"));
    slider->setActValue(10);
    EXPECT_EQ(calls, 2);
}

TEST_F(ButtonActionTest, BindingsWithoutALayoutRootFindNothing) {
    // root is not a layout root here: the walk reaches the top and the names are not looked up elsewhere.
    Node* panel = build("Panel");
    Node* button = build("Btn");
    // Panel and button are siblings, so the name does exist in the tree. It still stays
    // unresolved, because only a node marked as layout root serves as the starting point of a
    // lookup, and nothing here called layout() on root.
    WidgetFun::getUserInfo(button)->buttonActions.push_back({"Hide", "Panel"});
    WidgetManager::Instance().ButtonReleaseEx(button, engine::Widget::TouchEventType::Ended);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(WidgetManager::findLayoutRoot(button), nullptr);
}

// Pins how an instance merges with its template. Properties of the layout override, so Pos 1 1
// becomes 5 6. For user info the template's entry wins, so Txt stays "template", while new keys
// such as Extra are added. Actions accumulate with the template's first, which puts Hide at index
// 1.
TEST_F(ButtonActionTest, LayoutInstancesNamesOverridesAndNesting) {
    skin(R"(<WidgetNode Name="Card"><Property Key="Pos" Value="1 1"/><UserInfo Key="Txt" Value="template"/>
              <Action Key="Sound" Value="a"/></WidgetNode>)");
    layout(R"(<LoadSkin Skin="img/none.xml"/><ReloadSound SoundName="x"/>
              <Widget Name="Card_1" SkinTempName="Card">
                <Property Key="Pos" Value="5 6"/>
                <UserInfo Key="Txt" Value="layout"/><UserInfo Key="Extra" Value="e"/>
                <Action Key="Hide" Value="Card_2"/>
                <Widget Name="Card_2" SkinTempName="NoSuchTemplate"/>
              </Widget>)");
    Node* card = find("Card_1");
    ASSERT_NE(card, nullptr);
    WidgetUserInfo* info = WidgetFun::getUserInfo(card);
    EXPECT_EQ(card->getPosition(), engine::Vec2(5, 6));
    EXPECT_EQ(info->skinName, "Card");
    EXPECT_FALSE(info->fromTemplate);
    EXPECT_EQ(info->userInfo.at("Txt"), "template");
    EXPECT_EQ(info->userInfo.at("Extra"), "e");
    ASSERT_EQ(info->buttonActions.size(), 2u);
    EXPECT_EQ(info->buttonActions[1].key, "Hide");
    // The unknown template falls back to "Error", which the shipped skin defines; without it nothing is
    // built.
    EXPECT_EQ(find("Card_2"), nullptr);
    skinFile("Script/KXWidgetSkin.xml");
    // The instance is built from "Error" but its record keeps the name that was asked for, so the
    // wrong template name can still be read from the widget.
    layout(R"(<Widget Name="Card_3" SkinTempName="NoSuchTemplate"/>)");
    ASSERT_NE(find("Card_3"), nullptr);
    EXPECT_EQ(WidgetFun::getUserInfo(find("Card_3"))->skinName, "NoSuchTemplate");
}

// Loading a second layout into the same parent adds to it: the record stays the same object, so
// pointers to it remain valid, its user info survives, and the widgets of both layouts exist side
// by side.
TEST_F(ButtonActionTest, ASecondLayoutKeepsTheRootRecord) {
    WidgetFun::setWidgetUserInfo(root, "Screen", "home");
    layout(R"(<Widget Name="One" SkinTempName="Plain"/>)");
    WidgetUserInfo* first = WidgetFun::getUserInfo(root);
    layout(R"(<Widget Name="Two" SkinTempName="Plain"/>)");
    EXPECT_EQ(WidgetFun::getUserInfo(root), first);
    EXPECT_TRUE(first->layoutRoot);
    EXPECT_EQ(WidgetFun::getWidgetUserInfo(root, "Screen"), "home");
    EXPECT_NE(find("One"), nullptr);
    EXPECT_NE(find("Two"), nullptr);
}

// The record's template was freed by the reload: the build reads nothing of it but takes the template
// registered now under the same name, and "Error" where none is.
TEST_F(ButtonActionTest, ALayoutReadBeforeAReloadBuildsNothingStale) {
    WidgetScenceXMLparse reader(WidgetSkinRegistry::global());
    ASSERT_TRUE(reader.parseBuffer(R"(<S><Widget Name="Old" SkinTempName="Plain"/>
                                      <Widget Name="Dropped" SkinTempName="Panel"/></S>)",
                                   "stale layout"));
    // The order is the point of the test: read the layout, drop all templates, register new ones,
    // and only then build. The new Plain is a WidgetNode and not a button, so both type and
    // position show which template was used.
    WidgetManager::Instance().clearWidgetSkin();
    skin(R"(<WidgetNode Name="Plain"><Property Key="Pos" Value="9 9"/></WidgetNode>
            <WidgetNode Name="Error"><Property Key="Pos" Value="4 4"/></WidgetNode>)");
    WidgetManager::Instance().buildLayout(reader.layout(), root);
    ASSERT_NE(find("Old"), nullptr);
    EXPECT_EQ(find("Old")->getPosition(), engine::Vec2(9, 9));
    EXPECT_EQ(WidgetFun::getUserInfo(find("Old"))->type, "WidgetNode");
    ASSERT_NE(find("Dropped"), nullptr);
    EXPECT_EQ(find("Dropped")->getPosition(), engine::Vec2(4, 4));
    // Panel was not registered again, so "Error" supplies the 4 4 while the record still says
    // Panel.
    EXPECT_EQ(WidgetFun::getUserInfo(find("Dropped"))->skinName, "Panel");
}

// An instance read before the LoadSkin that registers its template was read as "Error", and is built so.
TEST_F(ButtonActionTest, AnInstanceBeforeTheLoadSkinOfItsTemplateShowsError) {
    skin(R"(<WidgetNode Name="Error"><Property Key="Pos" Value="4 4"/></WidgetNode>)");
    // The temporary stream closes at the end of this statement, so the skin is fully written
    // before the layout's LoadSkin opens it.
    std::ofstream(m_images + "/late_skin.xml") << R"(<Skin><WidgetNode Name="Late"/></Skin>)";
    uitest::LogCapture log;
    layout(R"(<Widget Name="Early" SkinTempName="Late"/><LoadSkin Skin="late_skin.xml"/>
              <Widget Name="After" SkinTempName="Late"/>)");
    ASSERT_NE(find("Early"), nullptr);
    EXPECT_EQ(find("Early")->getPosition(), engine::Vec2(4, 4));
    EXPECT_EQ(WidgetFun::getUserInfo(find("Early"))->skinName, "Late");
    ASSERT_NE(find("After"), nullptr);
    // Late sets no Pos, so 0 0 shows that the real template was used; "Error" would have given 4
    // 4.
    EXPECT_EQ(find("After")->getPosition(), engine::Vec2(0, 0));
    // Early was already tied to "Error" when it was read, so building it must not log any line
    // with this prefix.
    EXPECT_EQ(log.countStartingWith("layout: template of"), 0u);
}

// Property, UserInfo and Action lines outside any Widget apply to the parent node, in file order.
TEST_F(ButtonActionTest, TopLevelLinesApplyToTheParentInFileOrder) {
    // Set before the layout is applied, to show that a value already on the parent is kept over
    // the layout's own Screen line.
    WidgetFun::setWidgetUserInfo(root, "Screen", "home");
    layout(R"(<Property Key="Pos" Value="3 4"/><UserInfo Key="Screen" Value="layout"/>
              <UserInfo Key="Mode" Value="first"/><Action Key="Hide" Value="Panel_A"/>
              <Widget Name="Panel_A" SkinTempName="Panel"/>
              <Property Key="Visible" Value="false"/><Property Key="Pos" Value="7 8"/>
              <UserInfo Key="Mode" Value="second"/><Action Key="Show" Value="Panel_A"/>)");
    // Properties are applied one after the other, so the last Pos wins: 3 4 is replaced by 7 8.
    // User info works the other way round, where the first Mode stays, and actions are appended in
    // file order.
    EXPECT_EQ(root->getPosition(), engine::Vec2(7, 8));
    EXPECT_FALSE(root->isVisible());
    WidgetUserInfo* record = WidgetFun::getUserInfo(root);
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(record->layoutRoot);
    EXPECT_EQ(record->userInfo.at("Screen"), "home");
    EXPECT_EQ(record->userInfo.at("Mode"), "first");
    ASSERT_EQ(record->buttonActions.size(), 2u);
    EXPECT_EQ(record->buttonActions[0].key + record->buttonActions[0].value, "HidePanel_A");
    EXPECT_EQ(record->buttonActions[1].key + record->buttonActions[1].value, "ShowPanel_A");
    EXPECT_NE(find("Panel_A"), nullptr);
}

// A change of the check box takes the same route as a button release. The callback already sees
// the new state, true after the first tap and false after the second, and AutoShow hides Panel_A
// and then shows it again.
TEST_F(ButtonActionTest, CheckBoxChangesAreReleases) {
    skin(R"(<WidgetCheckBox Name="Box" UnSelectTexture="img/wide.png" SelectTexture="img/square.png">
              <Property Key="Pos" Value="200 200"/></WidgetCheckBox>)");
    layout(R"(<Widget Name="Check_Sound" SkinTempName="Box"><Action Key="AutoShow" Value="Panel_A"/></Widget>
              <Widget Name="Panel_A" SkinTempName="Panel"/>)");
    std::vector<bool> states;
    WidgetManager::Instance().addButtonCB("Check_Sound", nullptr, [&](Node* node, WidgetUserInfo*) {
        states.push_back(WidgetFun::isChecked(node));
    });
    backend.tap({200, 200});
    backend.tap({200, 200});
    EXPECT_EQ(states, (std::vector<bool>{true, false}));
    EXPECT_TRUE(find("Panel_A")->isVisible());
}

// loadLayout reports through its result whether the file could be read, so a missing file gives
// false and callers can react to it.
TEST_F(ButtonActionTest, LayoutFileFromDisk) {
    EXPECT_TRUE(WidgetManager::Instance().loadLayout("buttons_layout.xml", root));
    EXPECT_NE(find("Button_Close"), nullptr);
    EXPECT_NE(find("Panel_Main:Inner"), nullptr);
    EXPECT_FALSE(WidgetManager::Instance().loadLayout("missing_layout.xml", root));
}

}  // namespace
