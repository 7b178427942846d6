// Sanitizer defaults of the GL pixel tests (read only in sanitizer builds). The GL driver (Mesa) keeps
// allocations for the process and frees some only when it is unloaded, after which the leak checker can
// no longer name them to suppress them; so pixel tests run without leak checking, while the same code runs
// leak-checked in the headless tests. Every other sanitizer check stays on.
extern "C" const char* __asan_default_options();

extern "C" const char* __asan_default_options() {
    return "detect_leaks=0";
}
