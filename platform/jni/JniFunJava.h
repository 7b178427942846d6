// The JNI form of the bridge: each JniFun call looks its static Java method up by name and signature, calls
// it with UTF-16 strings and releases its local references; the two callbacks are native methods of the
// bridge class, registered with RegisterNatives. The calling thread must be attached to the VM (the main
// thread of an Android application is).
#pragma once

#include <jni.h>

namespace platform::jni {

// The bridge class and the activity class (showExit) in JNI's slash form.
inline constexpr const char* kBridgeClass = "org/mahjong/client/AppBridge";
inline constexpr const char* kActivityClass = "org/mahjong/client/AppActivity";

// Keeps vm and global references to both classes, and registers the two native callbacks on the bridge
// class. False (logged) when a class is not found or the registration fails; the calls then log "error!".
bool install(JavaVM* vm, JNIEnv* env);
// Drops the class references (the native methods stay registered with the class).
void uninstall(JNIEnv* env);

}  // namespace platform::jni
