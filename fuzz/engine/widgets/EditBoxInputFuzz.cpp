// Fuzzes the edit box's input path: arbitrary bytes as typed text, backspaces, programmatic texts, in
// every input mode and with maximum lengths. The kept text must stay valid UTF-8 without control
// characters, within the maximum length, and digits only in the digits mode.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/Log.h"
#include "engine/Ref.h"
#include "engine/widgets/EditBox.h"

namespace {

using engine::EditBox;

// Counts the characters of valid UTF-8 (shortest forms, no surrogates); -1 when invalid.
long validCharacters(const std::string& text) {
    long count = 0;
    for (std::size_t i = 0; i < text.size(); ++count) {
        auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = lead < 0x80                   ? 1
                             : lead >= 0xC2 && lead < 0xE0 ? 2
                             : lead >= 0xE0 && lead < 0xF0 ? 3
                             : lead >= 0xF0 && lead < 0xF5 ? 4
                                                           : 0;
        if (length == 0 || i + length > text.size()) return -1;
        std::uint32_t value = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return -1;
            value = (value << 6) | (next & 0x3F);
        }
        if ((length == 3 && value < 0x800) || (length == 4 && (value < 0x10000 || value > 0x10FFFF)))
            return -1;
        if (value >= 0xD800 && value <= 0xDFFF) return -1;
        if (value < 0x20 || value == 0x7F) return -1;
        i += length;
    }
    return count;
}

EditBox* box() {
    static EditBox* instance = [] {
        // Each refused byte would log a line; the checks below are what counts.
        engine::Log::setLevel(engine::LogLevel::Error);
        EditBox* made = EditBox::create({200, 40}, engine::Scale9Sprite::create());
        made->retain();
        return made;
    }();
    return instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    EditBox* edit = box();
    edit->setInputMode(data[0] & 1 ? EditBox::InputMode::PhoneNumber : EditBox::InputMode::Any);
    int maxLength = data[1] % 12;  // 0: no limit
    edit->setMaxLength(maxLength);
    edit->setText("");
    std::size_t at = 2;
    while (at < size) {
        std::uint8_t op = data[at++];
        std::size_t length = std::min<std::size_t>(op >> 2, size - at);
        std::string chunk(reinterpret_cast<const char*>(data + at), length);
        switch (op & 3) {
            case 0:
                edit->insertText(chunk);
                at += length;
                break;
            case 1:
                edit->deleteBackward();
                break;
            case 2:
                edit->setText(chunk);
                at += length;
                break;
            default:
                edit->setInputFlag(EditBox::InputFlag::Password);
                break;
        }
        const std::string& text = edit->getText();
        long characters = validCharacters(text);
        if (characters < 0) std::abort();
        if (maxLength > 0 && characters > maxLength) std::abort();
        if (data[0] & 1) {
            for (char c : text) {
                if (c < '0' || c > '9') std::abort();
            }
        }
        if (edit->isPassword() &&
            edit->getDisplayedText() != std::string(static_cast<std::size_t>(characters), '*'))
            std::abort();
    }
    edit->setInputFlag(EditBox::InputFlag::Sensitive);
    engine::AutoreleasePool::instance().drain();
    return 0;
}
