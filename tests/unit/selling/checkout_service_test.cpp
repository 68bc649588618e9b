// Posting a checked sale against the test back-end's checkout: approval and
// reposts with one reference, the offline rules, the queue, the receipts and
// the stock lowered after a sale.
#include "app/services/selling/checkout_service.h"

#include <gtest/gtest.h>

#include <memory>

#include "app/services/offline/device_policy.h"
#include "app/services/offline/offline_sales.h"
#include "app/services/selling/cart_store.h"
#include "app/services/selling/receipt_doc.h"
#include "app/services/session.h"
#include "tests/backend/checkout_routes.h"
#include "tests/support/app_fixture.h"

namespace norix {
namespace {

using testing::awaitTask;

// Sends sales through postSale to the test back-end and checks what comes of them: the outcome,
// the requests made, the queue, the receipt and the trace left on the cart's reference. This
// helper builds the one-line sale that the tests then alter; the payments come from the caller and
// need not be cash. The fixture installs the checkout routes, and a test replaces the answer of
// the sale's route to play a lost connection or a refusal. The cart and the device policy are
// static state, so the cart tests clear the cart before they start.
SaleAttempt cashSale(double price, double qty, Json payments) {
    SaleAttempt s;
    s.lines = Json::array({{{"product_id", 7},
                            {"name", "Sugar"},
                            {"qty", qty},
                            {"price", price},
                            {"uom_id", 3},
                            {"uom_name", "Bag"}}});
    // The total is before any discount, which is held in a field of its own.
    s.total = price * qty;
    s.payments = std::move(payments);
    // The last six characters come back in upper case in the offline invoice number,
    // OFFLINE-9F3A2C, so that expectation changes with this text.
    s.clientRef = QStringLiteral(
        "lx3k9-0123456789abcdef0123456789"
        "9f3a2c");
    return s;
}

class CheckoutServiceTest : public testing::ApiFixture {
  protected:
    // The base goes first, because the routes are installed on the back-end it provides.
    void SetUp() override {
        ApiFixture::SetUp();
        signIn();
        testing::installCheckoutRoutes(backend, shop);
    }
    // Drops only the posting of a sale, replacing the answer installed in SetUp. Installing the
    // checkout routes again brings the connection back.
    void goOffline() { backend.answer("POST", "/pos/invoices", Answer::dropped()); }

    // Held by the test and handed to the routes, so bookings are still counted in one place after
    // the routes are installed a second time.
    std::shared_ptr<testing::CheckoutShop> shop = std::make_shared<testing::CheckoutShop>();
};

// Two at 60,000 make 120,000, which the shop does not book without approval. The first post goes
// without one, the second carries the wrong PIN and the third the right one, so three requests end
// in one booking.
TEST_F(CheckoutServiceTest, ApprovalIsAskedAgainWhenRefusedAndEveryRepostKeepsTheReference) {
    auto sale = cashSale(60000, 2, Json::array({{{"method", "cash"}, {"amount", 120000}}}));
    QStringList shown;
    int asked = 0;
    // The coroutine reads its captures from this object, so it has to outlive the post; awaitTask
    // finishes before the test goes on.
    SupervisorAsk ask = [&](QString message) -> QCoro::Task<std::optional<Json>> {
        shown.append(message);
        ++asked;
        co_return Json{{"email", "boss@shop.tz"}, {"pin", asked == 1 ? "0000" : "4321"}};
    };
    const PostOutcome out = awaitTask(postSale(sale, ask));

    ASSERT_EQ(out.kind, PostOutcome::Kind::Posted);
    EXPECT_EQ(shown, (QStringList{"Sales above the limit need a supervisor.",
                                  "Not accepted. Wrong supervisor PIN."}));
    const auto posts = backend.requestsTo("POST", "/pos/invoices");
    ASSERT_EQ(posts.size(), 3u);
    // The reference is what lets the back-end see the three requests as one sale. A new one per
    // try could book the sale twice if an earlier answer was lost.
    for (const auto& p : posts) EXPECT_EQ(toText(p.json(), "client_ref"), sale.clientRef);
    EXPECT_FALSE(isPresent(posts[0].json(), "approval"));
    EXPECT_EQ(toText(field(posts[2].json(), "approval"), "pin"), "4321");
    EXPECT_EQ(shop->bookedCount(), 1u);
}

// An empty answer from the supervisor ends the sale. One request is still expected, because only
// the back-end's reply to it tells that approval is needed.
TEST_F(CheckoutServiceTest, DeclinedApprovalPostsNothingMore) {
    SupervisorAsk ask = [](QString) -> QCoro::Task<std::optional<Json>> { co_return std::nullopt; };
    auto sale = cashSale(60000, 2, Json::array({{{"method", "cash"}, {"amount", 120000}}}));
    EXPECT_EQ(awaitTask(postSale(sale, ask)).kind, PostOutcome::Kind::Declined);
    EXPECT_EQ(backend.requestsTo("POST", "/pos/invoices").size(), 1u);
    EXPECT_EQ(shop->bookedCount(), 0u);
}

TEST_F(CheckoutServiceTest, ApprovedThenNoConnectionIsRefusedAndNothingQueued) {
    int asked = 0;
    SupervisorAsk ask = [&](QString) -> QCoro::Task<std::optional<Json>> {
        ++asked;
        // The line is cut while the supervisor is being asked, so the first post is answered and
        // only the approved repost is lost.
        backend.answer("POST", "/pos/invoices", Answer::dropped());
        co_return Json{{"email", "boss@shop.tz"}, {"pin", "4321"}};
    };
    auto sale = cashSale(60000, 2, Json::array({{{"method", "cash"}, {"amount", 120000}}}));
    const PostOutcome out = awaitTask(postSale(sale, ask));
    // A plain cash sale would be queued at this point. One that needed approval must not be, so it
    // is refused and the queue stays empty.
    EXPECT_EQ(out.kind, PostOutcome::Kind::Refused);
    EXPECT_TRUE(out.message.contains("needed a supervisor's approval"))
        << out.message.toStdString();
    EXPECT_TRUE(awaitTask(OfflineSales::all()).isEmpty());
}

// A supervisor who declines, for sales that should not need one. If one were asked after all, the
// outcome would be Declined and the check of its kind would fail.
SupervisorAsk never() {
    return [](QString) -> QCoro::Task<std::optional<Json>> { co_return std::nullopt; };
}

TEST_F(CheckoutServiceTest, OfflineRulesRefuseInTheirOrder) {
    goOffline();
    struct Case {
        const char* name;
        std::function<void(SaleAttempt&)> change;
        const char* starts;
    };
    // Two rows break more than one rule to fix the order: a discount on a credit sale reports the
    // discount, and an expired device on a credit sale reports the expiry. The last row puts the
    // device 80 hours offline against 72 allowed. It does so in static fields, which would make
    // any row after it expire too, so it has to stay last.
    const Case cases[] = {
        {"credit", [](SaleAttempt& s) { s.method = "credit"; }, "No connection. A credit sale"},
        {"lipa",
         [](SaleAttempt& s) {
             s.payments = Json::array({{{"method", "lipa_namba"}, {"amount", 10}}});
         },
         "No connection. Lipa Namba"},
        {"discount without right, even in cash",
         [](SaleAttempt& s) {
             s.discount = 1;
             s.method = "credit";
         },
         "No connection. A discount"},
        {"expired beats everything",
         [](SaleAttempt& s) {
             s.method = "credit";
             DevicePolicy::maxHours = 72;
             DevicePolicy::lastOnlineMs = QDateTime::currentMSecsSinceEpoch() - 80LL * 3600 * 1000;
         },
         "This phone has been offline for longer than your business allows (72 hours)."},
    };
    for (const auto& c : cases) {
        // Built anew for each row, so that no change carries over to the next.
        auto sale = cashSale(1000, 1, Json::array({{{"method", "cash"}, {"amount", 1000}}}));
        c.change(sale);
        const PostOutcome out = awaitTask(postSale(sale, never()));
        EXPECT_EQ(out.kind, PostOutcome::Kind::Refused) << c.name;
        EXPECT_TRUE(out.message.startsWith(QString::fromUtf8(c.starts)))
            << c.name << ": " << out.message.toStdString();
    }
    EXPECT_TRUE(awaitTask(OfflineSales::all()).isEmpty());
}

// Follows one sale from the lost connection to its upload. Two at 3,000 make 6,000; card 2,000 and
// cash 5,000 make 7,000, which leaves 1,000 change.
TEST_F(CheckoutServiceTest, OfflineSaleIsQueuedOnceWithItsQuotationAndUploadedOnce) {
    goOffline();
    auto sale =
        cashSale(3000, 2,
                 Json::array({{{"method", "card"}, {"amount", 2000}, {"reference_no", "A1"}},
                              {{"method", "cash"}, {"amount", 5000}}}));
    sale.quoteId = 41;
    const PostOutcome out = awaitTask(postSale(sale, never()));
    ASSERT_EQ(out.kind, PostOutcome::Kind::Queued);
    // A second attempt of the same sale does not queue it twice.
    awaitTask(postSale(sale, never()));

    const auto queued = awaitTask(OfflineSales::all());
    ASSERT_EQ(queued.size(), 1);
    EXPECT_EQ(queued[0].clientRef, sale.clientRef);
    EXPECT_EQ(queued[0].total, 6000);
    EXPECT_EQ(queued[0].summary, "2 × Sugar");
    EXPECT_EQ(toInt(queued[0].body, "quote_id"), 41);
    EXPECT_EQ(toText(queued[0].body, "invoice_type"), "cash");
    // The queue keeps the reference beside the body, not inside it, and recognises a repeated sale
    // by it.
    EXPECT_FALSE(isPresent(queued[0].body, "client_ref"));

    const Json& r = out.receipt;
    // The receipt keeps its keys in the order they were added, and the offline mark comes first.
    EXPECT_EQ(r.begin().key(), "offline");
    EXPECT_EQ(toText(r, "invoice_number"), "OFFLINE-9F3A2C");
    EXPECT_TRUE(field(r, "tax").is_null());
    EXPECT_EQ(toText(r, "invoice_type"), "Card + Cash");
    // Cash received counts the cash only; the change is all payments less the total.
    EXPECT_EQ(toNum(r, "tendered"), 5000);
    EXPECT_EQ(toNum(r, "change"), 1000);
    // The unit is added to the name in brackets, while the queue's summary above leaves it out.
    EXPECT_EQ(toText(field(r, "items")[0], "name"), "Sugar (Bag)");

    // The same shop is used again, so a sale booked twice would show in its count. The second sync
    // finds nothing left to send.
    testing::installCheckoutRoutes(backend, shop);
    awaitTask(OfflineSales::sync());
    awaitTask(OfflineSales::sync());
    EXPECT_EQ(shop->bookedCount(), 1u);
    EXPECT_TRUE(awaitTask(OfflineSales::all()).isEmpty());
}

// Without a connection the queue is the only record of the sale. If it cannot be written, the
// outcome must not be Queued, or the seller would hand over goods for a sale that is kept nowhere.
TEST_F(CheckoutServiceTest, RefusedQueueWriteIsAFailureWithItsText) {
    goOffline();
    secure->setRefuseWrites(true);
    auto sale = cashSale(1000, 1, Json::array({{{"method", "cash"}, {"amount", 1000}}}));
    const PostOutcome out = awaitTask(postSale(sale, never()));
    EXPECT_EQ(out.kind, PostOutcome::Kind::Failed);
    EXPECT_FALSE(out.message.isEmpty());
    secure->setRefuseWrites(false);
    EXPECT_TRUE(awaitTask(OfflineSales::all()).isEmpty());
}

// Only a missing answer leads to the queue. A 422 is an answer, so its message is passed on
// unchanged and nothing is kept for later.
TEST_F(CheckoutServiceTest, ServerErrorIsShownAndNeverQueued) {
    backend.answerJson("POST", "/pos/invoices", 422, {{"message", "Out of stock"}});
    auto sale = cashSale(1000, 1, Json::array({{{"method", "cash"}, {"amount", 1000}}}));
    const PostOutcome out = awaitTask(postSale(sale, never()));
    EXPECT_EQ(out.kind, PostOutcome::Kind::Failed);
    EXPECT_EQ(out.message, "Out of stock");
    EXPECT_TRUE(awaitTask(OfflineSales::all()).isEmpty());
}

// Sold on credit, this would be refused without a connection; as a quotation it is queued. The
// receipt calls it QUOTATION and the queued body proforma, and the body has no payments key at
// all, not an empty list.
TEST_F(CheckoutServiceTest, QuotationHasNoPaymentsAndItsQueuedTypeIsProforma) {
    goOffline();
    auto quote = cashSale(1000, 1, Json::array());
    quote.selling = false;
    quote.method = "credit";  // the rules for selling do not apply to a quotation
    const PostOutcome out = awaitTask(postSale(quote, never()));
    ASSERT_EQ(out.kind, PostOutcome::Kind::Queued);
    EXPECT_EQ(toText(out.receipt, "invoice_type"), "QUOTATION");
    const auto queued = awaitTask(OfflineSales::all());
    ASSERT_EQ(queued.size(), 1);
    EXPECT_EQ(toText(queued[0].body, "invoice_type"), "proforma");
    EXPECT_FALSE(isPresent(queued[0].body, "payments"));
}

// The cart outlives a single test, so it is cleared first. Asking again gives the same reference,
// which is what makes a repeated post recognisable, and clearing the cart drops both kinds
// together.
TEST(CartClientRef, OnePerKindKeptUntilTheCartIsCleared) {
    CartStore::clear();
    const QString sale = cartClientRef(false);
    const QString quote = cartClientRef(true);
    EXPECT_FALSE(sale.isEmpty());
    EXPECT_NE(sale, quote);
    EXPECT_EQ(cartClientRef(false), sale);
    EXPECT_EQ(cartClientRef(true), quote);
    CartStore::clear();
    EXPECT_NE(cartClientRef(false), sale);
    EXPECT_NE(cartClientRef(true), quote);
}

// What each ending of a post tells of the sale under its reference: only an
// answer that refuses it frees the reference for a changed sale.
TEST_F(CheckoutServiceTest, EachEndingTellsWhatTheBackEndMayHold) {
    struct Case {
        const char* name;
        Answer answer;
        PostOutcome::Kind kind;
        SentTrace trace;
    };
    // A lost answer, a 503 and a 201 whose sale has no id all leave open whether the sale was
    // booked. A 422 settles that it was not. A 401 leaves the trace as it was, and a 201 with an
    // id means the sale is kept.
    const Case cases[] = {
        {"no answer, refused offline", Answer::dropped(), PostOutcome::Kind::Refused,
         SentTrace::MaybeBooked},
        {"server error", Answer::json(503, {{"message", "Busy"}}), PostOutcome::Kind::Failed,
         SentTrace::MaybeBooked},
        {"answer without the sale", Answer::json(201, {{"data", {{"id", nullptr}}}}),
         PostOutcome::Kind::Failed, SentTrace::MaybeBooked},
        {"refused", Answer::json(422, {{"message", "Credit limit exceeded."}}),
         PostOutcome::Kind::Failed, SentTrace::BookedNothing},
        {"session ended", Answer::json(401, {{"message", "Unauthenticated."}}),
         PostOutcome::Kind::Failed, SentTrace::Untouched},
        {"booked", Answer::json(201, {{"invoice", {{"id", 1}, {"invoice_no", "INV-1"}}}}),
         PostOutcome::Kind::Posted, SentTrace::Kept},
    };
    for (const auto& c : cases) {
        // Signing in for each row keeps the row after the 401 from depending on the session that
        // answer left behind.
        signIn();
        backend.answer("POST", "/pos/invoices", c.answer);
        // Credit is used because it may not be queued: the dropped answer then ends as Refused,
        // where a cash sale would end as Queued.
        auto credit = cashSale(1000, 1, Json::array({{{"method", "credit"}, {"amount", 1000}}}));
        credit.method = "credit";
        credit.customerId = 4;
        const PostOutcome out = awaitTask(postSale(credit, never()));
        EXPECT_EQ(out.kind, c.kind) << c.name;
        EXPECT_EQ(out.trace, c.trace) << c.name;
    }
}

// The reference of the live cart belongs to the sale last sent under it
// while that try's outcome is unknown.
TEST(CartReference, FixedToTheSaleSentUntilRefusedKeptOrTheCartEmptied) {
    // Walks one cart through the traces in turn: unknown, refused, emptied, kept. Each part builds
    // on the state left by the one before, so the order of the steps matters.
    CartStore::clear();
    CartStore::items().push_back({{"product_id", 7}, {"qty", 1}, {"price", 1000}});
    auto sale = cashSale(1000, 1, Json::array({{{"method", "cash"}, {"amount", 1000}}}));
    sale.clientRef = cartClientRef(false);
    PostOutcome unknown;
    unknown.trace = SentTrace::MaybeBooked;
    // From here the cart remembers this sale as the one that may already be booked under its
    // reference.
    keepTrace(sale, unknown);

    EXPECT_FALSE(changedSinceUnknownTry(sale));
    // Only the approval may be added; the reference is not part of the sale.
    SaleAttempt again = sale;
    again.clientRef = QStringLiteral("other");
    EXPECT_FALSE(changedSinceUnknownTry(again));
    // Each of these would make another sale of it. Sent under the old reference, it could be
    // answered with the sale booked first, so every one must be noticed.
    const std::vector<std::pair<const char*, std::function<void(SaleAttempt&)>>> changes = {
        {"method", [](SaleAttempt& s) { s.method = "credit"; }},
        {"payments",
         [](SaleAttempt& s) {
             s.payments = Json::array({{{"method", "cash"}, {"amount", 2000}}});
         }},
        {"customer", [](SaleAttempt& s) { s.customerId = 4; }},
        {"discount", [](SaleAttempt& s) { s.discount = 100; }},
        {"price", [](SaleAttempt& s) { s.lines[0]["price"] = 900; }},
        {"unit", [](SaleAttempt& s) { s.lines[0]["uom_id"] = 4; }},
        {"quotation", [](SaleAttempt& s) { s.quoteId = 41; }},
    };
    for (const auto& [name, change] : changes) {
        // A copy for each row, so that one change at a time is judged.
        SaleAttempt changed = sale;
        change(changed);
        EXPECT_TRUE(changedSinceUnknownTry(changed)) << name;
    }
    // The quotation of the same cart has its own reference, untouched.
    SaleAttempt quote = sale;
    quote.selling = false;
    EXPECT_FALSE(changedSinceUnknownTry(quote));

    // A refusal booked nothing: the corrected sale may keep the reference.
    PostOutcome refused;
    refused.trace = SentTrace::BookedNothing;
    // The refusal clears the remembered sale but not the reference, so a discount added afterwards
    // no longer counts as a change.
    keepTrace(sale, refused);
    SaleAttempt corrected = sale;
    corrected.discount = 100;
    EXPECT_FALSE(changedSinceUnknownTry(corrected));
    EXPECT_EQ(cartClientRef(false), sale.clientRef);

    // A try for a reference the cart no longer has changes nothing.
    keepTrace(sale, unknown);
    // The items are emptied directly and edited() is called after it; an empty cart gives up its
    // reference just as a cleared one does.
    CartStore::items().clear();
    CartStore::edited();
    EXPECT_FALSE(changedSinceUnknownTry(corrected));
    EXPECT_NE(cartClientRef(false), sale.clientRef);
    keepTrace(sale, unknown);
    // The corrected sale differs from the sent one by its discount of 100, so this would be true
    // if the late outcome had been recorded for the old reference.
    EXPECT_FALSE(changedSinceUnknownTry(corrected));

    // Booked or queued: the next sale of the cart gets a new reference.
    SaleAttempt next = sale;
    next.clientRef = cartClientRef(false);
    PostOutcome kept;
    kept.trace = SentTrace::Kept;
    keepTrace(next, kept);
    // A kept sale uses up its reference. If it stayed, the next customer's sale could be taken for
    // a repeat of this one.
    EXPECT_NE(cartClientRef(false), next.clientRef);
    // Leaves the static cart empty for the tests that follow.
    CartStore::clear();
}

class ReceiptFromTest : public testing::AppFixture {};

// 11,000 is paid against 9,000, which is 2,000 too much, but only the 1,000 taken in cash can be
// handed back.
TEST_F(ReceiptFromTest, ChangeIsNeverMoreThanTheCashTaken) {
    // Cash 1,000 and M-Pesa 10,000 on a sale of 10,000 discounted to 9,000.
    auto sale = cashSale(10000, 1,
                         Json::array({{{"method", "cash"}, {"amount", 1000}},
                                      {{"method", "mpesa"}, {"amount", 10000}}}));
    sale.discount = 1000;
    const ReceiptRecord offline = offlineReceipt(sale, QStringLiteral("2026-03-07T09:05:00Z"));
    EXPECT_EQ(toNum(offline, "tendered"), 1000);
    EXPECT_EQ(toNum(offline, "change"), 1000);
    // The back-end's own figure of 2,000 is held to the same limit when the online receipt is
    // made.
    const Json answer = {
        {"invoice", {{"invoice_no", "INV-5"}}}, {"tendered", 1000}, {"change_due", 2000}};
    EXPECT_EQ(toNum(receiptFrom(sale, answer, std::nullopt), "change"), 1000);
    // With cash alone the limit does not bite: 10,000 for a sale of 9,000 gives the full 1,000.
    auto cash = cashSale(9000, 1, Json::array({{{"method", "cash"}, {"amount", 10000}}}));
    EXPECT_EQ(toNum(offlineReceipt(cash, QStringLiteral("2026-03-07T09:05:00Z")), "change"), 1000);
}

// The shop's details come from the saved session, not from the sale, so the same sale gives two
// different receipts here.
TEST_F(ReceiptFromTest, TheOfflineReceiptNamesTheShopSignedInTo) {
    auto sale = cashSale(1000, 1, Json::array({{{"method", "cash"}, {"amount", 1000}}}));
    const QString soldAt = QStringLiteral("2026-03-07T09:05:00Z");
    awaitTask(Session::save(Json{{"id", 1}}));
    ReceiptRecord plain = offlineReceipt(sale, soldAt);
    // Without a business in the session the key is left out, and the printed heading falls back to
    // the app's own name.
    EXPECT_FALSE(isPresent(plain, "business_name"));
    EXPECT_EQ(ReceiptDoc::from(plain).lines()[0].left, "NORIX SHOP MANAGER");

    awaitTask(Session::save(Json{
        {"id", 1},
        {"business", {{"name", "Duka la Mama"}, {"tin", "100-200-300"}, {"vrn", "40-0012"}}}}));
    const ReceiptRecord named = offlineReceipt(sale, soldAt);
    // The record keeps the name as written; it is put in upper case only when the lines are laid
    // out.
    EXPECT_EQ(toText(named, "business_name"), "Duka la Mama");
    const auto lines = ReceiptDoc::from(named).lines();
    EXPECT_EQ(lines[0].left, "DUKA LA MAMA");
    EXPECT_EQ(lines[1].left, "TIN 100-200-300   VRN 40-0012");
    EXPECT_TRUE(isTrue(named, "offline"));
}

// The third argument is the state of the Lipa Namba payment. Both "pending" and "failed" print as
// awaiting payment, and only "confirmed" gives the plain name, so a receipt does not claim money
// that has not arrived.
TEST_F(ReceiptFromTest, LabelsTheOnlineReceipt) {
    const Json answer = {
        {"data", {{"invoice_no", "INV-3"}, {"subtotal", 12000}, {"grand_total", 12000}}},
        {"tendered", 5000},
        {"change_due", 0}};
    auto split = cashSale(12000, 1,
                          Json::array({{{"method", "cash"}, {"amount", 5000}},
                                       {{"method", "lipa_namba"}, {"amount", 7000}}}));
    ReceiptRecord r = receiptFrom(split, answer, QStringLiteral("pending"));
    EXPECT_EQ(toText(r, "invoice_number"), "INV-3");
    EXPECT_EQ(toText(r, "invoice_type"), "Cash + AWAITING PAYMENT (Lipa Namba)");
    // The cash part of the split, not the 12,000 paid in all.
    EXPECT_EQ(toNum(r, "tendered"), 5000);
    EXPECT_EQ(toText(receiptFrom(split, answer, QStringLiteral("confirmed")), "invoice_type"),
              "Cash + Lipa Namba");

    auto lipa = cashSale(12000, 1, Json::array({{{"method", "lipa_namba"}, {"amount", 12000}}}));
    EXPECT_EQ(toText(receiptFrom(lipa, answer, QStringLiteral("failed")), "invoice_type"),
              "AWAITING PAYMENT (Lipa Namba)");
    // The answer does carry a tendered amount of 5,000, but no cash was taken in this sale, so the
    // receipt leaves it out.
    EXPECT_FALSE(isPresent(receiptFrom(lipa, answer, std::nullopt), "tendered"));
    auto bank = cashSale(12000, 1, Json::array({{{"method", "bank"}, {"amount", 12000}}}));
    EXPECT_EQ(toText(receiptFrom(bank, answer, std::nullopt), "invoice_type"), "Bank transfer");
    // Neither "invoice" nor "data": the answer itself is the sale.
    EXPECT_EQ(toText(receiptFrom(bank, {{"invoice_no", "INV-4"}}, std::nullopt), "invoice_number"),
              "INV-4");
}

// Two bags of 12 take 24 from a stock of 5, which stops at 0 and not at -19. Product 8 has no
// unit, so its quantity counts as it is: 10 less 3 is 7. Product 9 has no stock level and is not
// given one, and product 99 is not in the list and is passed over.
TEST(SoldFromStock, LowersInBaseUnitsNeverBelowZero) {
    std::vector<Json> products = {
        {{"id", 7},
         {"stock_level", 5},
         {"base_uom_id", 1},
         {"uom_prices",
          Json::array({{{"uom_id", 3}, {"conversion_factor", 12}, {"retail_price", 100}}})}},
        {{"id", 8}, {"stock_level", 10}},
        {{"id", 9}},
    };
    const Json lines = Json::array({{{"product_id", 7}, {"qty", 2}, {"uom_id", 3}},
                                    {{"product_id", 8}, {"qty", 3}},
                                    {{"product_id", 9}, {"qty", 1}},
                                    {{"product_id", 99}, {"qty", 1}}});
    const auto changed = soldFromStock(products, lines);
    EXPECT_EQ(toNum(products[0], "stock_level"), 0);
    EXPECT_EQ(toNum(products[1], "stock_level"), 7);
    EXPECT_FALSE(isPresent(products[2], "stock_level"));
    // The products are changed in place, and the result lists only the two whose level was
    // lowered, each with its new level as the second value.
    ASSERT_EQ(changed.size(), 2u);
    EXPECT_EQ(changed[1].second, 7);
}

}  // namespace
}  // namespace norix
