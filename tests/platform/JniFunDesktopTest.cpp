// The desktop form of the bridge: each call's outcome and log line, the refusals, "BridgeMissing", the
// exit through the shared pop-up, the callbacks' hand-over from other threads, and the UTF-8 and UTF-16
// conversions every string crossing the bridge goes through.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <regex>
#include <thread>

#include "BridgeTestSupport.h"
#include "engine/Director.h"
#include "engine/FileUtils.h"
#include "engine/HeadlessRunner.h"
#include "engine/render/Image.h"
#include "engine/scene/Scene.h"
#include "platform/JniFun.h"
#include "platform/WxAuthoriseStandIn.h"
#include "tests/support/TempDirectory.h"
#include "ui/PopScence.h"
#include "ui/ScriptData.h"
#include "ui/WidgetFun.h"
#include "ui/WidgetManager.h"
#include "ui/WidgetSkinXMLparse.h"
#include "voice/SoundRecorder.h"

namespace {

using bridgetest::LogLines;
using bridgetest::RecordingSink;

// UTF-8 --------------------------------------------------------------------------------------------------

struct Utf8Case {
    const char* name;
    // A std::string rather than a C string, because the EmbeddedZero case has to carry its zero
    // byte.
    std::string in;
    std::string out;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const Utf8Case& c, std::ostream* out) {
    *out << c.name;
}

// U+FFFD, the replacement character, as its three UTF-8 bytes.
const std::string kFFFD = "\xEF\xBF\xBD";

class ValidUtf8 : public ::testing::TestWithParam<Utf8Case> {};

// Two routes have to agree: direct validation, and the trip through UTF-16 and back. Text that is
// already valid must come out of both unchanged.
TEST_P(ValidUtf8, ReplacesEachIllFormedPartWithOneReplacementCharacter) {
    EXPECT_EQ(platform::validUtf8(GetParam().in), GetParam().out);
    EXPECT_EQ(platform::utf16ToUtf8(platform::utf8ToUtf16(GetParam().in)), GetParam().out);
}

// One replacement stands for the longest start of a sequence that could still have been valid. E4
// BD at the end is a good start cut short, so it gives one. E0 80 AF gives three, because 80 may
// not follow E0: E0 stands alone, and 80 and AF are then stray continuation bytes. The byte that
// breaks a sequence is read again, which is why the "z" after F0 9F 80 survives.
INSTANTIATE_TEST_SUITE_P(
    Cases, ValidUtf8,
    ::testing::Values(Utf8Case{"Empty", "", ""}, Utf8Case{"Ascii", "abc", "abc"},
                      Utf8Case{"TwoThreeAndFourBytes", "\xC3\xA9\xE4\xBD\xA0\xF0\x9F\x80\x84",
                               "\xC3\xA9\xE4\xBD\xA0\xF0\x9F\x80\x84"},
                      Utf8Case{"EmbeddedZero", std::string("a\0b", 3), std::string("a\0b", 3)},
                      Utf8Case{"LoneContinuation", "a\x80z", "a" + kFFFD + "z"},
                      Utf8Case{"OverlongTwoBytes", "\xC0\xAF", kFFFD + kFFFD},
                      Utf8Case{"OverlongThreeBytes", "\xE0\x80\xAF", kFFFD + kFFFD + kFFFD},
                      Utf8Case{"Surrogate", "\xED\xA0\x80", kFFFD + kFFFD + kFFFD},
                      Utf8Case{"AboveTheLastCodePoint", "\xF4\x90\x80\x80", kFFFD + kFFFD + kFFFD + kFFFD},
                      Utf8Case{"TruncatedAtTheEnd", "ab\xE4\xBD", "ab" + kFFFD},
                      Utf8Case{"TruncatedBeforeAscii", "\xF0\x9F\x80z", kFFFD + "z"},
                      Utf8Case{"NeverALead", "\xFF\xFE", kFFFD + kFFFD}),
    [](const ::testing::TestParamInfo<Utf8Case>& info) { return std::string(info.param.name); });

// The authorisation reply ---------------------------------------------------------------------------------

struct AuthoriseReplyCase {
    const char* name;
    std::string body;
    // In each case below exactly one of code and failure is non-empty.
    std::string code;     // expected
    std::string failure;  // expected
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const AuthoriseReplyCase& c, std::ostream* out) {
    *out << c.name;
}

class AuthoriseReply : public ::testing::TestWithParam<AuthoriseReplyCase> {};

// "5eed" plays the state sent with the request, so only a reply that echoes exactly this value may
// give its code.
TEST_P(AuthoriseReply, GivesTheCodeOfThisStateOrOneFailure) {
    const platform::WxAuthoriseReply reply = platform::readWxAuthoriseReply(GetParam().body, "5eed");
    EXPECT_EQ(reply.code, GetParam().code);
    EXPECT_EQ(reply.failure, GetParam().failure);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, AuthoriseReply,
    ::testing::Values(
        AuthoriseReplyCase{"Code", R"({"code":"c0de","state":"5eed"})", "c0de", ""},
        AuthoriseReplyCase{"Refused", R"({"errcode":40101,"errmsg":"no"})", "", "refused"},
        AuthoriseReplyCase{"OtherErrcode", R"({"errcode":40013,"code":"c0de","state":"5eed"})", "",
                           "unavailable"},
        AuthoriseReplyCase{"ErrcodeZero", R"({"errcode":0,"code":"c0de","state":"5eed"})", "c0de", ""},
        AuthoriseReplyCase{"OtherState", R"({"code":"c0de","state":"5eee"})", "", "unavailable"},
        AuthoriseReplyCase{"NoState", R"({"code":"c0de"})", "", "unavailable"},
        AuthoriseReplyCase{"StateWithNul", std::string(R"({"code":"c0de","state":"5eed\u0000x"})"), "",
                           "unavailable"},
        AuthoriseReplyCase{"CodeWithColon", R"({"code":"c0:de","state":"5eed"})", "", "unavailable"},
        AuthoriseReplyCase{"CodeWithNul", R"({"code":"c0\u0000de","state":"5eed"})", "", "unavailable"},
        AuthoriseReplyCase{"CodeNotText", R"({"code":7,"state":"5eed"})", "", "unavailable"},
        AuthoriseReplyCase{"Array", R"([{"code":"c0de","state":"5eed"}])", "", "unavailable"},
        AuthoriseReplyCase{"InvalidJson", R"({"code":"c0de",)", "", "unavailable"},
        AuthoriseReplyCase{"Empty", "", "", "unavailable"},
        AuthoriseReplyCase{"DeepNesting", std::string(100000, '['), "", "unavailable"}),
    [](const ::testing::TestParamInfo<AuthoriseReplyCase>& info) { return info.param.name; });

// F0 9F 80 84 is U+1F004. Less 0x10000 that leaves 0xF004, whose upper ten bits (0x3C) give D83C
// and whose lower ten (0x004) give DC04. In the last line the first D83C has no partner and is
// replaced, while the second one pairs with DC04.
TEST(Utf16, SupplementaryCharactersBecomeSurrogatePairsAndUnpairedSurrogatesBecomeReplacements) {
    EXPECT_EQ(platform::utf8ToUtf16("\xF0\x9F\x80\x84"), std::u16string(u"\xD83C\xDC04"));
    EXPECT_EQ(platform::utf16ToUtf8(std::u16string(u"a\xD83C")), "a" + kFFFD);
    EXPECT_EQ(platform::utf16ToUtf8(std::u16string(u"\xDC04z")), kFFFD + "z");
    EXPECT_EQ(platform::utf16ToUtf8(std::u16string(u"\xD83C\xD83C\xDC04")), kFFFD + "\xF0\x9F\x80\x84");
}

// Calls --------------------------------------------------------------------------------------------------

class JniFunDesktopTest : public ::testing::Test {
protected:
    // The director, the script data and the sink are shared by the whole process, so each test
    // starts by resetting them. Clearing the script data also drops a list of missing methods that
    // an earlier test may have set.
    void SetUp() override {
        director.restart();
        scene = engine::Scene::create();
        director.runWithScene(scene);
        runner.runFrames(1);
        ScriptDataManager::clear();
        JniFun::setSink(&sink);
    }
    // The sink goes first, so that no callback can reach the fixture's member once it is
    // destroyed. The pop-up is taken out of the scene before its instance is destroyed, tasks
    // still queued are dropped so they cannot run in the next test, and the restart follows
    // because the exit test leaves the director ended.
    void TearDown() override {
        JniFun::setSink(nullptr);
        if (PopScence* pop = PopScence::InstanceIfExists()) pop->removeFromParent();
        PopScence::DestroyInstance();
        WidgetManager::DestroyInstance();
        ScriptDataManager::clear();
        director.taskQueue().clear();
        director.restart();
    }
    // For answers that come from a worker thread after an unknown number of frames; the result is
    // false when the limit passes first.
    bool runUntil(const std::function<bool()>& predicate) { return runner.runUntil(predicate, 5.0); }

    engine::Director& director = engine::Director::instance();
    engine::HeadlessRunner runner;
    engine::Scene* scene = nullptr;
    RecordingSink sink;
    // A member, so it already listens while SetUp runs.
    LogLines log;
};

// The true result only says that the logon was started. The answer is made on a worker thread and
// reaches the sink later, through the main thread's queue, which is why frames have to run before
// anything is recorded. The logged text is the one the sink received.
TEST_F(JniFunDesktopTest, LogonIsAnsweredWithAFailureFromAnotherThreadOnTheMainThread) {
    EXPECT_TRUE(JniFun::longinWX("", ""));
    EXPECT_EQ(log.count("JniFun call LoginWX over!"), 1u);
    ASSERT_TRUE(runUntil([this] { return !sink.calls.empty(); }));
    ASSERT_EQ(sink.calls.size(), 1u);
    EXPECT_EQ(sink.calls[0].kind, "fail");
    EXPECT_EQ(sink.calls[0].thread, std::this_thread::get_id());
    EXPECT_EQ(log.count("JinCallBack :" + sink.calls[0].text), 1u);
}

// A player pressing again as the refusal shows: the worker is idle by the time its answer is handled, so
// the new press starts an authorisation of its own and gets its own answer.
class PressAgainSink : public RecordingSink {
public:
    // The base class records the call first, so the size is 1 during the first answer and 2 during
    // the second. Only the first presses again; without that check each refusal would start
    // another logon. The running flag is read before the new press, because afterwards it would
    // describe the new worker.
    void WxLoginGetFailToken(const std::string& text) override {
        RecordingSink::WxLoginGetFailToken(text);
        runningWhenAnswered.push_back(platform::isWxAuthoriseRunning());
        if (calls.size() == 1) pressedAgain = JniFun::longinWX("", "");
    }
    std::vector<bool> runningWhenAnswered;
    bool pressedAgain = false;
};

// Both flags have to be false: a worker still counted as running while its answer is handled would
// stand in the way of the second press.
TEST_F(JniFunDesktopTest, APressMadeAsTheAnswerIsHandledStartsAnew) {
    PressAgainSink again;
    JniFun::setSink(&again);
    ASSERT_TRUE(JniFun::longinWX("", ""));
    ASSERT_TRUE(runUntil([&again] { return again.calls.size() == 2; }));
    EXPECT_TRUE(again.pressedAgain);
    EXPECT_EQ(again.runningWhenAnswered, (std::vector<bool>{false, false}));
    EXPECT_EQ(log.count("JniFun call LoginWX over!"), 2u);
    // The worker is joined and the fixture's sink put back before the local sink goes out of
    // scope, since the bridge holds only a pointer to it.
    platform::joinWxAuthorise();
    JniFun::setSink(&sink);
}

// Each thread is joined before the next one starts, which fixes the order of the two posts and so
// makes the order of arrival testable.
TEST_F(JniFunDesktopTest, CallbacksFromOtherThreadsArriveCopiedOnTheMainThreadInOrder) {
    {
        std::string token = "app:secret:code:authorization_code";
        std::string failure = "refused \xFF";
        std::thread first([&] { JniFun::postWxLoginGetAccessToken(token); });
        first.join();
        std::thread second([&] { JniFun::postWxLoginGetFailToken(failure); });
        second.join();
        // Both sources are changed after posting and before the queue runs, then destroyed at the
        // end of the block. A task that kept a reference instead of a copy would deliver the wrong
        // text.
        token.assign(token.size(), 'x');
        failure.clear();
    }
    EXPECT_TRUE(sink.calls.empty()) << "nothing before the main thread's queue runs";
    runner.runFrames(1);
    ASSERT_EQ(sink.calls.size(), 2u);
    EXPECT_EQ(sink.calls[0].kind, "access");
    EXPECT_EQ(sink.calls[0].text, "app:secret:code:authorization_code");
    EXPECT_EQ(sink.calls[1].kind, "fail");
    // FF can never occur in UTF-8, so it arrives as one replacement character.
    EXPECT_EQ(sink.calls[1].text, "refused " + kFFFD) << "valid UTF-8 only";
    for (const auto& call : sink.calls) EXPECT_EQ(call.thread, std::this_thread::get_id());
    EXPECT_FALSE(log.containsText("secret")) << "the token's text is never logged";
}

// The log line and the sink get different texts. In the log each control character becomes "?", so
// an escape sequence cannot act on a terminal, and the text ends after 64 characters, counted as
// characters and not bytes: 49 of the 80 x's remain. The sink gets all 80 and the controls as they
// were.
TEST_F(JniFunDesktopTest, AFailureTextIsLoggedShortAndPrintable) {
    const std::string text = "refused\n\x1b[31m\xC2\x85\xE4\xBD\xA0" + std::string(80, 'x');
    JniFun::postWxLoginGetFailToken(text);
    runner.runFrames(1);
    ASSERT_EQ(sink.calls.size(), 1u);
    EXPECT_EQ(sink.calls[0].text, text) << "the sink gets it whole";
    // 7 letters, 2 controls, 4 printable, a C1 control, one CJK character: 15 of the 64.
    EXPECT_EQ(log.count("JinCallBack :refused??[31m?\xE4\xBD\xA0" + std::string(64 - 15, 'x')), 1u);
}

// The post is still taken from the queue and then dropped, so the pending count returns to 0 and
// nothing waits for a sink set later.
TEST_F(JniFunDesktopTest, WithoutASinkTheCallbacksAreDropped) {
    JniFun::setSink(nullptr);
    std::thread([] { JniFun::postWxLoginGetFailToken("x"); }).join();
    runner.runFrames(1);
    EXPECT_EQ(director.taskQueue().pendingCount(), 0u);
    EXPECT_TRUE(sink.calls.empty());
}

TEST_F(JniFunDesktopTest, WebViewTakesOnlyHttpsAddressesAndWithoutAWindowOnlyLogs) {
    struct Case {
        const char* url;
        bool accepted;
    };
    for (const Case& c : {Case{"https://example.invalid/update", true},
                          Case{"http://example.invalid/", false}, Case{"file:///etc/passwd", false},
                          Case{"https://", false}, Case{"", false}, Case{"HTTPS://example.invalid", false}}) {
        SCOPED_TRACE(c.url);
        // A fresh observer for each address, so the counts start from zero and the expected 0 or 1
        // belongs to this call alone.
        LogLines lines;
        EXPECT_EQ(JniFun::showWebView(c.url), c.accepted);
        EXPECT_EQ(lines.count("JniFun call showWebView over!"), c.accepted ? 1u : 0u);
        EXPECT_EQ(lines.count("JniFun call showWebView error!"), c.accepted ? 0u : 1u);
    }
}

// Sharing: the share folder of the data folder, the top message through the sink, no clipboard headless.
class JniFunShareTest : public JniFunDesktopTest {
protected:
    // The base set-up runs first; then the writable path is pointed at the temporary folder, so
    // the share folder is created there.
    void SetUp() override {
        JniFunDesktopTest::SetUp();
        engine::FileUtils::instance().setWritablePathOverride(data.path());
    }
    // The override is removed while the temporary folder still exists, in the reverse order of
    // SetUp.
    void TearDown() override {
        engine::FileUtils::instance().setWritablePathOverride("");
        JniFunDesktopTest::TearDown();
    }
    std::vector<std::string> notices() const {
        std::vector<std::string> texts;
        for (const auto& call : sink.calls)
            if (call.kind == "notice") texts.push_back(call.text);
        return texts;
    }
    std::vector<std::string> sharedFiles() const {
        std::vector<std::string> names;
        // With an error code, a share folder that does not exist gives an empty range instead of
        // an exception. The failure test relies on this to see an empty list.
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(data.path() + "/share", error))
            names.push_back(entry.path().filename().string());
        // Directory order is unspecified, so the names are sorted for a stable result.
        std::sort(names.begin(), names.end());
        return names;
    }
    // A small real picture.
    std::string picture(const std::string& name) {
        engine::Image image;
        // 4 by 4 pixels of 4 bytes each: 64 bytes, all 0x80.
        image.initWithRawData(std::vector<std::uint8_t>(4 * 4 * 4, 0x80), 4, 4);
        const std::string path = data.file(name);
        EXPECT_TRUE(image.saveToFile(path));
        return path;
    }
    enginetest::TempDirectory data;
};

// The file holds title, description and link on lines of their own, with no newline at the end.
// Without a window the clipboard step is only logged, and the share still succeeds.
TEST_F(JniFunShareTest, ALinkGoesToTheShareFileAndShowsItsMessage) {
    EXPECT_TRUE(JniFun::shareUrlWX("https://example.invalid/r?room=123456", "Room 123456", "Join", 1));
    EXPECT_EQ(data.read("share/last-link.txt"), "Room 123456\nJoin\nhttps://example.invalid/r?room=123456");
    EXPECT_EQ(notices(), std::vector<std::string>{"ShareLinkCopied"});
    EXPECT_EQ(log.count("JniFun ShareUrlWX: no window, no clipboard"), 1u);
    EXPECT_EQ(log.count("JniFun call ShareUrlWX over!"), 1u);
}

// The second argument chooses the target part of the name: 0 gives "chat", 1 gives "timeline". The
// source's extension is kept, so a PNG sent to the chat ends in "-chat.png".
TEST_F(JniFunShareTest, APictureIsCopiedUnderADatedNameOfItsTarget) {
    const std::string png = picture("shot.png");
    const std::string jpg = picture("shot.jpg");
    EXPECT_TRUE(JniFun::shareImageWX(png, 0));
    EXPECT_TRUE(JniFun::shareImageWX(jpg, 1));
    const std::vector<std::string> files = sharedFiles();
    ASSERT_EQ(files.size(), 2u);
    const std::regex chat(R"(\d{8}-\d{6}-chat\.png)");
    const std::regex timeline(R"(\d{8}-\d{6}-timeline\.jpg)");
    // The names begin with date and time, so the check accepts the two files in either order.
    EXPECT_TRUE(std::regex_match(files[0], chat) || std::regex_match(files[1], chat)) << files[0];
    EXPECT_TRUE(std::regex_match(files[0], timeline) || std::regex_match(files[1], timeline)) << files[1];
    for (const std::string& name : files) {
        const std::string expected = name.find("chat") != std::string::npos ? "shot.png" : "shot.jpg";
        // The shared file is compared byte for byte with its source: it is a copy, not a picture
        // encoded anew.
        EXPECT_EQ(data.read("share/" + name), data.read(expected));
    }
    const std::vector<std::string> shown = notices();
    ASSERT_EQ(shown.size(), 2u);
    // rfind with position 0 tests for a prefix. The rest of the notice is the dated file name,
    // which the test cannot know beforehand.
    EXPECT_EQ(shown[0].rfind("ShareImageSaved " + data.path() + "/share/", 0), 0u) << shown[0];
    EXPECT_EQ(log.count("JniFun call ShareImageWX over!"), 2u);
}

// Three ways to fail: no file, a picture's extension on content that does not decode, and a plain
// text file. Each gives its error line and a "ShareFailed" notice, and none may leave a file in
// the share folder.
TEST_F(JniFunShareTest, AMissingOrUndecodablePictureFails) {
    data.write("broken.png", "not a picture");
    const std::string text = data.file("notes.txt");
    data.write("notes.txt", "text");
    for (const std::string& file : {data.file("absent.png"), data.file("broken.png"), text}) {
        EXPECT_FALSE(JniFun::shareImageWX(file, 0)) << file;
    }
    EXPECT_EQ(log.count("JniFun call ShareImageWX error!"), 3u);
    EXPECT_EQ(notices(), std::vector<std::string>(3, "ShareFailed"));
    EXPECT_TRUE(sharedFiles().empty());
}

// The names are separated by a comma here. The stop then returns an empty path with the "error!"
// line and without the "over :" line.
TEST_F(JniFunDesktopTest, RecordingNamedMissingActsMissing) {
    ScriptDataManager::setValue<std::string>(JniFun::kMissingKey, "startSoundRecord,stopSoundRecord");
    EXPECT_FALSE(JniFun::startSoundRecord());
    EXPECT_EQ(JniFun::stopSoundRecord(), "");
    EXPECT_EQ(log.count("JniFun call startSoundRecord error!"), 1u);
    EXPECT_EQ(log.count("JniFun call stopSoundRecord error!"), 1u);
    EXPECT_EQ(log.count("JniFun call stopSoundRecord over :"), 0u);
}

// The empty path alone does not mean failure: here the call itself completes and logs "over :",
// unlike a method named missing, which logs "error!".
TEST_F(JniFunDesktopTest, AStopWithoutAStartGivesAnEmptyPath) {
    voice::SoundRecorder::instance().setHeadless(true);
    EXPECT_EQ(JniFun::stopSoundRecord(), "");
    EXPECT_EQ(log.count("JniFun call stopSoundRecord over :"), 1u);
}

// The list mixes a comma and a space, and both have to separate names. A refused call must have no
// side effect either: no prompt, and no answer that turns up later.
TEST_F(JniFunDesktopTest, MethodsNamedMissingFailWithTheirErrorLineAndDoNothing) {
    ScriptDataManager::setValue<std::string>(JniFun::kMissingKey, "ShareUrlWX,showExit LoginWX");
    EXPECT_FALSE(JniFun::shareUrlWX("https://example.invalid", "t", "d", 0));
    EXPECT_FALSE(JniFun::exitGame());
    EXPECT_FALSE(JniFun::longinWX("", ""));
    EXPECT_TRUE(JniFun::showWebView("https://example.invalid/")) << "only the named methods";
    for (const char* method : {"ShareUrlWX", "showExit", "LoginWX"}) {
        EXPECT_EQ(log.count(std::string("JniFun call ") + method + " error!"), 1u) << method;
        EXPECT_EQ(log.count(std::string("JniFun call ") + method + " over!"), 0u) << method;
    }
    EXPECT_EQ(PopScence::InstanceIfExists(), nullptr) << "no exit prompt";
    // Frames are run so that an answer wrongly queued by the refused logon would reach the sink
    // before the check.
    runner.runFrames(2);
    EXPECT_TRUE(sink.calls.empty()) << "no logon answer";
}

// The call only opens the prompt and returns true at once; the director ends when the confirm
// button is released. The skin and the pop-up's place in the scene have to be ready before the
// call, because the test looks up the prompt's widgets by name.
TEST_F(JniFunDesktopTest, ExitAsksThroughThePopUpAndItsConfirmEndsTheProgram) {
    // MJ_SOURCE_DIR has to be set in the environment, because a std::string cannot be built from a
    // null pointer.
    engine::FileUtils::instance().setSearchPaths({std::string(std::getenv("MJ_SOURCE_DIR")) + "/assets"});
    ASSERT_TRUE(WidgetSkinXMLparse("Script/KXWidgetSkin.xml").ok());
    ScriptDataManager::setValue<std::string>("ExitTips", "Leave the game?");
    scene->addChild(&PopScence::Instance());
    EXPECT_TRUE(JniFun::exitGame());
    EXPECT_EQ(log.count("JniFun call showExit over!"), 1u);
    engine::Node* panel = WidgetFun::getChildWidget(&PopScence::Instance(), "AccessPlane");
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(WidgetFun::getText(&PopScence::Instance(), "AccessTxt"), "Leave the game?");
    EXPECT_FALSE(director.isEnded());
    // The release is handed straight to the widget manager, so no touch position or layout is
    // involved.
    WidgetManager::Instance().ButtonReleaseEx(
        WidgetFun::getChildWidget(&PopScence::Instance(), "Button_PopAccess"),
        engine::Widget::TouchEventType::Ended);
    EXPECT_TRUE(director.isEnded());
    // The skin registry and the search paths outlive the fixture and TearDown does not reset them,
    // so the test does so itself.
    WidgetSkinRegistry::global().clearWidgetSkin();
    engine::FileUtils::instance().setSearchPaths({});
}

}  // namespace
