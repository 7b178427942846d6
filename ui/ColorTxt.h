// Multi-colour text from markup "[text:r g b][text:r g b]...": each segment becomes one or more labels of
// its colour, wrapped at a maximum line length counted in width units (1 for an ASCII byte, 2 for any
// longer UTF-8 character), the lines stacked from the top with the first line at the top. When wrapping,
// a line feed breaks the line (and counts one unit of the next line) and is not shown.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/Color.h"
#include "engine/Ref.h"
#include "engine/render/Label.h"
#include "engine/scene/Node.h"

class ColorTxt : public engine::Node {
public:
    static constexpr const char* kFontName = "Helvetica";
    static constexpr float kFontSize = 30;

    // An empty text node that cascades its colour and opacity to the labels.
    static ColorTxt* create();

    // Replaces the text. Text outside brackets is dropped; a segment without text is skipped; one without
    // a colour part is white; a "[" without a closing "]" ends the markup.
    void setShowTxt(const std::string& markup);
    // 0 turns wrapping off.
    void setMaxLineLength(unsigned length) { m_maxLineLength = length; }
    unsigned getMaxLineLength() const { return m_maxLineLength; }

    // Appends one segment's labels to the pending lines (see the wrapping rule above).
    void insertElement(const std::string& text, const engine::Color3B& colour);
    // Lays the pending lines out as children (first line at the top) and empties them.
    void reloadData();

    // The byte length of the UTF-8 character whose lead byte is lead (1 for bytes below 0xC0 and for 0xFE
    // and 0xFF, up to 6 by the lead's high bits).
    static size_t utf8Length(unsigned char lead);
    // The bytes of the character at index: utf8Length of its lead byte, cut short at the end of the text
    // and at the first byte that is not a continuation byte (0 at the end).
    static size_t sequenceLength(std::string_view text, size_t index);

private:
    engine::Label* makeAtlasLabelElement(const std::string& text, const engine::Color3B& colour) const;
    void pushAtlasElementAtLast(const std::string& text, const engine::Color3B& colour);
    void pushAtlasLine();

    unsigned m_currentLineLength = 0;
    unsigned m_maxLineLength = 0;
    std::string m_fontName = kFontName;
    float m_fontSize = kFontSize;
    std::vector<std::vector<engine::RefPtr<engine::Label>>> m_lines;
};
