// The sale post, the sale body and the paged product list, against the real
// test back-end and the demo shop.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/services/api_service.h"
#include "app/services/offline/device_policy.h"
#include "app/services/session.h"
#include "tests/backend/demo_shop.h"
#include "tests/backend/test_backend.h"
#include "tests/support/app_fixture.h"

namespace norix {
namespace {

using testing::AppFixture;
using testing::awaitTask;

// Drives sale posting, sale-body building and paged product loading through ApiService, and checks
// both what the caller gets and what the back-end recorded. A typical test signs in, registers an
// answer or a handler for a route, runs one client call to its end with awaitTask, then looks at
// the recorded requests and at the static state of ApiServiceToken and DevicePolicy. Routes have
// to be registered before the call that needs them. SalesTest is the common base: DemoSalesTest
// puts a working demo shop behind the same routes, and ProductsTest adds handlers that serve
// numbered pages.
std::vector<std::string> keysOf(const Json& object) {
    std::vector<std::string> keys;
    // Keys are taken in the object's own order and not sorted, so comparing the result with a list
    // also checks the order in which the body was built.
    for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
    return keys;
}

// The amounts agree: 2 at 3500 make the 7000 paid. The client_ref is fixed, so posting this value
// twice sends the very same sale twice, which the repeat test relies on.
const Json kSale = {{"invoice_type", "cash"},
                    {"items", {{{"product_id", 1}, {"qty", 2}, {"unit_price", 3500}}}},
                    {"payments", {{{"method", "cash"}, {"amount", 7000}}}},
                    {"client_ref", "lx3k9-0123456789abcdef0123456789abcdef"}};

class SalesTest : public testing::ApiFixture {
  protected:
    // Hides the base version that takes a token, so tests here sign in without arguments. The
    // Authorization check below expects this same token text.
    void signIn() { ApiFixture::signIn(QStringLiteral("tok-sales")); }
};

TEST_F(SalesTest, PostWithoutTokenIsNotAuthenticatedAndSendsNothing) {
    try {
        awaitTask(ApiService::postInvoice(kSale));
        // Reached only when the post returns normally. Without it, a call that raises nothing
        // would skip the handler and its checks unnoticed.
        ADD_FAILURE() << "no failure";
    } catch (const PlainFailure& e) {
        EXPECT_EQ(e.message(), "Not authenticated");
        // message() gives the bare text, while what() puts "Exception: " before it, so the two
        // cannot be swapped where text is shown or compared.
        EXPECT_STREQ(e.what(), "Exception: Not authenticated");
    }
    EXPECT_EQ(backend.requestCount(), 0u);
}

TEST_F(SalesTest, PostSendsTheBodyWithTheClientHeadersAndGivesTheAnswer) {
    signIn();
    // Static state that the headers are built from, so it has to be set before the post.
    DevicePolicy::deviceId = "dev-0000000000000001";
    // The reply names a sale number. A 2xx without a usable id or number would be raised as an
    // unreadable sale, as the refusal table shows.
    const Json reply = {{"invoice", {{"invoice_no", "INV-9"}}}, {"change_due", 0}};
    backend.answerJson("POST", "/pos/invoices", 201, reply);

    EXPECT_EQ(awaitTask(ApiService::postInvoice(kSale)), reply);

    const auto sent = backend.requestsTo("POST", "/pos/invoices");
    // A fatal check, because reading sent[0] from an empty list would be undefined behaviour.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].json(), kSale);
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer tok-sales");
    EXPECT_EQ(sent[0].header("X-Device-Id"), "dev-0000000000000001");
    EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
    // The sale post does not count as contact for the offline limit.
    EXPECT_EQ(DevicePolicy::lastOnlineMs, 0);
}

// One row of the refusal table: an answer and the failure it has to turn into.
struct PostCase {
    // Becomes the end of the generated test name, so it must be unique in the table and hold only
    // letters, digits or underscores.
    const char* name;
    Answer answer;
    // Tells which exception type is expected. Each handler in the test compares it, so the right
    // text in the wrong type still fails the row.
    enum Kind { approval, api } kind;
    const char* message;
    // Compared only for ApiException; the approval rows carry 0 here because nothing reads it.
    int status;
};

// Adds the row as a parameter to the sale fixture. Each row runs as a test of its own on a new
// fixture object, so no row sees the state of the one before.
class PostRefusalTest : public SalesTest, public ::testing::WithParamInterface<PostCase> {};

TEST_P(PostRefusalTest, RaisesTheRightFailure) {
    const PostCase& c = GetParam();
    signIn();
    backend.answer("POST", "/pos/invoices", c.answer);
    try {
        awaitTask(ApiService::postInvoice(kSale));
        ADD_FAILURE() << "no failure";
    } catch (const ApprovalRequired& e) {
        // A failure of any other type matches neither handler and leaves the test body, which
        // googletest reports as a failure of the row.
        EXPECT_EQ(c.kind, PostCase::approval);
        EXPECT_EQ(e.message(), c.message);
    } catch (const ApiException& e) {
        EXPECT_EQ(c.kind, PostCase::api);
        EXPECT_EQ(e.message(), c.message);
        EXPECT_EQ(e.status(), c.status);
    }
    // No row answers 401, so the token has to survive them all, the unreadable 2xx answers
    // included.
    EXPECT_TRUE(ApiServiceToken::signedIn());
    EXPECT_EQ(DevicePolicy::lastOnlineMs, 0);
}

// A needs_approval that is text asks for a supervisor whatever the status, 422 or 200 alike; the
// value true is not text and gives an ordinary failure. The wording is chosen in steps: the first
// validation error, then "message", then a default. So message "m" with the errors "first" and
// "second" gives "first", and a bare flag gives the default text.
INSTANTIATE_TEST_SUITE_P(
    Answers, PostRefusalTest,
    ::testing::Values(
        PostCase{"ApprovalWithMessage",
                 Answer::json(422, Json{{"message", "Discount needs a supervisor."},
                                        {"needs_approval", "discount"}}),
                 PostCase::approval, "Discount needs a supervisor.", 0},
        PostCase{"ApprovalWithValidation",
                 Answer::json(422, Json{{"message", "m"},
                                        {"errors", {{"approval", {"first", "second"}}}},
                                        {"needs_approval", "price"}}),
                 PostCase::approval, "first", 0},
        PostCase{"ApprovalBare", Answer::json(422, Json{{"needs_approval", "x"}}),
                 PostCase::approval, "A supervisor must approve this.", 0},
        PostCase{"ApprovalOnSuccess", Answer::json(200, Json{{"needs_approval", "x"}}),
                 PostCase::approval, "A supervisor must approve this.", 0},
        PostCase{"FlagNotText", Answer::json(422, Json{{"needs_approval", true}}), PostCase::api,
                 "Could not complete the sale (server error 422)", 422},
        PostCase{"ServerErrorPage", Answer::text(500, "<html>boom</html>", "text/html"),
                 PostCase::api, "Could not complete the sale (server error 500)", 500},
        PostCase{"Refused", Answer::json(422, Json{{"message", "Stock too low."}}), PostCase::api,
                 "Stock too low.", 422},
        // A 2xx that does not name the booked sale: it may be booked, and the
        // outcome is unknown.
        PostCase{"SuccessNotObject", Answer::json(200, Json::array()), PostCase::api,
                 ApiService::kUnreadableSaleText, 200},
        PostCase{"SuccessEmpty", Answer::text(204, ""), PostCase::api,
                 ApiService::kUnreadableSaleText, 204},
        PostCase{
            "SaleAllNull",
            Answer::json(
                201, Json{{"data",
                           {{"id", nullptr}, {"invoice_no", nullptr}, {"grand_total", nullptr}}}}),
            PostCase::api, ApiService::kUnreadableSaleText, 201},
        PostCase{"SaleJunkNumbers",
                 Answer::json(201, Json{{"invoice",
                                         {{"id", 1.5}, {"invoice_no", 1e300}, {"subtotal", "x"}}}}),
                 PostCase::api, ApiService::kUnreadableSaleText, 201},
        PostCase{"SaleBlankNumberTextId",
                 Answer::json(200, Json{{"invoice", {{"id", "abc"}, {"invoice_no", "  "}}}}),
                 PostCase::api, ApiService::kUnreadableSaleText, 200},
        PostCase{"SaleNotAnObject", Answer::json(201, Json{{"invoice", {1, 2}}}), PostCase::api,
                 ApiService::kUnreadableSaleText, 201},
        PostCase{"SaleNestedDeep",
                 Answer::json(201,
                              [] {
                                  // The innermost record has only a null id, so even a search that
                                  // reached it would find no booked sale.
                                  Json v = {{"id", nullptr}};
                                  // Each pass makes the value so far the child of a new object.
                                  // The first gives {"data":{"id":null}}, and after the last the
                                  // record lies 300 levels down.
                                  for (int i = 0; i < 300; ++i) v = Json{{"data", v}};
                                  return v;
                              }()),
                 PostCase::api, ApiService::kUnreadableSaleText, 201}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(SalesTest, AnAnswerNamingTheSaleByIdOrNumberIsTheBookedSale) {
    signIn();
    // One usable field is enough, at the top level or under "data" or "invoice": a number, an id
    // written as digits, or a sale number as text or number. A null beside it does no harm. The
    // refusal table holds the counterparts, such as the id "abc" with a blank number.
    const Json answers[] = {
        {{"id", 900}},
        {{"data", {{"id", "17"}}}},
        {{"invoice", {{"invoice_no", "INV-1"}}}},
        {{"invoice", {{"id", nullptr}, {"invoice_no", 42}}}},
    };
    for (const Json& a : answers) {
        // Registering the route again replaces its answer, so each pass reads its own.
        backend.answerJson("POST", "/pos/invoices", 201, a);
        EXPECT_EQ(awaitTask(ApiService::postInvoice(kSale)), a) << a.dump();
    }
}

TEST_F(SalesTest, PostUnauthorisedEndsTheSession) {
    signIn();
    int ended = 0;
    // The callback holds a reference to the local counter, so it may run only while this test body
    // does.
    ApiService::onSessionEnded = [&] { ++ended; };
    backend.answerJson("POST", "/pos/invoices", 401, Json{{"message", "Unauthenticated."}});
    try {
        awaitTask(ApiService::postInvoice(kSale));
        ADD_FAILURE() << "no failure";
    } catch (const ApiException& e) {
        // The client's own wording replaces the server's "Unauthenticated.", unlike other
        // refusals, where the server's message is shown.
        EXPECT_EQ(e.message(), "Your session has ended. Please sign in again.");
        EXPECT_EQ(e.status(), 401);
    }
    EXPECT_EQ(ended, 1);
    // The store is checked besides signedIn(), since a token left there would be read back on a
    // later first use.
    EXPECT_FALSE(secure->values().contains("token"));
    EXPECT_FALSE(ApiServiceToken::signedIn());
}

TEST_F(SalesTest, PostPastItsLimitOrUnreachableIsNoConnection) {
    signIn();
    ApiService::limitOverride = std::chrono::milliseconds(200);
    // An empty invoice names no sale, so an answer taken by mistake would raise ApiException and
    // not the failure expected here.
    Answer late = Answer::json(201, Json{{"invoice", Json::object()}});
    // 3000 ms against a limit of 200 ms: the post has to give up long before the answer comes.
    late.delayMs = 3000;
    // Too late and cut off have to look the same to the caller of the sale post. The product list
    // differs: there a dropped connection comes out as TransportFailure.
    for (const Answer& a : {late, Answer::dropped()}) {
        backend.answer("POST", "/pos/invoices", a);
        EXPECT_THROW(awaitTask(ApiService::postInvoice(kSale)), NetworkUnavailable);
    }
    // The limit is the whole exchange; an answer inside it is taken.
    ApiService::limitOverride = std::chrono::milliseconds(5000);
    const Json booked = {{"invoice", {{"id", 1}, {"invoice_no", "INV-1"}}}};
    Answer prompt = Answer::json(201, booked);
    // 100 ms within 5000 ms leaves room for a slow machine, while showing that a delay alone is no
    // failure.
    prompt.delayMs = 100;
    backend.answer("POST", "/pos/invoices", prompt);
    EXPECT_EQ(awaitTask(ApiService::postInvoice(kSale)), booked);
    // Neither the missed limit nor the dropped connection before it may cost the user the session.
    EXPECT_TRUE(ApiServiceToken::signedIn());
}

TEST(InvoiceBody, KeysInOrderAndOnlyWhatWasGiven) {
    // 2 at 3300 make the 6600 of the payment below, though the builder is only asked to pass both
    // lists on.
    const Json items = {{{"product_id", 1}, {"qty", 2}, {"unit_price", 3300}, {"uom_id", 1}}};
    const Json payments = {{{"method", "cash"}, {"amount", 6600}}};

    // Every optional argument is given here, so that every optional key has to show up in the
    // comparison below.
    const Json full =
        ApiService::invoiceBody(Json(2), "credit", items, payments, 500, Json{{"login", "boss"}},
                                QString("ref-1"), Json{{"provider", "selcom"}}, Json(11));
    // The order is that of the body and not of the arguments: the customer is passed first, yet
    // its key comes sixth, after the payments.
    EXPECT_EQ(keysOf(full),
              (std::vector<std::string>{"invoice_type", "currency", "exchange_rate", "items",
                                        "payments", "customer_id", "discount_amount", "approval",
                                        "client_ref", "lipa", "quote_id"}));
    EXPECT_EQ(full["currency"], "TZS");
    // Compared as text because Json takes 1 and 1.0 as equal; only the text shows that a whole
    // number is written.
    EXPECT_EQ(full["exchange_rate"].dump(), "1");
    EXPECT_EQ(full["items"], items);
    EXPECT_EQ(full["client_ref"], "ref-1");

    // Whatever is not given is left out altogether and does not appear as null. The discount of 0
    // counts as not given.
    const Json bare = ApiService::invoiceBody(std::nullopt, "cash", items, std::nullopt, 0);
    EXPECT_EQ(keysOf(bare),
              (std::vector<std::string>{"invoice_type", "currency", "exchange_rate", "items"}));
    // Only a discount above zero gets a key: 500 did above, these three do not. NaN is listed
    // because every ordered comparison with it is false, so a check written as "leave out when at
    // most 0" would let it through.
    for (double discount : {0.0, -5.0, std::nan("")})
        EXPECT_FALSE(ApiService::invoiceBody(std::nullopt, "cash", items, payments, discount)
                         .contains("discount_amount"))
            << discount;
    // A quotation books no payments, even when given some.
    EXPECT_FALSE(
        ApiService::invoiceBody(std::nullopt, "proforma", items, payments, 0).contains("payments"));
}

// Here posts and lists act on one shop that remembers its sales, so a test can follow a sale from
// the post to the list.
class DemoSalesTest : public SalesTest {
  protected:
    void SetUp() override {
        // The base is set up first, then the shop adds its routes to the back-end.
        SalesTest::SetUp();
        shop.mount(backend);
    }
    void signInAs(const char* email) {
        const Json answer = awaitTask(ApiService::login(email, "pw-sales"));
        // A fatal failure in a helper leaves only the helper, so the calling test would still run
        // on.
        ASSERT_TRUE(answer["token"].is_string()) << answer.dump();
        // Signing in also leads the client to read the settings. Without waiting for that request
        // it could arrive after the clearing below and be counted among the test's own.
        ASSERT_TRUE(backend.waitForRequestsTo("GET", "/settings", 1));
        backend.clearRequests();
    }
    // Has to be the password that signInAs sends.
    DemoShop shop{"pw-sales"};
};

TEST_F(DemoSalesTest, RepeatedSaleIsBookedOnce) {
    signInAs(DemoShop::kCashierEmail);
    const Json first = awaitTask(ApiService::postInvoice(kSale));
    // The whole body goes out again, client_ref included, as a retry after a lost answer would
    // send it. The second reply has to name the first sale and not a new one.
    const Json again = awaitTask(ApiService::postInvoice(kSale));
    EXPECT_EQ(shop.saleCount(), 1u);
    EXPECT_EQ(first["invoice"]["id"], again["invoice"]["id"]);
    // 2 at 3500, with no discount.
    EXPECT_EQ(first["invoice"]["grand_total"], 7000.0);
    EXPECT_TRUE(first["receipt"]["fiscal_receipt_no"].is_string());

    const Json listed = awaitTask(ApiService::getInvoices());
    // Fatal, since row 0 is read next and must exist.
    ASSERT_EQ(listOf(listed, "data").size(), 1u);
    // The same number has two keys: invoice_no in the answer to a post and invoice_number in the
    // list.
    EXPECT_EQ(listed["data"][0]["invoice_number"], first["invoice"]["invoice_no"]);
}

TEST_F(DemoSalesTest, CashierDiscountNeedsASupervisor) {
    signInAs(DemoShop::kCashierEmail);
    Json body = ApiService::invoiceBody(std::nullopt, "cash", kSale["items"], kSale["payments"],
                                        500, std::nullopt, QString("ref-discount"));
    EXPECT_THROW(awaitTask(ApiService::postInvoice(body)), ApprovalRequired);
    // The refusal comes before anything is booked, which is what allows the same sale to be sent
    // again.
    EXPECT_EQ(shop.saleCount(), 0u);

    // The client_ref of the refused attempt is used again on purpose: a refusal must not make the
    // approved sale look like a repeat.
    body = ApiService::invoiceBody(std::nullopt, "cash", kSale["items"], kSale["payments"], 500,
                                   Json{{"supervisor", "owner"}}, QString("ref-discount"));
    const Json answer = awaitTask(ApiService::postInvoice(body));
    EXPECT_EQ(answer["invoice"]["discount_total"], 500.0);
    EXPECT_EQ(shop.saleCount(), 1u);
}

// --- the product list ------------------------------------------------------

// How many product pages the client asks for at once, at most.
constexpr int kPagesInFlight = 4;

class ProductsTest : public SalesTest {
  protected:
    // Pages of two rows; `lastPage` announced (none: the key is left out);
    // `failPage` answered 500; `brokenPage` answered with text.
    void servePages(std::optional<int> lastPage, int failPage = 0, int brokenPage = 0,
                    int unauthorisedPage = 0) {
        // Captured by value because the handler runs after servePages has returned, when its
        // arguments are gone.
        backend.handle("GET", "/products", [=](const RecordedRequest& r) {
            // std::stoi throws when there is no number, so every request has to carry a page.
            const int page = std::stoi(r.queryValue("page"));
            // Pages count from 1, so the default 0 matches none and turns that kind of failure
            // off.
            if (page == failPage) return Answer::json(500, Json{{"message", "down"}});
            if (page == brokenPage) return Answer::text(200, "<html/>", "text/html");
            if (page == unauthorisedPage) return Answer::json(401, Json::object());
            // The id tells page and row: page 3 gives 31 and 32, so a list of ids shows both gaps
            // and wrong order.
            Json answer = {{"data", {{{"id", page * 10 + 1}}, {{"id", page * 10 + 2}}}}};
            if (lastPage) answer["last_page"] = *lastPage;
            return Answer::json(200, answer);
        });
    }
    std::vector<int> idsOf(const ProductCatalogue& c) {
        std::vector<int> ids;
        for (const Json& row : c.rows) ids.push_back(row["id"].get<int>());
        return ids;
    }
};

TEST_F(ProductsTest, WithoutTokenIsNotAuthenticated) {
    EXPECT_THROW(awaitTask(ApiService::getProducts()), PlainFailure);
    EXPECT_EQ(backend.requestCount(), 0u);
}

TEST_F(ProductsTest, ReadsEveryAnnouncedPageInOrder) {
    signIn();
    servePages(3);
    const ProductCatalogue c = awaitTask(ApiService::getProducts());
    EXPECT_EQ(idsOf(c), (std::vector<int>{11, 12, 21, 22, 31, 32}));
    EXPECT_TRUE(c.complete);
    EXPECT_FALSE(c.capped);
    // answer() wraps the gathered rows in the shape of a single server answer.
    EXPECT_EQ(c.answer()["data"], c.rows);
    const auto sent = backend.requestsTo("GET", "/products");
    ASSERT_EQ(sent.size(), 3u);
    // Page 1 goes first; the pages after it may reach the back-end in any
    // order, as they are asked for at once.
    EXPECT_EQ(sent[0].queryValue("page"), "1");
    std::vector<std::string> pages;
    for (const RecordedRequest& r : sent) {
        // Pages of 200 are asked for although only two rows come back: a short page does not end
        // the reading, the announced last page does.
        EXPECT_EQ(r.queryValue("per_page"), "200");
        EXPECT_FALSE(r.hasQuery("search"));
        pages.push_back(r.queryValue("page"));
    }
    // Sorted as text, which agrees with the order of the numbers only while the pages have one
    // digit.
    std::sort(pages.begin(), pages.end());
    EXPECT_EQ(pages, (std::vector<std::string>{"1", "2", "3"}));
}

TEST_F(ProductsTest, PageCountRules) {
    signIn();
    struct Case {
        const char* name;
        std::optional<int> lastPage;
        std::size_t requests;
        bool capped;
    };
    // Without last_page the first page is taken as the whole list. The default bound is 50 pages:
    // of 80 announced, 50 are read and the list is marked capped, while exactly 50 leaves nothing
    // out and is not.
    for (const Case& c : {Case{"no last_page", std::nullopt, 1, false},
                          Case{"80 pages", 80, 50, true}, Case{"50 pages", 50, 50, false}}) {
        SCOPED_TRACE(c.name);
        // The request count below is per case, so the requests of the case before have to go.
        backend.clearRequests();
        servePages(c.lastPage);
        const ProductCatalogue got = awaitTask(ApiService::getProducts());
        EXPECT_EQ(backend.requestsTo("GET", "/products").size(), c.requests);
        EXPECT_EQ(got.rows.size(), c.requests * 2);
        // A capped list still counts as complete: complete says that no page failed, capped that
        // more pages were announced than read.
        EXPECT_TRUE(got.complete);
        EXPECT_EQ(got.capped, c.capped);
    }
}

// The till reads a large shop's whole list: past 50 pages up to "last_page",
// and no further than the first page without rows.
TEST_F(ProductsTest, WithoutAPageBoundReadsToTheLastPageAndStopsAtAnEmptyOne) {
    signIn();
    servePages(80);
    // A bound of 0 means no bound, so all 80 pages come, at two rows each 160.
    const ProductCatalogue all = awaitTask(ApiService::getProducts(std::nullopt, 0));
    EXPECT_EQ(backend.requestsTo("GET", "/products").size(), 80u);
    EXPECT_EQ(all.rows.size(), 160u);
    EXPECT_TRUE(all.complete);
    EXPECT_FALSE(all.capped);

    backend.clearRequests();
    backend.handle("GET", "/products", [](const RecordedRequest& r) {
        const int page = std::stoi(r.queryValue("page"));
        // Pages 1 to 3 hold one row each and those from 4 on hold none, although last_page
        // promises 10.
        Json rows = page < 4 ? Json::array({{{"id", page}}}) : Json::array();
        return Answer::json(200, Json{{"data", rows}, {"last_page", 10}});
    });
    const ProductCatalogue cut = awaitTask(ApiService::getProducts(std::nullopt, 0));
    // Pages already asked for past the empty one are not read; no more are
    // asked for.
    const std::size_t asked = backend.requestsTo("GET", "/products").size();
    // Pages 1 to 4 must have been asked for. With four under way at once, 5, 6 and 7 may have gone
    // out beside page 4, so 7 is the most.
    EXPECT_GE(asked, 4u);
    EXPECT_LE(asked, 4u + kPagesInFlight - 1);
    EXPECT_EQ(cut.rows.size(), 3u);
    // A page without rows is a normal end, even before the announced last page.
    EXPECT_TRUE(cut.complete);
}

TEST_F(ProductsTest, AFailedPageGivesTheRowsSoFarMarkedIncomplete) {
    signIn();
    servePages(5, /*failPage=*/3);
    ProductCatalogue c = awaitTask(ApiService::getProducts());
    EXPECT_EQ(idsOf(c), (std::vector<int>{11, 12, 21, 22}));
    // A refused page is not raised; the caller has to look at complete before taking the rows for
    // the whole list.
    EXPECT_FALSE(c.complete);
    // Pages 4 and 5 may have been asked for with page 3; nothing after.
    EXPECT_GE(backend.requestsTo("GET", "/products").size(), 3u);
    EXPECT_LE(backend.requestsTo("GET", "/products").size(), 5u);

    backend.clearRequests();
    servePages(5, 0, /*brokenPage=*/2);
    c = awaitTask(ApiService::getProducts());
    // A page that answers 200 with something other than JSON ends the reading just as the 500 did.
    EXPECT_EQ(idsOf(c), (std::vector<int>{11, 12}));
    EXPECT_FALSE(c.complete);

    backend.removeRoute("GET", "/products");
    backend.answer("GET", "/products", Answer::text(200, ""));
    c = awaitTask(ApiService::getProducts());
    // When the very first page is unreadable the result is empty but marked incomplete, which
    // tells it from a shop without products.
    EXPECT_TRUE(c.rows.empty());
    EXPECT_FALSE(c.complete);
    EXPECT_TRUE(ApiServiceToken::signedIn());
}

// Pages of a real size (decoded away from the UI thread) are gathered whole
// and in order, whatever the page after them holds.
TEST_F(ProductsTest, FullPagesAreGatheredWholeInOrder) {
    signIn();
    // Ids are page times 1000 plus the row, so row 5 of page 2 is 2005 and no id comes twice while
    // a page has fewer than 1000 rows.
    const auto fullPage = [](int page) {
        Json rows = Json::array();
        for (int i = 0; i < ApiService::kProductPageSize; ++i)
            rows.push_back({{"id", page * 1000 + i},
                            {"name", "Unga wa ngano " + std::to_string(i)},
                            {"description", std::string(200, 'x')},
                            {"selling_price", 1500.0},
                            {"uom_prices", {{{"uom_id", 2}, {"price", 18000.0}}}}});
        return rows;
    };
    struct Case {
        const char* name;
        Answer third;
        bool complete;
    };
    const std::string third = Json{{"data", fullPage(3)}}.dump();
    // Guards the size of the test data: with small rows this would no longer try a page of real
    // size.
    ASSERT_GT(third.size(), 40u * 1024u);
    // Half the text starts as good JSON and then breaks off, so rows that could be read must not
    // slip into the result.
    const std::string cutOff = third.substr(0, third.size() / 2);
    // The distinction to keep: a page with no "data" at all counts as an empty page and ends a
    // complete list, while "data" that is not a list counts as a failed page.
    for (const Case& c :
         {Case{"unreadable third page", Answer::text(200, cutOff, "application/json"), false},
          Case{"third page whose data is no list", Answer::json(200, {{"data", {{"id", 1}}}}),
               false},
          Case{"third page without data", Answer::json(200, {{"last_page", 5}}), true},
          Case{"third page refused", Answer::json(500, {{"message", "down"}}), false}}) {
        SCOPED_TRACE(c.name);
        backend.handle("GET", "/products", [&](const RecordedRequest& r) {
            const int page = std::stoi(r.queryValue("page"));
            if (page == 3) return c.third;
            // Pages 4 and 5 would deliver full rows, so the row count below also shows that
            // nothing after page 3 is used.
            return Answer::json(200, Json{{"data", fullPage(page)}, {"last_page", 5}});
        });
        const ProductCatalogue got = awaitTask(ApiService::getProducts(std::nullopt, 0));
        ASSERT_EQ(got.rows.size(), 2u * ApiService::kProductPageSize);
        Json expected = fullPage(1);
        for (Json& row : fullPage(2)) expected.push_back(row);
        EXPECT_EQ(got.rows, expected);
        // Text is compared as well because Json takes 1500 and 1500.0 as equal; here the price has
        // to keep its decimal and the keys their order.
        EXPECT_EQ(got.rows[0].dump(), R"({"id":1000,"name":"Unga wa ngano 0","description":")" +
                                          std::string(200, 'x') +
                                          R"(","selling_price":1500.0,)"
                                          R"("uom_prices":[{"uom_id":2,"price":18000.0}]})");
        EXPECT_EQ(got.complete, c.complete);
        EXPECT_FALSE(got.capped);
    }
}

// After page 1 the pages are asked for several at once, never more than
// four, and applied in page order however their answers
// arrive; a page bound still holds, and a failed page fails the load even
// when the pages after it answered first.
TEST_F(ProductsTest, PagesAreAskedForSeveralAtOnceAndAppliedInPageOrder) {
    signIn();
    // Counts the handlers running at this moment and the highest count seen. They run on several
    // threads, hence the lock.
    struct Watch {
        std::mutex lock;
        int now = 0;
        int most = 0;
    };
    struct Case {
        const char* name;
        int maxPages;
        int failPage;
        std::vector<int> pages;  // whose rows are gathered, in order
        std::size_t asked;       // at least
        bool complete;
        bool capped;
    };
    const std::vector<int> all{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // The second row announces 12 pages and allows 5, so it ends capped but complete. In the
    // third, page 3 is refused after later pages may have answered, and their rows must not
    // appear.
    for (const Case& c : {Case{"every page", 0, 0, all, 12, true, false},
                          Case{"at most 5 pages", 5, 0, {1, 2, 3, 4, 5}, 5, true, true},
                          Case{"page 3 refused, late", 0, 3, {1, 2}, 3, false, false}}) {
        SCOPED_TRACE(c.name);
        backend.clearRequests();
        auto watch = std::make_shared<Watch>();
        // The handler owns a share of the counters and a copy of the row, so it relies on nothing
        // local to this pass. With its delays page 2 takes 12 times 15, or 180 ms, and page 5
        // takes 135 ms.
        backend.handle("GET", "/products", [watch, c](const RecordedRequest& r) {
            const int page = std::stoi(r.queryValue("page"));
            {
                // Held only for the counting. Kept through the sleep it would make the handlers
                // wait for one another, and the peak would never pass 1.
                std::lock_guard<std::mutex> hold(watch->lock);
                // This request is counted first and then compared with the peak.
                watch->most = std::max(watch->most, ++watch->now);
            }
            // The later the page, the sooner its answer: answers arrive out
            // of order.
            std::this_thread::sleep_for(
                std::chrono::milliseconds(page == 1 ? 0 : (14 - page) * 15));
            {
                std::lock_guard<std::mutex> hold(watch->lock);
                // Counted down before the answer is returned. Afterwards the client could already
                // have sent the next request, and the peak might read 5 although it keeps to four.
                --watch->now;
            }
            if (page == c.failPage) return Answer::json(500, Json{{"message", "down"}});
            return Answer::json(200, Json{{"data", {{{"id", page}}}}, {"last_page", 12}});
        });
        const ProductCatalogue got = awaitTask(ApiService::getProducts(std::nullopt, c.maxPages));
        EXPECT_EQ(idsOf(got), c.pages);
        EXPECT_EQ(got.complete, c.complete);
        EXPECT_EQ(got.capped, c.capped);
        const std::size_t asked = backend.requestsTo("GET", "/products").size();
        EXPECT_GE(asked, c.asked);
        // A page bound makes the number of requests exact; without one, a failure leaves it open
        // how many pages were already under way.
        if (c.maxPages > 0) {
            EXPECT_EQ(asked, static_cast<std::size_t>(c.maxPages));
        }
        std::lock_guard<std::mutex> hold(watch->lock);
        // The lower limit matters too: a client reading one page after another would satisfy the
        // upper one.
        EXPECT_GE(watch->most, 2);
        EXPECT_LE(watch->most, kPagesInFlight);
        // Every handler has counted itself down, so the load did not return while a page was still
        // being answered.
        EXPECT_EQ(watch->now, 0);
    }
}

// A transport failure on a later page passes, once every page asked for has
// ended.
TEST_F(ProductsTest, ATransportFailureOnALaterPagePasses) {
    signIn();
    backend.handle("GET", "/products", [](const RecordedRequest& r) {
        const int page = std::stoi(r.queryValue("page"));
        if (page == 2) {
            Answer drop = Answer::dropped();
            return drop;
        }
        return Answer::json(200, Json{{"data", {{{"id", page}}}}, {"last_page", 6}});
    });
    // A refused page gives the rows so far, but a lost connection is raised even though page 1 was
    // read.
    EXPECT_THROW(awaitTask(ApiService::getProducts(std::nullopt, 0)), TransportFailure);
}

TEST_F(ProductsTest, UnauthorisedEndsTheSessionAndGivesNoRows) {
    signIn();
    int ended = 0;
    ApiService::onSessionEnded = [&] { ++ended; };
    servePages(4, 0, 0, /*unauthorisedPage=*/2);
    const ProductCatalogue c = awaitTask(ApiService::getProducts());
    // The rows of page 1 were already read and are dropped, unlike after a 500, where they are
    // kept.
    EXPECT_TRUE(c.rows.empty());
    EXPECT_FALSE(c.complete);
    EXPECT_EQ(c.answer(), (Json{{"data", Json::array()}}));
    // The load reports the end of the session once, whatever other pages were asked for beside
    // page 2.
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(ApiServiceToken::signedIn());
}

TEST_F(ProductsTest, TransportFailurePasses) {
    signIn();
    backend.answer("GET", "/products", Answer::dropped());
    EXPECT_THROW(awaitTask(ApiService::getProducts()), TransportFailure);
}

TEST_F(DemoSalesTest, SearchReachesTheDemoCatalogue) {
    signInAs(DemoShop::kOwnerEmail);
    const ProductCatalogue all = awaitTask(ApiService::getProducts());
    // Compares content and order with the shop's own list, so nothing may be changed on the way.
    EXPECT_EQ(all.rows, shop.products());
    EXPECT_TRUE(all.complete);

    const ProductCatalogue sugar = awaitTask(ApiService::getProducts(QString("sukari")));
    ASSERT_EQ(sugar.rows.size(), 1u);
    EXPECT_EQ(sugar.rows[0]["name"], "Sukari 1kg");
    // The newest request is looked at, as the unfiltered load came before it.
    EXPECT_EQ(backend.requestsTo("GET", "/products").back().queryValue("search"), "sukari");

    // A null text means no search: the key is left out and not sent empty.
    awaitTask(ApiService::getProducts(QString()));
    EXPECT_FALSE(backend.requestsTo("GET", "/products").back().hasQuery("search"));
}

}  // namespace
}  // namespace norix
