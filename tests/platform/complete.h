// Runs a task to its end in a test and gives its result, or rethrows its
// failure. (QCoro::waitFor on its own never returns when the task throws.)
#pragma once

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <type_traits>

namespace norix::platform::test_support {

namespace detail {
template <class T>
QCoro::Task<> capture(QCoro::Task<T> task, std::optional<T>& result, std::exception_ptr& failure) {
    try {
        result.emplace(co_await std::move(task));
    } catch (...) {
        failure = std::current_exception();
    }
}

inline QCoro::Task<> capture(QCoro::Task<> task, std::exception_ptr& failure) {
    try {
        co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
}
}  // namespace detail

template <class T>
T complete(QCoro::Task<T> task) {
    std::exception_ptr failure;
    if constexpr (std::is_void_v<T>) {
        QCoro::waitFor(detail::capture(std::move(task), failure));
        if (failure) std::rethrow_exception(failure);
    } else {
        std::optional<T> result;
        QCoro::waitFor(detail::capture(std::move(task), result, failure));
        if (failure) std::rethrow_exception(failure);
        return std::move(*result);
    }
}

}  // namespace norix::platform::test_support
