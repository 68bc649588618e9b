/*
 * Puts the checkout window together and keeps what it shows in step with the sale. run() opens the
 * dialog, waits for it to close and returns its outcome. Handlers change the members or the input
 * boxes and then call refresh(), which works the amounts out anew and sets the texts, the
 * visibility and what is enabled. While busy_ is set the inputs are disabled and the dialog
 * refuses to close, so nothing changes under a sale on its way.
 */
#include "app/screens/selling/checkout_dialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/screens/selling/checkout_parts.h"
#include "app/screens/selling/till_colours.h"
#include "app/services/amounts.h"
#include "app/services/app_theme.h"
#include "app/services/formats.h"
#include "app/services/lang.h"
#include "app/services/session.h"
#include "app/services/tasks.h"
#include "app/widgets/busy_indicator.h"
#include "app/widgets/dialogs.h"
#include "app/widgets/icons.h"

namespace norix {

using checkout::button;
using checkout::plainLabel;

// The order matters: amounts() reads the discount and amount boxes, so build() comes before
// syncAmount(), and refresh() then shows the amount filled in. The customers are loaded last,
// since their arrival refills the picker and refreshes a finished dialog.
CheckoutDialog::CheckoutDialog(CartLines& items, double total, std::optional<qint64> quoteId,
                               std::optional<qint64> customerId, QWidget* parent)
    : QDialog(parent), items_(items), quoteId_(quoteId), customerId_(customerId), total_(total) {
    setObjectName(QStringLiteral("checkout-dialog"));
    setWindowTitle(norix::tr("Checkout"));
    build();
    syncAmount();
    refresh();
    startDetached(loadCustomers(), QStringLiteral("checkout customers"));
}

CheckoutDialog::~CheckoutDialog() {
    // The base class hides the dialog as it goes, which moves the focus and
    // ends the amount box's editing: by then nothing of this class may answer.
    disconnect(qApp, nullptr, this, nullptr);
    // Qt itself would cut these connections only in the QObject destructor, when amountTyping_ and
    // the other members that the handlers use are already gone.
    if (amount_) amount_->disconnect(this);
}

// The cart is taken by reference across the wait, so the caller must keep it alive until the task
// has finished.
QCoro::Task<std::optional<Json>> CheckoutDialog::run(QWidget* parent, CartLines& items,
                                                     double total, std::optional<qint64> quoteId,
                                                     std::optional<qint64> customerId) {
    auto* dialog = new CheckoutDialog(items, total, quoteId, customerId, parent);
    std::optional<Json> result;
    // The outcome is read in the callback, while the dialog still exists. The result it writes to
    // lives in this coroutine and so outlasts the wait.
    auto read = [dialog, &result](int) { result = dialog->outcome(); };
    co_await awaitDialog(dialog, read);
    co_return result;
}

// The Cancel button, the cross in the title row and the Escape key all end up here, so this one
// test holds them all back while a sale is being sent.
void CheckoutDialog::reject() {
    if (busy_) return;
    QDialog::reject();
}

void CheckoutDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Digits typed at once are the cash received, and replace the amount
    // that only follows what is due.
    if (amount_->isVisibleTo(this)) {
        amount_->setFocus(Qt::OtherFocusReason);
        amount_->selectAll();
    }
}

// Closing the window from its frame arrives here first and needs its own refusal.
void CheckoutDialog::closeEvent(QCloseEvent* event) {
    if (busy_) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

bool CheckoutDialog::canSell() const {
    return Session::can(QStringLiteral("sales.checkout")) && !quoteMode_;
}

// A fresh copy on each call, taken from the boxes as they stand. A discount that cannot be read
// counts as 0. Callers may alter the copy to try something out, as amountMeant() does with the
// typed amount.
CheckoutAmounts CheckoutDialog::amounts() const {
    CheckoutAmounts a;
    a.total = total_;
    a.discount = readDiscount(discount_->text(), total_).value_or(0);
    a.payments = payments_;
    a.method = method_;
    a.typed = typedAmount(amount_->text());
    return a;
}

// The wider size makes room for the number pad, so it starts at the same width as padShown().
int CheckoutDialog::widthFor(int screenWidth) {
    return screenWidth >= kPadFrom ? 900 : 560;
}

// Measures the window behind the dialog, not the dialog itself, so the dialog's own size has no
// say in whether the pad is shown. Without a parent the screen is measured, and 1280 is assumed
// when there is none.
int CheckoutDialog::screenWidth() const {
    if (parentWidget()) return parentWidget()->window()->width();
    const QScreen* s = screen();
    return s ? s->availableGeometry().width() : 1280;
}

void CheckoutDialog::build() {
    // Every colour comes from the theme, so the dark checkout reads as well
    // as the light one.
    const ColorScheme scheme = norixTheme(AppTheme::dark()).scheme;
    setStyleSheet(
        QStringLiteral("QPushButton[chip=\"true\"] { padding: 6px 12px; border: 1px solid %1;"
                       " border-radius: 14px; background: %2; color: %3; }"
                       "QPushButton[chip=\"true\"]:checked { background: %4; color: %5;"
                       " border-color: %4; }"
                       "QPushButton[chip=\"true\"]:disabled { color: %6; }"
                       // While the sale is on its way (a supervisor asked, the
                       // back-end awaited) the amount being sent stays in sight:
                       // a closed field keeps its outline and its figure.
                       "QLineEdit#pay-amount:disabled { border: 1px solid %1; color: %3; }")
            .arg(till::css(scheme.outline), till::css(AppTheme::panel()), till::css(till::ink()),
                 till::css(AppTheme::primary()), till::css(AppTheme::onPrimary()),
                 till::css(till::muted())));
    auto* root = new QVBoxLayout(this);
    auto* title = new QHBoxLayout;
    auto* heading = new QLabel(norix::tr("Checkout"), this);
    QFont headingFont = heading->font();
    headingFont.setPointSizeF(headingFont.pointSizeF() * 1.4);
    headingFont.setBold(true);
    heading->setFont(headingFont);
    title->addWidget(heading);
    title->addStretch();
    close_ = button(QString(), QStringLiteral("checkout-close"), this);
    close_->setIcon(icon(QStringLiteral("close"), 20, till::muted()));
    close_->setFlat(true);
    close_->setToolTip(norix::tr("Cancel"));
    connect(close_, &QPushButton::clicked, this, &CheckoutDialog::reject);
    title->addWidget(close_);
    root->addLayout(title);

    auto* totalBox = new QFrame(this);
    totalBox->setObjectName(QStringLiteral("pay-total-box"));
    // The frame is named by its key so that the background stays on the box, while the second rule
    // colours the labels inside it.
    totalBox->setStyleSheet(
        QStringLiteral("#pay-total-box { background: %1; border-radius: 10px; }"
                       "#pay-total-box QLabel { color: %2; }")
            .arg(till::css(scheme.primaryContainer), till::css(scheme.onPrimaryContainer)));
    auto* totalColumn = new QVBoxLayout(totalBox);
    totalColumn->addWidget(new QLabel(norix::tr("Total to pay"), totalBox));
    totalLabel_ = plainLabel(QStringLiteral("pay-total"), totalBox);
    QFont big = totalLabel_->font();
    big.setPointSizeF(big.pointSizeF() * 2);
    big.setBold(true);
    totalLabel_->setFont(big);
    subtotalLabel_ = plainLabel(QStringLiteral("pay-subtotal"), totalBox);
    totalColumn->addWidget(totalLabel_);
    totalColumn->addWidget(subtotalLabel_);
    root->addWidget(totalBox);

    body_ = new QWidget(this);
    body_->setObjectName(QStringLiteral("checkout-body"));
    auto* bodyRow = new QHBoxLayout(body_);
    bodyRow->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(body_);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The rows wrap to the column's width; on the dialog's own background.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    // Tight, so that little of the column is left to scroll to when the
    // methods take two rows.
    column->setContentsMargins(9, 2, 9, 2);
    column->setSpacing(6);
    scroll->setWidget(content);
    // (setWidget turns it on.)
    content->setAutoFillBackground(false);
    bodyRow->addWidget(scroll, 1);

    // The order of these calls is the order down the column. Each one creates widgets that
    // refresh() uses without testing for null, so all of them must have run before the first
    // refresh.
    buildMethods(content, column);
    buildAmountBox(content, column);
    buildPaymentRows(content, column);
    buildCustomer(content, column);
    column->addWidget(new QLabel(norix::tr("Discount (TZS)"), content));
    discount_ = new QLineEdit(content);
    discount_->setObjectName(QStringLiteral("discount-box"));
    discount_->setPlaceholderText(norix::tr("Discount (TZS)"));
    discount_->setInputMethodHints(Qt::ImhDigitsOnly);
    // The amount is brought in line first, because refresh() reads it back from the box to work
    // out the change and what is still due.
    connect(discount_, &QLineEdit::textEdited, this, [this] {
        syncAmount();
        refresh();
    });
    column->addWidget(discount_);
    column->addStretch();

    // The pad sits beside the scroll area and not in it, so it stays in reach while the column
    // scrolls.
    bodyRow->addWidget(buildPad(body_), 0, Qt::AlignTop);
    root->addWidget(body_, 1);

    tiles_ = new QWidget(this);
    auto* tiles = new QHBoxLayout(tiles_);
    tiles->setContentsMargins(0, 0, 0, 0);
    // Makes one captioned figure and returns its value label for refresh() to fill. The frame is
    // named after the label, paid-now-tile around paid-now for instance. An invalid colour leaves
    // the value in the tile's own text colour; a valid one wins, because a widget's own style
    // sheet goes before its parent's.
    auto tile = [this, tiles](const QString& caption, const QString& key, const QColor& colour) {
        auto* box = new QFrame(tiles_);
        box->setObjectName(key + QStringLiteral("-tile"));
        box->setStyleSheet(
            QStringLiteral("#%1 { background: %2; border-radius: 8px; } #%1 QLabel { color: %3; }")
                .arg(box->objectName(), till::css(till::tint()), till::css(till::ink())));
        auto* c = new QVBoxLayout(box);
        c->addWidget(new QLabel(caption, box));
        auto* value = plainLabel(key, box);
        QFont f = value->font();
        f.setBold(true);
        f.setPointSizeF(f.pointSizeF() * 1.2);
        value->setFont(f);
        if (colour.isValid()) value->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
        c->addWidget(value);
        tiles->addWidget(box, 1);
        return value;
    };
    paidNow_ = tile(norix::tr("Paid"), QStringLiteral("paid-now"), QColor());
    stillDue_ = tile(norix::tr("Still to pay"), QStringLiteral("still-due"), till::warning());
    // Uses the translation that exists for the caption with a colon and takes the colon off.
    change_ = tile(norix::tr("Change:").remove(QLatin1Char(':')), QStringLiteral("change-due"),
                   till::success());
    root->addWidget(tiles_);

    auto* buttons = new QHBoxLayout;
    cancel_ = button(norix::tr("Cancel"), QStringLiteral("checkout-cancel"), this);
    setButtonRole(cancel_, ButtonRole::Quiet);
    connect(cancel_, &QPushButton::clicked, this, &CheckoutDialog::reject);
    saveQuote_ = button(norix::tr("Save as quotation"), QStringLiteral("save-quote"), this);
    setButtonRole(saveQuote_, ButtonRole::Other);
    connect(saveQuote_, &QPushButton::clicked, this,
            [this] { startDetached(saveQuote(), QStringLiteral("checkout quotation")); });
    // Created without a text, because refresh() chooses it by the user's rights and by busy_.
    complete_ = button(QString(), QStringLiteral("complete-sale"), this);
    complete_->setMinimumSize(180, 44);
    QFont strong = complete_->font();
    strong.setBold(true);
    complete_->setFont(strong);
    complete_->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 8px;"
                       " padding: 0 18px; }"
                       "QPushButton:disabled { %3 }")
            .arg(AppTheme::primary().name(), AppTheme::onPrimary().name(),
                 till::disabledButtonCss()));
    // The spinner lies inside the button. refresh() clears the button's text while busy_ is set,
    // so the two do not overlap, and the minimum size keeps the button from shrinking when its
    // text goes.
    auto* spinnerRow = new QHBoxLayout(complete_);
    spinnerRow->setContentsMargins(0, 0, 0, 0);
    auto* small = new BusyIndicator(complete_);
    small->setObjectName(QStringLiteral("complete-spinner"));
    small->setFixedSize(22, 22);
    small->setColor(till::muted());
    spinnerRow->addWidget(small, 0, Qt::AlignCenter);
    completeSpinner_ = small;
    connect(complete_, &QPushButton::clicked, this,
            [this] { startDetached(completeSale(), QStringLiteral("checkout sale")); });
    buttons->addWidget(cancel_);
    buttons->addStretch();
    buttons->addWidget(saveQuote_);
    buttons->addWidget(complete_);
    root->addLayout(buttons);

    // Fits the dialog to a narrow window but starts no narrower than 320. With a preferred width
    // of 560, a window of 500 gives 500 and one of 300 gives 320. The height is at most 680, or
    // less when the parent window is lower.
    const int width = std::min(widthFor(screenWidth()), std::max(320, screenWidth()));
    setMaximumWidth(widthFor(screenWidth()));
    resize(width, parentWidget() ? std::min(680, parentWidget()->window()->height()) : 680);
}

// Has to follow every change to the sale's state, as nothing here updates by itself. One copy of
// the amounts serves the total, the amount box and the tiles, so they agree with each other.
void CheckoutDialog::refresh() {
    const CheckoutAmounts a = amounts();
    const bool selling = canSell();
    const bool idle = !busy_;
    totalLabel_->setText(tsh(a.grandTotal()));
    // The breakdown is only of use with a discount; without one it would repeat the total above
    // it.
    subtotalLabel_->setVisible(a.discount > 0);
    subtotalLabel_->setText(norix::tr("Subtotal:") + QLatin1Char(' ') + tsh(total_) +
                            QStringLiteral("   ") + norix::tr("Discount:") + QLatin1Char(' ') +
                            tsh(a.discount));
    refreshMethods(selling, idle);
    // Whether the amount box is in use is settled here and handed to the payment rows, so this
    // call comes before theirs.
    const bool boxes = refreshAmountBox(a, selling, idle);
    refreshPaymentRows(selling, idle, boxes);

    refreshCustomer(selling, idle);
    discount_->setEnabled(idle);

    tiles_->setVisible(selling);
    paidNow_->setText(tsh(a.paidNow()));
    stillDue_->setText(tsh(a.stillDue()));
    change_->setText(tsh(a.change()));

    close_->setEnabled(idle);
    cancel_->setEnabled(idle);
    // A checkout opened from a quotation already has its quoteId_, so it is not offered for saving
    // as another one.
    const bool mayQuote = Session::can(QStringLiteral("sales.checkout")) &&
                          Session::can(QStringLiteral("sales.quote")) && !quoteId_;
    saveQuote_->setVisible(mayQuote);
    saveQuote_->setEnabled(idle);
    completeSpinner_->setVisible(busy_);
    // The text goes by the right to check out, but the button starts completeSale() in either
    // case.
    complete_->setText(busy_ ? QString()
                             : (Session::can(QStringLiteral("sales.checkout"))
                                    ? norix::tr("Complete Sale")
                                    : norix::tr("Save Quote")));
    complete_->setEnabled(idle);
}

}  // namespace norix
