// The persistent key-value settings store: typed values under plain keys, kept in memory and written by
// flush() to one file in the writable directory (atomically, mode 0600, since it holds login tokens).
// Main thread only. Values are never logged; a corrupt file is logged (without its content), set aside
// as <file>.corrupt and the store starts empty.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <variant>

namespace engine {

class Settings {
public:
    static Settings& instance();

    // Reading a key stored with another type gives the default.
    bool getBool(std::string_view key, bool defaultValue = false);
    int getInt(std::string_view key, int defaultValue = 0);
    float getFloat(std::string_view key, float defaultValue = 0);
    std::string getString(std::string_view key, const std::string& defaultValue = {});

    void setBool(std::string_view key, bool value);
    void setInt(std::string_view key, int value);
    void setFloat(std::string_view key, float value);
    void setString(std::string_view key, std::string_view value);

    bool has(std::string_view key);
    void remove(std::string_view key);

    // Writes the store when it changed since the last load or flush. Returns false (logged) when the
    // write failed; the values stay in memory and the next flush tries again.
    bool flush();

    // The file path: "settings.dat" in the writable directory unless set. Setting it drops the values in
    // memory; the file is read on the next access.
    void setFilePath(const std::string& path);
    std::string filePath() const;

    // Turns file content into values; false for a malformed file (the values are then left empty).
    // Public for the fuzz harness and the tests.
    using Value = std::variant<bool, int, float, std::string>;
    using Values = std::map<std::string, Value, std::less<>>;
    static bool parse(std::string_view content, Values& values);
    static std::string serialize(const Values& values);

private:
    Settings() = default;
    void load();

    Values m_values;
    std::string m_filePath;
    bool m_loaded = false;
    bool m_dirty = false;
};

}  // namespace engine
