// The checkout's payment methods, the Lipa Namba box and the list of
// payments already added to a split sale.
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/screens/selling/checkout_dialog.h"
#include "app/screens/selling/checkout_parts.h"
#include "app/screens/selling/till_colours.h"
#include "app/services/app_theme.h"
#include "app/services/formats.h"
#include "app/services/lang.h"
#include "app/services/session.h"
#include "app/widgets/flow_layout.h"
#include "app/widgets/icons.h"

namespace norix {

using checkout::button;
using checkout::chip;
using checkout::keepWholeLabel;
using checkout::plainLabel;

// Builds each chip once; from then on refreshMethods only shows, checks and enables them. A chip
// carries its key as a dynamic property ("method", "network", "provider" or "lipaNetwork"), and
// refreshMethods tells the kinds apart by which property is set. The chips are appended to
// methodButtons_ and lipaChips_, so a second call would list them twice.
void CheckoutDialog::buildMethods(QWidget* content, QVBoxLayout* column) {
    lipaProviders_.clear();
    for (const auto& p : listOf(Session::user().value(), "lipa_providers"))
        lipaProviders_.append(toText(p));

    methods_ = new QWidget(content);
    auto* methodRows = new QVBoxLayout(methods_);
    methodRows->setContentsMargins(0, 0, 0, 0);
    // Wrapped, not squeezed: each chip keeps its whole label.
    auto* chips = new FlowLayout;
    auto* networks = new FlowLayout;
    methodRows->addLayout(chips);
    methodRows->addLayout(networks);
    for (const auto& [key, label] : kPaymentMethods) {
        const QString k = QString::fromUtf8(key);
        // Lipa Namba is offered only to a business with a provider.
        if (k == QLatin1String("lipa_namba") && lipaProviders_.isEmpty()) continue;
        auto* c =
            chip(norix::tr(QString::fromUtf8(label)), QStringLiteral("method-") + k, methods_);
        // Network chips lack this property, which sends them to the other branch in refreshMethods
        // although both kinds share methodButtons_.
        c->setProperty("method", k);
        keepWholeLabel(c);
        // k is captured by value because it ends with this turn of the loop, while the click comes
        // much later.
        connect(c, &QPushButton::clicked, this, [this, k] { setMethod(k); });
        chips->addWidget(c);
        methodButtons_.append(c);
    }
    for (const auto& [key, name] : kMobileNetworks) {
        const QString k = QString::fromUtf8(key);
        auto* c = chip(QString::fromUtf8(name), QStringLiteral("network-") + k, methods_);
        c->setProperty("network", k);
        keepWholeLabel(c);
        // Unlike setMethod, a change of network keeps a typed amount: the method stays the same,
        // so amountTyped_ is left alone.
        connect(c, &QPushButton::clicked, this, [this, k] {
            mobileNetwork_ = k;
            refresh();
        });
        networks->addWidget(c);
        methodButtons_.append(c);
    }
    column->addWidget(methods_);

    lipaBox_ = new QWidget(content);
    auto* lipa = new QVBoxLayout(lipaBox_);
    lipa->setContentsMargins(0, 0, 0, 0);
    auto* providerRow = new FlowLayout;
    lipa->addLayout(providerRow);
    // With a single provider there is nothing to choose, so no chip is built and lipaProvider_ is
    // left as it is; chosenLipa settles which provider counts.
    if (lipaProviders_.size() >= 2) {
        for (const QString& p : lipaProviders_) {
            auto* c = chip(providerName(p), QStringLiteral("lipa-provider-") + p, lipaBox_);
            c->setProperty("provider", p);
            connect(c, &QPushButton::clicked, this, [this, p] {
                lipaProvider_ = p;
                refresh();
            });
            providerRow->addWidget(c);
            lipaChips_.append(c);
        }
    }
    phone_ = new QLineEdit(lipaBox_);
    phone_->setObjectName(QStringLiteral("lipa-phone"));
    phone_->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    lipa->addWidget(phone_);
    auto* azamRow = new FlowLayout;
    lipa->addLayout(azamRow);
    // Built whatever the providers are; refreshMethods shows these chips only while the chosen
    // provider is azampay.
    for (const char* name : kAzamNetworks) {
        const QString n = QString::fromUtf8(name);
        auto* c = chip(n, QStringLiteral("lipa-network-") + n, lipaBox_);
        c->setProperty("lipaNetwork", n);
        connect(c, &QPushButton::clicked, this, [this, n] {
            lipaNetwork_ = n;
            refresh();
        });
        azamRow->addWidget(c);
        lipaChips_.append(c);
    }
    auto* note = plainLabel(QStringLiteral("lipa-note"), lipaBox_);
    note->setWordWrap(true);
    note->setText(
        norix::tr("The sale is marked paid only after the provider confirms the payment."));
    lipa->addWidget(note);
    column->addWidget(lipaBox_);
}

// Makes only the button and an empty box. The rows themselves come from refreshPaymentRows, which
// fills paymentRows_ from payments_.
void CheckoutDialog::buildPaymentRows(QWidget* content, QVBoxLayout* column) {
    addPayment_ = button(norix::tr("Add this payment and pay the rest another way"),
                         QStringLiteral("add-payment"), content);
    addPayment_->setIcon(icon(QStringLiteral("call_split"), 18, AppTheme::onPrimary()));
    connect(addPayment_, &QPushButton::clicked, this, &CheckoutDialog::addPayment);
    column->addWidget(addPayment_);
    paymentsBox_ = new QWidget(content);
    paymentRows_ = new QVBoxLayout(paymentsBox_);
    paymentRows_->setContentsMargins(0, 0, 0, 0);
    column->addWidget(paymentsBox_);
}

// Brings the chips and the Lipa Namba box in line with method_, mobileNetwork_, lipaProvider_ and
// lipaNetwork_. It changes none of these, so it can run after any change of state.
void CheckoutDialog::refreshMethods(bool selling, bool idle) {
    methods_->setVisible(selling);
    for (auto* chip : methodButtons_) {
        const QString m = chip->property("method").toString();
        if (!m.isEmpty()) {
            chip->setChecked(m == method_);
            // Credit cannot be picked once part of the sale is paid: with one cash payment in
            // payments_ the credit chip is disabled while the other methods follow idle. Removing
            // the last payment lifts this again.
            chip->setEnabled(idle && !(m == QLatin1String("credit") && !payments_.empty()));
        } else {
            const QString n = chip->property("network").toString();
            chip->setVisible(method_ == QLatin1String("mobile_money"));
            chip->setChecked(n == mobileNetwork_);
            chip->setEnabled(idle);
        }
    }
    const bool lipa = method_ == QLatin1String("lipa_namba");
    // completeSale makes the same chosenLipa call, so the chip checked here is the provider the
    // sale is sent with. Comparing with lipaProvider_ directly could leave the two apart.
    const QString provider = chosenLipa(lipaProvider_, lipaProviders_);
    const bool azam = provider == QLatin1String("azampay");
    lipaBox_->setVisible(selling && lipa);
    for (auto* chip : lipaChips_) {
        const QString p = chip->property("provider").toString();
        if (!p.isEmpty()) {
            chip->setChecked(p == provider);
        } else {
            chip->setVisible(azam);
            chip->setChecked(chip->property("lipaNetwork").toString() == lipaNetwork_);
        }
        chip->setEnabled(idle);
    }
    // Only the hint changes here; the number itself is handed to gatherPayments when the sale is
    // completed.
    phone_->setPlaceholderText(azam ? norix::tr("Customer phone (required)")
                                    : norix::tr("Customer phone (optional)"));
    phone_->setEnabled(idle);
}

// Rebuilds the rows from payments_ on each call instead of patching them, because a row's key and
// its remove button both hold its position in the array. With payments 0, 1 and 2, removing 0
// turns the old 1 and 2 into 0 and 1.
void CheckoutDialog::refreshPaymentRows(bool selling, bool idle, bool boxes) {
    addPayment_->setVisible(boxes);
    addPayment_->setEnabled(idle);

    while (auto* item = paymentRows_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    paymentsBox_->setVisible(selling && !payments_.empty());
    int index = 0;
    for (const auto& p : payments_) {
        auto* row = new QWidget(paymentsBox_);
        auto* layout = new QHBoxLayout(row);
        QString text = methodLabel(toText(p, "method"));
        if (isPresent(p, "reference_no")) text += QStringLiteral(" · ") + toText(p, "reference_no");
        auto* label = new QLabel(text, row);
        label->setTextFormat(Qt::PlainText);
        layout->addWidget(label);
        layout->addWidget(new QLabel(tsh(field(p, "amount")), row));
        auto* remove =
            button(QString(), QStringLiteral("remove-payment-") + QString::number(index), row);
        remove->setIcon(icon(QStringLiteral("close"), 18, till::danger()));
        remove->setFlat(true);
        remove->setToolTip(norix::tr("Remove"));
        remove->setEnabled(idle);
        // Captures the position by value: index goes on counting, and a reference to it would
        // dangle once this method returns.
        connect(remove, &QPushButton::clicked, this, [this, index] { removePayment(index); });
        layout->addWidget(remove);
        paymentRows_->addWidget(row);
        // A child created under a parent that is already visible starts out hidden, so the row is
        // shown explicitly.
        row->show();
        ++index;
    }
}

// A typed amount belonged to the method being left. The flag is cleared before syncAmount so that
// the box is worked out as untyped, and refresh comes last to show the result.
void CheckoutDialog::setMethod(const QString& method) {
    if (busy_) return;
    method_ = method;
    amountTyped_ = false;
    syncAmount();
    refresh();
}

// Turns what the boxes hold into one entry of payments_ and readies them for the next part of a
// split sale. Each early return leaves payments_, the method and the boxes untouched.
void CheckoutDialog::addPayment() {
    if (busy_) return;
    // The box only follows what is due: adding that as cash would record cash
    // nobody handed over.
    if (method_ == QLatin1String("cash") && !amountTyped_) return;
    // The amount still open is the limit handed to currentPayment; at zero or below there is
    // nothing to split and the press has no effect.
    const double left = amounts().remaining();
    if (left <= 0) return;
    PaymentBoxes boxes{method_, mobileNetwork_, amount_->text(), reference_->text()};
    // The answer has several forms: a refusal is shown to the cashier, an entry is added, and
    // anything else ends the call without a message.
    auto current = currentPayment(boxes, left);
    if (auto* refused = std::get_if<PaymentRefused>(&current)) {
        showMessage(refused->message);
        return;
    }
    auto* entry = std::get_if<PaymentEntry>(&current);
    if (!entry) return;
    // The entry must be in payments_ before syncAmount, which would otherwise work from the rest
    // as it was before this payment. The next part starts as untyped cash, so a second press
    // straight away stops at the cash check above and adds nothing.
    payments_.push_back(*entry);
    reference_->clear();
    method_ = QStringLiteral("cash");
    amountTyped_ = false;
    syncAmount();
    refresh();
}

// Takes one payment back out and lets the amount box follow what is due again; the chosen method
// and the reference stay as they are.
void CheckoutDialog::removePayment(int index) {
    // Erasing at or past the end is not allowed, so the position is checked first: with two
    // payments 0 and 1 pass, while -1 and 2 return.
    if (busy_ || index < 0 || index >= static_cast<int>(payments_.size())) return;
    payments_.erase(payments_.begin() + index);
    amountTyped_ = false;
    syncAmount();
    refresh();
}

}  // namespace norix
