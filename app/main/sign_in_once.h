// The body of the session-ended callback: back to the sign-in screen, once.
// Several requests answered 401 close together must open one sign-in screen,
// so a running flag stays set while the sign-in route it pushed is up.
#pragma once

namespace norix {

// Does nothing while its sign-in route is up or when the root navigator does
// not exist yet; otherwise pushes "/login" and removes every route below it.
// The flag clears when that route completes (replaced, popped or removed).
void openSignInOnce();

// True while a sign-in route opened by openSignInOnce() is up.
bool signInOnceRunning();

// Forgets the flag (between tests).
void resetSignInOnce();

}  // namespace norix
