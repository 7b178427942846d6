// Leak-checker suppressions for the widget tests (read only by sanitizer builds): allocations system
// libraries keep for the whole process and never free. Our own code is never suppressed.
extern "C" const char* __lsan_default_suppressions();

extern "C" const char* __lsan_default_suppressions() {
    return
        // fontconfig's configuration, loaded once on the first font lookup of a label.
        "leak:libfontconfig.so\n"
        // The D-Bus connection SDL's video start-up opens (pixel tests).
        "leak:libdbus-1.so\n";
}
