// devserver.conf, the command line and the GB18030 text helpers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <iterator>

#include "DevServerTestSupport.h"
#include "devserver/CommandLine.h"
#include "devserver/DevServer.h"
#include "devserver/ServerConfig.h"
#include "devserver/TextCodec.h"
#include "net/DeploymentConfig.h"

namespace devserver {
namespace {

// Checks the server's text inputs and outputs one function at a time: the settings file, the
// command line, the XML written for the client and the GB18030 conversions. Settings pass through
// two stages that share one error string: the text is parsed into raw key and value pairs, and
// then these are checked and turned into a ServerConfig. A failure in the first stage skips the
// second, so a refusal test covers both. The conversion tests use literal bytes, because the wire
// form is GB18030 while names are stored as UTF-8.
bool parseConfig(const std::string& text, ServerConfig& config, std::string& error) {
    net::DeploymentConfig settings;
    if (!settings.parse(text, "test.conf", error)) return false;
    return ServerConfig::fromSettings(settings, config, error);
}

// Pins the values of the configuration file in the source tree, so a change to that file has to be
// matched here. The session tests override some of these values, such as the detection interval
// and the bot delay, and don't depend on them.
TEST(ServerConfig, ShippedFileListsTheMahjongKindAndTwoPrivateRoomServers) {
    ServerConfig config;
    std::string error;
    ASSERT_TRUE(ServerConfig::load(testing::sourceDirectory() + "/devserver/devserver.conf", config, error))
        << error;
    EXPECT_EQ(config.listenAddress, "127.0.0.1");
    EXPECT_LT(config.reviewVersion, 6u);
    ASSERT_EQ(config.kinds.size(), 1u);
    EXPECT_EQ(config.kinds[0].kindId, 310);
    int privateRooms = 0;
    for (const GameServerEntry& server : config.servers) {
        EXPECT_EQ(server.kindId, 310);
        // serverType is a set of bits, so the private-room bit is tested by mask and a server with
        // further bits still counts.
        if ((server.serverType & 8) != 0) ++privateRooms;
        // Room numbers start at (serverId + 10) * 10000 and must stay within six digits. Server 1
        // covers 110000 to 119999; server 89 ends at exactly 999999, so it is the highest id that
        // fits.
        EXPECT_LE((server.serverId + 10) * 10000 + 9999, 999999);
    }
    EXPECT_GE(privateRooms, 2);
    EXPECT_FALSE(config.marquee.empty());
    EXPECT_FALSE(config.notices.empty());
    EXPECT_EQ(config.passwordStrength, PasswordStrength::Standard);
    EXPECT_EQ(config.limits.loginIdleSeconds, 60);
    EXPECT_EQ(config.game.detectIntervalMilliseconds, 5000);
    EXPECT_EQ(config.game.detectMisses, 3);
    EXPECT_TRUE(config.game.bots);
    EXPECT_EQ(config.game.botDelayMilliseconds, 3000);
}

// The settings text is UTF-8 and the loaded texts are GB18030, two bytes for each of these
// characters. marquee.2 stands before marquee.1 in the input, so the expected order can come only
// from the numbers in the keys, not from the order of the lines.
TEST(ServerConfig, TextsBecomeGb18030) {
    ServerConfig config;
    std::string error;
    ASSERT_TRUE(parseConfig("kind.310 = 1, 麻将\nmarquee.2 = 二\nmarquee.1 = 中\nnotice.news = 公告\n",
                            config, error))
        << error;
    EXPECT_EQ(config.kinds[0].name, "\xC2\xE9\xBD\xAB");
    ASSERT_EQ(config.marquee.size(), 2u);
    EXPECT_EQ(config.marquee[0], "\xD6\xD0") << "ordered by number";
    EXPECT_EQ(config.marquee[1], "\xB6\xFE");
    EXPECT_EQ(config.notices.at("news"), "\xB9\xAB\xB8\xE6");
}

// Each row breaks one setting, and the error must contain that setting's key so that the operator
// can find the line. The server.90 row declares its kind first, which leaves the id as the reason:
// (90 + 10) * 10000 already has seven digits. The server.1 row is well formed but refers to kind
// 311, which no line declares.
TEST(ServerConfig, RefusesBadSettingsNamingTheKey) {
    const struct {
        const char* text;
        const char* key;
    } cases[] = {
        {"login_port = 70000\n", "login_port"},
        {"login_port = 12x\n", "login_port"},
        {"password_strength = weak\n", "password_strength"},
        {"unknown_setting = 1\n", "unknown_setting"},
        {"kind.310 = mahjong\n", "kind.310"},
        {"kind.310 = 1, m\nserver.90 = 310, 8, 9000, 1, too high\n", "server.90"},
        {"server.1 = 311, 8, 9000, 1, no kind\n", "server.1"},
        {"text.weixin = \xFF\xFE\n", "text.weixin"},
        {"max_connections = 0\n", "max_connections"},
        {"bots = maybe\n", "bots"},
        {"detect_interval_milliseconds = 10\n", "detect_interval_milliseconds"},
        {"game_table_count = 0\n", "game_table_count"},
    };
    for (const auto& row : cases) {
        ServerConfig config;
        std::string error;
        EXPECT_FALSE(parseConfig(row.text, config, error)) << row.text;
        EXPECT_NE(error.find(row.key), std::string::npos) << row.text << " -> " << error;
    }
}

// The limit lies between 127 and 128 bytes, which is a 128-byte field with one byte kept for the
// terminator. An overlong text is refused when the settings load and isn't cut.
TEST(ServerConfig, RefusesAMarqueeTextThatDoesNotFitItsField) {
    ServerConfig config;
    std::string error;
    EXPECT_TRUE(parseConfig("marquee.1 = " + std::string(127, 'a') + "\n", config, error)) << error;
    EXPECT_FALSE(parseConfig("marquee.1 = " + std::string(128, 'a') + "\n", config, error));
}

// Options that take one value are accepted both as two arguments and joined with an equals sign,
// and the cases mix the two forms. Asserting the action first makes a parse failure print its own
// error instead of a row of field mismatches.
TEST(CommandLine, ParsesEveryOption) {
    const CommandLine command =
        parseCommandLine({"--config", "a.conf", "--deployment=d.conf", "--db", "x.db", "--log-level", "warn",
                          "--listen", "::1", "--login-port=0"});
    ASSERT_EQ(command.action, CommandLine::Action::Run) << command.error;
    EXPECT_EQ(command.options.configPath, "a.conf");
    EXPECT_EQ(command.options.deploymentPath, "d.conf");
    EXPECT_EQ(command.options.databasePath, "x.db");
    EXPECT_EQ(command.logLevel, engine::LogLevel::Warn);
    EXPECT_EQ(command.options.listenAddress.value_or(""), "::1");
    // Port 0 is a real value and differs from no port given. The fallback of 1 makes an absent
    // option fail here instead of passing as 0.
    EXPECT_EQ(command.options.loginPort.value_or(1), 0);
    EXPECT_FALSE(command.options.freePorts);
    EXPECT_TRUE(command.options.clientValuesPath.empty());
    EXPECT_EQ(parseCommandLine({"--help"}).action, CommandLine::Action::Help);

    const CommandLine play = parseCommandLine({"--free-ports", "--client-values", "run/server.xml"});
    ASSERT_EQ(play.action, CommandLine::Action::Run) << play.error;
    EXPECT_TRUE(play.options.freePorts);
    EXPECT_EQ(play.options.clientValuesPath, "run/server.xml");
    EXPECT_EQ(parseCommandLine({"--client-values=v.xml"}).options.clientValuesPath, "v.xml");

    const CommandLine dealt =
        parseCommandLine({"--seed", "4294967295", "--deal=walls.txt", "--self-play", "12"});
    ASSERT_EQ(dealt.action, CommandLine::Action::Run) << dealt.error;
    // 4294967295 is 2^32 - 1, the largest seed accepted; the refusal test has the next number up.
    EXPECT_EQ(dealt.options.seed.value_or(-1), 4294967295);
    EXPECT_EQ(dealt.options.dealPath, "walls.txt");
    EXPECT_EQ(dealt.selfPlayHands, 12u);
    EXPECT_FALSE(parseCommandLine({}).options.seed.has_value());
    EXPECT_TRUE(parseCommandLine({}).options.tableTracePath.empty());
    EXPECT_EQ(parseCommandLine({"--table-trace", "run/table"}).options.tableTracePath, "run/table");
    EXPECT_EQ(parseCommandLine({"--table-trace=t"}).options.tableTracePath, "t");

    // This option takes two values, the account and the number of cards, and further options may
    // follow them.
    const CommandLine grant = parseCommandLine({"--add-room-cards", "WeiXinop", "12", "--db", "x.db"});
    ASSERT_EQ(grant.action, CommandLine::Action::Run) << grant.error;
    EXPECT_EQ(grant.roomCardsAccount, "WeiXinop");
    EXPECT_EQ(grant.roomCards, 12);
    EXPECT_EQ(grant.options.databasePath, "x.db");
    // An empty account name means that no grant was asked for, which is why the parser has to
    // refuse an empty name given explicitly.
    EXPECT_TRUE(parseCommandLine({}).roomCardsAccount.empty());
}

// The numeric rows sit just outside their ranges: ports end at 65535, while self-play hands and
// room cards run from 1 to 1000000. The others cover missing values, empty values, trailing
// characters as in 5x, a value given to the plain switch --free-ports, and the joined form of
// --add-room-cards, which can't carry its two values.
TEST(CommandLine, RefusesBadOptions) {
    const std::vector<std::vector<std::string>> cases = {
        {"--login-port", "65536"},
        {"--login-port", "-1"},
        {"--log-level", "loud"},
        {"--db"},
        {"--frobnicate"},
        {"--free-ports=1"},
        {"--client-values"},
        {"--client-values="},
        {"--seed", "4294967296"},
        {"--seed", "x"},
        {"--self-play", "0"},
        {"--self-play", "1000001"},
        {"--deal="},
        {"--table-trace"},
        {"--table-trace="},
        {"--add-room-cards"},
        {"--add-room-cards", "WeiXinop"},
        {"--add-room-cards", "WeiXinop", "0"},
        {"--add-room-cards", "WeiXinop", "1000001"},
        {"--add-room-cards", "WeiXinop", "-3"},
        {"--add-room-cards", "WeiXinop", "5x"},
        {"--add-room-cards", "", "5"},
        {"--add-room-cards=WeiXinop", "5"},
    };
    for (const auto& arguments : cases) {
        const CommandLine command = parseCommandLine(arguments);
        EXPECT_EQ(command.action, CommandLine::Action::Fail) << arguments[0];
        EXPECT_FALSE(command.error.empty());
    }
}

TEST(ClientValues, TheScriptValuesTheClientReads) {
    // The whole document is compared, so tabs, line ends and the case of the keys count: address
    // is lower case while Port is not.
    EXPECT_EQ(clientValuesXml("127.0.0.1", 40123),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<!-- Written by mahjong-devserver: where its login server listens. -->\n"
              "<ScriptValue>\n"
              "\t<ScriptValueStr Key=\"address\" Value=\"127.0.0.1\"/>\n"
              "\t<ScriptValueInt Key=\"Port\" Value=\"40123\"/>\n"
              "</ScriptValue>\n");
    // The address comes from the settings: XML's own characters are escaped.
    EXPECT_NE(clientValuesXml("a\"b<&'>", 1).find("Value=\"a&quot;b&lt;&amp;&apos;&gt;\""),
              std::string::npos);
}

// The old content is longer than the new and has a looser mode, so the test fails if the file is
// overwritten in place without being shortened, or if its old mode is kept.
TEST(ClientValues, AreReplacedWholeWithAPrivateMode) {
    testing::TemporaryDirectory directory;
    const std::string path = directory.file("server.xml");
    testing::writeFile(path, "an older, longer file that a reader must never see half replaced");
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    std::string error;
    ASSERT_TRUE(writeClientValues(path, "127.0.0.1", 8600, error)) << error;
    EXPECT_EQ(testing::readFile(path), clientValuesXml("127.0.0.1", 8600));
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    // A default-constructed directory iterator is the end position, so this counts the entries.
    // One entry means that just the target file remains.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory.path()), {}), 1)
        << "no temporary left";

    // The parent directory is not created here, unlike AccountStore::open, which makes missing
    // directories. The error must name the path.
    EXPECT_FALSE(writeClientValues(directory.file("missing/server.xml"), "127.0.0.1", 8600, error));
    EXPECT_NE(error.find("missing/server.xml"), std::string::npos) << error;
}

// Decoding accepts the whole name or nothing. The output starts as "stale", so a refused name must
// also clear it; otherwise a caller would keep the previous text. Names that decode are encoded
// again and must give the received bytes back.
TEST(TextCodec, NicknamesAreDecodedStrictly) {
    const struct {
        const char* name;
        std::string received;
        bool decodes;
        std::string stored;
    } cases[] = {
        {"two CJK characters", "\xD6\xD0\xCE\xC4", true, "中文"},
        {"ASCII", "player", true, "player"},
        {"empty", "", true, ""},
        {"a four-byte character (U+20000)", "\x95\x32\x82\x36", true, "\xF0\xA0\x80\x80"},
        {"a lead byte cut at the end", "ab\xD6", false, ""},
        {"0xFF is no lead byte", "\xFF\xFE", false, ""},
        {"a second byte out of range", "\xD6\x20", false, ""},
    };
    for (const auto& row : cases) {
        std::string stored = "stale";
        EXPECT_EQ(nicknameFromWire(row.received, stored), row.decodes) << row.name;
        EXPECT_EQ(stored, row.stored) << row.name;
        if (row.decodes) {
            EXPECT_EQ(nicknameForWire(stored), row.received) << row.name;
        }
    }
    // These two bytes are a valid GB18030 character but not valid UTF-8, as 0xE6 can't continue a
    // sequence begun by 0xCD.
    EXPECT_EQ(nicknameForWire("\xCD\xE6"), "") << "a stored text that is no UTF-8 goes out empty";
}

TEST(TextCodec, ConvertsBetweenUtf8AndGb18030) {
    std::string gb;
    ASSERT_TRUE(utf8ToGb18030("中文 ok", gb));
    EXPECT_EQ(gb, "\xD6\xD0\xCE\xC4 ok");
    std::string back;
    ASSERT_TRUE(gb18030ToUtf8(gb, back));
    EXPECT_EQ(back, "中文 ok");
    // gb still holds the result of the first conversion, so the empty check after this call shows
    // that a failure clears the output.
    EXPECT_FALSE(utf8ToGb18030("\xC3", gb)) << "a cut UTF-8 sequence";
    EXPECT_TRUE(gb.empty());
    // A character outside the two-byte range takes four GB18030 bytes.
    ASSERT_TRUE(utf8ToGb18030("😀", gb));
    EXPECT_EQ(gb.size(), 4u);
}

// Received text may be in either encoding. UTF-8 is tried with allowance for a cut at the end: the
// name 玩家 takes six bytes, and its first five hold one whole character and two bytes of the next,
// which are dropped. Bytes that don't read as UTF-8 but are GB18030 pass through unchanged.
TEST(TextCodec, ReceivedNamesBecomeGb18030) {
    const struct {
        const char* name;
        std::string received;
        std::string sent;
    } cases[] = {
        {"UTF-8 is converted", "玩家", "\xCD\xE6\xBC\xD2"},
        {"a character split by the sender's cut is dropped", std::string("玩家").substr(0, 5), "\xCD\xE6"},
        {"GB18030 is kept", "\xCD\xE6\xBC\xD2", "\xCD\xE6\xBC\xD2"},
        {"ASCII is kept", "player", "player"},
        {"empty", "", ""},
    };
    for (const auto& row : cases) EXPECT_EQ(receivedTextToGb18030(row.received), row.sent) << row.name;
}

// A field of 5 bytes holds at most 4 bytes of text. "ab" and one two-byte character fill it
// exactly, and the second character is dropped whole. With "abc" the character would need bytes 3
// and 4, so the text ends after 3 bytes.
TEST(TextCodec, FixedFieldsKeepATerminatorAndWholeCharacters) {
    char field[5];
    putFixedText(field, sizeof field, "ab\xD6\xD0\xCE\xC4");  // "ab" + two 2-byte characters
    EXPECT_EQ(std::string(field), "ab\xD6\xD0");
    EXPECT_EQ(field[4], 0);
    putFixedText(field, sizeof field, "abc\xD6\xD0");
    EXPECT_EQ(std::string(field), "abc") << "a character that would take the terminator's place is left out";
    putFixedText(field, sizeof field, "");
    EXPECT_EQ(field[0], 0);

    std::string text;
    // Reading stops at the first zero byte and ignores what follows it. The length passed below
    // leaves out the literal's own terminator, so that field has no zero byte within its 5 bytes
    // and is refused.
    EXPECT_TRUE(takeFixedText("ab\0cd", 5, text));
    EXPECT_EQ(text, "ab");
    EXPECT_FALSE(takeFixedText("abcde", 5, text)) << "an unterminated field";
}

}  // namespace
}  // namespace devserver
