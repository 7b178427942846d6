// The HTTPS side's settings through the devserver's settings reader, and its --http-fault option.
#include <gtest/gtest.h>

#include <string>

#include "DevServerTestSupport.h"
#include "devserver/CommandLine.h"
#include "devserver/ServerConfig.h"
#include "net/DeploymentConfig.h"

namespace devserver {
namespace {

// Feeds settings text and option lists to the devserver's readers and compares the resulting
// fields or error text. Text passes through two stages, the key reader and then the conversion to
// ServerConfig, and the && skips the second when the first fails, so the error that a test
// inspects comes from the stage that refused. One test loads the shipped file from the source
// directory instead, so changing a value in that file means changing its expectations here too.
bool parseText(const std::string& text, ServerConfig& config, std::string& error) {
    net::DeploymentConfig settings;
    return settings.parse(text, "test.conf", error) && ServerConfig::fromSettings(settings, config, error);
}

TEST(WeChatSettings, ShippedFileAndDefaults) {
    ServerConfig config;
    std::string error;
    ASSERT_TRUE(ServerConfig::load(testing::sourceDirectory() + "/devserver/devserver.conf", config, error))
        << error;
    EXPECT_EQ(config.wechat.httpsPort, 8643);
    EXPECT_EQ(config.wechat.accessSeconds, 7200);
    // That is 2592000 seconds, or 30 days.
    EXPECT_EQ(config.wechat.refreshSeconds, 30 * 86400);
    EXPECT_EQ(config.wechat.codeSeconds, 300);
    EXPECT_EQ(config.wechat.headImagesDir, "heads");
    // The count is asserted first because at() throws when the name is absent.
    ASSERT_EQ(config.wechat.users.count("refuser"), 1u);
    EXPECT_TRUE(config.wechat.users.at("refuser").refuse);
}

TEST(WeChatSettings, ReadsEveryKey) {
    ServerConfig config;
    std::string error;
    ASSERT_TRUE(
        parseText("https_port = 0\nwechat_access_seconds = 1\nwechat_refresh_seconds = 2\n"
                  "wechat_code_seconds = 3\nhead_images_dir = /srv/heads\n"
                  "wechat.user.ann = 安妮, 2, lotus.png\nwechat.user.bob = Bob, 1, bamboo.png, refuse\n",
                  config, error))
        << error;
    // Port 0 is a legal setting, while the refused cases below show that 0 is not accepted for
    // wechat_access_seconds.
    EXPECT_EQ(config.wechat.httpsPort, 0);
    EXPECT_EQ(config.wechat.accessSeconds, 1);
    EXPECT_EQ(config.wechat.refreshSeconds, 2);
    EXPECT_EQ(config.wechat.codeSeconds, 3);
    EXPECT_EQ(config.wechat.headImagesDir, "/srv/heads");
    const WeChatUserPreset& ann = config.wechat.users.at("ann");
    EXPECT_EQ(ann.nickname, "安妮");
    EXPECT_EQ(ann.sex, 2);
    EXPECT_EQ(ann.picture, "lotus.png");
    EXPECT_FALSE(ann.refuse);
    EXPECT_TRUE(config.wechat.users.at("bob").refuse);
}

TEST(WeChatSettings, RefusesBadValuesNamingTheKey) {
    // Each row holds one bad line and the key its error must name. The limits sit next to good
    // values: 65536 is one past the largest 16-bit port, and sex 3 follows the accepted 1 and 2. A
    // user needs three fields, and a fourth may only be "refuse". The byte 0xFF cannot occur in
    // UTF-8.
    const struct {
        const char* text;
        const char* key;
    } cases[] = {
        {"https_port = 65536\n", "https_port"},
        {"wechat_access_seconds = 0\n", "wechat_access_seconds"},
        {"wechat_code_seconds = soon\n", "wechat_code_seconds"},
        {"wechat.user.x = X, 3, a.png\n", "wechat.user.x"},
        {"wechat.user.x = X, 1, ../a.png\n", "wechat.user.x"},
        {"wechat.user.x = X, 1\n", "wechat.user.x"},
        {"wechat.user.x = X, 1, a.png, maybe\n", "wechat.user.x"},
        {"wechat.user.x = X, 1, a.png, refuse, more\n", "wechat.user.x"},
        {"wechat.user.x = \xFF, 1, a.png\n", "wechat.user.x"},
        {"wechat.user. = X, 1, a.png\n", "wechat.user."},
    };
    for (const auto& row : cases) {
        ServerConfig config;
        std::string error;
        EXPECT_FALSE(parseText(row.text, config, error)) << row.text;
        EXPECT_NE(error.find(row.key), std::string::npos) << row.text << " -> " << error;
    }
}

TEST(WeChatSettings, HttpFaultOptionsRepeat) {
    // The option is given in both spellings, as two arguments and joined by "=". In the joined one
    // the value has an "=" of its own, so only the first "=" may separate name from value.
    const CommandLine command = parseCommandLine(
        {"--http-fault", "/sns/userinfo=errcode:42001,count=1", "--http-fault=/head=not-image"});
    ASSERT_EQ(command.action, CommandLine::Action::Run) << command.error;
    ASSERT_EQ(command.options.httpFaults.size(), 2u);
    EXPECT_EQ(command.options.httpFaults[0].path, "/sns/userinfo");
    EXPECT_EQ(command.options.httpFaults[0].number, 42001);
    EXPECT_EQ(command.options.httpFaults[1].kind, HttpFault::Kind::NotImage);
    const CommandLine bad = parseCommandLine({"--http-fault", "/a=boom"});
    EXPECT_EQ(bad.action, CommandLine::Action::Fail);
    EXPECT_NE(bad.error.find("--http-fault"), std::string::npos);
}

}  // namespace
}  // namespace devserver
