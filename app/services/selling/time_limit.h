// A yes-or-no step of a printer link that counts as "no" once a time limit
// has passed, so no print and no settings screen waits for ever on a device
// that stopped answering.
#pragma once

#include <qcoro/qcorotask.h>

#include <chrono>

namespace norix {

// The task's answer when it comes within `limit`; false when it fails or is
// late (a late task still runs to its end, its answer dropped).
QCoro::Task<bool> answerWithin(QCoro::Task<bool> task, std::chrono::milliseconds limit);

}  // namespace norix
