/*
 * Shows a dialog that covers the window it was opened from, painting a picture of that window
 * under a scrim and a panel along the bottom edge. place() sets the geometry and is run again when
 * the window, the content, the keyboard, the height fraction or a drag changes it. While fraction_
 * is empty the panel follows its content; once set, it is a share of the sheet's height. The close
 * control, a press on the backdrop and a drag to the smallest height all end in reject(), which
 * does nothing while locked_ is set.
 */
#include "app/widgets/bottom_sheet.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QInputMethod>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/services/app_theme.h"
#include "app/widgets/icons.h"

namespace norix {

namespace {

constexpr int kRadius = 16;
const QColor kScrim = QColor(0, 0, 0, 96);

// The grab bar drawn across the middle of the handle strip.
class Handle : public QWidget {
  public:
    explicit Handle(QWidget* parent) : QWidget(parent) { setFixedHeight(20); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(AppTheme::border());
        // A bar of 40 by 4 around the centre: in a strip 300 wide it runs from 130 to 170.
        const QRectF bar(width() / 2.0 - 20, height() / 2.0 - 2, 40, 4);
        p.drawRoundedRect(bar, 2, 2);
    }
};

}  // namespace

BottomSheet::BottomSheet(QWidget* context)
    : QDialog(context, Qt::Dialog | Qt::FramelessWindowHint),
      window_(context ? context->window() : nullptr) {
    // The panel inherits this palette and fills itself with its Window colour.
    QPalette back = palette();
    back.setColor(QPalette::Window, AppTheme::panel());
    setPalette(back);

    panel_ = new QFrame(this);
    panel_->setObjectName(QStringLiteral("bottom-sheet-panel"));
    panel_->setAutoFillBackground(true);
    auto* column = new QVBoxLayout(panel_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* top = new QHBoxLayout();
    top->setContentsMargins(8, 4, 8, 0);
    // As wide as the close control, so the handle stays in the middle.
    top->addSpacing(32);
    handle_ = new Handle(panel_);
    handle_->setObjectName(QStringLiteral("bottom-sheet-handle"));
    // Presses and moves on the handle are dealt with in eventFilter, which compares the watched
    // object with handle_.
    handle_->installEventFilter(this);
    top->addWidget(handle_, 1);
    close_ = new QToolButton(panel_);
    close_->setObjectName(QStringLiteral("bottom-sheet-close"));
    close_->setAutoRaise(true);
    close_->setIcon(icon(QStringLiteral("close"), 20, AppTheme::muted()));
    close_->setFixedSize(32, 32);
    close_->setCursor(Qt::PointingHandCursor);
    connect(close_, &QToolButton::clicked, this, &BottomSheet::reject);
    top->addWidget(close_);
    column->addLayout(top);

    scroll_ = new QScrollArea(panel_);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Left unfilled so that the panel's own colour shows behind the content.
    scroll_->viewport()->setAutoFillBackground(false);
    body_ = new QWidget();
    body_->setObjectName(QStringLiteral("bottom-sheet-body"));
    // The content's layout requests tell when its wanted height may have changed.
    body_->installEventFilter(this);
    scroll_->setWidget(body_);
    column->addWidget(scroll_, 1);

    if (window_) window_->installEventFilter(this);
    connect(QGuiApplication::inputMethod(), &QInputMethod::keyboardRectangleChanged, this,
            &BottomSheet::place);
    // Comes last because place() needs the panel's layout, the top row and the body to exist.
    place();
}

void BottomSheet::setHeightFraction(std::optional<double> fraction) {
    // Out-of-range values are pulled in: 1.5 becomes 1.0 and 0 becomes kSmallest. An empty value
    // returns the panel to the height of its content.
    if (fraction) fraction = std::clamp(*fraction, kSmallest, 1.0);
    fraction_ = fraction;
    place();
}

void BottomSheet::setDraggable(bool draggable) {
    draggable_ = draggable;
    handle_->setCursor(draggable ? Qt::SizeVerCursor : Qt::ArrowCursor);
}

void BottomSheet::setLocked(bool locked) {
    locked_ = locked;
    close_->setEnabled(!locked);
}

QRect BottomSheet::panelGeometry() const {
    return panel_->geometry();
}

int BottomSheet::panelHeight(const QRect& area) const {
    // At least 1, so a sheet without height still gives a usable upper bound. With a height of
    // 800, a fraction of 0.5 gives 400.
    const int full = std::max(area.height(), 1);
    const int smallest = static_cast<int>(full * kSmallest);
    if (fraction_) return std::clamp(static_cast<int>(full * *fraction_), smallest, full);
    // The top row (handle and close control), the content, and the margin
    // kept for an on-screen keyboard.
    const int top = panel_->layout()->itemAt(0)->sizeHint().height();
    // The top row is found as the layout's first item, so nothing may be added to the column
    // before it. Content taller than the sheet is capped at the full height and scrolls.
    const int wanted =
        top + body_->sizeHint().height() + panel_->layout()->contentsMargins().bottom();
    return std::clamp(wanted, smallest, full);
}

void BottomSheet::place() {
    // The on-screen keyboard, where there is one, must not hide the content.
    const int keyboard =
        static_cast<int>(QGuiApplication::inputMethod()->keyboardRectangle().height());
    // Set before panelHeight() is called, which reads this bottom margin back as part of the
    // wanted height.
    panel_->layout()->setContentsMargins(0, 0, 0, std::max(keyboard, 0));
    if (window_) {
        const QRect area = window_->geometry();
        // Skipped when nothing changed, since setting a new size raises a resize event that leads
        // back here through event().
        if (geometry() != area) setGeometry(area);
    } else if (!isVisible()) {
        // Without a window to cover, the sheet gets at least 480 by 360 before it is shown; once
        // visible, its size is left alone.
        resize(std::max(width(), 480), std::max(height(), 360));
    }
    const int h = panelHeight(rect());
    panel_->setGeometry(0, height() - h, width(), h);
    // Round the top corners only: the panel sits on the window's bottom edge.
    QPainterPath shape;
    // The shape is one radius taller than the panel, so its lower curves fall outside: at a height
    // of 300 it ends at 316 and the bottom corners stay square.
    shape.addRoundedRect(QRectF(0, 0, width(), h + kRadius), kRadius, kRadius);
    panel_->setMask(QRegion(shape.toFillPolygon().toPolygon()));
}

void BottomSheet::reject() {
    // QDialog also calls this for the Escape key, so the lock holds there too.
    if (locked_) return;
    QDialog::reject();
}

bool BottomSheet::event(QEvent* event) {
    if (event->type() == QEvent::Resize) {
        const int h = panelHeight(rect());
        // Catches a resize that did not come through the watched window, as for a sheet without
        // one. A panel that already fits is not placed again.
        if (panel_->geometry() != QRect(0, height() - h, width(), h)) place();
    }
    return QDialog::event(event);
}

bool BottomSheet::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_.data()) {
        // A new size needs a new picture, or the old one would be stretched over the sheet; a mere
        // move does not.
        if (event->type() == QEvent::Resize && isVisible()) takeBackdrop();
        if (event->type() == QEvent::Move || event->type() == QEvent::Resize) place();
    } else if (watched == body_) {
        // With a fixed fraction the content scrolls inside the panel, so its changes do not move
        // the panel.
        if (event->type() == QEvent::LayoutRequest && !fraction_) place();
    } else if (watched == handle_ && draggable_) {
        // Only mouse events are read as such; the handle gets others too.
        auto* mouse = dynamic_cast<QMouseEvent*>(event);
        if (!mouse) return QDialog::eventFilter(watched, event);
        switch (event->type()) {
            case QEvent::MouseButtonPress:
                // Screen coordinates, because the handle moves with the panel during the drag and
                // positions relative to it would shift.
                dragFrom_ = static_cast<int>(mouse->globalPosition().y());
                dragStart_ = static_cast<double>(panel_->height()) / std::max(height(), 1);
                return true;
            case QEvent::MouseMove:
                if (!dragFrom_) break;
                // Dragging down shrinks the panel: in a sheet 800 high, starting at 0.5, 200
                // pixels up gives 0.75. From the first move on fraction_ is set, so the panel no
                // longer follows its content.
                fraction_ = std::clamp(
                    dragStart_ - (mouse->globalPosition().y() - *dragFrom_) / std::max(height(), 1),
                    kSmallest, 1.0);
                place();
                return true;
            case QEvent::MouseButtonRelease:
                if (!dragFrom_) break;
                // Ends the drag, so later moves without a press leave the height alone.
                dragFrom_.reset();
                // Closed once the release has been handled.
                if (fraction_ && *fraction_ <= kSmallest + 0.005)
                    QMetaObject::invokeMethod(this, &BottomSheet::reject, Qt::QueuedConnection);
                return true;
            default:
                break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void BottomSheet::takeBackdrop() {
    backdrop_ = window_ ? window_->grab() : QPixmap();
}

void BottomSheet::showEvent(QShowEvent* event) {
    // Taken before the sheet is first painted, since paintEvent draws from it.
    takeBackdrop();
    QDialog::showEvent(event);
}

void BottomSheet::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Opaque throughout: the window's picture (or its colour) under the scrim.
    if (!backdrop_.isNull())
        p.drawPixmap(rect(), backdrop_);
    else
        p.fillRect(rect(), window_ ? window_->palette().color(QPalette::Window)
                                   : palette().color(QPalette::Window));
    p.fillRect(rect(), kScrim);
}

void BottomSheet::mousePressEvent(QMouseEvent* event) {
    if (!panel_->geometry().contains(event->position().toPoint())) {
        reject();
        // Accepted even when the lock kept the sheet open, so the press goes no further.
        event->accept();
        return;
    }
    QDialog::mousePressEvent(event);
}

void BottomSheet::closeEvent(QCloseEvent* event) {
    // A close request from the window system arrives here and not through the close control, so
    // the lock is checked again.
    if (locked_) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

}  // namespace norix
