// The catalogue filled from the demo shop's own pages over HTTP, as the
// catalogue refresh does it.
#include <gtest/gtest.h>
#include <qcoro/qcoronetworkreply.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <memory>

#include "app/services/offline/offline_database.h"
#include "tests/backend/demo_shop.h"
#include "tests/support/app_fixture.h"

namespace norix {
namespace {

using testing::awaitTask;

// Gives each test a mounted shop with 450 products and a token from a real sign-in over HTTP.
class CatalogueFromDemoShopTest : public testing::AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        shop.addGeneratedProducts(445);  // 450 in all: three pages of 200
        shop.mount(backend);
        // Comes after mount, since the login is itself a request to the backend. The token is
        // still empty then, so that request goes out without an Authorization header.
        token = awaitTask(signIn());
    }

    // An empty body means GET, any other a JSON POST. The arguments are taken by value because the
    // coroutine uses them after it may have suspended.
    QCoro::Task<QByteArray> fetch(QString pathAndQuery, QByteArray body = {}) {
        QNetworkRequest request(QUrl(backend.baseUrl() + pathAndQuery));
        request.setRawHeader("Accept", "application/json");
        if (!token.isEmpty()) request.setRawHeader("Authorization", "Bearer " + token);
        std::unique_ptr<QNetworkReply> reply;
        if (body.isEmpty()) {
            reply.reset(nam.get(request));
        } else {
            request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
            reply.reset(nam.post(request, body));
        }
        // The frame owns the reply until the bytes are read. The HTTP status is not looked at, so
        // the body of an error answer is returned like any other.
        co_await reply.get();
        co_return reply->readAll();
    }

    QCoro::Task<QByteArray> signIn() {
        const Json body = {{"email", DemoShop::kOwnerEmail}, {"password", demoPassword()}};
        const QByteArray answer =
            co_await fetch(QStringLiteral("/auth/login"), QByteArray::fromStdString(body.dump()));
        co_return QByteArray::fromStdString(Json::parse(answer.toStdString())["token"]);
    }

    // The refresh's loop over the product pages.
    QCoro::Task<int> refreshProducts(quint64 epoch) {
        int saved = 0;
        // The last page named by the save ends the loop: 200, 200 and 50 records, then page 3 of 3
        // breaks. The limit of 50 keeps a wrong page count from looping on.
        for (int page = 1; page <= 50; ++page) {
            const QByteArray bytes =
                co_await fetch(QStringLiteral("/products?per_page=200&page=%1").arg(page));
            const PageSave result = co_await OfflineDatabase::saveProductPage(bytes, epoch);
            // A refused save gives -1 and not the sum so far, so a stopped refresh can't be taken
            // for a short one.
            if (!result.written) co_return -1;
            saved += result.saved;
            if (page >= result.lastPage) break;
        }
        co_return saved;
    }

    DemoShop shop;
    TestBackend backend;
    QNetworkAccessManager nam;
    QByteArray token;
};

TEST_F(CatalogueFromDemoShopTest, EveryPageLandsInTheCatalogue) {
    EXPECT_EQ(awaitTask(refreshProducts(OfflineDatabase::clearCount())), 450);
    const PageSave customers = awaitTask(OfflineDatabase::saveCustomerPage(
        awaitTask(fetch(QStringLiteral("/customers"))), OfflineDatabase::clearCount()));
    EXPECT_EQ(customers.saved, 2);

    const Json products = awaitTask(OfflineDatabase::getProducts());
    ASSERT_EQ(products.size(), 450u);
    // What the shop sent comes back as the same record, units and all.
    Json sent = shop.products()[449];
    // Looks up the last of the 450 products by the barcode of its second unit, so the unit codes
    // must be searchable too.
    const auto found = awaitTask(OfflineDatabase::getProductByBarcode(
        QString::fromStdString(sent["uom_prices"][1]["barcode"])));
    ASSERT_TRUE(found);
    EXPECT_EQ((*found)["id"], sent["id"]);
    EXPECT_EQ((*found)["uom_prices"], sent["uom_prices"]);
    // Compared as text as well, because 1500 and 1500.0 are equal as JSON numbers but not in
    // spelling.
    EXPECT_EQ((*found)["uom_prices"][0]["retail_price"].dump(),
              sent["uom_prices"][0]["retail_price"].dump());
    EXPECT_EQ((*found)["price"], sent["price"]);
    EXPECT_EQ(awaitTask(OfflineDatabase::getCustomers())[1]["name"], "Baraka Traders");
}

TEST_F(CatalogueFromDemoShopTest, AnotherBusinessSigningInMidwayStopsTheRefresh) {
    // Read before the first save, so that the clear below makes it out of date.
    const quint64 epoch = OfflineDatabase::clearCount();
    const QByteArray first = awaitTask(fetch(QStringLiteral("/products?per_page=200&page=1")));
    EXPECT_TRUE(awaitTask(OfflineDatabase::saveProductPage(first, epoch)).written);
    awaitTask(OfflineDatabase::clearAll());
    // The refresh still holds the old count, so its first save is refused and no page is written
    // after the clear.
    EXPECT_EQ(awaitTask(refreshProducts(epoch)), -1);
    EXPECT_TRUE(awaitTask(OfflineDatabase::getProducts()).empty());
}

}  // namespace
}  // namespace norix
