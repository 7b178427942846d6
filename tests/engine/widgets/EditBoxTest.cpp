// Edit box input through the text-input event and key events: characters, backspace over multi-byte
// characters, the maximum length, the digits mode, password masking, return and a tap outside.
#include "engine/widgets/EditBox.h"
#include "engine/widgets/TextInput.h"
#include "engine/widgets/WidgetAssets.h"
#include "tests/engine/widgets/WidgetTestSupport.h"

namespace {

using engine::EditBox;
using engine::KeyCode;
namespace TextInput = engine::TextInput;

// Drives an edit box inside the test scene and checks its stored text, displayed text, edit state
// and delegate calls. Text comes in through TextInput::inject, while keys and taps come from the
// fixture's backend. The box takes injected text only during an edit, so the tests first tap it or
// call beginEditing. The recorder turns delegate calls into strings, which lets one vector
// comparison check both their order and their content.
class Recorder : public engine::EditBoxDelegate {
public:
    void editBoxEditingDidBegin(EditBox*) override { events.push_back("begin"); }
    void editBoxEditingDidEnd(EditBox*) override { events.push_back("end"); }
    void editBoxTextChanged(EditBox*, const std::string& text) override { events.push_back("text:" + text); }
    void editBoxReturn(EditBox*) override { events.push_back("return"); }
    std::vector<std::string> events;
};

class EditBoxTest : public widgettest::WidgetTest {
protected:
    // The base set-up runs first because the scene used below comes from it. If the box cannot be
    // created, the assertion leaves here with box still null, and TearDown still runs.
    void SetUp() override {
        WidgetTest::SetUp();
        box = EditBox::create({200, 40}, engine::Scale9Sprite::create(engine::widgetassets::kPanel));
        ASSERT_NE(box, nullptr);
        box->setPosition(300, 300);
        box->setDelegate(&recorder);
        scene->addChild(box);
    }
    void TearDown() override {
        // Whether text input is active is shared state outside the box, so an edit left open by a
        // test is closed here, before the base fixture is torn down.
        if (box) box->endEditing();
        WidgetTest::TearDown();
    }

    EditBox* box = nullptr;
    // The box is given this object's address, and ending the edit in TearDown can still report to
    // it, so it lives in the fixture and not in a test body.
    Recorder recorder;
};

TEST_F(EditBoxTest, TapBeginsTypingAppendsReturnEnds) {
    TextInput::inject("ignored");
    EXPECT_EQ(box->getText(), "") << "no input before editing";
    backend.tap({300, 300});
    ASSERT_TRUE(box->isEditing());
    EXPECT_TRUE(TextInput::isActive());
    TextInput::inject("ab");
    TextInput::inject("中");
    EXPECT_EQ(box->getText(), "ab中");
    backend.key(KeyCode::Enter);
    EXPECT_FALSE(box->isEditing());
    EXPECT_FALSE(TextInput::isActive());
    // A text event carries the whole text after the change, not the inserted piece: "ab" and then
    // "ab中". Enter closes the edit first, so "end" comes before "return".
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"begin", "text:ab", "text:ab中", "end", "return"}));
}

TEST_F(EditBoxTest, BackspaceRemovesOneCharacterOfAnyLength) {
    box->beginEditing();
    TextInput::inject("a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80");  // a, e-acute, a CJK ideograph, an emoji
    // The text after each press: characters of 4, 3, 2 and 1 bytes go in turn. Erasing by byte
    // would already leave a broken sequence after the first press.
    const std::vector<std::string> expected = {"a\xC3\xA9\xE4\xB8\xAD", "a\xC3\xA9", "a", ""};
    for (const std::string& text : expected) {
        backend.key(KeyCode::Backspace);
        EXPECT_EQ(box->getText(), text);
    }
    backend.key(KeyCode::Backspace);
    EXPECT_EQ(box->getText(), "") << "backspace on empty text does nothing";
}

TEST_F(EditBoxTest, MaximumLengthCountsCharacters) {
    box->setMaxLength(3);
    box->beginEditing();
    TextInput::inject("中文");
    // The two ideographs take six bytes but count as two characters, so one place is left: "a"
    // fits and "b" is cut, rather than the whole insertion being refused.
    TextInput::inject("ab");
    EXPECT_EQ(box->getText(), "中文a");
    TextInput::inject("c");
    EXPECT_EQ(box->getText(), "中文a");
    box->setText("12345");
    EXPECT_EQ(box->getText(), "123") << "a programmatic text is cut too";
}

struct FilterCase {
    // Becomes the suffix of the generated test name, so it must be unique and made of letters,
    // digits or underscores.
    const char* name;
    EditBox::InputMode mode;
    const char* input;
    const char* kept;
};

class EditBoxFilterTest : public EditBoxTest, public testing::WithParamInterface<FilterCase> {};

TEST_P(EditBoxFilterTest, KeepsWhatTheModeAllows) {
    box->setInputMode(GetParam().mode);
    box->beginEditing();
    TextInput::inject(GetParam().input);
    EXPECT_EQ(box->getText(), GetParam().kept);
}

// A bad sequence is dropped without its valid neighbours: \xC3 lacks its continuation byte, yet
// the "(" after it stays. \xED\xA0\x80 encodes a surrogate, and \xC0\xAF is a two-byte form of
// "/". That literal is split before "c" because the compiler would otherwise read the letter as
// one more hex digit of \x80.
INSTANTIATE_TEST_SUITE_P(
    Modes, EditBoxFilterTest,
    testing::Values(FilterCase{"AnyKeepsText", EditBox::InputMode::Any, "a1 中!", "a1 中!"},
                    FilterCase{"DigitsKeepDigits", EditBox::InputMode::PhoneNumber, "12a3-4中5", "12345"},
                    FilterCase{"NumericKeepsDigits", EditBox::InputMode::Numeric, "0x9", "09"},
                    FilterCase{"ControlCharactersDropped", EditBox::InputMode::Any, "a\tb\nc\x7F", "abc"},
                    FilterCase{"InvalidUtf8Dropped", EditBox::InputMode::Any,
                               "a\xC3(b\xED\xA0\x80"
                               "c\xF8\x88",
                               "a(bc"},
                    FilterCase{"OverlongDropped", EditBox::InputMode::Any, "\xC0\xAFx", "x"}),
    [](const testing::TestParamInfo<FilterCase>& info) { return info.param.name; });

TEST_F(EditBoxTest, PasswordShowsMasksAndPlaceholderShowsWhenEmpty) {
    box->setPlaceHolder("name");
    box->setPlaceholderFontColor({1, 2, 3});
    EXPECT_TRUE(box->getPlaceholderLabel()->isVisible());
    EXPECT_EQ(box->getPlaceholderLabel()->getColor(), engine::Color3B(1, 2, 3));
    box->setInputFlag(EditBox::InputFlag::Password);
    box->setText("p中d");
    // One mask per character, not per byte: "p中d" has five bytes but shows three stars.
    EXPECT_EQ(box->getDisplayedText(), "***");
    EXPECT_EQ(box->getTextLabel()->getString(), "***");
    EXPECT_FALSE(box->getPlaceholderLabel()->isVisible());
    EXPECT_TRUE(recorder.events.empty()) << "programmatic changes fire nothing";
}

TEST_F(EditBoxTest, TapOutsideEndsTheEditAndCompositionShowsPlainly) {
    box->beginEditing();
    TextInput::inject("x");
    TextInput::injectComposition("ni");
    EXPECT_EQ(box->getDisplayedText(), "xni");
    EXPECT_EQ(box->getText(), "x");
    // The committed character replaces the pending "ni"; had the composition been kept, the
    // display would read "xni你".
    TextInput::inject("你");
    EXPECT_EQ(box->getDisplayedText(), "x你");
    backend.tap({900, 600});
    EXPECT_FALSE(box->isEditing());
    EXPECT_EQ(recorder.events.back(), "end");
    TextInput::inject("y");
    EXPECT_EQ(box->getText(), "x你");
}

TEST_F(EditBoxTest, HidingTheScreenEndsTheEdit) {
    box->beginEditing();
    TextInput::inject("a");
    box->getParent()->setVisible(false);
    TextInput::inject("b");
    // Checked only after the next injection, so the test holds whether hiding itself or the
    // following input closes the edit.
    EXPECT_FALSE(box->isEditing());
    EXPECT_EQ(box->getText(), "a");
    EXPECT_EQ(recorder.events.back(), "end");
    box->getParent()->setVisible(true);
}

TEST_F(EditBoxTest, OnlyOneBoxEditsAtATime) {
    EditBox* other = EditBox::create({200, 40}, engine::Scale9Sprite::create(engine::widgetassets::kPanel));
    other->setPosition(300, 500);
    scene->addChild(other);
    backend.tap({300, 300});
    backend.tap({300, 500});
    EXPECT_FALSE(box->isEditing());
    EXPECT_TRUE(other->isEditing());
    TextInput::inject("z");
    EXPECT_EQ(other->getText(), "z");
    EXPECT_EQ(box->getText(), "");
    // TearDown ends only the fixture's own box, so this edit has to be closed here.
    other->endEditing();
    EXPECT_EQ(EditBox::create({10, 10}, nullptr), nullptr);
}

}  // namespace
