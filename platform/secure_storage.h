// Small secrets encrypted with the operating system's per-user protection.
#pragma once

#include <qcoro/qcorotask.h>

#include <QMap>
#include <QString>
#include <optional>
#include <stdexcept>

namespace norix::platform {

// The store refused a write (or could not be reached). Nothing was written.
class SecureStorageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class SecureStorage {
  public:
    static constexpr const char* kPluginName = "secure_storage";
    virtual ~SecureStorage() = default;

    // The value under `key`, or nothing when there is none. Throws
    // SecureStorageError when the store cannot be read.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    // Throws SecureStorageError when the write is refused.
    virtual QCoro::Task<> write(QString key, QString value) = 0;
    // Removing a missing key is not a failure.
    virtual QCoro::Task<> remove(QString key) = 0;
};

// Keeps values in memory only; for tests. It can be told to refuse writes or
// reads so that callers' failure paths can be exercised.
class InMemorySecureStorage : public SecureStorage {
  public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

    void setRefuseWrites(bool refuse) { refuseWrites_ = refuse; }
    void setRefuseReads(bool refuse) { refuseReads_ = refuse; }
    const QMap<QString, QString>& values() const { return values_; }
    void clear() { values_.clear(); }

  private:
    QMap<QString, QString> values_;
    bool refuseWrites_ = false;
    bool refuseReads_ = false;
};

}  // namespace norix::platform
