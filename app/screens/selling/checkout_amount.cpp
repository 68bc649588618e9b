// The checkout's amount received: the reference and amount boxes, the quick
// cash buttons and the number pad, and the rules of typing an amount.
#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/screens/selling/checkout_dialog.h"
#include "app/screens/selling/checkout_parts.h"
#include "app/services/amounts.h"
#include "app/services/app_theme.h"
#include "app/services/formats.h"
#include "app/services/lang.h"
#include "app/services/readable_colours.h"
#include "app/widgets/icons.h"

namespace norix {

using checkout::button;

// Creates the widgets only; refreshAmountBox() decides what is shown and enabled. amounts() reads
// amount_, so this must have run before anything asks for the amounts.
void CheckoutDialog::buildAmountBox(QWidget* content, QVBoxLayout* column) {
    reference_ = new QLineEdit(content);
    reference_->setObjectName(QStringLiteral("pay-reference"));
    column->addWidget(reference_);
    amountCaption_ = new QLabel(norix::tr("Amount received (TZS)"), content);
    column->addWidget(amountCaption_);
    amount_ = new QLineEdit(content);
    amount_->setObjectName(QStringLiteral("pay-amount"));
    amount_->setPlaceholderText(norix::tr("Amount received (TZS)"));
    amount_->setAlignment(Qt::AlignRight);
    amount_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    QFont amountFont = amount_->font();
    amountFont.setPointSizeF(amountFont.pointSizeF() * 1.3);
    amount_->setFont(amountFont);
    // textEdited comes from the cashier's own editing and not from setText(), so the amounts put
    // in by syncAmount(), the pad and the quick buttons do not come back through amountEdited().
    connect(amount_, &QLineEdit::textEdited, this, &CheckoutDialog::amountEdited);
    // Enter, or the focus moving on, ends a typing. After a refused code the
    // amount put back is selected, so the cashier's own figure replaces it.
    connect(amount_, &QLineEdit::editingFinished, this, [this] {
        if (amountTyping_ && amountTyping_->refused) amount_->selectAll();
        amountTyping_.reset();
    });
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* from, QWidget* to) {
        if (from == amount_ || to == amount_) amountTyping_.reset();
    });
    column->addWidget(amount_);
    quick_ = new QWidget(content);
    // The layout installs itself on quick_, which owns it. It stays empty until a refresh fills
    // it.
    new QHBoxLayout(quick_);
    quick_->layout()->setContentsMargins(0, 0, 0, 0);
    column->addWidget(quick_);
}

QWidget* CheckoutDialog::buildPad(QWidget* parent) {
    pad_ = new QWidget(parent);
    pad_->setObjectName(QStringLiteral("number-pad"));
    auto* grid = new QGridLayout(pad_);
    int index = 0;
    for (const char* key : kPadKeys) {
        const QString k = QString::fromUtf8(key);
        auto* b = button(k, QStringLiteral("pad-") + k, pad_);
        // Keys, not actions: outlined, so Complete Sale stays the one fill.
        setButtonRole(b, ButtonRole::Other);
        b->setMinimumSize(64, 52);
        // Only the face changes to an icon. The object name and the key handed to pressPad() keep
        // the character itself.
        if (k == QStringLiteral("⌫")) {
            b->setText(QString());
            b->setIcon(icon(QStringLiteral("backspace"), 24, readablePrimary()));
            b->setIconSize(QSize(24, 24));
        }
        QFont f = b->font();
        f.setPointSizeF(f.pointSizeF() * 1.3);
        b->setFont(f);
        connect(b, &QPushButton::clicked, this, [this, k] { pressPad(k); });
        // Three keys to a row: the key at index 4 lands in row 1, column 1, both counted from 0.
        grid->addWidget(b, index / 3, index % 3);
        ++index;
    }
    return pad_;
}

// Returns whether the amount box is in use, which refresh() passes on to the payment rows. The
// reference box follows needsReference() and not this result, so it can be shown where the amount
// box is hidden.
bool CheckoutDialog::refreshAmountBox(const CheckoutAmounts& a, bool selling, bool idle) {
    const bool lipa = method_ == QLatin1String("lipa_namba");
    const bool due = a.remaining() > 0;
    const bool boxes = selling && due && method_ != QLatin1String("credit") && !lipa;
    reference_->setVisible(selling && due && needsReference(method_));
    reference_->setPlaceholderText(referenceLabel(method_, mobileNetwork_));
    reference_->setEnabled(idle);
    amount_->setVisible(boxes);
    amountCaption_->setVisible(boxes);
    amount_->setEnabled(idle);
    pad_->setVisible(padShown());
    for (auto* key : pad_->findChildren<QPushButton*>()) key->setEnabled(idle);
    quick_->setVisible(boxes && method_ == QLatin1String("cash"));
    auto* quickLayout = quick_->layout();
    while (auto* item = quickLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // isVisibleTo() tells whether the row would show once the dialog does. A plain isVisible() is
    // false during the constructor's refresh, and the first buttons would be missing.
    if (quick_->isVisibleTo(this)) {
        auto* exact = button(norix::tr("Exact"), QStringLiteral("quick-exact"), quick_);
        setButtonRole(exact, ButtonRole::Other);
        // The amount due is worked out when the button is pressed, not when it is made.
        connect(exact, &QPushButton::clicked, this,
                [this] { setAmountTyped(plainAmount(amounts().remaining())); });
        quickLayout->addWidget(exact);
        for (double note : quickCashNotes(a.remaining())) {
            auto* b = button(qty(Json(note)),
                             QStringLiteral("quick-") + QString::number(static_cast<qint64>(note)),
                             quick_);
            setButtonRole(b, ButtonRole::Other);
            connect(b, &QPushButton::clicked, this,
                    [this, note] { setAmountTyped(plainAmount(note)); });
            quickLayout->addWidget(b);
        }
        // Shown at once, not when the layout gets round to it, so a click
        // right after a redraw finds them.
        for (int i = 0; i < quickLayout->count(); ++i) {
            quickLayout->itemAt(i)->widget()->setEnabled(idle);
            quickLayout->itemAt(i)->widget()->show();
        }
    }
    return boxes;
}

// Shown under the same conditions as the amount box, and only when the window is wide enough to
// hold the pad beside the column.
bool CheckoutDialog::padShown() const {
    return screenWidth() >= kPadFrom && canSell() && method_ != QLatin1String("credit") &&
           method_ != QLatin1String("lipa_namba") && amounts().remaining() > 0;
}

// Lets the amount follow what is due until the cashier gives one. From then on amountTyped_ keeps
// a new discount or customer price from overwriting that figure.
void CheckoutDialog::syncAmount() {
    if (amountTyped_) return;
    const double left = amounts().remaining();
    amount_->setText(left > 0 ? plainAmount(left) : QString());
    amountShown_ = amount_->text();
}

// Tries the text on a copy of the amounts, so a refused one has changed nothing yet; the only
// effect is the message.
bool CheckoutDialog::amountMeant(const QString& text) {
    CheckoutAmounts a = amounts();
    a.typed = typedAmount(text);
    const std::optional<QString> refused = changeRefused(a.change());
    if (refused) showMessage(*refused);
    return !refused;
}

// The first edit of a typing saves the text shown before it, and a refusal goes back to that. Say
// the box held 5000 and a scanned code is refused partway: 5000 returns, and the next digit makes
// 50006, five characters against four, so it is dropped unchecked. Backspace gives 500, which is
// shorter, so it is judged afresh and can be accepted.
void CheckoutDialog::amountEdited(const QString& text) {
    if (!amountTyping_) amountTyping_ = AmountTyping{amountShown_, amountTyped_};
    // The rest of a refused code is dropped too, so no part of it stays as
    // an amount; taking characters away is the cashier correcting it.
    const bool restOfRefused = amountTyping_->refused && text.size() >= amountShown_.size();
    if (restOfRefused || !amountMeant(text)) {
        amountTyping_->refused = true;
        amount_->setText(amountTyping_->text);
        amountShown_ = amountTyping_->text;
        // The flag goes back with the text: an amount that merely followed what is due goes on
        // following it.
        amountTyped_ = amountTyping_->typed;
        refresh();
        return;
    }
    amountTyping_->refused = false;
    amountShown_ = text;
    amountTyped_ = true;
    refresh();
}

// Does not check the change itself; pressPad() does that before it calls here.
void CheckoutDialog::setAmountTyped(const QString& text) {
    if (busy_) return;
    amount_->setText(text);
    amountShown_ = text;
    amountTyped_ = true;
    refresh();
}

// The new text is worked out and checked before the box is touched, so a refused key needs no
// undoing.
void CheckoutDialog::pressPad(const QString& key) {
    if (busy_) return;
    const QString typed = padKey(amount_->text(), amountTyped_, key);
    if (amountMeant(typed)) setAmountTyped(typed);
}

}  // namespace norix
