// The notices on the shipped skin and layout: what each call shows, for how long, and the banner's slide.
#include <gtest/gtest.h>

#include "WidgetFixture.h"
#include "engine/scene/Node.h"
#include "tests/support/LogCapture.h"
#include "ui/NoticeMsg.h"
#include "ui/ScriptData.h"

namespace {

// Drives the notice singleton with the shipped skin and layout and reads back text, visibility,
// opacity and position of its named widgets. The skin is loaded first; the node is created and
// hung under root at the first notice() call, which lets a case change files or script strings
// beforehand. Time moves only through frames(), in steps of a quarter second, so durations are
// counted in frames. The singleton is detached and destroyed after each case, so no running notice
// carries over.
class NoticeMsgTest : public uitest::WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        skinFile("Script/KXWidgetSkin.xml");
    }
    void TearDown() override {
        // InstanceIfExists avoids creating a notice just to remove it. Detaching comes before
        // destroying, so that root does not keep a destroyed child.
        if (NoticeMsg* notice = NoticeMsg::InstanceIfExists()) notice->removeFromParent();
        NoticeMsg::DestroyInstance();
        WidgetTest::TearDown();
    }
    NoticeMsg& notice() {
        NoticeMsg& node = NoticeMsg::Instance();
        // The parent check lets a case call notice() as often as it likes while the node is added
        // once.
        if (!node.getParent()) root->addChild(&node);
        return node;
    }
    engine::Node* widget(const char* name) { return WidgetFun::getChildWidget(&notice(), name); }
    // A missing widget also counts as not visible, which is why the hidden check below first
    // asserts that the widgets exist.
    bool visible(const char* name) { return widget(name) && widget(name)->isVisible(); }
};

TEST_F(NoticeMsgTest, BuildsEveryNamedWidgetHidden) {
    for (const char* name : {"NoticeMsgBack", "NoticeMsg1", "NoticeMsg2", "TopNoticeMsgBack", "TopMsg"})
        ASSERT_NE(widget(name), nullptr) << name;
    for (const char* name : {"NoticeMsgBack", "NoticeMsg1", "NoticeMsg2", "TopNoticeMsgBack"})
        EXPECT_FALSE(visible(name)) << name;
}

TEST_F(NoticeMsgTest, DrawsAboveDialogsAddedAfterIt) {
    notice();
    // Added later at the default order, these would draw over a notice of the same order; its
    // higher z order decides instead.
    for (int i = 0; i < 10; ++i) root->addChild(engine::Node::create());
    EXPECT_EQ(notice().getLocalZOrder(), NoticeMsg::kZOrder);
    EXPECT_EQ(NoticeMsg::kZOrder, 10);
    for (engine::Node* child : root->getChildren())
        if (child != &notice()) {
            EXPECT_LT(child->getLocalZOrder(), notice().getLocalZOrder());
        }
}

TEST_F(NoticeMsgTest, NoticeFadesInStaysAndHidesAfterFourSeconds) {
    notice().ShowNoticeMsg("Room full");
    EXPECT_EQ(WidgetFun::getTextStr(widget("NoticeMsg1")), "Room full");
    EXPECT_EQ(WidgetFun::getTextStr(widget("NoticeMsg2")), "Room full");
    for (const char* name : {"NoticeMsgBack", "NoticeMsg1", "NoticeMsg2"}) EXPECT_TRUE(visible(name)) << name;
    frames(3);  // 0.75 s: faded in
    EXPECT_EQ(widget("NoticeMsg2")->getOpacity(), 255);
    // 3 + 13 = 16 frames of 0.25 s.
    frames(13);  // 4.0 s
    EXPECT_FALSE(visible("NoticeMsg2")) << "hidden when the fade-out ends";
    EXPECT_FALSE(visible("NoticeMsgBack"));
}

TEST_F(NoticeMsgTest, SecondTopMessageShowsItsTextForAFullFourSecondsFromItsCall) {
    engine::Node* back = widget("TopNoticeMsgBack");
    const float height = back->getContentSize().height;
    // With a height of 0 the lowered and raised positions would be equal and the checks below
    // would prove nothing.
    ASSERT_GT(height, 0);
    notice().ShowTopMsg("first");
    frames(8);  // 2 s into the first banner
    EXPECT_FLOAT_EQ(back->getPositionY(), -height);
    notice().ShowTopMsg("second");
    EXPECT_EQ(WidgetFun::getTextStr(widget("TopMsg")), "second");
    frames(15);  // 3.75 s after the second call: the first banner would have ended at 4 s
    EXPECT_TRUE(back->isVisible());
    // 17 frames, 4.25 s after the second call.
    frames(2);
    EXPECT_FALSE(back->isVisible());
    EXPECT_FLOAT_EQ(back->getPositionY(), 0) << "back above the top edge";
}

TEST_F(NoticeMsgTest, ScriptVariantsShowTheScriptStringWithItsPlaceholdersFilled) {
    ScriptDataManager::setValue<std::string>("RoomFull", "The room is full");
    ScriptDataManager::setValue<std::string>("Seat", "Player # sits at #");
    notice().ShowNoticeMsgByScript("RoomFull");
    EXPECT_EQ(WidgetFun::getTextStr(widget("NoticeMsg2")), "The room is full");
    notice().ShowTopMsgByScript("RoomFull");
    EXPECT_EQ(WidgetFun::getTextStr(widget("TopMsg")), "The room is full");
    // Placeholders are filled from the left, one per argument; a # without an argument stays in
    // the text.
    notice().ShowTopMsgByScript("Seat", "Ann");
    EXPECT_EQ(WidgetFun::getTextStr(widget("TopMsg")), "Player Ann sits at #");
    notice().ShowTopMsgByScript("Seat", "Ann", "east");
    EXPECT_EQ(WidgetFun::getTextStr(widget("TopMsg")), "Player Ann sits at east");
    // An unknown key clears the text, so the message before it does not stay up.
    notice().ShowTopMsgByScript("NoSuchKey");
    EXPECT_EQ(WidgetFun::getTextStr(widget("TopMsg")), "");
}

TEST_F(NoticeMsgTest, WithoutItsLayoutItSaysSoAndShowsNothing) {
    // Changed after the skin was loaded but before the first notice() call, so it is the layout
    // that cannot be found.
    engine::FileUtils::instance().setSearchPaths({m_images});
    uitest::LogCapture log;
    notice().ShowNoticeMsg("x");
    notice().ShowTopMsg("y");
    frames(2);
    // Two show calls but one message: the layout is tried when the node is built, not at each
    // call.
    EXPECT_EQ(log.count("NoticeMsg: layout Script/NoticeMsg.xml not read"), 1u);
    EXPECT_EQ(notice().getChildrenCount(), 0u);
}

}  // namespace
