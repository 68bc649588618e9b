// A seeded demo shop with state in memory: users of two businesses, products
// with units and price rules (listed page by page), customers, sales
// recognised by their client reference, and uploads of scanned documents,
// form files and the business logo. It serves the back-end's routes on a TestBackend, both for the
// standalone demo back-end and for tests that want a back-end with state.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/backend/demo_shop_field.h"
#include "tests/backend/test_backend.h"

namespace norix {

// The demo users' password: the option when given, else NORIX_DEMO_PASSWORD,
// else the demo default.
std::string demoPassword(const std::optional<std::string>& option = std::nullopt);

class DemoShop {
  public:
    static constexpr const char* kOwnerEmail = "owner@demo.norix.co.tz";
    static constexpr const char* kCashierEmail = "cashier@demo.norix.co.tz";
    // Belongs to both demo businesses, so sign-in asks which one.
    static constexpr const char* kMultiEmail = "manager@demo.norix.co.tz";

    explicit DemoShop(std::string password = demoPassword());
    // Takes its routes off every back-end still standing and waits for the
    // requests they are answering, so a shop that goes before its back-end
    // never answers from freed state.
    ~DemoShop();
    DemoShop(const DemoShop&) = delete;
    DemoShop& operator=(const DemoShop&) = delete;

    // Installs the shop's routes.
    void mount(TestBackend& backend);
    // Keeps the sign-ins (token, user, business) in a file readable by its
    // owner only, and takes back those it holds, so a device signed in
    // before the demo back-end restarts stays signed in.
    void keepSessionsIn(const std::string& path);

    // The user record as sign-in gives it, for the user's first business.
    Json userRecord(const std::string& email) const;
    Json products() const;
    // Adds generated products (two units each, the box with its own code)
    // after the seeded ones, for catalogues of many pages.
    void addGeneratedProducts(int count);
    // Adds the till's everyday goods (ids from 101): drinks and biscuits by
    // the piece, the box of 12 and the carton, each unit with its own
    // barcode; quantity breaks, a date window, a wholesale group price and a
    // customer's own price; goods sold by weight; and a product priced
    // without units.
    void addTillCatalogue();
    Json customers() const;

    struct Booking {
        Json sale;
        bool created = false;  // false: the client reference was already booked
    };
    // Books a sale body; a body whose "client_ref" was booked before gives the
    // earlier sale back and books nothing.
    Booking bookSale(const Json& body);
    std::size_t saleCount() const;
    // How many sales were booked under the reference (0 or 1), and how many
    // posts carried it (a repeat is answered with the sale already booked).
    std::size_t bookingsOf(const std::string& clientRef) const;
    std::size_t postsOf(const std::string& clientRef) const;

    // The money and stock records of the queue of other changes ("expense",
    // "debt_payment", "stock"), each recorded once per client reference.
    std::size_t recordCount(const std::string& kind) const;

    // The shop's own handler of one of its routes, for wrapping it (for
    // example with faults, tests/backend/faults.h); empty for a route it
    // does not serve.
    RouteHandler handler(const std::string& method, const std::string& path);
    // Scanned documents: the shop's handler of a "/scans" route (for faults),
    // how many documents a client reference made (0 or 1) and how many
    // uploads carried it, a business's documents, and imports made.
    RouteHandler scanHandler(const std::string& method, const std::string& path);
    std::size_t scansAcceptedOf(const std::string& clientRef) const;
    std::size_t scanPostsOf(const std::string& clientRef) const;
    std::size_t scanCount(int tenant) const;
    std::size_t scanImports() const;
    // Carts held on the back-end for a business.
    std::size_t heldCount(int tenant) const;

    // Past sales for the history (cash, credit with a balance, void,
    // quotations, one of them converted) and returns in each status.
    void seedSalesHistory();
    std::size_t returnCount() const;

    // Purchase orders: goods received into a shop so far (base units), and
    // how many goods received notes were made.
    double receivedInto(int productId, int shopId) const;
    std::size_t receiptCount() const;
    // Adds an order to a business's list under the next number (as a
    // recorded purchase does) and gives it back with its id and number.
    Json addPurchaseOrder(int tenant, Json order);
    // Till shifts and the fiscal queue: how often a sale was sent for a new
    // registration, and the cash drops kept over all shifts.
    std::size_t fiscalRetriesOf(long id) const;
    std::size_t cashDropCount() const;
    // Suppliers with product links, the supplier import (CSV previews), aged
    // supplier bills with payments recognised by their token, and a supplier
    // account with its portal.
    static constexpr const char* kSupplierEmail = "supplier@demo.norix.co.tz";
    // The field worker (management mode, "field.access" and
    // "field.submissions.create") and the field forms' back-end.
    static constexpr const char* kFieldEmail = "said@demo.norix.co.tz";
    DemoField& field() { return field_; }
    RouteHandler supplierHandler(const std::string& method, const std::string& path);
    std::size_t supplierCount(int tenant = 1) const;
    // Payments booked to a supplier, and how many posts carried the token.
    std::size_t supplierPaymentCount() const;
    std::size_t paymentPostsOf(const std::string& token) const;
    // Products made and changed from the product dialog (with their units of
    // sale, "new:" names and removals resolved), the known unit names, and
    // products that carry no price or no cost. addOfficeCatalogue adds those
    // and fresh milk (a price, a purchase price, a Packet of 10).
    void addOfficeCatalogue();
    // How many products were made under the client reference (0 or 1), and
    // how many posts carried it.
    std::size_t productsMadeBy(const std::string& clientRef) const;
    std::size_t productPostsOf(const std::string& clientRef) const;
    // Stock per shop, expiring batches, purchase prices and reorder drafts.
    // Business 1 has two shops (the one list of every route, shopsOf in
    // demo_shop_util.h): 11, the main one, whose stock the product list shows,
    // and 12.
    double stockIn(int shop, int productId) const;
    std::size_t stockChangesBooked() const;
    std::size_t draftCount() const;
    std::optional<double> purchasePriceOf(int productId) const;
    RouteHandler stockHandler(const std::string& method, const std::string& path);
    // Staff, attendance, leave and payroll (business 1); the handler of one of
    // their routes, for wrapping it with faults.
    RouteHandler staffHandler(const std::string& method, const std::string& path);

    // The business's user accounts (a dozen staff over the two shops, the
    // demo sign-ins among them, one switched off), the roles that may be
    // given with their defaults and the permission catalogue, invitations,
    // and each user's own profile and password (a changed password is the
    // one the next sign-in takes).
    RouteHandler usersHandler(const std::string& method, const std::string& path);
    // The staff record with that id as GET "/users/{id}" gives it; null when none.
    Json staffRecord(int id) const;
    std::size_t invitationCount() const;

  private:
    void mountSuppliers(TestBackend& backend);
    void mountField(TestBackend& backend);
    DemoField field_;
    void mountUsers(TestBackend& backend);
    struct UserBook;
    std::shared_ptr<UserBook> userBook_;
    UserBook& userBookLocked();
    // The people routes' view of the accounts: the ids of business 1's staff
    // (every account but the supplier ones), and one of them with the fields
    // the staff screens show (row fields, phone, region, branch_id); null when
    // there is no such account.
    std::vector<int> staffIdsLocked();
    Json personLocked(int id);
    // Passwords changed by their users; the others sign in with password_.
    std::map<int, std::string> ownPasswords_;
    void mountStaff(TestBackend& backend);
    static std::string roleTitle(const std::string& role);
    struct StaffBook;
    std::shared_ptr<StaffBook> staffBook_;
    Answer importPreview(const RecordedRequest& req, int tenant);  // under the lock
    Answer importConfirm(const RecordedRequest& req, int tenant);  // under the lock
    struct SupplierBook;
    std::shared_ptr<SupplierBook> supplierBook_;
    // The one book of suppliers that purchasing, stock and the orders name
    // theirs from (seeded on first use).
    SupplierBook& supplierBookLocked();
    Json suppliersOfLocked(int tenant);  // {"id", "name"} each
    std::string supplierNameLocked(int tenant, int id);

    struct User {
        int id = 0;
        std::string email;
        std::string username;
        std::vector<int> tenants;
        Json record;  // the parts of the user record that are not per business
    };

    // Under the lock: the user's own password when changed, else the demo one;
    // a switched-off account signs in with none.
    bool passwordMatchesLocked(const User& user, const std::string& password) const;
    Answer login(const RecordedRequest& req);
    Answer currentUser(const RecordedRequest& req);
    Answer refresh(const RecordedRequest& req);
    Answer changeMode(const RecordedRequest& req);
    Answer changeLocale(const RecordedRequest& req);
    Answer changePreferences(const RecordedRequest& req);
    Answer registerDevice(const RecordedRequest& req);
    Answer forgotPassword(const RecordedRequest& req);
    Answer settings(const RecordedRequest& req);
    Answer postSale(const RecordedRequest& req);
    // A sale with a Lipa Namba part opens a charge with the provider, which
    // the till polls until it is paid.
    Json openChargeLocked(int tenant, const Json& body, const Json& sale);
    Answer chargeStatus(const RecordedRequest& req);
    Answer listSales(const RecordedRequest& req);
    Answer listProducts(const RecordedRequest& req);
    Answer productByBarcode(const RecordedRequest& req);
    Answer listCustomers(const RecordedRequest& req);
    Answer customerPage(const RecordedRequest& req) const;  // under the lock
    Answer listCategories(const RecordedRequest& req);
    Answer lowStock(const RecordedRequest& req);
    // Scanned documents, one book per business (demo_shop_scans.cpp).
    struct ScanBook;
    std::shared_ptr<ScanBook> scanBook_;
    ScanBook& scanBookLocked();
    void mountScans(TestBackend& backend);
    Answer uploadScan(const RecordedRequest& req);
    Answer listScans(const RecordedRequest& req);
    Answer scanSettings(const RecordedRequest& req);
    Answer scanRoute(const RecordedRequest& req);
    Answer uploadFormFile(const RecordedRequest& req);
    Answer uploadLogo(const RecordedRequest& req);
    Answer postRecord(const RecordedRequest& req, const std::string& kind);
    void lowerBalanceLocked(const std::string& path, double amount);
    Booking bookSaleLocked(const Json& body);

    // Held carts, one list per business.
    void mountHeldCarts(TestBackend& backend);
    void mountTillNeighbours(TestBackend& backend);
    Answer holdCart(const RecordedRequest& req);
    Answer listHeldCarts(const RecordedRequest& req);
    Answer recallOrRemoveCart(const RecordedRequest& req);

    // Returns of goods and their one decision each.
    void mountReturns(TestBackend& backend);
    Answer listReturns(const RecordedRequest& req);
    Answer postReturn(const RecordedRequest& req);
    Answer decideReturn(const RecordedRequest& req);

    // Purchase orders with approval and receiving, the shops goods go into,
    // and the expense accounts.
    void mountPurchaseOrders(TestBackend& backend);
    Answer listPurchaseOrders(const RecordedRequest& req);
    Answer purchaseOrderRoute(const RecordedRequest& req);
    Answer listStores(const RecordedRequest& req);
    Answer expenseOptions(const RecordedRequest& req);
    void seedPurchaseOrdersLocked();
    Json addPurchaseOrderLocked(int tenant, Json order);
    // The business's order with the id written as text, or none.
    Json* listedOrderLocked(int tenant, const std::string& id);
    void mountStock(TestBackend& backend);
    Answer bulkStockSheet(const RecordedRequest& req);
    Answer postBulkStock(const RecordedRequest& req);
    Answer expiry(const RecordedRequest& req);
    Answer missingCosts(const RecordedRequest& req);
    Answer postPurchasePrices(const RecordedRequest& req);
    Answer reorder(const RecordedRequest& req);
    Answer listSuppliers(const RecordedRequest& req);
    Answer postReorderDraft(const RecordedRequest& req);
    // Stock of a product in a shop, in base units: a main shop's is the
    // product's own "stock_level" (what the product list shows), every other
    // shop's is kept apart. Empty for a product the shop does not know.
    bool mainShopLocked(int shop) const;
    std::optional<double> stockLocked(int shop, int productId) const;
    void setStockLocked(int shop, int productId, double value);
    void addStockLocked(int shop, int productId, double qty);

    // Under the lock.
    User* findUser(const std::string& identity);
    struct Signed {
        User* user = nullptr;
        int tenant = 0;
    };
    std::optional<Signed> bearer(const RecordedRequest& req);
    Json recordFor(const User& user, int tenant) const;
    std::string newToken();

    mutable std::mutex mutex_;
    std::string password_;
    std::vector<User> users_;
    std::map<int, Json> businesses_;
    Json products_;
    Json customers_;
    std::vector<Json> sales_;
    Json notifications_ = Json::array();
    Json reportsSent_ = Json::array();
    std::map<std::string, std::size_t> salesByRef_;
    struct Charge {
        int tenant = 0;
        Json record;  // as the till reads it
        int polls = 0;
    };
    std::map<long, Charge> charges_;
    std::map<long, long> chargeOfSale_;  // sale id -> charge id
    // Keyed by the token's digest, never the token: the kept list of
    // sign-ins holds nothing that signs anybody in.
    std::map<std::string, Signed> tokens_;
    static std::string tokenKey(const std::string& token);
    std::string sessionsFile_;
    void saveSessionsLocked() const;
    std::vector<Json> devices_;
    std::size_t formFiles_ = 0;
    std::map<std::string, std::size_t> postsByRef_;
    struct Record {
        std::string kind;
        Json data;
    };
    std::vector<Record> records_;
    std::map<std::string, std::size_t> recordsByRef_;
    struct HeldEntry {
        int tenant = 0;
        Json cart;
    };
    std::vector<HeldEntry> held_;
    std::vector<Json> returns_;
    std::map<std::string, std::size_t> returnsByRef_;
    int nextHeldId_ = 1;
    std::map<int, std::vector<Json>> orderLists_;  // per business
    std::map<std::string, Json> receiptsByToken_;
    std::map<std::pair<int, int>, double> receivedStock_;  // (product, shop)
    int nextPurchaseOrder_ = 1;
    int nextGrn_ = 1;

    // Till shifts and the fiscal queue.
    struct ShiftEntry {
        Json record;  // with "user_id" and "tenant_id", left out of answers
        std::size_t salesAtOpen = 0;
    };
    void mountShift(TestBackend& backend);
    Answer retryFiscal(const RecordedRequest& req);
    void seedShiftsLocked();
    Json shiftViewLocked(const ShiftEntry& entry) const;
    ShiftEntry* openShiftOfLocked(int userId, int tenant);
    bool shiftsSeeded_ = false;
    int nextShiftId_ = 101;
    std::vector<ShiftEntry> shifts_;
    std::set<std::string> dropRefs_;
    std::vector<Json> fiscal_;
    std::map<long, std::size_t> fiscalRetries_;
    int fiscalPosted_ = 0;

    // Buying stock: suppliers, the last choices of each user, purchases
    // recognised by their token and listed with the purchase orders, and
    // stock added in base units to the shop that received it.
  public:
    std::size_t purchaseOrderCount() const;
    // How many posts carried the token (a repeat books nothing).
    std::size_t purchasePostsOf(const std::string& token) const;
    double stockOf(int productId) const;
    // Lookups whose text is `q` are answered after `ms`.
    void delayPurchaseLookup(const std::string& q, int ms);

  private:
    std::vector<std::pair<TestBackend*, std::weak_ptr<const void>>> mountedOn_;
    void mountPurchasing(TestBackend& backend);
    Answer purchaseOptions(const RecordedRequest& req);
    Answer purchaseStart(const RecordedRequest& req);
    Answer purchaseLookup(const RecordedRequest& req);
    Answer quickPurchase(const RecordedRequest& req);
    Json purchaseItemLocked(const Json& product) const;
    void seedPurchasingLocked();
    // Lists a purchase under the business's purchase orders: received, or
    // pending until approved; the supplier's name is the known one's, else
    // the given one (a new supplier).
    Json listPurchaseLocked(int tenant, const Json& supplierId, std::string supplier,
                            const std::string& reference, const Json& booked, bool received,
                            const std::string& at);
    std::vector<Json> purchaseOrders_;
    std::map<std::string, std::size_t> purchasesByToken_;
    std::map<std::string, std::size_t> purchasePostsByToken_;
    std::map<int, Json> rememberedPurchase_;
    std::map<std::string, double> lastCosts_;
    std::map<std::string, int> lookupDelays_;

    void mountProducts(TestBackend& backend);
    Answer productRecord(const RecordedRequest& req);
    Answer saveProduct(const RecordedRequest& req, bool create);
    Json uoms_ = Json::array();
    std::map<std::string, int> productsByRef_;
    std::map<std::string, std::size_t> productPostsByRef_;
    int nextPriceRowId_ = 5000;
    // Stock of the shops other than the default one (shop -> product -> stock).
    std::map<int, std::map<int, double>> shopStock_;
    std::map<std::string, Json> stockChangesByToken_;
    std::size_t stockChanges_ = 0;
    std::map<int, double> purchasePrices_;
    std::map<std::string, std::string> draftsByToken_;
    std::size_t drafts_ = 0;

    // The owner's reports and set-up checklist, and the dashboard
    // arrangement kept with the preferences.
    void mountReports(TestBackend& backend);
    std::optional<Answer> changeDashboardLocked(Json& record, const Json& layout);
    std::set<int> onboardingHidden_;
};

}  // namespace norix
