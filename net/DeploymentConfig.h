// Reader of the deployment settings file (assets/config/deployment.conf): "key = value" lines, '#' starts a
// comment. Shared by the client and the bundled servers; the values may be secrets and are never logged.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace net {

class DeploymentConfig {
public:
    // Environment variable naming another settings file (used by both programs and by tests).
    static constexpr const char* kPathVariable = "MJ_DEPLOYMENT";
    // Path of the file relative to the source or install tree.
    static constexpr const char* kRelativePath = "assets/config/deployment.conf";

    // The file to read when no option names one: $MJ_DEPLOYMENT, else assets/config/deployment.conf under
    // $MJ_SOURCE_DIR, else under the first ancestor directory of the executable that has it, else under the
    // source tree this was built from. Returns the last candidate even when it does not exist.
    static std::string defaultPath();

    // Reads and parses a file. On failure returns false and sets error to a text naming the file and line
    // (never a value); the content read so far is dropped.
    bool load(const std::string& path, std::string& error);
    // Parses text; origin names it in error texts.
    bool parse(std::string_view text, const std::string& origin, std::string& error);

    std::optional<std::string> value(const std::string& key) const;
    bool has(const std::string& key) const { return m_values.count(key) != 0; }
    const std::map<std::string, std::string>& values() const { return m_values; }
    const std::string& origin() const { return m_origin; }

private:
    std::map<std::string, std::string> m_values;
    std::string m_origin;
};

}  // namespace net
