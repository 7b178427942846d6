// The pop-up on the shipped skin and layout: its panels, the answers of its buttons, closing it, and the
// player's card.
#include <gtest/gtest.h>

#include <vector>

#include "WidgetFixture.h"
#include "engine/Ref.h"
#include "engine/scene/Node.h"
#include "tests/support/LogCapture.h"
#include "ui/NoticeMsg.h"
#include "ui/PopScence.h"

namespace {

// A screen as callers are: a long-lived object whose member functions answer the pop-up.
class Answers : public engine::Ref {
public:
    // The counters only go up, so a test can tell both that an answer arrived and how often. The
    // node and user-information arguments are ignored.
    void confirm(engine::Node*, WidgetUserInfo*) { ++confirms; }
    void cancel(engine::Node*, WidgetUserInfo*) { ++cancels; }
    int confirms = 0;
    int cancels = 0;
};

// Takes the place of a real image loader: it fetches nothing and only keeps each request, so a
// test can compare the arguments the pop-up passed.
class RecordingHeadImages : public IPopHeadImageSink {
public:
    // One request. The widget pointer is not owned, so it may only be compared while the pop-up
    // that holds the widget is alive.
    struct Call {
        engine::Node* widget;
        std::string url;
        uint32_t key;
        bool keepSize;
    };
    void addDown(engine::Node* widget, const std::string& url, uint32_t key, bool keepSize) override {
        // The URL is copied into the record, so it stays readable after the caller's string is
        // gone.
        calls.push_back({widget, url, key, keepSize});
    }
    std::vector<Call> calls;
};

class PopScenceTest : public uitest::WidgetTest {
protected:
    // The base set-up comes first because root belongs to it, and the skin is loaded before the
    // first pop(), since that call creates the instance with its widgets.
    void SetUp() override {
        WidgetTest::SetUp();
        skinFile("Script/KXWidgetSkin.xml");
        root->addChild(&pop());
    }
    void TearDown() override {
        // InstanceIfExists keeps the clean-up from creating a NoticeMsg in tests that never used
        // one. The casts give the braced list a single element type, without which the loop would
        // not compile.
        for (engine::Node* node : {static_cast<engine::Node*>(PopScence::InstanceIfExists()),
                                   static_cast<engine::Node*>(NoticeMsg::InstanceIfExists())})
            if (node) node->removeFromParent();
        // Both objects are singletons and would otherwise carry open panels and stored callbacks
        // into the next test. They are detached from the tree first and destroyed second.
        PopScence::DestroyInstance();
        NoticeMsg::DestroyInstance();
        WidgetTest::TearDown();
    }
    // The instance is looked up on every call instead of being stored, so pop() gives the new
    // object after a test has destroyed the old one.
    static PopScence& pop() { return PopScence::Instance(); }
    engine::Node* widget(const char* name) { return WidgetFun::getChildWidget(&pop(), name); }
    // False means either hidden or not found. A check for false therefore relies on the name being
    // right, which the first test establishes for the panels.
    bool visible(const char* name) { return widget(name) && widget(name)->isVisible(); }
    // A tap's end on the named button, the way its touch listener reports it.
    void tap(const char* name) {
        // A failed ASSERT leaves only this helper, and the calling test goes on with its next
        // line.
        ASSERT_NE(widget(name), nullptr) << name;
        // The event goes straight to the manager without a hit test, so a button on a hidden panel
        // can be tapped too. Several tests below use that to prove that a closed pop-up no longer
        // answers.
        WidgetManager::Instance().ButtonReleaseEx(widget(name), engine::Widget::TouchEventType::Ended);
    }

    // A fixture member is destroyed after TearDown has run, so this target outlives the pop-up
    // that calls it.
    Answers answers;
};

constexpr const char* kPanels[] = {"AccessPlane", "ZuoBiTipPlane", "PlayerInfoPlane"};

TEST_F(PopScenceTest, BuildsEveryNamedWidgetWithItsPanelsHidden) {
    for (const char* name : {"AccessPlane", "AccessTxt", "Button_PopAccess", "ZuoBiTipPlane", "ZuoBiTxt",
                             "Button_JieSanFangJian", "Button_PopCancel", "PlayerInfoPlane", "PopName",
                             "PopID", "PopIP", "PopFangKa", "HeadImagic"})
        EXPECT_NE(widget(name), nullptr) << name;
    for (const char* panel : kPanels) EXPECT_FALSE(visible(panel)) << panel;
    EXPECT_FALSE(pop().widgetIsVisible());
}

TEST_F(PopScenceTest, DrawsAboveDialogsAddedAfterIt) {
    for (int i = 0; i < 10; ++i) root->addChild(engine::Node::create());
    // The pop-up was added first, in SetUp, so its place above the ten later nodes has to come
    // from its order value and not from the order of adding.
    EXPECT_EQ(pop().getLocalZOrder(), 10);
    for (engine::Node* child : root->getChildren())
        if (child != &pop()) {
            // Strictly lower, so the result does not hang on how a tie between equal orders is
            // settled.
            EXPECT_LT(child->getLocalZOrder(), pop().getLocalZOrder());
        }
}

// The three panels are opened one after another without closing any, so each opening must also
// hide the one before it.
TEST_F(PopScenceTest, ReportsEachOfItsThreePanelsVisible) {
    pop().showAccessPlane("a", &answers, &Answers::confirm, nullptr);
    EXPECT_TRUE(pop().widgetIsVisible()) << "AccessPlane";
    pop().showZuoBiTipPlane("b", &answers, &Answers::confirm, nullptr);
    EXPECT_TRUE(pop().widgetIsVisible()) << "ZuoBiTipPlane";
    EXPECT_FALSE(visible("AccessPlane")) << "one panel at a time";
    pop().showIPInfo("n", "000042", "1.2.3.4", "", 3, 7);
    EXPECT_TRUE(pop().widgetIsVisible()) << "PlayerInfoPlane";
    EXPECT_FALSE(visible("ZuoBiTipPlane"));
}

TEST_F(PopScenceTest, AccessConfirmRunsOnceAndTheEndAnimationHidesThePanel) {
    pop().showAccessPlane("Dismiss the room?", &answers, &Answers::confirm, &Answers::cancel);
    EXPECT_EQ(WidgetFun::getTextStr(widget("AccessTxt")), "Dismiss the room?");
    frames(2);
    tap("Button_PopAccess");
    // No frame has passed since the tap: the callback runs inside the button's release, before the
    // end animation.
    EXPECT_EQ(answers.confirms, 1);
    EXPECT_EQ(answers.cancels, 0);
    EXPECT_TRUE(visible("AccessPlane")) << "left to the end animation";
    // The panel is still visible here, so it is the spent callback, and not a hidden button, that
    // keeps the count at 1.
    tap("Button_PopAccess");
    EXPECT_EQ(answers.confirms, 1) << "one answer per pop-up";
    frames(4);
    EXPECT_FALSE(visible("AccessPlane"));
    // The panel must be back at its normal scale once closed, or its next opening would start from
    // whatever the end animation left.
    EXPECT_FLOAT_EQ(widget("AccessPlane")->getScale(), 1);
}

TEST_F(PopScenceTest, DismissOnTheSameIpWarningConfirmsOnceAndHidesAtOnce) {
    pop().showZuoBiTipPlane("Same IP", &answers, &Answers::confirm, nullptr);
    EXPECT_EQ(WidgetFun::getTextStr(widget("ZuoBiTxt")), "Same IP");
    tap("Button_JieSanFangJian");
    EXPECT_EQ(answers.confirms, 1);
    // There is no frames() call between the tap and this check, so this button hides the panel
    // itself and does not wait for an animation.
    EXPECT_FALSE(visible("ZuoBiTipPlane"));
    tap("Button_JieSanFangJian");
    EXPECT_EQ(answers.confirms, 1);
}

TEST_F(PopScenceTest, CancelWithoutCancelCallbackClosesAndRunsNothing) {
    // A null cancel callback is allowed: the cancel button then only closes the panel and must not
    // fall back to confirm.
    pop().showZuoBiTipPlane("Same IP", &answers, &Answers::confirm, nullptr);
    frames(2);
    tap("Button_PopCancel");
    frames(4);
    EXPECT_FALSE(visible("ZuoBiTipPlane"));
    EXPECT_EQ(answers.confirms, 0);
    EXPECT_EQ(answers.cancels, 0);
}

TEST_F(PopScenceTest, SecondPopUpReplacesTheFirstOnesCallbacks) {
    Answers second;
    pop().showAccessPlane("first", &answers, &Answers::confirm, &Answers::cancel);
    // The first pop-up was never answered, so its callbacks are still waiting when the second pair
    // replaces them.
    pop().showZuoBiTipPlane("second", &second, &Answers::confirm, &Answers::cancel);
    tap("Button_PopCancel");
    EXPECT_EQ(second.cancels, 1);
    // The sum is 0 only if both counters are, since neither can go down.
    EXPECT_EQ(answers.cancels + answers.confirms, 0);
}

TEST_F(PopScenceTest, PanelOpenedAgainDuringItsEndAnimationStaysOpen) {
    pop().showAccessPlane("first", &answers, &Answers::confirm, nullptr);
    frames(2);
    tap("Button_PopAccess");
    // Opened again with no frame in between, while the end animation started by the tap is still
    // pending.
    pop().showAccessPlane("second", &answers, &Answers::confirm, nullptr);
    // Eight frames are twice what the other tests allow for closing, so a leftover end animation
    // would have hidden or rescaled the panel by now.
    frames(8);
    EXPECT_TRUE(visible("AccessPlane"));
    EXPECT_FLOAT_EQ(widget("AccessPlane")->getScale(), 1);
    tap("Button_PopAccess");
    // One answer from each of the two pop-ups: opening again brings a fresh callback.
    EXPECT_EQ(answers.confirms, 2);
}

TEST_F(PopScenceTest, HideAllClosesEveryPanelForgetsTheCallbacksAndLeavesNotices) {
    NoticeMsg& notice = NoticeMsg::Instance();
    root->addChild(&notice);
    notice.ShowTopMsg("kept");
    for (const char* panel : kPanels) {
        // The names are plain character pointers, so one side is made a std::string to compare the
        // text and not the addresses.
        if (panel == std::string("PlayerInfoPlane"))
            pop().showIPInfo("n", "1", "1", "", 0, 1);
        else if (panel == std::string("AccessPlane"))
            pop().showAccessPlane("a", &answers, &Answers::confirm, &Answers::cancel);
        else
            pop().showZuoBiTipPlane("z", &answers, &Answers::confirm, &Answers::cancel);
        // The checks follow without a frame, so HideAll has to close the panel at once.
        pop().HideAll();
        EXPECT_FALSE(visible(panel)) << panel;
        EXPECT_FALSE(pop().widgetIsVisible()) << panel;
    }
    // Opened once more with both callbacks set, so the taps below would be counted if HideAll had
    // kept them.
    pop().showZuoBiTipPlane("z", &answers, &Answers::confirm, &Answers::cancel);
    pop().HideAll();
    // A button reached after closing (a tap already under way) answers nothing.
    tap("Button_JieSanFangJian");
    tap("Button_PopCancel");
    tap("Button_PopAccess");
    EXPECT_EQ(answers.confirms + answers.cancels, 0);
    // The notice belongs to another singleton under the same root, and HideAll must not reach it.
    EXPECT_TRUE(WidgetFun::getChildWidget(&notice, "TopNoticeMsgBack")->isVisible());
}

TEST_F(PopScenceTest, CardShowsItsTextsAndLoadsTheHeadUnderTheUserId) {
    RecordingHeadImages heads;
    pop().setHeadImageSink(&heads);
    pop().showIPInfo("Ann", "000042", "192.168.1.20", "http://example.invalid/h.png", 5000000000LL, 1234567);
    EXPECT_TRUE(visible("PlayerInfoPlane"));
    EXPECT_EQ(WidgetFun::getTextStr(widget("PopName")), "Ann");
    EXPECT_EQ(WidgetFun::getTextStr(widget("PopID")), "000042");
    EXPECT_EQ(WidgetFun::getTextStr(widget("PopIP")), "192.168.1.20");
    // 5000000000 is above 4294967295, the largest unsigned 32-bit value. Cut to 32 bits it would
    // read 705032704.
    EXPECT_EQ(WidgetFun::getTextStr(widget("PopFangKa")), "5000000000") << "the 64-bit bank value whole";
    // An ASSERT, because the lines below index the first record and must not run on an empty list.
    ASSERT_EQ(heads.calls.size(), 1u);
    EXPECT_EQ(heads.calls[0].widget, widget("HeadImagic"));
    EXPECT_EQ(heads.calls[0].url, "http://example.invalid/h.png");
    EXPECT_EQ(heads.calls[0].key, 1234567u) << "keyed by the user, not by the IP text";
    EXPECT_TRUE(heads.calls[0].keepSize);
    // The recorder is a local object that dies at the end of this test, before TearDown destroys
    // the pop-up, so the pop-up must let go of it here.
    pop().setHeadImageSink(nullptr);
    pop().showIPInfo("Bob", "000043", "10", "", 1, 2);
    EXPECT_EQ(heads.calls.size(), 1u);
}

TEST_F(PopScenceTest, TappingTheCardClosesItThroughItsEndAnimation) {
    pop().showIPInfo("Ann", "000042", "1.2.3.4", "", 1, 1);
    tap("PlayerInfoBlock");
    frames(4);
    EXPECT_FALSE(visible("PlayerInfoPlane"));
}

// A pop-up without its layout has no widgets, yet opening it, asking for its visibility and
// answering it must all still work.
TEST_F(PopScenceTest, WithoutItsLayoutItSaysSoAndEveryCallIsHarmless) {
    PopScence::InstanceIfExists()->removeFromParent();
    PopScence::DestroyInstance();
    // Only the image folder is left to search, so the layout cannot be found when the next pop()
    // creates a new instance.
    engine::FileUtils::instance().setSearchPaths({m_images});
    // The capture starts before that instance is created, or the message about the layout would be
    // missed.
    uitest::LogCapture log;
    root->addChild(&pop());
    pop().showAccessPlane("a", &answers, &Answers::confirm, nullptr);
    pop().showIPInfo("n", "1", "1", "", 0, 1);
    // The handler is called directly because there is no button to tap.
    pop().Button_PopAccess(nullptr, nullptr);
    EXPECT_EQ(log.count("PopScence: layout Script/PopScence.xml not read"), 1u);
    EXPECT_FALSE(pop().widgetIsVisible());
    EXPECT_EQ(answers.confirms, 1) << "the answer does not depend on the layout";
}

}  // namespace
