// The checkout's hand-over to posting: the sale as sent, its outcome, the
// quotation, and the questions asked on the way.
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include "app/screens/selling/checkout_dialog.h"
#include "app/screens/selling/lipa_namba_dialog.h"
#include "app/screens/selling/till_colours.h"
#include "app/services/formats.h"
#include "app/services/lang.h"
#include "app/services/offline/offline_sales.h"
#include "app/services/session.h"
#include "app/services/tasks.h"
#include "app/widgets/dialogs.h"
#include "app/widgets/message_bar.h"
#include "app/widgets/outcome_report.h"

namespace norix {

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

}  // namespace norix
