// The checkout's customer: the picker, its loading, and the customer's
// prices and credit.
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "app/screens/selling/checkout_dialog.h"
#include "app/screens/selling/checkout_parts.h"
#include "app/screens/selling/till_colours.h"
#include "app/services/api_service.h"
#include "app/services/formats.h"
#include "app/services/lang.h"
#include "app/services/selling/packs.h"
#include "app/widgets/busy_indicator.h"

namespace norix {

using checkout::plainLabel;

// Row 0 is the walk-in customer and holds no id. The rows after it must stay in the order of
// customers_, because pickCustomer() finds the record by its row.
void CheckoutDialog::buildCustomer(QWidget* content, QVBoxLayout* column) {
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
    // activated is sent for the user's choice only, so refilling the picker in applyCustomers()
    // does not count as picking a customer.
    connect(customers_box_, &QComboBox::activated, this, &CheckoutDialog::pickCustomer);
    pickerRow->addWidget(customers_box_, 1);
    column->addLayout(pickerRow);
    customerInfo_ = plainLabel(QStringLiteral("customer-info"), content);
    customerInfo_->setWordWrap(true);
    column->addWidget(customerInfo_);
}

// While the list loads, the spinner stands in the picker's place. A customer id that is not in the
// list gives customerInfo() nothing to describe.
void CheckoutDialog::refreshCustomer(bool selling, bool idle) {
    customers_box_->setEnabled(idle && !loadingCustomers_);
    customers_box_->setVisible(!loadingCustomers_);
    customersLoading_->setVisible(loadingCustomers_);
    std::optional<Json> chosen;
    for (const auto& c : customers_)
        if (customerId_ && toInt(c, "id") == *customerId_) {
            chosen = c;
            break;
        }
    // A credit sale without its customer cannot go out: told as a warning.
    const bool customerMissing = selling && method_ == QLatin1String("credit") && !customerId_;
    customerInfo_->setText(customerMissing ? norix::tr("Select a customer for credit sale")
                                           : customerInfo(chosen).value_or(QString()));
    customerInfo_->setStyleSheet(
        customerMissing ? QStringLiteral("color: %1;").arg(till::warning().name()) : QString());
    // No empty line between the picker and the discount.
    customerInfo_->setVisible(!customerInfo_->text().isEmpty());
}

void CheckoutDialog::pickCustomer(int index) {
    if (busy_) return;
    // Row 3, for example, is customers_[2]; row 0, or -1 for no row, means walk-in.
    if (index <= 0) {
        customerId_.reset();
        customerName_ = QStringLiteral("Walk-in");
    } else {
        const Json& c = customers_[static_cast<std::size_t>(index - 1)];
        customerId_ = toInt(c, "id");
        customerName_ = toText(c, "name");
    }
    // Prices come before the refresh, which shows the total they lead to.
    customerPrices();
    refresh();
}

// Runs for the walk-in customer too, with nothing chosen. When reprice() returns false the total
// stays as it was; otherwise it is summed again from the lines, so 2 at 1000 and 3 at 500 make
// 3500, and the amount box follows unless an amount was typed.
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

// Keeps the customer already chosen, such as the one the cart came with, if the new list has that
// id; otherwise the sale falls back to the walk-in row.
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
            // The row just added is the last one.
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
    // The dialog may be closed and gone before the answer arrives, so this is tested before any
    // member is used.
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
        // A list that arrives while a sale is being sent is set aside, because applying it could
        // change the customer and the prices under that sale.
        if (busy_)
            pendingCustomers_ = list;
        else
            applyCustomers(*list);
    }
    refresh();
}

}  // namespace norix
