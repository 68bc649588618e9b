/*
 * Asks the user for files or folders through a QFileDialog and hands the answer to a coroutine.
 * Each selector method fills a DialogSetup and passes it to runDialog, which builds the dialog,
 * opens it and awaits a OneShot settled by the dialog finishing or being destroyed. The result is
 * a list of paths, empty on cancel, which the single-choice methods reduce to an optional through
 * firstOf.
 */
#include "platform/file_selector.h"

#include <qcoro/qcorofuture.h>

#include <QApplication>
#include <QFileDialog>
#include <QPointer>

#include "platform/one_shot.h"
#include "platform/plugins.h"
#include "platform/registry.h"

namespace norix::platform {
namespace {

// Strips outer blanks, then the run of leading stars and dots, so "jpg", ".jpg" and "*.jpg" all
// give "jpg". Inner dots stay ("*.tar.gz" gives "tar.gz"), and a bare "*" ends up empty.
QString cleanExtension(QString ext) {
    ext = ext.trimmed();
    while (ext.startsWith(QLatin1Char('*')) || ext.startsWith(QLatin1Char('.'))) ext.remove(0, 1);
    return ext;
}

// The defaults describe opening one existing file, which is why openFile sets neither mode.
struct DialogSetup {
    QFileDialog::FileMode fileMode = QFileDialog::ExistingFile;
    QFileDialog::AcceptMode acceptMode = QFileDialog::AcceptOpen;
    QList<FileTypeFilter> filters;
    QString title;
    QString suggestedName;
};

// Shows the dialog without a nested event loop and waits for its answer. A
// dialog that goes away with its parent window counts as cancelled.
QCoro::Task<QStringList> runDialog(DialogSetup setup) {
    // The active window becomes the parent and may delete the dialog during the wait, so this has
    // to be a pointer that turns null by itself.
    QPointer<QFileDialog> dialog = new QFileDialog(QApplication::activeWindow());
    dialog->setFileMode(setup.fileMode);
    dialog->setAcceptMode(setup.acceptMode);
    if (setup.fileMode == QFileDialog::Directory) dialog->setOption(QFileDialog::ShowDirsOnly);
    if (!setup.title.isEmpty()) dialog->setWindowTitle(setup.title);
    QStringList nameFilters;
    for (const auto& f : setup.filters) nameFilters << nameFilterText(f);
    if (!nameFilters.isEmpty()) dialog->setNameFilters(nameFilters);
    if (setup.acceptMode == QFileDialog::AcceptSave) {
        if (!setup.filters.isEmpty() && !setup.filters.first().extensions.isEmpty()) {
            // Completes a name typed without a suffix: with "pdf" first in the first filter,
            // "report" becomes "report.pdf".
            dialog->setDefaultSuffix(cleanExtension(setup.filters.first().extensions.first()));
        }
        if (!setup.suggestedName.isEmpty()) dialog->selectFile(setup.suggestedName);
    }

    OneShot<QStringList> answer;
    QFileDialog* raw = dialog.data();
    QObject::connect(raw, &QDialog::finished, raw, [answer, raw](int result) {
        answer.settle(result == QDialog::Accepted ? raw->selectedFiles() : QStringList{});
    });
    // Also fires after a normal finish, once the dialog is deleted; the answer is settled by then
    // and this call changes nothing.
    QObject::connect(raw, &QObject::destroyed, [answer] { answer.settle({}); });
    dialog->open();

    QFuture<QStringList> pending = answer.future();
    QStringList chosen = co_await pending;
    // Null when the dialog was destroyed during the wait. Otherwise deletion is left to the event
    // loop, so the dialog is not destroyed under a signal it may still be emitting.
    if (dialog) dialog->deleteLater();
    // An empty path left in the list would pass through firstOf as a real choice.
    chosen.removeAll(QString());
    co_return chosen;
}

std::optional<QString> firstOf(const QStringList& files) {
    if (files.isEmpty()) return std::nullopt;
    return files.first();
}

}  // namespace

QString nameFilterText(const FileTypeFilter& filter) {
    QStringList patterns;
    for (const auto& ext : filter.extensions) {
        const QString e = cleanExtension(ext);
        if (!e.isEmpty()) patterns << QStringLiteral("*.") + e;
    }
    // Reached with an empty extension list, or when each entry cleaned to nothing, as {"*"} does:
    // the label "All" then gives "All (*)".
    if (patterns.isEmpty()) patterns << QStringLiteral("*");
    return QStringLiteral("%1 (%2)").arg(filter.label, patterns.join(QLatin1Char(' ')));
}

// Each setup is a named local: g++ 12 mishandles temporaries with destructors
// inside a co_await expression.
QCoro::Task<std::optional<QString>> QtFileSelector::openFile(QList<FileTypeFilter> filters,
                                                             QString title) {
    DialogSetup setup;
    setup.filters = std::move(filters);
    setup.title = std::move(title);
    const QStringList files = co_await runDialog(std::move(setup));
    co_return firstOf(files);
}

QCoro::Task<QStringList> QtFileSelector::openFiles(QList<FileTypeFilter> filters, QString title) {
    DialogSetup setup;
    setup.fileMode = QFileDialog::ExistingFiles;
    setup.filters = std::move(filters);
    setup.title = std::move(title);
    QStringList files = co_await runDialog(std::move(setup));
    co_return files;
}

QCoro::Task<std::optional<QString>> QtFileSelector::saveFile(QString suggestedName,
                                                             QList<FileTypeFilter> filters,
                                                             QString title) {
    DialogSetup setup;
    // The target need not exist yet, so the existing-file default would not do here.
    setup.fileMode = QFileDialog::AnyFile;
    setup.acceptMode = QFileDialog::AcceptSave;
    setup.filters = std::move(filters);
    setup.title = std::move(title);
    setup.suggestedName = std::move(suggestedName);
    const QStringList files = co_await runDialog(std::move(setup));
    co_return firstOf(files);
}

QCoro::Task<std::optional<QString>> QtFileSelector::chooseDirectory(QString title) {
    DialogSetup setup;
    setup.fileMode = QFileDialog::Directory;
    setup.title = std::move(title);
    const QStringList files = co_await runDialog(std::move(setup));
    co_return firstOf(files);
}

void registerFileSelectorPlugin() {
    Registry::set<FileSelector>(std::make_shared<QtFileSelector>());
}

}  // namespace norix::platform
