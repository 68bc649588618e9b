/*
 * Shows a welcome dialog once, with the tips that fit what the session may do. showOnce reads and
 * then sets the kSeenKey preference, checks that the asking view is on screen, builds the dialog
 * and waits for it to close. tipsFor picks the rows of kTips through Session::can, and buildDialog
 * translates and lays them out. The dialog is not modal, so an application-wide event filter
 * watches for presses outside it.
 */
#include "app/widgets/welcome_tips.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <exception>

#include "app/services/app_theme.h"
#include "app/services/lang.h"
#include "app/services/preferences.h"
#include "app/services/session.h"
#include "app/widgets/dialogs.h"
#include "app/widgets/icons.h"
#include "app/widgets/message_bar.h"

namespace norix {

namespace {

constexpr QRgb kIconGreen = 0xFF4ECCA3;
constexpr QRgb kButtonBlue = 0xFF0757D8;
constexpr int kIconPoints = 22;
constexpr int kRowGap = 14;

// The text is the English source, translated only in buildDialog. The icon name also ends the
// row's object name, as in "welcome-tip-cloud_off", so two tips with the same icon would share a
// key.
struct TipRow {
    const char* permission;  // null: always
    const char* icon;
    const char* text;
};

constexpr TipRow kTips[] = {
    {nullptr, "language",
     "Tap EN or SW under More to change the language. Your choice is remembered everywhere."},
    {"sales.checkout", "point_of_sale",
     "To sell: open your shift first, tap the products, then Checkout. Share the receipt on "
     "WhatsApp if the customer wants it."},
    {"sales.checkout", "cloud_off",
     "No internet? Keep selling. Sales are saved on the phone and sent by themselves when the "
     "network returns."},
    {"users.manage", "manage_accounts",
     "Add your staff under Users, and choose what each person is allowed to do."},
    {"data.export", "file_download", "Need your lists in Excel? Use Export to Excel under More."},
    {nullptr, "notifications_none", "The bell shows alerts that need you, like stock running low."},
};

QPixmap tipIcon(const QString& name, int px, qreal dpr) {
    return iconPixmap(name, px, QColor::fromRgba(kIconGreen), dpr);
}

QString css(const QColor& c) {
    return c.name(QColor::HexArgb);
}

// Closes the dialog on a press anywhere outside it.
class OutsideTapCloser : public QObject {
  public:
    // The dialog is the parent, so the filter is destroyed with it, and Qt then stops calling it.
    explicit OutsideTapCloser(QDialog* dialog) : QObject(dialog), dialog_(dialog) {
        qApp->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress && dialog_ && dialog_->isVisible()) {
            // The application filter also sees events sent to objects that are not widgets, such
            // as native window objects; the cast skips them. For a widget inside the dialog,
            // window() is the dialog itself, so the press is ignored.
            auto* w = qobject_cast<QWidget*>(watched);
            if (w && w->window() != dialog_.data()) {
                dialog_->reject();
            }
        }
        // The press is not swallowed: a tap on a button behind the dialog closes the dialog and
        // still reaches the button.
        return false;
    }

  private:
    QPointer<QDialog> dialog_;
};

// Returns the dialog built but not shown; showOnce opens it through awaitDialog.
QDialog* buildDialog(QWidget* parent, const QList<WelcomeTip>& tips) {
    auto* d = new QDialog(parent);
    d->setObjectName(WelcomeTips::kDialogKey);
    d->setModal(false);
    d->setWindowTitle(norix::tr(QStringLiteral("Welcome")));
    d->setMinimumWidth(360);
    d->setStyleSheet(QStringLiteral("QDialog#%1 { background-color: %2; }")
                         .arg(WelcomeTips::kDialogKey, css(AppTheme::panel())));
    auto* col = new QVBoxLayout(d);
    col->setContentsMargins(24, 20, 24, 16);
    col->setSpacing(16);

    auto* title = new QLabel(d);
    title->setObjectName(QStringLiteral("welcome-title"));
    title->setTextFormat(Qt::PlainText);
    title->setText(norix::tr(QStringLiteral("Welcome")));
    QFont titleFont = title->font();
    titleFont.setPointSizeF(AppTheme::textPoints(16));
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    col->addWidget(title);

    auto* scroll = new QScrollArea(d);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("welcome-tip-list"));
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(kRowGap);
    // The icon is 22 points: in pixels at the screen's logical resolution.
    const int iconPx = qRound(kIconPoints * d->logicalDpiY() / 72.0);
    for (const WelcomeTip& tip : tips) {
        auto* row = new QWidget(list);
        row->setObjectName(QStringLiteral("welcome-tip-") + tip.icon);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(12);
        auto* icon = new QLabel(row);
        icon->setObjectName(QStringLiteral("welcome-tip-icon"));
        // At 96 dpi iconPx is 22 * 96 / 72 = 29.33, rounded to 29.
        icon->setPixmap(tipIcon(tip.icon, iconPx, d->devicePixelRatioF()));
        // One fixed width for the icons makes the texts of all rows start at the same place.
        icon->setFixedSize(iconPx, iconPx);
        icon->setAlignment(Qt::AlignTop);
        line->addWidget(icon, 0, Qt::AlignTop);
        auto* text = new QLabel(row);
        text->setObjectName(QStringLiteral("welcome-tip-text"));
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        text->setText(norix::tr(tip.text));
        line->addWidget(text, 1);
        rows->addWidget(row);
    }
    rows->addStretch(1);
    scroll->setWidget(list);
    col->addWidget(scroll, 1);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* gotIt = new QPushButton(norix::tr(QStringLiteral("Got it")), d);
    gotIt->setObjectName(QStringLiteral("welcome-got-it"));
    gotIt->setDefault(true);
    gotIt->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: #ffffff; }")
                             .arg(css(QColor::fromRgba(kButtonBlue))));
    QObject::connect(gotIt, &QPushButton::clicked, d, &QDialog::accept);
    buttons->addWidget(gotIt);
    col->addLayout(buttons);

    // Not leaked: the dialog owns it as a child.
    new OutsideTapCloser(d);
    d->resize(440, 460);
    return d;
}

}  // namespace

// Keeps the table's order. A session with only "sales.checkout" gets four tips: language, the two
// sales tips and the bell. One with none of the permissions gets the first and the last.
QList<WelcomeTip> WelcomeTips::tipsFor() {
    QList<WelcomeTip> out;
    for (const TipRow& row : kTips) {
        if (row.permission && !Session::can(QString::fromLatin1(row.permission))) continue;
        out.append({QString::fromLatin1(row.icon), QString::fromUtf8(row.text)});
    }
    return out;
}

QCoro::Task<> WelcomeTips::showOnce(QWidget* context) {
    QPointer<QWidget> asking(context);
    try {
        // A preference that was never stored counts as not seen.
        if (Prefs::getBool(kSeenKey).value_or(false)) co_return;
        // Marked as seen before the dialog opens, so ending the app while it is open does not
        // bring it back. If the mark cannot be stored, nothing is shown, as the tips would
        // otherwise return each time.
        if (!Prefs::setBool(kSeenKey, true)) co_return;
    } catch (const std::exception&) {
        // A failing preference store only costs the tips; the exception does not reach the caller.
        co_return;
    }
    // Covers a null context as well as a view that has been destroyed.
    if (!asking || !isOnScreen(asking)) co_return;

    QDialog* dialog = buildDialog(asking, tipsFor());
    // Built apart from the co_await: a temporary inside it would be destroyed twice.
    QCoro::Task<int> closing = awaitDialog(dialog, {}, DialogShow::Modeless);
    // The task can only be moved, not copied. Its result is dropped, because "Got it" and a press
    // outside need no different handling.
    co_await std::move(closing);
}

}  // namespace norix
