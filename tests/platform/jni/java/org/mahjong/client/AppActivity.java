// The activity class as the JNI test sees it: the exit confirmation records its call.
package org.mahjong.client;

public final class AppActivity {
    private AppActivity() {}

    public static void showExit() {
        AppBridge.recordExit();
    }
}
