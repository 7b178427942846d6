// The deployment settings: file syntax, the cipher keys' validation (with errors that never show a value)
// and the lookup of the default file.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "net/Cipher.h"
#include "net/DeploymentConfig.h"

namespace {

// Checks the way from a settings file to usable cipher keys: the parser splits text into named
// values, and CipherKeys::fromConfig then judges what those values contain. Several tests start
// from the file at defaultPath(), which an environment variable can redirect, so the test that
// sets this variable has to put it back. Errors are compared by their text, because they must name
// the line or the key at fault.
std::string readShippedFile() {
    std::ifstream file(net::DeploymentConfig::defaultPath());
    return std::string(std::istreambuf_iterator<char>(file), {});
}

TEST(DeploymentConfig, ParsesKeysValuesCommentsAndBlankLines) {
    net::DeploymentConfig config;
    std::string error;
    // The text mixes line endings and spacing on purpose: the blanks around "one two" and its
    // carriage return are cut, the blank inside it stays, and the trailing comment is not part of
    // the 3.
    ASSERT_TRUE(config.parse("# heading\n\n  a.b = one two  \r\nc=3 # trailing\n", "inline", error)) << error;
    EXPECT_EQ(config.value("a.b"), "one two");
    EXPECT_EQ(config.value("c"), "3");
    // An absent key gives an empty optional, which callers can tell apart from a key set to an
    // empty value.
    EXPECT_FALSE(config.value("d").has_value());
}

TEST(DeploymentConfig, RefusesMalformedLinesNamingTheLine) {
    const struct {
        const char* text;
        const char* problem;
    } cases[] = {{"a = 1\nno equals sign\n", "inline:2: expected key = value"},
                 {" = 1\n", "inline:1: empty key"},
                 {"bad key = 1\n", "inline:1: invalid character in key"},
                 {"a = 1\na = 2\n", "inline:2: key a appears twice"}};
    for (const auto& testCase : cases) {
        net::DeploymentConfig config;
        std::string error;
        EXPECT_FALSE(config.parse(testCase.text, "inline", error)) << testCase.text;
        EXPECT_EQ(error, testCase.problem);
        EXPECT_TRUE(config.values().empty());
    }
}

TEST(DeploymentConfig, ShippedFileGivesValidKeys) {
    net::DeploymentConfig config;
    std::string error;
    ASSERT_TRUE(config.load(net::DeploymentConfig::defaultPath(), error)) << error;
    net::CipherKeys keys;
    ASSERT_TRUE(net::CipherKeys::fromConfig(config, keys, error)) << error;
    EXPECT_EQ(keys.validation.size(), 32u);
}

TEST(DeploymentConfig, RefusesBadCipherSettingsWithoutShowingValues) {
    net::DeploymentConfig shipped;
    std::string error;
    ASSERT_TRUE(shipped.parse(readShippedFile(), "shipped", error)) << error;
    const std::string map = *shipped.value("cipher.send_map");

    // Rebuilds the complete settings with one value replaced, so a refusal can only come from that
    // key.
    const auto withSetting = [&](const std::string& key, const std::string& value) {
        std::string text;
        for (const auto& [name, current] : shipped.values())
            text += name + " = " + (name == key ? value : current) + "\n";
        return text;
    };
    std::string duplicate = map;
    // Two digits describe one byte, so a map starting with 1A2B would now start with 1A1A. The
    // length stays at 512 digits, and only the permutation check can object.
    duplicate.replace(2, 2, duplicate.substr(0, 2));  // byte 1 repeats byte 0
    const struct {
        const char* name;
        std::string key;
        std::string value;
        const char* problem;
    } cases[] = {
        {"send map not a permutation", "cipher.send_map", duplicate, "is not a permutation"},
        {"send map one digit short", "cipher.send_map", map.substr(1), "512 hexadecimal digits"},
        {"send map not hexadecimal", "cipher.send_map", "zz" + map.substr(2), "512 hexadecimal digits"},
        {"multiplier without 0x", "cipher.seed_multiplier", "12345678", "0x followed by 8"},
        {"addend one digit long", "cipher.seed_addend", "0x123456789", "0x followed by 8"},
        {"packet key not hexadecimal", "cipher.packet_key", "0x1234567G", "0x followed by 8"},
        {"validation in lower case", "cipher.validation", "0123456789abcdef0123456789ABCDEF", "upper-case"},
        {"validation one digit short", "cipher.validation", "0123456789ABCDEF0123456789ABCDE", "upper-case"},
    };
    for (const auto& testCase : cases) {
        net::DeploymentConfig config;
        // The parser accepts these values, since it knows only the syntax; refusing them is the
        // task of fromConfig.
        ASSERT_TRUE(config.parse(withSetting(testCase.key, testCase.value), "test", error));
        net::CipherKeys keys;
        EXPECT_FALSE(net::CipherKeys::fromConfig(config, keys, error)) << testCase.name;
        EXPECT_NE(error.find(testCase.key), std::string::npos) << testCase.name << ": " << error;
        EXPECT_NE(error.find(testCase.problem), std::string::npos) << testCase.name << ": " << error;
        for (const auto& [name, value] : shipped.values()) {
            // Looks for six characters of each shipped value, starting behind a possible 0x: from
            // 0x12345678 it would be 123456. A setting of two characters or fewer would break this
            // check, because an empty piece is found in any text.
            EXPECT_EQ(error.find(value.substr(2, 6)), std::string::npos)
                << testCase.name << " shows " << name;
        }
    }

    net::DeploymentConfig missing;
    // Only the map is present and it is valid, so the error has to name the multiplier as missing.
    ASSERT_TRUE(missing.parse("cipher.send_map = " + map + "\n", "test", error));
    net::CipherKeys keys;
    EXPECT_FALSE(net::CipherKeys::fromConfig(missing, keys, error));
    EXPECT_NE(error.find("cipher.seed_multiplier is missing"), std::string::npos) << error;
}

TEST(DeploymentConfig, EnvironmentNamesAnotherFile) {
    // mkstemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char path[] = "/tmp/mj-deployment-XXXXXX";
    const int descriptor = mkstemp(path);
    ASSERT_GE(descriptor, 0);
    close(descriptor);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is read below.
    std::ofstream(path) << "only.key = 1\n";
    const char* previous = std::getenv(net::DeploymentConfig::kPathVariable);
    // The text is copied because setenv may invalidate the pointer from getenv. Afterwards the
    // pointer serves only to tell whether the variable was set.
    const std::string saved = previous ? previous : "";
    setenv(net::DeploymentConfig::kPathVariable, path, 1);
    EXPECT_EQ(net::DeploymentConfig::defaultPath(), path);
    std::string error;
    EXPECT_FALSE(net::CipherKeys::loadDefault(error));
    // A missing key, not a file that cannot be opened, shows that the named file was really read.
    EXPECT_NE(error.find("cipher.send_map is missing"), std::string::npos) << error;
    if (previous) {
        setenv(net::DeploymentConfig::kPathVariable, saved.c_str(), 1);
    } else {
        // A variable that was not set before is removed, since an empty value is not the same as
        // none.
        unsetenv(net::DeploymentConfig::kPathVariable);
    }
    std::remove(path);

    net::DeploymentConfig config;
    EXPECT_FALSE(config.load("/nonexistent/deployment.conf", error));
    EXPECT_NE(error.find("cannot open"), std::string::npos);
}

}  // namespace
