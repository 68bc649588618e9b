// norix-screenshots [--out DIR]
// Pictures of the main screens for a person to look at: the splash, the
// sign-in screen, the owner's shell, the More page, the sale screen with a
// sale on the till and its checkout, recording a purchase, the till shift,
// the shift review, the TRA receipts, a purchase order, the expense form, the
// products, the stock screens and the suppliers, the cashier's home, the
// customers, the notifications, the daily summary, the purchase orders, the
// payables and the supplier forms, the till's held carts, unit picker,
// split-payment checkout, receipt and barcode scanner, the returns and the
// PIN lock, in the light and the dark theme and in
// English and Swahili. The real screens are driven
// offscreen against the demo shop in this process; nothing is checked here.
// Files are "<language>-<theme>-<screen>.png" in DIR (default
// build/screenshots).
#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMainWindow>
#include <QPainter>
#include <QPixmap>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/main/norix_app.h"
#include "app/main/sign_in_once.h"
#include "app/main/splash_screen.h"
#include "app/main/start_sequence.h"
#include "app/main/start_up.h"
#include "app/screens/daily_report.h"
#include "app/screens/login_screen.h"
#include "app/screens/main_screen.h"
#include "app/screens/more_screen.h"
#include "app/screens/notifications_screen.h"
#include "app/screens/products/product_dialog.h"
#include "app/screens/products/products_screen.h"
#include "app/screens/purchasing/expense_screen.h"
#include "app/screens/purchasing/purchase_detail_screen.h"
#include "app/screens/purchasing/purchases_screen.h"
#include "app/screens/purchasing/quick_purchase_screen.h"
#include "app/screens/purchasing/restock_product.h"
#include "app/screens/purchasing/restock_sheet.h"
#include "app/screens/records/returns_screen.h"
#include "app/screens/scanning/scan_review_screen.h"
#include "app/screens/scanning/scan_screen.h"
#include "app/screens/scanning/smart_scan_screen.h"
#include "app/screens/selling/barcode_scanner_screen.h"
#include "app/screens/selling/cashier_dashboard_screen.h"
#include "app/screens/selling/customers_screen.h"
#include "app/screens/selling/pos_screen.h"
#include "app/screens/shell_hooks.h"
#include "app/screens/shift/fiscal_queue_screen.h"
#include "app/screens/shift/shift_review_view.h"
#include "app/screens/shift/shift_screen.h"
#include "app/screens/stock/bulk_stock_screen.h"
#include "app/screens/stock/expiry_screen.h"
#include "app/screens/stock/inventory_screen.h"
#include "app/screens/stock/purchase_prices_screen.h"
#include "app/screens/stock/reorder_screen.h"
#include "app/screens/suppliers/payables_screen.h"
#include "app/screens/suppliers/product_suppliers_screen.h"
#include "app/screens/suppliers/supplier_detail_screen.h"
#include "app/screens/suppliers/supplier_form_screen.h"
#include "app/screens/suppliers/supplier_import_screen.h"
#include "app/screens/suppliers/supplier_portal_screen.h"
#include "app/screens/suppliers/supplier_views.h"
#include "app/screens/suppliers/suppliers_screen.h"
#include "app/services/api_service.h"
#include "app/services/app_theme.h"
#include "app/services/lang.h"
#include "app/services/preferences.h"
#include "app/services/scanning/scan_queue.h"
#include "app/services/selling/cart_store.h"
#include "app/services/selling/held_carts.h"
#include "app/services/selling/packs.h"
#include "app/widgets/message_bar.h"
#include "app/widgets/navigator.h"
#include "app/widgets/offline_lock_views.h"
#include "app/widgets/pack_picker.h"
#include "platform/registry.h"
#include "platform/secure_storage.h"
#include "tests/backend/demo_shop.h"
#include "tests/backend/test_backend.h"
#include "tests/support/app_fixture.h"
#include "tests/support/fake_platform.h"
#include "tests/support/screenshot.h"
#include "tests/support/widget_lookup.h"

namespace norix {
namespace {

using namespace std::chrono_literals;
using testing::awaitTask;

// The demo shop is built with this password and it is typed at each sign-in, so both sides must
// use the same constant.
const char* const kPassword = "screenshots-demo-pass";
// An upper limit of ten seconds: the waits return as soon as their condition holds, so a larger
// value slows down failures alone.
constexpr int kWaitMs = 10000;

// Runs the back-end, the demo shop and the app in one process and walks the app through its
// screens. The shop lasts for the whole run while windows come and go, so what one round records
// is there for the next. A take method sets the prefix, signs in, pictures its screens and signs
// out again. A wait that runs out throws, and that ends the run.
class Pictures {
  public:
    // The shop is stocked and mounted before the app is given its address, so the first request
    // already finds it. A refused address throws from here, before any window exists.
    explicit Pictures(QString out) : out_(std::move(out)) {
        shop_.addOfficeCatalogue();
        shop_.mount(backend_);
        if (!ApiService::setBaseUrl(backend_.baseUrl()))
            throw std::runtime_error("the demo shop's address was refused");
        // The hook is cleared so that no welcome tips lie over the pictures.
        ShellHooks::showWelcomeTips = nullptr;
    }
    // The members would be destroyed anyway, but closeWindow also runs pending deletions and
    // clears the static session callback while the shop and back-end still exist.
    ~Pictures() { closeWindow(); }

    int saved() const { return saved_; }

    // The order matters because all rounds share one shop: the sales history goes in after the
    // pictures that show today's figures. There are four main rounds, two for the suppliers, four
    // for the other screens and four for the till.
    void takeAll() {
        for (const QString& theme : {AppTheme::kLight, AppTheme::kDark}) {
            for (const QString& language : {QStringLiteral("en"), QStringLiteral("sw")})
                takeOne(language, theme);
        }
        // The supplier pictures are made in English alone, once for each theme.
        for (const QString& theme : {AppTheme::kLight, AppTheme::kDark})
            takeSuppliers(QStringLiteral("en"), theme);
        for (const QString& theme : {AppTheme::kLight, AppTheme::kDark}) {
            for (const QString& language : {QStringLiteral("en"), QStringLiteral("sw")})
                takeOthers(language, theme);
        }
        // Past sales and their returns, for the returns list; seeded last so
        // the pictures before keep today's figures.
        shop_.seedSalesHistory();
        for (const QString& theme : {AppTheme::kLight, AppTheme::kDark}) {
            for (const QString& language : {QStringLiteral("en"), QStringLiteral("sw")})
                takeTill(language, theme);
        }
    }

  private:
    // One full round from the splash to the scan review. It expects nobody to be signed in, and
    // leaves it so for the next round.
    void takeOne(const QString& language, const QString& theme) {
        // Set first, since the file names start with it: language "en" gives names that begin with
        // "en-", followed by the theme.
        prefix_ = language + u'-' + theme + u'-';
        // Both calls are awaited, so language and theme have changed by the time the lambda
        // returns.
        const auto look = [&] {
            awaitTask(Lang::set(language, false));
            awaitTask(AppTheme::set(theme, false));
        };
        look();

        // The splash, held long enough to be seen.
        startRoot(10min);
        // The splash was told to stay for ten minutes, so it is still up after this short wait.
        settle();
        save(QStringLiteral("splash"));

        // The sign-in screen, with a name typed in.
        startRoot(1ms);
        // The window has been replaced by a new one whose splash lasts a single millisecond, so
        // the sign-in screen soon follows.
        auto* login = waitForScreen<LoginScreen>("the sign-in screen");
        QTest::keyClicks(requireByKey<QLineEdit>(LoginScreen::kLoginFieldKey, login),
                         QString::fromUtf8(DemoShop::kOwnerEmail));
        QTest::keyClicks(requireByKey<QLineEdit>(LoginScreen::kPasswordFieldKey, login),
                         QString::fromUtf8(kPassword));
        settle();
        save(QStringLiteral("sign-in"));

        // The owner's shell; the sign-in brought the owner's own look, so the
        // one pictured is chosen again.
        QTest::mouseClick(requireByKey<QAbstractButton>(LoginScreen::kLoginButtonKey, login),
                          Qt::LeftButton);
        auto* shell = waitForScreen<MainScreen>("the shell");
        // Without this second call the shell would be pictured in the owner's own look under the
        // name of another.
        look();
        settle();
        save(QStringLiteral("shell"));

        // The sale screen with a sale on the till, then its checkout.
        CartStore::clear();
        // The cart was emptied first because its store is static and not tied to this window.
        shell->goSell();
        auto* pos = waitForPage<PosScreen>(shell, "the sale screen");
        // An empty product list also counts as not ready, as the lines below are taken from it.
        if (!QTest::qWaitFor([&] { return !pos->loading() && !pos->products().empty(); }, kWaitMs))
            throw std::runtime_error("the sale screen never loaded its products");
        // Takes the first three products, or fewer if there are fewer, in quantities 1, 2 and 3.
        // The loop is bounded by both, so the index stays within the list.
        for (std::size_t i = 0; i < 3 && i < pos->products().size(); ++i) {
            const Json& p = pos->products()[i];
            CartStore::items().push_back({{"product_id", p.value("id", Json())},
                                          {"name", p.value("name", Json())},
                                          {"qty", static_cast<int>(i) + 1},
                                          {"price", p.value("price", Json())}});
        }
        // Writing to the store does not pass through the page, so the page is told to redraw its
        // cart.
        pos->cartChanged();
        settle();
        save(QStringLiteral("sale"));

        pos->checkout();
        // Filled by the lambda below. The dialog may not exist at the first polls, and the
        // visibility check keeps a hidden one from being taken.
        QDialog* checkout = nullptr;
        if (!QTest::qWaitFor(
                [&] {
                    checkout = findByKey<QDialog>(QStringLiteral("checkout-dialog"));
                    return checkout && checkout->isVisible();
                },
                kWaitMs))
            throw std::runtime_error("the checkout never opened");
        settle();
        // Here the dialog itself is the picture, without the window.
        save(QStringLiteral("checkout"), checkout);
        QTest::mouseClick(
            requireByKey<QAbstractButton>(QStringLiteral("checkout-cancel"), checkout),
            Qt::LeftButton);
        // The wait ends when no dialog with this key is left, so the cart is not emptied under an
        // open checkout.
        if (!QTest::qWaitFor([&] { return !findByKey<QDialog>(QStringLiteral("checkout-dialog")); },
                             kWaitMs))
            throw std::runtime_error("the checkout never closed");
        CartStore::clear();

        // The cart is empty again at this point, so the sale shown before does not carry over to
        // the screens that follow.
        QTest::mouseClick(requireByKey<QAbstractButton>(MainScreen::kRailMoreKey, shell),
                          Qt::LeftButton);
        auto* more = waitForScreen<MoreScreen>("the More page");
        settle();
        save(QStringLiteral("more"));

        // Recording a purchase: the last order repeated, one product found by
        // name, and the terms card unfolded.
        QTest::mouseClick(
            requireByKey<QAbstractButton>(QStringLiteral("more-record-purchase"), more),
            Qt::LeftButton);
        auto* purchase = waitForScreen<QuickPurchaseScreen>("the record purchase screen");
        // The terms arrive with the options; the repeat button is pressed only after they are
        // there.
        waitUntil([&] { return purchase->state().terms.has_value(); }, "the purchase options");
        QTest::mouseClick(
            requireByKey<QAbstractButton>(QStringLiteral("purchase-repeat"), purchase),
            Qt::LeftButton);
        // The demo shop's last order has two lines, so two rows mean that the whole order was
        // taken over. A change to that order would need a change here.
        waitUntil([&] { return purchase->state().rows.size() == 2; }, "the last order");
        QTest::keyClicks(requireByKey<QLineEdit>(QStringLiteral("purchase-search"), purchase),
                         QStringLiteral("Mchele"));
        // The hits come in after typing, so the first one is waited for before it is clicked.
        waitUntil(
            [&] { return !findAllByKey(QStringLiteral("purchase-hit-0"), purchase).isEmpty(); },
            "a lookup hit");
        QTest::mouseClick(requireByKey<QAbstractButton>(QStringLiteral("purchase-hit-0"), purchase),
                          Qt::LeftButton);
        // The product found by name is added to the two repeated lines, which makes three.
        waitUntil([&] { return purchase->state().rows.size() == 3; }, "the third line");
        settle();
        // The card's head is looked up as a plain widget, and a mouse click on it unfolds the
        // terms. They are unfolded last, just before the picture.
        QTest::mouseClick(requireByKey<QWidget>(QStringLiteral("terms-head"), purchase),
                          Qt::LeftButton);
        settle();
        save(QStringLiteral("record-purchase"));

        // Restocking one product from its sheet, two crates typed in.
        root_->navigator()->pop();
        // The purchase screen has been popped, so this is the More page, and the sheet opens over
        // it.
        QWidget* under = root_->navigator()->currentScreen();
        // The task ends with the sheet, so it is kept here and awaited once the sheet has been
        // closed. The product is given by id and name alone.
        auto restocking = restockProduct(under, Json{{"id", 3}, {"name", "Maji 500ml"}});
        RestockSheet* sheet = nullptr;
        // Waits for the sheet and for its terms, because a sheet without them is not complete yet.
        waitUntil(
            [&] {
                sheet = findByKey<RestockSheet>(QStringLiteral("restock-sheet"));
                return sheet && sheet->state().terms.has_value();
            },
            "the restock sheet");
        QTest::keyClicks(requireByKey<QLineEdit>(QStringLiteral("restock-qty"), sheet),
                         QStringLiteral("2"));
        settle();
        saveWithSheet(sheet, QStringLiteral("restock"));
        // Escape closes the sheet, which lets the task awaited next come to its end.
        QTest::keyClick(sheet, Qt::Key_Escape);
        awaitTask(std::move(restocking));
        // Takes the More page off too, since the tabs opened below belong to the shell.
        root_->navigator()->pop();
        waitForScreen<MainScreen>("the shell again");

        // The owner's shift, opened with a float the first time round.
        auto* shifts = openTab<ShiftScreen>(shell, "Shift");
        // The view belongs to the shift screen; the pointer is merely borrowed.
        MyShiftView* mine = shifts->myShift();
        waitUntil([&] { return !mine->state().loading; }, "the shift");
        // The shift opened in the first round stays open in the shared shop, so later rounds find
        // no such title and skip the opening.
        if (findByKey(QStringLiteral("shift-none-title"), mine)) {
            auto* opening = requireByKey<QLineEdit>(QStringLiteral("shift-opening-cash"), mine);
            opening->setText(QStringLiteral("50,000"));
            QTest::mouseClick(requireByKey<QAbstractButton>(QStringLiteral("shift-open"), mine),
                              Qt::LeftButton);
            // The open title replaces the "none" title once the back-end has answered, so it shows
            // that the opening went through.
            waitUntil(
                [&] { return findByKey(QStringLiteral("shift-open-title"), mine) != nullptr; },
                "the open shift");
        }
        settle();
        // Opening a shift can leave a message on the screen; it is dismissed so that the rounds
        // look alike.
        MessageBarHost::forWindow(window_.get())->dismissCurrent();
        save(QStringLiteral("shift"));
        // The second tab holds the review, which loads on its own and is waited for next.
        requireByKey<QTabWidget>(QStringLiteral("shift-tabs"), shifts)->setCurrentIndex(1);
        waitUntil([&] { return !shifts->review()->state().loading; }, "the shift review");
        settle();
        save(QStringLiteral("shift-review"));

        // The label is compared as the shell's tabs hold it, the same text in both languages'
        // rounds.
        auto* receipts = openTab<FiscalQueueScreen>(shell, "TRA receipts");
        waitUntil([&] { return !receipts->state().loading; }, "the TRA receipts");
        settle();
        save(QStringLiteral("tra-receipts"));

        // An approved order ready to receive, and the expense form.
        pushAndSave(new PurchaseDetailScreen(3), QStringLiteral("purchase-order"));
        // The order and the form are shown without a state to poll, so pushAndSave uses a fixed
        // wait.
        pushAndSave(new ExpenseScreen(), QStringLiteral("expense"));
        // The product list, and the units of a product in its dialog.
        auto* products = new ProductsScreen();
        // This screen is not popped below: the stock and scan screens are pushed over it, and
        // closing the window takes it away.
        root_->navigator()->push(products);
        if (!QTest::qWaitFor([&] { return !products->state().loading; }, kWaitMs))
            throw std::runtime_error("the product list never loaded");
        settle();
        save(QStringLiteral("products"));
        Json milk;
        // The product is picked by its name in the demo catalogue, so renaming it there means
        // changing it here too.
        for (const Json& p : products->state().products)
            if (toText(p, "name") == QLatin1String("Fresh milk")) milk = p;
        // The dialog takes its categories from the loaded list, which is why that list is waited
        // for first.
        auto* dialog = new ProductDialog(milk, products->state().categories, products);
        // A fixed size keeps the pictures of this dialog alike from round to round.
        dialog->resize(620, 700);
        dialog->show();
        // The list holds less than the dialog shows, so the picture waits until the dialog has
        // read the full record with its units.
        if (!QTest::qWaitFor(
                [&] { return dialog->fullRecord() == ProductDialog::FullRecord::Read; }, kWaitMs))
            throw std::runtime_error("the product's units never loaded");
        settle();
        saveOver(dialog, QStringLiteral("product-units"));
        // Deleted at once and not merely closed, so that it is gone before the next screens open.
        delete dialog;
        // Both go on with the window, the sign-in and the prefix of this round, so they have to
        // run before the sign-out below.
        takeStock();
        takeScans();

        // The token is cleared first, so that the next start finds no session and shows the
        // sign-in screen.
        awaitTask(ApiService::clearToken());
        closeWindow();
    }

    // A supplier's detail, an import's preview and the supplier portal with
    // one order open.
    void takeSuppliers(const QString& language, const QString& theme) {
        // Must precede the first save, because the file names begin with it.
        prefix_ = language + u'-' + theme + u'-';
        const auto look = [&] {
            awaitTask(Lang::set(language, false));
            awaitTask(AppTheme::set(theme, false));
        };
        look();
        // Returns as soon as the button is clicked, so the shell is waited for separately.
        signInAndShow(DemoShop::kOwnerEmail);
        waitForScreen<MainScreen>("the shell");
        look();
        Navigator* nav = root_->navigator();
        // Supplier 1 comes with the demo shop, so its detail can be opened without going through a
        // list.
        auto* detail = new SupplierDetailScreen(1);
        nav->push(detail);
        waitUntil([detail] { return detail->state().record.has_value(); }, "the supplier");
        settle();
        save(QStringLiteral("supplier-detail"));

        // Removed with the file in it when the method returns, so it has to be declared out here
        // and not in a smaller block.
        QTemporaryDir folder;
        const QString csv = QDir(folder.path()).filePath(QStringLiteral("wasambazaji.csv"));
        QFile file(csv);
        if (!file.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write the list");
        // A list with the cases an import preview has to deal with. Empty columns follow one
        // another where a value is missing, so the second row has a product name but no SKU. A
        // quoted name keeps its comma, and doubled quotes in it stand for one. The next to last
        // row opens a quote that no later quote closes.
        file.write(
            "Supplier,Category,Contact person,Phone,SKU,Product,Purchase price\r\n"
            "Mwanza Traders,Vyakula,Halima Said,+255 711 000 111,SUK-1,,3000\r\n"
            "Mwanza Traders,,,,,Mchele,2550\r\n"
            "\"Arusha \"\"Agro\"\" Supplies\",Vyakula,Peter Mollel,+255 744 222 "
            "333,MAJ-500,,420\r\n"
            "Kilimanjaro Distributors,,,,SAB-1,,1000\r\n"
            "Dodoma Foods,,,,NOPE-9,Nothing here,100\r\n"
            "\"Tanga, Wholesale\",Vinywaji,Rehema,+255 755 444 555,MAF-1L,,5600\r\n"
            "\"Unclosed quote,SUK-1,,\r\n"
            "Morogoro Millers,Vyakula,Ally,+255 766 000 999,MCH-KG,,2400\r\n");
        // Flushes the rows to disk before the app reads the file by its path.
        file.close();
        auto files = std::make_shared<fakes::FakeFileSelector>();
        files->file = csv;
        // The app asks the registry for its file selector, so the fake must be there before the
        // click; otherwise the platform's own would be asked.
        platform::Registry::set<platform::FileSelector>(files);
        auto* import = new SupplierImportScreen();
        nav->push(import);
        settle();
        QTest::mouseClick(requireByKey<QAbstractButton>(QStringLiteral("choose-file"), import),
                          Qt::LeftButton);
        // The wait is for the parsed preview, not for the file choice.
        waitUntil([import] { return import->state().preview.has_value(); }, "the preview");
        settle();
        save(QStringLiteral("supplier-import-preview"));
        // The owner's session ends here, because the portal is shown to a supplier's account,
        // signed in below in a new window.
        awaitTask(ApiService::clearToken());
        closeWindow();

        signInAndShow(DemoShop::kSupplierEmail);
        auto* portal = waitForScreen<SupplierPortalScreen>("the supplier portal");
        // Repeated after the sign-in for the same reason as with the owner.
        look();
        waitUntil([portal] { return !portal->state().loading; }, "the portal's reads");
        settle();
        save(QStringLiteral("supplier-portal"));
        auto* orders = requireByKey<RowList>(QStringLiteral("portal-orders"), portal);
        // Asks the list where the row with this key lies. An empty answer means the row is not
        // there, and the run stops rather than clicking elsewhere.
        const auto at = orders->pointOf(QStringLiteral("order-31"));
        if (!at) throw std::runtime_error("no order to open");
        QTest::mouseClick(orders->viewport(), Qt::LeftButton, {}, *at);
        // The total is part of the sheet's content, so finding it shows that more than an empty
        // sheet has opened.
        waitUntil([] { return findByKey<QWidget>(QStringLiteral("order-sheet-total")) != nullptr; },
                  "the order sheet");
        settle();
        saveScreen(QStringLiteral("supplier-portal-order"));
        // The sheet is a window of its own and is closed before the main window goes.
        if (auto* sheet = findByKey<QDialog>(QStringLiteral("order-sheet"))) sheet->reject();
        settle();
        awaitTask(ApiService::clearToken());
        closeWindow();
    }

    // The cashier's home, then over the owner's shell: the customers and one
    // customer's details, the notifications, the daily summary, the purchase
    // orders, the suppliers, the payables and one supplier's, a new product,
    // the supplier form and a price comparison.
    void takeOthers(const QString& language, const QString& theme) {
        // All pictures of the cashier and of the owner below share this prefix.
        prefix_ = language + u'-' + theme + u'-';
        const auto look = [&] {
            awaitTask(Lang::set(language, false));
            awaitTask(AppTheme::set(theme, false));
        };
        look();
        // Two accounts are shown in this method, so it signs in twice, with a sign-out and a new
        // window in between.
        signInAndShow(DemoShop::kCashierEmail);
        auto* till = waitForScreen<MainScreen>("the cashier's shell");
        look();
        // The dashboard is a page inside the shell and not a screen of the navigator, hence
        // waitForPage.
        waitForPage<CashierDashboardScreen>(till, "the cashier's home");
        settle();
        save(QStringLiteral("cashier-home"));
        awaitTask(ApiService::clearToken());
        closeWindow();

        // Set again before the owner signs in, so the second start does not open in whatever look
        // the cashier left.
        look();
        signInAndShow(DemoShop::kOwnerEmail);
        waitForScreen<MainScreen>("the shell");
        look();
        Navigator* nav = root_->navigator();

        auto* customers = new CustomersScreen();
        nav->push(customers);
        waitUntil([customers] { return !customers->state().loading; }, "the customers");
        settle();
        save(QStringLiteral("customers"));
        // The list is kept by value, so it does not change while a customer is being chosen from
        // it.
        const Json listed = customers->filteredCustomers();
        // Starts from the first customer, or from an empty object when none is listed. The loop
        // then replaces it with a customer who owes something; with balances 0, 500, 0 and 200 it
        // ends on the fourth, as the last match wins.
        Json debtor = listed.empty() ? Json::object() : listed.front();
        for (const Json& c : listed)
            if (customerBalance(c) > 0) debtor = c;
        customers->showCustomerDetails(debtor);
        QDialog* details = nullptr;
        waitUntil(
            [&] {
                details = findByKey<QDialog>(QStringLiteral("customer-details"));
                return details && details->isVisible();
            },
            "the customer's details");
        settle();
        saveOver(details, QStringLiteral("customer-details"));
        // The details are closed before the customers screen beneath them is popped.
        details->close();
        settle();
        nav->pop();

        auto* notes = new NotificationsScreen();
        nav->push(notes);
        waitUntil([notes] { return !notes->state().busy; }, "the notifications");
        settle();
        save(QStringLiteral("notifications"));
        nav->pop();

        // With the notifications popped this is the shell, and the report opens over it.
        QWidget* page = nav->currentScreen();
        // The task lasts as long as the dialog, so it is held here and awaited after the close
        // button was pressed.
        auto report = DailyReport::showDailyReport(page);
        QDialog* summary = nullptr;
        waitUntil(
            [&] {
                summary = findByKey<QDialog>(QStringLiteral("daily-report-dialog"));
                return summary && summary->isVisible();
            },
            "the daily summary");
        settle();
        saveOver(summary, QStringLiteral("daily-summary"));
        QTest::mouseClick(requireByKey<QAbstractButton>(QStringLiteral("report-close"), summary),
                          Qt::LeftButton);
        awaitTask(std::move(report));

        auto* orders = new PurchasesScreen();
        nav->push(orders);
        waitUntil([orders] { return !orders->state().loading; }, "the purchase orders");
        settle();
        save(QStringLiteral("purchases"));
        nav->pop();

        auto* suppliersList = new SuppliersScreen();
        nav->push(suppliersList);
        waitUntil([suppliersList] { return !suppliersList->state().loading; }, "the suppliers");
        settle();
        save(QStringLiteral("suppliers"));
        nav->pop();

        auto* payables = new PayablesScreen();
        nav->push(payables);
        waitUntil([payables] { return payables->state().reply.has_value(); }, "the payables");
        settle();
        save(QStringLiteral("payables"));
        // Supplier 1 is the fallback when nothing is owed; otherwise the loop takes the supplier
        // of the first row and stops.
        qint64 owed = 1;
        for (const Json& row : listOf(*payables->state().reply, "rows")) {
            owed = toInt(row, "supplier_id");
            break;
        }
        // The id was copied out above, as the reply it came from belongs to the screen popped
        // here.
        nav->pop();
        auto* payable = new SupplierPayableScreen(owed);
        nav->push(payable);
        waitUntil([payable] { return payable->state().reply.has_value(); }, "a supplier's payable");
        settle();
        save(QStringLiteral("supplier-payable"));
        nav->pop();

        auto* products = new ProductsScreen();
        nav->push(products);
        waitUntil([products] { return !products->state().loading; }, "the product list");
        // No product is passed, which opens the dialog for a new one. There is no record to read,
        // so settling is enough.
        auto* fresh = new ProductDialog(std::nullopt, products->state().categories, products);
        fresh->resize(620, 700);
        fresh->show();
        settle();
        saveOver(fresh, QStringLiteral("product-new"));
        // The dialog has the products screen as its parent, so it is deleted before that screen is
        // popped.
        delete fresh;
        nav->pop();

        auto* detail = new SupplierDetailScreen(1);
        nav->push(detail);
        waitUntil([detail] { return detail->state().record.has_value(); }, "the supplier");
        // The form is filled from the record that the detail screen has read, so the wait above
        // must come first.
        auto* form = new SupplierFormScreen(*detail->state().record);
        nav->push(form);
        settle();
        save(QStringLiteral("supplier-form"));
        // The form lies over the detail screen, so two pops lead back to the shell.
        nav->pop();
        nav->pop();

        auto* compare = new ProductSuppliersScreen();
        nav->push(compare);
        settle();
        QTest::mouseClick(requireByKey<QAbstractButton>(QStringLiteral("pick-product"), compare),
                          Qt::LeftButton);
        ProductPickerScreen* picker = nullptr;
        waitUntil(
            [&] {
                // The cast gives null while the comparison is still on top. Results are required
                // too, since the fallback below takes the first of them.
                picker = qobject_cast<ProductPickerScreen*>(nav->currentScreen());
                return picker && !picker->state().results.empty();
            },
            "the product picker");
        QString first;
        // Looks for a product whose name starts with "Sukari"; if there are several the last one
        // is used, and if there are none the first result is taken after the loop.
        for (const Json& r : picker->state().results) {
            if (toText(r, "name").startsWith(QStringLiteral("Sukari"))) first = toText(r, "id");
        }
        if (first.isEmpty()) first = toText(picker->state().results.front(), "id");
        settle();
        // The rows are keyed by "pick-" and the product's id, so id 7 would be looked up as
        // "pick-7".
        const auto at = picker->list()->pointOf(QStringLiteral("pick-") + first);
        if (!at) throw std::runtime_error("no product to pick");
        // The point from pointOf is handed to the list's viewport, which is where the list gets
        // its mouse clicks.
        QTest::mouseClick(picker->list()->viewport(), Qt::LeftButton, {}, *at);
        // The comparison is made after the product was picked, so its own flag is polled and not
        // the change of screen.
        waitUntil([compare] { return compare->state().compared; }, "the price comparison");
        settle();
        save(QStringLiteral("price-comparison"));
        nav->pop();

        awaitTask(ApiService::clearToken());
        closeWindow();
    }

    // The till's own dialogs and screens: held carts, the unit picker, a
    // checkout paid partly by card, the receipt of that sale, the barcode
    // scanner with a product found, the returns and the PIN lock.
    void takeTill(const QString& language, const QString& theme) {
        // The till's pictures carry this prefix; their screen names differ from those of the other
        // rounds, so none is overwritten.
        prefix_ = language + u'-' + theme + u'-';
        const auto look = [&] {
            awaitTask(Lang::set(language, false));
            awaitTask(AppTheme::set(theme, false));
        };
        look();
        signInAndShow(DemoShop::kOwnerEmail);
        auto* shell = waitForScreen<MainScreen>("the shell");
        look();
        Navigator* nav = root_->navigator();

        // Lines left in the static cart by another round would otherwise show up in this one.
        CartStore::clear();
        shell->goSell();
        auto* pos = waitForPage<PosScreen>(shell, "the sale screen");
        waitUntil([&] { return !pos->loading() && !pos->products().empty(); },
                  "the sale screen's products");
        // Puts a stretch of products in the cart, replacing what was there. The quantity counts
        // from the start of the stretch, so fill(2, 3) gives the products at 2, 3 and 4 the
        // quantities 1, 2 and 3, and the list's end cuts it short.
        const auto fill = [&](std::size_t from, std::size_t count) {
            CartStore::clear();
            for (std::size_t i = from; i < from + count && i < pos->products().size(); ++i) {
                const Json& p = pos->products()[i];
                CartStore::items().push_back({{"product_id", p.value("id", Json())},
                                              {"name", p.value("name", Json())},
                                              {"qty", static_cast<int>(i - from) + 1},
                                              {"price", p.value("price", Json())}});
            }
            pos->cartChanged();
        };

        // Two carts put aside, the list of held carts open.
        fill(0, 2);
        // Awaited so that the first cart is put aside before the second fill clears the store it
        // is read from.
        awaitTask(HeldCarts::hold(CartStore::items(), std::nullopt));
        fill(2, 3);
        awaitTask(HeldCarts::hold(CartStore::items(), std::nullopt));
        // The cart is emptied and the page told, so the sale screen behind the list of held carts
        // shows no lines.
        CartStore::clear();
        pos->cartChanged();
        // The returned task is finished further down; the dialog has to stay open until it is
        // pictured.
        auto held = pos->showHeldCarts();
        QDialog* heldDialog = nullptr;
        waitUntil(
            [&] {
                heldDialog = findByKey<QDialog>(QStringLiteral("held-carts-dialog"));
                return heldDialog && heldDialog->isVisible();
            },
            "the held carts");
        settle();
        saveOver(heldDialog, QStringLiteral("held-carts"));
        QTest::mouseClick(requireByKey<QAbstractButton>(QStringLiteral("held-cancel"), heldDialog),
                          Qt::LeftButton);
        // Cancel has closed the dialog, so this wait can end.
        awaitTask(std::move(held));
        // The held carts are kept outside the window, so they are thrown away here to let the next
        // round begin with none.
        for (const HeldCart& cart : awaitTask(HeldCarts::all()).carts)
            awaitTask(HeldCarts::discard(cart));

        // The unit picker of a product sold in more than one unit.
        Json several;
        // The first product with more than one unit is kept, because the null check fails for
        // those after it.
        for (const Json& p : pos->products())
            if (packOptions(p).size() > 1 && several.is_null()) several = p;
        if (several.is_null()) throw std::runtime_error("no product with several units");
        // The picker gets the units, the name and the stock level of that product. Its task is
        // awaited after the picture, like that of the held carts.
        auto picking = showPackPicker(pos, packOptions(several), toText(several, "name"),
                                      toNum(several, "stock_level"));
        QDialog* picker = nullptr;
        waitUntil(
            [&] {
                picker = findByKey<QDialog>(QStringLiteral("pack-picker"));
                return picker && picker->isVisible();
            },
            "the unit picker");
        settle();
        saveWithSheet(picker, QStringLiteral("unit-picker"));
        // Rejected and not accepted, so no unit is chosen and nothing is added to the cart.
        picker->reject();
        awaitTask(std::move(picking));

        // A checkout paid partly by card and the rest in cash, then its receipt.
        fill(0, 3);
        pos->checkout();
        QDialog* checkout = nullptr;
        waitUntil(
            [&] {
                checkout = findByKey<QDialog>(QStringLiteral("checkout-dialog"));
                return checkout && checkout->isVisible();
            },
            "the checkout");
        settle();
        // Card is selected before its reference and amount are entered.
        QTest::mouseClick(requireByKey<QAbstractButton>(QStringLiteral("method-card"), checkout),
                          Qt::LeftButton);
        auto* reference = requireByKey<QLineEdit>(QStringLiteral("pay-reference"), checkout);
        reference->clear();
        QTest::keyClicks(reference, QStringLiteral("A1"));
        auto* amount = requireByKey<QLineEdit>(QStringLiteral("pay-amount"), checkout);
        // The field may already hold an amount, so it is emptied before 2,000 is typed.
        amount->selectAll();
        amount->clear();
        QTest::keyClicks(amount, QStringLiteral("2,000"));
        // Adds the card's part as a payment of its own; the remainder is left for cash.
        QTest::mouseClick(requireByKey<QAbstractButton>(QStringLiteral("add-payment"), checkout),
                          Qt::LeftButton);
        settle();
        save(QStringLiteral("checkout-split"), checkout);
        QTest::mouseClick(requireByKey<QAbstractButton>(QStringLiteral("complete-sale"), checkout),
                          Qt::LeftButton);
        // The receipt opens once the sale has gone through, so a sale that failed shows up here as
        // a wait that runs out.
        QDialog* receipt = nullptr;
        waitUntil(
            [&] {
                receipt = findByKey<QDialog>(QStringLiteral("receipt-dialog"));
                return receipt && receipt->isVisible();
            },
            "the receipt");
        settle();
        saveOver(receipt, QStringLiteral("receipt"));
        // Closing the receipt ends the sale, and the scanner can then be pushed on a free window.
        QTest::mouseClick(requireByKey<QAbstractButton>(QStringLiteral("receipt-close"), receipt),
                          Qt::LeftButton);
        settle();

        // The scanner with a code typed in and its product found.
        auto* scanner = new BarcodeScannerScreen();
        nav->push(scanner);
        settle();
        // Stands in for the camera: the code is passed on as if it had been typed, and the lookup
        // that follows fills in the product.
        scanner->onTypedCode(QStringLiteral("6201234500011"));
        waitUntil([scanner] { return scanner->product().has_value(); }, "the scanned product");
        settle();
        save(QStringLiteral("scanner"));
        nav->pop();
        settle();

        auto* returns = new ReturnsScreen();
        // The list has entries here because the sales history was seeded before the till rounds
        // began.
        nav->push(returns);
        waitUntil([returns] { return !returns->state().loading; }, "the returns");
        settle();
        save(QStringLiteral("returns"));
        nav->pop();

        // The lock with two digits of the PIN typed.
        auto* lock = new PinLock([] {});
        nav->push(lock);
        settle();
        // The digits are pressed through the lock's own method, which is how its display gets to
        // show two of them.
        lock->press(1);
        lock->press(2);
        settle();
        save(QStringLiteral("pin-lock"));
        // The lock is taken off the navigator without the PIN being completed.
        nav->pop();

        awaitTask(ApiService::clearToken());
        closeWindow();
    }

    // Starts a new window and signs in with the given account. It does not wait for the result,
    // since accounts differ in their first screen: the owner and the cashier reach the shell, a
    // supplier the portal. The caller waits for the one it expects.
    void signInAndShow(const char* email) {
        startRoot(1ms);
        auto* login = waitForScreen<LoginScreen>("the sign-in screen");
        QTest::keyClicks(requireByKey<QLineEdit>(LoginScreen::kLoginFieldKey, login),
                         QString::fromUtf8(email));
        QTest::keyClicks(requireByKey<QLineEdit>(LoginScreen::kPasswordFieldKey, login),
                         QString::fromUtf8(kPassword));
        QTest::mouseClick(requireByKey<QAbstractButton>(LoginScreen::kLoginButtonKey, login),
                          Qt::LeftButton);
    }

    // Polls until the condition holds and throws when the limit passes. The text is put after
    // "never ", so "the preview" is reported as "never the preview".
    template <class Done>
    static void waitUntil(Done done, const char* what) {
        if (!QTest::qWaitFor(done, kWaitMs)) throw std::runtime_error(std::string("never ") + what);
    }

    // The sheet is a window of its own over the main one: the picture is
    // the screen as the user sees it, both together.
    void saveScreen(const QString& screen) {
        // The sheet is found by its key and not passed in. When none is open, the plain picture of
        // the window is saved.
        QWidget* sheet = findByKey<QDialog>(QStringLiteral("order-sheet"));
        if (!sheet) {
            save(screen);
            return;
        }
        // A grab holds the widget and its children but no other window, so the sheet is painted on
        // afterwards.
        QPixmap picture = window_->grab();
        QPainter painter(&picture);
        // The sheet's place within its own window is added to the distance between the two
        // windows. With the main window at (100, 50) and the sheet's at (300, 120), a sheet that
        // fills its window is drawn at (200, 70).
        painter.drawPixmap(
            sheet->mapTo(sheet->window(), QPoint(0, 0)) +
                (sheet->window()->geometry().topLeft() - window_->geometry().topLeft()),
            sheet->grab());
        // The painter has to let go of the pixmap before it is saved.
        painter.end();
        const QString path = QDir(out_).filePath(prefix_ + screen + QStringLiteral(".png"));
        if (!picture.save(path)) throw std::runtime_error("cannot write " + path.toStdString());
        std::printf("%s\n", qPrintable(QDir(out_).relativeFilePath(path)));
        ++saved_;
    }

    // The stock screens, each opened over the shell as the More page does.
    void takeStock() {
        Navigator* nav = root_->navigator();
        auto* inventory = new InventoryScreen();
        nav->push(inventory);
        // The inventory loads by itself after the push; settling alone might picture it half
        // filled.
        waitFor([&] { return !inventory->state().loading; }, "the inventory");
        settle();
        save(QStringLiteral("inventory"));
        // Switches to the second tab of the screen already loaded, for a second picture of the
        // same data.
        inventory->showTab(1);
        settle();
        save(QStringLiteral("inventory-low"));
        nav->pop();

        auto* bulk = new BulkStockScreen();
        nav->push(bulk);
        // Typing needs a sheet to type into, so it is waited for first.
        waitFor([&] { return bulk->state().sheet.has_value(); }, "the bulk stock sheet");
        // These figures are only typed, to show what an edited sheet looks like; no save is
        // pressed.
        bulk->setTyped(1, QStringLiteral("118"));
        bulk->setTyped(5, QStringLiteral("12"));
        settle();
        save(QStringLiteral("bulk-stock"));
        nav->pop();

        auto* expiry = new ExpiryScreen();
        nav->push(expiry);
        // Here the sign of a finished read is that the report has a value, as this wait looks at
        // no loading flag.
        waitFor([&] { return expiry->state().report.has_value(); }, "the expiry list");
        settle();
        save(QStringLiteral("expiry"));
        nav->pop();

        auto* prices = new PurchasePricesScreen();
        nav->push(prices);
        waitFor([&] { return !prices->state().loading; }, "the purchase prices");
        settle();
        save(QStringLiteral("purchase-prices"));
        nav->pop();

        auto* reorder = new ReorderScreen();
        nav->push(reorder);
        waitFor([&] { return !reorder->state().loading; }, "the reorder suggestions");
        settle();
        save(QStringLiteral("reorder"));
        // The navigator is back where it was at the start, which takeScans relies on when it runs
        // next.
        nav->pop();
    }

    // The scan screen with two pages, the SmartScan list with a document on
    // the device and one on the back-end, and that document's review.
    void takeScans() {
        Navigator* nav = root_->navigator();
        // Holds the pages, the document to send and the queue's own folder. It is deleted on
        // return, after the queue has been reset.
        QTemporaryDir folder;
        ScanQueue::useFolderForTests(folder.path());
        ScanQueue::uploader = [](QStringList, QueuedScan) -> QCoro::Task<> {
            throw NetworkUnavailable();
            // Needed although it is never reached: without it the lambda would be an ordinary
            // function and would throw when called, not when its task is awaited.
            co_return;
        };
        QStringList pages;
        // Two pale tints, so that the pages can be told apart in the picture.
        for (const QColor& c : {QColor(250, 248, 240), QColor(235, 240, 250)}) {
            QImage page(600, 800, QImage::Format_RGB32);
            page.fill(c);
            // The page is numbered before it is added to the list, which gives page-0.png and
            // page-1.png.
            const QString path = folder.filePath(QStringLiteral("page-%1.png").arg(pages.size()));
            if (!page.save(path)) throw std::runtime_error("a scan page was not written");
            pages << path;
        }
        auto files = std::make_shared<fakes::FakeFileSelector>();
        files->files = pages;
        // Registered before the gallery is opened, so the click gets the two files at once.
        platform::Registry::set<platform::FileSelector>(files);
        auto* scan = new ScanScreen();
        nav->push(scan);
        QTest::mouseClick(requireByKey<QAbstractButton>(QStringLiteral("scan-gallery"), scan),
                          Qt::LeftButton);
        // Both pages must have been taken in, not just the first.
        waitFor([scan] { return scan->state().pages.size() == 2; }, "the scan pages");
        settle();
        save(QStringLiteral("scan-document"));
        nav->pop();

        // A document on the back-end (its own bytes in every picture round),
        // read into review, and one waiting on the device.
        const QString sent = folder.filePath(QStringLiteral("sent.jpg"));
        QFile file(sent);
        if (!file.open(QIODevice::WriteOnly)) throw std::runtime_error("no page to send");
        // With the prefix in them the bytes differ from round to round, although the rounds upload
        // to the same shop.
        file.write(("invoice " + prefix_).toUtf8());
        file.close();
        // Sent through ApiService and not through the queue, whose uploader is made to fail at
        // this point.
        const Json up = awaitTask(ApiService::uploadScan({sent}, false, ScanQueue::newRef(),
                                                         QStringLiteral("invoice"), Json(11)));
        const qint64 id = toInt(field(up, "data"), "id");
        awaitTask(ApiService::requestList(QStringLiteral("/scans")));
        // This one goes through the queue, cannot be sent, and so remains there for the list to
        // show.
        awaitTask(ScanQueue::enqueue({{QByteArray("page"), QStringLiteral("jpg")}},
                                     ScanQueue::newRef(), QStringLiteral("delivery_note"), 11));
        auto* list = new SmartScanScreen();
        nav->push(list);
        // The list refreshes documents after its first load, so the count of running refreshes has
        // to drop to zero as well.
        waitFor([list] { return !list->state().loading && list->refreshing() == 0; },
                "the SmartScan list");
        settle();
        save(QStringLiteral("smartscan"));

        auto* review = new ScanReviewScreen(id);
        nav->push(review);
        waitFor([review] { return review->state().scan.has_value(); }, "the scan review");
        settle();
        save(QStringLiteral("scan-review"));
        nav->pop();
        nav->pop();
        // Static state again: the real uploader is restored and the queue reset, so that nothing
        // after this method meets the failing one or the folder about to be deleted.
        ScanQueue::uploader = ScanQueue::upload;
        ScanQueue::resetForTests();
    }

    // Does the same as waitUntil for screens that load data, with "never loaded " in front of the
    // text.
    static void waitFor(const std::function<bool()>& ready, const char* what) {
        if (!QTest::qWaitFor(ready, kWaitMs))
            throw std::runtime_error(std::string("never loaded ") + what);
    }

    // Brings the app up from the beginning in a new window. The old window goes first, then the
    // static state of the start is reset, so that the start steps run again as in a new process.
    // The splash's wait time is set after its hooks were reset, so that the reset cannot undo it.
    void startRoot(std::chrono::milliseconds splashWait) {
        closeWindow();
        StartSequence::reset();
        SplashScreen::resetHooks();
        resetSignInOnce();
        installStartSteps();
        SplashScreen::setWaitTime(splashWait);
        // The sequence wants a callback, but the root widget is created by hand below, so this one
        // does nothing.
        std::function<void()> noRoot = [] {};
        // The start steps have to be through before the app's root widget is built.
        awaitTask(StartSequence::run(std::move(noRoot)));
        window_ = std::make_unique<QMainWindow>();
        window_->resize(1280, 720);
        root_ = new NorixApp();
        // The window takes over the root widget and deletes it with itself; root_ only points to
        // it.
        window_->setCentralWidget(root_);
        window_->show();
        // Widgets can be laid out and grabbed properly once the window has been shown, so the
        // method does not return before that.
        if (!QTest::qWaitForWindowExposed(window_.get()))
            throw std::runtime_error("the window was never shown");
    }

    // May be called at any time, also twice, as it returns when there is no window. Resetting the
    // window deletes the root widget, so the borrowed pointer is cleared along with it.
    void closeWindow() {
        if (!window_) return;
        window_.reset();
        root_ = nullptr;
        // Objects given to deleteLater wait for an event loop; this deletes them now, before the
        // next window is made.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The callback is static and may still refer to the app that was just deleted, so it is
        // dropped.
        ApiService::onSessionEnded = nullptr;
    }

    // Polls the navigator until its top screen is a T and returns it. The navigator keeps the
    // screen, so the pointer is good only until that screen is popped or the window closed.
    template <class T>
    T* waitForScreen(const char* what) {
        T* found = nullptr;
        const bool shown = QTest::qWaitFor(
            [&] {
                found = qobject_cast<T*>(root_->navigator()->currentScreen());
                return found != nullptr;
            },
            kWaitMs);
        if (!shown) throw std::runtime_error(std::string("never reached ") + what);
        return found;
    }

    // For the shell's pages, which do not appear on the navigator. The page may be a T itself or
    // contain one, and it must be visible, since a page can exist before it is shown.
    template <class T>
    T* waitForPage(MainScreen* shell, const char* what) {
        T* found = nullptr;
        const bool shown = QTest::qWaitFor(
            [&] {
                found = qobject_cast<T*>(shell->currentPage());
                if (!found && shell->currentPage()) found = shell->currentPage()->findChild<T*>();
                return found != nullptr && found->isVisible();
            },
            kWaitMs);
        if (!shown) throw std::runtime_error(std::string("never reached ") + what);
        return found;
    }

    // Selects the tab with this label and waits for its page. With no such label nothing is
    // selected, and the wait runs out unless a T is already shown. The label is also the text of
    // the error.
    template <class T>
    T* openTab(MainScreen* shell, const char* label) {
        const auto& tabs = shell->state().all;
        for (int i = 0; i < tabs.size(); ++i)
            if (tabs[i].label == QLatin1String(label)) shell->selectTab(i);
        T* found = nullptr;
        waitUntil(
            [&] {
                found = qobject_cast<T*>(shell->currentPage());
                return found != nullptr;
            },
            label);
        return found;
    }

    // Lets layouts, rebuilds and first loads finish before the picture.
    static void settle() { QTest::qWait(300); }

    // A screen opened over the current one, pictured once it has loaded.
    void pushAndSave(QWidget* screen, const QString& name) {
        // The 800 ms are a fixed guess at the loading time, as a plain QWidget offers no state to
        // poll. The screen is popped after its picture, so the pointer passed in must not be used
        // afterwards.
        root_->navigator()->push(screen);
        QTest::qWait(800);
        save(name);
        root_->navigator()->pop();
        settle();
    }

    // Saves the given widget, or the whole window when none is given. No folder is passed to
    // saveScreenshot; main puts the same one into the environment, and out_ serves here to print a
    // short path.
    void save(const QString& screen, QWidget* what = nullptr) {
        const QString path = saveScreenshot(what ? what : window_.get(), prefix_ + screen);
        // An empty path is how a picture that could not be written is reported.
        if (path.isEmpty())
            throw std::runtime_error("cannot write " + (prefix_ + screen).toStdString());
        std::printf("%s\n", qPrintable(QDir(out_).relativeFilePath(path)));
        ++saved_;
    }

    // The window with the sheet over it: the sheet is a window of its own.
    void saveWithSheet(QWidget* sheet, const QString& screen) {
        QPixmap picture = window_->grab();
        {
            // The block ends the painter before the pixmap is saved.
            QPainter paint(&picture);
            // Both positions are on the screen, so their difference is the sheet's place within
            // the window. A sheet at (500, 200) over a window at (100, 50) is drawn at (400, 150).
            paint.drawPixmap(sheet->geometry().topLeft() - window_->geometry().topLeft(),
                             sheet->grab());
        }
        const QString path = QDir(out_).filePath(prefix_ + screen + QStringLiteral(".png"));
        if (!picture.save(path)) throw std::runtime_error("cannot write " + path.toStdString());
        std::printf("%s\n", qPrintable(QDir(out_).relativeFilePath(path)));
        ++saved_;
    }

    // The window with a dialog over it, dimmed, as a person sees it.
    void saveOver(QWidget* dialog, const QString& screen) {
        QPixmap picture = window_->grab();
        QPainter painter(&picture);
        // Black at an opacity of 90 out of 255, about a third, laid over the window before the
        // dialog is drawn, so the dialog itself stays bright.
        painter.fillRect(picture.rect(), QColor(0, 0, 0, 90));
        const QPixmap over = dialog->grab();
        // The dialog is centred whatever its real position is. At a pixel ratio of 1, a 620 by 700
        // dialog over the 1280 by 720 window lands at (330, 10).
        const QPoint at((picture.width() / picture.devicePixelRatio() - over.width()) / 2,
                        (picture.height() / picture.devicePixelRatio() - over.height()) / 2);
        painter.drawPixmap(at, over);
        painter.end();
        const QString path = QDir(out_).filePath(prefix_ + screen + QStringLiteral(".png"));
        if (!picture.save(path)) throw std::runtime_error("cannot write " + path.toStdString());
        std::printf("%s\n", qPrintable(QDir(out_).relativeFilePath(path)));
        ++saved_;
    }

    // The output folder as an absolute path, made by main before this object is built.
    QString out_;
    // The order of these members counts, as they are destroyed from the last to the first: the
    // window goes before the shop, and the shop before the back-end it is mounted on.
    TestBackend backend_;
    DemoShop shop_{kPassword};
    std::unique_ptr<QMainWindow> window_;
    // Owned by window_ and null while there is no window.
    NorixApp* root_ = nullptr;
    QString prefix_;
    // Counts the files written, for the line main prints at the end.
    int saved_ = 0;
};

// Prints the reason and the usage line to stderr and returns 2, so that main can return its result
// directly. The help option calls it for the text alone and returns 0.
int usage(const char* why) {
    std::fprintf(stderr, "norix-screenshots: %s\nusage: norix-screenshots [--out DIR]\n", why);
    return 2;
}

}  // namespace
}  // namespace norix

// Returns 0 when all pictures were made, 1 when a step of the run failed, and 2 for a wrong
// argument or a folder that could not be made.
int main(int argc, char** argv) {
    QString out = QStringLiteral("build/screenshots");
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // With nothing after it, --out fails this test and the next ones too, and ends as an
        // unknown argument.
        if (arg == "--out" && i + 1 < argc) {
            out = QString::fromLocal8Bit(argv[++i]);
        } else if (arg.rfind("--out=", 0) == 0) {
            // Six is the length of "--out=", so "--out=pics" gives "pics".
            out = QString::fromLocal8Bit(arg.substr(6).c_str());
        } else if (arg == "--help" || arg == "-h") {
            norix::usage("pictures of the main screens in both themes and languages");
            return 0;
        } else {
            return norix::usage(("unknown argument " + arg).c_str());
        }
    }
    // Has to be set before QApplication is built, which is when Qt picks its platform. A platform
    // the caller has set is kept, for instance to watch the run.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("NORIX_TESTING", "1");

    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("NORIX-screenshots"));
    QApplication::setApplicationName(QStringLiteral("NORIX POS screenshots"));
    // Nothing of the person's own preferences or keyring is read or written.
    QStandardPaths::setTestModeEnabled(true);
    // Declared outside the try block so that the preferences file in it outlives the pictures.
    QTemporaryDir support;
    if (!support.isValid()) return norix::usage("no temporary folder");
    norix::Prefs::useFile(QDir(support.path()).filePath(QStringLiteral("preferences.ini")));
    // Tokens are kept in memory, so a sign-in made here ends with the process.
    norix::platform::Registry::set<norix::platform::SecureStorage>(
        std::make_shared<norix::platform::InMemorySecureStorage>());

    // Made absolute once, so the folder means the same for the printed paths and for
    // saveScreenshot.
    const QString dir = QDir(out).absolutePath();
    if (!QDir().mkpath(dir)) return norix::usage("cannot create the output folder");
    // saveScreenshot takes a name but no folder, so the folder reaches it this way and must be set
    // before the first picture.
    qputenv("NORIX_SCREENSHOT_DIR", dir.toLocal8Bit());

    try {
        // Built after QApplication and destroyed at the end of the block, since widgets cannot
        // exist without the application object.
        norix::Pictures pictures(dir);
        pictures.takeAll();
        std::printf("%d pictures in %s\n", pictures.saved(), qPrintable(dir));
    } catch (const std::exception& e) {
        // The first failure ends the whole run; the pictures written until then stay in the
        // folder.
        std::fprintf(stderr, "norix-screenshots: %s\n", e.what());
        return 1;
    }
    return 0;
}
