// The platform's file dialogs: open one or several files with type filters,
// choose where to save, choose a folder.
#pragma once

#include <qcoro/qcorotask.h>

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace norix::platform {

// One entry of a dialog's type list: "Images" with {"jpg", "png"}. Extensions
// are given without the dot; an empty list matches every file.
struct FileTypeFilter {
    QString label;
    QStringList extensions;

    bool operator==(const FileTypeFilter&) const = default;
};

// The dialog's filter text: "Images (*.jpg *.png)".
QString nameFilterText(const FileTypeFilter& filter);

class FileSelector {
  public:
    static constexpr const char* kPluginName = "file_selector";
    virtual ~FileSelector() = default;

    // The chosen file, or nothing when the dialog was cancelled.
    virtual QCoro::Task<std::optional<QString>> openFile(QList<FileTypeFilter> filters,
                                                         QString title = {}) = 0;
    // The chosen files in the dialog's order; empty when cancelled.
    virtual QCoro::Task<QStringList> openFiles(QList<FileTypeFilter> filters,
                                               QString title = {}) = 0;
    // Where to save, starting at `suggestedName`; nothing when cancelled.
    virtual QCoro::Task<std::optional<QString>> saveFile(QString suggestedName,
                                                         QList<FileTypeFilter> filters = {},
                                                         QString title = {}) = 0;
    virtual QCoro::Task<std::optional<QString>> chooseDirectory(QString title = {}) = 0;
};

// QFileDialog opened without blocking (over the active window) and awaited.
class QtFileSelector : public FileSelector {
  public:
    QCoro::Task<std::optional<QString>> openFile(QList<FileTypeFilter> filters,
                                                 QString title = {}) override;
    QCoro::Task<QStringList> openFiles(QList<FileTypeFilter> filters, QString title = {}) override;
    QCoro::Task<std::optional<QString>> saveFile(QString suggestedName,
                                                 QList<FileTypeFilter> filters = {},
                                                 QString title = {}) override;
    QCoro::Task<std::optional<QString>> chooseDirectory(QString title = {}) override;
};

}  // namespace norix::platform
