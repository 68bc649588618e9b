// A one-shot result that coroutines can await and callbacks can follow: a
// route that completes, a dialog that closes. Completing twice keeps the
// first value. Waiters resume in the order they came, inside complete().
#pragma once

#include <coroutine>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace norix {

template <class T>
class Completion : public std::enable_shared_from_this<Completion<T>> {
  public:
    using Callback = std::function<void(const T&)>;

    static std::shared_ptr<Completion> create() {
        return std::shared_ptr<Completion>(new Completion());
    }

    bool isDone() const { return done_; }
    const T& value() const { return value_; }

    void complete(T v) {
        if (done_) return;
        done_ = true;
        value_ = std::move(v);
        // A resumed waiter may drop the last outside reference to us.
        auto keep = this->shared_from_this();
        auto callbacks = std::move(callbacks_);
        callbacks_.clear();
        for (auto& cb : callbacks) {
            if (cb) cb(value_);
        }
        auto waiters = std::move(waiters_);
        waiters_.clear();
        for (auto h : waiters) h.resume();
    }

    // Runs at once when already done.
    void onDone(Callback cb) {
        if (done_) {
            if (cb) cb(value_);
            return;
        }
        callbacks_.push_back(std::move(cb));
    }

    class Awaiter {
      public:
        explicit Awaiter(std::shared_ptr<Completion> state) : state_(std::move(state)) {}
        bool await_ready() const noexcept { return state_->done_; }
        void await_suspend(std::coroutine_handle<> h) { state_->waiters_.push_back(h); }
        T await_resume() const { return state_->value_; }

      private:
        std::shared_ptr<Completion> state_;
    };

    Awaiter wait() { return Awaiter(this->shared_from_this()); }

  private:
    Completion() : value_() {}

    bool done_ = false;
    T value_;
    std::vector<Callback> callbacks_;
    std::vector<std::coroutine_handle<>> waiters_;
};

}  // namespace norix
