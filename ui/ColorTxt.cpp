// Colour markup: parsing, UTF-8 wrapping and line layout.
#include "ui/ColorTxt.h"

#include <algorithm>

#include "ui/Utility.h"

// Turns bracketed markup into rows of coloured labels. setShowTxt cuts out the "[text:colour]"
// elements and passes them in order to insertElement, which breaks the text into lines of labels
// held in m_lines. reloadData then places those labels as children, sets the node's size and
// empties m_lines, so a further setShowTxt replaces what was shown. The running line length
// carries over between elements, which lets several colours share a line.
ColorTxt* ColorTxt::create() {
    auto* text = new ColorTxt();
    text->autorelease();
    text->setCascadeColorEnabled(true);
    text->setCascadeOpacityEnabled(true);
    return text;
}

// Lead bytes are classed by range, highest first: 0xE4 gives 3. Continuation bytes (0x80 to 0xBF),
// 0xFE and 0xFF can't start a sequence and count as one byte.
size_t ColorTxt::utf8Length(unsigned char lead) {
    if (lead < 0xC0 || lead >= 0xFE) return 1;
    if (lead >= 0xFC) return 6;
    if (lead >= 0xF8) return 5;
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    return 2;
}

// For an index inside the text the result is at least 1, so a loop advancing by it ends. E4
// followed by a line feed gives 1 although the lead byte asks for 3.
size_t ColorTxt::sequenceLength(std::string_view text, size_t index) {
    if (index >= text.size()) return 0;
    size_t wanted = utf8Length(static_cast<unsigned char>(text[index]));
    // Malformed input: the sequence ends at the text's end or at the first byte that does not continue
    // it, so no read passes the text and no line feed or ASCII character is swallowed.
    size_t length = 1;
    while (length < wanted && index + length < text.size() &&
           (static_cast<unsigned char>(text[index + length]) & 0xC0) == 0x80)
        ++length;
    return length;
}

// Text outside brackets is ignored, and an element without text is skipped. Without a colour part
// the element is white. Elements found before an unclosed bracket are still shown.
void ColorTxt::setShowTxt(const std::string& markup) {
    size_t position = 0;
    while (true) {
        size_t open = markup.find('[', position);
        if (open == std::string::npos) break;
        size_t close = markup.find(']', open + 1);
        if (close == std::string::npos) {
            utility::log("ColorTxt: unclosed \"[\" in markup, the rest is dropped");
            break;
        }
        std::vector<std::string> parts =
            utility::split(std::string_view(markup).substr(open + 1, close - open - 1), ":");
        position = close + 1;
        if (parts.empty() || parts[0].empty()) continue;
        engine::Color3B colour =
            parts.size() >= 2 ? utility::parseClampedColour(parts[1]) : engine::Color3B::white();
        insertElement(parts[0], colour);
    }
    reloadData();
}

engine::Label* ColorTxt::makeAtlasLabelElement(const std::string& text, const engine::Color3B& colour) const {
    engine::Label* label = engine::Label::createWithSystemFont(
        text, m_fontName, m_fontSize, {}, engine::TextHAlignment::Left, engine::TextVAlignment::Top);
    // The anchor is the lower left corner, the point from which reloadData measures positions.
    label->setAnchorPoint({0, 0});
    label->setColor(colour);
    return label;
}

void ColorTxt::pushAtlasLine() {
    m_lines.emplace_back();
}

void ColorTxt::pushAtlasElementAtLast(const std::string& text, const engine::Color3B& colour) {
    // back() on an empty vector is undefined, so the first element opens the first line.
    if (m_lines.empty()) pushAtlasLine();
    m_lines.back().emplace_back(makeAtlasLabelElement(text, colour));
}

void ColorTxt::insertElement(const std::string& text, const engine::Color3B& colour) {
    // Zero means no wrapping: the element stays one label, line feeds included.
    if (m_maxLineLength == 0) {
        pushAtlasElementAtLast(text, colour);
        return;
    }
    // The previous element filled the line exactly. Starting a new one here keeps the first
    // character from overflowing with an empty piece, which would add an empty label.
    if (m_currentLineLength == m_maxLineLength) {
        pushAtlasLine();
        m_currentLineLength = 0;
    }
    std::string piece;
    size_t index = 0;
    while (index < text.size()) {
        size_t length = sequenceLength(text, index);
        std::string character = text.substr(index, length);
        index += length;
        // Width is estimated in units: a one-byte character counts 1, a longer sequence 2.
        unsigned units = length == 1 ? 1 : 2;
        // A line feed is tested first: one that would overflow the line must still only break it, never
        // become the text of the next element (where the label would show it as an extra blank line).
        if (character == "\n") {
            // Pushed even when empty, so a blank line still holds a label.
            pushAtlasElementAtLast(piece, colour);
            pushAtlasLine();
            piece.clear();
            m_currentLineLength = 0;
        } else if (m_currentLineLength + units > m_maxLineLength) {
            pushAtlasElementAtLast(piece, colour);
            pushAtlasLine();
            piece = character;
            // Zero, because the addition below counts the character that opens the new line. With
            // a limit of 4, "abcde" pushes "abcd" and goes on with "e" at length 1.
            m_currentLineLength = 0;
        } else {
            piece += character;
        }
        m_currentLineLength += units;
    }
    if (!piece.empty()) pushAtlasElementAtLast(piece, colour);
}

void ColorTxt::reloadData() {
    removeAllChildren();
    m_currentLineLength = 0;
    float y = 0;
    float width = 0;
    // Goes from the last line to the first because y grows upwards: the last line sits at 0 and
    // earlier ones are stacked on it. Line heights of 24 and then 20 put the first line at y = 20
    // and give a total height of 44.
    for (auto line = m_lines.rbegin(); line != m_lines.rend(); ++line) {
        float x = 0;
        float lineHeight = 0;
        for (const engine::RefPtr<engine::Label>& element : *line) {
            element->setPosition(x, y);
            addChild(element.get());
            x += element->getContentSize().width;
            lineHeight = std::max(lineHeight, element->getContentSize().height);
        }
        width = std::max(width, x);
        y += lineHeight;
    }
    // The labels are children by now, so dropping these references leaves them on screen.
    m_lines.clear();
    setContentSize({width, y});
}
