#include "app/screens/selling/checkout_dialog.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app/screens/selling/lipa_namba_dialog.h"
#include "app/services/api_service.h"
#include "app/services/formats.h"
#include "app/services/lang.h"
#include "app/services/offline/offline_sales.h"
#include "app/services/selling/packs.h"
#include "app/services/session.h"
#include "app/services/tasks.h"
#include "app/widgets/dialogs.h"

namespace norix {

namespace {

QPushButton* button(const QString& text, const QString& key, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(key);
    return b;
}

// The theme's least button width lets a row squeeze a button below its
// text; a payment chip keeps room for its whole label (Swahili labels are
// longer), and the dialog grows instead.
void keepWholeLabel(QPushButton* b) {
    b->ensurePolished();
    b->setMinimumWidth(b->sizeHint().width());
}

QLabel* plainLabel(const QString& key, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setObjectName(key);
    l->setTextFormat(Qt::PlainText);
    return l;
}

}  // namespace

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

QCoro::Task<std::optional<Json>> CheckoutDialog::run(QWidget* parent, CartLines& items,
                                                     double total, std::optional<qint64> quoteId,
                                                     std::optional<qint64> customerId) {
    auto* dialog = new CheckoutDialog(items, total, quoteId, customerId, parent);
    std::optional<Json> result;
    auto read = [dialog, &result](int) { result = dialog->outcome(); };
    co_await awaitDialog(dialog, read);
    co_return result;
}

void CheckoutDialog::reject() {
    if (busy_) return;
    QDialog::reject();
}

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

CheckoutAmounts CheckoutDialog::amounts() const {
    CheckoutAmounts a;
    a.total = total_;
    a.discount = readDiscount(discount_->text(), total_).value_or(0);
    a.payments = payments_;
    a.method = method_;
    a.typed = typedAmount(amount_->text());
    return a;
}

void CheckoutDialog::build() {
    auto* root = new QVBoxLayout(this);
    auto* title = new QHBoxLayout;
    title->addWidget(new QLabel(norix::tr("Checkout"), this));
    title->addStretch();
    close_ = button(QStringLiteral("×"), QStringLiteral("checkout-close"), this);
    close_->setToolTip(norix::tr("Cancel"));
    connect(close_, &QPushButton::clicked, this, &CheckoutDialog::reject);
    title->addWidget(close_);
    root->addLayout(title);

    root->addWidget(new QLabel(norix::tr("Total to pay"), this));
    totalLabel_ = plainLabel(QStringLiteral("pay-total"), this);
    subtotalLabel_ = plainLabel(QStringLiteral("pay-subtotal"), this);
    root->addWidget(totalLabel_);
    root->addWidget(subtotalLabel_);

    methods_ = new QWidget(this);
    auto* chipRows = new QVBoxLayout(methods_);
    chipRows->setContentsMargins(0, 0, 0, 0);
    auto* chips = new QHBoxLayout;
    // The networks of mobile money get a row of their own under the methods.
    auto* networks = new QHBoxLayout;
    chipRows->addLayout(chips);
    chipRows->addLayout(networks);
    for (const auto& [key, label] : kPaymentMethods) {
        const QString k = QString::fromUtf8(key);
        // Lipa Namba needs the provider's waiting dialog, which this till
        // does not offer yet.
        if (k == QLatin1String("lipa_namba")) continue;
        auto* chip =
            button(norix::tr(QString::fromUtf8(label)), QStringLiteral("method-") + k, methods_);
        chip->setCheckable(true);
        chip->setProperty("method", k);
        keepWholeLabel(chip);
        connect(chip, &QPushButton::clicked, this, [this, k] { setMethod(k); });
        chips->addWidget(chip);
        methodButtons_.append(chip);
    }
    for (const auto& [key, name] : kMobileNetworks) {
        const QString k = QString::fromUtf8(key);
        auto* chip = button(QString::fromUtf8(name), QStringLiteral("network-") + k, methods_);
        chip->setCheckable(true);
        chip->setProperty("network", k);
        keepWholeLabel(chip);
        connect(chip, &QPushButton::clicked, this, [this, k] {
            mobileNetwork_ = k;
            refresh();
        });
        networks->addWidget(chip);
        methodButtons_.append(chip);
    }
    root->addWidget(methods_);

    reference_ = new QLineEdit(this);
    reference_->setObjectName(QStringLiteral("pay-reference"));
    root->addWidget(reference_);
    amount_ = new QLineEdit(this);
    amount_->setObjectName(QStringLiteral("pay-amount"));
    amount_->setPlaceholderText(norix::tr("Amount received (TZS)"));
    amount_->setAlignment(Qt::AlignRight);
    connect(amount_, &QLineEdit::textEdited, this, [this] {
        amountTyped_ = true;
        refresh();
    });
    root->addWidget(amount_);
    quick_ = new QWidget(this);
    new QHBoxLayout(quick_);
    root->addWidget(quick_);
    addPayment_ = button(norix::tr("Add this payment and pay the rest another way"),
                         QStringLiteral("add-payment"), this);
    connect(addPayment_, &QPushButton::clicked, this, &CheckoutDialog::addPayment);
    root->addWidget(addPayment_);
    paymentsBox_ = new QWidget(this);
    paymentRows_ = new QVBoxLayout(paymentsBox_);
    root->addWidget(paymentsBox_);

    root->addWidget(new QLabel(norix::tr("Customer"), this));
    customers_box_ = new QComboBox(this);
    customers_box_->setObjectName(QStringLiteral("customer-picker"));
    customers_box_->addItem(norix::tr("Walk-in Customer"));
    connect(customers_box_, &QComboBox::activated, this, &CheckoutDialog::pickCustomer);
    root->addWidget(customers_box_);
    customerInfo_ = plainLabel(QStringLiteral("customer-info"), this);
    root->addWidget(customerInfo_);
    discount_ = new QLineEdit(this);
    discount_->setObjectName(QStringLiteral("discount-box"));
    discount_->setPlaceholderText(norix::tr("Discount (TZS)"));
    connect(discount_, &QLineEdit::textEdited, this, [this] {
        syncAmount();
        refresh();
    });
    root->addWidget(discount_);

    tiles_ = new QWidget(this);
    auto* tiles = new QHBoxLayout(tiles_);
    paidNow_ = plainLabel(QStringLiteral("paid-now"), tiles_);
    stillDue_ = plainLabel(QStringLiteral("still-due"), tiles_);
    change_ = plainLabel(QStringLiteral("change-due"), tiles_);
    tiles->addWidget(new QLabel(norix::tr("Paid"), tiles_));
    tiles->addWidget(paidNow_);
    tiles->addWidget(new QLabel(norix::tr("Still to pay"), tiles_));
    tiles->addWidget(stillDue_);
    tiles->addWidget(new QLabel(norix::tr("Change:").remove(QLatin1Char(':')), tiles_));
    tiles->addWidget(change_);
    root->addWidget(tiles_);

    message_ = plainLabel(QStringLiteral("checkout-message"), this);
    message_->setStyleSheet(QStringLiteral("color: #c62828;"));
    message_->setWordWrap(true);
    message_->hide();
    root->addWidget(message_);

    auto* buttons = new QHBoxLayout;
    cancel_ = button(norix::tr("Cancel"), QStringLiteral("checkout-cancel"), this);
    connect(cancel_, &QPushButton::clicked, this, &CheckoutDialog::reject);
    saveQuote_ = button(norix::tr("Save as quotation"), QStringLiteral("save-quote"), this);
    connect(saveQuote_, &QPushButton::clicked, this,
            [this] { startDetached(saveQuote(), QStringLiteral("checkout quotation")); });
    complete_ = button(QString(), QStringLiteral("complete-sale"), this);
    connect(complete_, &QPushButton::clicked, this,
            [this] { startDetached(completeSale(), QStringLiteral("checkout sale")); });
    buttons->addWidget(cancel_);
    buttons->addWidget(saveQuote_);
    buttons->addWidget(complete_);
    root->addLayout(buttons);
}

void CheckoutDialog::refresh() {
    const CheckoutAmounts a = amounts();
    const bool selling = canSell();
    const bool idle = !busy_;
    totalLabel_->setText(tsh(a.grandTotal()));
    subtotalLabel_->setVisible(a.discount > 0);
    subtotalLabel_->setText(norix::tr("Subtotal:") + QLatin1Char(' ') + tsh(total_) +
                            QStringLiteral("   ") + norix::tr("Discount:") + QLatin1Char(' ') +
                            tsh(a.discount));
    methods_->setVisible(selling);
    for (auto* chip : methodButtons_) {
        const QString m = chip->property("method").toString();
        if (!m.isEmpty()) {
            chip->setChecked(m == method_);
            chip->setEnabled(idle && !(m == QLatin1String("credit") && !payments_.empty()));
        } else {
            const QString n = chip->property("network").toString();
            chip->setVisible(method_ == QLatin1String("mobile_money"));
            chip->setChecked(n == mobileNetwork_);
            chip->setEnabled(idle);
        }
    }
    const bool due = a.remaining() > 0;
    const bool boxes = selling && due && method_ != QLatin1String("credit");
    reference_->setVisible(selling && due && needsReference(method_));
    reference_->setPlaceholderText(referenceLabel(method_, mobileNetwork_));
    reference_->setEnabled(idle);
    amount_->setVisible(boxes);
    amount_->setEnabled(idle);
    quick_->setVisible(boxes && method_ == QLatin1String("cash"));
    auto* quickLayout = quick_->layout();
    while (auto* item = quickLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (quick_->isVisibleTo(this)) {
        auto* exact = button(norix::tr("Exact"), QStringLiteral("quick-exact"), quick_);
        connect(exact, &QPushButton::clicked, this,
                [this] { setAmountTyped(plainAmount(amounts().remaining())); });
        quickLayout->addWidget(exact);
        for (double note : quickCashNotes(a.remaining())) {
            auto* b = button(qty(Json(note)),
                             QStringLiteral("quick-") + QString::number(static_cast<qint64>(note)),
                             quick_);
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
        auto* remove = button(QStringLiteral("×"),
                              QStringLiteral("remove-payment-") + QString::number(index), row);
        remove->setToolTip(norix::tr("Remove"));
        remove->setEnabled(idle);
        connect(remove, &QPushButton::clicked, this, [this, index] { removePayment(index); });
        layout->addWidget(remove);
        paymentRows_->addWidget(row);
        row->show();
        ++index;
    }

    customers_box_->setEnabled(idle && !loadingCustomers_);
    std::optional<Json> chosen;
    for (const auto& c : customers_)
        if (customerId_ && toInt(c, "id") == *customerId_) {
            chosen = c;
            break;
        }
    if (selling && method_ == QLatin1String("credit")) {
        customerInfo_->setText(customerId_ ? customerInfo(chosen).value_or(QString())
                                           : norix::tr("Select a customer for credit sale"));
    } else {
        customerInfo_->setText(customerInfo(chosen).value_or(QString()));
    }
    discount_->setEnabled(idle);

    tiles_->setVisible(selling);
    paidNow_->setText(tsh(a.paidNow()));
    stillDue_->setText(tsh(a.stillDue()));
    change_->setText(tsh(a.change()));

    close_->setEnabled(idle);
    cancel_->setEnabled(idle);
    const bool mayQuote = Session::can(QStringLiteral("sales.checkout")) &&
                          Session::can(QStringLiteral("sales.quote")) && !quoteId_;
    saveQuote_->setVisible(mayQuote);
    saveQuote_->setEnabled(idle);
    complete_->setText(busy_ ? QStringLiteral("…")
                             : (Session::can(QStringLiteral("sales.checkout"))
                                    ? norix::tr("Complete Sale")
                                    : norix::tr("Save Quote")));
    complete_->setEnabled(idle);
}

void CheckoutDialog::syncAmount() {
    if (amountTyped_) return;
    const double left = amounts().remaining();
    amount_->setText(left > 0 ? plainAmount(left) : QString());
}

void CheckoutDialog::setMethod(const QString& method) {
    if (busy_) return;
    method_ = method;
    amountTyped_ = false;
    syncAmount();
    refresh();
}

void CheckoutDialog::setAmountTyped(const QString& text) {
    if (busy_) return;
    amount_->setText(text);
    amountTyped_ = true;
    refresh();
}

void CheckoutDialog::addPayment() {
    if (busy_) return;
    // The box only follows what is due: adding that as cash would record cash
    // nobody handed over.
    if (method_ == QLatin1String("cash") && !amountTyped_) return;
    const double left = amounts().remaining();
    if (left <= 0) return;
    PaymentBoxes boxes{method_, mobileNetwork_, amount_->text(), reference_->text()};
    auto current = currentPayment(boxes, left);
    if (auto* refused = std::get_if<PaymentRefused>(&current)) {
        showMessage(refused->message);
        return;
    }
    auto* entry = std::get_if<PaymentEntry>(&current);
    if (!entry) return;
    payments_.push_back(*entry);
    reference_->clear();
    method_ = QStringLiteral("cash");
    amountTyped_ = false;
    syncAmount();
    refresh();
}

void CheckoutDialog::removePayment(int index) {
    if (busy_ || index < 0 || index >= static_cast<int>(payments_.size())) return;
    payments_.erase(payments_.begin() + index);
    amountTyped_ = false;
    syncAmount();
    refresh();
}

void CheckoutDialog::pickCustomer(int index) {
    if (busy_) return;
    if (index <= 0) {
        customerId_.reset();
        customerName_ = QStringLiteral("Walk-in");
    } else {
        const Json& c = customers_[static_cast<std::size_t>(index - 1)];
        customerId_ = toInt(c, "id");
        customerName_ = toText(c, "name");
    }
    customerPrices();
    refresh();
}

void CheckoutDialog::customerPrices() {
    std::optional<Json> chosen;
    for (const auto& c : customers_)
        if (customerId_ && toInt(c, "id") == *customerId_) {
            chosen = c;
            break;
        }
    if (!reprice(items_, chosen)) return;
    double sum = 0;
    for (const auto& line : items_) sum += toNum(line, "price") * toNum(line, "qty");
    total_ = sum;
    syncAmount();
}

void CheckoutDialog::applyCustomers(const Json& list) {
    customers_ = list;
    customers_box_->clear();
    customers_box_->addItem(norix::tr("Walk-in Customer"));
    int selected = 0;
    bool found = false;
    for (const auto& c : customers_) {
        customers_box_->addItem(
            trf(":v1 (Limit: :v2)", {toText(c, "name"), tsh(field(c, "credit_limit"))}));
        if (customerId_ && toInt(c, "id") == *customerId_) {
            selected = customers_box_->count() - 1;
            customerName_ = toText(c, "name");
            found = true;
        }
    }
    if (!found) customerId_.reset();
    customers_box_->setCurrentIndex(selected);
    customerPrices();
    refresh();
}

QCoro::Task<> CheckoutDialog::loadCustomers() {
    QPointer<CheckoutDialog> self(this);
    std::optional<Json> list;
    try {
        const Json answer = co_await ApiService::getCustomers();
        // A refusal that still decodes carries no list: the cart's customer stays.
        if (field(answer, "data").is_array()) list = field(answer, "data");
    } catch (const std::exception&) {
    }
    if (!self) co_return;
    loadingCustomers_ = false;
    if (list) {
        if (busy_)
            pendingCustomers_ = list;
        else
            applyCustomers(*list);
    }
    refresh();
}

void CheckoutDialog::showMessage(const QString& text) {
    message_->setText(text);
    message_->show();
    QPointer<QLabel> label(message_);
    QTimer::singleShot(4000, message_, [label, text] {
        if (label && label->text() == text) label->hide();
    });
}

void CheckoutDialog::setBusy(bool busy) {
    busy_ = busy;
    if (!busy_ && pendingCustomers_) {
        const Json list = *pendingCustomers_;
        pendingCustomers_.reset();
        applyCustomers(list);
    }
    refresh();
}

QCoro::Task<> CheckoutDialog::saveQuote() {
    if (busy_) co_return;
    QPointer<CheckoutDialog> self(this);
    quoteMode_ = true;
    co_await completeSale();
    if (self) {
        quoteMode_ = false;
        refresh();
    }
}

QCoro::Task<> CheckoutDialog::completeSale() {
    if (busy_) co_return;
    QPointer<CheckoutDialog> self(this);
    const bool selling = canSell();
    const QString problem = discountProblem(discount_->text(), total_);
    if (!problem.isEmpty()) {
        showMessage(problem);
        co_return;
    }
    SaleAttempt sale;
    sale.selling = selling;
    sale.method = method_;
    sale.customerId = customerId_;
    sale.customerName = customerId_ ? customerName_ : QStringLiteral("Walk-in");
    sale.total = total_;
    sale.discount = amounts().discount;
    sale.quoteId = quoteId_;
    sale.mayDiscount = Session::can(QStringLiteral("sales.discount"));
    sale.clientRef = cartClientRef(!selling);
    for (const auto& line : items_) sale.lines.push_back(line);
    if (selling) {
        SaleChecks checks;
        checks.boxes = {method_, mobileNetwork_, amount_->text(), reference_->text()};
        checks.amounts = amounts();
        checks.customerId = customerId_;
        auto gathered = gatherPayments(checks);
        if (auto* refused = std::get_if<PaymentRefused>(&gathered)) {
            showMessage(refused->message);
            co_return;
        }
        sale.payments = std::get<Json>(gathered);
    }
    // From here on the sale is fixed: only `sale` is read.
    setBusy(true);
    SupervisorAsk ask = [self](QString message) -> QCoro::Task<std::optional<Json>> {
        if (!self) co_return std::nullopt;
        co_return co_await self->askSupervisor(message);
    };
    const PostOutcome out = co_await postSale(sale, ask);
    if (!self) co_return;
    setBusy(false);
    switch (out.kind) {
        case PostOutcome::Kind::Posted: {
            std::optional<QString> lipaStatus;
            const Json& charge = field(out.answer, "lipa_namba");
            if (charge.is_object()) {
                const LipaCharge copy = charge;
                lipaStatus = co_await LipaNambaDialog::run(this, copy, std::chrono::seconds(4));
                if (!self) co_return;
            }
            outcome_ = Json{{"action", "complete"},
                            {"sold", sale.selling},
                            {"invoice", receiptFrom(sale, out.answer, lipaStatus)}};
            startDetached(OfflineSales::sync(), QStringLiteral("sale queue upload"));
            accept();
            break;
        }
        case PostOutcome::Kind::Queued:
            outcome_ =
                Json{{"action", "complete"}, {"sold", sale.selling}, {"invoice", out.receipt}};
            accept();
            break;
        case PostOutcome::Kind::Declined:
            break;
        case PostOutcome::Kind::Refused: {
            showMessage(out.message);
            break;
        }
        case PostOutcome::Kind::Failed:
            showMessage(out.message);
            break;
    }
}

QCoro::Task<std::optional<Json>> CheckoutDialog::askSupervisor(QString message) {
    auto* dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("supervisor-dialog"));
    dialog->setWindowTitle(norix::tr("Supervisor approval"));
    auto* layout = new QFormLayout(dialog);
    auto* text = new QLabel(message, dialog);
    text->setObjectName(QStringLiteral("supervisor-message"));
    text->setTextFormat(Qt::PlainText);
    text->setStyleSheet(QStringLiteral("color: #ef6c00;"));
    layout->addRow(text);
    auto* email = new QLineEdit(dialog);
    email->setObjectName(QStringLiteral("supervisor-email"));
    auto* pin = new QLineEdit(dialog);
    pin->setObjectName(QStringLiteral("supervisor-pin"));
    pin->setEchoMode(QLineEdit::Password);
    layout->addRow(norix::tr("Supervisor email"), email);
    layout->addRow(norix::tr("PIN"), pin);
    auto* cancel = button(norix::tr("Cancel"), QStringLiteral("supervisor-cancel"), dialog);
    auto* approve = button(norix::tr("Approve"), QStringLiteral("supervisor-approve"), dialog);
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    connect(approve, &QPushButton::clicked, dialog, &QDialog::accept);
    layout->addRow(cancel, approve);
    std::optional<Json> approval;
    auto read = [&approval, email, pin](int result) {
        if (result == QDialog::Accepted)
            approval = Json{{"email", email->text().trimmed().toStdString()},
                            {"pin", pin->text().trimmed().toStdString()}};
    };
    co_await awaitDialog(dialog, read);
    co_return approval;
}

}  // namespace norix
