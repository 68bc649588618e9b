/*
 * Both overloads end in the one that takes a filler: it makes the folder, lets the filler write
 * into a QSaveFile's temporary, and only commit() puts the result at the path.
 */
#include "platform/atomic_file.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace norix::platform {

namespace {
FileWrite failed(const QString& path, const QString& why) {
    return {false, QStringLiteral("cannot write %1: %2").arg(path, why)};
}
}  // namespace

FileWrite writeFileAtomically(const QString& path, const FileFiller& fill) {
    if (path.isEmpty()) return failed(path, QStringLiteral("no file name"));
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) return failed(path, QStringLiteral("cannot make ") + folder);
    QSaveFile out(path);
    // Never the direct write a failed rename would fall back to: that is the
    // half-written file this helper exists to prevent.
    out.setDirectWriteFallback(false);
    if (!out.open(QIODevice::WriteOnly)) return failed(path, out.errorString());
    QString why;
    if (!fill(out, &why)) {
        out.cancelWriting();
        // A filler that gave up without a reason gets the device's own error text.
        return failed(path, why.isEmpty() ? out.errorString() : why);
    }
    // A write error the filler overlooked still surfaces here, so its true is not yet success.
    if (!out.commit()) return failed(path, out.errorString());
    return {true, {}};
}

FileWrite writeFileAtomically(const QString& path, const QByteArray& bytes) {
    return writeFileAtomically(path, [&bytes](QIODevice& out, QString* why) {
        // A short count fails like -1 does: 7 of 10 bytes is a failure.
        if (out.write(bytes) == bytes.size()) return true;
        *why = out.errorString();
        return false;
    });
}

}  // namespace norix::platform
