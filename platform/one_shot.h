// An answer that the first of several signals decides (a dialog finishing or
// being destroyed, a position or an error or a time limit). Copies share one
// state, so lambdas connected to different signals can each hold one; the
// awaiting coroutine co_awaits future().
#pragma once

#include <QFuture>
#include <QPromise>
#include <memory>

namespace norix::platform {

template <class T>
class OneShot {
  public:
    OneShot() { state_->promise.start(); }

    // Only the first call counts.
    void settle(T value) const {
        if (state_->settled) return;
        state_->settled = true;
        state_->promise.addResult(std::move(value));
        state_->promise.finish();
    }
    bool settled() const { return state_->settled; }
    QFuture<T> future() const { return state_->promise.future(); }

  private:
    struct State {
        QPromise<T> promise;
        bool settled = false;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace norix::platform
