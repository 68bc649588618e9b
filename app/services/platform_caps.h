// What the running platform offers. This desktop build has no camera and no
// push messages: codes are typed (or sent by a keyboard-like USB scanner)
// and documents are chosen as files.
#pragma once

namespace norix {

class PlatformCaps {
  public:
    // The variable the test runner puts in the environment.
    static constexpr const char* kTestRunnerVariable = "NORIX_TESTING";

    static bool underTest();
    static bool isDesktop() { return !underTest(); }
    // False under test too, so tests walk the same typed-code path as the
    // shipped program.
    static bool hasCamera() { return false; }
    static bool hasPush() { return false; }
};

}  // namespace norix
