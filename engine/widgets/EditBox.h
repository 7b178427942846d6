// The edit box: a text field on a nine-slice background. A tap on it begins editing (one box at a time);
// typed text arrives as text-input events (UTF-8), backspace removes one character, return ends the edit
// (then the return callback), a tap outside ends it. The text is kept as valid UTF-8 without control
// characters, at most the maximum length in characters; the digits mode keeps digits only. A password
// box shows one mask character per character. Programmatic changes fire nothing.
#pragma once

#include <string>

#include "engine/render/Label.h"
#include "engine/widgets/Scale9Sprite.h"
#include "engine/widgets/TextInput.h"
#include "engine/widgets/Widget.h"

namespace engine {

class EditBox;

// The delegate, not owned; every event has an empty default body.
class EditBoxDelegate {
public:
    virtual ~EditBoxDelegate() = default;
    virtual void editBoxEditingDidBegin(EditBox*) {}
    virtual void editBoxEditingDidEnd(EditBox*) {}
    virtual void editBoxTextChanged(EditBox*, const std::string&) {}
    virtual void editBoxReturn(EditBox*) {}
};

class EditBox : public Widget {
public:
    // Numbered as the layout files give them: 0 any text, 3 a digits keypad.
    enum class InputMode {
        Any = 0,
        EmailAddress = 1,
        Numeric = 2,
        PhoneNumber = 3,
        Url = 4,
        Decimal = 5,
        SingleLine = 6
    };
    enum class InputFlag {
        Password = 0,
        Sensitive = 1,
        InitialCapsWord = 2,
        InitialCapsSentence = 3,
        InitialCapsAllCharacters = 4
    };

    // nullptr (logged) without a background.
    static EditBox* create(const Size& size, Scale9Sprite* background);

    void setDelegate(EditBoxDelegate* delegate) { m_delegate = delegate; }
    EditBoxDelegate* getDelegate() const { return m_delegate; }

    void setText(const std::string& text);
    const std::string& getText() const { return m_text; }
    void setPlaceHolder(const std::string& text);
    const std::string& getPlaceHolder() const { return m_placeholder; }
    void setFont(const std::string& fontName, float fontSize);
    void setFontName(const std::string& fontName) { setFont(fontName, m_fontSize); }
    void setFontSize(float fontSize) { setFont(m_fontName, fontSize); }
    void setFontColor(const Color3B& color);
    Color3B getFontColor() const { return m_fontColor; }
    void setPlaceholderFontColor(const Color3B& color);
    Color3B getPlaceholderFontColor() const { return m_placeholderColor; }
    // In characters (code points); 0 or less: no limit. A longer text is cut.
    void setMaxLength(int length);
    int getMaxLength() const { return m_maxLength; }
    void setInputMode(InputMode mode);
    InputMode getInputMode() const { return m_inputMode; }
    // Password masks the text; other flags change nothing here.
    void setInputFlag(InputFlag flag);
    bool isPassword() const { return m_password; }

    void beginEditing();
    void endEditing();
    bool isEditing() const { return s_editing == this; }
    // The box being edited now, nullptr when none.
    static EditBox* editingBox() { return s_editing; }

    // The text as drawn (masked in password mode, with the composition appended while editing).
    std::string getDisplayedText() const;
    Label* getTextLabel() const { return m_label; }
    Label* getPlaceholderLabel() const { return m_placeholderLabel; }
    Scale9Sprite* getBackground() const { return m_background; }

    // What a text-input event does while editing (public for the input path and its tests).
    void insertText(std::string_view utf8);
    void deleteBackward();

    void onExit() override;

protected:
    EditBox();
    ~EditBox() override;
    void onReleased() override { beginEditing(); }
    void onContentSizeChanged() override;

private:
    std::string sanitize(std::string_view utf8, std::size_t room) const;
    std::size_t length() const;
    void refreshLabels();
    void addEditingListeners();
    void removeEditingListeners();
    void onKey(KeyCode key);
    bool stillReachable();

    static inline EditBox* s_editing = nullptr;

    EditBoxDelegate* m_delegate = nullptr;
    Scale9Sprite* m_background = nullptr;
    Label* m_label = nullptr;
    Label* m_placeholderLabel = nullptr;
    std::string m_text;
    std::string m_composition;
    std::string m_placeholder;
    std::string m_fontName;
    float m_fontSize = 20;
    Color3B m_fontColor = Color3B::white();
    Color3B m_placeholderColor{170, 170, 170};
    int m_maxLength = 0;
    InputMode m_inputMode = InputMode::Any;
    bool m_password = false;
    EventListener* m_textListener = nullptr;
    EventListener* m_keyListener = nullptr;
    EventListener* m_outsideListener = nullptr;
};

}  // namespace engine
