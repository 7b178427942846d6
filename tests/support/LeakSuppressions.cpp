// Leak-checker suppressions for every test, fuzzer and benchmark and for the engine sampler (read only in
// sanitizer builds): one-time allocations that system libraries keep for the whole process and never free.
// Our own code is never suppressed. Linked as an object so that the symbol always reaches the executable.
extern "C" const char* __lsan_default_suppressions();

extern "C" const char* __lsan_default_suppressions() {
    return
        // fontconfig's configuration, loaded once on the first font lookup.
        "leak:libfontconfig.so\n"
        // The D-Bus connection that SDL's video and audio start-up open.
        "leak:libdbus-1.so\n";
}
