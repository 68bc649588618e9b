#include "app/main/single_instance.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>
#include <memory>

namespace norix {

namespace {
std::unique_ptr<QLockFile>& held() {
    static std::unique_ptr<QLockFile> lock;
    return lock;
}
}  // namespace

QString SingleInstance::lockPath() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return QDir(folder).filePath(QStringLiteral("norix.lock"));
}

bool SingleInstance::acquire(const QString& path) {
    if (held()) return true;
    QDir().mkpath(QFileInfo(path).absolutePath());
    auto lock = std::make_unique<QLockFile>(path);
    // Never stale by age: a copy may run for weeks. A lock whose process is
    // gone is still taken over (QLockFile checks the process id).
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) return false;
    held() = std::move(lock);
    return true;
}

void SingleInstance::releaseForTests() {
    held().reset();
}

}  // namespace norix
