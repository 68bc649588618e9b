// A signed-in field worker of business 7, the test back-end, the sealed
// attachments in the test's own folder and a secure store that can refuse
// reading chosen keys.
#pragma once

#include <vector>

#include "app/services/field/field_queue.h"
#include "app/services/offline/queue_store.h"
#include "tests/unit/scanning/scanning_fixture.h"

namespace norix::testing {

class FieldFixture : public ScanningFixture {
  protected:
    void SetUp() override {
        ScanningFixture::SetUp();
        FieldQueue::resetForTests();
    }
    void TearDown() override {
        FieldQueue::resetForTests();
        ScanningFixture::TearDown();
    }
    // A draft of form 1, created `minutes` after the first of 2024.
    static FieldEntry entry(const QString& ref, int minutes = 0) {
        FieldEntry e;
        e.clientRef = ref;
        e.formId = 1;
        e.versionId = 1;
        e.formName = QStringLiteral("Visit");
        e.createdAt = QDateTime::fromMSecsSinceEpoch(1704067200000, Qt::UTC).addSecs(minutes * 60);
        return e;
    }
    // Writes the list as it is through the store's one writer.
    static QCoro::Task<> saveAll(std::vector<FieldEntry> entries) {
        co_await QueueStore::lock();
        const QueueLockRelease release;
        const QString key = FieldQueue::entriesKey();
        StoredQueue& q = *co_await FieldQueue::openEntries(key);
        co_await FieldQueue::save(key, q, std::move(entries));
    }
};

}  // namespace norix::testing
