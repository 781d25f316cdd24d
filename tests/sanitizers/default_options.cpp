// Linked into the test programs of a sanitizer build: the sanitizers read these before main(), so the
// suppressions hold for every way a test program runs (ctest, its test discovery, by hand).
extern "C" const char* __lsan_default_options() {
    return "suppressions=" QUORVELLE_LSAN_SUPPRESSIONS;
}

extern "C" const char* __ubsan_default_options() {
    return "print_stacktrace=1";
}
