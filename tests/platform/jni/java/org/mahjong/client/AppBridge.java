// The bridge class as the JNI test sees it: each method records its call; startSoundRecord is left out so
// that its lookup fails; showWebView throws for an address containing "throw".
package org.mahjong.client;

import java.util.ArrayList;
import java.util.List;

public final class AppBridge {
    private static final List<String> calls = new ArrayList<>();

    private AppBridge() {}

    private static synchronized void record(String call) {
        calls.add(call);
    }

    static void recordExit() {
        record("showExit");
    }

    // The calls so far, one per line, and forgets them.
    public static synchronized String takeCalls() {
        String all = String.join("\n", calls);
        calls.clear();
        return all;
    }

    public static void LoginWX(String first, String second) {
        record("LoginWX|" + first + "|" + second);
    }

    public static void ShareImageWX(String file, int target) {
        record("ShareImageWX|" + file + "|" + target);
    }

    public static void ShareUrlWX(String url, String title, String description, int target) {
        record("ShareUrlWX|" + url + "|" + title + "|" + description + "|" + target);
    }

    public static void showWebView(String url) {
        if (url.contains("throw")) throw new IllegalStateException("no web view");
        record("showWebView|" + url);
    }

    public static String stopSoundRecord() {
        record("stopSoundRecord");
        return "/data/voice/n\u00e9-1.wav";
    }

    public static native void WxLoginGetAccessToken(String text);

    public static native void WxLoginGetFailToken(String text);

    // Both callbacks from a thread of the Java side, as the WeChat answer arrives; returns once it is done.
    public static void fireCallbacks(String token, String failure) throws InterruptedException {
        Thread thread = new Thread(() -> {
            WxLoginGetAccessToken(token);
            WxLoginGetFailToken(failure);
        }, "wechat-answer");
        thread.start();
        thread.join();
    }
}
