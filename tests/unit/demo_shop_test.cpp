// What the demo shop answers the till and the back office, through the
// client's own calls: the sale answer and its receipt, Lipa Namba charges,
// the sales history, low stock, and the one book of suppliers every screen
// names its suppliers from.
#include "tests/backend/demo_shop.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <filesystem>
#include <memory>
#include <ostream>
#include <set>
#include <string>

#include "app/services/api_service.h"
#include "app/services/field/ops_api.h"
#include "tests/backend/test_backend.h"
#include "tests/support/app_fixture.h"

namespace norix {
namespace {

using testing::awaitTask;

// Builds one part of a payment as the sale body's payments list holds it. A split sale is an array
// of these, such as cash 3400 and mpesa 2000 for a total of 5400.
Json pay(const char* method, double amount) {
    return {{"method", method}, {"amount", amount}};
}

// GoogleTest builds a new fixture object for each test, so each one starts with a newly built
// DemoShop. That is what lets the tests expect exact values, such as one sale in the shop or a
// receipt numbered 000002.
class DemoShopAnswers : public testing::ApiFixture {
  protected:
    // The base fixture is set up before the shop is mounted on its backend. Signing in is left to
    // the tests, because some need the cashier and others the owner.
    void SetUp() override {
        ApiFixture::SetUp();
        shop.addTillCatalogue();
        shop.mount(backend);
    }
    // Returns void because the ASSERT macros need it. A failed ASSERT here leaves this helper
    // only; the test body that called it still runs on.
    void signInAs(const char* email) {
        // The password has to be the one the shop member below is built with.
        Json answer = awaitTask(ApiService::login(email, "pw-demo"));
        ASSERT_TRUE(answer["token"].is_string()) << answer.dump();
        // A sign-in is followed by a GET to /settings. Waiting for it before clearing the record
        // keeps it from landing among the requests a test counts afterwards.
        ASSERT_TRUE(backend.waitForRequestsTo("GET", "/settings", 1));
        backend.clearRequests();
    }
    // One line of `total`, paid as given.
    static Json sale(const char* type, double total, Json payments, const std::string& ref) {
        // One unit at a unit price of `total` makes the sale's sum exactly `total`. The ref
        // identifies the sale: posting the same ref again counts as a retry, so a test that wants
        // two sales must pass two refs.
        Json body = {{"invoice_type", type},
                     {"items", {{{"product_id", 1}, {"qty", 1}, {"unit_price", total}}}},
                     {"client_ref", ref}};
        // A null Json leaves the key out of the body altogether, which is how the quotations are
        // posted. An empty array would be sent as an empty list instead.
        if (!payments.is_null()) body["payments"] = std::move(payments);
        return body;
    }
    Json post(const Json& body) { return awaitTask(ApiService::postInvoice(body)); }

    DemoShop shop{"pw-demo"};
};

// --- the sale answer --------------------------------------------------------

struct TenderCase {
    // Becomes both the suffix of the test's name and the end of the sale's ref, so it must be
    // unique in the table and hold only letters, digits or underscores, as GoogleTest asks of
    // parameter names.
    const char* name;
    Json payments;
    // The sum of the cash parts alone, before any change is given.
    double tendered;
    // What all parts together paid beyond the 5400 of the sale.
    double change;
};

// GoogleTest finds this overload through the type's namespace and prints the case's name in its
// messages. Without it the struct would be shown as raw bytes.
void PrintTo(const TenderCase& c, std::ostream* os) {
    *os << c.name;
}

class DemoShopTender : public DemoShopAnswers, public ::testing::WithParamInterface<TenderCase> {};

// The receipt's "Cash received" is what was handed over in cash, never what
// mobile money or a card paid.
TEST_P(DemoShopTender, CountsOnlyCashAsTendered) {
    const TenderCase& c = GetParam();
    signInAs(DemoShop::kCashierEmail);
    // The total is the same 5400 for every row, so a row differs only in how it is paid.
    Json answer = post(sale("cash", 5400, c.payments, std::string("ref-") + c.name));
    EXPECT_EQ(answer["tendered"], c.tendered);
    EXPECT_EQ(answer["change_due"], c.change);
    // The invoice inside the answer repeats the figure and must agree with the one at the top
    // level.
    EXPECT_EQ(answer["invoice"]["tendered"], c.tendered);
}

// In CashOverAndCard the card pays 2000 and 4000 is handed over in cash: 6000 against 5400 gives
// 600 change, while tendered stays 4000. In CashAndMpesa 3400 and 2000 meet the total exactly, so
// nothing is given back. MpesaOnly has no cash part and must answer 0, not 5400.
INSTANTIATE_TEST_SUITE_P(
    Payments, DemoShopTender,
    ::testing::Values(TenderCase{"CashWithChange", Json::array({pay("cash", 6000)}), 6000, 600},
                      TenderCase{"CashAndMpesa",
                                 Json::array({pay("cash", 3400), pay("mpesa", 2000)}), 3400, 0},
                      TenderCase{"CashOverAndCard",
                                 Json::array({pay("card", 2000), pay("cash", 4000)}), 4000, 600},
                      TenderCase{"MpesaOnly", Json::array({pay("mpesa", 5400)}), 0, 0}),
    [](const ::testing::TestParamInfo<TenderCase>& c) { return std::string(c.param.name); });

// --- the till shift -----------------------------------------------------------

struct DrawerCase {
    const char* name;
    // The invoice type posted. It varies here because a credit sale can still bring in a cash
    // deposit and a quotation brings in nothing.
    const char* type;
    // A null Json, as in the quotation row, posts the sale without a payments key.
    Json payments;
    // Cash parts less the change given back, without the opening float.
    double intoDrawer;
};

void PrintTo(const DrawerCase& c, std::ostream* os) {
    *os << c.name;
}

class DemoShopDrawer : public DemoShopAnswers, public ::testing::WithParamInterface<DrawerCase> {};

// The shift's expected cash is the float and what reached the drawer in notes
// and coins: cash less the change given back, never mobile money or a card.
TEST_P(DemoShopDrawer, TheExpectedCashCountsOnlyCashTaken) {
    const DrawerCase& c = GetParam();
    signInAs(DemoShop::kCashierEmail);
    // The shift is opened before the sale so that the sale falls into it. Its 50000 float is the
    // base the expected cash is measured from.
    awaitTask(OpsApi::openShift(50000));
    post(sale(c.type, 5400, c.payments, std::string("drawer-") + c.name));
    const Json current = awaitTask(OpsApi::currentShift());
    // CashWithChange, for example, must read 55400: the float and 5400, not the 6000 that was
    // handed over.
    EXPECT_EQ(current["shift"]["expected_cash"], 50000 + c.intoDrawer) << current.dump();
}

// The rows separate money taken from money owed or paid elsewhere. CashWithChange takes 6000 and
// gives back 600, leaving 5400. The credit sale adds only its 1000 deposit and not the 4400 still
// owed. Card and quotation leave the drawer at the float.
INSTANTIATE_TEST_SUITE_P(
    Payments, DemoShopDrawer,
    ::testing::Values(DrawerCase{"CashWithChange", "cash", Json::array({pay("cash", 6000)}), 5400},
                      DrawerCase{"CashAndMpesa", "cash",
                                 Json::array({pay("cash", 3400), pay("mpesa", 2000)}), 3400},
                      DrawerCase{"CardOnly", "cash", Json::array({pay("card", 5400)}), 0},
                      DrawerCase{"CreditWithACashDeposit", "credit",
                                 Json::array({pay("cash", 1000), pay("credit", 4400)}), 1000},
                      DrawerCase{"Quotation", "proforma", Json(), 0}),
    [](const ::testing::TestParamInfo<DrawerCase>& c) { return std::string(c.param.name); });

TEST_F(DemoShopAnswers, AQuotationCarriesNoFiscalNumberASaleDoes) {
    signInAs(DemoShop::kOwnerEmail);
    Json quote = post(sale("proforma", 5400, Json(), "ref-quote"));
    // A reference into `quote`, so it is valid only as long as that answer is kept and not
    // reassigned.
    Json& receipt = quote["receipt"];
    EXPECT_EQ(receipt["business_name"], "Duka la Demo");
    // The keys must be absent, not merely null or empty, which is why contains() is asked instead
    // of comparing values.
    for (const char* key : {"fiscal_status", "fiscal_receipt_no", "fiscal_verification_code"})
        EXPECT_FALSE(receipt.contains(key)) << key;

    // This is the second document posted to a new shop, after the quotation, and both the receipt
    // number and the verification code are expected to carry 000002. Posting another sale before
    // it would shift these values.
    Json sold = post(sale("cash", 5400, Json::array({pay("cash", 5400)}), "ref-sold"));
    EXPECT_EQ(sold["receipt"]["fiscal_status"], "issued");
    EXPECT_EQ(sold["receipt"]["fiscal_receipt_no"], "RCT-000002");
    EXPECT_EQ(sold["receipt"]["fiscal_verification_code"], "DEMO000002V");
}

// --- Lipa Namba ---------------------------------------------------------------

TEST_F(DemoShopAnswers, ALipaNambaSaleAnswersWithAChargeThatIsPaidOnTheSecondLook) {
    signInAs(DemoShop::kCashierEmail);
    Json body = sale("cash", 5400, Json::array({pay("lipa_namba", 5400)}), "ref-lipa");
    // The spaces around the number are deliberate: the charge must come back with the phone
    // trimmed to 0712345678.
    body["lipa"] = {{"provider", "selcom"}, {"phone", " 0712345678 "}};
    Json answer = post(body);
    ASSERT_TRUE(answer["lipa_namba"].is_object()) << answer.dump();
    // A copy, so the later answers can be compared with the charge as it was first told.
    Json charge = answer["lipa_namba"];
    EXPECT_EQ(charge["status"], "pending");
    EXPECT_EQ(charge["amount"], 5400.0);
    EXPECT_EQ(charge["provider"], "selcom");
    EXPECT_EQ(charge["phone"], "0712345678");
    // The type is asserted before get<std::string>(), which would throw on another type and hide
    // the reason for the failure.
    ASSERT_TRUE(charge["pay_code"].is_string());
    EXPECT_EQ(charge["pay_code"].get<std::string>().size(), 6u);
    ASSERT_TRUE(charge["pay_url"].is_string());
    ASSERT_TRUE(charge["id"].is_number_integer());
    // The answer holds the id as a whole number, while the status call takes it as text.
    const QString id = QString::number(charge["id"].get<long>());

    // The charge moves on by being looked at: the first look still finds it pending and the second
    // finds it confirmed. An extra status call before this point would shift both expectations.
    Json first = awaitTask(ApiService::getChargeStatus(id));
    EXPECT_EQ(first["status"], "pending");
    EXPECT_EQ(first["pay_code"], charge["pay_code"]);
    Json second = awaitTask(ApiService::getChargeStatus(id));
    EXPECT_EQ(second["status"], "confirmed");
    EXPECT_EQ(second["amount"], 5400.0);

    // The sale posted again (a retry) is told the same charge, as it stands.
    Json again = post(body);
    // The body is unchanged and so carries the same client_ref. The same charge id must come back,
    // and with the confirmed state reached above, not a new pending charge.
    EXPECT_EQ(again["lipa_namba"]["id"], charge["id"]);
    EXPECT_EQ(again["lipa_namba"]["status"], "confirmed");
    // The retry must not be booked as another sale.
    EXPECT_EQ(shop.saleCount(), 1u);
}

TEST_F(DemoShopAnswers, ASplitLipaNambaChargeIsItsOwnPartAndAzamPayHasNoLink) {
    signInAs(DemoShop::kCashierEmail);
    Json body = sale("cash", 5400, Json::array({pay("cash", 2000), pay("lipa_namba", 3400)}),
                     "ref-split-lipa");
    body["lipa"] = {{"provider", "azampay"}, {"network", "Airtel"}};
    // The part is copied out of the temporary answer in the same statement, so `charge` does not
    // refer to an answer that is already gone.
    Json charge = post(body)["lipa_namba"];
    ASSERT_TRUE(charge.is_object());
    // Only the lipa_namba part is charged: 5400 less the 2000 paid in cash is 3400.
    EXPECT_EQ(charge["amount"], 3400.0);
    EXPECT_EQ(charge["provider"], "azampay");
    EXPECT_FALSE(charge.contains("pay_url"));
    // No phone was given in the body, so the key is left out of the charge.
    EXPECT_FALSE(charge.contains("phone"));

    // A sale without a Lipa Namba part opens none.
    EXPECT_FALSE(post(sale("cash", 5400, Json::array({pay("cash", 5400)}), "ref-plain"))
                     .contains("lipa_namba"));
}

TEST_F(DemoShopAnswers, AnUnknownChargeIsNotFound) {
    signInAs(DemoShop::kCashierEmail);
    // One id is a number no charge has and the other is no number at all; both must be refused.
    for (const char* id : {"999", "abc"}) {
        EXPECT_ANY_THROW(awaitTask(ApiService::getChargeStatus(QString::fromLatin1(id)))) << id;
        // Exactly one recorded request shows that the refusal came from asking the shop, not from
        // the client stopping early, and that the call was not repeated.
        const auto asked = backend.requestsTo("GET", std::string("/pos/gateway-charges/") + id);
        ASSERT_EQ(asked.size(), 1u) << id;
    }
}

// --- the sales history -----------------------------------------------------------

TEST_F(DemoShopAnswers, ACreditSaleIsListedUnpaidWithItsWholeTotalDue) {
    signInAs(DemoShop::kOwnerEmail);
    // The whole total is a credit part, so no cash changes hands and both tendered and change must
    // be 0.
    Json credit = sale("credit", 5400, Json::array({pay("credit", 5400)}), "ref-credit");
    credit["customer_id"] = 1;
    Json answer = post(credit);
    EXPECT_EQ(answer["tendered"], 0.0);
    EXPECT_EQ(answer["change_due"], 0.0);
    // A paid sale beside the unpaid one shows that status and balance are worked out for each row.
    // Being posted second, it takes index 0 in the list.
    post(sale("cash", 5400, Json::array({pay("cash", 5400)}), "ref-cash"));

    Json listed = awaitTask(ApiService::getInvoices());
    // The size is asserted first because the rows are then read by index.
    ASSERT_EQ(listed["data"].size(), 2u);
    Json& row = listed["data"][1];  // newest first
    EXPECT_EQ(row["invoice_type"], "credit");
    EXPECT_EQ(row["status"], "pending");
    EXPECT_EQ(row["balance_due"], 5400.0);
    EXPECT_EQ(listed["data"][0]["status"], "paid");
    EXPECT_EQ(listed["data"][0]["balance_due"], 0.0);
}

// --- stock ---------------------------------------------------------------------

// The till's salt is kept without a minimum level: the list still comes.
TEST_F(DemoShopAnswers, LowStockListsAroundAProductWithoutAMinimumLevel) {
    signInAs(DemoShop::kOwnerEmail);
    Json answer = awaitTask(ApiService::getLowStock());
    ASSERT_TRUE(answer["data"].is_array()) << answer.dump();
    // Looking names up in a set keeps the test independent of the list's order and of other
    // products that are low.
    std::set<std::string> names;
    for (Json& row : answer["data"]) names.insert(row["name"].get<std::string>());
    EXPECT_TRUE(names.count("Sabuni ya kufulia"));  // 8 left, 10 the least
    EXPECT_FALSE(names.count("Chumvi 1kg"));        // 40 left, no minimum
    EXPECT_FALSE(names.count("Sukari 1kg"));        // 120 left
}

// --- suppliers -----------------------------------------------------------------

TEST_F(DemoShopAnswers, PurchasingStockAndOrdersNameTheSuppliersOfTheSupplierBook) {
    signInAs(DemoShop::kOwnerEmail);
    Json book = Json::array();
    std::set<std::string> names;
    Json listed = awaitTask(ApiService::request("GET", "/suppliers"));
    for (Json& s : listed["data"]) {
        // Only id and name are copied, because the purchasing options carry just these two. The
        // arrays can then be compared whole, order included.
        book.push_back({{"id", s["id"]}, {"name", s["name"]}});
        names.insert(s["name"].get<std::string>());
    }
    ASSERT_EQ(book.size(), 3u);
    EXPECT_EQ(book[0]["name"], "Kilimanjaro Distributors");

    EXPECT_EQ(awaitTask(ApiService::request("GET", "/purchases/options"))["suppliers"], book);

    Json orders = awaitTask(ApiService::request("GET", "/purchase-orders"))["data"];
    // An empty list would let the loop below pass without checking anything; the same holds for
    // the reorder rows.
    ASSERT_FALSE(orders.empty());
    for (Json& o : orders) EXPECT_TRUE(names.count(o["supplier"].get<std::string>())) << o.dump();

    Json reorder = awaitTask(ApiService::request("GET", "/reorder"))["rows"];
    ASSERT_FALSE(reorder.empty());
    for (Json& r : reorder) EXPECT_TRUE(names.count(r["supplier"].get<std::string>())) << r.dump();

    // A supplier added to the book is one purchasing can buy from.
    Json added = awaitTask(ApiService::request(
        "POST", "/suppliers", Json{{"name", "Arusha Agro"}, {"category", "Vyakula"}}))["data"];
    Json options = awaitTask(ApiService::request("GET", "/purchases/options"))["suppliers"];
    // The size is asserted before index 3 is read. Three suppliers and the new one make four.
    ASSERT_EQ(options.size(), 4u);
    // The new supplier is expected last, under the id its creation answered with and without its
    // category. The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(options[3], (Json{{"id", added["id"]}, {"name", "Arusha Agro"}}));
}

// --- sign-ins kept between runs --------------------------------------------------

class DemoShopSessions : public testing::ApiFixture {};

// Three shops take turns on one backend while the client keeps its token: the first signs it in,
// the second reads the kept file and the third is never given the file.
TEST_F(DemoShopSessions, ASignInOutlivesARestartOnlyWhenKept) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string file = dir.filePath(QStringLiteral("sessions")).toStdString();
    // Held by pointer so that the shop can be destroyed and built again in mid-test while the
    // backend and the client live on.
    auto shop = std::make_unique<DemoShop>("pw-demo");
    shop->mount(backend);
    shop->keepSessionsIn(file);
    // The last argument picks business 2, which the restarted shop must still know for this token.
    const Json signedIn = awaitTask(ApiService::login(DemoShop::kMultiEmail, "pw-demo", Json(2)));
    ASSERT_TRUE(signedIn["token"].is_string()) << signedIn.dump();
    // The file must be readable and writable by its owner and by nobody else. The mask leaves only
    // the read, write and execute bits, so the comparison is exact.
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // What is kept signs nobody in: the token itself is never written.
    {
        QFile kept(QString::fromStdString(file));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        const QByteArray text = kept.readAll();
        // Without this check an empty file would pass the search for the token below.
        EXPECT_FALSE(text.isEmpty());
        EXPECT_FALSE(
            text.contains(QByteArray::fromStdString(signedIn["token"].get<std::string>())));
    }

    // The demo back-end restarts: the device's token still names its user
    // and business.
    shop.reset();
    // The old shop is destroyed before this one is built. Assigning directly would build the new
    // shop while the old one still existed.
    shop = std::make_unique<DemoShop>("pw-demo");
    shop->mount(backend);
    shop->keepSessionsIn(file);
    // There is no new sign-in here: the client sends the token it got from the first shop.
    Json user = awaitTask(ApiService::request("GET", "/auth/user"));
    EXPECT_EQ(user["email"], DemoShop::kMultiEmail);
    EXPECT_EQ(user["tenant_id"], 2);

    // Without the file the shop knows no one.
    shop.reset();
    // The same restart, but without keepSessionsIn(), so the file still on disk must make no
    // difference.
    shop = std::make_unique<DemoShop>("pw-demo");
    shop->mount(backend);
    // Caught by hand because the status has to be read: 401 is expected, and any other kind of
    // exception would fail the test.
    try {
        awaitTask(ApiService::request("GET", "/auth/user"));
        ADD_FAILURE() << "still signed in";
    } catch (const ApiException& e) {
        EXPECT_EQ(e.status(), 401);
    }
}

}  // namespace
}  // namespace norix
