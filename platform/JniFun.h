// The calls into the platform's Java part (WeChat login and sharing, the web view, sound recording, the
// exit dialog) and its two callbacks. Two forms implement the calls: the desktop form (this folder) and the
// JNI form (platform/jni/, linked by an Android build). Strings cross the bridge as valid UTF-8: a bad
// sequence becomes U+FFFD on the way in and on the way out; the JNI form converts them to and from UTF-16
// for Java. Each call logs "JniFun call <method> over!" when it was made and "JniFun call <method>
// error!" when it failed or its method is missing, and then returns its failure value (false, or an empty
// path). The script value "BridgeMissing" (method names separated by spaces or commas) makes methods act
// missing, for tests. Calls are made on the main thread.
#pragma once

#include <string>
#include <string_view>

// Receives the two callbacks of the Java part on the main thread. Not owned; null drops them.
class IJniFunSink {
public:
    virtual ~IJniFunSink() = default;
    // The authorisation succeeded: app id, app secret, code and grant type separated by ":". Never log it.
    virtual void WxLoginGetAccessToken(const std::string& text) { (void)text; }
    // The authorisation failed.
    virtual void WxLoginGetFailToken(const std::string& text) { (void)text; }
    // A desktop share asks for the top message of script key, its "#" filled by value (may be empty).
    virtual void showShareNotice(const std::string& key, const std::string& value) {
        (void)key;
        (void)value;
    }
};

class JniFun {
public:
    static constexpr const char* kMissingKey = "BridgeMissing";

    // LoginWX: starts a WeChat authorisation; its outcome comes through a callback.
    static bool longinWX(const std::string& first, const std::string& second);
    // ShareImageWX: target 0 a chat, 1 the timeline. The desktop copies file to
    // "share/<yyyymmdd-hhmmss>-<chat|timeline>.<ext>" of the data folder, puts that path on the clipboard and
    // shows "ShareImageSaved"; a missing or undecodable file logs "JniFun call ShareImageWX error!" and shows
    // "ShareFailed".
    static bool shareImageWX(const std::string& file, int target);
    // ShareUrlWX. The desktop puts "title\ndescription\nurl" on the clipboard and in
    // "share/last-link.txt" of the data folder and shows "ShareLinkCopied". Without a window there is no
    // clipboard (logged); the rest is the same.
    static bool shareUrlWX(const std::string& url, const std::string& title, const std::string& description,
                           int target);
    // showWebView.
    static bool showWebView(const std::string& url);
    // startSoundRecord, stopSoundRecord: the path of the finished 16-bit PCM WAV file, or "".
    static bool startSoundRecord();
    static std::string stopSoundRecord();
    // showExit: the exit confirmation.
    static bool exitGame();

    static void setSink(IJniFunSink* sink);
    static IJniFunSink* getSink();

    // The callbacks' entry points, from any thread: the text is copied (as valid UTF-8) and handed to the
    // main-thread queue; the sink is called from there. The access token's text is never logged.
    static void postWxLoginGetAccessToken(std::string_view text);
    static void postWxLoginGetFailToken(std::string_view text);

    // Shared by both forms ------------------------------------------------------------------------------

    // Whether "BridgeMissing" names method.
    static bool isMarkedMissing(std::string_view method);
    static void logOver(std::string_view method);
    static void logError(std::string_view method);
};

namespace platform {

// text with every ill-formed UTF-8 sequence (each maximal ill-formed part) replaced by U+FFFD.
std::string validUtf8(std::string_view text);
// UTF-8 to UTF-16 (ill-formed parts become U+FFFD) and back (unpaired surrogates become U+FFFD).
std::u16string utf8ToUtf16(std::string_view text);
std::string utf16ToUtf8(std::u16string_view text);

}  // namespace platform
