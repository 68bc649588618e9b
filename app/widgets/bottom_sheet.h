// A modal sheet that rises from the bottom of a window. It covers the window
// with a dimmed scrim and holds its content on a panel along the window's
// bottom edge, as wide as the window and between a quarter and the full
// height of it; content taller than that scrolls. It is dismissed by a click
// on the scrim, by Escape, or by its close control, unless its owner locks it
// (while a money or stock action is in flight, so that its outcome is always
// seen). Optionally the panel can be dragged between a quarter and the full
// height; dragged down to its smallest it is dismissed.
//
// The owner lays its content out in `body()` and awaits the sheet with
// `awaitDialog` (app/widgets/dialogs.h); it closes the sheet with accept() or
// done(). Element keys: "bottom-sheet-panel", "bottom-sheet-handle",
// "bottom-sheet-close"; the sheet itself carries the owner's key.
#pragma once

#include <QDialog>
#include <QPixmap>
#include <QPointer>
#include <optional>

class QFrame;
class QScrollArea;
class QToolButton;

namespace norix {

class BottomSheet : public QDialog {
    Q_OBJECT

  public:
    static constexpr double kSmallest = 0.25;

    explicit BottomSheet(QWidget* context);

    // The content area; give it a layout.
    QWidget* body() const { return body_; }

    // The panel's height as a share of the window's, clamped to a quarter and
    // the whole; none (the default) fits the content within those bounds.
    void setHeightFraction(std::optional<double> fraction);
    std::optional<double> heightFraction() const { return fraction_; }

    // The panel's handle can be dragged to resize it.
    void setDraggable(bool draggable);

    // While locked, a click outside, Escape, a window close and the close
    // control leave the sheet open; accept() and done() still close it.
    void setLocked(bool locked);
    bool locked() const { return locked_; }

    // The panel's place inside the sheet.
    QRect panelGeometry() const;

    // Places the sheet over its window again (after the content changed).
    void place();

    void reject() override;

  protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    int panelHeight(const QRect& area) const;
    // The window as it looked when the sheet rose, drawn dimmed behind the
    // panel: a translucent sheet shows solid black on an X server without a
    // compositor.
    void takeBackdrop();

    QPointer<QWidget> window_;
    QPixmap backdrop_;
    QFrame* panel_ = nullptr;
    QWidget* handle_ = nullptr;
    QToolButton* close_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* body_ = nullptr;
    std::optional<double> fraction_;
    bool draggable_ = false;
    bool locked_ = false;
    std::optional<int> dragFrom_;
    double dragStart_ = 0;
};

}  // namespace norix
