// The script-value store: named constants (numbers, texts, points, sizes) read from the XML value files,
// the reader of those files (which also warms the texture and sprite-frame caches), and the lookups the
// rest of the client uses. Main thread only; the store has no lock.
#pragma once

#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Geometry.h"
#include "engine/xml/SaxParser.h"
#include "ui/FvSingleton.h"

// Five independent maps from a key to a value, one per value type. A key appears at most once per map;
// the same key in two maps names two unrelated values.
class ScriptDataManager : public FvSingleton<ScriptDataManager> {
public:
    template <class T>
    using Map = std::map<std::string, T, std::less<>>;

    // The process-wide store, created empty on first use.
    static ScriptDataManager* getInterface() { return &Instance(); }

    // The map of value type T (int, float, std::string, engine::Vec2 or engine::Size) of the store.
    template <class T>
    static Map<T>& S_LIST();

    // Inserts key -> value unless the key is present: the first definition wins, and a repeated key
    // logs "have already Value <key>". Returns whether the value was inserted.
    template <class T>
    static bool addValue(const std::string& key, const T& value);

    // Inserts or replaces: for values the client learns at run time (texts the login server sends at each
    // logon), where the latest value is the right one.
    template <class T>
    static void setValue(const std::string& key, const T& value);

    // Empties all five maps (the UI test reload reads the files again afterwards).
    static void clear();

private:
    // Only Instance() creates the store: a second object would take over the singleton's place.
    friend class FvSingleton<ScriptDataManager>;
    ScriptDataManager() = default;

    Map<int> m_ints;
    Map<float> m_floats;
    Map<std::string> m_strings;
    Map<engine::Vec2> m_points;
    Map<engine::Size> m_sizes;
};

template <>
ScriptDataManager::Map<int>& ScriptDataManager::S_LIST<int>();
template <>
ScriptDataManager::Map<float>& ScriptDataManager::S_LIST<float>();
template <>
ScriptDataManager::Map<std::string>& ScriptDataManager::S_LIST<std::string>();
template <>
ScriptDataManager::Map<engine::Vec2>& ScriptDataManager::S_LIST<engine::Vec2>();
template <>
ScriptDataManager::Map<engine::Size>& ScriptDataManager::S_LIST<engine::Size>();

// A copy of the value of key in the map of type T, taken when constructed; the zero value of T when the
// key is absent (logged at debug level only, never shown to the user). A function-level static of this
// type keeps its first value across reloads.
template <class T>
class ScriptData {
public:
    explicit ScriptData(std::string_view key);

    const T& Value() const { return m_value; }
    operator const T&() const { return m_value; }

private:
    T m_value{};
};

extern template class ScriptData<int>;
extern template class ScriptData<float>;
extern template class ScriptData<std::string>;
extern template class ScriptData<engine::Vec2>;
extern template class ScriptData<engine::Size>;

// Reader of one value file (delegate of the SAX parser). It reacts to element starts only, wherever they
// stand; other elements, ends and text are ignored. Values go into the store, pictures and frame sheets
// into the engine's caches.
class ScriptXMLparse : public engine::SaxDelegate {
public:
    ScriptXMLparse() = default;
    // Resolves fileName through the search paths and reads it (see parseFile).
    explicit ScriptXMLparse(const std::string& fileName);

    // Reads the file; false when it is missing or malformed (both logged; for a malformed file the values
    // before the error position stay in the store, since each element is stored as soon as it is read).
    bool parseFile(const std::string& fileName);
    // Reads an in-memory document; documentName names it in the log.
    bool parseBuffer(std::string_view data, std::string_view documentName);

    // Names of elements below the root that the grammar does not know, in document order (for checks of
    // the shipped files; the reader itself ignores them).
    const std::vector<std::string>& unknownElements() const { return m_unknownElements; }
    const engine::SaxError& lastError() const { return m_parser.lastError(); }

    void startElement(std::string_view name, const engine::SaxAttributes& attributes) override;
    void endElement(std::string_view name) override;

private:
    engine::SaxParser m_parser;
    std::vector<std::string> m_unknownElements;
    size_t m_depth = 0;
};

namespace utility {

// The string constant of key; empty when there is none.
std::string getScriptString(std::string_view key);

// Fills the "#" placeholders of pattern: each non-empty value, in order, replaces the first "#" after the
// end of the previous insertion, so a "#" inside an inserted value is never taken for a placeholder.
// Empty values leave their "#" in place; placeholders without a value stay as written.
std::string replacePlaceholders(std::string pattern, std::initializer_list<std::string_view> values);

// The string constant of key with its placeholders filled by a, b and c (see replacePlaceholders).
std::string getScriptReplaceValueStr(std::string_view key, std::string_view a, std::string_view b = {},
                                     std::string_view c = {});

}  // namespace utility
