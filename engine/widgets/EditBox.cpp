// Edit box text handling and the editing session.
#include "engine/widgets/EditBox.h"

#include "engine/Director.h"
#include "engine/Log.h"
#include "engine/scene/EventDispatcher.h"

namespace engine {

namespace {

// Keeps the field's text as filtered UTF-8 and runs one editing session at a time, tracked by
// s_editing. Beginning a session registers three listeners; committed text passes through sanitize
// into m_text, while uncommitted text is held apart in m_composition and is only drawn. Changes to
// the text, the composition or the mask end in refreshLabels, which chooses between text and
// placeholder. Ending a session clears s_editing first, then drops the listeners and stops the
// text input, and tells the delegate last.
constexpr float kPadding = 6;
constexpr const char* kMask = "*";

// The length of the valid UTF-8 sequence at text[0] and its code point; 0 when invalid.
std::size_t decodeOne(std::string_view text, char32_t& codePoint) {
    // Plain char may be signed, and a negative byte would break the comparisons and shifts below.
    // The text must not be empty, since byte 0 is read unchecked.
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(0);
    std::size_t length = lead < 0x80           ? 1
                         : (lead >> 5) == 0x6  ? 2
                         : (lead >> 4) == 0xE  ? 3
                         : (lead >> 3) == 0x1E ? 4
                                               : 0;
    // A stray continuation byte matches no lead pattern and ends here too. The size test keeps the
    // loop below from reading past a sequence cut short.
    if (length == 0 || length > text.size()) return 0;
    // The lead byte gives its low bits and each later byte adds six: for C3 A9, 0xC3 & 0x1F is 3,
    // and (3 << 6) | 0x29 is 0xE9.
    char32_t value = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        value = (value << 6) | (byte(i) & 0x3F);
    }
    // Indexed by length, the smallest value that needs that many bytes. This rejects overlong
    // forms: C0 AF decodes to 0x2F, below 0x80. Surrogates and values past 0x10FFFF are refused as
    // well.
    static constexpr char32_t kMinimum[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < kMinimum[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    codePoint = value;
    return length;
}

// The start of the last character of valid UTF-8 text.
std::size_t lastCharacterStart(const std::string& text) {
    // Steps back over continuation bytes to the lead byte: in 61 C3 A9 it passes index 2 and stops
    // at 1. Empty text gives 0.
    std::size_t position = text.size();
    while (position > 0) {
        --position;
        if ((static_cast<unsigned char>(text[position]) & 0xC0) != 0x80) break;
    }
    return position;
}

// Counts the bytes that start a character, which is right only for valid UTF-8; m_text is valid
// because sanitize builds it.
std::size_t countCharacters(std::string_view text) {
    std::size_t count = 0;
    for (unsigned char byte : text) count += (byte & 0xC0) != 0x80;
    return count;
}

}  // namespace

EditBox* EditBox::create(const Size& size, Scale9Sprite* background) {
    if (!background) {
        Log::write(LogLevel::Warn, "EditBox: no background; refused");
        return nullptr;
    }
    auto* box = new EditBox();
    box->autorelease();
    box->m_background = background;
    background->setAnchorPoint({0.5f, 0.5f});
    box->Node::addChild(background, -1);
    // Sized after m_background is set, because onContentSizeChanged skips a background it does not
    // have yet.
    box->setContentSize(size);
    return box;
}

EditBox::EditBox() {
    setTouchEnabled(true);
    m_label = Label::createWithSystemFont("", m_fontName, m_fontSize, {}, TextHAlignment::Left,
                                          TextVAlignment::Center);
    m_label->setAnchorPoint({0, 0.5f});
    m_label->setColor(m_fontColor);
    Node::addChild(m_label, 1);
    m_placeholderLabel = Label::createWithSystemFont("", m_fontName, m_fontSize, {}, TextHAlignment::Left,
                                                     TextVAlignment::Center);
    m_placeholderLabel->setAnchorPoint({0, 0.5f});
    m_placeholderLabel->setColor(m_placeholderColor);
    Node::addChild(m_placeholderLabel, 1);
    refreshLabels();
}

EditBox::~EditBox() {
    // The static pointer must not outlive the box, and the listeners' lambdas capture this, so
    // both are cleared here. The delegate is not called.
    if (s_editing == this) s_editing = nullptr;
    removeEditingListeners();
}

void EditBox::onContentSizeChanged() {
    Size size = getContentSize();
    if (m_background) {
        m_background->setPosition(size.width / 2, size.height / 2);
        m_background->setPreferredSize(size);
    }
    for (Label* label : {m_label, m_placeholderLabel}) {
        label->setPosition(kPadding, size.height / 2);
        // The padding is taken from both sides, so a width of 200 leaves 188; a box narrower than
        // 12 gets 0 instead of a negative width.
        label->setDimensions(std::max(size.width - 2 * kPadding, 0.0f), 0);
    }
}

std::string EditBox::sanitize(std::string_view utf8, std::size_t room) const {
    std::string out;
    std::size_t taken = 0;
    bool invalid = false;
    // Room counts accepted characters, not bytes, and dropped ones do not use it up: "1a23" with
    // room for 2 in Numeric mode gives "12".
    while (!utf8.empty() && taken < room) {
        char32_t codePoint = 0;
        std::size_t length = decodeOne(utf8, codePoint);
        if (length == 0) {
            invalid = true;
            // Skipping a single byte lets decoding pick up again at the next valid character, so
            // one bad byte does not cost the rest of the input.
            utf8.remove_prefix(1);
            continue;
        }
        std::string_view character = utf8.substr(0, length);
        utf8.remove_prefix(length);
        // Line breaks and tabs fall in this range, so pasted text is joined into one line.
        if (codePoint < 0x20 || codePoint == 0x7F) continue;
        bool digit = codePoint >= '0' && codePoint <= '9';
        if ((m_inputMode == InputMode::Numeric || m_inputMode == InputMode::PhoneNumber) && !digit) continue;
        if (m_inputMode == InputMode::Decimal && !digit && codePoint != '.') continue;
        out.append(character);
        ++taken;
    }
    if (invalid) Log::write(LogLevel::Warn, "EditBox: invalid UTF-8 in the input dropped");
    return out;
}

std::size_t EditBox::length() const {
    return countCharacters(m_text);
}

void EditBox::setText(const std::string& text) {
    std::size_t room = m_maxLength > 0 ? static_cast<std::size_t>(m_maxLength) : std::string::npos;
    m_text = sanitize(text, room);
    refreshLabels();
}

void EditBox::insertText(std::string_view utf8) {
    std::size_t room = std::string::npos;
    if (m_maxLength > 0) {
        std::size_t used = length();
        // Compared before subtracting, as the unsigned difference would wrap to a huge room if the
        // text were over the limit. With a limit of 5 and 3 used, 2 remain.
        room =
            used >= static_cast<std::size_t>(m_maxLength) ? 0 : static_cast<std::size_t>(m_maxLength) - used;
    }
    std::string accepted = sanitize(utf8, room);
    // A commit replaces whatever was being composed, even when the filter accepts none of it; the
    // refresh in the empty case takes the old composition off the label.
    m_composition.clear();
    if (accepted.empty()) {
        refreshLabels();
        return;
    }
    m_text += accepted;
    refreshLabels();
    if (m_delegate) m_delegate->editBoxTextChanged(this, m_text);
}

void EditBox::deleteBackward() {
    if (m_text.empty()) return;
    // Erases a whole code point, so the text stays valid UTF-8.
    m_text.erase(lastCharacterStart(m_text));
    refreshLabels();
    if (m_delegate) m_delegate->editBoxTextChanged(this, m_text);
}

void EditBox::setPlaceHolder(const std::string& text) {
    m_placeholder = text;
    refreshLabels();
}

void EditBox::setFont(const std::string& fontName, float fontSize) {
    m_fontName = fontName;
    m_fontSize = fontSize;
    for (Label* label : {m_label, m_placeholderLabel}) {
        label->setSystemFontName(fontName);
        label->setSystemFontSize(fontSize);
    }
}

void EditBox::setFontColor(const Color3B& color) {
    m_fontColor = color;
    m_label->setColor(color);
}

void EditBox::setPlaceholderFontColor(const Color3B& color) {
    m_placeholderColor = color;
    m_placeholderLabel->setColor(color);
}

void EditBox::setMaxLength(int length) {
    m_maxLength = length;
    // The text is already filtered, so passing it through setText again only cuts its end.
    if (length > 0 && this->length() > static_cast<std::size_t>(length)) setText(m_text);
}

void EditBox::setInputMode(InputMode mode) {
    m_inputMode = mode;
    // Runs the present text through the new filter: "12a" becomes "12" in Numeric mode. Going back
    // to a looser mode does not restore what was dropped.
    setText(m_text);
}

void EditBox::setInputFlag(InputFlag flag) {
    m_password = flag == InputFlag::Password;
    refreshLabels();
}

std::string EditBox::getDisplayedText() const {
    std::string shown;
    if (m_password) {
        // One mask per code point, not per byte: a two-letter text of three bytes shows two.
        for (std::size_t i = countCharacters(m_text); i > 0; --i) shown += kMask;
    } else {
        shown = m_text;
    }
    if (isEditing()) shown += m_composition;
    return shown;
}

void EditBox::refreshLabels() {
    std::string shown = getDisplayedText();
    m_label->setString(shown);
    // Exactly one of the two labels is visible. A composition alone is enough to hide the
    // placeholder, since it is part of the shown text.
    m_label->setVisible(!shown.empty());
    m_placeholderLabel->setString(m_placeholder);
    m_placeholderLabel->setVisible(shown.empty());
}

void EditBox::beginEditing() {
    if (isEditing()) return;
    // The other box closes completely first, so its end callback comes before this box's begin
    // callback.
    if (s_editing) s_editing->endEditing();
    s_editing = this;
    m_composition.clear();
    addEditingListeners();
    TextInput::start();
    refreshLabels();
    if (m_delegate) m_delegate->editBoxEditingDidBegin(this);
}

void EditBox::endEditing() {
    // Makes a repeated call harmless, so onExit can call this whether or not an edit is running.
    if (!isEditing()) return;
    s_editing = nullptr;
    m_composition.clear();
    removeEditingListeners();
    TextInput::stop();
    refreshLabels();
    if (m_delegate) m_delegate->editBoxEditingDidEnd(this);
}

// Reachability is checked when input arrives, not when the box is hidden or disabled. The extra
// reference keeps the box alive if the delegate's end callback drops the last other one.
bool EditBox::stillReachable() {
    if (isInteractive() && isRunning()) return true;
    // The screen went away under the edit (hidden or disabled): the edit ends, the input is not taken.
    RefPtr<EditBox> keep(this);
    endEditing();
    return false;
}

void EditBox::onKey(KeyCode key) {
    if (!isEditing() || !stillReachable()) return;
    if (key == KeyCode::Backspace) {
        if (!m_composition.empty()) return;  // the IME edits its own composition
        deleteBackward();
    } else if (key == KeyCode::Enter) {
        // Both callbacks may release the box, and m_delegate is read between them, so a reference
        // is held across the two. The delegate hears of the end before the return.
        RefPtr<EditBox> keep(this);
        endEditing();
        if (m_delegate) m_delegate->editBoxReturn(this);
    }
}

void EditBox::addEditingListeners() {
    EventDispatcher& dispatcher = Director::instance().eventDispatcher();
    auto* text = EventListenerCustom::create(kTextInputEvent, [this](EventCustom* event) {
        auto* data = static_cast<TextInputData*>(event->getUserData());
        if (!data || !isEditing() || !stillReachable()) return;
        if (data->kind == TextInputData::Kind::Commit) {
            insertText(data->text);
        } else {
            // The composition is shown as typed, unfiltered but valid.
            m_composition = sanitize(data->text, std::string::npos);
            refreshLabels();
        }
    });
    dispatcher.addEventListenerWithFixedPriority(text, 1);
    m_textListener = text;
    auto* keys = EventListenerKeyboard::create();
    // The keys the edit consumes do not reach the listeners behind it (a back-key handler, say).
    keys->onKeyPressed = [this](KeyCode key, Event* event) {
        // Decided before onKey runs, because Enter ends the edit there and isEditing would then be
        // false, letting the key travel on.
        if (isEditing() && isInteractive() && (key == KeyCode::Backspace || key == KeyCode::Enter))
            event->stopPropagation();
        onKey(key);
    };
    dispatcher.addEventListenerWithFixedPriority(keys, -1);
    m_keyListener = keys;
    // Before the scene graph: a touch that begins outside the box ends the edit and goes on as usual.
    auto* outside = EventListenerTouchOneByOne::create();
    outside->onTouchBegan = [this](Touch* touch, Event*) {
        if (isEditing() && !hitTest(touch->getLocation())) {
            RefPtr<EditBox> keep(this);
            endEditing();
        }
        return false;
    };
    dispatcher.addEventListenerWithFixedPriority(outside, -1);
    m_outsideListener = outside;
    // The members are raw pointers, so each listener gets a reference of its own, given back in
    // removeEditingListeners.
    for (EventListener* listener : {m_textListener, m_keyListener, m_outsideListener}) listener->retain();
}

void EditBox::removeEditingListeners() {
    EventDispatcher& dispatcher = Director::instance().eventDispatcher();
    // Pointers to the members let the loop null them after release. The destructor calls this
    // again after a finished edit, and the null check then makes it do nothing.
    for (EventListener** listener : {&m_textListener, &m_keyListener, &m_outsideListener}) {
        if (!*listener) continue;
        dispatcher.removeEventListener(*listener);
        (*listener)->release();
        *listener = nullptr;
    }
}

void EditBox::onExit() {
    // Ends the session before the base class exit, so a box leaving the scene does not keep its
    // listeners or the text input.
    endEditing();
    Widget::onExit();
}

}  // namespace engine
