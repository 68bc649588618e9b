#include "app/screens/selling/checkout_dialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "app/screens/selling/lipa_namba_dialog.h"
#include "app/screens/selling/till_colours.h"
#include "app/services/amounts.h"
#include "app/services/api_service.h"
#include "app/services/app_theme.h"
#include "app/services/formats.h"
#include "app/services/lang.h"
#include "app/services/offline/offline_sales.h"
#include "app/services/selling/packs.h"
#include "app/services/session.h"
#include "app/services/tasks.h"
#include "app/widgets/busy_indicator.h"
#include "app/widgets/dialogs.h"
#include "app/widgets/flow_layout.h"
#include "app/widgets/icons.h"
#include "app/widgets/message_bar.h"
#include "app/widgets/outcome_report.h"

namespace norix {

namespace {

// A scanner ends every code with Enter, wherever the focus is: no button of
// the checkout is pressed by Enter (a QDialog would otherwise make the first
// one its default, and a focused one takes Enter as a click).
QPushButton* button(const QString& text, const QString& key, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(key);
    b->setAutoDefault(false);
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

CheckoutDialog::~CheckoutDialog() {
    // The base class hides the dialog as it goes, which moves the focus and
    // ends the amount box's editing: by then nothing of this class may answer.
    disconnect(qApp, nullptr, this, nullptr);
    if (amount_) amount_->disconnect(this);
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

void CheckoutDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Digits typed at once are the cash received, and replace the amount
    // that only follows what is due.
    if (amount_->isVisibleTo(this)) {
        amount_->setFocus(Qt::OtherFocusReason);
        amount_->selectAll();
    }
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

int CheckoutDialog::widthFor(int screenWidth) {
    return screenWidth >= kPadFrom ? 900 : 560;
}

int CheckoutDialog::screenWidth() const {
    if (parentWidget()) return parentWidget()->window()->width();
    const QScreen* s = screen();
    return s ? s->availableGeometry().width() : 1280;
}

bool CheckoutDialog::padShown() const {
    return screenWidth() >= kPadFrom && canSell() && method_ != QLatin1String("credit") &&
           method_ != QLatin1String("lipa_namba") && amounts().remaining() > 0;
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
                       "QPushButton[chip=\"true\"]:disabled { color: %6; }")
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

    auto chip = [this](const QString& text, const QString& key, QWidget* parent) {
        auto* b = button(text, key, parent);
        b->setCheckable(true);
        b->setProperty("chip", true);
        return b;
    };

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
        c->setProperty("method", k);
        keepWholeLabel(c);
        connect(c, &QPushButton::clicked, this, [this, k] { setMethod(k); });
        chips->addWidget(c);
        methodButtons_.append(c);
    }
    for (const auto& [key, name] : kMobileNetworks) {
        const QString k = QString::fromUtf8(key);
        auto* c = chip(QString::fromUtf8(name), QStringLiteral("network-") + k, methods_);
        c->setProperty("network", k);
        keepWholeLabel(c);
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
    new QHBoxLayout(quick_);
    quick_->layout()->setContentsMargins(0, 0, 0, 0);
    column->addWidget(quick_);
    addPayment_ = button(norix::tr("Add this payment and pay the rest another way"),
                         QStringLiteral("add-payment"), content);
    addPayment_->setIcon(icon(QStringLiteral("call_split"), 18, AppTheme::onPrimary()));
    connect(addPayment_, &QPushButton::clicked, this, &CheckoutDialog::addPayment);
    column->addWidget(addPayment_);
    paymentsBox_ = new QWidget(content);
    paymentRows_ = new QVBoxLayout(paymentsBox_);
    paymentRows_->setContentsMargins(0, 0, 0, 0);
    column->addWidget(paymentsBox_);

    column->addWidget(new QLabel(norix::tr("Customer"), content));
    auto* pickerRow = new QHBoxLayout;
    auto* spinner = new BusyIndicator(content);
    spinner->setObjectName(QStringLiteral("customers-loading"));
    spinner->setFixedSize(24, 24);
    customersLoading_ = spinner;
    pickerRow->addWidget(spinner);
    customers_box_ = new QComboBox(content);
    customers_box_->setObjectName(QStringLiteral("customer-picker"));
    customers_box_->addItem(norix::tr("Walk-in Customer"));
    connect(customers_box_, &QComboBox::activated, this, &CheckoutDialog::pickCustomer);
    pickerRow->addWidget(customers_box_, 1);
    column->addLayout(pickerRow);
    customerInfo_ = plainLabel(QStringLiteral("customer-info"), content);
    customerInfo_->setWordWrap(true);
    column->addWidget(customerInfo_);
    column->addWidget(new QLabel(norix::tr("Discount (TZS)"), content));
    discount_ = new QLineEdit(content);
    discount_->setObjectName(QStringLiteral("discount-box"));
    discount_->setPlaceholderText(norix::tr("Discount (TZS)"));
    discount_->setInputMethodHints(Qt::ImhDigitsOnly);
    connect(discount_, &QLineEdit::textEdited, this, [this] {
        syncAmount();
        refresh();
    });
    column->addWidget(discount_);
    column->addStretch();

    pad_ = new QWidget(body_);
    pad_->setObjectName(QStringLiteral("number-pad"));
    auto* grid = new QGridLayout(pad_);
    int index = 0;
    for (const char* key : kPadKeys) {
        const QString k = QString::fromUtf8(key);
        auto* b = button(k, QStringLiteral("pad-") + k, pad_);
        b->setMinimumSize(64, 52);
        if (k == QStringLiteral("⌫")) {
            b->setText(QString());
            b->setIcon(icon(QStringLiteral("backspace"), 24, AppTheme::onPrimary()));
            b->setIconSize(QSize(24, 24));
        }
        QFont f = b->font();
        f.setPointSizeF(f.pointSizeF() * 1.3);
        b->setFont(f);
        connect(b, &QPushButton::clicked, this, [this, k] { pressPad(k); });
        grid->addWidget(b, index / 3, index % 3);
        ++index;
    }
    bodyRow->addWidget(pad_, 0, Qt::AlignTop);
    root->addWidget(body_, 1);

    tiles_ = new QWidget(this);
    auto* tiles = new QHBoxLayout(tiles_);
    tiles->setContentsMargins(0, 0, 0, 0);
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
    change_ = tile(norix::tr("Change:").remove(QLatin1Char(':')), QStringLiteral("change-due"),
                   till::success());
    root->addWidget(tiles_);

    auto* buttons = new QHBoxLayout;
    cancel_ = button(norix::tr("Cancel"), QStringLiteral("checkout-cancel"), this);
    connect(cancel_, &QPushButton::clicked, this, &CheckoutDialog::reject);
    saveQuote_ = button(norix::tr("Save as quotation"), QStringLiteral("save-quote"), this);
    connect(saveQuote_, &QPushButton::clicked, this,
            [this] { startDetached(saveQuote(), QStringLiteral("checkout quotation")); });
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

    const int width = std::min(widthFor(screenWidth()), std::max(320, screenWidth()));
    setMaximumWidth(widthFor(screenWidth()));
    resize(width, parentWidget() ? std::min(680, parentWidget()->window()->height()) : 680);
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
    const bool lipa = method_ == QLatin1String("lipa_namba");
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
    phone_->setPlaceholderText(azam ? norix::tr("Customer phone (required)")
                                    : norix::tr("Customer phone (optional)"));
    phone_->setEnabled(idle);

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
        auto* remove =
            button(QString(), QStringLiteral("remove-payment-") + QString::number(index), row);
        remove->setIcon(icon(QStringLiteral("close"), 18, till::danger()));
        remove->setFlat(true);
        remove->setToolTip(norix::tr("Remove"));
        remove->setEnabled(idle);
        connect(remove, &QPushButton::clicked, this, [this, index] { removePayment(index); });
        layout->addWidget(remove);
        paymentRows_->addWidget(row);
        row->show();
        ++index;
    }

    customers_box_->setEnabled(idle && !loadingCustomers_);
    customers_box_->setVisible(!loadingCustomers_);
    customersLoading_->setVisible(loadingCustomers_);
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
    // No empty line between the picker and the discount.
    customerInfo_->setVisible(!customerInfo_->text().isEmpty());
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
    completeSpinner_->setVisible(busy_);
    complete_->setText(busy_ ? QString()
                             : (Session::can(QStringLiteral("sales.checkout"))
                                    ? norix::tr("Complete Sale")
                                    : norix::tr("Save Quote")));
    complete_->setEnabled(idle);
}

void CheckoutDialog::syncAmount() {
    if (amountTyped_) return;
    const double left = amounts().remaining();
    amount_->setText(left > 0 ? plainAmount(left) : QString());
    amountShown_ = amount_->text();
}

bool CheckoutDialog::amountMeant(const QString& text) {
    CheckoutAmounts a = amounts();
    a.typed = typedAmount(text);
    const std::optional<QString> refused = changeRefused(a.change());
    if (refused) showMessage(*refused);
    return !refused;
}

void CheckoutDialog::amountEdited(const QString& text) {
    if (!amountTyping_) amountTyping_ = AmountTyping{amountShown_, amountTyped_};
    // The rest of a refused code is dropped too, so no part of it stays as
    // an amount; taking characters away is the cashier correcting it.
    const bool restOfRefused = amountTyping_->refused && text.size() >= amountShown_.size();
    if (restOfRefused || !amountMeant(text)) {
        amountTyping_->refused = true;
        amount_->setText(amountTyping_->text);
        amountShown_ = amountTyping_->text;
        amountTyped_ = amountTyping_->typed;
        refresh();
        return;
    }
    amountTyping_->refused = false;
    amountShown_ = text;
    amountTyped_ = true;
    refresh();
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
    amountShown_ = text;
    amountTyped_ = true;
    refresh();
}

void CheckoutDialog::pressPad(const QString& key) {
    if (busy_) return;
    const QString typed = padKey(amount_->text(), amountTyped_, key);
    if (amountMeant(typed)) setAmountTyped(typed);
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

void CheckoutDialog::showMessage(const QString& text, std::chrono::milliseconds duration) {
    // Over the dialog's body, so the tiles and buttons stay in reach.
    MessageBarOptions options;
    options.error = true;
    options.duration = duration.count() > 0 ? duration : std::chrono::milliseconds(4000);
    options.replaceShowing = true;
    MessageBarHost::forWindow(body_)->show(text, options);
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
    for (const auto& line : items_) sale.lines.push_back(line);
    if (selling && method_ == QLatin1String("lipa_namba")) {
        sale.lipaProvider = chosenLipa(lipaProvider_, lipaProviders_);
        sale.lipaPhone = phone_->text().trimmed();
        sale.lipaNetwork = lipaNetwork_;
    }
    if (selling) {
        SaleChecks checks;
        checks.boxes = {method_, mobileNetwork_, amount_->text(), reference_->text()};
        checks.amounts = amounts();
        checks.customerId = customerId_;
        checks.lipaProvider = chosenLipa(lipaProvider_, lipaProviders_);
        checks.lipaPhone = phone_->text();
        auto gathered = gatherPayments(checks);
        if (auto* refused = std::get_if<PaymentRefused>(&gathered)) {
            showMessage(refused->message);
            co_return;
        }
        sale.payments = std::get<Json>(gathered);
    }
    // The reference belongs to the sale as it was last sent. When that try's
    // outcome is unknown the back-end may hold it: a changed sale under the
    // same reference would be answered with the earlier booking, so it goes
    // out as a new sale, and only once the cashier knows.
    if (changedSinceUnknownTry(sale)) {
        const bool asNew = co_await confirmNewSale();
        if (!self || !asNew) co_return;
        if (busy_) co_return;
        CartStore::renewReference(!selling);
    }
    sale.clientRef = cartClientRef(!selling);
    // From here on the sale is fixed: only `sale` is read.
    setBusy(true);
    SupervisorAsk ask = [self](QString message) -> QCoro::Task<std::optional<Json>> {
        if (!self) co_return std::nullopt;
        co_return co_await self->askSupervisor(message);
    };
    // The main window outlives the screens: a 401 elsewhere may replace them,
    // and this dialog with them, while the sale is on its way. A sale booked
    // or saved by then still leaves the till, so it is not sold a second
    // time, and the cashier is told where it went.
    QPointer<QWidget> mainWindow(parentWidget() ? parentWidget()->window() : nullptr);
    const bool tillCart = &items_ == &CartStore::items();
    auto keptWithoutDialog = [mainWindow, tillCart](const ReceiptRecord& receipt) {
        if (tillCart) CartStore::clear();
        if (!mainWindow) return;
        OutcomeReport(mainWindow)
            .showOnMainWindow(trf("Sale recorded: :v1", {toText(receipt, "invoice_number")}));
    };
    const PostOutcome out = co_await postSale(sale, ask);
    // Also when the dialog is gone: the cart's reference stays with what the
    // back-end may hold.
    keepTrace(sale, out);
    if (!self) {
        if (out.kind == PostOutcome::Kind::Queued) keptWithoutDialog(out.receipt);
        if (out.kind == PostOutcome::Kind::Posted)
            keptWithoutDialog(receiptFrom(sale, out.answer, std::nullopt));
        co_return;
    }
    switch (out.kind) {
        case PostOutcome::Kind::Posted: {
            // The sale is booked: the checkout stays busy while the charge is
            // awaited, and completes whatever the charge becomes.
            std::optional<QString> lipaStatus;
            const Json& charge = field(out.answer, "lipa_namba");
            if (charge.is_object()) {
                const LipaCharge copy = charge;
                lipaStatus = co_await LipaNambaDialog::run(this, copy, std::chrono::seconds(4));
                if (!self) {
                    keptWithoutDialog(receiptFrom(sale, out.answer, lipaStatus));
                    co_return;
                }
            }
            setBusy(false);
            outcome_ = Json{{"action", "complete"},
                            {"sold", sale.selling},
                            {"invoice", receiptFrom(sale, out.answer, lipaStatus)}};
            startDetached(OfflineSales::sync(), QStringLiteral("sale queue upload"));
            accept();
            break;
        }
        case PostOutcome::Kind::Queued:
            setBusy(false);
            outcome_ =
                Json{{"action", "complete"}, {"sold", sale.selling}, {"invoice", out.receipt}};
            accept();
            break;
        case PostOutcome::Kind::Declined:
            setBusy(false);
            break;
        case PostOutcome::Kind::Refused:
            setBusy(false);
            showMessage(out.message, std::chrono::seconds(6));
            break;
        case PostOutcome::Kind::Failed:
            setBusy(false);
            showMessage(out.message);
            break;
    }
}

QCoro::Task<bool> CheckoutDialog::confirmNewSale() {
    DialogRequest request;
    request.title = QStringLiteral("Send as a new sale?");
    request.message = QStringLiteral(
        "The earlier try of this sale may have been recorded: no answer came back. The changed "
        "sale will be a new sale with its own receipt. If the earlier one was recorded, it stays "
        "recorded and can be voided from the sales history.");
    request.confirmLabel = QStringLiteral("Send as a new sale");
    request.confirmKey = QStringLiteral("confirm-new-sale");
    request.enterConfirms = false;
    co_return co_await confirmRequest(this, request);
}

QCoro::Task<std::optional<Json>> CheckoutDialog::askSupervisor(QString message) {
    auto* dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("supervisor-dialog"));
    dialog->setWindowTitle(norix::tr("Supervisor approval"));
    auto* layout = new QFormLayout(dialog);
    auto* text = new QLabel(message, dialog);
    text->setObjectName(QStringLiteral("supervisor-message"));
    text->setTextFormat(Qt::PlainText);
    text->setStyleSheet(QStringLiteral("color: %1;").arg(till::warning().name()));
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
    // Enter after the PIN approves; it never cancels.
    approve->setDefault(true);
    cancel->setAutoDefault(false);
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
