// The owner's round of pictures.
#include <QLineEdit>

#include "app/screens/login_screen.h"
#include "app/screens/more_screen.h"
#include "app/screens/products/product_dialog.h"
#include "app/screens/products/products_screen.h"
#include "app/screens/purchasing/expense_screen.h"
#include "app/screens/purchasing/purchase_detail_screen.h"
#include "app/screens/purchasing/quick_purchase_screen.h"
#include "app/screens/purchasing/restock_product.h"
#include "app/screens/purchasing/restock_sheet.h"
#include "app/screens/selling/pos_screen.h"
#include "app/screens/shift/fiscal_queue_screen.h"
#include "app/screens/shift/shift_review_view.h"
#include "app/screens/shift/shift_screen.h"
#include "app/services/app_theme.h"
#include "app/services/lang.h"
#include "app/widgets/message_bar.h"
#include "tests/support/app_fixture.h"
#include "tests/support/widget_lookup.h"
#include "tests/tools/screenshots/pictures.h"

namespace norix::screenshots {

using namespace std::chrono_literals;
using testing::awaitTask;

// The round is one long session: after the sign-in the same shell stays in use, and the other
// screens are pushed over it and popped again. The steps depend on that order, because each one
// starts from the screen the step before left in front.
void Pictures::takeOne(const QString& language, const QString& theme) {
    prefix_ = language + u'-' + theme + u'-';
    const auto look = [&] {
        awaitTask(Lang::set(language, false));
        awaitTask(AppTheme::set(theme, false));
    };
    look();

    // The splash, held long enough to be seen.
    startRoot(10min);
    settle();
    save(QStringLiteral("splash"));

    // The sign-in screen, with a name typed in.
    startRoot(1ms);
    // The fields are filled here rather than by signInAndShow, which presses the button at once
    // and would leave no filled form to picture.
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
    look();
    settle();
    save(QStringLiteral("shell"));

    // The sale screen with a sale on the till, then its checkout.
    CartStore::clear();
    shell->goSell();
    auto* pos = waitForPage<PosScreen>(shell, "the sale screen");
    // Asks for products as well as for the end of loading, since with an empty list the loop below
    // would add no lines.
    if (!QTest::qWaitFor([&] { return !pos->loading() && !pos->products().empty(); }, kWaitMs))
        throw std::runtime_error("the sale screen never loaded its products");
    // Puts up to three products in the cart with quantities 1, 2 and 3; a shorter list gives fewer
    // lines. A product without a name or price passes on a JSON null instead of throwing.
    for (std::size_t i = 0; i < 3 && i < pos->products().size(); ++i) {
        const Json& p = pos->products()[i];
        CartStore::items().push_back({{"product_id", p.value("id", Json())},
                                      {"name", p.value("name", Json())},
                                      {"qty", static_cast<int>(i) + 1},
                                      {"price", p.value("price", Json())}});
    }
    // The lines were written straight into the store, past the screen, so the screen has to be
    // told to show them.
    pos->cartChanged();
    settle();
    save(QStringLiteral("sale"));

    pos->checkout();
    QDialog* checkout = nullptr;
    if (!QTest::qWaitFor(
            [&] {
                checkout = findByKey<QDialog>(QStringLiteral("checkout-dialog"));
                return checkout && checkout->isVisible();
            },
            kWaitMs))
        throw std::runtime_error("the checkout never opened");
    settle();
    // Passing the dialog pictures it alone, without the window behind it.
    save(QStringLiteral("checkout"), checkout);
    QTest::mouseClick(requireByKey<QAbstractButton>(QStringLiteral("checkout-cancel"), checkout),
                      Qt::LeftButton);
    // findByKey returns hidden widgets too, so this waits until the dialog is gone and not merely
    // closed. A leftover one could be found by a later lookup in place of a new one.
    if (!QTest::qWaitFor([&] { return !findByKey<QDialog>(QStringLiteral("checkout-dialog")); },
                         kWaitMs))
        throw std::runtime_error("the checkout never closed");
    CartStore::clear();

    QTest::mouseClick(requireByKey<QAbstractButton>(MainScreen::kRailMoreKey, shell),
                      Qt::LeftButton);
    auto* more = waitForScreen<MoreScreen>("the More page");
    settle();
    save(QStringLiteral("more"));

    // Recording a purchase: the last order repeated, one product found by
    // name, and the terms card unfolded.
    QTest::mouseClick(requireByKey<QAbstractButton>(QStringLiteral("more-record-purchase"), more),
                      Qt::LeftButton);
    auto* purchase = waitForScreen<QuickPurchaseScreen>("the record purchase screen");
    // The options arrive after the screen does, and the repeat button is pressed only once they
    // are there.
    waitUntil([&] { return purchase->state().terms.has_value(); }, "the purchase options");
    QTest::mouseClick(requireByKey<QAbstractButton>(QStringLiteral("purchase-repeat"), purchase),
                      Qt::LeftButton);
    // The exact counts rest on the demo shop's last order having two lines: repeating it gives 2
    // rows, and the product found by name makes 3.
    waitUntil([&] { return purchase->state().rows.size() == 2; }, "the last order");
    QTest::keyClicks(requireByKey<QLineEdit>(QStringLiteral("purchase-search"), purchase),
                     QStringLiteral("Mchele"));
    waitUntil([&] { return !findAllByKey(QStringLiteral("purchase-hit-0"), purchase).isEmpty(); },
              "a lookup hit");
    QTest::mouseClick(requireByKey<QAbstractButton>(QStringLiteral("purchase-hit-0"), purchase),
                      Qt::LeftButton);
    waitUntil([&] { return purchase->state().rows.size() == 3; }, "the third line");
    settle();
    QTest::mouseClick(requireByKey<QWidget>(QStringLiteral("terms-head"), purchase),
                      Qt::LeftButton);
    settle();
    save(QStringLiteral("record-purchase"));

    // Restocking one product from its sheet, two crates typed in.
    root_->navigator()->pop();
    // With the purchase screen popped, the screen beneath it becomes the one the sheet opens over.
    // The second pop further down then leads back to the shell, which waitForScreen confirms.
    QWidget* under = root_->navigator()->currentScreen();
    auto restocking = restockProduct(under, Json{{"id", 3}, {"name", "Maji 500ml"}});
    RestockSheet* sheet = nullptr;
    waitUntil(
        [&] {
            sheet = findByKey<RestockSheet>(QStringLiteral("restock-sheet"));
            // The sheet counts as ready when its terms have been read, not as soon as it exists.
            return sheet && sheet->state().terms.has_value();
        },
        "the restock sheet");
    QTest::keyClicks(requireByKey<QLineEdit>(QStringLiteral("restock-qty"), sheet),
                     QStringLiteral("2"));
    settle();
    saveWithSheet(sheet, QStringLiteral("restock"));
    // The sheet is closed before its task is awaited, as the task belongs to an open sheet and
    // awaiting it first would leave nobody to press Escape.
    QTest::keyClick(sheet, Qt::Key_Escape);
    awaitTask(std::move(restocking));
    root_->navigator()->pop();
    waitForScreen<MainScreen>("the shell again");

    // The owner's shift, opened with a float the first time round.
    auto* shifts = openTab<ShiftScreen>(shell, "Shift");
    MyShiftView* mine = shifts->myShift();
    waitUntil([&] { return !mine->state().loading; }, "the shift");
    // Opens a shift only when the view says there is none. The shop is shared by the rounds, so a
    // later one can find the shift already open and goes straight to the picture.
    if (findByKey(QStringLiteral("shift-none-title"), mine)) {
        auto* opening = requireByKey<QLineEdit>(QStringLiteral("shift-opening-cash"), mine);
        opening->setText(QStringLiteral("50,000"));
        QTest::mouseClick(requireByKey<QAbstractButton>(QStringLiteral("shift-open"), mine),
                          Qt::LeftButton);
        waitUntil([&] { return findByKey(QStringLiteral("shift-open-title"), mine) != nullptr; },
                  "the open shift");
    }
    settle();
    // Takes away a message still showing, such as one from opening the shift, so that it doesn't
    // cover the picture.
    MessageBarHost::forWindow(window_.get())->dismissCurrent();
    save(QStringLiteral("shift"));
    // Tabs count from 0, so this is the second one, which holds the review; its figures load
    // separately and are waited for.
    requireByKey<QTabWidget>(QStringLiteral("shift-tabs"), shifts)->setCurrentIndex(1);
    waitUntil([&] { return !shifts->review()->state().loading; }, "the shift review");
    settle();
    save(QStringLiteral("shift-review"));

    auto* receipts = openTab<FiscalQueueScreen>(shell, "TRA receipts");
    waitUntil([&] { return !receipts->state().loading; }, "the TRA receipts");
    settle();
    save(QStringLiteral("tra-receipts"));

    // An approved order ready to receive, and the expense form.
    pushAndSave(new PurchaseDetailScreen(3), QStringLiteral("purchase-order"));
    pushAndSave(new ExpenseScreen(), QStringLiteral("expense"));
    // The product list, and the units of a product in its dialog.
    auto* products = new ProductsScreen();
    root_->navigator()->push(products);
    if (!QTest::qWaitFor([&] { return !products->state().loading; }, kWaitMs))
        throw std::runtime_error("the product list never loaded");
    settle();
    save(QStringLiteral("products"));
    // Matched by the exact name, because the picture is about this product's units. The dialog
    // gets the record from the list and then reads the full one.
    Json milk;
    for (const Json& p : products->state().products)
        if (toText(p, "name") == QLatin1String("Fresh milk")) milk = p;
    auto* dialog = new ProductDialog(milk, products->state().categories, products);
    dialog->resize(620, 700);
    dialog->show();
    // The dialog shows before its full record has come, so the units are pictured only after that
    // read has ended.
    if (!QTest::qWaitFor([&] { return dialog->fullRecord() == ProductDialog::FullRecord::Read; },
                         kWaitMs))
        throw std::runtime_error("the product's units never loaded");
    settle();
    saveOver(dialog, QStringLiteral("product-units"));
    // The dialog goes before its parent, the product list. That list stays on the navigator during
    // the rounds below and is destroyed with the window at the end.
    delete dialog;
    // These four rounds take no language or theme: they use the look, the prefix, the window and
    // the owner's session set up here. They therefore have to run before the token is cleared.
    takeStock();
    takeUsers();
    takeScans();
    takeStaff();

    awaitTask(ApiService::clearToken());
    closeWindow();
}

}  // namespace norix::screenshots
