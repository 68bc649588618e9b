#include "app/main/sign_in_once.h"

#include "app/widgets/navigator.h"

namespace norix {

namespace {
// Counts openings so that a late completion of an older route (after a reset)
// cannot clear the flag of a newer one.
int& generation() {
    static int g = 0;
    return g;
}
bool& running() {
    static bool r = false;
    return r;
}
}  // namespace

void openSignInOnce() {
    if (running()) return;
    Navigator* nav = Navigator::current();
    if (!nav) return;
    running() = true;
    const int mine = ++generation();
    const Route route = nav->pushNamedAndRemoveAll(QStringLiteral("/login"));
    route.onCompleted([mine](const QVariant&) {
        if (generation() == mine) running() = false;
    });
}

bool signInOnceRunning() {
    return running();
}

void resetSignInOnce() {
    running() = false;
    ++generation();
}

}  // namespace norix
