// Freeing a large shop's list (100,000 records, or the index over them) takes
// longer than a frame. Its last owner on the UI thread hands it over here and
// a worker frees it. A value still shared elsewhere is only let go of there;
// whoever holds it last frees it.
#pragma once

#include <QtConcurrent/QtConcurrentRun>
#include <type_traits>
#include <utility>

namespace norix {

template <class T>
void releaseOnWorker(T&& value) {
    static_assert(!std::is_lvalue_reference_v<T>, "hand the value over with std::move");
    auto drop = [gone = std::move(value)]() mutable {
        // Freed here, whatever becomes of the task object afterwards.
        [[maybe_unused]] std::decay_t<T> freed = std::move(gone);
    };
    static_cast<void>(QtConcurrent::run(std::move(drop)));
}

}  // namespace norix
