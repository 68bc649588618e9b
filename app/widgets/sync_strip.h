// The bar the main shell shows above every tab: in one line whether the
// device is online, offline, uploading or holds sales the back-end refused,
// how many items wait, and a button to upload now. Tapping the rest of the
// row opens the details sheet, which leads to the lists of waiting items.
//
// The strip and the sheet follow SyncStatus::changes and hold no state of
// their own.
//
// Element keys: the strip "sync-strip", its dot "sync-strip-dot" (its
// "colour" property is the state's colour), "sync-strip-label",
// "sync-strip-count", "sync-strip-progress", "sync-strip-sync-now". The sheet
// "sync-sheet" with "sync-sheet-dot", "sync-sheet-label", "sync-sheet-sales",
// "sync-sheet-attention", "sync-sheet-actions", "sync-sheet-refused",
// "sync-sheet-last", "sync-sheet-offline-note", "sync-sheet-sync-now",
// "sync-sheet-review-sales", "sync-sheet-review-changes".
#pragma once

#include <QLabel>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "app/services/offline/sync_status.h"
#include "app/widgets/rebuildable.h"

class QPushButton;
class QToolButton;

namespace norix {

class BusyIndicator;

// A one-line label that cuts its text with an ellipsis when it is too long;
// text() keeps the whole text.
class ElidedLabel : public QLabel {
    Q_OBJECT

  public:
    explicit ElidedLabel(QWidget* parent = nullptr);
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
};

class SyncStrip : public QWidget, public Rebuildable {
    Q_OBJECT

  public:
    static inline const QString kKey = QStringLiteral("sync-strip");
    static constexpr int kMinHeight = 40;

    explicit SyncStrip(QWidget* parent = nullptr);

    // The translated bar text of a state.
    static QString label(SyncState state);
    // Opens the details sheet over the window that holds `from`.
    static QWidget* details(QWidget* from);

    void buildView() override;

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    QLabel* dot_;
    ElidedLabel* text_;
    QLabel* count_;
    BusyIndicator* progress_;
    QToolButton* syncNow_;
};

// The details sheet: a modal sheet at the bottom of the window. Clicking
// beside it or pressing Escape closes it.
class SyncDetailsSheet : public QWidget, public Rebuildable {
    Q_OBJECT

  public:
    static inline const QString kKey = QStringLiteral("sync-sheet");

    explicit SyncDetailsSheet(QWidget* window);

    void buildView() override;
    void dismiss();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void openRoute(const QString& route);

    QWidget* panel_;
    QLabel* dot_;
    QLabel* title_;
    QLabel* sales_;
    QLabel* attention_;
    QLabel* actions_;
    QLabel* refused_;
    QLabel* last_;
    QLabel* offlineNote_;
    QPushButton* syncNow_;
    QPushButton* reviewSales_;
    QPushButton* reviewChanges_;
};

}  // namespace norix
