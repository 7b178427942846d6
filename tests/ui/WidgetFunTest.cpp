// The widget helpers: lookups by name and path, user information, placeholders, shortened texts, images
// with their fall-backs, and the text, image and enabled state of every node kind the widget types create.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "WidgetFixture.h"
#include "engine/render/LabelAtlas.h"
#include "engine/widgets/Layout.h"
#include "engine/widgets/ListView.h"
#include "engine/widgets/Menu.h"
#include "engine/widgets/ProgressTimer.h"
#include "ui/AnimationWidget.h"
#include "ui/ColorTxt.h"
#include "ui/EditBoxWidget.h"
#include "ui/ProgressBarWidget.h"
#include "ui/SelectBox.h"
#include "ui/SliderMenu.h"

namespace {

using engine::Node;
using uitest::WidgetTest;

// Adds a way to build small trees by hand, so the lookup tests control the exact nesting and child
// order instead of depending on skin templates.
class WidgetFunTest : public WidgetTest {
protected:
    // A plain node carrying the widget name name, added to parent.
    Node* named(Node* parent, const std::string& name) {
        // The lookups read the name from the WidgetUserInfo object attached to the node, so a node
        // without one cannot be found by name. The node is returned to let calls be nested, as in
        // named(named(root, "x"), "b").
        Node* node = Node::create();
        WidgetUserInfo* info = WidgetUserInfo::create();
        info->name = name;
        node->setUserObject(info);
        parent->addChild(node);
        return node;
    }
};

TEST_F(WidgetFunTest, PathLooksForTheSecondNameInsideTheFirst) {
    Node* a = named(root, "a");
    // This "b" sits under "x" only. The path "a:b" must therefore fail at first, even though both
    // names exist somewhere below root.
    Node* elsewhere = named(named(root, "x"), "b");
    EXPECT_EQ(WidgetFun::getChildWidget(root, "a:b"), nullptr);
    EXPECT_EQ(WidgetFun::getChildWidget(root, "b"), elsewhere);
    // The second name may lie at any depth below the first: here "b" is a grandchild of "a". From
    // now on two nodes are called "b", and the path decides which one is meant.
    Node* inside = named(named(a, "deep"), "b");
    EXPECT_EQ(WidgetFun::getChildWidget(root, "a:b"), inside);
    EXPECT_EQ(WidgetFun::getChildWidget(root, "x:b"), elsewhere);
    // Two colons: one plain name.
    Node* odd = named(root, "a:b:c");
    EXPECT_EQ(WidgetFun::getChildWidget(root, "a:b:c"), odd);
    // When the first name is missing the lookup ends with null. It does not fall back to a search
    // for "b" in the whole tree.
    EXPECT_EQ(WidgetFun::getChildWidget(root, "zz:b"), nullptr);
    EXPECT_EQ(WidgetFun::getChildWidget(nullptr, "a"), nullptr);
}

TEST_F(WidgetFunTest, DirectChildrenComeBeforeDeeperMatches) {
    Node* first = named(root, "p");
    // Both "p" and "q" get a child "n". While no direct child of root has that name, the one under
    // the earlier sibling wins.
    Node* deepInFirst = named(first, "n");
    Node* second = named(root, "q");
    named(second, "n");
    EXPECT_EQ(WidgetFun::getChildWidgetByName(root, "n"), deepInFirst);
    // This node is added last and still wins, because direct children are all compared before the
    // search goes deeper. Adding a direct child can thus change what an existing name resolves to.
    Node* direct = named(root, "n");
    EXPECT_EQ(WidgetFun::getChildWidgetByName(root, "n"), direct);
    // The node the search starts from is itself a candidate.
    EXPECT_EQ(WidgetFun::getChildWidgetByName(direct, "n"), direct);
    // Names compare exactly: a longer or shorter name is another name.
    EXPECT_EQ(WidgetFun::getChildWidgetByName(root, "nn"), nullptr);
    // An empty name finds nothing, so it cannot be used to pick up unnamed nodes.
    EXPECT_EQ(WidgetFun::getChildWidgetByName(root, ""), nullptr);
}

TEST_F(WidgetFunTest, UserInformation) {
    Node* node = named(root, "card");
    // This node has no WidgetUserInfo attached, which the reads below must tolerate.
    Node* bare = Node::create();
    root->addChild(bare);
    // "Not Find" is the answer for an absent key, a node without information and a null node
    // alike. It is an ordinary string, so callers have to compare with it and cannot tell the
    // three cases apart.
    EXPECT_EQ(WidgetFun::getWidgetUserInfo(node, "k"), "Not Find");
    EXPECT_EQ(WidgetFun::getWidgetUserInfo(bare, "k"), "Not Find");
    EXPECT_EQ(WidgetFun::getWidgetUserInfo(nullptr, "k"), "Not Find");
    EXPECT_EQ(WidgetFun::getUserInfoValue(nullptr, "k"), "Not Find");
    WidgetFun::setWidgetUserInfo(node, "k", "1");
    // A second write under the same key replaces the first value.
    WidgetFun::setWidgetUserInfo(node, "k", "2");
    EXPECT_EQ(WidgetFun::getWidgetUserInfo(root, "card", "k"), "2");
    // Writing to the bare node attaches the missing information first, so the value can be read
    // back.
    WidgetFun::setWidgetUserInfo(bare, "k", "3");
    EXPECT_EQ(WidgetFun::getWidgetUserInfo(bare, "k"), "3");
    // An unknown name and a null node are ignored. These calls return nothing to check, so the
    // test is that they come back at all.
    WidgetFun::setWidgetUserInfo(root, "nobody", "k", "4");
    WidgetFun::setWidgetUserInfo(nullptr, "k", "4");
}

TEST_F(WidgetFunTest, PlaceholderTexts) {
    skinFile("all_types_skin.xml");
    Node* label = build("Txt");
    struct Row {
        const char* pattern;  // null: no pattern stored
        std::function<void(Node*)> fill;
        const char* shown;
    };
    // Each value fills one mark, from left to right, and marks inside an inserted value are not
    // filled again: "#/#" with "a#b" and "c" gives "a#b/c", not "acb/#". Without a stored pattern
    // the values are shown as they are, joined together when there are two.
    const Row rows[] = {
        {"Score: #", [](Node* n) { WidgetFun::setPlaceText(n, "12"); }, "Score: 12"},
        {"no mark", [](Node* n) { WidgetFun::setPlaceText(n, "12"); }, "no mark"},
        {nullptr, [](Node* n) { WidgetFun::setPlaceText(n, "12"); }, "12"},
        {"# and #", [](Node* n) { WidgetFun::setPlaceText(n, "1"); }, "1 and #"},
        {"#/#", [](Node* n) { WidgetFun::setPlaceTextKey2(n, "Txt", "a#b", "c"); }, "a#b/c"},
        {"#/#", [](Node* n) { WidgetFun::setPlaceTextKey2(n, "Txt", "", "c"); }, "/c"},
        {nullptr, [](Node* n) { WidgetFun::setPlaceTextKey2(n, "Txt", "a", "b"); }, "ab"},
        {"Hi #", [](Node* n) { WidgetFun::setPlaceTextKey(n, "Txt", "#1"); }, "Hi #1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.shown);
        // All rows share one label, so the pattern of the row before has to go. Otherwise the rows
        // without a pattern would reuse the old one.
        WidgetFun::getUserInfo(label)->userInfo.erase("Txt");
        if (row.pattern) WidgetFun::setWidgetUserInfo(label, "Txt", row.pattern);
        row.fill(label);
        EXPECT_EQ(WidgetFun::getTextStr(label), row.shown);
        // The pattern stays for the next fill.
        if (row.pattern) {
            // Filling changes the shown text only. If it overwrote the stored pattern, the mark
            // would be gone and a second fill could not update the number.
            EXPECT_EQ(WidgetFun::getWidgetUserInfo(label, "Txt"), row.pattern);
        }
    }
    // The key of the pattern need not be the widget's name: here the widget "Txt" shows the
    // pattern kept under "Other".
    WidgetFun::setWidgetUserInfo(label, "Other", "x=#");
    WidgetFun::setPlaceTextKey(root, "Txt", "Other", "5");
    EXPECT_EQ(WidgetFun::getText(root, "Txt"), "x=5");
}

TEST_F(WidgetFunTest, CommonStringKeepsWholeCharacters) {
    const std::string cjk = "\xe4\xb8\xad";        // three bytes
    const std::string emoji = "\xf0\x9f\x80\x84";  // four bytes
    std::string thirty;
    for (int i = 0; i < 10; ++i) thirty += cjk;
    struct Row {
        std::string text;
        size_t maxBytes;
        std::string shown;
    };
    // Characters are taken while the bytes so far are below the limit, and the one that crosses it
    // is kept whole: "a" and one three-byte character make 4 bytes for a limit of 2. Dots follow
    // only if something was left out, so two four-byte characters with limit 5 appear without
    // them. The literal before "cd" is split because c and d are hexadecimal digits and would join
    // the escape.
    const Row rows[] = {
        {thirty, 12, cjk + cjk + cjk + cjk + "..."},
        {"abcdef", 3, "abc..."},
        {"abc", 3, "abc"},
        {"", 0, ""},
        {"a" + cjk + cjk, 2, "a" + cjk + "..."},
        {emoji + emoji, 5, emoji + emoji},
        {emoji + emoji + "x", 5, emoji + emoji + "..."},
        {"ab\xc3\xa9"
         "cd",
         3, "ab\xc3\xa9..."},
        // A sequence cut short by the end of the text is left out, never read past.
        {"a\xe4\xb8", 2, "a..."},
        // Stray continuation bytes count one each.
        {"\x80\x80\x80\x80", 2, "\x80\x80..."},
    };
    for (const Row& row : rows)
        EXPECT_EQ(WidgetFun::getCommonString(row.text, row.maxBytes), row.shown) << row.text;
}

TEST_F(WidgetFunTest, CreateSpriteNeverReturnsNull) {
    engine::Sprite* sprite = WidgetFun::createSprite("img/wide.png");
    EXPECT_EQ(sprite->getContentSize(), engine::Size(40, 20));
    // An empty name and a missing file both give the same 64 x 64 replacement image, so callers
    // can use the sprite without a null check.
    for (const char* name : {"", "img/missing.png"}) {
        engine::Sprite* fallback = WidgetFun::createSprite(name);
        ASSERT_NE(fallback, nullptr);
        EXPECT_EQ(fallback->getContentSize(), engine::Size(64, 64)) << name;
    }
    // With a region given, the sprite takes the region's size of 4 x 2 and not the 40 x 20 of the
    // whole image.
    engine::Sprite* rect = WidgetFun::createSprite(WidgeTextureInfo{"img/wide.png", {0, 0, 4, 2}, true});
    EXPECT_EQ(rect->getContentSize(), engine::Size(4, 2));
    // Only the generated images stay on the search path, so the replacement image can no longer be
    // found either.
    engine::FileUtils::instance().setSearchPaths({m_images});
    // The replacement was loaded above and could still be served from the cache, so the cache has
    // to be emptied as well.
    engine::TextureCache::instance().removeAllTextures();
    engine::Sprite* empty = WidgetFun::createSprite("img/missing.png");
    ASSERT_NE(empty, nullptr);
    // The last resort is a sprite without a texture. Code that goes on to use getTexture() has to
    // expect null here.
    EXPECT_EQ(empty->getTexture(), nullptr);
}

TEST_F(WidgetFunTest, FailedImageChangesKeepTheOldImageAndScale) {
    skinFile("all_types_skin.xml");
    auto* sprite = dynamic_cast<engine::Sprite*>(build("Imagic"));
    sprite->setScale(1.5f);
    engine::Texture2D* before = sprite->getTexture();
    // Keeping the size means changing the scale, so a failed load must be noticed before the scale
    // is touched. Both the texture and the 1.5 have to survive.
    EXPECT_FALSE(WidgetFun::setImagic(sprite, "img/missing.png", true));
    EXPECT_EQ(sprite->getTexture(), before);
    EXPECT_EQ(sprite->getScaleX(), 1.5f);
    EXPECT_FALSE(WidgetFun::setTexture(sprite, WidgeTextureInfo{"img/missing.png", {}, false}));
    EXPECT_EQ(sprite->getTexture(), before);
    // Success with keepSize: 60 x 30 displayed before, so the 10 x 10 image is scaled 6 x 3.
    EXPECT_TRUE(WidgetFun::setImagic(root, "Imagic", "img/square.png", true));
    EXPECT_EQ(sprite->getScaleX(), 6);
    EXPECT_EQ(sprite->getScaleY(), 3);

    // The button starts at 40 x 20 with a white pressed tint. A failed change must leave both
    // alone.
    auto* button = dynamic_cast<engine::Button*>(build("Button"));
    EXPECT_FALSE(WidgetFun::setButtonImagic(button, "img/missing.png", true));
    EXPECT_EQ(button->getContentSize(), engine::Size(40, 20));
    EXPECT_EQ(button->getPressedTint(), engine::Color3B::white());
    EXPECT_TRUE(WidgetFun::setButtonImagic(button, "img/square.png", true));
    EXPECT_EQ(button->getContentSize(), engine::Size(10, 10));
    // The old width of 40 is kept by showing the 10 wide image at scale 4.
    EXPECT_EQ(button->getScaleX(), 4);
    // A successful change also darkens the pressed look to 150 of 255 in each component, since the
    // new picture serves without a pressed picture of its own.
    EXPECT_EQ(button->getPressedTint(), (engine::Color3B{150, 150, 150}));

    // The image name is stored as user information and loaded through its key, in the same way as
    // the text patterns. A key that was never set makes the call return false.
    WidgetFun::setWidgetUserInfo(sprite, "Face", "img/other.png");
    EXPECT_TRUE(WidgetFun::setPlaceImagicKey(sprite, "Face"));
    EXPECT_EQ(sprite->getContentSize(), engine::Size(16, 8));
    EXPECT_FALSE(WidgetFun::setPlaceImagicKey(sprite, "NoKey"));
    // A quarter of the 16 pixel width is 4, at full height, so the image is cropped to its left
    // part and not squeezed.
    WidgetFun::setImagicPercent(sprite, 0.25f);
    EXPECT_EQ(sprite->getTextureRect(), engine::Rect(0, 0, 4, 8));
}

// The text setter, image setter and enabled state on every node kind the widget types create.
TEST_F(WidgetFunTest, EveryNodeKindTakesTextImageAndEnabledState) {
    skinFile("all_types_skin.xml");
    // The three flags state what the setters must report for a node kind. The two functions
    // replace the plain check where a text or an image has to be looked up in a special place, and
    // an empty one means there is no special check.
    struct Row {
        const char* name;
        bool text;    // carries a text
        bool image;   // carries an image to replace
        bool enable;  // has an enabled state
        std::function<bool(Node*)> showsText;
        std::function<bool(Node*)> showsImage;  // the replaced image is the 16 x 8 one
    };
    // The width is enough to recognise img/other.png: it is 16 pixels wide, while the other
    // generated images are 10, 40 and 80.
    auto sixteen = [](engine::Texture2D* texture) { return texture && texture->pixelsWide() == 16; };
    auto spriteImage = [sixteen](Node* n) { return sixteen(dynamic_cast<engine::Sprite*>(n)->getTexture()); };
    auto buttonImage = [sixteen](Node* n) {
        return sixteen(dynamic_cast<engine::Button*>(n)->getRendererNormal()->getTexture());
    };
    // A new widget type needs a row here, with its name as in the skin file. Setters called on a
    // kind that lacks the feature have to do nothing, which the rows with false flags verify.
    const Row rows[] = {
        {"Node", false, false, false, {}, {}},
        {"NodeUI", false, false, true, {}, {}},
        {"Imagic", false, true, false, {}, spriteImage},
        {"Mask", false, true, false, {}, spriteImage},
        {"Animation", false, true, false, {}, spriteImage},
        {"Txt", true, false, false, {}, {}},
        {"ColorTxt", true, false, false, [](Node* n) { return n->getChildrenCount() == 1; }, {}},
        {"Atlas", true, false, false, {}, {}},
        {"AtlasAction", true, false, false, {}, {}},
        {"Edit", true, false, true, {}, {}},
        {"Button", true, true, true, {}, buttonImage},
        {"SelectBox", true, true, true, {}, buttonImage},
        {"CheckBox",
         false,
         true,
         true,
         {},
         [sixteen](Node* n) {
             return sixteen(dynamic_cast<engine::CheckBox*>(n)->getRendererBackground()->getTexture());
         }},
        {"Sprite9",
         false,
         true,
         false,
         {},
         [sixteen](Node* n) { return sixteen(dynamic_cast<engine::Scale9Sprite*>(n)->getTexture()); }},
        {"Layout",
         false,
         true,
         true,
         {},
         [sixteen](Node* n) {
             return sixteen(dynamic_cast<engine::Layout*>(n)->getBackGroundImage()->getTexture());
         }},
        {"ProgressTimer",
         false,
         true,
         false,
         {},
         [sixteen](Node* n) {
             return sixteen(dynamic_cast<engine::ProgressTimer*>(n)->getSprite()->getTexture());
         }},
        {"List",
         false,
         true,
         true,
         {},
         [sixteen](Node* n) {
             return sixteen(dynamic_cast<engine::Layout*>(n)->getBackGroundImage()->getTexture());
         }},
        {"Slider", false, false, true, {}, {}},
        {"ProgressBar", false, false, false, {}, {}},
        {"Panle", false, false, false, {}, {}},
        {"Clipper", false, false, false, {}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Node* node = build(row.name);
        ASSERT_NE(node, nullptr);
        // ColorTxt reads this text as markup and is checked by the single child it creates. The
        // other kinds that carry a text must hand it back unchanged, brackets included.
        WidgetFun::setTextStr(node, "[42:255 0 0]");
        if (row.showsText) {
            EXPECT_TRUE(row.showsText(node));
        } else {
            // A kind without a text ignores the setter and reads as empty.
            EXPECT_EQ(WidgetFun::getTextStr(node), row.text ? "[42:255 0 0]" : "");
        }
        // The return value tells whether the node took the image, so it must be false for kinds
        // that have none, although the file exists.
        EXPECT_EQ(WidgetFun::setImagic(node, "img/other.png", false), row.image);
        if (row.showsImage) {
            EXPECT_TRUE(row.showsImage(node));
        }
        WidgetFun::setEnable(node, false);
        // This holds for all rows, since a kind without an enabled state reads as not enabled.
        // Only the check after switching it on again separates the two groups.
        EXPECT_FALSE(WidgetFun::isEnabled(node));
        WidgetFun::setEnable(node, true);
        EXPECT_EQ(WidgetFun::isEnabled(node), row.enable);
        // Removing the node keeps each row's widget from piling up under root beside the next one.
        node->removeFromParent();
    }
    // The slider's handle is a menu item: its image and state are reachable too.
    auto* slider = dynamic_cast<SliderMenu*>(build("Slider"));
    // setImagic on the slider itself returns false in the table above, so its handle has to be
    // fetched and changed directly.
    Node* handle = slider->getControlItem();
    EXPECT_TRUE(WidgetFun::setImagic(handle, "img/other.png", false));
    // Disabling the slider has to reach its handle too.
    WidgetFun::setEnable(slider, false);
    EXPECT_FALSE(WidgetFun::isEnabled(handle));
}

TEST_F(WidgetFunTest, StatesOfTheClientNodes) {
    skinFile("all_types_skin.xml");
    Node* box = build("SelectBox");
    Node* check = build("CheckBox");
    Node* label = build("Txt");
    // Both checkable kinds are set by name here, and the plain label by node. The label ignores
    // the call and later reads as unchecked, as does a name that is not found.
    WidgetFun::setChecked(root, "SelectBox", true);
    WidgetFun::setChecked(root, "CheckBox", true);
    WidgetFun::setChecked(label, true);
    EXPECT_TRUE(WidgetFun::isChecked(box));
    EXPECT_TRUE(WidgetFun::isChecked(root, "CheckBox"));
    EXPECT_FALSE(WidgetFun::isChecked(label));
    EXPECT_FALSE(WidgetFun::isChecked(root, "Nobody"));
    (void)check;

    // The callback is registered after the box was checked, so that change is not recorded.
    std::vector<bool> changes;
    WidgetFun::addSelectBoxCB(
        root, "SelectBox",
        [&](Node* sender, bool selected) {
            EXPECT_EQ(sender, box);
            changes.push_back(selected);
        },
        42);
    // The number given along with the callback becomes the node's tag.
    EXPECT_EQ(box->getTag(), 42);
    // The box is moved to the point that is tapped next.
    box->setPosition(300, 300);
    backend.tap({300, 300});
    // The box was checked above, so the tap clears it. Exactly one entry, false, also shows that
    // registering the callback did not call it.
    EXPECT_EQ(changes, std::vector<bool>{false});

    auto* bar = dynamic_cast<ProgressBarWidget*>(build("ProgressBar"));
    WidgetFun::setProgress(root, "ProgressBar", 50, 100);
    // The bar's label shows the current and the total value, not a percentage.
    EXPECT_EQ(bar->getLabel()->getString(), "50/100");
    auto* slider = dynamic_cast<SliderMenu*>(build("Slider"));
    WidgetFun::setSliderMenuActValue(root, "Slider", 25);
    EXPECT_EQ(slider->getValue(), 25);
    auto* animation = dynamic_cast<AnimationWidget*>(build("Animation"));
    WidgetFun::runAnim(root, "Animation", "img/square.png");
    EXPECT_EQ(animation->getRunningName(), "img/square.png");
    build("List");
    EXPECT_NE(WidgetFun::getListViewWidget(root, "List"), nullptr);
    // A name that belongs to another kind of node gives null, so the result can be tested before
    // use.
    EXPECT_EQ(WidgetFun::getListViewWidget(root, "Txt"), nullptr);

    build("Edit");
    WidgetFun::setEditeText(WidgetFun::getChildWidget(root, "Edit"), "typed");
    EXPECT_EQ(WidgetFun::getEditeText(root, "Edit"), "typed");
    // Reading the edit text of a node that is not an edit box gives an empty text.
    EXPECT_EQ(WidgetFun::getEditeText(root, "Txt"), "");

    // The setter takes a number or characters, and a number is shown in decimal.
    WidgetFun::setText(root, "Txt", 42);
    EXPECT_EQ(WidgetFun::getText(root, "Txt"), "42");
    WidgetFun::setText(root, "Txt", "chars");
    EXPECT_EQ(WidgetFun::getText(root, "Txt"), "chars");
    WidgetFun::setPos(root, "Txt", {5, 6});
    EXPECT_EQ(label->getPosition(), engine::Vec2(5, 6));
    WidgetFun::setWidgetScale(root, "Txt", 2);
    EXPECT_EQ(label->getScaleX(), 2);
    Node* previous = build("Imagic");
    previous->setPosition(10, 20);
    // The label is placed at the right end of the other node: x is 10 plus the image width of 40,
    // so 50, and y is taken over as 20.
    WidgetFun::setNodeKeepAfter(root, previous, "Txt");
    EXPECT_EQ(label->getPosition(), engine::Vec2(50, 20));
    WidgetFun::setVisible(root, "Txt", false);
    EXPECT_FALSE(WidgetFun::isWidgetVisble(root, "Txt"));
    // A missing widget counts as not visible, so false does not prove that the widget exists.
    EXPECT_FALSE(WidgetFun::isWidgetVisble(root, "Nobody"));
    // This test builds no Button template itself, and the call only has to return. The same goes
    // for the property set on "Nobody" at the end.
    WidgetFun::setButtonEnabled(root, "Button", false);
    WidgetFun::setWidgetProperty(root, "Txt", "ShowTxt", "via name");
    EXPECT_EQ(WidgetFun::getText(root, "Txt"), "via name");
    WidgetFun::setWidgetProperty(root, "Nobody", "ShowTxt", "x");
}

TEST_F(WidgetFunTest, EnablingAContainerLeavesItsTouchHandling) {
    skinFile("all_types_skin.xml");
    auto* layout = dynamic_cast<engine::Layout*>(build("Layout"));
    WidgetFun::setEnable(layout, false);
    // Switching a container off and on must not turn it into a touch target. If enabling also
    // turned touches on, the layout could start to take touches meant for what lies around it.
    WidgetFun::setEnable(layout, true);
    EXPECT_TRUE(layout->isEnabled());
    EXPECT_FALSE(layout->isTouchEnabled());
}

TEST_F(WidgetFunTest, ButtonEnabledStateAloneKeepsTheLook) {
    skinFile("all_types_skin.xml");
    auto* button = dynamic_cast<engine::Button*>(build("Button"));
    // This setter changes the enabled state alone: the button is disabled but still drawn bright.
    WidgetFun::setButtonEnabled(button, false);
    EXPECT_FALSE(button->isEnabled());
    EXPECT_TRUE(button->isBright());
    // The button is already disabled here, yet setEnable must still dim it and stop its touches.
    // It therefore cannot return early when the enabled state already matches.
    WidgetFun::setEnable(button, false);
    EXPECT_FALSE(button->isBright());
    EXPECT_FALSE(button->isTouchEnabled());
}

}  // namespace
