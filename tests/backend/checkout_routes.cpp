/*
 * Answers sale posts, charge polls and the customer list from one CheckoutShop. A sale runs
 * through the repeat check, the approval check and the credit check before it is numbered and
 * stored, and a charge it opens is then polled by id. The handlers share the shop through a
 * shared_ptr, which keeps it alive as long as a route holds it, and lock its mutex for the whole
 * request.
 */
#include "tests/backend/checkout_routes.h"

namespace norix::testing {

namespace {

// Two items at 3500 with a discount of 500 give 2 * 3500 - 500 = 6500.
double grandTotalOf(const Json& body) {
    double sum = 0;
    for (const auto& item : listOf(body, "items"))
        sum += toNum(item, "qty") * toNum(item, "unit_price");
    return sum - toNum(body, "discount_amount");
}

Answer postInvoice(CheckoutShop& shop, const RecordedRequest& request) {
    const Json body = request.json();
    std::lock_guard lock(shop.mutex);
    const std::string ref = toText(body, "client_ref").toStdString();
    // Comes before the checks below, so a repeat gets the stored answer with 200 instead of 201
    // and needs no second approval. An empty reference is not looked up.
    if (auto it = shop.booked.find(ref); !ref.empty() && it != shop.booked.end())
        return Answer::json(200, it->second);
    const double grand = grandTotalOf(body);
    const bool quotation = toText(body, "invoice_type") == QLatin1String("proforma");
    // Strictly above: with the default limit a sale of exactly 100000 passes without a supervisor.
    if (!quotation && grand > shop.approvalAbove) {
        const Json& approval = field(body, "approval");
        if (approval.is_null())
            return Answer::json(403, {{"message", "Sales above the limit need a supervisor."},
                                      {"needs_approval", "supervisor"}});
        if (toText(approval, "email").toStdString() != shop.supervisorEmail ||
            toText(approval, "pin").toStdString() != shop.supervisorPin)
            return Answer::json(
                403, {{"message", "Wrong supervisor PIN."}, {"needs_approval", "supervisor"}});
    }
    if (toText(body, "invoice_type") == QLatin1String("credit")) {
        for (const auto& c : listOf(shop.customers)) {
            if (toInt(c, "id") != toInt(body, "customer_id")) continue;
            const double limit = toNum(c, "credit_limit");
            // A limit of zero or less means no limit. With 150000 owed and a limit of 200000, a
            // sale of 50000 passes and one of 50001 is refused.
            if (limit > 0 && toNum(c, "outstanding_balance") + grand > limit)
                return Answer::json(422, {{"message", "Credit limit exceeded."}});
        }
    }
    // Taken after the refusals, so a refused post uses up no number. Quotations and sales share
    // the counter: QUO-1 can be followed by INV-2.
    const int number = shop.nextNumber++;
    // Change counts payments by any method, "tendered" just the cash: 10000 in cash for 6500 gives
    // 3500 back.
    double cash = 0, paid = 0;
    for (const auto& p : listOf(body, "payments")) {
        paid += toNum(p, "amount");
        if (toText(p, "method") == QLatin1String("cash")) cash += toNum(p, "amount");
    }
    Json answer = {{"invoice",
                    {{"id", number},
                     {"invoice_no", (quotation ? "QUO-" : "INV-") + std::to_string(number)},
                     {"created_at", "2026-03-07T09:05:00Z"},
                     {"subtotal", grand + toNum(body, "discount_amount")},
                     {"discount_total", toNum(body, "discount_amount")},
                     {"tax_total", 0},
                     {"grand_total", grand}}},
                   {"receipt", {{"business_name", "Duka la Mama"}, {"fiscal_status", "signed"}}},
                   {"tendered", cash},
                   {"change_due", paid - grand > 0 ? paid - grand : 0}};
    if (isPresent(body, "lipa")) {
        const Json& lipa = field(body, "lipa");
        Json charge = {{"id", 500 + number},
                       {"status", "pending"},
                       {"pay_code", "123456"},
                       {"amount", grand},
                       {"provider", field(lipa, "provider")}};
        // Selcom gives a code and a link; AzamPay pushes a request to the phone.
        if (toText(lipa, "provider") == QLatin1String("selcom"))
            charge["pay_url"] = "https://pay.example.tz/c/" + std::to_string(500 + number);
        if (isPresent(lipa, "phone")) charge["phone"] = field(lipa, "phone");
        answer["lipa_namba"] = charge;
    }
    shop.booked[ref] = answer;
    shop.bookedBodies.push_back(body);
    return Answer::json(201, answer);
}

Answer chargeStatus(CheckoutShop& shop, const RecordedRequest& request) {
    std::lock_guard lock(shop.mutex);
    const std::string& path = request.path;
    const int id = std::stoi(path.substr(path.rfind('/') + 1));
    // The count before this poll: with lipaPendingPolls at 1 the first poll sees 0 and answers
    // "pending", the second sees 1 and gets the outcome.
    const int seen = shop.polls[id]++;
    const std::string status = seen < shop.lipaPendingPolls ? "pending" : shop.lipaOutcome;
    return Answer::json(200, {{"id", id}, {"status", status}});
}

}  // namespace

RouteHandler checkoutSaleHandler(const std::shared_ptr<CheckoutShop>& shop) {
    return [shop](const RecordedRequest& r) { return postInvoice(*shop, r); };
}

void installCheckoutRoutes(TestBackend& backend, const std::shared_ptr<CheckoutShop>& shop) {
    backend.handle("POST", "/pos/invoices", checkoutSaleHandler(shop));
    backend.handle("GET", "/pos/gateway-charges/*",
                   [shop](const RecordedRequest& r) { return chargeStatus(*shop, r); });
    backend.handle("GET", "/customers", [shop](const RecordedRequest&) {
        std::lock_guard lock(shop->mutex);
        return Answer::json(200, {{"data", shop->customers}});
    });
}

}  // namespace norix::testing
