// The settings store and its file format: a header line, then one "<type>\t<key>\t<value>\n" line per value
// (type b, i, f or s), with backslash escapes for backslash, tab, line feed and carriage return.
#include "engine/Settings.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/FileUtils.h"
#include "engine/Log.h"

namespace engine {
namespace {

// Holds typed values by key in memory and mirrors them in one text file. The getters, the setters,
// has(), remove() and flush() call load() first, which reads the file on the first access; parse()
// turns its text into values and serialize() does the reverse, with the same escapes on both
// sides. Changes only touch the map and set m_dirty, and they reach the disk when flush() is
// called. setFilePath() drops the state so that the next access loads the new file.
constexpr std::string_view Header = "settings 1\n";
constexpr std::size_t MaxFileBytes = 1u << 20;

// The backslash must be escaped too, or a value holding a backslash and a t would come back as a
// tab.
void appendEscaped(std::string& out, std::string_view text) {
    for (char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
        }
    }
}

// Reverses appendEscaped() and accepts only what that can write after a backslash: an unknown
// letter or a backslash at the end fails, with out left partly filled.
bool unescape(std::string_view text, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++i == text.size()) return false;
        switch (text[i]) {
            case '\\':
                out += '\\';
                break;
            case 't':
                out += '\t';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            default:
                return false;
        }
    }
    return true;
}

// The whole text must be one number: from_chars stops at the first foreign character, so 12x
// leaves end before the x and is refused. A number out of range comes back as an error.
template <class Number>
bool parseNumber(std::string_view text, Number& value) {
    if (text.empty()) return false;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

Settings& Settings::instance() {
    static Settings settings;
    return settings;
}

std::string Settings::filePath() const {
    return m_filePath.empty() ? FileUtils::instance().writablePath() + "settings.dat" : m_filePath;
}

void Settings::setFilePath(const std::string& path) {
    m_filePath = path;
    // Changes not yet flushed are discarded with the old values, so a caller who needs them calls
    // flush() first.
    m_values.clear();
    m_loaded = false;
    m_dirty = false;
}

// All or nothing: values is emptied at once and filled only after the last line has passed, so a
// bad line cannot leave half a file loaded. If a key occurs twice, the later line wins.
bool Settings::parse(std::string_view content, Values& values) {
    values.clear();
    if (content.substr(0, Header.size()) != Header) return false;
    content.remove_prefix(Header.size());
    Values parsed;
    std::string key;
    std::string text;
    while (!content.empty()) {
        std::size_t end = content.find('\n');
        if (end == std::string_view::npos) return false;  // a cut last line
        std::string_view line = content.substr(0, end);
        content.remove_prefix(end + 1);
        std::size_t firstTab = line.find('\t');
        std::size_t secondTab = firstTab == std::string_view::npos ? firstTab : line.find('\t', firstTab + 1);
        // The type is one character, so the first tab must be at 1, which also makes line[0]
        // valid. In a line of i, tab, volume, tab, 7 the tabs are at 1 and 8, so the key is the 6
        // characters from 2.
        if (firstTab != 1 || secondTab == std::string_view::npos) return false;
        std::string_view rawValue = line.substr(secondTab + 1);
        if (!unescape(line.substr(firstTab + 1, secondTab - firstTab - 1), key)) return false;
        if (!unescape(rawValue, text)) return false;
        switch (line[0]) {
            case 'b':
                if (text != "0" && text != "1") return false;
                parsed[key] = text == "1";
                break;
            case 'i': {
                int number = 0;
                if (!parseNumber(text, number)) return false;
                parsed[key] = number;
                break;
            }
            case 'f': {
                float number = 0;
                // from_chars also reads inf and nan, hence the extra test.
                if (!parseNumber(text, number) || !std::isfinite(number)) return false;
                parsed[key] = number;
                break;
            }
            case 's':
                parsed[key] = text;
                break;
            default:
                return false;
        }
    }
    values = std::move(parsed);
    return true;
}

std::string Settings::serialize(const Values& values) {
    std::string out(Header);
    for (const auto& [key, value] : values) {
        char buffer[64];
        // Views a literal, buffer or the stored string, so it must be used before this round of
        // the loop ends.
        std::string_view text;
        char type = 's';
        if (const bool* flag = std::get_if<bool>(&value)) {
            type = 'b';
            text = *flag ? "1" : "0";
        } else if (const int* number = std::get_if<int>(&value)) {
            type = 'i';
            auto result = std::to_chars(buffer, buffer + sizeof buffer, *number);
            text = std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer));
        } else if (const float* real = std::get_if<float>(&value)) {
            type = 'f';
            // Without a precision to_chars writes the shortest text that reads back as the same
            // float, so saving and loading does not shift values.
            auto result = std::to_chars(buffer, buffer + sizeof buffer, *real);
            text = std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer));
        } else {
            text = std::get<std::string>(value);
        }
        out += type;
        out += '\t';
        appendEscaped(out, key);
        out += '\t';
        appendEscaped(out, text);
        out += '\n';
    }
    return out;
}

void Settings::load() {
    if (m_loaded) return;
    // Set before the read, so a missing or bad file is not tried again on every access.
    m_loaded = true;
    m_values.clear();
    std::string path = filePath();
    if (!FileUtils::instance().isFileExist(path)) return;
    std::optional<std::string> content = FileUtils::instance().readFile(path, MaxFileBytes);
    if (content && parse(*content, m_values)) return;
    // The values are never logged (the file holds tokens); the bad file is kept aside for inspection
    // instead of being overwritten by the next flush.
    std::string aside = path + ".corrupt";
    if (std::rename(path.c_str(), aside.c_str()) == 0) {
        Log::writef(LogLevel::Warn, "Settings: %s is malformed; set aside as %s, starting empty",
                    path.c_str(), aside.c_str());
    } else {
        Log::writef(LogLevel::Warn, "Settings: %s is malformed and cannot be set aside (%s); starting empty",
                    path.c_str(), std::strerror(errno));
    }
}

bool Settings::getBool(std::string_view key, bool defaultValue) {
    load();
    auto it = m_values.find(key);
    // A value stored under another type counts as absent: a key set with setInt() gives getBool()
    // its default, with no conversion.
    const bool* value = it == m_values.end() ? nullptr : std::get_if<bool>(&it->second);
    return value ? *value : defaultValue;
}

int Settings::getInt(std::string_view key, int defaultValue) {
    load();
    auto it = m_values.find(key);
    const int* value = it == m_values.end() ? nullptr : std::get_if<int>(&it->second);
    return value ? *value : defaultValue;
}

float Settings::getFloat(std::string_view key, float defaultValue) {
    load();
    auto it = m_values.find(key);
    const float* value = it == m_values.end() ? nullptr : std::get_if<float>(&it->second);
    return value ? *value : defaultValue;
}

std::string Settings::getString(std::string_view key, const std::string& defaultValue) {
    load();
    auto it = m_values.find(key);
    const std::string* value = it == m_values.end() ? nullptr : std::get_if<std::string>(&it->second);
    return value ? *value : defaultValue;
}

void Settings::setBool(std::string_view key, bool value) {
    // Loading first is essential: a later load() would clear the map and lose this value.
    load();
    m_values[std::string(key)] = value;
    m_dirty = true;
}

void Settings::setInt(std::string_view key, int value) {
    load();
    m_values[std::string(key)] = value;
    m_dirty = true;
}

void Settings::setFloat(std::string_view key, float value) {
    load();
    // parse() refuses such floats, so a single one written out would make the whole file malformed
    // at the next load.
    if (!std::isfinite(value)) {
        Log::write(LogLevel::Warn, "Settings: refused a non-finite float");
        return;
    }
    m_values[std::string(key)] = value;
    m_dirty = true;
}

void Settings::setString(std::string_view key, std::string_view value) {
    load();
    m_values[std::string(key)] = std::string(value);
    m_dirty = true;
}

bool Settings::has(std::string_view key) {
    load();
    return m_values.find(key) != m_values.end();
}

void Settings::remove(std::string_view key) {
    load();
    auto it = m_values.find(key);
    // m_dirty stays as it was, so removing an absent key causes no write.
    if (it == m_values.end()) return;
    m_values.erase(it);
    m_dirty = true;
}

bool Settings::flush() {
    load();
    if (!m_dirty) return true;
    // On failure m_dirty stays set, so the next flush() tries again.
    if (!FileUtils::writeFileAtomically(filePath(), serialize(m_values), 0600)) return false;
    m_dirty = false;
    return true;
}

}  // namespace engine
