// The demo shop's settings, password reset, sales and catalogue routes.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/backend/demo_shop.h"
#include "tests/backend/demo_shop_util.h"

namespace norix {

using namespace demo;

// Answers the settings, password reset, sale, charge and catalogue requests from data held in
// memory. A posted sale passes the permission and discount checks, is booked by bookSaleLocked,
// and may then open a payment charge, which chargeStatus later turns to confirmed. charges_ holds
// the charges and chargeOfSale_ leads from a sale to its charge, so a repeated post finds the same
// one. Apart from the password reset, which reads no shop data, the handlers take mutex_ before
// they check who asks, and openChargeLocked relies on its caller holding it.
Answer DemoShop::forgotPassword(const RecordedRequest& req) {
    const Json body = req.json();
    const std::string email = body.is_object() ? trimmed(textOf(body.value("email", Json()))) : "";
    if (email.empty()) return validationError("email", "The email field is required.");
    if (email.find('@') == std::string::npos)
        return validationError("email", "The email must be a valid email address.");
    // The same answer for every address, so the form does not tell who has an account.
    return Answer::json(200, Json{{"message", "We have emailed your password reset link."}});
}

Answer DemoShop::settings(const RecordedRequest& req) {
    std::lock_guard lock(mutex_);
    const auto who = bearer(req);
    if (!who) return unauthenticated();
    const Json& business = businesses_.at(who->tenant);
    return Answer::json(200, Json{{"business_name", business.at("name")},
                                  {"brand_color", business.at("brand_color")},
                                  {"currency", "TZS"},
                                  {"offline_max_hours", who->tenant == 1 ? 72 : 48}});
}

Answer DemoShop::postSale(const RecordedRequest& req) {
    std::lock_guard lock(mutex_);
    const auto who = bearer(req);
    if (!who) return unauthenticated();
    const Json body = req.json();
    if (!body.is_object()) return validationError("items", "Add at least one item.");
    const Json& user = who->user->record;
    if (!holds(user, "sales.checkout") && !holds(user, "sales.quote"))
        return Answer::json(403, Json{{"message", "You may not record sales."}});
    const Json items = body.value("items", Json::array());
    if (!items.is_array() || items.empty())
        return validationError("items", "Add at least one item.");

    // A repeat of a booked sale is answered with that sale, whoever asks and
    // whatever it carries now.
    const std::string ref = textOf(body.value("client_ref", Json()));
    // Counted before the discount check, so a post refused for want of approval counts as well,
    // while one refused above for its items does not.
    if (!ref.empty()) ++postsByRef_[ref];
    const bool repeat = !ref.empty() && salesByRef_.count(ref) > 0;
    // A repeat skips the check, since its sale is already booked. Amounts up to 0.005 count as no
    // discount, so what rounding leaves does not call for a supervisor: 0.004 passes, 0.01 does
    // not.
    if (!repeat && numberOf(body.value("discount_amount", Json(0))) > 0.005 &&
        !holds(user, "sales.discount") && !body.contains("approval"))
        return Answer::json(422, Json{{"message", "A supervisor must approve this discount."},
                                      {"needs_approval", "discount"}});

    // booking.created tells a new sale from a repeat and decides the message, the status code and
    // whether a charge may open.
    const Booking booking = bookSaleLocked(body);
    const Json& sale = booking.sale;
    const Json& business = businesses_.at(who->tenant);
    const std::string number = textOf(sale.at("invoice_no"));
    Json receipt = {
        {"business_name", business.at("name")}, {"tin", "100-200-300"}, {"vrn", "40-012345-A"}};
    // A quotation sells nothing, so the tax authority never registers it.
    if (sale.value("invoice_type", Json()) != "proforma") {
        receipt["fiscal_status"] = "issued";
        // Drops the first four characters of the invoice number: INV-000007 gives RCT-000007 and
        // DEMO000007V. A number shorter than four characters would make substr throw.
        receipt["fiscal_receipt_no"] = "RCT-" + number.substr(4);
        receipt["fiscal_verification_code"] = "DEMO" + number.substr(4) + "V";
    }
    Json answer = {{"message", booking.created ? "Sale recorded" : "Sale already recorded"},
                   {"invoice", sale},
                   {"receipt", receipt},
                   {"tendered", sale.at("tendered")},
                   {"change_due", sale.at("change_due")}};
    const long saleId = sale.at("id").get<long>();
    // Only a newly booked sale opens a charge, otherwise a resent post would ask for the money
    // twice. Quotations and bodies without a lipa object open none.
    if (booking.created && sale.value("invoice_type", Json()) != "proforma" &&
        body.value("lipa", Json()).is_object())
        openChargeLocked(who->tenant, body, sale);
    // A repeat of the sale is told the same charge, as it stands now.
    if (const auto it = chargeOfSale_.find(saleId); it != chargeOfSale_.end())
        answer["lipa_namba"] = charges_.at(it->second).record;
    return Answer::json(booking.created ? 201 : 200, answer);
}

// Needs mutex_ held and a lipa object in the body, as postSale ensures. Stores the charge under
// its own id and links the sale to it.
Json DemoShop::openChargeLocked(int tenant, const Json& body, const Json& sale) {
    const Json& lipa = body.at("lipa");
    // The Lipa Namba part of the payments; without one, what the other
    // payments leave of the total.
    double amount = 0;
    double others = 0;
    // Both sums are filled in one pass. For a total of 10000 with 4000 in cash, a lipa_namba part
    // of 6000 is taken as given; if that part is absent, 10000 - 4000 gives the same 6000.
    for (const Json& p : body.value("payments", Json::array())) {
        if (!p.is_object()) continue;
        const double a = numberOf(p.value("amount", Json()));
        (textOf(p.value("method", Json())) == "lipa_namba" ? amount : others) += a;
    }
    // Kept from going below zero when the other payments already cover the total: 12000 in cash
    // against 10000 gives 0.
    if (amount <= 0) amount = std::max(0.0, numberOf(sale.value("grand_total", Json())) - others);
    // The first charge gets id 701 and pay code 580701. Ids stay unique as long as charges are not
    // removed from charges_.
    const long id = 700 + static_cast<long>(charges_.size()) + 1;
    std::string provider = textOf(lipa.value("provider", Json()));
    if (provider.empty()) provider = "selcom";
    const std::string code = std::to_string(580000 + id);
    Json charge = {{"id", id},
                   {"status", "pending"},
                   {"pay_code", code},
                   {"amount", amount},
                   {"provider", provider}};
    // Selcom gives a code and a link; AzamPay pushes a request to the phone.
    if (provider == "selcom")
        charge["pay_url"] = "https://pay.example.com/lipa/" + std::to_string(id);
    const std::string phone = trimmed(textOf(lipa.value("phone", Json())));
    if (!phone.empty()) charge["phone"] = phone;
    charges_[id] = {tenant, charge, 0};
    chargeOfSale_[sale.at("id").get<long>()] = id;
    return charge;
}

// The customer pays while the till waits: the second look finds it paid.
Answer DemoShop::chargeStatus(const RecordedRequest& req) {
    std::lock_guard lock(mutex_);
    const auto who = bearer(req);
    if (!who) return unauthenticated();
    const std::string text = req.path.substr(req.path.rfind('/') + 1);
    char* end = nullptr;
    // The whole last path segment must be a number: for "701x" the parse stops at the x and
    // nothing is found. The empty text is tested apart, because strtol would leave end on the
    // terminator and yield 0.
    const long id = std::strtol(text.c_str(), &end, 10);
    const auto it = text.empty() || *end != '\0' ? charges_.end() : charges_.find(id);
    // A charge of another business gets the same answer as an unknown id.
    if (it == charges_.end() || it->second.tenant != who->tenant)
        return Answer::json(404, Json{{"message", "Charge not found"}});
    Charge& charge = it->second;
    // The counter goes up before the comparison: the first request leaves 1 and answers pending,
    // the second makes 2 and answers confirmed. A status other than pending is left alone.
    if (++charge.polls >= 2 && charge.record.value("status", Json()) == "pending")
        charge.record["status"] = "confirmed";
    return Answer::json(200, charge.record);
}

Answer DemoShop::listSales(const RecordedRequest& req) {
    std::lock_guard lock(mutex_);
    if (!bearer(req)) return unauthenticated();
    const std::string type = req.queryValue("type");
    Json rows = Json::array();
    // Newest first. An empty type lets all sales through; otherwise it must equal invoice_type
    // exactly.
    for (auto it = sales_.rbegin(); it != sales_.rend(); ++it)
        if (type.empty() || textOf(it->value("invoice_type", Json())) == type) rows.push_back(*it);
    return Answer::json(200, Json{{"message", "OK"}, {"data", rows}});
}

Answer DemoShop::listProducts(const RecordedRequest& req) {
    Json rows = Json::array();
    int page = 1;
    int perPage = 200;
    int total = 0;
    {
        std::lock_guard lock(mutex_);
        if (!bearer(req)) return unauthenticated();
        // At least 1, so the page count below never divides by zero, and at most 500 rows.
        perPage = std::clamp(queryInt(req, "per_page", 200), 1, 500);
        page = std::max(1, queryInt(req, "page", 1));
        const std::string search = trimmed(req.queryValue("search"));
        // Without a search the page is cut from the catalogue itself: a large
        // shop's pages are not each a copy of every product.
        std::vector<const Json*> matching;
        if (!search.empty()) {
            for (const Json& p : products_) {
                // Name and SKU may contain the search text; the barcode must equal it in full.
                if (!containsText(textOf(p.at("name")), search) &&
                    !containsText(textOf(p.at("sku")), search) && textOf(p.at("barcode")) != search)
                    continue;
                matching.push_back(&p);
            }
        }
        total = static_cast<int>(search.empty() ? products_.size() : matching.size());
        const auto at = [&](int i) -> const Json& {
            return search.empty() ? products_[static_cast<std::size_t>(i)]
                                  : *matching[static_cast<std::size_t>(i)];
        };
        // With 450 products and 200 a page, page 3 runs from 400 to 449. A page past the end runs
        // zero times and answers an empty list.
        for (int i = (page - 1) * perPage; i < std::min(total, page * perPage); ++i)
            rows.push_back(at(i));
    }
    // Written out of the lock: pages asked for at once are answered at once.
    const int lastPage = std::max(1, (total + perPage - 1) / perPage);
    return Answer::json(200, Json{{"data", std::move(rows)},
                                  {"current_page", page},
                                  {"per_page", perPage},
                                  {"total", total},
                                  {"last_page", lastPage}});
}

Answer DemoShop::productByBarcode(const RecordedRequest& req) {
    std::lock_guard lock(mutex_);
    if (!bearer(req)) return unauthenticated();
    static const std::string kPrefix = "/products/barcode/";
    // A path with nothing after the prefix gives an empty code, which the tests below refuse, so
    // products with an empty barcode do not match it.
    const std::string code =
        req.path.size() > kPrefix.size() ? req.path.substr(kPrefix.size()) : "";
    for (const Json& p : products_) {
        bool match = textOf(p.at("barcode")) == code;
        Json unitId;
        for (const Json& u : p.at("uom_prices"))
            if (textOf(u.value("barcode", Json())) == code) unitId = u.value("uom_id", Json());
        // The product's own barcode wins over a unit's code within the same product. The unit is
        // marked on a copy, so the catalogue itself does not gain scanned_uom_id.
        if (!unitId.is_null() && !match && !code.empty()) {
            // A unit's own code names its unit, as the device's catalogue does.
            Json found = p;
            found["scanned_uom_id"] = unitId;
            return Answer::json(200, Json{{"data", found}});
        }
        if (match && !code.empty()) return Answer::json(200, Json{{"data", p}});
    }
    return Answer::json(404, Json{{"message", "Product not found"}, {"data", nullptr}});
}

Answer DemoShop::listCustomers(const RecordedRequest& req) {
    std::lock_guard lock(mutex_);
    if (!bearer(req)) return unauthenticated();
    return customerPage(req);
}

Answer DemoShop::listCategories(const RecordedRequest& req) {
    std::lock_guard lock(mutex_);
    if (!bearer(req)) return unauthenticated();
    Json rows = Json::array();
    for (const Json& p : products_) {
        const Json category = {{"id", p.at("category_id")}, {"name", p.at("category_name")}};
        // Compares id and name together, so a category appears once, in the order the products
        // bring it up; one id under two names would give two rows.
        if (std::find(rows.begin(), rows.end(), category) == rows.end()) rows.push_back(category);
    }
    return Answer::json(200, Json{{"data", rows}});
}

Answer DemoShop::lowStock(const RecordedRequest& req) {
    std::lock_guard lock(mutex_);
    if (!bearer(req)) return unauthenticated();
    Json rows = Json::array();
    // A product kept without a minimum level is low once it runs out.
    for (const Json& p : products_) {
        const Json stock = p.value("stock_level", Json(0));
        const Json least = p.value("min_stock_level", Json(0));
        // The limit itself counts as low: 5 in stock with a minimum of 5 is listed, 6 is not.
        // Missing levels are read as 0.
        if (numberOf(stock) <= numberOf(least))
            rows.push_back({{"id", p.value("id", Json())},
                            {"name", p.value("name", Json(""))},
                            {"stock_level", stock},
                            {"min_stock_level", least}});
    }
    return Answer::json(200, Json{{"data", rows}});
}

}  // namespace norix
