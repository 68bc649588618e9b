/*
 * Builds the two screens that stand in front of the application: a keypad that collects a PIN, and
 * a notice with a retry button. Both draw their whole content in buildView from a few members, so
 * a rebuild for a new theme, language or state loses nothing typed. submit and retry are
 * coroutines that set busy_, wait for OfflineAccess and touch the view again only if it still
 * exists. Neither view closes itself: a successful unlock changes the gate, and the gate's
 * follower removes the view.
 */
#include "app/widgets/offline_lock_views.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "app/services/app_theme.h"
#include "app/services/json.h"
#include "app/services/lang.h"
#include "app/services/offline/device_policy.h"
#include "app/services/offline/offline_access.h"
#include "app/services/session.h"
#include "app/services/tasks.h"
#include "app/widgets/brand_logo.h"
#include "app/widgets/busy_indicator.h"
#include "app/widgets/icons.h"

namespace norix {

namespace {

// The sixth digit sends the PIN without the Unlock button; a PIN of four or five digits needs the
// button.
constexpr int kPinLength = 6;
constexpr int kMinPinLength = 4;
const QColor kRed(0xFFD32F2Fu);

// The plain text format keeps markup characters in a user's name or a translation from being read
// as rich text.
QLabel* plainLabel(const QString& text, const char* key, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(key));
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignHCenter);
    l->setText(text);
    return l;
}

QFont pointFont(qreal points, bool bold = false) {
    QFont f;
    f.setPointSizeF(points);
    if (bold) f.setWeight(QFont::Bold);
    return f;
}

// Copies the theme colours into the palette at the moment of the call, so buildView must call it
// again after a theme change. The filled background keeps what lies underneath from showing
// through.
void paintPage(QWidget* w) {
    w->setAutoFillBackground(true);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, AppTheme::bg());
    pal.setColor(QPalette::WindowText, AppTheme::text());
    w->setPalette(pal);
}

QPixmap fingerprintIcon(const QColor& colour, int size) {
    return iconPixmap(QStringLiteral("fingerprint"), size, colour);
}

QPixmap backspaceIcon(const QColor& colour, int size) {
    return iconPixmap(QStringLiteral("backspace"), size, colour);
}

QPixmap wifiOffIcon(const QColor& colour, int size) {
    return iconPixmap(QStringLiteral("wifi_off"), size, colour);
}

// Six circles, as many filled as digits typed.
class PinDots : public QWidget {
  public:
    explicit PinDots(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("pin-dots"));
        setProperty("filled", 0);
        // Six dots and five gaps of 14, plus 4, make 158 by 18. The 4 leaves 2 on each side for
        // the outline, whose pen is 2 wide and reaches 1 past the circle.
        setFixedSize(kPinLength * kDot + (kPinLength - 1) * kGap + 4, kDot + 4);
    }
    void setFilled(int n) {
        // The count lives in this dynamic property, which paintEvent reads back; writing it does
        // not repaint, hence the update.
        setProperty("filled", n);
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const int filled = property("filled").toInt();
        const QColor colour = AppTheme::primary();
        for (int i = 0; i < kPinLength; ++i) {
            const QRectF r(2 + i * (kDot + kGap), 2, kDot, kDot);
            p.setPen(QPen(colour, 2));
            p.setBrush(i < filled ? QBrush(colour) : QBrush(Qt::NoBrush));
            p.drawEllipse(r);
        }
    }

  private:
    static constexpr int kDot = 14;
    static constexpr int kGap = 14;
};

// A centred column of at most `maxWidth`, scrolling when the window is
// small, on the page colour. Gives the column's layout.
QVBoxLayout* centredColumn(QWidget* host, QVBoxLayout* hostLayout, QWidget*& content,
                           int maxWidth) {
    // The old content is deleted later and not at once: Expired::retry can rebuild from within the
    // click of a button that sits in it.
    if (content) {
        content->hide();
        content->deleteLater();
    }
    auto* scroll = new QScrollArea(host);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setFocusPolicy(Qt::NoFocus);
    content = scroll;
    hostLayout->addWidget(scroll);
    auto* page = new QWidget(scroll);
    paintPage(page);
    scroll->setWidget(page);
    auto* row = new QHBoxLayout(page);
    row->setContentsMargins(24, 24, 24, 24);
    auto* columnBox = new QWidget(page);
    columnBox->setMaximumWidth(maxWidth);
    columnBox->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addStretch(1);
    // At 100 to 1 to 1 the column gets nearly all the width until it meets maxWidth; then the side
    // stretches share the rest. On a page 800 wide with a 360 column, the margins leave 752, and
    // the other 392 goes to the sides, 196 each.
    row->addWidget(columnBox, 100);
    row->addStretch(1);
    auto* col = new QVBoxLayout(columnBox);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);
    // Upper half of the vertical centring; the caller adds the matching stretch after its last
    // widget.
    col->addStretch(1);
    return col;
}

QPushButton* textButton(const QString& text, const char* key, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(key));
    b->setProperty("variant", QStringLiteral("text"));
    // A click leaves the focus on the lock view, where key presses are swallowed.
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

}  // namespace

// ---- PinLock ----

PinLock::PinLock(std::function<void()> onSignInAgain, QWidget* parent)
    : QWidget(parent), onSignInAgain_(std::move(onSignInAgain)) {
    setObjectName(QStringLiteral("pin-lock"));
    // The lock takes the focus away from the content, and keeps every key
    // for itself: the PIN is typed on the keypad only.
    setFocusPolicy(Qt::StrongFocus);
    paintPage(this);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    buildView();
}

void PinLock::keyPressEvent(QKeyEvent* event) {
    event->accept();
}

QPushButton* PinLock::key(const QString& name, QWidget* parent) {
    auto* b = new QPushButton(parent);
    b->setObjectName(QStringLiteral("pin-key-") + name);
    b->setFixedSize(76, 56);
    b->setFocusPolicy(Qt::NoFocus);
    b->setFont(pointFont(18, true));
    return b;
}

// Makes the widgets anew and points dots_, messageLabel_ and unlock_ at the new ones; refresh at
// the end fills in typed_ and message_, which live outside the widgets. OfflineAccess::fails picks
// the layout: the keypad below the limit, a note to sign in from the limit on.
void PinLock::buildView() {
    paintPage(this);
    QVBoxLayout* col = centredColumn(this, column_, content_, 360);
    QWidget* box = col->parentWidget();
    const int fails = OfflineAccess::fails;
    const bool locked = fails >= OfflineAccess::kMaxFails;

    auto* logoRow = new QHBoxLayout();
    logoRow->addStretch(1);
    logoRow->addWidget(new BrandLogo(48, box));
    logoRow->addStretch(1);
    col->addLayout(logoRow);

    auto* title = plainLabel(
        norix::tr(locked ? QStringLiteral("Sign in again") : QStringLiteral("Enter your PIN")),
        "pin-title", box);
    title->setFont(pointFont(18, true));
    col->addWidget(title);
    const QString name = toText(Session::user().value(), "name");
    if (!name.isEmpty()) {
        auto* who = plainLabel(name, "pin-name", box);
        who->setProperty("role", QStringLiteral("muted"));
        col->addWidget(who);
    }

    auto* dotsRow = new QHBoxLayout();
    dotsRow->addStretch(1);
    dots_ = new PinDots(box);
    dotsRow->addWidget(dots_);
    dotsRow->addStretch(1);
    col->addLayout(dotsRow);

    messageLabel_ = plainLabel(QString(), "pin-message", box);
    QPalette red = messageLabel_->palette();
    red.setColor(QPalette::WindowText, kRed);
    messageLabel_->setPalette(red);
    // Keeps its place while empty.
    messageLabel_->setMinimumHeight(messageLabel_->fontMetrics().height());
    col->addWidget(messageLabel_);

    // Cleared first, since the locked layout makes no button and refresh would otherwise reach one
    // about to be deleted.
    unlock_ = nullptr;
    if (locked) {
        col->addWidget(plainLabel(
            norix::tr(QStringLiteral("For safety the PIN is locked. Sign in with your password "
                                     "(you need internet). Your unsent sales stay on this phone.")),
            "pin-locked-note", box));
    } else {
        auto* pad = new QGridLayout();
        pad->setSpacing(10);
        for (int d = 1; d <= 9; ++d) {
            QPushButton* b = key(QString::number(d), box);
            b->setText(QString::number(d));
            connect(b, &QPushButton::clicked, this, [this, d] { press(d); });
            // Three to a row: 5 gives row 1, column 1, and 9 gives row 2, column 2. Row 3 holds
            // the biometric key, 0 and delete.
            pad->addWidget(b, (d - 1) / 3, (d - 1) % 3);
        }
        // With biometrics off, the left cell of the last row stays empty and 0 keeps its place in
        // the middle.
        if (OfflineAccess::biometricOn) {
            QPushButton* b = key(QStringLiteral("biometric"), box);
            // The pad's keys are filled: icons in the colour of their digits.
            b->setIcon(QIcon(fingerprintIcon(AppTheme::onPrimary(), 28)));
            b->setIconSize(QSize(28, 28));
            b->setToolTip(norix::tr(QStringLiteral("Fingerprint or face")));
            b->setAccessibleName(b->toolTip());
            connect(b, &QPushButton::clicked, this,
                    [this] { startDetached(biometric(), QStringLiteral("biometric unlock")); });
            pad->addWidget(b, 3, 0);
        }
        QPushButton* zero = key(QStringLiteral("0"), box);
        zero->setText(QStringLiteral("0"));
        connect(zero, &QPushButton::clicked, this, [this] { press(0); });
        pad->addWidget(zero, 3, 1);
        QPushButton* del = key(QStringLiteral("delete"), box);
        del->setIcon(QIcon(backspaceIcon(AppTheme::onPrimary(), 28)));
        del->setIconSize(QSize(28, 28));
        del->setToolTip(norix::tr(QStringLiteral("Delete")));
        del->setAccessibleName(del->toolTip());
        connect(del, &QPushButton::clicked, this, &PinLock::deleteDigit);
        pad->addWidget(del, 3, 2);
        auto* padRow = new QHBoxLayout();
        padRow->addStretch(1);
        padRow->addLayout(pad);
        padRow->addStretch(1);
        col->addLayout(padRow);

        unlock_ = new QPushButton(norix::tr(QStringLiteral("Unlock")), box);
        unlock_->setObjectName(QStringLiteral("pin-unlock"));
        unlock_->setFocusPolicy(Qt::NoFocus);
        unlock_->setMinimumHeight(48);
        connect(unlock_, &QPushButton::clicked, this,
                [this] { startDetached(submit(), QStringLiteral("PIN unlock")); });
        col->addWidget(unlock_);
    }

    QPushButton* again = textButton(norix::tr(QStringLiteral("Sign in with password instead")),
                                    "pin-sign-in-again", box);
    connect(again, &QPushButton::clicked, this, [this] {
        if (onSignInAgain_) onSignInAgain_();
    });
    col->addWidget(again);
    col->addStretch(1);
    // On a rebuild the lock is already visible, and a child created under a visible parent stays
    // hidden until it is shown.
    content_->show();
    refresh();
}

// Brings the dots, message and Unlock button in line with the members without building widgets,
// which is enough for a key press. With 3 digits Unlock is off; with 4 it is on unless a check is
// running.
void PinLock::refresh() {
    if (dots_) static_cast<PinDots*>(dots_)->setFilled(static_cast<int>(typed_.size()));
    if (messageLabel_) messageLabel_->setText(message_.value_or(QString()));
    if (unlock_) unlock_->setEnabled(typed_.size() >= kMinPinLength && !busy_);
}

void PinLock::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Asks once in the life of this view: a window hidden and shown again does not prompt a second
    // time, while the gate's next PIN lock is a new view and does.
    if (askedBiometric_ || !OfflineAccess::biometricOn) return;
    askedBiometric_ = true;
    // After the first frame, so the lock is on screen behind the prompt.
    QTimer::singleShot(0, this,
                       [this] { startDetached(biometric(), QStringLiteral("biometric unlock")); });
}

void PinLock::press(int digit) {
    if (busy_ || OfflineAccess::fails >= OfflineAccess::kMaxFails) return;
    if (typed_.size() >= kPinLength) return;
    typed_ += QString::number(digit);
    message_.reset();
    refresh();
    // With 12345 typed, a 6 makes six digits and starts submit here. submit sets busy_ before its
    // first wait, so a further digit is refused above.
    if (typed_.size() == kPinLength) startDetached(submit(), QStringLiteral("PIN unlock"));
}

// Not blocked by busy_: submit works on its own copy of the digits, so a delete in the meantime
// changes the dots and not the PIN being checked.
void PinLock::deleteDigit() {
    if (typed_.isEmpty()) return;
    typed_.chop(1);
    refresh();
}

// Has the typed PIN checked and, if the view still exists afterwards, clears the digits on either
// answer. Fewer than four digits, or a check already running, ends it with nothing changed.
QCoro::Task<> PinLock::submit() {
    if (typed_.size() < kMinPinLength || busy_) co_return;
    busy_ = true;
    refresh();
    const QString pin = typed_;
    // Taken before the wait, because a right PIN opens the gate and the gate deletes this view;
    // members may be used afterwards only if this still holds.
    auto alive = stillShown(this);
    const bool opened = co_await OfflineAccess::unlockWithPin(pin);
    if (!alive) co_return;
    busy_ = false;
    typed_.clear();
    if (opened) {
        refresh();
        co_return;
    }
    const int fails = OfflineAccess::fails;
    if (fails < OfflineAccess::kMaxFails) {
        message_ = norix::tr(QStringLiteral("Wrong PIN.")) + u' ' +
                   QString::number(std::max(0, OfflineAccess::kMaxFails - fails)) + u' ' +
                   norix::tr(QStringLiteral("attempts left"));
    } else {
        message_ = norix::tr(QStringLiteral("Too many wrong PINs."));
    }
    // A rebuild and not just a refresh: the wrong PIN that reaches the limit has to swap the
    // keypad for the locked note.
    buildView();
}

// Uses no member after the wait, so unlike submit it needs no check that the view still exists.
QCoro::Task<> PinLock::biometric() {
    const QString reason = norix::tr(QStringLiteral("Unlock NORIX POS"));
    // A yes opens the gate, which takes this view away; a no shows nothing.
    const bool opened = co_await OfflineAccess::unlockWithBiometric(reason);
    Q_UNUSED(opened);
}

// ---- Expired ----

Expired::Expired(std::function<void()> onSignInAgain, QWidget* parent)
    : QWidget(parent), onSignInAgain_(std::move(onSignInAgain)) {
    setObjectName(QStringLiteral("offline-expired"));
    setFocusPolicy(Qt::StrongFocus);
    paintPage(this);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    buildView();
}

void Expired::keyPressEvent(QKeyEvent* event) {
    event->accept();
}

// Draws the state held in the members: ready for a try, busy_ with a spinner in a disabled button,
// or failed_ with a red line above the button.
void Expired::buildView() {
    paintPage(this);
    QVBoxLayout* col = centredColumn(this, column_, content_, 380);
    QWidget* box = col->parentWidget();

    auto* icon = new QLabel(box);
    icon->setObjectName(QStringLiteral("expired-icon"));
    icon->setAlignment(Qt::AlignHCenter);
    icon->setPixmap(wifiOffIcon(AppTheme::muted(), 64));
    col->addWidget(icon);

    auto* title = plainLabel(norix::tr(QStringLiteral("Connect to the internet to continue")),
                             "expired-title", box);
    title->setFont(pointFont(18, true));
    col->addWidget(title);

    const QString text =
        norix::tr(QStringLiteral("This phone has worked offline for more than")) + u' ' +
        QString::number(DevicePolicy::maxHours) + u' ' + norix::tr(QStringLiteral("hours")) +
        QStringLiteral(". ") +
        norix::tr(QStringLiteral("Connect once so your account and access can be checked. Your "
                                 "unsent sales are safe on this phone."));
    col->addWidget(plainLabel(text, "expired-text", box));

    if (failed_) {
        auto* failed =
            plainLabel(norix::tr(QStringLiteral("Still no connection.")), "expired-failed", box);
        QPalette red = failed->palette();
        red.setColor(QPalette::WindowText, kRed);
        failed->setPalette(red);
        col->addWidget(failed);
    }

    auto* retryButton = new QPushButton(box);
    retryButton->setObjectName(QStringLiteral("expired-retry"));
    retryButton->setFocusPolicy(Qt::NoFocus);
    retryButton->setMinimumHeight(48);
    if (busy_) {
        retryButton->setEnabled(false);
        auto* inner = new QHBoxLayout(retryButton);
        inner->setContentsMargins(0, 0, 0, 0);
        auto* spinner = new BusyIndicator(retryButton);
        spinner->setObjectName(QStringLiteral("expired-retry-busy"));
        spinner->setFixedSize(22, 22);
        inner->addStretch(1);
        inner->addWidget(spinner);
        inner->addStretch(1);
    } else {
        retryButton->setText(norix::tr(QStringLiteral("Try again")));
    }
    connect(retryButton, &QPushButton::clicked, this,
            [this] { startDetached(retry(), QStringLiteral("offline limit retry")); });
    col->addWidget(retryButton);

    QPushButton* again = textButton(norix::tr(QStringLiteral("Sign in with password instead")),
                                    "expired-sign-in-again", box);
    connect(again, &QPushButton::clicked, this, [this] {
        if (onSignInAgain_) onSignInAgain_();
    });
    col->addWidget(again);
    col->addStretch(1);
    content_->show();
}

// Builds the view before the wait, to show the spinner and drop an old failure line, and again
// after it to show the result. The busy_ test covers callers other than the button, which is
// disabled meanwhile.
QCoro::Task<> Expired::retry() {
    if (busy_) co_return;
    busy_ = true;
    failed_ = false;
    buildView();
    // As in PinLock::submit, the gate may delete this view during the wait.
    auto alive = stillShown(this);
    const bool opened = co_await OfflineAccess::retryExpired();
    if (!alive) co_return;
    busy_ = false;
    // When it opened, the gate is taking this view away.
    failed_ = !opened;
    buildView();
}

}  // namespace norix
