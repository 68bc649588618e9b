// The record purchase screen against the demo shop: lines found by typing and
// scanning, the merge of a repeated order, the checks and the save with its
// one token, and the failures that must never add or book the wrong thing.
#include <QComboBox>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <cmath>
#include <functional>

#include "app/screens/purchasing/quick_purchase_screen.h"
#include "tests/support/applied_look.h"
#include "tests/widgets/purchasing/purchasing_views.h"

namespace norix {
namespace {

using testing::awaitTask;

// Drives the record purchase screen inside a real navigator and checks it from three sides: the
// rows and terms held in its state, the labels and buttons built from them, and the requests the
// back-end recorded. A test opens the screen with open(), which returns once the terms are loaded,
// then acts either through widgets or by awaiting the state's own tasks. Saves are judged by
// posts(), by the shop's stock and order count, and by the kept route, which still tells the
// result after the screen is gone. State changed directly by a test needs a buildView() before the
// widgets are looked at.
class QuickPurchaseTest : public testing::PurchasingViewTest {
  protected:
    // Waits for the terms only. Lines asked for through the arguments can arrive later, so tests
    // that pass a product or an order wait for the rows themselves before indexing them.
    QuickPurchaseScreen* open(QuickPurchaseArgs args = {}) {
        // A page under it to go back to.
        if (nav->depth() == 0) nav->push(new QWidget());
        auto* screen = new QuickPurchaseScreen(std::move(args));
        // The route is kept in the fixture because a finished save closes the screen, and the
        // completed value has to be read after that. A second open() replaces it.
        route = nav->push(screen);
        const bool ready = QTest::qWaitFor([&] { return screen->state().terms.has_value(); }, 5000);
        // An EXPECT, since the ASSERT macros return without a value and cannot stand in a function
        // that returns a pointer. On a timeout the screen is still returned, without terms.
        EXPECT_TRUE(ready);
        return screen;
    }
    // Gives the live state by reference, not a copy. It belongs to the screen, so it must not be
    // used once the screen may have closed; such tests hold a QPointer and ask that first.
    static QuickPurchaseScreenState& st(QuickPurchaseScreen* s) { return s->state(); }
    // The ASSERT leaves only this helper when it fails; the calling test goes on, with the failure
    // recorded.
    void waitIdle(QuickPurchaseScreen* s) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !st(s).busy; }, 5000));
    }
    // Reads what reached the back-end, so a save whose reply was lost or failed counts here too.
    // That is what lets the tests tell one request from several.
    std::vector<Json> posts() {
        std::vector<Json> out;
        for (const RecordedRequest& r : backend.requestsTo("POST", "/purchases/quick"))
            out.push_back(r.json());
        return out;
    }
    Route route;
};

TEST_F(QuickPurchaseTest, RepeatingTheLastOrderMergesByProductAndUnitAndNamesWhatIsNoLongerSold) {
    QuickPurchaseScreen* screen = open();
    // The repeat button depends on a supplier, so the one preselected by the loaded terms is
    // pinned down first.
    EXPECT_EQ(st(screen).terms->supplierId, std::optional<qint64>(1));
    click(waitFor<QPushButton>(QStringLiteral("purchase-repeat"), screen));
    waitIdle(screen);
    // Must stop the test on a wrong count, since the next line takes a reference into the rows.
    ASSERT_EQ(st(screen).rows.size(), 2u);
    const PurchaseRow& bale = st(screen).rows[0];
    EXPECT_EQ(bale.name, QStringLiteral("Sukari 1kg"));
    EXPECT_EQ(bale.uomId, std::optional<qint64>(2));
    EXPECT_EQ(bale.qtyField, QStringLiteral("2"));
    // The cost is for a whole bale of 20, not for one packet: 2 bales at 56,000 make 112,000 of
    // the total below.
    EXPECT_EQ(bale.costField, QStringLiteral("56000"));
    EXPECT_EQ(bale.packField, QStringLiteral("20"));
    EXPECT_TRUE(bale.isPack());
    // The order is taken over in part: the lines still sold become rows, and the one that is not
    // is named in the error label instead of failing the whole repeat.
    EXPECT_EQ(
        requireByKey<QLabel>(QStringLiteral("purchase-error"), screen)->text(),
        QStringLiteral("Not added, because they are no longer sold: Soda ya chupa 300ml (zamani)"));
    EXPECT_EQ(requireByKey<QLabel>(QStringLiteral("purchase-row-0-pack-unit"), screen)->text(),
              QStringLiteral("Pcs"));
    // The first row gives 2 x 56,000 = 112,000, which leaves 25,200 for the second.
    EXPECT_EQ(requireByKey<QLabel>(QStringLiteral("purchase-total"), screen)->text(),
              QStringLiteral("TSh 137,200"));
    // The same order again adds nothing twice.
    QueryValues again{{QStringLiteral("repeat"), QStringLiteral("last")}};
    // Runs the same start the button asks for, but awaited, so the rows are final when they are
    // counted.
    awaitTask(st(screen).start(again));
    EXPECT_EQ(st(screen).rows.size(), 2u);
}

TEST_F(QuickPurchaseTest, BuyingAListedOrderAgainStartsWithItsLinesInTheirUnits) {
    shop.addTillCatalogue();
    // PO-0003, ordered from a supplier: 20 cartons of soda and 50 packets of salt.
    QuickPurchaseScreen* screen = open({std::nullopt, QStringLiteral("3"), std::nullopt});
    // The order's lines come after the terms that open() waits for, and both rows are indexed
    // below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return st(screen).rows.size() == 2; }, 5000));
    const PurchaseRow& soda = st(screen).rows[0];
    EXPECT_EQ(soda.name, QStringLiteral("Soda 350ml"));
    // The unit has to come along with the quantity: 20 cartons of 24 are 480 bottles, while 20 in
    // the single unit would be far too little stock at a carton's price.
    EXPECT_EQ(soda.uomId, std::optional<qint64>(103));
    EXPECT_EQ(soda.qtyField, QStringLiteral("20"));
    EXPECT_EQ(soda.costField, QStringLiteral("20500"));
    EXPECT_EQ(soda.packField, QStringLiteral("24"));
    const PurchaseRow& salt = st(screen).rows[1];
    EXPECT_EQ(salt.name, QStringLiteral("Chumvi 1kg"));
    EXPECT_EQ(salt.qtyField, QStringLiteral("50"));
    EXPECT_EQ(salt.costField, QStringLiteral("550"));
    // Each line of this order could be added, so unlike the repeat above no message about dropped
    // products may appear.
    EXPECT_FALSE(st(screen).error.has_value());
}

TEST_F(QuickPurchaseTest, TypingUpdatesTheLineTotalAndTheTotalInPlaceKeepingFocus) {
    QuickPurchaseScreen* screen = open({1, std::nullopt, std::nullopt});
    ASSERT_TRUE(QTest::qWaitFor([&] { return st(screen).rows.size() == 1; }, 5000));
    auto* cost = waitFor<QLineEdit>(QStringLiteral("purchase-row-0-cost"), screen);
    // The thousands comma is part of the test: read as 1200, it gives 3 x 1,200 = 3,600 for the
    // line, and the same for the total as there is one row.
    typeInto(cost, QStringLiteral("1,200"));
    auto* qty = waitFor<QLineEdit>(QStringLiteral("purchase-row-0-qty"), screen);
    typeInto(qty, QStringLiteral("3"));
    EXPECT_EQ(requireByKey<QLabel>(QStringLiteral("purchase-row-0-total"), screen)->text(),
              QStringLiteral("Line total: TSh 3,600"));
    EXPECT_EQ(requireByKey<QLabel>(QStringLiteral("purchase-total"), screen)->text(),
              QStringLiteral("TSh 3,600"));
    // The same field, still focused, its cursor at the end.
    EXPECT_EQ(findByKey<QLineEdit>(QStringLiteral("purchase-row-0-qty"), screen), qty);
    EXPECT_TRUE(qty->hasFocus());
    EXPECT_EQ(qty->cursorPosition(), 1);
    // Three presses from 3 go 3, 2, 1 and then stay at 1: the button never takes the quantity to
    // zero. The button is looked up anew for each press in case the row was rebuilt.
    click(requireByKey<QToolButton>(QStringLiteral("purchase-row-0-less"), screen));
    click(requireByKey<QToolButton>(QStringLiteral("purchase-row-0-less"), screen));
    click(requireByKey<QToolButton>(QStringLiteral("purchase-row-0-less"), screen));
    EXPECT_EQ(st(screen).rows[0].qtyField, QStringLiteral("1"));
}

TEST_F(QuickPurchaseTest, OnlyTheNewestLookupShowsAndAnOvertakenOrFailedOneAddsNothing) {
    QuickPurchaseScreen* screen = open();
    // The 400 ms delay makes the older search answer after the newer one, the order in which a
    // late reply could replace the right hits.
    shop.delayPurchaseLookup("Suk", 400);
    auto* search = waitFor<QLineEdit>(QStringLiteral("purchase-search"), screen);
    search->setFocus();
    QTest::keyClicks(search, QStringLiteral("Suk"));
    // "Suk" is slow; the newer "Maj" answers first and stays.
    typeInto(search, QStringLiteral("Maj"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return st(screen).hits.size() == 1; }, 3000));
    EXPECT_EQ(toText(st(screen).hits[0], "name"), QStringLiteral("Maji 500ml"));
    // Longer than the 400 ms delay, so the late answer for the first text has had its time to
    // arrive before the hits are checked again.
    QTest::qWait(600);
    ASSERT_EQ(st(screen).hits.size(), 1u);
    EXPECT_EQ(toText(st(screen).hits[0], "name"), QStringLiteral("Maji 500ml"));
    EXPECT_TRUE(search->hasFocus());

    // A submit whose own lookup fails adds nothing, not the hit still shown.
    backend.answer("GET", "/purchases/lookup", Answer::json(500, {{"message", "down"}}));
    // The water from the search above is the hit on show here. Adding it for a submitted "Sukari"
    // would book the wrong product.
    awaitTask(st(screen).submit(QStringLiteral("Sukari")));
    EXPECT_TRUE(st(screen).rows.empty());
    // A submit overtaken by a later lookup adds nothing either.
    backend.answer("GET", "/purchases/lookup", [] {
        Answer a = Answer::json(200, {{"data", {{{"id", 1}, {"name", "Sukari 1kg"}}}}});
        a.delayMs = 300;
        return a;
    }());
    // Started but not awaited, so its 300 ms lookup is still out when the next line begins a newer
    // one. Awaiting it here would leave nothing to overtake.
    auto submitting = st(screen).submit(QStringLiteral("Sukari"));
    // An empty search is a lookup as well: it counts as the newest and leaves the hit list empty.
    startDetached(st(screen).lookup(QString()), QStringLiteral("clear"));
    // Ends the submit before the check, so the rows are judged after its late answer and not
    // merely before it.
    awaitTask(std::move(submitting));
    EXPECT_TRUE(st(screen).rows.empty());
    EXPECT_TRUE(st(screen).hits.empty());
}

TEST_F(QuickPurchaseTest, AScanAddsOnlyTheScannedProductInItsScannedUnit) {
    QuickPurchaseScreen* screen = open();
    // Through the shop: the bottle by its code, then the crate's code gives a
    // row of its own.
    awaitTask(st(screen).submit(QStringLiteral("6201234500042")));
    // The code given is the bottle's again; only the scanned unit 5 differs. The row must
    // therefore take its unit from the scan and not from what the code alone would find.
    awaitTask(
        st(screen).addScanned({{"id", 3}, {"barcode", "6201234500042"}, {"scanned_uom_id", 5}}));
    ASSERT_EQ(st(screen).rows.size(), 2u);
    // One product in two units gives two rows, because rows are matched by product and unit
    // together.
    EXPECT_EQ(st(screen).rows[0].uomId, std::optional<qint64>(4));
    EXPECT_EQ(st(screen).rows[1].uomId, std::optional<qint64>(5));
    // The cost follows the unit too: 8,400 is for a crate of 24, which is 350 a bottle.
    EXPECT_EQ(st(screen).rows[1].costField, QStringLiteral("8400"));
    EXPECT_EQ(st(screen).rows[1].packField, QStringLiteral("24"));
    // Scanning the bottle again adds one to its row.
    awaitTask(st(screen).addScanned({{"id", 3}, {"barcode", "6201234500042"}}));
    // Without a scanned unit the scan joins the bottle row, 1 + 1 = 2, and not the crate row of
    // the same product.
    EXPECT_EQ(st(screen).rows[0].qtyField, QStringLiteral("2"));

    // A product without a code is looked up by name, which another shares and
    // comes first: only the scanned one is added.
    backend.answer(
        "GET", "/purchases/lookup",
        Answer::json(200, {{"data",
                            {{{"id", 8}, {"name", "Unga"}, {"units", Json::array()}},
                             {{"id", 9}, {"name", "Unga"}, {"units", Json::array()}}}}}));
    // Both hits are called "Unga" and number 8 comes first, so taking the first hit or matching by
    // name would add the wrong one. Only the id tells them apart.
    awaitTask(st(screen).addScanned({{"id", 9}, {"name", "Unga"}}));
    ASSERT_EQ(st(screen).rows.size(), 3u);
    EXPECT_EQ(st(screen).rows[2].productId, std::optional<qint64>(9));
    // No hit with the scanned product's id: nothing.
    awaitTask(st(screen).addScanned({{"id", 7}, {"name", "Unga"}}));
    EXPECT_EQ(st(screen).rows.size(), 3u);
}

TEST_F(QuickPurchaseTest, NoSaveStartsWhileAScannedOrSubmittedProductIsStillLookedUp) {
    QuickPurchaseScreen* screen = open();
    confirmAll();
    // One complete line makes the save possible, so when the button is disabled later the pending
    // lookup is the reason.
    ASSERT_TRUE(st(screen).add({{"id", 1}, {"name", "Sukari 1kg"}, {"last_cost", 2000}}));
    auto* save = waitFor<QPushButton>(QStringLiteral("purchase-save"), screen);
    ASSERT_TRUE(save->isEnabled());
    // Holds the answer back for 400 ms, which leaves time to try a save while the product is still
    // being looked up.
    const auto slowHit = [](Json hit) {
        Answer a = Answer::json(200, {{"data", Json::array({std::move(hit)})}});
        a.delayMs = 400;
        return a;
    };
    const Json water = {{"id", 3}, {"name", "Maji 500ml"}, {"last_cost", 380}};
    // Kept as functions and not as tasks because a task starts running when it is created. Each
    // must start inside the loop, after its slow answer has been set.
    const std::function<QCoro::Task<>()> adds[] = {
        [&] { return st(screen).submit(QStringLiteral("6201234500042")); },
        [&] {
            return st(screen).addScanned({{"id", 3}, {"barcode", "6201234500042"}});
        },
    };
    for (const auto& start : adds) {
        backend.answer("GET", "/purchases/lookup", slowHit(water));
        // Left running on purpose: the checks up to the await further down happen while this
        // lookup is out.
        QCoro::Task<> adding = start();
        // Found again by its key, since a change of state can rebuild the view and replace the
        // button.
        save = waitFor<QPushButton>(QStringLiteral("purchase-save"), screen);
        EXPECT_FALSE(save->isEnabled());
        // Pressed anyway (or through its shortcut): nothing is confirmed or sent.
        awaitTask(screen->save());
        EXPECT_TRUE(posts().empty());
        // A second row stands after both passes: the submit creates it with one, and the scan
        // raises the same row to two.
        awaitTask(std::move(adding));
        // The water joins the lines: a row of its own, then one more on it.
        EXPECT_EQ(st(screen).rows.size(), 2u);
        // Polls by key because the enabled button may be a new widget; a pointer taken before the
        // rebuild could be dead.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                auto* b = findByKey<QPushButton>(QStringLiteral("purchase-save"), screen);
                return b && b->isEnabled();
            },
            2000));
    }
    // The save then carries the scanned product.
    awaitTask(screen->save());
    const std::vector<Json> sent = posts();
    // Exactly one request also shows that the two refused saves were dropped and not queued for
    // later.
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0]["items"].size(), 2u);
    EXPECT_EQ(sent[0]["items"][1]["product_id"], 3);
    // One from the submit and one from the scan, so neither addition was lost while the save was
    // held back.
    EXPECT_EQ(sent[0]["items"][1]["qty"], 2.0);
}

TEST_F(QuickPurchaseTest, ASuppliersNameOnTheRepeatButtonIsShownAsItIsNotAsAShortcut) {
    QuickPurchaseScreen* screen = open();
    PurchaseTerms& terms = *st(screen).terms;
    // The name has a single ampersand before a letter, which a Qt button would take as an Alt
    // shortcut and not draw.
    terms.options["suppliers"] = Json::array({Json{{"id", 77}, {"name", "Azam &Sons"}}});
    terms.supplierId = 77;
    // The terms were changed behind the view's back, so the button gets its new text only from a
    // rebuild.
    screen->buildView();
    auto* repeat = waitFor<QPushButton>(QStringLiteral("purchase-repeat"), screen);
    ASSERT_NE(repeat, nullptr);
    // Qt finds no mnemonic when the ampersand is doubled, which is how a literal one is written in
    // button text.
    EXPECT_TRUE(QKeySequence::mnemonic(repeat->text()).isEmpty()) << repeat->text().toStdString();
    // Undoes the doubling, so the comparison is with the name as the user reads it.
    EXPECT_EQ(repeat->text().replace(QStringLiteral("&&"), QStringLiteral("&")),
              QStringLiteral("Repeat last order: Azam &Sons"));
}

// Every typed number field with every kind of text: the value sent, or the
// row's message; never NaN or null in the body.
TEST_F(QuickPurchaseTest, TypedNumbersAreReadOrStopTheSaveWithTheRowsName) {
    QuickPurchaseScreen* screen = open();
    QuickPurchaseScreenState& s = st(screen);
    // A row that passes the check as it stands, its quantity left at the default. Each case spoils
    // one field of a copy, so a message can come from that field only.
    PurchaseRow row;
    row.productId = 3;
    row.name = QStringLiteral("Maji 500ml");
    row.unit = QStringLiteral("Bottle");
    row.units = Json::array({{{"id", 4}, {"name", "Bottle"}, {"factor", 1}},
                             {{"id", 5}, {"name", "Crate"}, {"factor", 24}}});
    // The crate, with a factor of 24, is chosen so that the row is bought as a pack and its pack
    // size is read at all.
    row.uomId = 5;
    row.costField = QStringLiteral("8400");
    row.packField = QStringLiteral("24");
    const QString qtyMsg = QStringLiteral("Maji 500ml: Enter how many you bought.");
    const QString costMsg = QStringLiteral("Maji 500ml: Enter what each one cost you.");
    const QString amountMsg = QStringLiteral("Maji 500ml: Enter an amount above zero.");
    // One typed text and what it must do in each of the four fields. The letters q, c and a stand
    // for the three messages above, an empty string for a number that is sent, and a dash for a
    // key left out of the body.
    struct Case {
        const char* typed;
        std::optional<double> value;  // sent as
        const char* qty;              // message for the quantity, "" when sent
        const char* cost;
        const char* price;  // "-" when left out
        const char* pack;
    };
    // The fields differ most at blank and zero. Blank stops the quantity and the cost but leaves
    // out the optional price and pack size; zero is a valid cost, a refused quantity and price,
    // and a pack size left out. 1e400 is beyond the range of a double and must be refused like
    // plain text, not become infinity.
    const Case cases[] = {
        {"1,500", 1500, "", "", "", ""},
        {" 1,200.50 ", 1200.5, "", "", "", ""},
        {"", std::nullopt, "q", "c", "-", "-"},
        {"abc", std::nullopt, "q", "c", "a", "a"},
        {"-1", std::nullopt, "q", "c", "a", "a"},
        {"0", 0, "q", "", "a", "-"},
        {"1e400", std::nullopt, "q", "c", "a", "a"},
        {"NaN", std::nullopt, "q", "c", "a", "a"},
    };
    // Takes the key as it is named in the request body, not the name of the row's field, because
    // the accepted cases are checked in the line that would be sent.
    const auto expectOutcome = [&](const char* code, const char* field, const Case& c) {
        SCOPED_TRACE(std::string(field) + " = \"" + c.typed + "\"");
        const std::optional<QString> problem = s.check();
        const std::string want = code;
        if (want == "q") {
            EXPECT_EQ(problem, qtyMsg);
        } else if (want == "c") {
            EXPECT_EQ(problem, costMsg);
        } else if (want == "a") {
            EXPECT_EQ(problem, amountMsg);
        } else {
            EXPECT_EQ(problem, std::nullopt);
            // The line is built only after the check has passed, in the order a save needs: a text
            // that is no number has been stopped by then.
            const Json line = s.lines().at(0);
            // Looks at the whole line and not just the field under test. The JSON library writes
            // NaN and infinity as null, so finiteness has to be checked on the value before it
            // becomes text.
            for (const auto& [k, v] : line.items()) {
                EXPECT_FALSE(v.is_null()) << k;
                if (v.is_number()) {
                    EXPECT_TRUE(std::isfinite(v.get<double>())) << k;
                }
            }
            const std::string key = std::string(field);
            if (want == "-") {
                // The key itself must be absent; a null or a zero would be a value sent to the
                // shop.
                EXPECT_FALSE(line.contains(key));
            } else {
                ASSERT_TRUE(line.contains(key));
                // The expected value can be read without a check, because each case with an empty
                // code has one: 1500, 1200.5, and 0 for the cost.
                EXPECT_DOUBLE_EQ(line[key].get<double>(), *c.value);
            }
        }
    };
    for (const Case& c : cases) {
        const QString typed = QString::fromLatin1(c.typed);
        // The rows are set afresh before each field, or the bad text of the previous one would
        // still be there and give its message first.
        s.rows = {row};
        s.rows[0].qtyField = typed;
        expectOutcome(c.qty, "qty", c);
        s.rows = {row};
        s.rows[0].costField = typed;
        expectOutcome(c.cost, "unit_cost", c);
        s.rows = {row};
        s.rows[0].priceField = typed;
        expectOutcome(c.price, "selling_price", c);
        s.rows = {row};
        s.rows[0].packField = typed;
        expectOutcome(c.pack, "pack_size", c);
    }
}

TEST_F(QuickPurchaseTest, ChecksRunInOrderNamingTheFirstFailingRow) {
    QuickPurchaseScreen* screen = open();
    QuickPurchaseScreenState& s = st(screen);
    EXPECT_EQ(s.check(), QStringLiteral("Add at least one product."));
    PurchaseRow a;
    a.productId = 1;
    a.name = QStringLiteral("A");
    // Blank on purpose: row A lacks a cost while row B, after it, has a bad quantity, which shows
    // which check runs first.
    a.costField = QString();
    PurchaseRow b;
    b.productId = 2;
    b.name = QStringLiteral("B");
    b.qtyField = QStringLiteral("0");
    b.costField = QStringLiteral("5");
    s.rows = {a, b};
    // B is named although A comes first and is also incomplete: the quantities of all rows are
    // checked before the cost of any.
    EXPECT_EQ(s.check(), QStringLiteral("B: Enter how many you bought."));
    s.rows[1].qtyField = QStringLiteral("1");
    EXPECT_EQ(s.check(), QStringLiteral("A: Enter what each one cost you."));
    s.rows[0].costField = QStringLiteral("0");
    // A cost of 0 is accepted where a blank one was not, so goods received for free can be
    // recorded once the user says so.
    EXPECT_EQ(s.check(), std::nullopt);
    // Payment is checked after the rows. Paying by bank needs a reference, and here the reference
    // is still blank.
    s.terms->method = QStringLiteral("bank");
    EXPECT_EQ(s.check(), QStringLiteral("Enter the transaction or slip number."));
    s.terms->payRefField = QStringLiteral("SLIP-9");
    // The amount paid is looked at for a part payment; with the reference now filled in, the
    // negative amount is the next thing to fail.
    s.terms->status = QStringLiteral("partial");
    s.terms->amountPaidField = QStringLiteral("-5");
    EXPECT_EQ(s.check(), QStringLiteral("Enter an amount above zero."));
    // A new product line: its name and unit, never a product id or pack size.
    s.terms->amountPaidField.clear();
    EXPECT_TRUE(s.addNewProduct(QStringLiteral("  Chumvi  "), 1));
    // The third line, after A and B, which are still in the rows.
    const Json fresh = s.lines().at(2);
    // Compares the exact text, so the order of the keys, the trimmed name and the absence of any
    // further key are all checked at once.
    EXPECT_EQ(fresh.dump(), R"({"new_name":"Chumvi","unit_id":1,"qty":1.0,"unit_cost":0.0})");
}

TEST_F(QuickPurchaseTest, ADropAfterBookingThen500ThenSuccessBooksOncewithOneToken) {
    faultSaves();
    confirmAll();
    QuickPurchaseScreen* screen = open({1, std::nullopt, std::nullopt});
    ASSERT_TRUE(QTest::qWaitFor([&] { return st(screen).rows.size() == 1; }, 5000));
    typeInto(waitFor<QLineEdit>(QStringLiteral("purchase-row-0-qty"), screen),
             QStringLiteral("10"));
    // Taken before the first attempt, since that one already books the order although its reply is
    // lost.
    const double before = shop.stockOf(1);
    const std::size_t orders = shop.purchaseOrderCount();
    // A successful save destroys the screen. The QPointer turns null then, while the plain pointer
    // would be left dangling.
    QPointer<QuickPurchaseScreen> alive = screen;

    saveFault = FaultKind::DropAfter;
    click(requireByKey<QPushButton>(QStringLiteral("purchase-save"), screen));
    // Waits for the error and for the end of the busy state together, because the next press
    // counts only when the screen accepts it.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return st(screen).error.has_value() && !st(screen).busy; }, 8000));
    EXPECT_EQ(*st(screen).error,
              QStringLiteral("Could not save. Check the internet connection and try again."));
    // The row stays after the failure, so the user can press save again without typing anything in
    // again.
    EXPECT_EQ(st(screen).rows.size(), 1u);

    // The second failure is of another kind, an error answered by the server instead of a lost
    // connection, and it must keep the token just the same.
    saveFault = FaultKind::ServerErrorAfter;
    click(requireByKey<QPushButton>(QStringLiteral("purchase-save"), screen));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return st(screen).error.has_value() && !st(screen).busy; }, 8000));

    saveFault = FaultKind::None;
    click(requireByKey<QPushButton>(QStringLiteral("purchase-save"), screen));
    // Waits on the QPointer and not on the state, which goes away with the screen at the moment
    // being waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }, 8000));
    EXPECT_EQ(route.completedValue(), QVariant(true));
    EXPECT_TRUE(barText().startsWith(QStringLiteral("PO-")));
    EXPECT_TRUE(barText().endsWith(QStringLiteral(" · Stock updated. Paid in full")));

    const std::vector<Json> sent = posts();
    // At least three, one for each press. The rule is that all of them share one token, not how
    // many requests are made.
    ASSERT_GE(sent.size(), 3u);
    for (const Json& body : sent) EXPECT_EQ(body["token"], sent.front()["token"]);
    // The token makes the repeats count as one purchase: one order more and 10 more in stock, not
    // 30.
    EXPECT_EQ(shop.purchaseOrderCount(), orders + 1);
    EXPECT_DOUBLE_EQ(shop.stockOf(1), before + 10);
}

TEST_F(QuickPurchaseTest, ADoubleClickOnSaveOrOnConfirmPostsOnce) {
    QuickPurchaseScreen* screen = open({1, std::nullopt, std::nullopt});
    ASSERT_TRUE(QTest::qWaitFor([&] { return st(screen).rows.size() == 1; }, 5000));
    auto* save = requireByKey<QPushButton>(QStringLiteral("purchase-save"), screen);
    // Together with the single click below, this presses save several times before the question is
    // answered.
    QTest::mouseDClick(save, Qt::LeftButton);
    click(save);
    QDialog* confirm = waitFor<QDialog>(QStringLiteral("confirm-dialog"));
    ASSERT_NE(confirm, nullptr);
    // The extra presses must not stack up questions, as each one confirmed could send a purchase
    // of its own.
    EXPECT_EQ(findAllByKey<QDialog>(QStringLiteral("confirm-dialog")).size(), 1);
    auto* yes = requireByKey<QPushButton>(QStringLiteral("dialog-confirm"), confirm);
    EXPECT_EQ(yes->text(), QStringLiteral("Save and add to stock"));
    // Either shop may be the preselected one, so both names are accepted after the total, which is
    // the same for both.
    EXPECT_TRUE(requireByKey<QLabel>(QStringLiteral("dialog-message"), confirm)
                    ->text()
                    .startsWith(QStringLiteral("Total: TSh 3,000\nTawi la Mwenge")) ||
                requireByKey<QLabel>(QStringLiteral("dialog-message"), confirm)
                    ->text()
                    .startsWith(QStringLiteral("Total: TSh 3,000\nDuka Kuu - Kariakoo")));
    // Two quick clicks: the second lands after the dialog has gone.
    QPointer<QPushButton> yesButton = yes;
    click(yes);
    // The first click can destroy the dialog with its button, so the second is made only if the
    // button still exists.
    if (yesButton) click(yesButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return route.isCompleted(); }, 5000))
        << posts().size() << " " << barText().toStdString() << " "
        << st(screen).error.value_or(QStringLiteral("-")).toStdString();
    // Gives a wrongly sent second request time to arrive; counted at once, it could be missed.
    QTest::qWait(100);
    EXPECT_EQ(posts().size(), 1u);
}

TEST_F(QuickPurchaseTest, ClosingTheFormDuringASlowSaveStillShowsTheResult) {
    faultSaves();
    confirmAll();
    saveFault = FaultKind::Delay;
    saveDelayMs = 500;
    QuickPurchaseScreen* screen = open({1, std::nullopt, std::nullopt});
    ASSERT_TRUE(QTest::qWaitFor([&] { return st(screen).rows.size() == 1; }, 5000));
    click(requireByKey<QPushButton>(QStringLiteral("purchase-save"), screen));
    // Waits for the moment the request is out, which the 500 ms delay keeps open long enough for
    // the checks below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return st(screen).saving; }, 3000));
    // While the save is out, nothing it sent can change.
    EXPECT_FALSE(
        requireByKey<QLineEdit>(QStringLiteral("purchase-row-0-qty"), screen)->isEnabled());
    // The refusal is in the state and not only in the disabled fields, so a late scan cannot add a
    // line that the request already sent does not carry.
    EXPECT_FALSE(st(screen).add({{"id", 2}, {"name", "Mchele"}}));
    EXPECT_EQ(st(screen).rows.size(), 1u);
    // Closes the form while the save is out. From here on the screen and its state must not be
    // touched, so the rest is read from the window's message bar and the back-end.
    nav->pop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return barText().startsWith(QStringLiteral("PO-")); }, 5000));
    EXPECT_EQ(posts().size(), 1u);
}

TEST_F(QuickPurchaseTest, AStartThatOutlivesItsLimitEndsBusyAndKeepsEverything) {
    // Set before the screen opens, so the first load has to answer within these 200 ms as well.
    ApiService::limitOverride = std::chrono::milliseconds(200);
    QuickPurchaseScreen* screen = open();
    Answer slow = Answer::json(200, {{"supplier_id", nullptr}, {"items", Json::array()}});
    // Four times the limit, so the start is given up long before its answer comes.
    slow.delayMs = 800;
    backend.answer("GET", "/purchases/start", slow);
    // Gives the form a line that the failed start could lose.
    EXPECT_TRUE(st(screen).add({{"id", 5}, {"name", "Sabuni"}, {"last_cost", 900}}));
    const QString token = st(screen).token;
    awaitTask(st(screen).start({{QStringLiteral("repeat"), QStringLiteral("last")}}));
    EXPECT_FALSE(st(screen).busy);
    EXPECT_EQ(st(screen).error,
              QStringLiteral("Could not load. Check the internet connection and try again."));
    EXPECT_EQ(st(screen).rows.size(), 1u);
    // The token has to survive with the rows. A new one would make the shop take a repeated save
    // of this form for another purchase.
    EXPECT_EQ(st(screen).token, token);
    EXPECT_TRUE(requireByKey<QPushButton>(QStringLiteral("purchase-save"), screen)->isEnabled());
    // The late answer still ends while the test stands.
    QTest::qWait(900);
}

// A save has no limit but the stall limit: one answered long after any named
// limit would have passed is awaited and told as booked, so the user has no
// failure to save again after.
TEST_F(QuickPurchaseTest, ASlowSaveIsAwaitedAndToldAsBookedNeverAsAFailure) {
    ApiService::limitOverride = std::chrono::milliseconds(200);
    // The delay used here lies between the two limits: 1000 ms is past the 200 ms one and well
    // below this one, so only the stall limit may govern the save.
    ApiService::setStallLimitForTests(std::chrono::milliseconds(3000));
    faultSaves();
    confirmAll();
    QuickPurchaseScreen* screen = open({1, std::nullopt, std::nullopt});
    ASSERT_TRUE(QTest::qWaitFor([&] { return st(screen).rows.size() == 1; }, 5000));
    typeInto(waitFor<QLineEdit>(QStringLiteral("purchase-row-0-qty"), screen),
             QStringLiteral("10"));
    const double before = shop.stockOf(1);
    const std::size_t orders = shop.purchaseOrderCount();
    QPointer<QuickPurchaseScreen> alive = screen;
    saveFault = FaultKind::Delay;
    saveDelayMs = 1000;
    click(requireByKey<QPushButton>(QStringLiteral("purchase-save"), screen));
    // Remembers an error seen at any poll. Looking only at the end would miss one, as the screen
    // and its state are gone by then.
    bool failed = false;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The QPointer is asked first, because the state is reached through the plain pointer.
            if (alive && st(screen).error) failed = true;
            return alive.isNull();
        },
        8000));
    EXPECT_FALSE(failed);
    EXPECT_EQ(route.completedValue(), QVariant(true));
    EXPECT_TRUE(barText().startsWith(QStringLiteral("PO-")));
    // One request: the long wait may not lead to a second one being sent behind the user's back.
    EXPECT_EQ(posts().size(), 1u);
    EXPECT_EQ(shop.purchaseOrderCount(), orders + 1);
    EXPECT_DOUBLE_EQ(shop.stockOf(1), before + 10);
}

TEST_F(QuickPurchaseTest, MalformedRepliesGiveTheLoadMessageAndMarkupStaysText) {
    QuickPurchaseScreen* screen = open();
    // Each reply is valid JSON with one thing wrong: items that are no list, a line without a
    // quantity, a quantity given as text, and a unit whose factor is text.
    for (const char* reply :
         {R"({"items":"none"})", R"({"items":[{"id":1,"name":"A"}]})",
          R"({"items":[{"id":1,"name":"A","qty":"2"}]})",
          R"({"items":[{"id":1,"name":"A","qty":2,"units":[{"id":1,"factor":"x"}]}]})"}) {
        SCOPED_TRACE(reply);
        backend.answer("GET", "/purchases/start", Answer::json(200, Json::parse(reply)));
        awaitTask(st(screen).start({{QStringLiteral("repeat"), QStringLiteral("last")}}));
        EXPECT_EQ(st(screen).error,
                  QStringLiteral("Could not load. Check the internet connection and try again."));
        // A bad line must not leave a half-filled form, so nothing of the reply is taken over.
        EXPECT_TRUE(st(screen).rows.empty());
    }
    // A lookup whose list is not a list changes nothing.
    backend.answer("GET", "/purchases/lookup", Answer::json(200, {{"data", "oops"}}));
    // No value means that the lookup failed, which is different from a search that found nothing.
    EXPECT_EQ(awaitTask(st(screen).lookup(QStringLiteral("x"))), std::nullopt);
    // Names with markup are shown as they are.
    backend.answer(
        "GET", "/purchases/lookup",
        Answer::json(200,
                     {{"data", {{{"id", 5}, {"name", "<b>Sabuni</b>"}, {"last_cost", nullptr}}}}}));
    ASSERT_TRUE(awaitTask(st(screen).lookup(QStringLiteral("x"))));
    auto* name = waitFor<QLabel>(QStringLiteral("purchase-hit-0-name"), screen);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), QStringLiteral("<b>Sabuni</b>"));
    // A QLabel left on its automatic format would draw this name in bold and hide the tags, so the
    // format is checked along with the text.
    EXPECT_EQ(name->textFormat(), Qt::PlainText);
    // An unknown last cost shows as a dash; a zero would read as a real price.
    EXPECT_EQ(requireByKey<QLabel>(QStringLiteral("purchase-hit-0-cost"), screen)->text(),
              QStringLiteral("last cost: -"));
    // Adds the hit as a row, because the name is shown a second time there, by another label that
    // must treat it as plain text too.
    click(requireByKey<QPushButton>(QStringLiteral("purchase-hit-0"), screen));
    auto* heading = waitFor<QLabel>(QStringLiteral("purchase-row-0-name"), screen);
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->textFormat(), Qt::PlainText);
    EXPECT_EQ(heading->text(), QStringLiteral("<b>Sabuni</b>"));

    // Options whose lists are not lists: the load fails with Try again.
    backend.answer(
        "GET", "/purchases/options",
        Answer::json(200,
                     {{"suppliers", "x"}, {"shops", Json::array()}, {"methods", Json::array()}}));
    // Pushed by hand and not through open(), which waits for terms that this broken answer never
    // gives.
    auto* broken = new QuickPurchaseScreen();
    nav->push(broken);
    QLabel* message = waitFor<QLabel>(QStringLiteral("purchase-load-error"), broken);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(),
              QStringLiteral("Could not load. Check the internet connection and try again."));
    // The failed load must leave a way on, or the user could only close the screen.
    EXPECT_NE(waitFor<QPushButton>(QStringLiteral("purchase-retry"), broken), nullptr);
    nav->pop();
}

}  // namespace
}  // namespace norix

namespace norix {
namespace {

// The question before the save says what will happen: stock added now, or a
// purchase that waits for approval, as the banner above the form says.
TEST_F(QuickPurchaseTest, TheSaveQuestionPromisesStockOnlyWhenItIsAdded) {
    // Both kinds of shop setting run through the same steps, each with a screen of its own that is
    // closed at the end of the pass.
    for (const bool adds : {true, false}) {
        SCOPED_TRACE(adds ? "adds stock" : "waits for approval");
        QuickPurchaseScreen* screen = open({1, std::nullopt, std::nullopt});
        ASSERT_TRUE(QTest::qWaitFor([&] { return st(screen).rows.size() == 1; }, 5000));
        st(screen).terms->options["will_add_stock"] = adds;
        screen->buildView();
        // The notice must be there exactly when the stock is not added at once, so one comparison
        // covers both passes.
        EXPECT_EQ(findByKey(QStringLiteral("purchase-approval-notice"), screen) != nullptr, !adds);
        // Local to the pass and hiding the fixture's list of the same name, so it holds only the
        // question asked by this save.
        QList<DialogRequest> asked;
        // Answers no, so the question can be read while nothing is booked and the screen stays
        // open for the next steps.
        Dialogs::setTestResponder([&asked](const DialogRequest& r) {
            asked << r;
            return DialogAnswer{false, {}};
        });
        awaitTask(screen->save());
        ASSERT_EQ(asked.size(), 1);
        const QString waits = QStringLiteral(
            "You can record this purchase, but it will wait for approval before the stock is "
            "added.");
        if (adds) {
            EXPECT_EQ(asked[0].title,
                      QStringLiteral("Save this purchase and add the goods to stock?"));
            EXPECT_EQ(asked[0].confirmLabel, QStringLiteral("Save and add to stock"));
            EXPECT_FALSE(asked[0].message.contains(waits));
        } else {
            EXPECT_EQ(asked[0].title, QStringLiteral("Save purchase"));
            // When the purchase has to wait, the title may not mention stock at all, as that would
            // promise what has not happened yet.
            EXPECT_FALSE(asked[0].title.contains(QStringLiteral("stock")));
            EXPECT_EQ(asked[0].confirmLabel, QStringLiteral("Save purchase"));
            EXPECT_TRUE(asked[0].message.startsWith(QStringLiteral("Total: TSh 3,000\n")));
            // The warning closes the message after an empty line, in the same words that the other
            // pass must not contain.
            EXPECT_TRUE(asked[0].message.endsWith(QStringLiteral("\n\n") + waits));
        }
        EXPECT_TRUE(posts().empty());
        // The responder refers to this pass's local list, so it has to go before the list does.
        Dialogs::clearTestResponder();
        nav->pop();
        // Widgets released with deleteLater are destroyed now and not at some later turn of the
        // event loop, so a lookup by key in the next pass cannot find the closed screen's widgets.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The terms card stands within the window beside the lines, whatever the
// length of a supplier's name or the way of paying, and never brings a
// sideways scroll bar.
TEST_F(QuickPurchaseTest, TheTermsCardKeepsWithinTheWindowWithoutASidewaysScrollBar) {
    testing::AppliedLook look;
    look.use(false);
    QuickPurchaseScreen* screen = open();
    PurchaseTerms& terms = *st(screen).terms;
    // A name far wider than the card: it has to be wrapped or cut, not push the card wider than
    // its column.
    terms.options["suppliers"] =
        Json::array({Json{{"id", 77},
                          {"name",
                           "Kilimanjaro Wholesale Distributors and General Suppliers "
                           "of Dar es Salaam Limited"}}});
    terms.supplierId = 77;
    // A user who may not pay sees the accounting note; a long shop name.
    terms.options["can_pay"] = false;
    terms.options["shops"] = Json::array(
        {Json{{"id", 1}, {"name", "Duka Kuu - Kariakoo Market Street opposite the bus stand"}}});
    terms.shopId = 1;
    // Each status can show other fields in the form, so the width is measured for all three.
    for (const char* status : {"paid", "partial", "credit"}) {
        SCOPED_TRACE(status);
        terms.status = QString::fromLatin1(status);
        screen->buildView();
        auto* head = waitFor<QWidget>(QStringLiteral("terms-head"), screen);
        ASSERT_NE(head, nullptr);
        // Unfolded, the whole form shows.
        if (!requireByKey<QWidget>(QStringLiteral("terms-form"), screen)->isVisible()) {
            // The head toggles the form, so it is pressed only when the form is folded; pressing
            // it when open would hide what is to be measured.
            click(head);
            QTest::qWait(20);
        }
        ASSERT_TRUE(requireByKey<QWidget>(QStringLiteral("terms-form"), screen)->isVisible());
        // Lets the layout settle, as sizes read straight after a rebuild may still be the old
        // ones.
        QTest::qWait(30);
        auto* side = requireByKey<QScrollArea>(QStringLiteral("purchase-terms-scroll"), screen);
        EXPECT_FALSE(side->horizontalScrollBar()->isVisible());
        // A hidden bar alone would prove little, since the content can be too wide with the bar
        // switched off. A maximum of 0 means there is nothing to scroll to.
        EXPECT_EQ(side->horizontalScrollBar()->maximum(), 0);
        QWidget* card = side->widget();
        ASSERT_NE(card, nullptr);
        EXPECT_LE(card->width(), side->viewport()->width());
        // The right edge of the column in the window's coordinates. The point lies just past the
        // last pixel, so being equal to the window's width still fits.
        const QPoint right = side->mapTo(window.get(), QPoint(side->width(), 0));
        EXPECT_LE(right.x(), window->width());
    }
}

}  // namespace
}  // namespace norix
