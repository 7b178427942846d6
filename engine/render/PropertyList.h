// A reader for XML property lists (the sprite-sheet format): dict, array, string, integer, real, true,
// false, date and data (kept as text). A document that is not well-formed or not a property list is
// refused with one log line.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Geometry.h"

namespace engine {

class PlistValue {
public:
    enum class Kind { String, Integer, Real, Boolean, Array, Dictionary };

    PlistValue() = default;
    static PlistValue string(std::string text);
    static PlistValue integer(long long number);
    static PlistValue real(double number);
    static PlistValue boolean(bool value);
    static PlistValue array();
    static PlistValue dictionary();

    Kind kind() const { return m_kind; }
    bool isDictionary() const { return m_kind == Kind::Dictionary; }
    bool isArray() const { return m_kind == Kind::Array; }

    // Lenient reads, as sprite-sheet writers mix kinds: numbers read from strings and back; a missing
    // or unreadable value gives the fallback.
    std::string asString() const;
    double asDouble(double fallback = 0) const;
    long long asInteger(long long fallback = 0) const;
    bool asBool(bool fallback = false) const;

    // The member called key of a dictionary, or nullptr.
    const PlistValue* find(std::string_view key) const;
    const std::vector<std::pair<std::string, PlistValue>>& entries() const { return m_entries; }
    const std::vector<PlistValue>& items() const { return m_items; }

    void append(PlistValue value) { m_items.push_back(std::move(value)); }
    void insert(std::string key, PlistValue value);

private:
    Kind m_kind = Kind::String;
    std::string m_text;
    double m_number = 0;
    std::vector<PlistValue> m_items;
    std::vector<std::pair<std::string, PlistValue>>
        m_entries;  // document order; a repeated key keeps the last
};

class PropertyList {
public:
    // The root value of the document; nullopt (logged with name) when it is not a readable property list.
    static std::optional<PlistValue> parse(std::string_view document, std::string_view name = "<buffer>");
    // Reads the file through the search paths.
    static std::optional<PlistValue> parseFile(std::string_view filename);
};

// The "{x,y}", "{w,h}" and "{{x,y},{w,h}}" texts of sprite sheets. Unreadable text gives false.
bool parsePlistPoint(std::string_view text, Vec2& point);
bool parsePlistSize(std::string_view text, Size& size);
bool parsePlistRect(std::string_view text, Rect& rect);

}  // namespace engine
