// A list read page by page, several pages asked for at once.
//
// Page 1 is asked for alone; after it, up to the last page known so far, at
// most `inFlight` pages are asked for at once. Their answers are handed to
// `apply` one at a time in page order, so the list ends where asking one
// page after another would have ended it: `apply` gives the last page known
// after this one, or nothing to stop there. Pages asked for past the end
// run to their end and are not read. A failure in asking or applying passes
// once every page asked for has ended, so nothing is left running. A
// `maxPages` above 0 bounds the pages asked for.
//
// ask: int page -> QCoro::Task<HttpAnswer>
// apply: (int page, HttpAnswer) -> QCoro::Task<std::optional<qint64>>
#pragma once

#include <qcoro/qcorotask.h>

#include <deque>
#include <exception>
#include <optional>
#include <utility>

#include "app/services/api_service.h"

namespace norix {

// After the first page of the product list, at most this many pages are
// asked for at once.
inline constexpr int kProductPagesInFlight = 4;

template <class Ask, class Apply>
QCoro::Task<> readPagesInOrder(Ask ask, Apply apply, int maxPages, int inFlight) {
    struct Asked {
        int page;
        QCoro::Task<HttpAnswer> answer;
    };
    std::deque<Asked> asked;
    int next = 1;
    asked.push_back(Asked{next, ask(next)});
    ++next;
    std::exception_ptr failure;
    while (!asked.empty()) {
        Asked current = std::move(asked.front());
        asked.pop_front();
        std::optional<qint64> announced;
        try {
            HttpAnswer answer = co_await std::move(current.answer);
            QCoro::Task<std::optional<qint64>> applying = apply(current.page, std::move(answer));
            announced = co_await std::move(applying);
        } catch (...) {
            failure = std::current_exception();
            break;
        }
        if (!announced) break;
        while (static_cast<int>(asked.size()) < inFlight && next <= *announced &&
               (maxPages <= 0 || next <= maxPages)) {
            asked.push_back(Asked{next, ask(next)});
            ++next;
        }
    }
    while (!asked.empty()) {
        Asked left = std::move(asked.front());
        asked.pop_front();
        try {
            static_cast<void>(co_await std::move(left.answer));
        } catch (...) {
            // Not read: the list already ended before this page.
        }
    }
    if (failure) std::rethrow_exception(failure);
}

}  // namespace norix
