// A seeded demo shop with state in memory: users of two businesses, products
// with units and price rules (listed page by page), customers, sales
// recognised by their client reference, and uploads of scanned documents,
// form files and the business logo. It serves the back-end's routes on a TestBackend, both for the
// standalone demo back-end and for tests that want a back-end with state.
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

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
    DemoShop(const DemoShop&) = delete;
    DemoShop& operator=(const DemoShop&) = delete;

    // Installs the shop's routes; the shop must outlive the back-end's use of them.
    void mount(TestBackend& backend);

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
    // Carts held on the back-end for a business.
    std::size_t heldCount(int tenant) const;

    // Past sales for the history (cash, credit with a balance, void,
    // quotations, one of them converted) and returns in each status.
    void seedSalesHistory();
    std::size_t returnCount() const;

    // Stock per shop, expiring batches, purchase prices and reorder drafts.
    // Business 1 has two shops, 11 (the default, whose stock the product list
    // shows) and 12.
    double stockIn(int shop, int productId) const;
    std::size_t stockChangesBooked() const;
    std::size_t draftCount() const;
    std::optional<double> purchasePriceOf(int productId) const;
    RouteHandler stockHandler(const std::string& method, const std::string& path);

  private:
    struct User {
        int id = 0;
        std::string email;
        std::string username;
        std::vector<int> tenants;
        Json record;  // the parts of the user record that are not per business
    };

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
    Answer listSales(const RecordedRequest& req);
    Answer listProducts(const RecordedRequest& req);
    Answer productByBarcode(const RecordedRequest& req);
    Answer listCustomers(const RecordedRequest& req);
    Answer customerPage(const RecordedRequest& req) const;  // under the lock
    Answer listCategories(const RecordedRequest& req);
    Answer lowStock(const RecordedRequest& req);
    Answer uploadScan(const RecordedRequest& req);
    Answer listScans(const RecordedRequest& req);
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

    void mountStock(TestBackend& backend);
    Answer bulkStockSheet(const RecordedRequest& req);
    Answer postBulkStock(const RecordedRequest& req);
    Answer expiry(const RecordedRequest& req);
    Answer missingCosts(const RecordedRequest& req);
    Answer postPurchasePrices(const RecordedRequest& req);
    Answer reorder(const RecordedRequest& req);
    Answer listSuppliers(const RecordedRequest& req);
    Answer postReorderDraft(const RecordedRequest& req);
    double* stockSlotLocked(int shop, int productId);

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
    std::map<std::string, Signed> tokens_;
    std::vector<Json> devices_;
    std::vector<Json> scans_;
    std::map<std::string, std::size_t> scansByRef_;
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
    // Stock of the shops other than the default one (shop -> product -> stock).
    std::map<int, std::map<int, double>> shopStock_;
    std::map<std::string, Json> stockChangesByToken_;
    std::size_t stockChanges_ = 0;
    std::map<int, double> purchasePrices_;
    std::map<std::string, std::string> draftsByToken_;
    std::size_t drafts_ = 0;
};

}  // namespace norix
