// A large list handed over to be freed is freed on a worker, never on the
// thread that let go of it, and only once its last owner lets go.
#include "app/services/release_on_worker.h"

#include <gtest/gtest.h>

#include <QThread>
#include <QThreadPool>
#include <atomic>
#include <memory>

namespace norix {
namespace {

struct Watched {
    std::atomic<QThread*>* freedOn;
    explicit Watched(std::atomic<QThread*>* where) : freedOn(where) {}
    ~Watched() { freedOn->store(QThread::currentThread()); }
};

TEST(ReleaseOnWorker, TheLastOwnerHandsTheValueToAWorkerWhichFreesIt) {
    std::atomic<QThread*> freedOn{nullptr};
    auto value = std::make_shared<Watched>(&freedOn);
    releaseOnWorker(std::move(value));
    EXPECT_FALSE(value);
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(5000));
    ASSERT_NE(freedOn.load(), nullptr);
    EXPECT_NE(freedOn.load(), QThread::currentThread());
}

TEST(ReleaseOnWorker, AValueStillSharedElsewhereStaysWithItsOtherOwner) {
    std::atomic<QThread*> freedOn{nullptr};
    auto value = std::make_shared<Watched>(&freedOn);
    std::shared_ptr<Watched> kept = value;
    releaseOnWorker(std::move(value));
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(5000));
    EXPECT_EQ(freedOn.load(), nullptr);
    EXPECT_EQ(kept.use_count(), 1);
    kept.reset();
    EXPECT_EQ(freedOn.load(), QThread::currentThread());
}

}  // namespace
}  // namespace norix
