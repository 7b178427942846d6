// The UI driver in process on the null backend, against a small scene of plain widgets built from a test
// layout: selectors, every state and its reasons, every command, the statuses and the failure line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <regex>
#include <thread>

#include "app/driver/TableCommands.h"
#include "app/driver/UiDriver.h"
#include "engine/Director.h"
#include "engine/FileUtils.h"
#include "engine/render/Image.h"
#include "engine/render/Texture.h"
#include "engine/scene/ActionManager.h"
#include "engine/scene/Application.h"
#include "engine/scene/EventDispatcher.h"
#include "engine/scene/NullBackend.h"
#include "engine/scene/Scene.h"
#include "engine/widgets/EditBox.h"
#include "tests/support/LogCapture.h"
#include "ui/ScriptData.h"
#include "ui/WidgetFun.h"
#include "ui/WidgetManager.h"
#include "ui/WidgetSkinXMLparse.h"

namespace {

std::string sourceDir() {
    // An unset or empty variable falls back to the working directory, so the tests must then run
    // from the source root to find the fixtures and assets.
    const char* dir = std::getenv("MJ_SOURCE_DIR");
    return dir && *dir ? dir : ".";
}

// The singletons used here outlive a test, so SetUp clears what it depends on and TearDown undoes
// what it added. Tests either step frames by hand after start(), or let runFrames() or
// runRealTime() carry the script to its end.
class DriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "mj-driver-XXXXXX").string();
        // mkdtemp replaces the trailing X characters in place, which is why it gets the string's
        // own writable buffer and why the name is copied to m_images only afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_images = pattern;
        std::filesystem::create_directories(m_images + "/img");
        // The pictures are written before the layout is loaded because its widgets show them: the
        // image tests expect square.png on Pic and wide.png on Button_Go.
        writeImage("img/wide.png", 40, 20);
        writeImage("img/square.png", 10, 10);
        engine::FileUtils::instance().setSearchPaths(
            {m_images, sourceDir() + "/tests/app/driver/fixtures", sourceDir() + "/assets"});
        director.restart();
        // Kept by the test too, so a test can restart the director (which drops the running scene) and
        // run the same scene again.
        scene = engine::Scene::create();
        scene->retain();
        director.runWithScene(scene);
        backend.runFrames(1);
        // Script values and skins belong to the process. They are cleared before the skin file is
        // parsed, since clearing later would throw away what was just loaded.
        ScriptDataManager::clear();
        WidgetManager::Instance().clearWidgetSkin();
        ASSERT_TRUE(WidgetSkinXMLparse("driver_skin.xml").ok());
        root = engine::Layer::create();
        scene->addChild(root);
        ASSERT_TRUE(WidgetManager::Instance().loadLayout("driver_layout.xml", root));
    }

    void TearDown() override {
        // The driver goes first, while the director, scene and log it was installed on are still
        // in place.
        driverObject.reset();
        director.restart();
        // This gives back the reference taken in SetUp. It follows the restart, so the director
        // has already let go of the scene.
        scene->release();
        director.eventDispatcher().removeAllEventListeners();
        director.actionManager().removeAllActions();
        engine::AutoreleasePool::instance().drain();
        WidgetManager::Instance().clearWidgetSkin();
        WidgetManager::DestroyInstance();
        ScriptDataManager::clear();
        engine::TextureCache::instance().removeAllTextures();
        engine::FileUtils::instance().setSearchPaths({});
        // The overload with an error code does not throw, so a directory that cannot be removed
        // does not fail the test.
        std::error_code ignored;
        std::filesystem::remove_all(m_images, ignored);
    }

    void writeImage(const std::string& name, int width, int height) {
        // Four bytes per pixel, all 0xff. The cast comes first so that the whole product is
        // computed as size_t: 40 by 20 gives 3200 bytes.
        std::vector<std::uint8_t> pixels(static_cast<size_t>(width) * height * 4, 0xff);
        engine::Image image;
        ASSERT_TRUE(image.initWithRawData(std::move(pixels), width, height));
        ASSERT_TRUE(image.saveToFile(m_images + "/" + name));
    }

    // Parses the script and installs a driver for it.
    driver::UiDriver& start(const std::string& text) {
        std::string error;
        auto script = driver::parseScript(text, "d.ui", error);
        EXPECT_TRUE(script) << error;
        // A script that fails to parse is reported above and replaced by an empty one, so the
        // returned reference is still valid. The assignment destroys the previous driver before
        // the new one is installed; a reference from an earlier start() must not be used after
        // this.
        driverObject = std::make_unique<driver::UiDriver>(script ? std::move(*script) : driver::Script{});
        driverObject->install();
        return *driverObject;
    }
    // Runs fixed-dt frames until the driver finishes (at most maxFrames); returns its status.
    int runFrames(const std::string& text, unsigned maxFrames = 200) {
        driver::UiDriver& driver = start(text);
        // The cap keeps a stuck script from hanging the test. At 0.25 s a frame, the default 200
        // frames are 50 s of frame clock but not of real time, so a wait that must time out in
        // seconds belongs in runRealTime().
        backend.runFramesUntil([&] { return driver.finished(); }, maxFrames);
        EXPECT_TRUE(driver.finished());
        return driver.status();
    }
    // Runs real-time frames until the driver finishes (wall-clock waits).
    int runRealTime(const std::string& text, double seconds = 10) {
        driver::UiDriver& driver = start(text);
        // Here the cap is in real seconds, and it has to be longer than the timeout or limit the
        // script is meant to reach.
        backend.runner().runUntil([&] { return driver.finished(); }, seconds);
        EXPECT_TRUE(driver.finished());
        return driver.status();
    }
    // A fresh program run on the same scene.
    void again() {
        // A finished script leaves the director ended, so another run needs this restart. The
        // scene survives it through the fixture's own reference, and its widgets keep the state
        // and callbacks the last run left them.
        director.restart();
        director.runWithScene(scene);
        backend.runFrames(1);
    }
    // The lookup starts at root, while matches() below searches the whole scene with the driver's
    // own selector code, so one can check the other.
    engine::Node* find(const std::string& path) { return WidgetFun::getChildWidget(root, path); }
    std::vector<engine::Node*> matches(const std::string& text) {
        driver::Selector selector;
        std::string reason;
        EXPECT_TRUE(driver::parseSelector(text, selector, reason)) << reason;
        return driver::findMatches(scene, selector);
    }
    driver::Evaluation evaluate(const std::string& selector, const std::string& state) {
        std::string error;
        // The state is wrapped in an "expect" command to go through the real parser, then
        // evaluated directly. No driver is installed and no frame runs, so the result describes
        // the scene at this moment.
        auto script = driver::parseScript("expect " + selector + " " + state, "e.ui", error);
        EXPECT_TRUE(script) << error;
        if (!script) return {};
        return driver::evaluateState(driver::findMatches(scene, script->commands[0].selector),
                                     script->commands[0].state);
    }
    int releases(const std::string& name) {
        // The callback shares ownership of the counter, so the counter stays valid for as long as
        // the callback is registered, even past the end of the fixture.
        auto counter = std::make_shared<int>(0);
        WidgetManager::Instance().addButtonCB(name, root,
                                              [counter](engine::Node*, WidgetUserInfo*) { ++*counter; });
        m_counters.push_back(counter);
        // The result is a handle for count(), not a number of releases: the first call returns 0,
        // the second 1.
        return static_cast<int>(m_counters.size() - 1);
    }
    int count(int counter) const { return *m_counters[static_cast<size_t>(counter)]; }

    engine::Director& director = engine::Director::instance();
    // Every fixed frame advances the clock by 0.25 s, so four frames make one second. The frame
    // counts in the tests below depend on this value.
    engine::NullBackend backend{0.25f};
    // The fixture holds a counted reference to the scene, taken in SetUp and released in TearDown.
    // The layer below is kept alive by the scene it was added to.
    engine::Scene* scene = nullptr;
    engine::Layer* root = nullptr;
    std::unique_ptr<driver::UiDriver> driverObject;
    std::vector<std::shared_ptr<int>> m_counters;
    std::string m_images;
};

TEST_F(DriverTest, SelectorStepsMatchAtAnyDepthUnderThePreviousMatch) {
    EXPECT_EQ(matches("Title").size(), 1u);
    // Comparing with the node found by the layout lookup proves that it is the same widget, not
    // just that one was found.
    EXPECT_EQ(matches("Screen_A:Title"), (std::vector<engine::Node*>{find("Title")}));
    EXPECT_TRUE(matches("Screen_B:Title").empty());
    EXPECT_TRUE(matches("Nothing").empty());
    EXPECT_EQ(matches("Button_Num").size(), 3u);
    auto second = matches("Screen_A:Button_Num[Idex=2]");
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(WidgetFun::getWidgetUserInfo(second[0], "Idex"), "2");
    EXPECT_TRUE(matches("Button_Num[Idex=4]").empty());
    // A node that does not satisfy the filter is left out; the filter is not ignored for a widget
    // without such a value.
    EXPECT_TRUE(matches("Title[Idex=1]").empty());
}

TEST_F(DriverTest, AStepMatchingNestedNamesYieldsEachNodeOnce) {
    engine::Node* outer = engine::Node::create();
    outer->setName("Same");
    engine::Node* inner = engine::Node::create();
    inner->setName("Same");
    engine::Node* leaf = engine::Node::create();
    leaf->setName("Leaf");
    scene->addChild(outer);
    outer->addChild(inner);
    inner->addChild(leaf);
    // The order is fixed too: the outer node comes before the one nested in it.
    EXPECT_EQ(matches("Same"), (std::vector<engine::Node*>{outer, inner}));
    // The leaf lies under both nodes named Same, so it is reached by two routes and must still be
    // listed once.
    EXPECT_EQ(matches("Same:Leaf"), (std::vector<engine::Node*>{leaf}));
    // Each step looks below the previous match, so the two Same steps have to be two different
    // nodes, outer and then inner.
    EXPECT_EQ(matches("Same:Same:Leaf"), (std::vector<engine::Node*>{leaf}));
}

TEST_F(DriverTest, VisibleHoldsWhenAnyMatchAndEveryAncestorIsVisible) {
    EXPECT_TRUE(evaluate("Title", "visible").holds);
    EXPECT_TRUE(evaluate("Button_Num", "visible").holds);
    EXPECT_TRUE(evaluate("Label_B", "not visible").holds);
    // No match at all counts as not visible, so a script can expect a removed widget to be gone.
    // The other states fail when nothing matches.
    EXPECT_TRUE(evaluate("Nothing", "not visible").holds);
    EXPECT_EQ(evaluate("Label_B", "visible").reason, "ancestor Screen_B hidden");
    EXPECT_EQ(evaluate("Screen_B", "visible").reason, "Screen_B hidden");
    EXPECT_EQ(evaluate("Nothing", "visible").reason, "no node matches");
    EXPECT_EQ(evaluate("Title", "not visible").reason, "visible");
    // "not visible" needs every match hidden, so one visible button would be enough to fail it;
    // here all three are.
    EXPECT_EQ(evaluate("Button_Num", "not visible").reason, "3 matches visible");
    // Hiding the screen leaves the buttons' own flags alone. They become invisible through their
    // ancestor, and the reason explains the first of them as an example.
    find("Screen_A")->setVisible(false);
    EXPECT_EQ(evaluate("Button_Num", "visible").reason,
              "3 matches, none visible (first: ancestor Screen_A hidden)");
}

TEST_F(DriverTest, OtherStatesNeedExactlyOneVisibleMatch) {
    EXPECT_EQ(evaluate("Button_Num", "enabled").reason, "3 visible matches, one needed");
    // The negated form fails with the same reason: "not" turns round the state of the one node,
    // not the rule that there must be exactly one.
    EXPECT_EQ(evaluate("Button_Num", "not enabled").reason, "3 visible matches, one needed");
    // Hidden matches are dropped before the count, so a single hidden label is reported as no
    // visible match along with why it is hidden.
    EXPECT_EQ(evaluate("Label_B", "text \"B\"").reason, "no visible match (ancestor Screen_B hidden)");
    EXPECT_EQ(evaluate("Nothing", "checked").reason, "no node matches");
    EXPECT_TRUE(evaluate("Button_Num[Idex=3]", "enabled").holds);
}

TEST_F(DriverTest, EnabledCheckedTextContainsMatchesAndImage) {
    // A state that holds has an empty reason. An image name may be the tail of the path, but from
    // a path separator on: "square.png" fits img/square.png and "quare.png" does not. A pattern
    // may match any part of the text, so "[0-9]{2}$" finds the 42.
    struct Case {
        const char* selector;
        const char* state;
        bool holds;
        const char* reason;
    } cases[] = {
        {"Button_Go", "enabled", true, ""},
        {"Button_Off", "enabled", false, "not enabled"},
        {"Button_Off", "not enabled", true, ""},
        {"Button_Go", "not enabled", false, "enabled"},
        {"Check_Agree", "checked", false, "not checked"},
        {"Check_Agree", "not checked", true, ""},
        {"Title", "text \"Hello world 42\"", true, ""},
        {"Title", "text \"Hello\"", false, "text is \"Hello world 42\""},
        {"Button_Go", "text \"Go\"", true, ""},
        {"Title", "contains \"world\"", true, ""},
        {"Title", "not contains \"world\"", false, "text is \"Hello world 42\""},
        {"Title", "matches \"[0-9]{2}$\"", true, ""},
        {"Title", "matches \"^world\"", false, "text is \"Hello world 42\""},
        {"Pic", "image \"img/square.png\"", true, ""},
        {"Pic", "image \"square.png\"", true, ""},
        {"Pic", "image \"quare.png\"", false, nullptr},
        {"Button_Go", "image \"img/wide.png\"", true, ""},
        {"Title", "image \"img/wide.png\"", false, "no image file"},
    };
    for (const Case& c : cases) {
        driver::Evaluation evaluation = evaluate(c.selector, c.state);
        EXPECT_EQ(evaluation.holds, c.holds) << c.selector << " " << c.state;
        // A null reason marks the case whose message contains the full path of the temporary
        // directory; it is built and compared after the loop.
        if (c.reason) {
            EXPECT_EQ(evaluation.reason, c.reason) << c.selector << " " << c.state;
        }
    }
    EXPECT_EQ(evaluate("Pic", "image \"quare.png\"").reason,
              "image is \"" + engine::FileUtils::instance().fullPathForFilename("img/square.png") + "\"");
    WidgetFun::setChecked(find("Check_Agree"), true);
    EXPECT_TRUE(evaluate("Check_Agree", "checked").holds);
}

TEST_F(DriverTest, ScriptKeysResolveWhenTheStateIsChecked) {
    // The script parses although the key is unknown, since evaluate() would otherwise report a
    // parse error. The missing string turns up as the reason of the state.
    EXPECT_EQ(evaluate("Title", "text @TitleText").reason, "no script string TitleText");
    ScriptDataManager::setValue<std::string>("TitleText", "Hello world 42");
    ScriptDataManager::setValue<std::string>("TitlePattern", "^Hello");
    ScriptDataManager::setValue<std::string>("BadPattern", "(");
    ScriptDataManager::setValue<std::string>("HugePattern", "x{99999}");
    EXPECT_TRUE(evaluate("Title", "text @TitleText").holds);
    EXPECT_TRUE(evaluate("Title", "matches @TitlePattern").holds);
    // What follows the prefix describes the fault in the pattern, so only the prefix is compared.
    EXPECT_EQ(evaluate("Title", "matches @BadPattern").reason.rfind("bad pattern: ", 0), 0u);
    // The repeat count is bounded: 99999 is above 1000, so the state fails with this message.
    EXPECT_EQ(evaluate("Title", "matches @HugePattern").reason, "bad pattern: a repeat above 1000");
}

TEST_F(DriverTest, TheEndOfTheScriptEndsTheProgramWithStatusZero) {
    EXPECT_EQ(runFrames("expect Title visible\n"), driver::kEnded);
    EXPECT_TRUE(director.isEnded());
    // A script that ran to its end leaves the failure line empty.
    EXPECT_EQ(driverObject->failureLine(), "");
}

TEST_F(DriverTest, ExitEndsWithItsStatusAndSkipsTheRest) {
    // Had the second command run, it would have failed and the status would be 1 instead of 7.
    EXPECT_EQ(runFrames("exit 7\nexpect Nothing visible\n"), 7);
    EXPECT_TRUE(director.isEnded());
}

TEST_F(DriverTest, AFailedCommandGivesStatusOneAndTheFailureLineAfterTheVisibleWidgets) {
    uitest::LogCapture log;
    EXPECT_EQ(runFrames("expect Title visible\n  expect Label_B visible   # B is hidden\n"), driver::kFailed);
    // The line quotes the command without its indentation and its trailing comment, and counts
    // from 1, so the second command is d.ui:2.
    EXPECT_EQ(driverObject->failureLine(), "d.ui:2: expect Label_B visible: ancestor Screen_B hidden");
    EXPECT_TRUE(director.isEnded());
    EXPECT_EQ(log.count("driver: visible Screen_A:Title"), 1u);
    EXPECT_EQ(log.count("driver: visible Screen_A:Button_Go"), 1u);
    EXPECT_EQ(log.count("driver: visible Screen_B:Label_B"), 0u);
    // The closing line counts what is visible in the whole scene, so a named widget added to the
    // visible part of the layout changes this 10 and the 160 in the next test.
    EXPECT_EQ(log.count("driver: 10 visible named widgets"), 1u);
}

TEST_F(DriverTest, AtMostAHundredVisibleWidgetsAreListed) {
    for (int i = 0; i < 150; ++i) {
        engine::Node* node = engine::Node::create();
        node->setName("Many" + std::to_string(i));
        root->addChild(node);
    }
    uitest::LogCapture log;
    EXPECT_EQ(runFrames("expect Nothing visible\n"), driver::kFailed);
    EXPECT_EQ(log.countStartingWith("driver: visible "), 100u);
    // The layout's 10 widgets and the 150 added here make 160. The listing stops at 100, but the
    // count goes on to the end.
    EXPECT_EQ(log.count("driver: 160 visible named widgets (the first 100)"), 1u);
}

TEST_F(DriverTest, WaitHoldsWhenTheStateArrivesLater) {
    // One second is four frames of 0.25 s, so after the three frames run below the label is still
    // hidden and the script must still be at command 0.
    scene->scheduleOnce([this](float) { find("Screen_B")->setVisible(true); }, 1.0f, "show");
    driver::UiDriver& driver = start("wait Label_B visible\nexpect Label_B text \"B\"\n");
    backend.runFrames(3);
    EXPECT_FALSE(driver.finished());
    EXPECT_EQ(driver.nextCommand(), 0u);
    backend.runFramesUntil([&] { return driver.finished(); }, 20);
    EXPECT_EQ(driver.status(), driver::kEnded);
}

TEST_F(DriverTest, WaitTimesOutOnTheWallClockWithTheReason) {
    EXPECT_EQ(runRealTime("wait Label_B visible within 200ms\n"), driver::kFailed);
    // The message joins the time allowed with the reason from the state itself, so a reader sees
    // what was still missing.
    EXPECT_EQ(driverObject->failureLine(),
              "d.ui:1: wait Label_B visible within 200ms: timed out after 0.2 s, ancestor Screen_B hidden");
}

TEST_F(DriverTest, WaitWithinFramesCountsFrames) {
    driver::UiDriver& driver = start("wait Label_B visible within 5f\n");
    // The first check is frame zero of the wait. After five frames only four have passed since
    // then; the sixth makes it five and the wait fails.
    backend.runFrames(5);
    EXPECT_FALSE(driver.finished());
    backend.runFrames(1);
    EXPECT_TRUE(driver.finished());
    EXPECT_EQ(driver.failureLine(),
              "d.ui:1: wait Label_B visible within 5f: timed out after 5 frames, ancestor Screen_B hidden");
}

TEST_F(DriverTest, PressTapsTheCentreAndReleasesOnTheNextFrame) {
    int go = releases("Button_Go");
    driver::UiDriver& driver = start("press Button_Go\n");
    // The touch goes down in this frame and up in the next. In between, the button is highlighted
    // and its callback has not run yet, since it fires on release.
    backend.runFrames(1);
    EXPECT_EQ(count(go), 0);
    EXPECT_TRUE(static_cast<engine::Widget*>(find("Button_Go"))->isHighlighted());
    backend.runFrames(1);
    EXPECT_EQ(count(go), 1);
    backend.runFramesUntil([&] { return driver.finished(); }, 5);
    EXPECT_EQ(driver.status(), driver::kEnded);
}

TEST_F(DriverTest, PressPicksTheOneMatchOfItsFilter) {
    int numbers = releases("Button_Num");
    EXPECT_EQ(runFrames("press Button_Num[Idex=2]\n"), driver::kEnded);
    // All three buttons share one callback by name, so a count of 1 shows that a single button was
    // pressed.
    EXPECT_EQ(count(numbers), 1);
}

TEST_F(DriverTest, PressFailures) {
    struct Case {
        const char* script;
        const char* line;
    } cases[] = {
        {"press Nothing", "d.ui:1: press Nothing: no node matches"},
        {"press Button_Num", "d.ui:1: press Button_Num: 3 visible, enabled matches, one needed"},
        {"press Button_Off", "d.ui:1: press Button_Off: Button_Off not enabled"},
        {"press Label_B", "d.ui:1: press Label_B: ancestor Screen_B hidden"},
        {"press Title", nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(runFrames(c.script), driver::kFailed) << c.script;
        // For the null entry only the failing status is checked.
        if (c.line) {
            EXPECT_EQ(driverObject->failureLine(), c.line);
        }
        // A failed script ends the director, so the next case needs a fresh run.
        again();
    }
}

TEST_F(DriverTest, PressFailsNamingTheNodeThatClaimsTheTouch) {
    int go = releases("Button_Go");
    auto* cover = engine::Widget::create();
    cover->setName("Cover");
    cover->setAnchorPoint({0, 0});
    // Anchored at its corner, the cover lies over the button's centre at (100, 100), and its order
    // of 10 puts it above the layout's widgets.
    cover->setContentSize({1280, 720});
    cover->setTouchEnabled(true);
    root->addChild(cover, 10);
    EXPECT_EQ(runFrames("press Button_Go\n"), driver::kFailed);
    EXPECT_EQ(driverObject->failureLine(),
              "d.ui:1: press Button_Go: the touch at (100, 100) was claimed by Cover");
    // Further frames would bring out a release that was still pending; the button must not fire
    // from a failed press.
    backend.runFrames(2);
    EXPECT_EQ(count(go), 0);
    // The failed press must also give up its touch, or Cover would still be holding the driver's
    // finger.
    EXPECT_TRUE(director.eventDispatcher().touchClaimers(driver::UiDriver::kTouchId).empty());
}

TEST_F(DriverTest, PressOnANodeThatTakesNoTouchFails) {
    auto* plain = engine::Widget::create();
    plain->setName("Plain");
    // Touch is not enabled on this widget, so it passes the visible and enabled checks, and the
    // press fails only when no node takes the touch.
    plain->setContentSize({10, 10});
    plain->setPosition(1000, 600);
    root->addChild(plain);
    EXPECT_EQ(runFrames("press Plain\n"), driver::kFailed);
    EXPECT_EQ(driverObject->failureLine(), "d.ui:1: press Plain: no node took the touch at (1000, 600)");
}

TEST_F(DriverTest, TypeTapsInjectsTheTextAndPressesReturn) {
    auto* edit = dynamic_cast<engine::EditBox*>(find("Edit_Name"));
    ASSERT_NE(edit, nullptr);
    // The text is escaped twice. After C++ the script holds \"7\" inside its quotes, and the
    // script parser turns that into plain quotes, giving Guest "7".
    EXPECT_EQ(runFrames("type Edit_Name \"Guest \\\"7\\\"\"\n"), driver::kEnded);
    EXPECT_EQ(edit->getText(), "Guest \"7\"");
    // Editing has to be over afterwards: the command closes the box again, so later keys do not go
    // into it.
    EXPECT_FALSE(edit->isEditing());
}

TEST_F(DriverTest, KeyBackAndReturnReachTheKeyboardListeners) {
    std::vector<int> pressed, released;
    auto* listener = engine::EventListenerKeyboard::create();
    listener->onKeyPressed = [&](engine::KeyCode key, engine::Event*) {
        pressed.push_back(static_cast<int>(key));
    };
    listener->onKeyReleased = [&](engine::KeyCode key, engine::Event*) {
        released.push_back(static_cast<int>(key));
    };
    director.eventDispatcher().addEventListenerWithFixedPriority(listener, 5);
    EXPECT_EQ(runFrames("key back\nkey return\n"), driver::kEnded);
    // The listener sees 6 for "back" and 9 for "return". Each key is both pressed and released, in
    // script order.
    EXPECT_EQ(pressed, (std::vector<int>{6, 9}));
    EXPECT_EQ(released, (std::vector<int>{6, 9}));
    // The callbacks refer to local vectors, so the listener is taken off before those go out of
    // scope.
    director.eventDispatcher().removeEventListener(listener);
}

TEST_F(DriverTest, SleepFollowsTheFrameClockInSecondsOrFrames) {
    driver::UiDriver& seconds = start("sleep 1s\nexit 3\n");
    // 0.25 s frames: the frame that starts the sleep counts nothing, four more make the second.
    backend.runFrames(4);
    EXPECT_FALSE(seconds.finished());
    backend.runFrames(1);
    EXPECT_EQ(seconds.status(), 3);

    again();
    // Starting a second script destroys the driver that the reference "seconds" names, so it is
    // not used from here on. As with the one-second sleep, the starting frame counts nothing: 30
    // frames are not enough and the 31st ends it.
    driver::UiDriver& frames = start("sleep 30f\nexit 4\n");
    backend.runFrames(30);
    EXPECT_FALSE(frames.finished());
    backend.runFrames(1);
    EXPECT_EQ(frames.status(), 4);
}

TEST_F(DriverTest, SleepUsesTheScaledDt) {
    director.setTimeScale(4);
    driver::UiDriver& driver = start("sleep 1s\nexit 3\n");
    // With a scale of 4 a frame is worth 4 x 0.25 = 1 s, so the frame after the starting one
    // already completes the sleep.
    backend.runFrames(2);
    EXPECT_EQ(driver.status(), 3);
}

TEST_F(DriverTest, WaitLogMatchesLinesAfterThePreviousMatch) {
    driver::UiDriver& driver = start("wait log \"tick\"\nwait log \"tick\"\nexit 9\n");
    // The line is written after the driver is installed but before its first frame, and still
    // counts: lines are collected from the time of installing.
    engine::Log::write(engine::LogLevel::Info, "one tick");
    backend.runFrames(1);
    EXPECT_EQ(driver.nextCommand(), 1u);
    backend.runFrames(2);
    // The second wait does not accept the line that satisfied the first; it needs a later one.
    EXPECT_EQ(driver.nextCommand(), 1u);
    // The join makes sure the line is written before the next frame looks for it. It also shows
    // that lines logged on other threads are seen.
    std::thread([] { engine::Log::write(engine::LogLevel::Warn, "another tick from a thread"); }).join();
    // One frame is enough for both the match and the exit, because commands that finish at once
    // run on in the same frame.
    backend.runFrames(1);
    EXPECT_EQ(driver.status(), 9);
}

TEST_F(DriverTest, WaitLogTimesOut) {
    EXPECT_EQ(runRealTime("wait log \"never\" within 100ms\n"), driver::kFailed);
    EXPECT_EQ(
        driverObject->failureLine(),
        "d.ui:1: wait log \"never\" within 100ms: timed out after 0.1 s, no log line contains \"never\"");
}

TEST_F(DriverTest, ScreenshotWithoutAWindowIsLoggedAndSkipped) {
    uitest::LogCapture log;
    // A missing window is no failure: the script goes on and ends with status 0, so the same
    // script can run with or without one.
    EXPECT_EQ(runFrames("screenshot \"shot.png\"\n"), driver::kEnded);
    EXPECT_EQ(log.count("driver: screenshot shot.png skipped (no window)"), 1u);
    EXPECT_FALSE(std::filesystem::exists("shot.png"));
}

TEST_F(DriverTest, AppBackgroundAndForegroundCallTheApplication) {
    struct Recorder : engine::Application {
        bool applicationDidFinishLaunching() override { return true; }
        void applicationDidEnterBackground() override {
            calls += "background;";
            Application::applicationDidEnterBackground();
        }
        void applicationWillEnterForeground() override {
            calls += "foreground;";
            // The override passes the call on to the base class, so the engine's own handling
            // still takes place and isAnimating() below can tell whether it was resumed.
            Application::applicationWillEnterForeground();
        }
        std::string calls;
    };
    // This must run before the Recorder exists, since constructing an application is all it takes
    // for the driver to find one.
    EXPECT_EQ(runFrames("app background\n"), driver::kFailed);
    EXPECT_EQ(driverObject->failureLine(), "d.ui:1: app background: no application");
    again();
    Recorder application;
    // Frames keep running in the background (the driver runs in the injection phase).
    EXPECT_EQ(runFrames("app background\nsleep 2f\napp foreground\n"), driver::kEnded);
    EXPECT_EQ(application.calls, "background;foreground;");
    EXPECT_TRUE(director.isAnimating());
}

TEST_F(DriverTest, ReportWritesOneLineToStdout) {
    ScriptDataManager::setValue<std::string>("Label", "at home");
    testing::internal::CaptureStdout();
    EXPECT_EQ(runFrames("report \"start\"\nsleep 3f\nreport @Label\n"), driver::kEnded);
    std::string out = testing::internal::GetCapturedStdout();
    // regex_match has to cover the whole output, so any other text on stdout fails the test. Frame
    // and time may be zero, but the memory figures must start with a nonzero digit.
    EXPECT_TRUE(
        std::regex_match(out, std::regex("report start frame=[0-9]+ wall_ms=[0-9]+ rss_kb=[1-9][0-9]* "
                                         "peak_kb=[1-9][0-9]*\n"
                                         "report at home frame=[0-9]+ wall_ms=[0-9]+ rss_kb=[1-9][0-9]* "
                                         "peak_kb=[1-9][0-9]*\n")))
        << out;
}

TEST_F(DriverTest, ACommandWithAMissingScriptStringFails) {
    // The key is looked up when the command runs, so the script parses and then fails with status
    // 1.
    EXPECT_EQ(runFrames("report @NoSuchKey\n"), driver::kFailed);
    EXPECT_EQ(driverObject->failureLine(), "d.ui:1: report @NoSuchKey: no script string NoSuchKey");
}

TEST_F(DriverTest, PassingTheLimitGivesStatusFour) {
    // The limit covers the script as a whole. It passes after 0.1 s, long before the wait's own 10
    // s, and the line names the command that was running, not the limit command.
    EXPECT_EQ(runRealTime("limit 100ms\nwait Label_B visible within 10s\n"), driver::kLimitPassed);
    EXPECT_EQ(driverObject->failureLine(), "d.ui:2: wait Label_B visible within 10s: limit of 0.1 s passed");
    EXPECT_TRUE(director.isEnded());
}

TEST_F(DriverTest, AProgramThatEndsFirstGivesStatusFive) {
    driver::UiDriver& driver = start("expect Title visible\nwait Label_B visible\n");
    backend.runFrames(2);
    // The call stands for a program that closes by itself while the script is still waiting at its
    // second command.
    driver.programEnded();
    EXPECT_EQ(driver.status(), driver::kProgramEnded);
    EXPECT_EQ(driver.failureLine(), "d.ui:2: wait Label_B visible: the program ended first");
    // A second call changes nothing: once the driver has a status, it keeps it.
    driver.programEnded();
    EXPECT_EQ(driver.status(), driver::kProgramEnded);
}

TEST_F(DriverTest, AtMostSixtyFourCommandsRunInOneFrame) {
    std::string script;
    // None of these commands has to wait, so only the cap can stop them: 64 run in the first frame
    // and the other 36 in the second, which also reaches the end of the script.
    for (int i = 0; i < 100; ++i) script += "expect Title visible\n";
    driver::UiDriver& driver = start(script);
    backend.runFrames(1);
    EXPECT_EQ(driver.nextCommand(), 64u);
    backend.runFrames(1);
    EXPECT_EQ(driver.nextCommand(), 100u);
    EXPECT_EQ(driver.status(), driver::kEnded);
}

TEST_F(DriverTest, UninstallLeavesTheDirectorAndLogAlone) {
    driver::UiDriver& driver = start("sleep 1000f\n");
    driver.uninstall();
    backend.runFrames(3);
    engine::Log::write(engine::LogLevel::Info, "after uninstall");
    // The driver object still exists, but frames no longer reach it, so it has not moved on from
    // its first command.
    EXPECT_EQ(driver.nextCommand(), 0u);
    EXPECT_FALSE(director.isEnded());
}

}  // namespace

// hold: the first finger stays down for the frame clock's D and is released on the widget, or slid off
// it first with "off" and released there on the next frame.
TEST_F(DriverTest, HoldKeepsTheFingerDownForItsTimeAndOffSlidesAwayFirst) {
    struct Seen {
        char phase;
        unsigned long frame;
        engine::Vec2 at;
    };
    // The events are kept in order, so a case can compare both the places and the number of frames
    // between them.
    std::vector<Seen> seen;
    auto* listener = engine::EventListenerTouchOneByOne::create();
    auto note = [&](char phase, engine::Touch* touch) {
        seen.push_back({phase, director.frameCount(), touch->getLocation()});
    };
    listener->onTouchBegan = [&](engine::Touch* touch, engine::Event*) {
        note('b', touch);
        // Only the first finger is claimed. The note is taken before that check, so a second
        // finger would add an entry and fail the size check below.
        return touch->getId() == 0;
    };
    listener->onTouchMoved = [&](engine::Touch* touch, engine::Event*) { note('m', touch); };
    listener->onTouchEnded = [&](engine::Touch* touch, engine::Event*) { note('e', touch); };
    director.eventDispatcher().addEventListenerWithFixedPriority(listener, -1);
    engine::Node* pic = find("Pic");
    const engine::Size size = pic->getContentSize();
    const engine::Vec2 centre = pic->convertToWorldSpace({size.width / 2, size.height / 2});
    // These are opposite corners in world coordinates. The check below takes their minimum and
    // maximum, so it does not matter which has the smaller x.
    const engine::Vec2 low = pic->convertToWorldSpace({0, 0});
    const engine::Vec2 high = pic->convertToWorldSpace({size.width, size.height});

    struct Case {
        const char* script;
        unsigned long heldFrames;
        bool off;
    };
    const Case cases[] = {
        {"hold Pic 1s\n", 4, false}, {"hold Pic 6f\n", 6, false}, {"hold Pic 500ms off\n", 2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        seen.clear();
        EXPECT_EQ(runFrames(c.script), driver::kEnded);
        // Sliding off adds a move between touch and release, which makes three events instead of
        // two.
        ASSERT_EQ(seen.size(), c.off ? 3u : 2u);
        EXPECT_EQ(seen[0].phase, 'b');
        EXPECT_EQ(seen[0].at, centre);
        if (c.off) {
            EXPECT_EQ(seen[1].phase, 'm');
            EXPECT_EQ(seen[1].frame - seen[0].frame, c.heldFrames);
            const engine::Vec2 off = seen[1].at;
            // The finger must leave the picture sideways, to its left or right, and the next two
            // checks keep it within the window's width.
            EXPECT_TRUE(off.x < std::min(low.x, high.x) || off.x > std::max(low.x, high.x)) << off.x;
            EXPECT_GE(off.x, 0);
            EXPECT_LE(off.x, director.winSize().width);
            EXPECT_EQ(seen[2].phase, 'e');
            EXPECT_EQ(seen[2].at, off);
            EXPECT_EQ(seen[2].frame - seen[1].frame, 1u);
        } else {
            EXPECT_EQ(seen[1].phase, 'e');
            EXPECT_EQ(seen[1].at, centre);
            EXPECT_EQ(seen[1].frame - seen[0].frame, c.heldFrames);
        }
        again();
    }
}

namespace {

// A table whose hand shows one card only after a while.
class CardHooks : public driver::IGameHooks {
public:
    bool setAutoplay(const std::string&) override { return false; }
    bool dropConnection() override { return false; }
    bool handCardPoint(uint8_t card, engine::Vec2& point) override {
        ++asked;
        // The counter goes up before the test, so the first two requests fail and the third for
        // 0x41 succeeds. Any other card is refused however often it is asked for.
        if (card != 0x41 || asked < 3) return false;
        point = {30, 40};
        return true;
    }
    int asked = 0;
};

TEST_F(DriverTest, TapCardWaitsForTheCardThenTouchesItAndReleasesOnTheNextFrame) {
    CardHooks hooks;
    // The driver gets a pointer to a local object, so the hooks are cleared again before the test
    // ends.
    driver::setGameHooks(&hooks);
    std::vector<std::string> touches;
    auto* listener = engine::EventListenerTouchOneByOne::create();
    listener->onTouchBegan = [&](engine::Touch* touch, engine::Event*) {
        touches.push_back("began " + std::to_string(int(touch->getLocation().x)) + "," +
                          std::to_string(int(touch->getLocation().y)));
        return true;
    };
    listener->onTouchEnded = [&](engine::Touch*, engine::Event*) { touches.push_back("ended"); };
    director.eventDispatcher().addEventListenerWithFixedPriority(listener, -100);
    // The card turns up at the third request, well within 100 frames. The driver has to ask again
    // until then, and touch the point it is given.
    EXPECT_EQ(runFrames("tap-card 41 within 100f\n"), driver::kEnded);
    EXPECT_EQ(touches, (std::vector<std::string>{"began 30,40", "ended"}));
    again();
    // Card 42 is never offered, so the wait runs out after 3 frames and the failure names the
    // card.
    EXPECT_EQ(runFrames("tap-card 42 within 3f\n"), driver::kFailed);
    EXPECT_NE(driverObject->failureLine().find("no selectable 42 in the hand"), std::string::npos)
        << driverObject->failureLine();
    driver::setGameHooks(nullptr);
    again();
    // Without hooks there is nobody to ask for a card, and the command fails with that as its
    // reason.
    EXPECT_EQ(runFrames("tap-card 41\n"), driver::kFailed);
    EXPECT_NE(driverObject->failureLine().find("no table to drive"), std::string::npos);
}

}  // namespace

namespace {

TEST_F(DriverTest, PrintWritesTheTextOfTheOneVisibleMatch) {
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(runFrames("print Screen_A:Title\n"), driver::kEnded);
    // The line repeats the selector as it was written in the script, followed by the widget's
    // text.
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("print Screen_A:Title Hello world 42\n"),
              std::string::npos);
    again();
    // The label exists, but its screen is hidden, so it does not count as a visible match and
    // nothing can be printed.
    EXPECT_EQ(runFrames("print Label_B\n"), driver::kFailed);
    EXPECT_NE(driverObject->failureLine().find("0 visible matches, one needed"), std::string::npos)
        << driverObject->failureLine();
}

}  // namespace
