// The pictures of the till's own dialogs and screens.
#include <QAbstractButton>
#include <QDialog>
#include <QLineEdit>

#include "app/screens/purchasing/quick_purchase_screen.h"
#include "app/screens/records/returns_screen.h"
#include "app/screens/selling/barcode_scanner_screen.h"
#include "app/screens/selling/pos_screen.h"
#include "app/services/app_theme.h"
#include "app/services/lang.h"
#include "app/widgets/offline_lock_views.h"
#include "app/widgets/pack_picker.h"
#include "tests/support/app_fixture.h"
#include "tests/support/widget_lookup.h"
#include "tests/tools/screenshots/pictures.h"

namespace norix::screenshots {

using namespace std::chrono_literals;
using testing::awaitTask;

// The till's own dialogs and screens: held carts, the unit picker, a
// checkout paid partly by card, the receipt of that sale, the barcode
// scanner with a product found, the returns and the PIN lock.
void Pictures::takeTill(const QString& language, const QString& theme) {
    prefix_ = language + u'-' + theme + u'-';
    // Applied before the sign-in, and once more when the shell is up, since signing in can replace
    // the language and theme with the account's own.
    const auto look = [&] {
        awaitTask(Lang::set(language, false));
        awaitTask(AppTheme::set(theme, false));
    };
    look();
    signInAndShow(DemoShop::kOwnerEmail);
    auto* shell = waitForScreen<MainScreen>("the shell");
    look();
    Navigator* nav = root_->navigator();

    // The cart is static and survives the window, so what an earlier round left is dropped before
    // the sale screen opens.
    CartStore::clear();
    shell->goSell();
    auto* pos = waitForPage<PosScreen>(shell, "the sale screen");
    // The products are needed as well as the end of loading, because the carts below are made from
    // them by index.
    waitUntil([&] { return !pos->loading() && !pos->products().empty(); },
              "the sale screen's products");
    // Fills the cart with a run of the loaded products, in quantities 1, 2, 3 and so on. For
    // example, fill(2, 3) takes the products at 2, 3 and 4; with four products loaded it stops
    // after the one at 3.
    const auto fill = [&](std::size_t from, std::size_t count) {
        CartStore::clear();
        for (std::size_t i = from; i < from + count && i < pos->products().size(); ++i) {
            const Json& p = pos->products()[i];
            CartStore::items().push_back({{"product_id", p.value("id", Json())},
                                          {"name", p.value("name", Json())},
                                          {"qty", static_cast<int>(i - from) + 1},
                                          {"price", p.value("price", Json())}});
        }
        // The lines were put straight into the store, so the page has to be told to show them.
        pos->cartChanged();
    };

    // Two carts put aside, the list of held carts open.
    fill(0, 2);
    // The hold is awaited before the next fill empties the same cart store.
    awaitTask(HeldCarts::hold(CartStore::items(), std::nullopt));
    fill(2, 3);
    awaitTask(HeldCarts::hold(CartStore::items(), std::nullopt));
    CartStore::clear();
    pos->cartChanged();
    // The task is kept and not awaited yet: awaiting it here would leave nobody to take the
    // picture and press Cancel.
    auto held = pos->showHeldCarts();
    QDialog* heldDialog = nullptr;
    // The dialog is looked up again at each poll, since it does not exist at first, and it counts
    // only once it is visible.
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
    // With the dialog cancelled the task can come to its end, and it is awaited so that nothing of
    // it runs on into the next picture.
    awaitTask(std::move(held));
    // The held carts outlive this window, so they are discarded; otherwise the next round's list
    // would show them beside its own two.
    for (const HeldCart& cart : awaitTask(HeldCarts::all()).carts)
        awaitTask(HeldCarts::discard(cart));

    // The unit picker of a product sold in more than one unit.
    Json several;
    // The null check keeps the first match: once a product is taken, later ones with several units
    // are passed over.
    for (const Json& p : pos->products())
        if (packOptions(p).size() > 1 && several.is_null()) several = p;
    if (several.is_null()) throw std::runtime_error("no product with several units");
    // As with the held carts, the task is finished only after the picker has been pictured and
    // rejected.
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
    // The picker is a window of its own, which a grab of the main window would miss, so the two
    // are put together.
    saveWithSheet(picker, QStringLiteral("unit-picker"));
    picker->reject();
    awaitTask(std::move(picking));

    // A checkout paid partly by card and the rest in cash, then its receipt.
    fill(0, 3);
    // The cart holds up to three products by now, in quantities 1, 2 and 3.
    pos->checkout();
    QDialog* checkout = nullptr;
    waitUntil(
        [&] {
            checkout = findByKey<QDialog>(QStringLiteral("checkout-dialog"));
            return checkout && checkout->isVisible();
        },
        "the checkout");
    settle();
    // The method is chosen first; the reference and amount fields are looked up after that.
    QTest::mouseClick(requireByKey<QAbstractButton>(QStringLiteral("method-card"), checkout),
                      Qt::LeftButton);
    auto* reference = requireByKey<QLineEdit>(QStringLiteral("pay-reference"), checkout);
    reference->clear();
    QTest::keyClicks(reference, QStringLiteral("A1"));
    auto* amount = requireByKey<QLineEdit>(QStringLiteral("pay-amount"), checkout);
    // Whatever amount the field holds is removed first, or the typed digits would join it.
    amount->selectAll();
    amount->clear();
    QTest::keyClicks(amount, QStringLiteral("2,000"));
    QTest::mouseClick(requireByKey<QAbstractButton>(QStringLiteral("add-payment"), checkout),
                      Qt::LeftButton);
    settle();
    // Given the dialog, save pictures it alone, without the window behind it.
    save(QStringLiteral("checkout-split"), checkout);
    // The sale is completed and not just previewed, since the receipt pictured next belongs to it.
    // The demo shop is shared, so the sale stays for the rounds that follow.
    QTest::mouseClick(requireByKey<QAbstractButton>(QStringLiteral("complete-sale"), checkout),
                      Qt::LeftButton);
    QDialog* receipt = nullptr;
    waitUntil(
        [&] {
            receipt = findByKey<QDialog>(QStringLiteral("receipt-dialog"));
            return receipt && receipt->isVisible();
        },
        "the receipt");
    settle();
    saveOver(receipt, QStringLiteral("receipt"));
    // The receipt is closed before the next screen is pushed, so that it does not lie over the
    // scanner.
    QTest::mouseClick(requireByKey<QAbstractButton>(QStringLiteral("receipt-close"), receipt),
                      Qt::LeftButton);
    settle();

    // The scanner with a code typed in and its product found.
    auto* scanner = new BarcodeScannerScreen();
    nav->push(scanner);
    settle();
    // The code is handed to the screen's own handler, so no camera is needed. The wait below ends
    // when a product has been found for it.
    scanner->onTypedCode(QStringLiteral("6201234500011"));
    waitUntil([scanner] { return scanner->product().has_value(); }, "the scanned product");
    settle();
    save(QStringLiteral("scanner"));
    nav->pop();
    settle();

    auto* returns = new ReturnsScreen();
    nav->push(returns);
    waitUntil([returns] { return !returns->state().loading; }, "the returns");
    settle();
    save(QStringLiteral("returns"));
    nav->pop();

    // The lock with two digits of the PIN typed.
    auto* lock = new PinLock([] {});
    // The lock is popped after its picture and not opened by a full PIN, so its callback is left
    // empty.
    nav->push(lock);
    settle();
    lock->press(1);
    lock->press(2);
    settle();
    save(QStringLiteral("pin-lock"));
    nav->pop();

    // Signing out comes before closing, so the next round starts at the sign-in screen again.
    awaitTask(ApiService::clearToken());
    closeWindow();
}

}  // namespace norix::screenshots
