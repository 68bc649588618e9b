// "Scan Document": one paper document of up to 10 pages, put in order,
// turned and cleaned, given a type and saved on the device, online or not.
// The client reference is made when the screen opens, so a save repeated
// after a failure never queues the document twice.
//
// A save works from a copy of the pages and choices taken when "Save
// document" is pressed; while it runs every page control is disabled, and
// it runs to its end when the screen is left, telling its outcome on the
// main window then.
//
// Element keys: "scan-error", "scan-disclosure", "scan-type", "scan-camera",
// "scan-gallery", "scan-pdf", "scan-go", and per page (position from 0)
// "scan-page-", "scan-filter-", "scan-remove-", "scan-earlier-",
// "scan-later-", "scan-rotate-", "scan-thumb-".
#pragma once

#include <qcoro/qcorotask.h>

#include <QImage>
#include <QList>
#include <QString>
#include <QWidget>
#include <map>
#include <optional>

#include "app/services/json.h"
#include "app/services/scanning/page_edit.h"
#include "app/widgets/rebuildable.h"

class QVBoxLayout;

namespace norix {

struct ScanPageItem {
    QString path;
    bool isPdf = false;
    ScanFilter filter = ScanFilter::enhanced;
    int quarterTurns = 0;
    bool operator==(const ScanPageItem&) const = default;
};

struct ScanScreenState {
    QList<ScanPageItem> pages;
    QString docType = QStringLiteral("auto");
    bool busy = false;
    std::optional<QString> error;
    std::optional<Json> settings;
    QString clientRef;
};

class ScanScreen : public QWidget, public Rebuildable {
    Q_OBJECT

  public:
    static constexpr int kMaxPages = 10;

    explicit ScanScreen(QWidget* parent = nullptr);
    ~ScanScreen() override;

    void buildView() override;
    const ScanScreenState& state() const { return state_; }

    QCoro::Task<> loadSettings();
    QCoro::Task<> takePhoto();
    QCoro::Task<> chooseFiles();
    QCoro::Task<> choosePdf();
    // Starts the save; it runs on when the screen goes.
    void save();

    void movePage(int index, int by);
    void rotatePage(int index);
    void removePage(int index);
    void setFilter(int index, ScanFilter filter);
    void setDocType(const QString& key);

  private:
    struct SaveCopy;
    static QCoro::Task<> runSave(SaveCopy copy, ScanScreen* screen);
    void finishSave(bool saved, std::optional<QString> error);
    void addPictures(const QStringList& paths);
    QCoro::Task<> loadThumbnail(QString path);
    QWidget* pageCard(QWidget* parent, int index);
    bool canAdd() const { return !state_.busy && state_.pages.size() < kMaxPages; }

    ScanScreenState state_;
    // Small pictures by path, decoded once; null when it cannot be shown.
    std::map<QString, QImage> thumbnails_;
    QVBoxLayout* column_;
    QWidget* content_ = nullptr;
};

}  // namespace norix
