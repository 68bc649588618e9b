// The sale screen's cart: adding products in their unit of sale, the line
// edits, holding and recalling. Every change of the lines goes through
// `change`, which reprices the cart.
#include <QDialog>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>
#include <cmath>
#include <functional>

#include "app/screens/placeholder_screen.h"
#include "app/screens/selling/checkout_dialog.h"
#include "app/screens/selling/pos_cart_panel.h"
#include "app/screens/selling/pos_dialogs.h"
#include "app/screens/selling/pos_screen.h"
#include "app/screens/selling/receipt_dialog.h"
#include "app/services/amounts.h"
#include "app/services/failure_text.h"
#include "app/services/lang.h"
#include "app/services/offline/offline_database.h"
#include "app/services/selling/cart_store.h"
#include "app/services/selling/checkout_service.h"
#include "app/services/selling/printer_service.h"
#include "app/services/tasks.h"
#include "app/widgets/dialogs.h"
#include "app/widgets/navigator.h"
#include "app/widgets/outcome_report.h"
#include "app/widgets/pack_picker.h"

namespace norix {

namespace {

// Rounds by printing with four decimals and reading the text back, so repeated fractional edits
// leave no drift: 0.1 + 0.2 is stored as 0.3, not 0.30000000000000004. A value below half of the
// last decimal becomes zero, as 0.00004 does, which typeQty has to look out for.
double round4(double v) {
    return QString::number(v, 'f', 4).toDouble();
}

// Broken pack data gives an empty list instead of an exception. An empty list alone therefore does
// not say why there are no units; noSellableUnit looks at the raw "uom_prices" to tell the cases
// apart.
PackList unitsOf(const Json& product) {
    try {
        return packOptions(product);
    } catch (const PackDataError&) {
        return {};
    }
}

// The product lists units of sale, but none of them can be sold.
bool noSellableUnit(const Json& product, const PackList& units) {
    // A product that lists no units at all passes this test and is sold at its base price by
    // addLine.
    return units.empty() && !listOf(product, "uom_prices").empty();
}

QString baseUnitName(const Json& product) {
    return toText(fieldAt(product, {"base_uom", "name"}));
}

// Ids are compared as text because the JSON side is read with toText. A unit without an id is
// skipped, so it can never be found this way.
std::optional<PackOption> unitWithId(const PackList& units, const QString& id) {
    for (const PackOption& u : units)
        if (u.uomId && QString::number(*u.uomId) == id) return u;
    return std::nullopt;
}

// A line without a unit matches only a request without a unit. A line that names its base unit and
// one that leaves it out count as different lines, so addLine has to name units by one fixed rule.
bool sameUnit(const Json& line, const std::optional<qint64>& uomId) {
    if (!uomId) return !isPresent(line, "uom_id");
    return isPresent(line, "uom_id") && toText(line, "uom_id") == QString::number(*uomId);
}

// Both arguments are taken by value, because they must live in the coroutine's frame during the
// wait. The screen may be destroyed meanwhile, so it is held by a QPointer and the failure is
// shown only if it is still there. The result tells the held-cart list whether the cart is really
// gone.
QCoro::Task<bool> discardHeld(QPointer<PosScreen> screen, HeldCart cart) {
    try {
        co_await HeldCarts::discard(std::move(cart));
        co_return true;
    } catch (const std::exception& e) {
        if (screen) screen->snack(failureText(e), true);
        co_return false;
    }
}

}  // namespace

// The edit is called before this method returns, so callers may let their lambdas capture locals
// by reference. While the till is busy the edit does not run at all. The order matters: the lines
// change first, then the store is told, then prices are worked out from the new quantities, and
// the display follows last.
template <class Edit>
void PosScreen::change(Edit edit) {
    if (busy_) {
        // The cart is being held or replaced: an item added now would land in
        // the wrong sale, so it is refused, and out loud (the table holds no
        // longer text for it).
        snack(norix::tr(QStringLiteral("Try again")), true);
        return;
    }
    edit();
    // Every edit of the till's lines passes here: a cart emptied by its
    // last line going is a new sale with new references.
    CartStore::edited();
    try {
        reprice(CartStore::items());
    } catch (const PackDataError&) {
        // A line with broken rules keeps its price.
    }
    // Reached after a failed repricing too, since the lines have already been altered and the
    // display must show them.
    cartChanged();
}

// The product is a by-value parameter, so the reference to its stock level below stays valid
// across the wait. The result is empty when no unit was chosen, and it is returned even when the
// screen has gone, so callers test their own `alive` before they touch the screen.
QCoro::Task<std::optional<PackOption>> PosScreen::pickPack(Json product, PackList units) {
    auto alive = stillShown(this);
    // A stock level that is not a number is passed as unknown rather than as zero, so the picker
    // is not told that the product has run out.
    const Json& stock = field(product, "stock_level");
    const std::optional<double> level =
        stock.is_number() ? std::optional<double>(stock.get<double>()) : std::nullopt;
    std::optional<PackOption> unit =
        co_await showPackPicker(this, std::move(units), toText(product, "name"), level);
    if (alive) refocus();
    co_return unit;
}

// Adds one of a product, choosing the unit in steps: the starting pack, then a scanned unit in its
// place, then the picker if there is still none and a real choice exists.
QCoro::Task<> PosScreen::addToCart(Json product) {
    auto alive = stillShown(this);
    const PackList units = unitsOf(product);
    // Tested before a unit is chosen: with an empty list and no unit, addLine would fall back to
    // the product's base price.
    if (noSellableUnit(product, units)) {
        snack(
            trf(QStringLiteral("No product matches \":v1\""), QStringList{toText(product, "name")}),
            true);
        co_return;
    }
    std::optional<PackOption> unit = startingPack(product, units);
    // The scanned unit wins over the starting pack, but only when it is among the sellable units.
    // Otherwise the starting pack stays.
    if (isPresent(product, "scanned_uom_id")) {
        if (auto scanned = unitWithId(units, toText(product, "scanned_uom_id"))) unit = scanned;
    }
    // With fewer than two units there is nothing to ask, and addLine takes whatever was found,
    // even no unit.
    if (!unit && units.size() >= 2) {
        unit = co_await pickPack(product, units);
        // The picker can outlive the screen, and closing it without a choice adds nothing.
        if (!alive || !unit) co_return;
    }
    addLine(product, units, unit);
}

// The scanner's way into the cart never opens a dialog, so scans can follow each other without a
// stop. The unit comes from the product's scanned unit id, else from the code itself, else it is
// the first sellable unit.
void PosScreen::addScanned(const Json& product, const QString& code) {
    const PackList units = unitsOf(product);
    if (noSellableUnit(product, units)) {
        snack(trf(QStringLiteral("No product matches \":v1\""), QStringList{code}), true);
        return;
    }
    std::optional<PackOption> unit;
    if (isPresent(product, "scanned_uom_id"))
        unit = unitWithId(units, toText(product, "scanned_uom_id"));
    if (!unit) {
        // A unit's own code that is not among the sellable units is refused,
        // not sold in another unit.
        const QString c = code.trimmed().toLower();
        bool unsellable = false;
        // Only the first entry with this code decides. If a carton's code is scanned and the
        // carton is not among the sellable units, `unsellable` becomes true and the sale is
        // refused below.
        for (const Json& entry : listOf(product, "uom_prices")) {
            if (!entry.is_object() || !isPresent(entry, "barcode")) continue;
            if (toText(entry, "barcode").trimmed().toLower() != c) continue;
            unsellable = !unitWithId(units, toText(entry, "uom_id"));
            break;
        }
        // A code that is also the product's own barcode or SKU names the product and not just the
        // unit, so it is still accepted.
        if (unsellable && toText(product, "barcode").toLower() != c &&
            toText(product, "sku").toLower() != c) {
            snack(trf(QStringLiteral("No product matches \":v1\""), QStringList{code}), true);
            return;
        }
        unit = packForCode(product, units, code);
    }
    // When no unit matched the code, the first sellable one is used instead of asking. With an
    // empty list the unit stays unset and addLine takes the base price.
    if (!unit && !units.empty()) unit = units.front();
    addLine(product, units, unit);
}

// Adds one to the line that already has this product in this unit, or appends a new line with
// quantity 1. Both ways of adding a product end here, so equal items share a line however they
// were picked.
void PosScreen::addLine(const Json& product, const PackList& units,
                        const std::optional<PackOption>& unit) {
    // A unit that is not the base unit is always named on the line.
    std::optional<qint64> uomId;
    // A product with one unit, the base unit, gets a line without a unit id. With two or more
    // units even the base unit is named, which lets the cashier tell the lines apart and change
    // the unit later.
    if (unit && unit->uomId && (units.size() >= 2 || !unit->isBase)) uomId = unit->uomId;
    const QString id = toText(product, "id");
    change([&] {
        CartLines& items = CartStore::items();
        for (Json& line : items) {
            // The first match is raised and the search ends: a line of 2 becomes 3. Repricing
            // follows in `change`, so a new quantity can bring a new price.
            if (toText(line, "product_id") == id && sameUnit(line, uomId)) {
                line["qty"] = toNum(line, "qty") + 1;
                return;
            }
        }
        Json line = {{"product_id", field(product, "id")}, {"name", field(product, "name")}};
        if (unit) {
            // The retail price is only the starting value. The rules are put on the line here
            // because `change` reprices straight after this edit.
            line["price"] = unit->retail;
            line["retail"] = unit->retail;
            line["rules"] = unit->rules;
        } else {
            // Without a unit the line carries neither "retail" nor "rules", just this price.
            line["price"] = OfflineDatabase::basePrice(product);
        }
        line["qty"] = 1.0;
        if (uomId) {
            line["uom_id"] = *uomId;
            line["uom_name"] = jsonText(unit->label());
        }
        items.push_back(std::move(line));
    });
    refocus();
}

// Moves a quantity by a step and drops the line when nothing is left: 2.5 less 1 becomes 1.5,
// while 0.5 less 1 would be -0.5, so the line goes.
void PosScreen::changeQty(int index, double delta) {
    change([&] {
        CartLines& items = CartStore::items();
        // The index comes from a row drawn earlier, so it is checked against the lines as they are
        // now. An outdated index changes nothing.
        if (index < 0 || index >= static_cast<int>(items.size())) return;
        Json& line = items[static_cast<std::size_t>(index)];
        const double next = toNum(line, "qty") + delta;
        if (next > 0)
            line["qty"] = round4(next);
        else
            items.erase(items.begin() + index);
    });
    refocus();
}

// Removes the line without asking. An index outside the cart is ignored, though the cart is still
// repriced and redrawn.
void PosScreen::removeLine(int index) {
    change([&] {
        CartLines& items = CartStore::items();
        if (index >= 0 && index < static_cast<int>(items.size()))
            items.erase(items.begin() + index);
    });
    refocus();
}

namespace {

// The position of the line the edit was asked for, after a wait: the same
// position when it still holds that product in that unit, else the first
// such line.
int relocate(int index, const Json& before) {
    const CartLines& items = CartStore::items();
    // A line has no id of its own, so its product and unit together identify it.
    auto same = [&before](const Json& l) {
        return toText(l, "product_id") == toText(before, "product_id") &&
               toText(l, "uom_id") == toText(before, "uom_id");
    };
    if (index >= 0 && index < static_cast<int>(items.size()) &&
        same(items[static_cast<std::size_t>(index)]))
        return index;
    for (int i = 0; i < static_cast<int>(items.size()); ++i)
        if (same(items[static_cast<std::size_t>(i)])) return i;
    // The line has gone; callers then leave the cart as it is.
    return -1;
}

}  // namespace

// Asks for a quantity and sets it on the line, with zero meaning removal. The input is checked
// first, then the line is looked up again, because the cart may have changed while the dialog was
// open.
QCoro::Task<> PosScreen::typeQty(int index) {
    if (busy_ || index < 0 || index >= static_cast<int>(CartStore::items().size())) co_return;
    auto alive = stillShown(this);
    // A copy, not a reference: the vector of lines may move or lose its elements during the wait,
    // and relocate needs the old values to compare with.
    const Json before = CartStore::items()[static_cast<std::size_t>(index)];
    const std::optional<QString> typed = co_await askQuantity(
        this, toText(before, "name"), plainQty(toNum(before, "qty")), toText(before, "uom_name"));
    if (!alive) co_return;
    // "," is a decimal point here; "nan" and "inf" are no quantity.
    const std::optional<double> read = readQuantity(typed.value_or(QString()));
    // A closed dialog and unreadable text both end up as -1, which the test below turns away.
    const double value = read.value_or(-1);
    // The rounded value is kept apart from the typed one so that a typed 0 can be told from
    // 0.00004. The first removes the line; the second also rounds to 0 but is refused, so a tiny
    // quantity never deletes a line.
    const double stored = round4(value);
    // Unreadable, negative, or too small to keep at 4 decimals: nothing.
    if (!read || value < 0 || (value > 0 && stored <= 0)) {
        refocus();
        co_return;
    }
    // When the product cannot be found, the test for whole units is skipped and the typed quantity
    // is taken.
    if (const std::optional<Json> product = productOf(before)) {
        const std::optional<PackOption> unit =
            unitWithId(unitsOf(*product), toText(before, "uom_id"));
        // The factor turns the line's unit into base units for the test. A line whose unit is not
        // found counts as one base unit.
        const double factor = unit ? unit->factor : 1;
        if (!quantityFits(*product, value, factor)) {
            snack(trf(QStringLiteral(":v1 is sold whole, not in parts."),
                      QStringList{baseUnitName(*product)}),
                  true);
            co_return;
        }
    }
    const int at = relocate(index, before);
    if (at < 0) co_return;
    change([&] {
        CartLines& items = CartStore::items();
        // Only a typed zero gets here as 0, because smaller fractions were turned away above.
        if (stored == 0)
            items.erase(items.begin() + at);
        else
            items[static_cast<std::size_t>(at)]["qty"] = stored;
    });
    refocus();
}

// Moves a line to another unit of its product, keeping the number as it is: 2 of the old unit
// become 2 of the new one. If the cart already has a line in the new unit, the two are joined.
QCoro::Task<> PosScreen::changeUnit(int index) {
    if (busy_ || index < 0 || index >= static_cast<int>(CartStore::items().size())) co_return;
    auto alive = stillShown(this);
    const Json before = CartStore::items()[static_cast<std::size_t>(index)];
    const std::optional<Json> product = productOf(before);
    if (!product) co_return;
    const PackList units = unitsOf(*product);
    if (units.size() < 2) co_return;
    const std::optional<PackOption> unit = co_await pickPack(*product, units);
    if (!alive || !unit || !unit->uomId) co_return;
    // Choosing the unit the line already has is no change, so the cart is left alone.
    if (toText(before, "uom_id") == QString::number(*unit->uomId)) co_return;
    const double quantity = toNum(before, "qty");
    // The number stays but its size in base units changes with the factor, so a fraction that was
    // allowed in the old unit has to be tested again in the new one.
    if (!quantityFits(*product, quantity, unit->factor)) {
        snack(trf(QStringLiteral(":v1 is sold whole, not in parts."),
                  QStringList{baseUnitName(*product)}),
              true);
        co_return;
    }
    const int at = relocate(index, before);
    if (at < 0) co_return;
    change([&] {
        CartLines& items = CartStore::items();
        // Looks for another line in the chosen unit, so that a product does not stand twice in the
        // same unit. With 3 there and 2 here, the other line becomes 5 and this one goes.
        for (int i = 0; i < static_cast<int>(items.size()); ++i) {
            if (i == at) continue;
            Json& other = items[static_cast<std::size_t>(i)];
            if (toText(other, "product_id") == toText(before, "product_id") &&
                sameUnit(other, unit->uomId)) {
                other["qty"] = round4(toNum(other, "qty") + quantity);
                items.erase(items.begin() + at);
                // The edit must end here: the erase shifts the lines, so `at` and the references
                // into the vector no longer hold.
                return;
            }
        }
        Json& line = items[static_cast<std::size_t>(at)];
        // The unit, price, retail price and rules are replaced together. Old rules left beside the
        // new unit would make the repricing in `change` use the wrong prices.
        line["uom_id"] = *unit->uomId;
        line["uom_name"] = jsonText(unit->label());
        line["price"] = unit->retail;
        line["retail"] = unit->retail;
        line["rules"] = unit->rules;
    });
    refocus();
}

// Empties the cart after a confirmation. Only the answer "cancel" does so; "keep" and closing the
// dialog both leave the lines.
QCoro::Task<> PosScreen::cancelBill() {
    if (busy_ || CartStore::items().empty()) co_return;
    auto alive = stillShown(this);
    std::vector<Choice> choices{
        {norix::tr(QStringLiteral("Keep it")), QStringLiteral("keep-bill"), QStringLiteral("keep")},
        {norix::tr(QStringLiteral("Cancel bill")), QStringLiteral("confirm-cancel-bill"),
         QStringLiteral("cancel"), true}};
    const std::optional<QString> answer = co_await askChoice(
        this, norix::tr(QStringLiteral("Cancel bill")),
        norix::tr(QStringLiteral("Cancel this bill? All its items are removed.")),
        std::move(choices));
    if (!alive) co_return;
    // Going through `change` tests the busy state again after the wait and brings the display up
    // to date.
    if (answer == QStringLiteral("cancel")) change([] { CartStore::clear(); });
    refocus();
}

// Parks the cart and empties the till. The result is true whenever the cart has left the till,
// even if it is held only on this device. `quiet` silences the success message alone; a failure is
// still shown.
QCoro::Task<bool> PosScreen::hold(bool quiet) {
    if (CartStore::items().empty() || busy_) co_return false;
    auto alive = stillShown(this);
    // Blocks edits until the hold is done, since a line added during the wait would be lost when
    // the cart is cleared.
    setBusy(true);
    // A hold the back-end takes after the till stopped waiting is told on the
    // main window: the device copy is gone, the cart is held there.
    const OutcomeReport report(this);
    std::function<void()> heldLate = [report] {
        report.show(norix::tr(QStringLiteral("Sale held. Recall it any time.")));
    };
    try {
        QCoro::Task<bool> holding =
            HeldCarts::hold(CartStore::items(), CartStore::customerId(), std::move(heldLate));
        // True when the back-end has the cart, false when it is held on the device, which picks
        // the message below.
        const bool server = co_await std::move(holding);
        // The cart is held: the till is emptied whether or not the screen
        // is still there, so nothing is kept twice.
        CartStore::clear();
        if (!alive) co_return true;
        setBusy(false);
        if (!quiet)
            snack(server ? norix::tr(QStringLiteral("Sale held. Recall it any time."))
                         : norix::tr(
                               QStringLiteral("No connection. The sale is held on this phone.")));
        refocus();
        co_return true;
    } catch (const std::exception& e) {
        // The cart was not cleared on this path, so a failed hold leaves the sale on the till.
        if (!alive) co_return false;
        setBusy(false);
        snack(trf(QStringLiteral("Error holding cart: :v1"), QStringList{failureText(e)}), true);
        refocus();
        co_return false;
    }
}

// Recalls a held cart in stages: load the list, let the cashier pick, settle what happens to a
// sale already on the till, then replace the cart. Each wait is followed by a test that the screen
// still exists.
QCoro::Task<> PosScreen::showHeldCarts() {
    if (busy_) co_return;
    auto alive = stillShown(this);
    setBusy(true);
    HeldCartList list = co_await HeldCarts::all();
    if (!alive) co_return;
    // Released before the dialogs open, because hold(), which may be called further down, refuses
    // to work while the till is busy.
    setBusy(false);
    if (list.carts.empty()) {
        snack(norix::tr(QStringLiteral("No held carts")));
        refocus();
        co_return;
    }
    QPointer<PosScreen> self(this);
    // Lets the picker delete a held cart while it stays open. It captures a QPointer, so it can
    // still be called once the screen has gone.
    RemoveHeld remove = [self](HeldCart cart) { return discardHeld(self, std::move(cart)); };
    const std::optional<HeldCart> chosen = co_await pickHeldCart(this, std::move(list), remove);
    if (!alive) co_return;
    if (!chosen) {
        refocus();
        co_return;
    }
    // The recalled cart replaces the lines and is not merged with them, so a sale in progress
    // needs a decision first.
    if (!CartStore::items().empty()) {
        std::vector<Choice> choices{
            {norix::tr(QStringLiteral("Cancel")), QStringLiteral("recall-cancel"), QString()},
            {norix::tr(QStringLiteral("Throw it away")), QStringLiteral("recall-discard"),
             QStringLiteral("discard"), true},
            {norix::tr(QStringLiteral("Hold it first")), QStringLiteral("recall-hold-first"),
             QStringLiteral("hold")}};
        const std::optional<QString> answer = co_await askChoice(
            this, norix::tr(QStringLiteral("The till already has a sale")),
            norix::tr(QStringLiteral("Hold it first, or throw it away?")), std::move(choices));
        if (!alive) co_return;
        // The "Cancel" choice carries an empty value, so it ends here just as closing the dialog
        // does.
        if (!answer || answer->isEmpty()) {
            refocus();
            co_return;
        }
        // "Throw it away" clears nothing yet. The old lines go only after the recall has
        // succeeded, so a failed recall leaves them on the till.
        if (*answer == QStringLiteral("hold")) {
            // Held quietly, since the recall gives its own message. If the hold fails the recall
            // stops, or the current sale would be overwritten.
            const bool held = co_await hold(true);
            if (!alive || !held) co_return;
        }
    }
    setBusy(true);
    // The loaded products give a back-end cart's lines their unit prices.
    // Shared, not copied: a large shop's list would hold the till.
    std::shared_ptr<const std::vector<Json>> products = products_;
    // The lambda shares ownership of the product list, so the list stays alive through the wait
    // even if the screen is destroyed or loads another one.
    ProductLookup lookup = [products](const Json& productId) -> std::optional<Json> {
        const QString id = toText(productId);
        for (const Json& p : *products)
            if (toText(p, "id") == id) return p;
        return std::nullopt;
    };
    try {
        const HeldCart recalled = co_await HeldCarts::recall(*chosen, lookup);
        // Taken out of the held list: it becomes the live cart even when the
        // screen went away meanwhile.
        CartStore::clear();
        for (const CartLine& line : recalled.items) CartStore::items().push_back(line);
        CartStore::customerId() = recalled.customerId;
        if (!alive) co_return;
        setBusy(false);
        snack(trf(QStringLiteral("Restored :v1 items"),
                  QStringList{QString::number(recalled.items.size())}));
    } catch (const std::exception& e) {
        if (!alive) co_return;
        setBusy(false);
        snack(trf(QStringLiteral("Error: :v1"), QStringList{failureText(e)}), true);
    }
    refocus();
}

// Shows the cart as a sheet along the bottom of the window, with a CartPanel of its own. `sheet_`
// is set while it is open, so a second call does nothing.
QCoro::Task<> PosScreen::openCartSheet() {
    if (sheet_) co_return;
    auto alive = stillShown(this);
    auto* dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("cart-sheet"));
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(0, 0, 0, 0);
    // The panel's callback may run when the dialog is already gone, so it holds a guarded pointer.
    QPointer<QDialog> d(dialog);
    sheetPanel_ = new CartPanel(
        this,
        [d] {
            if (d) d->reject();
        },
        dialog);
    column->addWidget(sheetPanel_);
    const QWidget* top = window();
    // In a window 1000 high the sheet is 850 high and starts 150 from the top, so its lower edge
    // meets the window's.
    dialog->resize(top->width(), static_cast<int>(top->height() * 0.85));
    dialog->move(top->mapToGlobal(QPoint(0, top->height() - dialog->height())));
    sheet_ = dialog;
    co_await awaitDialog(dialog);
    if (!alive) co_return;
    // Both pointers are cleared after closing, which allows the sheet to be opened again and keeps
    // the screen from using the old panel.
    sheet_ = nullptr;
    sheetPanel_ = nullptr;
    refocus();
}

// The plain entry for buttons: it turns away an empty or busy till, then lets the sale run on as a
// detached task.
void PosScreen::checkout() {
    if (CartStore::items().empty() || busy_) return;
    startDetached(runCheckout(), QStringLiteral("checkout"));
}

// Takes the cart through payment: reprice, show the checkout dialog, and on completion lower the
// stock, clear the cart, print and show the receipt. Any other ending keeps the lines on the till.
QCoro::Task<> PosScreen::runCheckout() {
    const auto repriceQuietly = [] {
        try {
            reprice(CartStore::items());
        } catch (const PackDataError&) {
        }
    };
    // Done before the dialog opens, because total() is passed to it and must come from current
    // prices.
    repriceQuietly();
    cartChanged();
    QPointer<PosScreen> self(this);
    std::optional<Json> result = co_await CheckoutDialog::run(
        this, CartStore::items(), total(), CartStore::quoteId(), CartStore::customerId());
    if (!self) co_return;
    if (!result) {
        // Undo the customer's prices the dialog wrote into the lines.
        repriceQuietly();
        cartChanged();
        refocus();
        co_return;
    }
    // A result with another action is not a finished sale, so the cart stays and no stock is
    // touched.
    if (toText(*result, "action") != QLatin1String("complete")) {
        refocus();
        co_return;
    }
    // A separate copy of the lines as sold, taken while the cart still has them.
    const Json sold = Json(CartStore::items());
    // Only the value false means a quotation; a quotation lowers no stock.
    if (field(*result, "sold") != Json(false)) soldFromStock(sold);
    CartStore::clear();
    cartChanged();
    const ReceiptRecord invoice = field(*result, "invoice");
    // A failed automatic print is not reported: the receipt dialog offers printing.
    startDetached(PrinterService::printAfterSale(invoice),
                  QStringLiteral("automatic receipt print"));
    // The receipt opens after the cart is cleared, so closing it in whatever way cannot bring the
    // sold lines back.
    auto* receipt = new ReceiptDialog(invoice, this);
    co_await awaitDialog(receipt);
    if (self) refocus();
}

// The free function of the same name works out the new levels from the loaded products; the
// `norix::` is needed because this method hides it. Each level is then written to the device's
// database by its own detached task.
void PosScreen::soldFromStock(const Json& lines) {
    for (const auto& [id, stock] : norix::soldFromStock(*products_, lines)) {
        const Json productId = id;
        const double left = stock;
        startDetached(OfflineDatabase::setStock(productId, left),
                      QStringLiteral("stock after sale"));
    }
    // Runs once after the loop, without waiting for the database writes.
    refilter();
}

}  // namespace norix
