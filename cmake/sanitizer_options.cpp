// Default options of the AddressSanitizer and UndefinedBehaviorSanitizer
// runtimes, linked into every sanitizer build's executable (the program,
// the tests, the fuzz targets), so that a test run, a script and a developer
// running a binary by hand all get the same. ASAN_OPTIONS and UBSAN_OPTIONS
// still override any of them.
//
// intercept_tls_get_addr=0: GCC 12's runtime takes a dynamic TLS block whose
// address sits at one offset within its page for the layout of an old glibc,
// reads a length from the wrong place and scans a made-up range at exit
// ("Tracer caught signal 11", "LeakSanitizer has encountered a fatal error").
// Where malloc puts those blocks depends on the glibc build; with Debian 12's
// 2.36-9+deb12u15 it is common in processes that load the GL driver. Leak
// detection stays on without the interceptor (a test checks that it still
// reports a leak).

extern "C" {

// The runtimes look these up by name; they must not be hidden or mangled.
__attribute__((visibility("default"), used)) const char* __asan_default_options() {
    return "detect_leaks=1:intercept_tls_get_addr=0";
}

__attribute__((visibility("default"), used)) const char* __ubsan_default_options() {
    return "print_stacktrace=1";
}

}
