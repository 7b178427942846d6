// The JNI form of the bridge against a JVM started in this process (JNI_CreateJavaVM) with our own bridge
// class: each call's arguments and result as the Java side saw them, the "error!" line of a missing
// method and of a method that throws, "BridgeMissing", and both callbacks, called from a Java thread,
// arriving on the main thread.
#include <gtest/gtest.h>
#include <jni.h>

#include <string>
#include <thread>

#include "BridgeTestSupport.h"
#include "engine/Director.h"
#include "engine/HeadlessRunner.h"
#include "platform/JniFun.h"
#include "platform/jni/JniFunJava.h"
#include "ui/ScriptData.h"

// The JVM handles its own SIGSEGV (null checks, safepoints) and keeps allocations for the life of the
// process; under the address sanitizer it must keep its signal handlers and leaks are not checked.
extern "C" const char* __asan_default_options();
// The sanitizer's runtime calls this by name at start-up, before main, so the options hold without
// an environment variable. In a build without it the function is simply never called.
extern "C" const char* __asan_default_options() {
    return "detect_leaks=0:handle_segv=0:allow_user_segv_handler=1";
}

namespace {

using bridgetest::LogLines;
using bridgetest::RecordingSink;

// One VM for the process (a process can create only one).
struct Vm {
    JavaVM* vm = nullptr;
    // Valid only on the thread that created the VM, which is the one the tests run on. Null when
    // creation failed.
    JNIEnv* env = nullptr;
};

// The static is initialised on first use, so the VM starts once and later tests share it, along
// with the static state of its Java classes. It is never destroyed.
Vm& vm() {
    static Vm instance = [] {
        Vm created;
        std::string classPath = std::string("-Djava.class.path=") + MJ_TEST_CLASS_PATH;
        // The options hold bare pointers, so classPath has to live until JNI_CreateJavaVM returns.
        // The second option makes the JVM use fewer operating system signals.
        JavaVMOption options[] = {{classPath.data(), nullptr}, {const_cast<char*>("-Xrs"), nullptr}};
        JavaVMInitArgs arguments{};
        arguments.version = JNI_VERSION_1_8;
        arguments.nOptions = 2;
        arguments.options = options;
        // An option the JVM does not know makes the start fail instead of being passed over.
        arguments.ignoreUnrecognized = JNI_FALSE;
        void* env = nullptr;
        if (JNI_CreateJavaVM(&created.vm, &env, &arguments) == JNI_OK)
            created.env = static_cast<JNIEnv*>(env);
        return created;
    }();
    return instance;
}

class JniFunJavaTest : public ::testing::Test {
protected:
    // The environment is checked first, as everything after it needs one. The bridge is installed
    // before the sink is set, and the last step empties the Java side's record, which earlier
    // tests in the same VM may have filled.
    void SetUp() override {
        ASSERT_NE(vm().env, nullptr) << "JNI_CreateJavaVM failed";
        env = vm().env;
        director.restart();
        ScriptDataManager::clear();
        ASSERT_TRUE(platform::jni::install(vm().vm, env));
        JniFun::setSink(&sink);
        bridge = env->FindClass(platform::jni::kBridgeClass);
        ASSERT_NE(bridge, nullptr);
        takeCalls();
    }
    // Also runs when an assertion in SetUp failed, so the class may still be null. The local
    // reference is deleted by hand because this thread does not return to Java, which would
    // otherwise release it.
    void TearDown() override {
        JniFun::setSink(nullptr);
        if (bridge) env->DeleteLocalRef(bridge);
        platform::jni::uninstall(env);
        ScriptDataManager::clear();
        director.taskQueue().clear();
    }

    // What the Java side recorded since the last call, one call per line.
    std::string takeCalls() {
        jmethodID take = env->GetStaticMethodID(bridge, "takeCalls", "()Ljava/lang/String;");
        auto text = static_cast<jstring>(env->CallStaticObjectMethod(bridge, take));
        // The characters are modified UTF-8, where a zero character takes two non-zero bytes, so
        // copying up to the terminator keeps the whole text. They belong to the JVM and are
        // released after the copy.
        const char* chars = env->GetStringUTFChars(text, nullptr);
        std::string result = chars;
        env->ReleaseStringUTFChars(text, chars);
        env->DeleteLocalRef(text);
        return result;
    }
    // NewString takes UTF-16 units and a length, so even an unpaired surrogate reaches Java
    // unchanged.
    jstring javaString(const std::u16string& text) {
        return env->NewString(reinterpret_cast<const jchar*>(text.data()), jsize(text.size()));
    }

    JNIEnv* env = nullptr;
    jclass bridge = nullptr;
    engine::Director& director = engine::Director::instance();
    engine::HeadlessRunner runner;
    RecordingSink sink;
    LogLines log;
};

// The Java side joins the method name and its arguments with "|", so two empty arguments read
// "LoginWX||". Each takeCalls empties the record, so a comparison also shows that nothing else was
// called. In the modified UTF-8, U+1F004 is D83C and DC04 at three bytes each: ED A0 BC and ED B0
// 84.
TEST_F(JniFunJavaTest, EachCallReachesItsMethodWithItsArguments) {
    EXPECT_TRUE(JniFun::longinWX("", ""));
    EXPECT_EQ(takeCalls(), "LoginWX||");
    EXPECT_TRUE(JniFun::shareImageWX("/sdcard/shot.png", 1));
    EXPECT_EQ(takeCalls(), "ShareImageWX|/sdcard/shot.png|1");
    EXPECT_TRUE(JniFun::shareUrlWX("https://example.invalid/r?id=1", "\xE6\x88\xBF\xE9\x97\xB4 123456",
                                   "\xF0\x9F\x80\x84 join", 0));
    // Modified UTF-8 as GetStringUTFChars gives it: the supplementary character as a surrogate pair.
    EXPECT_EQ(takeCalls(),
              "ShareUrlWX|https://example.invalid/r?id=1|\xE6\x88\xBF\xE9\x97\xB4 123456|"
              "\xED\xA0\xBC\xED\xB0\x84 join|0");
    EXPECT_TRUE(JniFun::showWebView("https://example.invalid/update"));
    EXPECT_EQ(takeCalls(), "showWebView|https://example.invalid/update");
    EXPECT_TRUE(JniFun::exitGame());
    EXPECT_EQ(takeCalls(), "showExit");
    for (const char* method : {"LoginWX", "ShareImageWX", "ShareUrlWX", "showWebView", "showExit"})
        EXPECT_EQ(log.count(std::string("JniFun call ") + method + " over!"), 1u) << method;
    EXPECT_EQ(env->ExceptionCheck(), JNI_FALSE);
}

// The "over :" text and the path are two separate log lines, as both are counted by whole line.
// The two-byte character in the path shows that the result is converted correctly on its way back.
TEST_F(JniFunJavaTest, StopSoundRecordReturnsThePathAndLogsIt) {
    const std::string path = JniFun::stopSoundRecord();
    EXPECT_EQ(path, "/data/voice/n\xC3\xA9-1.wav");
    EXPECT_EQ(takeCalls(), "stopSoundRecord");
    EXPECT_EQ(log.count("JniFun call stopSoundRecord over :"), 1u);
    EXPECT_EQ(log.count(path), 1u);
}

// A failed method lookup leaves a Java exception pending, and most JNI calls are not allowed until
// it is cleared. The takeCalls here already depends on that.
TEST_F(JniFunJavaTest, AMissingMethodLogsItsErrorLineAndDoesNothingElse) {
    EXPECT_FALSE(JniFun::startSoundRecord());
    EXPECT_EQ(log.count("JniFun call startSoundRecord error!"), 1u);
    EXPECT_EQ(log.count("JniFun call startSoundRecord over!"), 0u);
    EXPECT_EQ(takeCalls(), "");
    EXPECT_EQ(env->ExceptionCheck(), JNI_FALSE) << "the lookup's exception is cleared";
}

// The method was found and entered, but its exception turns the result into false. It has to be
// cleared as well, or the next call could not be made.
TEST_F(JniFunJavaTest, AMethodThatThrowsCountsAsAFailure) {
    EXPECT_FALSE(JniFun::showWebView("https://example.invalid/throw"));
    EXPECT_EQ(log.count("JniFun call showWebView error!"), 1u);
    EXPECT_EQ(log.count("JniFun call showWebView over!"), 0u);
    EXPECT_EQ(env->ExceptionCheck(), JNI_FALSE);
    EXPECT_TRUE(JniFun::showWebView("https://example.invalid/next")) << "the next call works";
}

// The Java class does have stopSoundRecord, as an earlier test calls it, so the empty path comes
// from the setting alone. The empty record shows that Java was not reached.
TEST_F(JniFunJavaTest, MethodsNamedMissingAreNotCalled) {
    ScriptDataManager::setValue<std::string>(JniFun::kMissingKey, "stopSoundRecord LoginWX");
    EXPECT_EQ(JniFun::stopSoundRecord(), "");
    EXPECT_FALSE(JniFun::longinWX("a", "b"));
    EXPECT_EQ(takeCalls(), "");
    EXPECT_EQ(log.count("JniFun call stopSoundRecord error!"), 1u);
    EXPECT_EQ(log.count("JniFun call LoginWX error!"), 1u);
}

// FF and C0 are each ill-formed alone, so each becomes one U+FFFD and the rest of the address
// stays as it was.
TEST_F(JniFunJavaTest, IllFormedUtf8ArrivesAsReplacementCharacters) {
    EXPECT_TRUE(JniFun::showWebView("https://example.invalid/\xFF\xC0"));
    EXPECT_EQ(takeCalls(), "showWebView|https://example.invalid/\xEF\xBF\xBD\xEF\xBF\xBD");
}

// One frame has to deliver both callbacks, so the test needs fireCallbacks to return only after
// its thread has posted them.
TEST_F(JniFunJavaTest, BothCallbacksFromAJavaThreadArriveOnTheMainThread) {
    jmethodID fire =
        env->GetStaticMethodID(bridge, "fireCallbacks", "(Ljava/lang/String;Ljava/lang/String;)V");
    ASSERT_NE(fire, nullptr);
    jstring token = javaString(u"wxapp:secret:code123:authorization_code");
    // A supplementary character and an unpaired surrogate.
    jstring failure = javaString(u"cancelled \xD83C\xDC04 \xD800");
    env->CallStaticVoidMethod(bridge, fire, token, failure);
    ASSERT_EQ(env->ExceptionCheck(), JNI_FALSE);
    env->DeleteLocalRef(token);
    env->DeleteLocalRef(failure);
    EXPECT_TRUE(sink.calls.empty()) << "handed to the main thread, not called on the Java thread";
    runner.runFrames(1);
    ASSERT_EQ(sink.calls.size(), 2u);
    EXPECT_EQ(sink.calls[0].kind, "access");
    EXPECT_EQ(sink.calls[0].text, "wxapp:secret:code123:authorization_code");
    EXPECT_EQ(sink.calls[1].kind, "fail");
    EXPECT_EQ(sink.calls[1].text, "cancelled \xF0\x9F\x80\x84 \xEF\xBF\xBD");
    for (const auto& call : sink.calls) EXPECT_EQ(call.thread, std::this_thread::get_id());
    EXPECT_FALSE(log.containsText("code123")) << "the token's text is never logged";
    // Only the failure's text appears in the log.
    EXPECT_EQ(log.count("JinCallBack :" + sink.calls[1].text), 1u);
}

TEST_F(JniFunJavaTest, WithoutInstallEveryCallFailsWithItsErrorLine) {
    // TearDown uninstalls once more, so a second uninstall has to be harmless. The fixture's own
    // class reference stays valid, which lets takeCalls still ask the Java side.
    platform::jni::uninstall(env);
    EXPECT_FALSE(JniFun::longinWX("", ""));
    EXPECT_FALSE(JniFun::exitGame());
    EXPECT_EQ(JniFun::stopSoundRecord(), "");
    EXPECT_EQ(log.count("JniFun call LoginWX error!"), 1u);
    EXPECT_EQ(log.count("JniFun call showExit error!"), 1u);
    EXPECT_EQ(takeCalls(), "");
}

}  // namespace
