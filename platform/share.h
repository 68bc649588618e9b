// Hands files, with a text, to the platform's share sheet.
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <QStringList>
#include <memory>

namespace norix::platform {

class FileSelector;

class Share {
  public:
    static constexpr const char* kPluginName = "share";
    virtual ~Share() = default;

    // True when the files were handed on, false when the user cancelled.
    // Throws PlatformError when a file is missing or could not be handed on.
    virtual QCoro::Task<bool> shareFiles(QStringList paths, QString text = {}) = 0;
};

// The desktop has no share sheet: the user chooses where to save, and the
// files are copied there (one file: a save-as dialog; several: a folder). The
// text titles the dialog.
class DesktopShare : public Share {
  public:
    DesktopShare();
    explicit DesktopShare(std::shared_ptr<FileSelector> dialogs);
    ~DesktopShare() override;

    QCoro::Task<bool> shareFiles(QStringList paths, QString text = {}) override;

  private:
    std::shared_ptr<FileSelector> dialogs_;
};

}  // namespace norix::platform
