// The typed-code scanner screen against the test back-end and a real local
// catalogue.
#include "app/screens/selling/barcode_scanner_screen.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "app/services/api_service.h"
#include "app/services/offline/offline_database.h"
#include "app/widgets/typed_code_input.h"
#include "platform/registry.h"
#include "tests/support/app_fixture.h"
#include "tests/support/fake_platform.h"
#include "tests/support/widget_lookup.h"

namespace norix {
namespace {

using namespace std::chrono_literals;
using testing::awaitTask;

// Soda by the piece and the box, the box with its own code.
Json soda() {
    // The outer barcode is the piece's and unit 1 is the base unit. There is no outer price, so
    // the price shown has to come from the unit entries. Each call returns a new value that a test
    // can change freely.
    return {{"id", 101},
            {"name", "Soda 350ml"},
            {"barcode", "6209000001010"},
            {"stock_level", 48},
            {"base_uom_id", 1},
            {"uom_prices",
             {{{"uom_id", 1}, {"retail_price", 1000}},
              {{"uom_id", 2},
               {"retail_price", 11000},
               {"conversion_factor", 12},
               {"barcode", "6209000001028"}}}}};
}

// Runs the screen with the same soda in a local database file and, where a test queues it, in the
// back-end's answer. A test sets the network or the answer first, enters a code with type, waits
// with shown, and then reads the labels or the product.
class ScannerTest : public testing::ApiFixture {
  protected:
    void SetUp() override {
        ApiFixture::SetUp();
        signIn();
        // The database file is chosen before the product is saved and the screen is made, so that
        // both work on the test's own file in the support folder.
        OfflineDatabase::useFile(QDir(supportDir()).filePath(QStringLiteral("kivuro.db")));
        awaitTask(OfflineDatabase::saveProducts(Json::array({soda()})));
        screen = std::make_unique<BarcodeScannerScreen>();
        screen->resize(600, 700);
        screen->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(screen.get()));
    }
    // The screen goes first, then deferred deletes and detached tasks get time to finish while the
    // database is still set up. Only after that is the database reset.
    void TearDown() override {
        screen.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        testing::drainDetachedTasks(2s);
        OfflineDatabase::resetForTests();
        // The registry outlives the test, so a disconnected network left there would reach the
        // next one. A default fake takes its place if this test changed it.
        if (replacedNetwork)
            platform::Registry::set<platform::Connectivity>(
                std::make_shared<fakes::FakeConnectivity>());
        ApiFixture::TearDown();
    }
    // Registers a disconnected network and notes the change for TearDown. Call it before typing a
    // code, since the lookup depends on it.
    void offline() {
        auto net = std::make_shared<fakes::FakeConnectivity>();
        net->status = platform::NetworkStatus::Disconnected;
        platform::Registry::set<platform::Connectivity>(net);
        replacedNetwork = true;
    }
    // Replaces the field's text at once and submits it with Return, as a typing scanner ends its
    // code.
    void type(const QString& code) {
        auto* field = requireByKey<QLineEdit>(TypedCodeInput::kFieldKey, screen.get());
        field->setText(code);
        QTest::keyClick(field, Qt::Key_Return);
    }
    bool shown() {
        // Returns at once if a product is already held. A test that scans again must therefore
        // resume scanning first, or it would read the earlier result.
        return QTest::qWaitFor([this] { return screen->product().has_value(); }, 7000);
    }
    QString label(const char* key) {
        return requireByKey<QLabel>(QString::fromLatin1(key), screen.get())->text();
    }

    std::unique_ptr<BarcodeScannerScreen> screen;
    bool replacedNetwork = false;
};

TEST_F(ScannerTest, OpensWaitingForATypedCode) {
    EXPECT_TRUE(findByKey<QLineEdit>(TypedCodeInput::kFieldKey, screen.get()));
    EXPECT_EQ(label("scanner-hint"), QStringLiteral("Waiting for a barcode"));
    EXPECT_TRUE(screen->scanning());
}

// Covers repeated reads of one code: a second entry while the first is still being answered sends
// nothing new, but the same code after scanning again is asked afresh.
TEST_F(ScannerTest, TheBackEndsProductIsShownAndAskedOnce) {
    Json fromServer = soda();
    // The server's record has no stock level, while the local one has 48. The label showing 0
    // proves that the server's record is used and not mixed with the local one.
    fromServer.erase("stock_level");
    backend.answerJson("GET", "/products/barcode/*", 200, {{"data", fromServer}});
    type(QStringLiteral("6209000001010"));
    // Entered before the event loop has run for the first answer, so the lookup is still open at
    // this point.
    type(QStringLiteral("6209000001010"));
    ASSERT_TRUE(shown());
    EXPECT_EQ(backend.requestsTo("GET", "/products/barcode/6209000001010").size(), 1u);
    EXPECT_EQ(label("scanner-name"), QStringLiteral("Soda 350ml"));
    EXPECT_EQ(label("scanner-price"), QStringLiteral("Price: TSh 1,000"));
    EXPECT_EQ(label("scanner-stock"), QStringLiteral("Stock: 0"));
    QTest::mouseClick(requireByKey<QWidget>(QStringLiteral("scanner-again"), screen.get()),
                      Qt::LeftButton);
    EXPECT_TRUE(screen->scanning());
    type(QStringLiteral("6209000001010"));
    ASSERT_TRUE(shown());
    // The count covers the whole test: one request from before the button was pressed and one
    // after it.
    EXPECT_EQ(backend.requestsTo("GET", "/products/barcode/6209000001010").size(), 2u);
}

// Amounts as the back-end writes them ("3500.0", "120.0") show as the till
// shows them; text that is no number is shown as written, never as 0.
TEST_F(ScannerTest, PriceAndStockShowInTheSharedFormats) {
    const struct {
        Json price;  // the record's "price"; null: from its units (3500.0)
        Json stock;
        const char* shownPrice;
        const char* shownStock;
    } cases[] = {
        {Json(nullptr), 120.0, "Price: TSh 3,500", "Stock: 120"},
        {Json("3500.0"), Json("1250.0"), "Price: TSh 3,500", "Stock: 1,250"},
        {Json(1234567.5), Json(40.5), "Price: TSh 1,234,568", "Stock: 40.50"},
        {Json("ask"), Json("lots"), "Price: TSh ask", "Stock: lots"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shownPrice);
        Json product = soda();
        // Gives the base unit a price of 3500.0, which the first case must show because it adds no
        // outer price. The other cases set one, and it wins over the unit's price.
        product["uom_prices"][0]["retail_price"] = 3500.0;
        if (!c.price.is_null()) product["price"] = c.price;
        // Whole stock drops its decimals, so 120.0 shows as 120, while 40.5 shows with two as
        // 40.50. The price is rounded to whole shillings, so 1234567.5 shows as 1,234,568.
        product["stock_level"] = c.stock;
        backend.answerJson("GET", "/products/barcode/*", 200, {{"data", product}});
        // Puts the screen back to waiting, so that the wait below sees this case's product and not
        // the one before.
        screen->resumeScanning();
        type(QStringLiteral("6209000001010"));
        ASSERT_TRUE(shown());
        EXPECT_EQ(label("scanner-price"), QString::fromUtf8(c.shownPrice));
        EXPECT_EQ(label("scanner-stock"), QString::fromUtf8(c.shownStock));
    }
}

// Without a network, or when the back-end fails, the local catalogue answers;
// a unit's code names its unit.
TEST_F(ScannerTest, TheLocalCatalogueAnswersAUnitsCodeWithItsUnit) {
    // The first pass has no network and the second has one whose answer is dropped. Both must end
    // with the same product from the local database.
    for (bool noNetwork : {true, false}) {
        SCOPED_TRACE(noNetwork);
        if (noNetwork)
            offline();
        else
            backend.answer("GET", "/products/barcode/*", Answer::dropped());
        screen->resumeScanning();
        // The code belongs to the box, unit 2, and not to the product itself, so the result must
        // be product 101 with unit 2 noted as the scanned one.
        type(QStringLiteral("6209000001028"));
        ASSERT_TRUE(shown());
        EXPECT_EQ(toInt(*screen->product(), "id"), 101);
        EXPECT_EQ(toInt(*screen->product(), "scanned_uom_id"), 2);
        if (noNetwork) {
            // With no network the back-end must not be asked at all. The count is checked in this
            // pass alone, because the second pass does send a request.
            EXPECT_EQ(backend.requestsTo("GET", "/products/barcode/6209000001028").size(), 0u);
            // Connects the network again within the loop, so that the second pass reaches the
            // dropped answer and does not repeat the offline case.
            platform::Registry::set<platform::Connectivity>(
                std::make_shared<fakes::FakeConnectivity>());
        }
    }
}

// The code is neither in the back-end's answer nor in the local database, so the screen has to
// open its not-found dialog.
TEST_F(ScannerTest, ClosingNotFoundAnyWayResumesScanning) {
    backend.answerJson("GET", "/products/barcode/*", 404, {{"message", "Not found"}});
    type(QStringLiteral("1111111"));
    QDialog* d = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Searched without a root widget, unlike the labels, so the dialog is found wherever
            // it is parented. The visibility check waits until it is really open.
            d = findByKey<QDialog>(QStringLiteral("scanner-not-found"));
            return d && d->isVisible();
        },
        7000));
    // Scanning pauses while the dialog is open. This is checked first, so that the wait below
    // proves a real change back.
    EXPECT_FALSE(screen->scanning());
    d->reject();  // Escape or a click outside
    // Polled because scanning may resume a little after the dialog has been rejected.
    EXPECT_TRUE(QTest::qWaitFor([this] { return screen->scanning(); }));
    EXPECT_EQ(label("scanner-hint"), QStringLiteral("Waiting for a barcode"));
}

}  // namespace
}  // namespace norix
