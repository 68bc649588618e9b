/*
 * Races a task against a single-shot timer: both settle copies of one shared shot, and the caller
 * awaits its future, so whichever settles first gives the answer.
 */
#include "app/services/selling/time_limit.h"

#include <qcoro/qcorofuture.h>

#include <QTimer>

#include "platform/one_shot.h"

namespace norix {
namespace {

QCoro::Task<> settleWith(QCoro::Task<bool> task, platform::OneShot<bool> shot) {
    try {
        shot.settle(co_await std::move(task));
    } catch (...) {
        // A task that throws answers false at once, without waiting for the limit.
        shot.settle(false);
    }
}

}  // namespace

QCoro::Task<bool> answerWithin(QCoro::Task<bool> task, std::chrono::milliseconds limit) {
    platform::OneShot<bool> shot;
    QTimer::singleShot(limit, [shot] { shot.settle(false); });
    settleWith(std::move(task), shot);
    const QFuture<bool> answer = shot.future();
    co_return co_await answer;
}

}  // namespace norix
