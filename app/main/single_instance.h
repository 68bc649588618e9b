// Only one copy of the program runs for a user at a time, so two copies never
// undo each other's writes of the device queues. The first copy holds a lock
// file in the per-user application-support folder for its whole run; a copy
// started while it is held says so and ends.
#pragma once

#include <QString>

namespace norix {

class SingleInstance {
  public:
    static constexpr const char* kAlreadyOpenText = "NORIX POS is already open.";

    // "norix.lock" in the application-support folder.
    static QString lockPath();
    // True when this process holds the lock from now on (also when it held
    // it already). A lock left by a process that no longer runs is taken
    // over.
    static bool acquire(const QString& path = lockPath());
    static void releaseForTests();
};

}  // namespace norix
