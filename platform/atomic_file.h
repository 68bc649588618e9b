// The one way a file is written in place: through QSaveFile, so a reader
// finds the old content or the new, never half of either, and a failed write
// leaves the old file as it was. The folder is made when missing.
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

class QIODevice;

namespace norix::platform {

struct FileWrite {
    bool ok = false;
    // Why it failed, for the log: the file's path and the system's reason.
    QString error;
    explicit operator bool() const { return ok; }
};

FileWrite writeFileAtomically(const QString& path, const QByteArray& bytes);

// For content written in parts (a copy of another file): `fill` writes into
// the device and gives false, with its reason, to give up; the old file then
// stays.
using FileFiller = std::function<bool(QIODevice& out, QString* why)>;
FileWrite writeFileAtomically(const QString& path, const FileFiller& fill);

}  // namespace norix::platform
