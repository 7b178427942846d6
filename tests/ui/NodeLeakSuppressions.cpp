// Leak-checker suppressions for the custom-node tests (used only in sanitizer builds): one-time
// allocations that system libraries keep for the whole process. Our own code is never suppressed.
extern "C" const char* __lsan_default_suppressions();

extern "C" const char* __lsan_default_suppressions() {
    return
        // fontconfig's configuration, loaded once on the first font lookup.
        "leak:libfontconfig.so\n"
        // The D-Bus connection SDL's video start-up opens (pixel tests).
        "leak:libdbus-1.so\n";
}
