// Suppliers end to end through the real screens against the demo shop: a
// supplier searched, a product linked through the picker, edited and
// removed; prices compared; a CSV list imported after its preview and an
// Excel file refused by the demo; a supplier paid; and the demo supplier's
// portal opened and signed out of.
#include <QCoreApplication>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "app/screens/suppliers/payables_screen.h"
#include "app/screens/suppliers/product_suppliers_screen.h"
#include "app/screens/suppliers/supplier_detail_screen.h"
#include "app/screens/suppliers/supplier_import_screen.h"
#include "app/screens/suppliers/supplier_portal_screen.h"
#include "app/screens/suppliers/suppliers_screen.h"
#include "app/services/api_service.h"
#include "tests/backend/demo_shop.h"
#include "tests/widgets/suppliers/suppliers_fixture.h"

namespace norix {
namespace {

using testing::awaitTask;

// Plays one long run through the supplier screens against a demo shop mounted on the fake
// back-end. The stages share that shop and one navigator, so their order matters: the import adds
// to the suppliers already there, and the payment made by the owner changes the debt that the
// supplier later sees in the portal. The helpers wait for a screen, fill the link dialog and read
// card labels, because the screens change only after the back-end has answered. Each stage goes
// back to the screen it started from before the next one begins, and the run ends signed out.
QString fixture(const char* name) {
    return QStringLiteral(NORIX_SOURCE_DIR "/tests/e2e/fixtures/") + QString::fromLatin1(name);
}

// A file that cannot be opened marks the test as failed but still returns, with empty bytes.
QByteArray bytesOf(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

class SuppliersEndToEnd : public testing::SuppliersViewTest {
  protected:
    void SetUp() override {
        SuppliersViewTest::SetUp();
        // Puts the demo's answers on the fixture's back-end, so the counts read from demo later
        // reflect what the screens sent.
        demo.mount(backend);
    }
    // Owner and supplier share one demo password. The assertion stops only this helper, not the
    // test that calls it.
    void signInAs(const char* email) {
        const SignInOutcome out = awaitTask(
            ApiService::signIn(QString::fromLatin1(email), QString::fromStdString(demoPassword())));
        ASSERT_TRUE(out.stored);
    }
    // Polls for up to five seconds until the top screen is a T and returns null if none came, so
    // callers check the result. If a T is already on top it returns at once.
    template <class T>
    T* waitTop() {
        T* found = nullptr;
        const bool shown = QTest::qWaitFor(
            [&] { return (found = qobject_cast<T*>(nav->currentScreen())) != nullptr; }, 5000);
        // The wait's result can be dropped, since a null pointer already tells of a timeout.
        Q_UNUSED(shown);
        return found;
    }
    // A null string leaves its field as it is, while an empty but non-null one would clear it. So
    // saveLink(QString(), " 1,500 ") changes the selling price and keeps the purchase price of
    // 1,200.
    void saveLink(const QString& buy, const QString& sell) {
        QDialog* d = dialogNamed(QStringLiteral("link-dialog"));
        ASSERT_NE(d, nullptr);
        if (!buy.isNull()) requireByKey<QLineEdit>(QStringLiteral("buy-price"), d)->setText(buy);
        if (!sell.isNull()) requireByKey<QLineEdit>(QStringLiteral("sell-price"), d)->setText(sell);
        QTest::mouseClick(requireByKey<QPushButton>(QStringLiteral("save-item"), d),
                          Qt::LeftButton);
    }
    // Gives the label texts of a card, or an empty list if the card is absent. Callers use
    // value(1), which then yields an empty string instead of reading out of range, so polling can
    // go on while a card is missing.
    QStringList cardTexts(const QString& key) {
        QStringList all;
        if (auto* card = findByKey<QWidget>(key))
            for (QLabel* l : card->findChildren<QLabel*>()) all << l->text();
        return all;
    }
    // Closes the order's sheet as the user would.
    void closeOrderSheet() {
        if (auto* d = findByKey<QDialog>(QStringLiteral("order-sheet"))) d->reject();
        // A hidden sheet counts as closed too, as a dialog object can live on after it has been
        // rejected.
        NORIX_WAIT_TRUE(findByKey<QLabel>(QStringLiteral("order-sheet-total")) == nullptr ||
                        !findByKey<QLabel>(QStringLiteral("order-sheet-total"))->isVisible());
    }
    DemoShop demo;
};

TEST_F(SuppliersEndToEnd, FromSearchToPaymentAndThePortal) {
    signInAs(DemoShop::kOwnerEmail);

    // Search, open, link a product through the picker, edit it, remove it.
    auto* list = open(new SuppliersScreen());
    NORIX_WAIT_TRUE(list->list() != nullptr);
    auto* search = requireByKey<QLineEdit>(QStringLiteral("supplier-search"));
    // The blanks around the word check that the search ignores them: one supplier still matches.
    QTest::keyClicks(search, " kili ");
    QTest::keyClick(search, Qt::Key_Return);
    NORIX_WAIT_TRUE(list->list() && list->list()->rowModel()->rowCount() == 1);
    clickRow(QStringLiteral("suppliers-list"), QStringLiteral("supplier-1"));
    auto* detail = waitTop<SupplierDetailScreen>();
    ASSERT_NE(detail, nullptr);
    NORIX_WAIT_TRUE(detail->state().record.has_value());
    // A link without a selling price shows a dash in its place.
    EXPECT_EQ(cardTexts(QStringLiteral("item-4")),
              (QStringList{"Mafuta ya kupikia 1L", "Purchase price: 5,651   Selling price: -"}));
    press(QStringLiteral("add-item"));
    ASSERT_NE(waitTop<ProductPickerScreen>(), nullptr);
    type(QStringLiteral("picker-search"), QStringLiteral("sabuni"));
    NORIX_WAIT_TRUE(
        requireByKey<RowList>(QStringLiteral("picker-list"))->indexOf(QStringLiteral("pick-5")) >=
        0);
    // The row keys carry the product id, so choosing pick-5 leads to the card item-5 below.
    clickRow(QStringLiteral("picker-list"), QStringLiteral("pick-5"));
    saveLink(QStringLiteral("1,200"), QString());
    // The card alone is not enough: the next press has to wait until the running change is over.
    NORIX_WAIT_TRUE(findByKey<QWidget>(QStringLiteral("item-5")) != nullptr && !detail->changing());
    EXPECT_EQ(cardTexts(QStringLiteral("item-5")).value(1),
              "Purchase price: 1,200   Selling price: -");
    press(QStringLiteral("item-5"));
    saveLink(QString(), QStringLiteral(" 1,500 "));
    // The purchase price is still 1,200 because the dialog was saved with that field untouched.
    NORIX_WAIT_EQ(cardTexts(QStringLiteral("item-5")).value(1),
                  "Purchase price: 1,200   Selling price: 1,500");
    NORIX_WAIT_TRUE(!detail->changing());
    press(QStringLiteral("delete-item-5"));
    NORIX_WAIT_TRUE(findByKey<QWidget>(QStringLiteral("item-5")) == nullptr && !detail->changing());
    nav->pop();
    // Compares pointers: the pop must uncover the same list screen, not a new one.
    ASSERT_EQ(waitTop<SuppliersScreen>(), list);

    // Compare the prices of sugar.
    press(QStringLiteral("compare-prices"));
    auto* compare = waitTop<ProductSuppliersScreen>();
    ASSERT_NE(compare, nullptr);
    press(QStringLiteral("pick-product"));
    ASSERT_NE(waitTop<ProductPickerScreen>(), nullptr);
    NORIX_WAIT_TRUE(
        requireByKey<RowList>(QStringLiteral("picker-list"))->indexOf(QStringLiteral("pick-1")) >=
        0);
    clickRow(QStringLiteral("picker-list"), QStringLiteral("pick-1"));
    // Waits for the comparison itself, as the picker closes before the offers need be there.
    NORIX_WAIT_TRUE(compare->state().compared);
    const auto& offers = compare->list()->rowModel()->rows();
    ASSERT_EQ(offers.size(), 2u);
    // The starred supplier comes first although the second is the cheapest. The star and the
    // "cheapest" note are separate marks, and the rows are not in order of price.
    EXPECT_EQ(offers[0].title, "★ Kilimanjaro Distributors");
    EXPECT_EQ(offers[0].trailingNote, "");
    EXPECT_EQ(offers[1].title, "Pwani Wholesalers");
    EXPECT_EQ(offers[1].trailing, "3,050");
    EXPECT_EQ(offers[1].trailingNote, "cheapest");
    nav->pop();
    ASSERT_EQ(waitTop<SuppliersScreen>(), list);

    // Import the CSV list: preview, then save; the list and the message follow.
    press(QStringLiteral("bulk-add"));
    auto* import = waitTop<SupplierImportScreen>();
    ASSERT_NE(import, nullptr);
    // Sets what the fake file chooser will hand over, so it must come before the press.
    files->file = fixture("suppliers.csv");
    press(QStringLiteral("choose-file"));
    NORIX_WAIT_TRUE(import->state().preview.has_value());
    // The numbers fit together: 6 rows less 1 with a problem leave the 5 product links reported
    // after the import.
    EXPECT_EQ(requireByKey<QLabel>(QStringLiteral("import-rows"))->text(), "6 rows");
    EXPECT_EQ(requireByKey<QLabel>(QStringLiteral("new-suppliers"))->text(), "New suppliers: 3");
    EXPECT_EQ(requireByKey<QLabel>(QStringLiteral("problem-rows"))->text(),
              "Rows with a problem: 1");
    // Only the first seven characters are compared, which pins the row number and leaves the
    // wording of the problem free.
    EXPECT_EQ(requireByKey<RowList>(QStringLiteral("import-problems"))
                  ->rowModel()
                  ->rows()
                  .at(0)
                  .title.left(7),
              "Row 6: ");
    press(QStringLiteral("confirm-import"));
    // Confirming closes the import screen by itself and uncovers the same list.
    ASSERT_EQ(waitTop<SuppliersScreen>(), list);
    NORIX_WAIT_TRUE(barShown(QStringLiteral("3 new suppliers, 0 updated, 5 product links")));
    // The list reloaded with its search; cleared, it shows the new suppliers.
    search = requireByKey<QLineEdit>(QStringLiteral("supplier-search"));
    search->clear();
    QTest::keyClick(search, Qt::Key_Return);
    NORIX_WAIT_TRUE(list->list() && list->list()->indexOf(QStringLiteral("supplier-6")) >= 0);
    // The import brought 3 new suppliers, so the shop had 3 before it.
    EXPECT_EQ(demo.supplierCount(), 6u);

    // An Excel file reaches the back-end byte for byte; the demo's 422 shows.
    press(QStringLiteral("bulk-add"));
    import = waitTop<SupplierImportScreen>();
    files->file = fixture("suppliers.xlsx");
    press(QStringLiteral("choose-file"));
    NORIX_WAIT_TRUE(findByKey<QLabel>(QStringLiteral("import-error")) != nullptr);
    EXPECT_EQ(requireByKey<QLabel>(QStringLiteral("import-error"))->text(),
              "The demo shop previews CSV files only. Save the sheet as CSV and choose it again.");
    const QByteArray xlsx = bytesOf(fixture("suppliers.xlsx"));
    const auto uploads = backend.requestsTo("POST", "/suppliers/import/preview");
    // The CSV preview was the first upload and the Excel file the second, so back() is the Excel
    // one.
    ASSERT_EQ(uploads.size(), 2u);
    // The length is passed explicitly because a zero byte in a binary file would otherwise end the
    // string early.
    EXPECT_TRUE(uploads.back().parts.at(0).content ==
                std::string(xlsx.constData(), static_cast<std::size_t>(xlsx.size())));
    nav->pop();

    // Pay a supplier.
    auto* payables = open(new PayablesScreen());
    NORIX_WAIT_TRUE(payables->list() != nullptr);
    clickRow(QStringLiteral("payables-list"), QStringLiteral("supplier-1"));
    auto* payable = waitTop<SupplierPayableScreen>();
    ASSERT_NE(payable, nullptr);
    NORIX_WAIT_TRUE(payable->state().reply.has_value());
    EXPECT_EQ(requireByKey<QLabel>(QStringLiteral("supplier-owed"))->text(), "We owe: TSh 800,000");
    type(QStringLiteral("pay-amount"), QStringLiteral("1,500.50"));
    press(QStringLiteral("pay-go"));
    QDialog* confirm = dialogNamed(QStringLiteral("pay-dialog"));
    ASSERT_NE(confirm, nullptr);
    // No payment method was chosen, so CASH is the preset one. The dialog shows the cents.
    EXPECT_EQ(requireByKey<QLabel>(QStringLiteral("pay-message"), confirm)->text(),
              "TSh 1,500.50 · CASH");
    QTest::mouseClick(requireByKey<QPushButton>(QStringLiteral("pay-confirm"), confirm),
                      Qt::LeftButton);
    NORIX_WAIT_TRUE(barShown(QStringLiteral("Payment recorded.")));
    // 800,000 less 1,500.50 is 798,499.50, which this label shows in whole shillings as 798,500.
    NORIX_WAIT_EQ(requireByKey<QLabel>(QStringLiteral("supplier-owed"))->text(),
                  "We owe: TSh 798,500");
    EXPECT_EQ(demo.supplierPaymentCount(), 1u);
    nav->pop();
    NORIX_WAIT_TRUE(payables->list() != nullptr);

    // The demo supplier signs in, opens an order and signs out.
    awaitTask(ApiService::clearToken());
    signInAs(DemoShop::kSupplierEmail);
    // Signing out leads to this route. A bare widget is enough, as only the route's name is
    // checked.
    nav->setRoute(QStringLiteral("/login"), [] {
        auto* w = new QWidget();
        w->setObjectName(QStringLiteral("login-stand-in"));
        return w;
    });
    auto* portal = open(new SupplierPortalScreen());
    NORIX_WAIT_TRUE(!portal->state().loading);
    EXPECT_EQ(requireByKey<QLabel>(QStringLiteral("portal-title"))->text(),
              "Kilimanjaro Distributors");
    // The same rounded debt as on the owner's side, so the payment has reached the supplier's
    // view.
    EXPECT_EQ(requireByKey<QLabel>(QStringLiteral("portal-owed"))->text(), "TSh 798,500");
    clickRow(QStringLiteral("portal-orders"), QStringLiteral("order-31"));
    NORIX_WAIT_TRUE(findByKey<QLabel>(QStringLiteral("order-sheet-total")) != nullptr &&
                    findByKey<QLabel>(QStringLiteral("order-sheet-total"))->isVisible());
    EXPECT_EQ(requireByKey<QLabel>(QStringLiteral("order-sheet-title"))->text(), "PO-2025-031");
    // Index 1 is the order's second line: 24.50 ordered and 20 received so far.
    EXPECT_EQ(
        requireByKey<RowList>(QStringLiteral("order-lines"))->rowModel()->rows().at(1).subtitle,
        "24.50 Bottle · Received: 20");
    closeOrderSheet();
    press(QStringLiteral("portal-sign-out"));
    // Only the login route may be left on the stack, so going back cannot return to the portal.
    NORIX_WAIT_EQ(nav->routeNames(), QStringList{QStringLiteral("/login")});
    EXPECT_FALSE(awaitTask(ApiService::getToken()).has_value());
}

}  // namespace
}  // namespace norix
