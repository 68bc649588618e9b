/*
 * Runs a small shop in memory behind a TestBackend: sign-in, preferences, catalogue and sales. The
 * constructor fills in businesses, users, products and customers, mount ties the routes to member
 * functions, and the destructor takes those routes away again. A request with a token goes through
 * bearer, which turns the Authorization header into a user and a business, and recordFor builds
 * the user answer from the two. The handlers share their state under mutex_; methods ending in
 * "Locked", and helpers such as findUser, bearer and newToken, expect the caller to hold it.
 */
#include "tests/backend/demo_shop.h"

#include <QCryptographicHash>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>

#include "tests/backend/demo_shop_util.h"

namespace norix {

using namespace demo;

namespace {

constexpr const char* kDefaultDemoPassword = "demo1234";
// Used for an unknown user and for a wrong password alike, so the answer does not tell which of
// the two it was.
constexpr const char* kBadCredentials = "These credentials do not match our records.";

// Given to the owner. The cashier and manager lists below are subsets of this one, so a permission
// added there belongs here as well.
const std::vector<std::string> kAllPermissions = {"sales.checkout",
                                                  "sales.quote",
                                                  "sales.view",
                                                  "sales.discount",
                                                  "sales.void",
                                                  "returns.create",
                                                  "returns.approve",
                                                  "shifts.open",
                                                  "shifts.cash_drop",
                                                  "shifts.reconcile",
                                                  "reports.drawer",
                                                  "reports.sales",
                                                  "reports.profit",
                                                  "reports.tax",
                                                  "reports.inventory_value",
                                                  "reports.debtors",
                                                  "margins.view",
                                                  "inventory.view",
                                                  "inventory.availability",
                                                  "inventory.adjust",
                                                  "inventory.count",
                                                  "inventory.receive",
                                                  "catalog.manage",
                                                  "purchase.view",
                                                  "purchase.create",
                                                  "purchase.approve",
                                                  "suppliers.manage",
                                                  "bookkeeping.manage",
                                                  "customers.view",
                                                  "customers.collect_payment",
                                                  "delivery.view",
                                                  "delivery.manage",
                                                  "delivery.pack",
                                                  "delivery.update",
                                                  "delivery.collect_cod",
                                                  "fiscal.manage",
                                                  "data.export",
                                                  "field.access",
                                                  "field.submissions.create",
                                                  "smartscan.scan",
                                                  "smartscan.review",
                                                  "smartscan.import",
                                                  "staff.view",
                                                  "staff.manage",
                                                  "attendance.view",
                                                  "leave.approve",
                                                  "payroll.manage",
                                                  "payroll.approve",
                                                  "users.manage",
                                                  "system.settings"};

// A cashier can start a return but not approve it, and has neither discounts nor voids.
const std::vector<std::string> kCashierPermissions = {"sales.checkout",
                                                      "sales.quote",
                                                      "sales.view",
                                                      "returns.create",
                                                      "shifts.open",
                                                      "shifts.cash_drop",
                                                      "reports.drawer",
                                                      "inventory.view",
                                                      "inventory.availability",
                                                      "customers.view",
                                                      "customers.collect_payment",
                                                      "delivery.view"};

// Not simply the cashier's list with additions: "delivery.view" is in that one and not in this
// one.
const std::vector<std::string> kManagerPermissions = {"sales.checkout",
                                                      "sales.quote",
                                                      "sales.view",
                                                      "sales.discount",
                                                      "sales.void",
                                                      "returns.create",
                                                      "returns.approve",
                                                      "shifts.open",
                                                      "shifts.cash_drop",
                                                      "shifts.reconcile",
                                                      "reports.drawer",
                                                      "reports.sales",
                                                      "inventory.view",
                                                      "inventory.availability",
                                                      "inventory.adjust",
                                                      "inventory.count",
                                                      "inventory.receive",
                                                      "purchase.view",
                                                      "purchase.create",
                                                      "customers.view",
                                                      "customers.collect_payment",
                                                      "staff.view",
                                                      "attendance.view",
                                                      "leave.approve"};

// One way of selling a product. `factor` is the number of base units in it and `price` is for the
// whole unit: the bale of sugar has factor 20 and costs 66000, which is 3300 a packet. The factor
// is written twice, inside "uom" and beside it.
Json unit(int id, const std::string& name, double factor, double price, Json rules,
          const std::string& barcode = {}) {
    Json u = {{"uom_id", id},
              {"uom", {{"name", name}, {"conversion_factor", factor}}},
              {"conversion_factor", factor},
              {"retail_price", price},
              {"is_sellable", true},
              {"is_active", true}};
    // A unit without a barcode of its own has no "barcode" key at all, rather than an empty one.
    if (!barcode.empty()) u["barcode"] = barcode;
    u["rules"] = std::move(rules);
    return u;
}

// The first entry of `uomPrices` is the base unit: it supplies the product's price, its base unit
// id and the unit offered by default. The list must not be empty, since at(0) throws then.
Json product(int id, const std::string& name, int categoryId, const std::string& category,
             const std::string& barcode, const std::string& sku, double stock, Json baseUom,
             Json uomPrices) {
    // A reference into `uomPrices`, so that list may be moved from just in the last entry below,
    // after the final use of `base`. `baseUom` is likewise moved after its name has been read.
    // Braced entries are evaluated in order, so keep these two behind the entries that read them.
    const Json& base = uomPrices.at(0);
    return {{"id", id},
            {"name", name},
            {"category_id", categoryId},
            {"category_name", category},
            {"barcode", barcode},
            {"sku", sku},
            {"price", base.at("retail_price")},
            {"stock_level", stock},
            {"min_stock_level", 10},
            {"uom", baseUom.at("name")},
            {"images", Json::array()},
            {"base_uom_id", base.at("uom_id")},
            {"base_uom", std::move(baseUom)},
            {"default_sale_uom_id", base.at("uom_id")},
            {"uom_prices", std::move(uomPrices)}};
}

}  // namespace

// An option that is present wins even when it is empty; an environment variable set to nothing
// counts as not set and falls through to the default.
std::string demoPassword(const std::optional<std::string>& option) {
    if (option) return *option;
    if (const char* env = std::getenv("NORIX_DEMO_PASSWORD"); env && *env) return env;
    return kDefaultDemoPassword;
}

DemoShop::DemoShop(std::string password) : password_(std::move(password)) {
    // The keys are the tenant ids that the users below list. recordFor looks them up with at(),
    // which throws for an id that has no business.
    businesses_[1] = {{"id", 1}, {"name", "Duka la Demo"}, {"brand_color", "#0F766E"}};
    businesses_[2] = {{"id", 2}, {"name", "Demo Hardware"}, {"brand_color", "#B45309"}};

    // Adds the fields that are the same for the three users. It works on its own copy of the
    // record and hands that back. Theme, locale and clock are starting values, which the
    // preference routes overwrite later.
    auto common = [](Json r) {
        r["is_supplier"] = false;
        r["setup_needed"] = false;
        r["locale"] = "en";
        r["document_locale"] = "en";
        r["theme"] = "light";
        r["timezone"] = "Africa/Dar_es_Salaam";
        r["clock_24h"] = true;
        r["lipa_providers"] = {"selcom"};
        return r;
    };
    users_.push_back({1,
                      kOwnerEmail,
                      "owner",
                      {1},
                      common({{"id", 1},
                              {"name", "Demo Owner"},
                              {"email", kOwnerEmail},
                              {"role", "owner"},
                              {"permissions", kAllPermissions},
                              {"mode", "management"},
                              {"modes", {"management", "cashier"}}})});
    // "modes" lists what changeMode accepts, so this user cannot switch to management.
    users_.push_back({2,
                      kCashierEmail,
                      "cashier",
                      {1},
                      common({{"id", 2},
                              {"name", "Demo Cashier"},
                              {"email", kCashierEmail},
                              {"role", "cashier"},
                              {"permissions", kCashierPermissions},
                              {"mode", "cashier"},
                              {"modes", {"cashier"}}})});
    // The one user with two businesses: a login without "tenant_id" is answered with the list to
    // choose from instead of a token.
    users_.push_back({3,
                      kMultiEmail,
                      "manager",
                      {1, 2},
                      common({{"id", 3},
                              {"name", "Demo Manager"},
                              {"email", kMultiEmail},
                              {"role", "branch_manager"},
                              {"permissions", kManagerPermissions},
                              {"mode", "management"},
                              {"modes", {"management", "cashier"}}})});

    // Sold in whole pieces, like the bottle; the kilogram allows fractions, which is why rice can
    // have a stock of 250.5.
    const Json each = {{"name", "Pcs"}, {"allows_fraction", false}};
    const Json kg = {{"name", "Kg"}, {"allows_fraction", true}};
    const Json bottle = {{"name", "Bottle"}, {"allows_fraction", false}};
    // Unit ids run from 1 to 7 across the whole catalogue and do not start again for each product.
    // The base unit comes first in each list, as product() requires.
    products_ = Json::array();
    // Sugar: cheaper from ten packets, and sold by the bale of 20 with its own barcode.
    products_.push_back(product(1, "Sukari 1kg", 1, "Vyakula", "6201234500011", "SUK-1", 120, each,
                                {unit(1, "Pcs", 1, 3500, {{{"q", 10}, {"p", 3300}}}),
                                 unit(2, "Bale", 20, 66000, Json::array(), "6201234500028")}));
    // Rice by weight: a customer's own price.
    products_.push_back(product(2, "Mchele", 1, "Vyakula", "6201234500035", "MCH-KG", 250.5, kg,
                                {unit(3, "Kg", 1, 2800, {{{"c", 2}, {"p", 2600}}})}));
    // Water: a wholesale group price, and the crate of 24.
    products_.push_back(product(3, "Maji 500ml", 2, "Vinywaji", "6201234500042", "MAJ-500", 480,
                                bottle,
                                {unit(4, "Bottle", 1, 500, {{{"g", "wholesale"}, {"p", 450}}}),
                                 unit(5, "Crate", 24, 11000, Json::array(), "6201234500059")}));
    // Cooking oil: a price rule bound to dates.
    products_.push_back(
        product(4, "Mafuta ya kupikia 1L", 1, "Vyakula", "6201234500066", "MAF-1L", 60, bottle,
                {unit(6, "Bottle", 1, 6500,
                      {{{"q", 1}, {"p", 6000}, {"from", "2024-01-01"}, {"to", "2030-12-31"}}})}));
    // The one product here that starts below the minimum of 10 that product() sets. The
    // notification further down repeats its name and the figure 8 as plain text, so change them
    // together.
    products_.push_back(product(5, "Sabuni ya kufulia", 3, "Usafi", "6201234500073", "SAB-1", 8,
                                each, {unit(7, "Pcs", 1, 1200, Json::array())}));

    // Booking a sale reads just the id and the name from these records; it neither checks the
    // limit nor moves the balance.
    customers_ = Json::array();
    customers_.push_back({{"id", 1},
                          {"name", "Amina Juma"},
                          {"phone", "+255712000001"},
                          {"segment", "retail"},
                          {"balance", 0},
                          {"credit_limit", 0}});
    customers_.push_back({{"id", 2},
                          {"name", "Baraka Traders"},
                          {"phone", "+255754000002"},
                          {"segment", "wholesale"},
                          {"balance", 45000},
                          {"credit_limit", 200000}});
    notifications_.push_back({{"id", 1},
                              {"type", "low_stock"},
                              {"title", "Sabuni ya kufulia is running low"},
                              {"body", "8 left in Kariakoo"},
                              {"created_at", "2025-05-01T07:00:00Z"},
                              {"read_at", nullptr}});
}

// The routes hold a bare `this`, so they have to be gone before the members are. The lifetime
// handle is asked first because the backend may have been destroyed earlier, and the stored
// pointer must not be used then.
DemoShop::~DemoShop() {
    for (auto& [backend, life] : mountedOn_)
        if (!life.expired()) backend->clearRoutesAndWait();
}

void DemoShop::mount(TestBackend& backend) {
    // Noted before the first route is added, so the destructor also finds a backend on which
    // mounting stopped half-way. A shop may be mounted on several backends.
    mountedOn_.emplace_back(&backend, backend.lifetime());
    // Touches neither the shop nor its mutex, so it answers even while another request holds the
    // lock.
    backend.handle("GET", "/health", [](const RecordedRequest&) {
        return Answer::json(200, Json{{"status", "ok"}, {"time", nowUtc()}});
    });
    backend.handle("POST", "/auth/login", [this](const RecordedRequest& r) { return login(r); });
    backend.handle("GET", "/auth/user",
                   [this](const RecordedRequest& r) { return currentUser(r); });
    backend.handle("POST", "/auth/refresh",
                   [this](const RecordedRequest& r) { return refresh(r); });
    backend.handle("PUT", "/auth/mode", [this](const RecordedRequest& r) { return changeMode(r); });
    backend.handle("PUT", "/auth/locale",
                   [this](const RecordedRequest& r) { return changeLocale(r); });
    backend.handle("PUT", "/auth/preferences",
                   [this](const RecordedRequest& r) { return changePreferences(r); });
    backend.handle("POST", "/devices/register",
                   [this](const RecordedRequest& r) { return registerDevice(r); });
    backend.handle("POST", "/auth/forgot-password",
                   [this](const RecordedRequest& r) { return forgotPassword(r); });
    backend.handle("GET", "/settings", [this](const RecordedRequest& r) { return settings(r); });
    backend.handle("POST", "/pos/invoices",
                   [this](const RecordedRequest& r) { return postSale(r); });
    backend.handle("GET", "/pos/invoices",
                   [this](const RecordedRequest& r) { return listSales(r); });
    backend.handle("GET", "/pos/gateway-charges/*",
                   [this](const RecordedRequest& r) { return chargeStatus(r); });
    backend.handle("GET", "/products",
                   [this](const RecordedRequest& r) { return listProducts(r); });
    backend.handle("GET", "/products/barcode/*",
                   [this](const RecordedRequest& r) { return productByBarcode(r); });
    backend.handle("GET", "/customers",
                   [this](const RecordedRequest& r) { return listCustomers(r); });
    backend.handle("GET", "/categories",
                   [this](const RecordedRequest& r) { return listCategories(r); });
    backend.handle("GET", "/inventory/low-stock",
                   [this](const RecordedRequest& r) { return lowStock(r); });
    mountScans(backend);
    mountField(backend);
    backend.handle("POST", "/business/logo",
                   [this](const RecordedRequest& r) { return uploadLogo(r); });
    // These three share one handler factory, which is told the method and the pattern it is to
    // serve.
    for (const char* path : {"/expenses", "/customers/*", "/inventory/bulk-stock"})
        backend.handle("POST", path, handler("POST", path));
    mountHeldCarts(backend);
    mountReturns(backend);
    mountTillNeighbours(backend);
    mountPurchaseOrders(backend);
    mountShift(backend);
    mountSuppliers(backend);
    mountPurchasing(backend);
    mountProducts(backend);
    mountStock(backend);
    mountUsers(backend);
    mountStaff(backend);
    mountReports(backend);
}

// The caller holds mutex_. Just the input is trimmed and lower-cased, so " Owner " finds "owner",
// while stored emails and usernames must already be in lower case. The pointer leads into users_;
// null means nobody matched.
DemoShop::User* DemoShop::findUser(const std::string& identity) {
    const std::string key = lower(trimmed(identity));
    for (auto& u : users_)
        if (u.email == key || u.username == key) return &u;
    return nullptr;
}

// Works on a copy: the stored record stays free of business fields, so one user can be signed in
// to two businesses at once and get the right branch and business in each.
Json DemoShop::recordFor(const User& user, int tenant) const {
    Json r = user.record;
    const Json& business = businesses_.at(tenant);
    r["tenant_id"] = tenant;
    r["branch_id"] = mainShopOf(tenant);
    r["branch_name"] = shopNameOf(tenant, Json(mainShopOf(tenant)));
    r["business"] = business;
    return r;
}

// The caller holds mutex_, as the size of tokens_ is read. Each of the 20 draws gives two hex
// digits from its lowest eight bits, the low half first: 0x3a adds "a3". That makes 40 digits
// behind a number and a bar. The number can come round again after a refresh, so it is the random
// part that tells tokens apart.
std::string DemoShop::newToken() {
    static constexpr char kHex[] = "0123456789abcdef";
    std::random_device rd;
    std::string t;
    for (int i = 0; i < 20; ++i) {
        const unsigned v = rd();
        t += kHex[v & 0xF];
        t += kHex[(v >> 4) & 0xF];
    }
    return std::to_string(tokens_.size() + 1) + "|" + t;
}

// The session map is keyed by this SHA-256 digest in hex, so it does not hold the token itself.
// Storing, finding and erasing a session must all go through here.
std::string DemoShop::tokenKey(const std::string& token) {
    return QCryptographicHash::hash(QByteArray::fromStdString(token), QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

// The caller holds mutex_. Nothing comes back when the header is missing, has another scheme, ends
// right after "Bearer " or carries an unknown token; the prefix is compared with its case. The
// session is returned as a copy, so refresh can erase the entry and still use it.
std::optional<DemoShop::Signed> DemoShop::bearer(const RecordedRequest& req) {
    const std::string h = req.header("Authorization");
    static const std::string kPrefix = "Bearer ";
    if (h.size() <= kPrefix.size() || h.compare(0, kPrefix.size(), kPrefix) != 0) return {};
    const auto it = tokens_.find(tokenKey(h.substr(kPrefix.size())));
    if (it == tokens_.end()) return {};
    return it->second;
}

// Checks the fields first, then the password, then the business, and creates a token when all
// three are settled. The field checks need no shop state and run before the lock is taken.
Answer DemoShop::login(const RecordedRequest& req) {
    const Json body = req.json();
    if (!body.is_object()) return validationError("email", "The email field is required.");
    std::string identity = textOf(body.value("login", Json()));
    // "login" takes an email or a username; "email" is looked at when "login" is missing or blank.
    if (trimmed(identity).empty()) identity = textOf(body.value("email", Json()));
    if (trimmed(identity).empty()) return validationError("email", "The email field is required.");
    const std::string password = textOf(body.value("password", Json()));
    if (password.empty()) return validationError("password", "The password field is required.");

    std::lock_guard lock(mutex_);
    // Settled before anything is said about businesses, so the list below goes just to someone who
    // gave the right password.
    User* user = findUser(identity);
    if (!user || !passwordMatchesLocked(*user, password))
        return validationError("email", kBadCredentials);

    // The first business is the default, so a user needs at least one: front() on an empty list is
    // undefined.
    int tenant = user->tenants.front();
    // value() returns a new object; binding it to a const reference keeps it alive to the end of
    // the function.
    const Json& chosen = body.value("tenant_id", Json());
    if (!chosen.is_null()) {
        tenant = static_cast<int>(numberOf(chosen));
        if (std::find(user->tenants.begin(), user->tenants.end(), tenant) == user->tenants.end())
            return validationError("tenant_id", "You do not belong to this business.");
    } else if (user->tenants.size() > 1) {
        // Answered with 200 but without a token. The client posts the login again, this time with
        // the chosen "tenant_id".
        Json list = Json::array();
        for (int t : user->tenants)
            list.push_back({{"tenant_id", t}, {"name", businesses_.at(t).at("name")}});
        return Answer::json(200, Json{{"needs_business", true}, {"businesses", list}});
    }
    const std::string token = newToken();
    // The session keeps a pointer to the user, not a copy, so a change to the record shows in each
    // of that user's sessions. It also means the entries of users_ must stay where they are while
    // a session refers to them.
    tokens_[tokenKey(token)] = Signed{user, tenant};
    saveSessionsLocked();
    return Answer::json(200, Json{{"token", token}, {"user", recordFor(*user, tenant)}});
}

Answer DemoShop::currentUser(const RecordedRequest& req) {
    std::lock_guard lock(mutex_);
    const auto who = bearer(req);
    if (!who) return unauthenticated();
    // Built from the stored record on each call, so a mode or language changed through another
    // session of the same user shows up here.
    return Answer::json(200, recordFor(*who->user, who->tenant));
}

Answer DemoShop::refresh(const RecordedRequest& req) {
    std::lock_guard lock(mutex_);
    const auto who = bearer(req);
    if (!who) return unauthenticated();
    // 7 is the length of "Bearer "; bearer() has already found that prefix with something after
    // it. The old token stops working here, and the new one takes over the same user and business.
    tokens_.erase(tokenKey(req.header("Authorization").substr(7)));
    const std::string token = newToken();
    tokens_[tokenKey(token)] = *who;
    saveSessionsLocked();
    return Answer::json(200, Json{{"token", token}, {"user", recordFor(*who->user, who->tenant)}});
}

Answer DemoShop::changeMode(const RecordedRequest& req) {
    std::lock_guard lock(mutex_);
    const auto who = bearer(req);
    if (!who) return unauthenticated();
    const Json body = req.json();
    // A missing body or mode becomes empty text, which is not among the user's modes and is
    // refused like any other unknown one.
    const std::string mode = body.is_object() ? textOf(body.value("mode", Json())) : "";
    const Json& modes = who->user->record.at("modes");
    if (std::find(modes.begin(), modes.end(), Json(mode)) == modes.end())
        return validationError("mode", "The selected mode is invalid.");
    // Written to the shared user record, not to the session, so it holds for the user's other
    // sessions too.
    who->user->record["mode"] = mode;
    return Answer::json(200, recordFor(*who->user, who->tenant));
}

Answer DemoShop::changeLocale(const RecordedRequest& req) {
    std::lock_guard lock(mutex_);
    const auto who = bearer(req);
    if (!who) return unauthenticated();
    const Json body = req.json();
    const std::string locale = body.is_object() ? textOf(body.value("locale", Json())) : "";
    if (locale != "en" && locale != "sw")
        return validationError("locale", "The selected locale is invalid.");
    // Changes the language of the user's screens setting alone; "document_locale" keeps its value.
    who->user->record["locale"] = locale;
    return Answer::json(200, Json{{"message", "Language updated"}, {"locale", locale}});
}

Answer DemoShop::changePreferences(const RecordedRequest& req) {
    std::lock_guard lock(mutex_);
    const auto who = bearer(req);
    if (!who) return unauthenticated();
    const Json body = req.json();
    if (!body.is_object()) return validationError("theme", "Nothing to update.");
    Json& record = who->user->record;
    // A field that is not sent keeps its stored value.
    if (body.contains("theme")) {
        const std::string theme = textOf(body["theme"]);
        if (theme != "light" && theme != "dark" && theme != "auto")
            return validationError("theme", "The selected theme is invalid.");
        record["theme"] = theme;
    }
    if (body.contains("clock_24h")) {
        // Just a JSON boolean will do: 1 or "true" is refused.
        if (!body["clock_24h"].is_boolean())
            return validationError("clock_24h", "The clock 24h field must be true or false.");
        record["clock_24h"] = body["clock_24h"];
    }
    // Read back from the record, so theme and clock are reported even when the request did not
    // change them; "dashboard" is added when it was sent.
    Json answer = {{"message", "Preferences saved"},
                   {"theme", record["theme"]},
                   {"clock_24h", record["clock_24h"]}};
    if (body.contains("dashboard")) {
        // An empty result means the layout was accepted, and the record then holds what the next
        // line reads back.
        if (auto refused = changeDashboardLocked(record, body["dashboard"])) return *refused;
        answer["dashboard"] = record["dashboard"];
    }
    return Answer::json(200, answer);
}

Answer DemoShop::registerDevice(const RecordedRequest& req) {
    std::lock_guard lock(mutex_);
    const auto who = bearer(req);
    if (!who) return unauthenticated();
    const Json body = req.json();
    // Ids start at 1 and follow the position in the list, which works as long as no device is
    // removed. Details that were not sent are stored as empty text.
    Json device = {{"id", static_cast<int>(devices_.size()) + 1},
                   {"device_uid", body.is_object() ? body.value("device_uid", Json("")) : Json("")},
                   {"name", body.is_object() ? body.value("name", Json("")) : Json("")},
                   {"platform", body.is_object() ? body.value("platform", Json("")) : Json("")},
                   {"user_id", who->user->id}};
    devices_.push_back(device);
    return Answer::json(200, Json{{"message", "Device registered"}, {"device", device}});
}

// Takes the lock itself, so it must not be called with mutex_ held. The email is lower-cased but
// not trimmed, usernames are not accepted, and the record is built for the user's first business.
// An unknown email gives a null value.
Json DemoShop::userRecord(const std::string& email) const {
    std::lock_guard lock(mutex_);
    for (const auto& u : users_)
        if (u.email == lower(email)) return recordFor(u, u.tenants.front());
    return Json();
}

Json DemoShop::products() const {
    // The catalogue is copied under the lock, so the caller can go on using the result while
    // requests change the shop.
    std::lock_guard lock(mutex_);
    return products_;
}

Json DemoShop::customers() const {
    std::lock_guard lock(mutex_);
    return customers_;
}

// For callers that do not hold mutex_; code already under the lock uses bookSaleLocked.
DemoShop::Booking DemoShop::bookSale(const Json& body) {
    std::lock_guard lock(mutex_);
    return bookSaleLocked(body);
}

// Books whatever it is given: a body that is not an object becomes a sale without items and with a
// total of 0. The flag in the result is true for a new sale and false when the reference was
// booked before.
DemoShop::Booking DemoShop::bookSaleLocked(const Json& body) {
    const std::string ref = body.is_object() ? textOf(body.value("client_ref", Json())) : "";
    if (!ref.empty()) {
        // A repeated reference gets the sale as it is stored now, and nothing is added. Sales
        // without a reference are not compared, so posting one twice books two.
        if (const auto it = salesByRef_.find(ref); it != salesByRef_.end())
            return {sales_[it->second], false};
    }
    // Ids follow the position in the list: the twelfth sale gets id 12 and "INV-000012". Removing
    // a sale would make ids repeat and would shift the indexes kept in salesByRef_.
    const int id = static_cast<int>(sales_.size()) + 1;
    char number[32];
    std::snprintf(number, sizeof(number), "INV-%06d", id);

    Json items = Json::array();
    double subtotal = 0;
    const Json lines = body.is_object() ? body.value("items", Json::array()) : Json::array();
    for (const Json& line : lines) {
        if (!line.is_object()) continue;
        const double qty = numberOf(line.value("qty", Json()));
        // The price comes from the request and is not compared with the catalogue.
        const double price = numberOf(line.value("unit_price", Json()));
        subtotal += qty * price;
        Json item = {{"product_id", line.value("product_id", Json())},
                     {"name", ""},
                     {"qty", line.value("qty", Json())},
                     {"unit_price", line.value("unit_price", Json())},
                     {"unit", ""},
                     {"uom_id", line.value("uom_id", Json())}};
        // Fills in the name and unit from the catalogue. The product's own unit is the fallback
        // and the unit sold replaces it: product 1 with uom_id 2 is first "Pcs", then "Bale". A
        // product that is not found keeps both texts empty but still counts in the subtotal.
        for (const Json& p : products_) {
            if (p.at("id") != item["product_id"]) continue;
            item["name"] = p.at("name");
            item["unit"] = p.at("uom");
            for (const Json& u : p.at("uom_prices"))
                if (u.at("uom_id") == item["uom_id"]) item["unit"] = u.at("uom").at("name");
        }
        items.push_back(std::move(item));
    }
    // A negative discount counts as none, so it cannot raise the total.
    const double discount =
        body.is_object() ? std::max(0.0, numberOf(body.value("discount_amount", Json(0)))) : 0.0;
    const double total = subtotal - discount;

    std::string type = body.is_object() ? textOf(body.value("invoice_type", Json())) : "";
    if (type.empty()) type = "cash";
    // "credit" is the amount owed, not money taken; only cash is handed over
    // (and so "tendered"), the rest of what is paid arrives by other ways.
    double paid = 0;
    double cash = 0;
    if (body.is_object() && body.contains("payments") && body["payments"].is_array())
        for (const Json& p : body["payments"]) {
            if (!p.is_object()) continue;
            const std::string method = textOf(p.value("method", Json()));
            const double amount = numberOf(p.value("amount", Json()));
            if (method == "credit") continue;
            paid += amount;
            if (method == "cash") cash += amount;
        }
    // For a total of 10000 paid with 4000 in cash and 6000 on credit, `paid` is 4000 and 6000
    // stays due. A quotation owes nothing, whatever its total.
    const double due = type == "proforma" ? 0.0 : std::max(0.0, total - paid);

    // Stays null when the request names no customer or one that is not in the list.
    Json customerName;
    const Json customerId = body.is_object() ? body.value("customer_id", Json()) : Json();
    for (const Json& c : customers_)
        if (!customerId.is_null() && c.at("id") == customerId) customerName = c.at("name");

    // Prices include 18 percent tax, so the tax is 18/118 of the total: 1800 out of 11800. A
    // remainder of up to 0.005 counts as paid, since sums of doubles may miss zero by a trace.
    // Change is what was paid beyond the total and does not go below zero.
    Json sale = {{"id", id},
                 {"invoice_number", number},
                 {"created_at", nowUtc()},
                 {"customer_name", customerName},
                 {"invoice_type", type},
                 {"status", type == "proforma" ? "quotation" : (due > 0.005 ? "pending" : "paid")},
                 {"total", total},
                 {"tax", total * 18.0 / 118.0},
                 {"balance_due", due},
                 {"items", items},
                 {"client_ref", ref.empty() ? Json() : Json(ref)},
                 // The sale answer's names for the same figures.
                 {"invoice_no", number},
                 {"subtotal", subtotal},
                 {"discount_total", discount},
                 {"tax_total", total * 18.0 / 118.0},
                 {"grand_total", total},
                 {"tendered", cash},
                 {"change_due", std::max(0.0, paid - total)}};
    // The time the client says the sale was made, kept beside "created_at", which is the time it
    // was booked here.
    if (body.is_object() && body.contains("sold_at")) sale["sold_at"] = body["sold_at"];
    sales_.push_back(sale);
    // An index rather than a pointer, so it stays right when the list grows; it has to be taken
    // after the sale was added.
    if (!ref.empty()) salesByRef_[ref] = sales_.size() - 1;
    // A sale made from a quotation marks that quotation converted.
    if (body.is_object() && body.contains("quote_id"))
        for (Json& q : sales_)
            if (q.at("id") == body["quote_id"] && q.at("invoice_type") == "proforma")
                q["converted"] = true;
    // Returns the local copy made before the sale was stored, so marking the quotation does not
    // alter the answer.
    return {sale, true};
}

// Counts quotations as well, because they are kept in the same list as sales.
std::size_t DemoShop::saleCount() const {
    std::lock_guard lock(mutex_);
    return sales_.size();
}

}  // namespace norix
