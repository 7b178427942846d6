// The script-value store, its file reader and the lookups by key.
#include "ui/ScriptData.h"

#include "engine/Log.h"
#include "engine/render/SpriteFrame.h"
#include "engine/render/Texture.h"
#include "ui/Utility.h"

// Keeps named constants in one map per value type and fills them from XML value files. The S_LIST
// specialisations choose the map from the C++ type, and adding, replacing and looking up a value
// all go through them. The parser stores each value as its element starts, and ScriptData later
// copies it out by key. Files must therefore be read before the lookups that depend on them, since
// an earlier lookup gets the zero value and keeps it.
template <>
ScriptDataManager::Map<int>& ScriptDataManager::S_LIST<int>() {
    return Instance().m_ints;
}
template <>
ScriptDataManager::Map<float>& ScriptDataManager::S_LIST<float>() {
    return Instance().m_floats;
}
template <>
ScriptDataManager::Map<std::string>& ScriptDataManager::S_LIST<std::string>() {
    return Instance().m_strings;
}
template <>
ScriptDataManager::Map<engine::Vec2>& ScriptDataManager::S_LIST<engine::Vec2>() {
    return Instance().m_points;
}
template <>
ScriptDataManager::Map<engine::Size>& ScriptDataManager::S_LIST<engine::Size>() {
    return Instance().m_sizes;
}

// emplace leaves an existing entry untouched and reports false in second. If a key is added with 1
// and then with 2, the map keeps 1 and the second call returns false.
template <class T>
bool ScriptDataManager::addValue(const std::string& key, const T& value) {
    if (S_LIST<T>().emplace(key, value).second) return true;
    utility::log("have already Value %s", key.c_str());
    return false;
}

template <class T>
void ScriptDataManager::setValue(const std::string& key, const T& value) {
    S_LIST<T>().insert_or_assign(key, value);
}

// ScriptData objects hold copies, so those made before this call keep their values. A further
// value type would need its map cleared here as well.
void ScriptDataManager::clear() {
    ScriptDataManager& store = Instance();
    store.m_ints.clear();
    store.m_floats.clear();
    store.m_strings.clear();
    store.m_points.clear();
    store.m_sizes.clear();
}

// The template bodies stand in this source file, so other files can link only to the types
// instantiated here. A new value type needs a line in both groups, an S_LIST specialisation and a
// ScriptData instantiation.
template bool ScriptDataManager::addValue<int>(const std::string&, const int&);
template bool ScriptDataManager::addValue<float>(const std::string&, const float&);
template bool ScriptDataManager::addValue<std::string>(const std::string&, const std::string&);
template bool ScriptDataManager::addValue<engine::Vec2>(const std::string&, const engine::Vec2&);
template bool ScriptDataManager::addValue<engine::Size>(const std::string&, const engine::Size&);
template void ScriptDataManager::setValue<int>(const std::string&, const int&);
template void ScriptDataManager::setValue<float>(const std::string&, const float&);
template void ScriptDataManager::setValue<std::string>(const std::string&, const std::string&);
template void ScriptDataManager::setValue<engine::Vec2>(const std::string&, const engine::Vec2&);
template void ScriptDataManager::setValue<engine::Size>(const std::string&, const engine::Size&);

template <class T>
ScriptData<T>::ScriptData(std::string_view key) {
    const auto& map = ScriptDataManager::S_LIST<T>();
    // The map's transparent comparator lets find take the string_view without building a
    // std::string.
    auto found = map.find(key);
    if (found != map.end()) {
        m_value = found->second;
        return;
    }
    // A developer's hint only: the caller shows the zero value (an empty text for strings).
    engine::Log::writef(engine::LogLevel::Debug, "%.*s Can't Find ScriptConstValue", int(key.size()),
                        key.data());
}

template class ScriptData<int>;
template class ScriptData<float>;
template class ScriptData<std::string>;
template class ScriptData<engine::Vec2>;
template class ScriptData<engine::Size>;

ScriptXMLparse::ScriptXMLparse(const std::string& fileName) {
    parseFile(fileName);
}

bool ScriptXMLparse::parseFile(const std::string& fileName) {
    std::string path = utility::FullPath(fileName);
    if (path.empty()) {
        engine::Log::writef(engine::LogLevel::Warn, "script values: cannot find %s", fileName.c_str());
        return false;
    }
    // An aborted parse can leave the depth above zero. Without the reset, the next document's root
    // would count as a nested element and could be listed as unknown.
    m_depth = 0;
    m_parser.setDelegate(this);
    // The parser logs a malformed file with its name, line and column; what was read before the error
    // position is already in the store and stays there.
    return m_parser.parseFile(path);
}

bool ScriptXMLparse::parseBuffer(std::string_view data, std::string_view documentName) {
    m_depth = 0;
    m_parser.setDelegate(this);
    return m_parser.parseBuffer(data, documentName);
}

void ScriptXMLparse::startElement(std::string_view name, const engine::SaxAttributes& attributes) {
    // Compares the depth before the increment: 0 for the root, 1 for its children. The flag
    // matters only in the last branch, so a root with a known name is still processed.
    bool root = m_depth++ == 0;
    utility::AttributeDict dict = utility::createAttributeDict(attributes);
    std::string key = utility::valueForKey("Key", dict);
    if (name == "ScriptValueInt") {
        // The template argument is deduced from what the valueFor function returns, and that type
        // decides which map receives the value.
        ScriptDataManager::addValue(key, utility::valueForInt("Value", dict));
    } else if (name == "ScriptValueStr") {
        ScriptDataManager::addValue(key, utility::valueForKey("Value", dict));
    } else if (name == "ScriptValueFloat") {
        ScriptDataManager::addValue(key, utility::valueForFloat("Value", dict));
    } else if (name == "ScriptValuePoint") {
        ScriptDataManager::addValue(key, utility::valueForPoint("Value", dict));
    } else if (name == "ScriptValueSize") {
        ScriptDataManager::addValue(key, utility::valueForSize("Value", dict));
    } else if (name == "LoadPic") {
        // An empty name would only make the cache log a failed lookup of "".
        std::string texture = utility::valueForKey("Texture", dict);
        if (!texture.empty()) engine::TextureCache::instance().addImage(texture);
    } else if (name == "LoadFrames") {
        std::string listFile = utility::valueForKey("ListFile", dict);
        std::string imageFile = utility::valueForKey("ImgFile", dict);
        // Both names are required; with only one of them the element does nothing.
        if (!listFile.empty() && !imageFile.empty())
            engine::SpriteFrameCache::instance().addSpriteFramesWithFile(listFile, imageFile);
    } else if (!root) {
        m_unknownElements.emplace_back(name);
    }
}

void ScriptXMLparse::endElement(std::string_view /*name*/) {
    // The depth is unsigned, so decrementing it at zero would wrap to a huge value.
    if (m_depth > 0) --m_depth;
}

namespace utility {

std::string getScriptString(std::string_view key) {
    return ScriptData<std::string>(key).Value();
}

std::string replacePlaceholders(std::string pattern, std::initializer_list<std::string_view> values) {
    size_t from = 0;
    for (std::string_view value : values) {
        // An empty value uses up no placeholder, so the next value takes it: "#-#" with an empty
        // value and then "x" becomes "x-#".
        if (value.empty()) continue;
        size_t mark = pattern.find('#', from);
        // No placeholder is left, so the remaining values are dropped.
        if (mark == std::string::npos) break;
        pattern.replace(mark, 1, value);
        // Filling "#:#" with "a#b" and "c" first gives "a#b:#" and sets from to 3. The next search
        // finds the mark at 4, not the inserted one at 1, and the result is "a#b:c".
        from = mark + value.size();
    }
    return pattern;
}

std::string getScriptReplaceValueStr(std::string_view key, std::string_view a, std::string_view b,
                                     std::string_view c) {
    // Arguments left at their empty default are skipped, so a call with one value fills one
    // placeholder. An absent key yields an empty pattern, and the result is then empty too.
    return replacePlaceholders(getScriptString(key), {a, b, c});
}

}  // namespace utility
