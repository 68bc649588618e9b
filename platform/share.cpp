/*
 * Copies files to a place the user picks, through dialogs supplied by a FileSelector. shareFiles
 * checks the paths first, then asks for a save target when there is one file or for a folder when
 * there are several, and passes source and target to copyFile. A dismissed dialog ends in false,
 * while a missing source or a failed copy is thrown as PlatformError.
 */
#include "platform/share.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "platform/atomic_file.h"
#include "platform/file_selector.h"
#include "platform/platform_error.h"
#include "platform/plugins.h"
#include "platform/registry.h"

namespace norix::platform {
namespace {

// Copies through the atomic writer, so an existing file at the target is
// replaced whole or not at all.
void copyFile(const QString& from, const QString& to) {
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly)) {
        throw PlatformError(QStringLiteral("read_failed"),
                            QStringLiteral("cannot read %1: %2").arg(from, in.errorString()));
    }
    const FileWrite written = writeFileAtomically(to, [&in](QIODevice& out, QString* why) {
        while (!in.atEnd()) {
            // Chunks of at most 1 << 16 = 65536 bytes keep a large file from being held in memory
            // whole.
            const QByteArray chunk = in.read(1 << 16);
            // An empty chunk can mean the end of the file or a failed read, so the error state is
            // asked, not the size.
            if (in.error() != QFileDevice::NoError) {
                *why = in.errorString();
                return false;
            }
            if (out.write(chunk) != chunk.size()) {
                *why = out.errorString();
                return false;
            }
        }
        return true;
    });
    if (!written) throw PlatformError(QStringLiteral("write_failed"), written.error);
}

// In a chosen folder, a file of the same name is left alone: the copy gets
// "name (2).ext", "name (3).ext" …
QString freeNameIn(const QDir& dir, const QString& fileName) {
    QString candidate = dir.filePath(fileName);
    const QFileInfo info(fileName);
    // For "a.tar.gz" the base is "a.tar" and the suffix ".gz", so the second copy becomes "a.tar
    // (2).gz"; a name without a suffix gets no trailing dot.
    const QString base = info.completeBaseName();
    const QString suffix =
        info.suffix().isEmpty() ? QString() : QStringLiteral(".") + info.suffix();
    for (int n = 2; QFileInfo::exists(candidate); ++n) {
        candidate = dir.filePath(QStringLiteral("%1 (%2)%3").arg(base).arg(n).arg(suffix));
    }
    return candidate;
}

}  // namespace

DesktopShare::DesktopShare() : DesktopShare(std::make_shared<QtFileSelector>()) {}

DesktopShare::DesktopShare(std::shared_ptr<FileSelector> dialogs) : dialogs_(std::move(dialogs)) {}

DesktopShare::~DesktopShare() = default;

QCoro::Task<bool> DesktopShare::shareFiles(QStringList paths, QString text) {
    if (paths.isEmpty()) co_return false;
    // Checked for the whole list before a dialog opens, so a missing file stops the call before
    // anything is copied.
    for (const auto& p : paths) {
        if (!QFileInfo(p).isFile()) {
            throw PlatformError(QStringLiteral("file_missing"),
                                QStringLiteral("file to share not found: %1").arg(p));
        }
    }
    if (paths.size() == 1) {
        // Offered in the user's documents folder, where people look for a
        // saved receipt, rather than wherever the program was started.
        const QString name = QFileInfo(paths.first()).fileName();
        const QString documents =
            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        const QString suggested = !documents.isEmpty() && QDir().mkpath(documents)
                                      ? QDir(documents).filePath(name)
                                      : name;
        const QList<FileTypeFilter> anyType;
        const auto target = co_await dialogs_->saveFile(suggested, anyType, text);
        if (!target) co_return false;
        copyFile(paths.first(), *target);
        co_return true;
    }
    const auto folder = co_await dialogs_->chooseDirectory(text);
    if (!folder) co_return false;
    const QDir dir(*folder);
    // Each copy is finished before the next name is looked for, so two sources both called
    // "scan.pdf" end up as "scan.pdf" and "scan (2).pdf".
    for (const auto& p : paths) copyFile(p, freeNameIn(dir, QFileInfo(p).fileName()));
    co_return true;
}

void registerSharePlugin() {
    Registry::set<Share>(std::make_shared<DesktopShare>());
}

}  // namespace norix::platform
