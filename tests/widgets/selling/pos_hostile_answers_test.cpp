// The till against a back-end whose answers are broken or hostile: product
// pages with rows that are not products or nested beyond any record, a code
// lookup that gives a product without an id, a name of a megabyte. None of
// them may stop the till or put a line into the cart that is no product.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QTest>
#include <QToolButton>

#include "app/screens/selling/pos_screen.h"
#include "app/services/api_service.h"
#include "app/services/offline/offline_database.h"
#include "app/services/selling/cart_store.h"
#include "app/widgets/message_bar.h"
#include "app/widgets/shown_text.h"
#include "tests/backend/demo_shop.h"
#include "tests/support/app_fixture.h"
#include "tests/support/till_fixture.h"
#include "tests/support/widget_lookup.h"

namespace norix {
namespace {

using namespace std::chrono_literals;
using testing::awaitTask;

// `depth` lists (or objects) inside one another around a 1.
std::string nested(int depth, bool objects) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += objects ? R"({"data":)" : "[";
    text += "1";
    text.append(static_cast<std::size_t>(depth), objects ? '}' : ']');
    return text;
}

class PosHostileTest : public testing::TillFixture {
  protected:
    std::vector<qint64> shownIds() {
        std::vector<qint64> ids;
        for (const Json& p : screen->products()) ids.push_back(toInt(p, "id"));
        return ids;
    }
};

// --- product pages ---

// Rows that are not products are left out; a page whose "data" is no list,
// or that nests deeper than any record, is a failed load and the device's
// catalogue stands in. Either way the load ends and the refresh works again.
TEST_F(PosHostileTest, BrokenProductPagesNeverStopTheTill) {
    awaitTask(OfflineDatabase::saveProducts(shop->products()));
    std::vector<qint64> cached;
    for (const Json& p : shop->products()) cached.push_back(toInt(p, "id"));
    std::sort(cached.begin(), cached.end());
    Json salt;
    for (const Json& p : shop->products())
        if (toInt(p, "id") == 105) salt = p;
    ASSERT_TRUE(salt.is_object());

    struct Case {
        const char* name;
        std::string body;
        bool fromCache;
    };
    const std::string saltRow = salt.dump();
    const Case cases[] = {
        {"rows that are not objects", R"({"data":[7,"x",[],true,null,)" + saltRow + "]}", false},
        {"data a text", R"({"data":"x"})", true},
        {"data an object", R"({"data":)" + saltRow + "}", true},
        {"data lists 10,000 deep", R"({"data":)" + nested(10000, false) + "}", true},
        {"data objects 10,000 deep", R"({"data":)" + nested(10000, true) + "}", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        backend.answer("GET", "/products", Answer::text(200, c.body, "application/json"));
        backend.clearRequests();
        ASSERT_TRUE(open());
        EXPECT_EQ(screen->fromCache(), c.fromCache);
        std::vector<qint64> ids = shownIds();
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, c.fromCache ? cached : std::vector<qint64>{105});
        if (c.fromCache) {
            EXPECT_EQ(lastBar(), QStringLiteral("Offline mode - using cached data"));
        }
        // The load let go of the till: a refresh asks again.
        ASSERT_TRUE(backend.waitForRequestsTo("GET", "/products", 1));
        QTest::mouseClick(requireByKey<QToolButton>(QStringLiteral("pos-refresh"), screen),
                          Qt::LeftButton);
        EXPECT_TRUE(backend.waitForRequestsTo("GET", "/products", 2));
        close();
    }
    // The device's catalogue holds no row that is not a product.
    const Json stored = awaitTask(OfflineDatabase::getProducts());
    EXPECT_EQ(stored.size(), cached.size());
}

// --- code lookup ---

// A product without an id cannot be sold: the code is not found, nothing is
// added, and the code stays in the box for the next try.
TEST_F(PosHostileTest, ALookedUpProductWithoutAnIdIsNotFound) {
    ASSERT_TRUE(open());
    const std::string code = "7770001112223";
    const Json answers[] = {
        {{"data", {{"name", "Ghost"}, {"barcode", code}, {"price", 0}}}},
        {{"data", {{"id", nullptr}, {"name", "Ghost"}, {"barcode", code}}}},
        {{"data", {{"id", ""}, {"name", "Ghost"}, {"barcode", code}}}},
        {{"data", {{"id", Json::array()}, {"name", "Ghost"}, {"barcode", code}}}},
        {{"data", Json::object()}},
    };
    for (const Json& a : answers) {
        SCOPED_TRACE(a.dump());
        backend.answerJson("GET", "/products/barcode/*", 200, a);
        backend.clearRequests();
        scan(QString::fromStdString(code));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return lastBar() == QStringLiteral("No product matches \"%1\"")
                                        .arg(QString::fromStdString(code));
            },
            7000));
        EXPECT_EQ(backend.requestsTo("GET", "/products/barcode/*").size(), 1u);
        EXPECT_TRUE(CartStore::items().empty());
        auto* box = requireByKey<QLineEdit>(QStringLiteral("scan-bar"), screen);
        EXPECT_EQ(box->text(), QString::fromStdString(code));
        EXPECT_EQ(box->selectedText(), QString::fromStdString(code));
        // The next answer's message must be its own.
        MessageBarHost::forWindow(window.get())->dismissCurrent();
    }
    // The same answer with an id is a product.
    backend.answerJson("GET", "/products/barcode/*", 200,
                       {{"data", {{"id", 901}, {"name", "Ghost"}, {"barcode", code}}}});
    scan(QString::fromStdString(code));
    ASSERT_TRUE(QTest::qWaitFor([] { return CartStore::items().size() == 1; }, 7000));
    EXPECT_EQ(toInt(CartStore::items().front(), "product_id"), 901);
}

// --- long names ---

// A name of a megabyte is laid out only as far as it can be shown: the cart
// line and the card show a cut name, the line keeps the whole one for the
// sale.
TEST_F(PosHostileTest, AMegabyteNameIsShownCutAndKeptWhole) {
    std::string huge;
    huge.reserve(1u << 20);
    while (huge.size() < (1u << 20)) huge += "Unga wa ngano safi ";
    const Json product = {{"id", 950},     {"name", huge},     {"barcode", "6209000009501"},
                          {"price", 2500}, {"stock_level", 5}, {"uom_prices", Json::array()}};
    Json rows = shop->products();
    rows.push_back(product);
    backend.answerJson("GET", "/products", 200, {{"data", rows}});
    ASSERT_TRUE(open());

    scan(QStringLiteral("6209000009501"));
    ASSERT_TRUE(QTest::qWaitFor([] { return CartStore::items().size() == 1; }, 7000));
    EXPECT_EQ(toText(CartStore::items().front(), "name").toStdString(), huge);

    auto* name = requireByKey<QLabel>(QStringLiteral("line-name-0"), screen);
    QTest::qWait(20);
    const QString shown = name->text();
    EXPECT_LE(shown.size(), kShownTextChars);
    EXPECT_TRUE(QString::fromStdString(huge).startsWith(shown));
    // Two lines, the second cut short.
    EXPECT_EQ(name->heightForWidth(name->width()), 2 * name->fontMetrics().lineSpacing());
    name->repaint();

    // The card shows the same cut name.
    requireByKey<QLineEdit>(QStringLiteral("scan-bar"), screen)->setText(QStringLiteral("ngano"));
    auto* grid = requireByKey<QAbstractItemView>(QStringLiteral("product-grid"), screen);
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid->model()->rowCount() == 1; }));
    const QString card = grid->model()->index(0, 0).data(Qt::DisplayRole).toString();
    EXPECT_LE(card.size(), kShownTextChars);
    EXPECT_TRUE(QString::fromStdString(huge).startsWith(card));
    grid->viewport()->repaint();
}

}  // namespace
}  // namespace norix
