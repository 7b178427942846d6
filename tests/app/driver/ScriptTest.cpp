// UI script parsing: each command's shape, texts and comments, durations, selectors, and the failure
// line of every kind of mistake.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/driver/Script.h"

namespace {

using driver::CommandKind;
using driver::StateKind;

// Feeds UI script text to the driver's parser and checks the commands it yields or the exact error
// it reports. Good single lines go through parseOne, which records a refused line with the
// parser's message and returns a default command unless exactly one came out, so its callers carry
// on with their own comparisons. Mistakes go to the parser directly, as its false result and error
// string are what they check. The tests share no state, and the last one writes its files to a
// temporary folder of its own.
driver::Command parseOne(const std::string& line) {
    std::string error;
    auto script = driver::parseScript(line, "t.ui", error);
    EXPECT_TRUE(script) << line << " -> " << error;
    if (!script || script->commands.size() != 1) return {};
    return script->commands[0];
}

// Checks the kind alone; the arguments are covered by the tests below. "exit 63" is the highest
// status allowed, with 64 refused in the table of mistakes.
TEST(DriverScript, EveryCommandParsesToItsKind) {
    struct Case {
        const char* line;
        CommandKind kind;
    } cases[] = {
        {"wait HomeID visible", CommandKind::Wait},
        {"wait HomeID not visible within 2s", CommandKind::Wait},
        {"expect KXHomeScence:HomeName text \"x\"", CommandKind::Expect},
        {"press Button_JoinNum[Idex=3]", CommandKind::Press},
        {"type Edit \"abc\"", CommandKind::Type},
        {"key back", CommandKind::Key},
        {"key return", CommandKind::Key},
        {"sleep 30f", CommandKind::Sleep},
        {"wait log \"connected\" within 250ms", CommandKind::WaitLog},
        {"screenshot \"home.png\"", CommandKind::Screenshot},
        {"app background", CommandKind::App},
        {"app foreground", CommandKind::App},
        {"report \"home\"", CommandKind::Report},
        {"limit 60s", CommandKind::Limit},
        {"exit 63", CommandKind::Exit},
    };
    for (const Case& c : cases) EXPECT_EQ(parseOne(c.line).kind, c.kind) << c.line;
}

TEST(DriverScript, StatesWithNegationTextsAndKeys) {
    driver::Command wait = parseOne("wait A not enabled within 30f");
    EXPECT_EQ(wait.state.kind, StateKind::Enabled);
    EXPECT_TRUE(wait.state.negated);
    EXPECT_TRUE(wait.hasDuration);
    // A duration is held either in frames or in seconds: "30f" sets inFrames and frames and is not
    // converted to time.
    EXPECT_TRUE(wait.duration.inFrames);
    EXPECT_EQ(wait.duration.frames, 30u);

    driver::Command text = parseOne(R"(expect A text "say \"hi\"\\\n")");
    EXPECT_EQ(text.state.kind, StateKind::Text);
    EXPECT_EQ(text.state.argument.value, "say \"hi\"\\\n");
    EXPECT_FALSE(text.state.argument.scriptKey);

    // The parser drops the '@' and marks the rest as a key; the text behind the key is not looked
    // up here.
    driver::Command key = parseOne("expect A contains @NetReconnectError");
    EXPECT_EQ(key.state.kind, StateKind::Contains);
    EXPECT_TRUE(key.state.argument.scriptKey);
    EXPECT_EQ(key.state.argument.value, "NetReconnectError");

    // 1000 is the highest repeat allowed. The {5000} passes because its braces are escaped and so
    // are plain characters, not a repeat.
    EXPECT_TRUE(parseOne(R"(expect HomeID matches "^a{1000}\\{5000\\}$")").state.pattern);
    driver::Command pattern = parseOne(R"(expect HomeID matches "^[0-9]{6}$")");
    // Fatal, because the pattern is dereferenced next. It is compiled during parsing, so a bad one
    // already fails there.
    ASSERT_TRUE(pattern.state.pattern);
    EXPECT_TRUE(std::regex_search("123456", *pattern.state.pattern));

    EXPECT_EQ(parseOne("expect Head image \"Head/Head0.png\"").state.kind, StateKind::Image);
    EXPECT_EQ(parseOne("expect Box checked").state.kind, StateKind::Checked);
    EXPECT_EQ(parseOne("exit 7").exitStatus, 7);
    EXPECT_EQ(parseOne("key return").key, engine::KeyCode::Enter);
    EXPECT_TRUE(parseOne("app background").background);
}

TEST(DriverScript, CommentsOutsideQuotesBlankLinesAndLineNumbers) {
    std::string error;
    auto script = driver::parseScript(
        "# a guest logs on\n\n   \nexpect A text \"a # b\"   # the title\r\n\tpress   B  \n", "g.ui", error);
    ASSERT_TRUE(script) << error;
    ASSERT_EQ(script->commands.size(), 2u);
    EXPECT_EQ(script->commands[0].line, 4);
    // source loses the trailing comment and the line ending, while the '#' inside the quotes
    // stays.
    EXPECT_EQ(script->commands[0].source, "expect A text \"a # b\"");
    EXPECT_EQ(script->commands[0].state.argument.value, "a # b");
    EXPECT_EQ(script->commands[1].line, 5);
    // Only the ends are trimmed; the spaces between the words stay as written.
    EXPECT_EQ(script->commands[1].source, "press   B");
    EXPECT_EQ(script->fileName, "g.ui");
}

// The unused half stays 0: "250ms" gives 0.25 seconds and 0 frames, "30f" gives 0 seconds and 30
// frames. 86400s is the largest value accepted, and zero is valid.
TEST(DriverScript, ValidDurations) {
    struct Case {
        const char* text;
        double seconds;
        unsigned frames;
        bool inFrames;
    } cases[] = {{"250ms", 0.25, 0, false}, {"2s", 2, 0, false},  {"1.5s", 1.5, 0, false},
                 {"0s", 0, 0, false},       {"30f", 0, 30, true}, {"86400s", 86400, 0, false}};
    for (const Case& c : cases) {
        // A new object for each text, so a value left by the previous one cannot satisfy the
        // checks.
        driver::Duration duration;
        ASSERT_TRUE(driver::parseDuration(c.text, duration)) << c.text;
        EXPECT_DOUBLE_EQ(duration.seconds, c.seconds) << c.text;
        EXPECT_EQ(duration.frames, c.frames) << c.text;
        EXPECT_EQ(duration.inFrames, c.inFrames) << c.text;
    }
}

TEST(DriverScript, InvalidDurations) {
    // Each text breaks one rule: a missing unit or number, a sign, an unknown unit, a fraction of
    // a frame, one second above the limit, an exponent, a non-number, or a space before the unit.
    for (const char* text :
         {"", "2", "s", "ms", "f", "-1s", "+1s", "2h", "1.5f", "86401s", "1e9s", "nans", "2 s"}) {
        driver::Duration duration;
        EXPECT_FALSE(driver::parseDuration(text, duration)) << text;
    }
}

TEST(DriverScript, SelectorsWithStepsAndAFilter) {
    driver::Selector selector;
    std::string reason;
    ASSERT_TRUE(driver::parseSelector("KXHomeScence:Button_HomeHead:HeadImagic", selector, reason));
    EXPECT_EQ(selector.steps, (std::vector<std::string>{"KXHomeScence", "Button_HomeHead", "HeadImagic"}));
    EXPECT_FALSE(selector.hasFilter);
    // The same selector object is used again, so this also shows that a parse replaces the earlier
    // steps instead of adding to them.
    ASSERT_TRUE(driver::parseSelector("A:Button_JoinNum[Idex=3]", selector, reason));
    EXPECT_EQ(selector.steps, (std::vector<std::string>{"A", "Button_JoinNum"}));
    EXPECT_EQ(selector.filterKey, "Idex");
    EXPECT_EQ(selector.filterValue, "3");
    // An empty filter value is allowed, whereas the empty key in "A[=3]" is refused in the next
    // test.
    ASSERT_TRUE(driver::parseSelector("A[Key=]", selector, reason));
    EXPECT_EQ(selector.filterValue, "");
}

TEST(DriverScript, InvalidSelectors) {
    // Covers empty steps at the start, end and middle, broken brackets, and a filter that is not
    // the last part: it may stand once and only at the end.
    for (const char* text :
         {":A", "A:", "A::B", "A[Idex=3", "A[=3]", "A[Idex]", "A]", "A[x=1]:B", "A[x=1][y=2]"}) {
        driver::Selector selector;
        std::string reason;
        EXPECT_FALSE(driver::parseSelector(text, selector, reason)) << text;
        // A refusal has to say why, since the reason ends up in the script's error line.
        EXPECT_FALSE(reason.empty()) << text;
    }
}

TEST(DriverScript, EachMistakeGivesFileLineCommandAndReason) {
    struct Case {
        const char* line;
        // Null where the reason comes from the regex library, whose wording differs between
        // implementations; such a row is compared only up to "bad pattern: ".
        const char* error;
    } cases[] = {
        {"wiat A visible", "s.ui:2: wiat A visible: unknown command"},
        {"expect A text \"open", "s.ui:2: expect A text \"open: unterminated text"},
        {"expect A text \"a\\tb\"", "s.ui:2: expect A text \"a\\tb\": unknown escape \\t"},
        {"expect A text plain",
         "s.ui:2: expect A text plain: a text in double quotes or @KEY expected, not plain"},
        {"expect A shiny", "s.ui:2: expect A shiny: unknown state shiny"},
        {"expect A",
         "s.ui:2: expect A: a state expected (visible, enabled, checked, text, contains, matches, image)"},
        {"expect A text", "s.ui:2: expect A text: state text needs a text"},
        {"expect A visible within 2s", "s.ui:2: expect A visible within 2s: unexpected within"},
        {"wait A visible within", "s.ui:2: wait A visible within: only \"within D\" may follow"},
        {"wait A visible within 2h", "s.ui:2: wait A visible within 2h: bad duration 2h"},
        {"wait A visible soon", "s.ui:2: wait A visible soon: only \"within D\" may follow"},
        {"press", "s.ui:2: press: missing argument"},
        {"press A B", "s.ui:2: press A B: unexpected B"},
        {"press \"A\"", "s.ui:2: press \"A\": a selector expected"},
        {"press A::B", "s.ui:2: press A::B: an empty selector step"},
        {"key home", "s.ui:2: key home: key back or key return expected"},
        {"app sideways", "s.ui:2: app sideways: app background or app foreground expected"},
        {"exit 64", "s.ui:2: exit 64: exit status 0 to 63 expected"},
        {"exit -1", "s.ui:2: exit -1: exit status 0 to 63 expected"},
        {"exit 1x", "s.ui:2: exit 1x: exit status 0 to 63 expected"},
        {"limit 30f", "s.ui:2: limit 30f: a limit is wall-clock time (s or ms)"},
        {"sleep 5", "s.ui:2: sleep 5: bad duration 5"},
        {"expect A matches \"(\"", nullptr},
        {"expect A matches \"a{7777777777777777777}\"",
         "s.ui:2: expect A matches \"a{7777777777777777777}\": bad pattern: a repeat above 1000"},
        {"expect A matches \"(a)\\\\123\"",
         "s.ui:2: expect A matches \"(a)\\\\123\": bad pattern: a back-reference above 99"},
        {"expect A matches \"a{2,1001}\"",
         "s.ui:2: expect A matches \"a{2,1001}\": bad pattern: a repeat above 1000"},
        {"type A\"b\"", "s.ui:2: type A\"b\": a quote inside a word"},
        {"\"wait\" A visible", "s.ui:2: \"wait\" A visible: a command expected"},
        {"press A \"x\\ny\"", "s.ui:2: press A \"x\\ny\": unexpected \"x\\ny\""},
        {"sleep \"1s\\n\"", "s.ui:2: sleep \"1s\\n\": bad duration \"1s\\n\""},
    };
    for (const Case& c : cases) {
        std::string error;
        // The faulty line stands between two good ones, so the expected number 2 shows that lines
        // are counted and that a good line after the mistake does not rescue the script.
        EXPECT_FALSE(driver::parseScript(std::string("sleep 1f\n") + c.line + "\nsleep 1f\n", "s.ui", error))
            << c.line;
        if (c.error) {
            // A text quoted in a reason keeps its escapes as written, so the error stays on one
            // line: sleep "1s\n" ends in bad duration "1s\n".
            EXPECT_EQ(error, c.error);
        } else {
            // rfind with position 0 can match only at the start, which makes this a prefix test.
            EXPECT_EQ(error.rfind(std::string("s.ui:2: ") + c.line + ": bad pattern: ", 0), 0u) << error;
        }
    }
}

TEST(DriverScript, TextThatIsNotUtf8IsRefused) {
    std::string error;
    // \xC3 opens a two-byte sequence, but \x28 is a plain '(' and no continuation byte.
    EXPECT_FALSE(driver::parseScript("expect A text \"\xC3\x28\"", "u.ui", error));
    // The word "line" stands where the command text usually does, so the invalid bytes are not
    // copied into the message.
    EXPECT_EQ(error, "u.ui:1: line: not UTF-8");
    EXPECT_FALSE(driver::parseScript("expect A text \"\xED\xA0\x80\"", "u.ui", error));  // a surrogate
    // A well-formed three-byte character, U+4F60, shows that text beyond ASCII is accepted.
    EXPECT_TRUE(driver::parseScript("expect A text \"\xE4\xBD\xA0\"", "u.ui", error)) << error;
}

TEST(DriverScript, LoadScriptNamesTheFileByItsBaseName) {
    auto directory =
        std::filesystem::temp_directory_path() / ("mj-driver-script-" + std::to_string(::getpid()));
    std::filesystem::create_directories(directory);
    std::string error;
    EXPECT_FALSE(driver::loadScript((directory / "missing.ui").string(), error));
    EXPECT_EQ(error, "missing.ui:0: script: cannot be read");
    // A directory exists but cannot be read as a script, and it gets the same message as a missing
    // file.
    EXPECT_FALSE(driver::loadScript(directory.string(), error));
    EXPECT_EQ(error, directory.filename().string() + ":0: script: cannot be read");
    std::ofstream((directory / "bad.ui").string()) << "press A\nfly away\n";
    EXPECT_FALSE(driver::loadScript((directory / "bad.ui").string(), error));
    EXPECT_EQ(error, "bad.ui:2: fly away: unknown command");
    // One byte above 1 MiB, 1048576 + 1. The content is a single comment line, so its size is the
    // only reason to refuse it.
    std::ofstream((directory / "big.ui").string()) << std::string((1u << 20) + 1, '#');
    EXPECT_FALSE(driver::loadScript((directory / "big.ui").string(), error));
    EXPECT_EQ(error, "big.ui:0: script: larger than 1 MiB");
    // The last line has no line break and must still count as a command.
    std::ofstream((directory / "good.ui").string()) << "press A\nexit 3";
    auto script = driver::loadScript((directory / "good.ui").string(), error);
    ASSERT_TRUE(script) << error;
    EXPECT_EQ(script->commands.size(), 2u);
    std::filesystem::remove_all(directory);
}

}  // namespace
