// The demo shop's sales history and returns, through the client's own calls.
#include <gtest/gtest.h>

#include <QTest>

#include "app/services/api_errors.h"
#include "app/services/api_service.h"
#include "app/services/records/returns_api.h"
#include "app/services/records/sales_records.h"
#include "tests/backend/demo_shop.h"
#include "tests/support/app_fixture.h"

namespace norix {
namespace {

using testing::awaitTask;

// Each test starts logged in as the owner of a freshly seeded shop. The shop is a member and gtest
// builds a new fixture object per test, so a return or sale made in one test is not in the next
// one's history. The history is seeded and mounted before the login, because the login already
// talks to the mounted shop.
class RecordsDemoTest : public testing::ApiFixture {
  protected:
    void SetUp() override {
        ApiFixture::SetUp();
        shop.seedSalesHistory();
        shop.mount(backend);
        awaitTask(ApiService::login(QString::fromLatin1(DemoShop::kOwnerEmail),
                                    QStringLiteral("pw-records")));
        // The login sets off a GET of the settings that nothing here awaits. A failed assertion in
        // SetUp skips the test body, and the short wait runs the event loop so the reply can be
        // handled before the test makes its own calls.
        ASSERT_TRUE(backend.waitForRequestsTo("GET", "/settings", 1));
        QTest::qWait(50);
    }
    Json invoice(qint64 id) {
        // The list is fetched again on every call, so a call after a change sees what the shop
        // holds by then. An id that is not in the list gives a null record.
        const Json answer = awaitTask(ApiService::getInvoices());
        for (const Json& r : listOf(answer, "data"))
            if (toInt(r, "id") == id) return r;
        return {};
    }
    DemoShop shop{"pw-records"};
};

TEST_F(RecordsDemoTest, TheHistoryHoldsEachKindAndQuotationsApart) {
    const Json all = awaitTask(ApiService::getInvoices());
    EXPECT_EQ(visibleInvoiceRows(field(all, "data"), "cash").size(), 2u);
    EXPECT_EQ(visibleInvoiceRows(field(all, "data"), "credit").size(), 1u);
    const Json quotes = awaitTask(ApiService::getInvoices(QStringLiteral("proforma")));
    ASSERT_EQ(listOf(quotes, "data").size(), 2u);
    int offered = 0;
    // Both quotations are asked with the second argument true, so only the record itself can
    // withhold the offer.
    for (const Json& q : listOf(quotes, "data")) offered += offersMakeSale(q, true) ? 1 : 0;
    EXPECT_EQ(offered, 1);  // the converted one offers nothing
}

TEST_F(RecordsDemoTest, ASaleFromAQuotationMarksItConverted) {
    ASSERT_TRUE(offersMakeSale(invoice(4), true));
    // The quote_id ties the sale to quotation 4. The payment equals the one line, 1 x 12000.
    awaitTask(ApiService::request(
        "POST", "/pos/invoices",
        Json{{"client_ref", "q-sale-1"},
             {"quote_id", 4},
             {"items", Json::array({{{"product_id", 1}, {"qty", 1}, {"unit_price", 12000}}})},
             {"payments", Json::array({{{"method", "cash"}, {"amount", 12000}}})}}));
    EXPECT_TRUE(isTrue(invoice(4), "converted"));
    EXPECT_FALSE(offersMakeSale(invoice(4), true));
}

TEST_F(RecordsDemoTest, ARepeatedReturnIsOneReturnAndASecondDecisionIsRefused) {
    const std::size_t before = shop.returnCount();
    const Json line = invoiceLines(invoice(1)).at(0);
    // The same body, and so the same client_ref, goes out twice below. The reference is what lets
    // the shop recognise the repeat.
    const Json body = returnRequest(invoice(1), line, 1.5, "damaged", "ret-ref-1");
    awaitTask(ReturnsApi::create(body));
    awaitTask(ReturnsApi::create(body));  // the answer was lost: sent again
    EXPECT_EQ(shop.returnCount(), before + 1);

    const Json list = awaitTask(ReturnsApi::list());
    // The return just made is expected first in the list, whatever the seeded history already
    // held.
    const Json mine = listOf(list, "data").at(0);
    EXPECT_EQ(mine["status"], "pending");
    // The refund is 1.5 L at 2,000 each, which gives 3,000.
    EXPECT_EQ(returnAmountLine(mine), "1.5 L · TSh 3,000");
    const QString id = toText(mine, "id");
    awaitTask(ReturnsApi::decide(id, QStringLiteral("approve")));
    try {
        awaitTask(ReturnsApi::decide(id, QStringLiteral("reject")));
        FAIL() << "a second decision was accepted";
    } catch (const ApiException& e) {
        EXPECT_EQ(e.status(), 422);
        EXPECT_EQ(e.message(), "This return was already decided.");
    }
    const Json after = awaitTask(ReturnsApi::list());
    // The refused rejection must leave the first decision standing.
    EXPECT_EQ(listOf(after, "data").at(0)["status"], "approved");

    // More than the line held is refused by the shop too.
    EXPECT_THROW(
        awaitTask(ReturnsApi::create(returnRequest(invoice(1), line, 3, "damaged", "ret-ref-2"))),
        ApiException);
}

}  // namespace
}  // namespace norix
