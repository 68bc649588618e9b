// A shared library that loads but has no entry point for the host.
extern "C" int norixSomethingElse() {
    return 42;
}
