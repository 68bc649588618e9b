// A clean application state for each test: a temporary application-support
// folder, the preference store on a file inside it, an in-memory secure store
// in the registry, and the server client, session and device policy reset.
#pragma once

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <QString>
#include <QTemporaryDir>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "platform/secure_storage.h"
#include "tests/backend/test_backend.h"

namespace norix::testing {

class AppFixture : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // The folder behind the preference store; removed after the test.
    QString supportDir() const { return dir_->path(); }

    std::shared_ptr<platform::InMemorySecureStorage> secure;

  private:
    std::unique_ptr<QTemporaryDir> dir_;
};

// An AppFixture whose server client talks to its own test back-end.
class ApiFixture : public AppFixture {
  protected:
    void SetUp() override;
    // A token and a minimal user record, as after a sign-in.
    void signIn(const QString& token = QStringLiteral("tok-test"));

    TestBackend backend;
};

// Lets the tasks nobody awaits (startDetached) run to their end, for at most
// `limit`; true when none is left. A test's tasks end while its back-end and
// fixture still stand, and the sanitizer build's leak check at exit sees
// only what is really lost.
bool drainDetachedTasks(std::chrono::milliseconds limit);

// Runs a task to its end and gives its result, or rethrows its failure.
// (QCoro::waitFor alone never returns when the task throws after suspending.)
template <class T>
T awaitTask(QCoro::Task<T> task) {
    std::exception_ptr failure;
    if constexpr (std::is_void_v<T>) {
        auto run = [](QCoro::Task<T> t, std::exception_ptr& f) -> QCoro::Task<> {
            try {
                co_await std::move(t);
            } catch (...) {
                f = std::current_exception();
            }
        };
        QCoro::waitFor(run(std::move(task), failure));
        if (failure) std::rethrow_exception(failure);
    } else {
        std::optional<T> result;
        auto run = [](QCoro::Task<T> t, std::optional<T>& r,
                      std::exception_ptr& f) -> QCoro::Task<> {
            try {
                r.emplace(co_await std::move(t));
            } catch (...) {
                f = std::current_exception();
            }
        };
        QCoro::waitFor(run(std::move(task), result, failure));
        if (failure) std::rethrow_exception(failure);
        return std::move(*result);
    }
}

}  // namespace norix::testing
