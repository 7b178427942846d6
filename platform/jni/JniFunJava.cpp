// The JNI form of the bridge: lookups by name and signature, UTF-16 strings, local references released,
// Java exceptions cleared and counted as failures, and the two native callbacks.
#include "platform/jni/JniFunJava.h"

#include <string>
#include <vector>

#include "engine/Log.h"
#include "platform/JniFun.h"

namespace {

// Carries the game's platform calls into static Java methods and two logon answers back. A call
// runs through lookUp, which yields a StaticMethod for the current thread, then LocalStrings for
// its text arguments, then the JNI call, and ends in finish or failed, which turn a Java exception
// into a logged false. The three statics here are shared by all calls; install sets them and
// uninstall nulls them, with no lock, so neither may overlap a call. Before install every lookup
// fails, and the calls log an error rather than reach Java.
JavaVM* s_vm = nullptr;
jclass s_bridge = nullptr;
jclass s_activity = nullptr;

// A JNIEnv belongs to one thread, so it is asked for anew on each call and not kept beside s_vm.
// On a thread not attached to the VM GetEnv fails, the result is null and the bridge call counts
// as failed.
JNIEnv* currentEnv() {
    if (!s_vm) return nullptr;
    void* env = nullptr;
    if (s_vm->GetEnv(&env, JNI_VERSION_1_6) != JNI_OK) return nullptr;
    return static_cast<JNIEnv*>(env);
}

// A Java exception left by a call is cleared (it must not reach the next JNI call) and makes it a failure.
bool clearException(JNIEnv* env) {
    if (!env->ExceptionCheck()) return false;
    env->ExceptionClear();
    return true;
}

// NewString takes UTF-16 with an explicit length, whereas NewStringUTF would expect JNI's modified
// UTF-8, which differs for NUL and for characters beyond U+FFFF. The length counts 16-bit units,
// so an emoji outside the basic plane counts as 2. A null result means the string could not be
// made.
jstring newString(JNIEnv* env, const std::string& text) {
    const std::u16string utf16 = platform::utf8ToUtf16(text);
    return env->NewString(reinterpret_cast<const jchar*>(utf16.data()), jsize(utf16.size()));
}

// A null reference and a failed copy both give an empty string, so callers cannot tell them from
// an empty Java text. GetStringRegion copies into our own buffer, which leaves nothing to release.
std::string readString(JNIEnv* env, jstring text) {
    if (!text) return {};
    const jsize length = env->GetStringLength(text);
    std::u16string utf16(size_t(length), u'\0');
    env->GetStringRegion(text, 0, length, reinterpret_cast<jchar*>(utf16.data()));
    if (clearException(env)) return {};
    return platform::utf16ToUtf8(utf16);
}

// One static method of a class, found by name and signature for this call.
struct StaticMethod {
    // Valid only on the thread that did the lookup, so a StaticMethod must stay a local of one
    // call.
    JNIEnv* env = nullptr;
    // Borrowed from s_bridge or s_activity; not released here.
    jclass owner = nullptr;
    jmethodID id = nullptr;
};

// On false, method is left untouched, still holding its nulls, and the caller does the logging.
bool lookUp(jclass owner, const char* name, const char* signature, StaticMethod& method) {
    if (JniFun::isMarkedMissing(name)) return false;
    JNIEnv* env = currentEnv();
    if (!env || !owner) return false;
    jmethodID id = env->GetStaticMethodID(owner, name, signature);
    // An unknown method leaves a NoSuchMethodError pending, so the exception is cleared before the
    // id is judged.
    if (clearException(env) || !id) return false;
    method = {env, owner, id};
    return true;
}

// The string arguments as local references, released when the call is done.
class LocalStrings {
public:
    // Strings keep the order of the list, which is the index order used by operator[]. The
    // pointers are read only during construction.
    LocalStrings(JNIEnv* env, std::initializer_list<const std::string*> texts) : m_env(env) {
        for (const std::string* text : texts) m_strings.push_back(newString(env, *text));
    }
    // DeleteLocalRef is among the few JNI functions permitted while an exception is pending, so
    // this may run on any exit path.
    ~LocalStrings() {
        for (jstring text : m_strings)
            if (text) m_env->DeleteLocalRef(text);
    }
    // A copy would delete the same local references a second time.
    LocalStrings(const LocalStrings&) = delete;
    LocalStrings& operator=(const LocalStrings&) = delete;
    jstring operator[](size_t i) const { return m_strings[i]; }
    // Must be checked before the Java call; otherwise a null would reach Java in place of a text.
    bool complete() const {
        for (jstring text : m_strings)
            if (!text) return false;
        return true;
    }

private:
    JNIEnv* m_env;
    std::vector<jstring> m_strings;
};

// A string argument could not be made (the VM is out of memory).
bool failed(JNIEnv* env, const char* name) {
    clearException(env);
    JniFun::logError(name);
    return false;
}

// Logs the outcome of a void call and returns it.
bool finish(JNIEnv* env, const char* name) {
    // A void call has no result to examine, so a pending exception is the only sign of failure.
    if (clearException(env)) {
        JniFun::logError(name);
        return false;
    }
    JniFun::logOver(name);
    return true;
}

// Java calls this on a thread of its choosing, so it uses the env passed in. A null text is passed
// on as an empty token.
void JNICALL nativeAccessToken(JNIEnv* env, jclass, jstring text) {
    JniFun::postWxLoginGetAccessToken(readString(env, text));
}

void JNICALL nativeFailToken(JNIEnv* env, jclass, jstring text) {
    JniFun::postWxLoginGetFailToken(readString(env, text));
}

// FindClass gives a local reference that dies when the native call returns to Java, so a global
// one is made for the statics. On Android the lookup uses the caller's class loader; a natively
// attached thread would not find application classes.
jclass globalClass(JNIEnv* env, const char* name) {
    jclass local = env->FindClass(name);
    if (clearException(env) || !local) {
        engine::Log::writef(engine::LogLevel::Warn, "JniFun: class %s not found", name);
        return nullptr;
    }
    auto global = static_cast<jclass>(env->NewGlobalRef(local));
    env->DeleteLocalRef(local);
    return global;
}

}  // namespace

namespace platform::jni {

bool install(JavaVM* vm, JNIEnv* env) {
    // Drops references from an earlier install, so installing twice does not leak them.
    uninstall(env);
    s_vm = vm;
    s_bridge = globalClass(env, kBridgeClass);
    s_activity = globalClass(env, kActivityClass);
    // The callbacks hang on the bridge class, so nothing can be registered without it.
    if (!s_bridge) return false;
    // Names and signatures must match the native declarations in Java; each takes one String and
    // returns void.
    const JNINativeMethod natives[] = {
        {const_cast<char*>("WxLoginGetAccessToken"), const_cast<char*>("(Ljava/lang/String;)V"),
         reinterpret_cast<void*>(&nativeAccessToken)},
        {const_cast<char*>("WxLoginGetFailToken"), const_cast<char*>("(Ljava/lang/String;)V"),
         reinterpret_cast<void*>(&nativeFailToken)},
    };
    if (env->RegisterNatives(s_bridge, natives, 2) != JNI_OK || clearException(env)) {
        engine::Log::write(engine::LogLevel::Warn, "JniFun: the native callbacks could not be registered");
        return false;
    }
    // Tested last so that a missing activity class still leaves the callbacks registered and the
    // bridge calls usable; only exitGame then fails.
    return s_activity != nullptr;
}

// Afterwards lookUp fails on the null statics, so late calls return false instead of using deleted
// references.
void uninstall(JNIEnv* env) {
    if (env) {
        if (s_bridge) env->DeleteGlobalRef(s_bridge);
        if (s_activity) env->DeleteGlobalRef(s_activity);
    }
    s_bridge = nullptr;
    s_activity = nullptr;
    s_vm = nullptr;
}

}  // namespace platform::jni

bool JniFun::longinWX(const std::string& first, const std::string& second) {
    constexpr const char* name = "LoginWX";
    StaticMethod method;
    if (!lookUp(s_bridge, name, "(Ljava/lang/String;Ljava/lang/String;)V", method)) {
        logError(name);
        return false;
    }
    LocalStrings strings(method.env, {&first, &second});
    if (!strings.complete()) return failed(method.env, name);
    // The variadic arguments are not checked by the compiler: their number, order and types must
    // follow the signature given to lookUp.
    method.env->CallStaticVoidMethod(method.owner, method.id, strings[0], strings[1]);
    return finish(method.env, name);
}

bool JniFun::shareImageWX(const std::string& file, int target) {
    constexpr const char* name = "ShareImageWX";
    StaticMethod method;
    if (!lookUp(s_bridge, name, "(Ljava/lang/String;I)V", method)) {
        logError(name);
        return false;
    }
    LocalStrings strings(method.env, {&file});
    if (!strings.complete()) return failed(method.env, name);
    method.env->CallStaticVoidMethod(method.owner, method.id, strings[0], jint(target));
    return finish(method.env, name);
}

bool JniFun::shareUrlWX(const std::string& url, const std::string& title, const std::string& description,
                        int target) {
    constexpr const char* name = "ShareUrlWX";
    StaticMethod method;
    if (!lookUp(s_bridge, name, "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;I)V", method)) {
        logError(name);
        return false;
    }
    LocalStrings strings(method.env, {&url, &title, &description});
    if (!strings.complete()) return failed(method.env, name);
    method.env->CallStaticVoidMethod(method.owner, method.id, strings[0], strings[1], strings[2],
                                     jint(target));
    return finish(method.env, name);
}

bool JniFun::showWebView(const std::string& url) {
    constexpr const char* name = "showWebView";
    StaticMethod method;
    if (!lookUp(s_bridge, name, "(Ljava/lang/String;)V", method)) {
        logError(name);
        return false;
    }
    LocalStrings strings(method.env, {&url});
    if (!strings.complete()) return failed(method.env, name);
    method.env->CallStaticVoidMethod(method.owner, method.id, strings[0]);
    return finish(method.env, name);
}

bool JniFun::startSoundRecord() {
    constexpr const char* name = "startSoundRecord";
    StaticMethod method;
    if (!lookUp(s_bridge, name, "()V", method)) {
        logError(name);
        return false;
    }
    method.env->CallStaticVoidMethod(method.owner, method.id);
    return finish(method.env, name);
}

std::string JniFun::stopSoundRecord() {
    constexpr const char* name = "stopSoundRecord";
    StaticMethod method;
    if (!lookUp(s_bridge, name, "()Ljava/lang/String;", method)) {
        logError(name);
        return {};
    }
    // The returned string is a local reference owned by this function, and it must be read before
    // it is deleted.
    auto result = static_cast<jstring>(method.env->CallStaticObjectMethod(method.owner, method.id));
    if (clearException(method.env)) {
        if (result) method.env->DeleteLocalRef(result);
        logError(name);
        return {};
    }
    std::string path = readString(method.env, result);
    if (result) method.env->DeleteLocalRef(result);
    engine::Log::write(engine::LogLevel::Info, "JniFun call stopSoundRecord over :");
    engine::Log::writef(engine::LogLevel::Info, "%s", path.c_str());
    return path;
}

bool JniFun::exitGame() {
    constexpr const char* name = "showExit";
    StaticMethod method;
    // The one call that goes to the activity class. True means only that the Java method returned
    // without an exception, not that the player chose to leave.
    if (!lookUp(s_activity, name, "()V", method)) {
        logError(name);
        return false;
    }
    method.env->CallStaticVoidMethod(method.owner, method.id);
    return finish(method.env, name);
}
