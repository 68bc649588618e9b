// The read-only expiry list, the purchase prices form and the reorder draft,
// against the demo shop.
#include <gtest/gtest.h>

#include <QComboBox>
#include <thread>

#include "app/screens/stock/expiry_screen.h"
#include "app/screens/stock/purchase_prices_screen.h"
#include "app/screens/stock/reorder_screen.h"
#include "app/screens/stock/stock_parts.h"
#include "app/services/app_theme.h"
#include "app/services/lang.h"
#include "app/services/session.h"
#include "tests/widgets/stock/stock_views.h"

namespace norix {
namespace {

using namespace std::chrono_literals;
using testing::awaitTask;

// Opens the expiry screen and hands it over once a report or an error has arrived, so tests of a
// failed load can use the same helper.
class ExpiryTest : public testing::StockViewTest {
  protected:
    ExpiryScreen* openLoaded() {
        auto* screen = open(new ExpiryScreen());
        // The macro leaves its function with a plain return on failure, which a function returning
        // a pointer cannot contain. The lambda takes that return, so after a timeout the screen is
        // still handed back, just not loaded.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(screen->state().report || screen->state().error, 5000); }();
        return screen;
    }
};

TEST_F(ExpiryTest, ListsBatchesWithTheirClassAndTheValueAtRisk) {
    auto* screen = openLoaded();
    const auto req = requestsTo("GET", "/expiry");
    ASSERT_EQ(req.size(), 1u);
    EXPECT_EQ(req[0].queryValue("days"), "90");
    EXPECT_EQ(text(QStringLiteral("expiry-risk")), "Value at risk: TSh 226,000");
    stock::CardList* list = screen->list();
    ASSERT_EQ(list->rows(), 4);
    // Rows are looked up by a key made of an id and the expiry class. A batch put in the wrong
    // class is therefore not found under its key, and the order of the list is left untested.
    const auto water = list->contentOf(list->rowOf("expiry-3-expired"));
    EXPECT_EQ(water.icon->second, stock::red());
    EXPECT_TRUE(water.lines.at(1).first.endsWith("expired 3 days ago"));
    EXPECT_EQ(water.trailing.at(0), "24");
    EXPECT_EQ(water.trailing.at(1), "TSh 12,000");
    const auto sugar = list->contentOf(list->rowOf("expiry-1-d30"));
    EXPECT_EQ(sugar.icon->second, stock::orange());
    EXPECT_TRUE(sugar.lines.at(1).first.endsWith("12 days"));
    const auto oil = list->contentOf(list->rowOf("expiry-4-d60"));
    EXPECT_EQ(oil.lines.at(0).first, QString::fromUtf8("Tawi la Mwenge · "));  // no batch
    // A quantity with a fraction keeps it, while the whole quantity of the water row above reads
    // "24" without decimals.
    EXPECT_EQ(list->contentOf(list->rowOf("expiry-2-d90")).trailing.at(0), "12.5");
}

TEST_F(ExpiryTest, ThirtyDaysAsksAgainAndShowsTheShorterList) {
    auto* screen = openLoaded();
    auto* picker = key<QComboBox>(QStringLiteral("expiry-days"));
    EXPECT_EQ(picker->currentText(), "90 days");
    // Setting the index from code does not emit activated, which Qt keeps for a choice made by the
    // user. The signal is emitted by hand so that the screen asks again.
    picker->setCurrentIndex(0);
    emit picker->activated(0);
    QTRY_COMPARE(requestsTo("GET", "/expiry").size(), 2u);
    EXPECT_EQ(requestsTo("GET", "/expiry").back().queryValue("days"), "30");
    // The request is recorded before its answer has reached the screen, so the row count needs a
    // wait of its own.
    QTRY_COMPARE(screen->list()->rows(), 2);
    EXPECT_EQ(screen->state().days, 30);
}

TEST_F(ExpiryTest, AnEmptyListKeepsThePickerAndAFailureOffersTryAgain) {
    // The reply carries no total, and the risk line must still read TSh 0 instead of staying
    // blank.
    backend.answerJson("GET", "/expiry", 200, {{"rows", Json::array()}});
    openLoaded();
    EXPECT_EQ(text(QStringLiteral("expiry-empty")), "Nothing is expiring in this period.");
    EXPECT_TRUE(shown(QStringLiteral("expiry-days")));
    EXPECT_EQ(text(QStringLiteral("expiry-risk")), "Value at risk: TSh 0");

    backend.answer("GET", "/expiry", Answer::dropped());
    auto* again = open(new ExpiryScreen());
    QTRY_VERIFY_WITH_TIMEOUT(again->state().error.has_value(), 5000);
    EXPECT_EQ(text(QStringLiteral("expiry-failure-error")),
              "Could not load. Check the internet connection and try again.");
    // Mounting the shop again puts its own handlers back over the dropped answer, so the retry can
    // succeed.
    shop->mount(backend);
    click(QStringLiteral("expiry-failure-retry"));
    QTRY_VERIFY(again->list() != nullptr);
}

// Helpers for the price form. Typed text is held in the screen's state by product id, apart from
// the rows on show, and most tests here check what happens to that text when a search or a save
// comes between.
class PricesTest : public testing::StockViewTest {
  protected:
    PurchasePricesScreen* openLoaded() {
        auto* screen = open(new PurchasePricesScreen());
        [&] { QTRY_VERIFY_WITH_TIMEOUT(!screen->state().loading, 5000); }();
        return screen;
    }
    // Setting the text alone is not taken as a search. The Return key starts it, and the helper
    // comes back when loading is over, so the next line can read the new rows.
    void search(PurchasePricesScreen* screen, const char* typed) {
        auto* box = key<QLineEdit>(QStringLiteral("prices-search"));
        box->setText(QString::fromUtf8(typed));
        QTest::keyClick(box, Qt::Key_Return);
        QTRY_VERIFY(!screen->state().loading);
    }
    // The product must be in the list on show, because the text is typed into its row. Search for
    // it first if an earlier search has hidden it.
    void type(PurchasePricesScreen* screen, int id, const char* price) {
        typeIn(screen->list(), QStringLiteral("price-%1").arg(id), QString::fromUtf8(price));
    }
};

TEST_F(PricesTest, PricesTypedAcrossSearchesAreSavedTogether) {
    auto* screen = openLoaded();
    EXPECT_EQ(screen->list()->rows(), 3);
    EXPECT_TRUE(
        text(QStringLiteral("prices-note")).startsWith("3 products have no purchase price."));
    type(screen, 2, "1,500");
    // Not a number, so this price must be left out of the save without blocking the others.
    type(screen, 4, "12abc");
    search(screen, "sabuni");
    ASSERT_EQ(screen->list()->rows(), 1);
    type(screen, 5, " 800 ");
    search(screen, "nothing like it");
    EXPECT_EQ(text(QStringLiteral("prices-empty")), "No product matches the search.");
    EXPECT_TRUE(shown(QStringLiteral("prices-save")));  // typed prices are still to be saved
    click(QStringLiteral("prices-save"));
    QTRY_COMPARE(requestsTo("POST", "/products/purchase-prices").size(), 1u);
    // The body is compared as text, which fixes the order and the number format too. "1,500" loses
    // its comma and becomes 1500.0, " 800 " loses its spaces and becomes 800.0, and product 4 is
    // absent. Product 2 was typed before two searches and is still sent.
    EXPECT_EQ(requestsTo("POST", "/products/purchase-prices")[0].json().dump(),
              R"({"prices":[{"id":2,"purchase_price":1500.0},{"id":5,"purchase_price":800.0}]})");
    QTRY_COMPARE(barText(), QStringLiteral("Saved 2 purchase prices."));
    EXPECT_EQ(shop->purchasePriceOf(2), 1500.0);
    // A saved price is cleared from the typed ones, so a later save does not send it again.
    EXPECT_TRUE(screen->state().prices.value(2).isEmpty());
    EXPECT_EQ(screen->state().prices.value(4), "12abc");  // left out, so kept
}

TEST_F(PricesTest, NothingAboveZeroSendsNothing) {
    auto* screen = openLoaded();
    // Zero is a number but not a usable price. With nothing else typed no request is made, so the
    // message can be checked without a wait.
    type(screen, 2, "0");
    click(QStringLiteral("prices-save"));
    EXPECT_EQ(barText(), "Type at least one purchase price, then press Save.");
    EXPECT_TRUE(requestsTo("POST", "/products/purchase-prices").empty());
}

TEST_F(PricesTest, APriceTypedDuringTheSaveIsKept) {
    auto* screen = openLoaded();
    // The shop's own handler is fetched before it is replaced, then called from the replacement.
    // The save is thus really carried out, but 400 ms late, which leaves time to type while it is
    // under way.
    RouteHandler real = shop->stockHandler("POST", "/products/purchase-prices");
    backend.handle("POST", "/products/purchase-prices", [real](const RecordedRequest& r) {
        std::this_thread::sleep_for(400ms);
        return real(r);
    });
    type(screen, 2, "1000");
    click(QStringLiteral("prices-save"));
    QTRY_VERIFY(screen->state().saving);
    EXPECT_FALSE(key<QAbstractButton>(QStringLiteral("prices-save"))->isEnabled());
    type(screen, 4, "6000");
    // Product 2 was sent as 1000 and now reads 1100. The finished save may clear a price only if
    // it is still the one sent, otherwise this newer text would be lost.
    type(screen, 2, "1100");
    QTRY_VERIFY_WITH_TIMEOUT(!screen->state().saving, 5000);
    EXPECT_EQ(screen->state().prices.value(4), "6000");
    EXPECT_EQ(screen->state().prices.value(2), "1100");
}

TEST_F(PricesTest, ASaveEndingAfterTheScreenWasLeftStillReports) {
    // A screen under it, so that leaving it takes it off the window.
    nav->push(new QWidget());
    auto* screen = openLoaded();
    RouteHandler real = shop->stockHandler("POST", "/products/purchase-prices");
    backend.handle("POST", "/products/purchase-prices", [real](const RecordedRequest& r) {
        std::this_thread::sleep_for(400ms);
        return real(r);
    });
    type(screen, 2, "1000");
    click(QStringLiteral("prices-save"));
    // The pop must come after the save has begun, or the test would leave the screen with nothing
    // under way.
    QTRY_VERIFY(screen->state().saving);
    nav->pop();
    // After the pop the screen is compared by address and not read, so the test does not depend on
    // the widget still existing.
    ASSERT_NE(nav->currentScreen(), screen);
    QTRY_COMPARE_WITH_TIMEOUT(barText(), QStringLiteral("Saved 1 purchase prices."), 5000);
    EXPECT_EQ(shop->purchasePriceOf(2), 1000.0);
}

TEST_F(PricesTest, AFailedSaveKeepsEverything) {
    auto* screen = openLoaded();
    // Set after loading, so that just the save fails. The typed price stays and the button is
    // enabled again, ready for another try.
    backend.answer("POST", "/products/purchase-prices", Answer::dropped());
    type(screen, 2, "1000");
    click(QStringLiteral("prices-save"));
    QTRY_COMPARE(barText(),
                 QStringLiteral("Could not save. Check the internet connection and try again."));
    EXPECT_EQ(screen->state().prices.value(2), "1000");
    EXPECT_TRUE(key<QAbstractButton>(QStringLiteral("prices-save"))->isEnabled());
}

TEST_F(PricesTest, NoMissingPricesSaysProfitIsComplete) {
    // An empty list has two meanings. Here no product lacks a price, so the text says profit is
    // complete, while a search without a match gets a different message.
    backend.answerJson("GET", "/products/missing-costs", 200, {{"missing", 0}});
    openLoaded();
    EXPECT_EQ(text(QStringLiteral("prices-empty")),
              "Every product has a purchase price. Profit is complete.");
    EXPECT_FALSE(shown(QStringLiteral("prices-save")));
}

// Helpers for the reorder draft. No supplier is chosen when the screen opens, so a test that
// expects a draft to be sent must call pick first.
class ReorderTest : public testing::StockViewTest {
  protected:
    ReorderScreen* openLoaded() {
        auto* screen = open(new ReorderScreen());
        [&] { QTRY_VERIFY_WITH_TIMEOUT(!screen->state().loading, 5000); }();
        return screen;
    }
    // Takes a position in the box, not a supplier id: position 1 is the supplier with id 2 in the
    // draft test. The signal is emitted by hand, as setting the index does not emit it.
    void pick(int index) {
        auto* box = key<QComboBox>(QStringLiteral("reorder-supplier"));
        box->setCurrentIndex(index);
        emit box->activated(index);
    }
};

TEST_F(ReorderTest, TicksShortCoverAndDraftsOnceWithItsPoNumber) {
    // The screen closes itself after a successful draft. This widget lies under it, so its return
    // to the top shows that the screen has gone.
    auto* base = new QWidget();
    nav->push(base);
    auto* screen = openLoaded();
    stock::CardList* list = screen->list();
    ASSERT_NE(list, nullptr);
    // Soap: 8 on hand selling 2 a day, 4 days left: ticked.
    EXPECT_TRUE(*list->contentOf(list->rowOf("reorder-5")).ticked);
    EXPECT_TRUE(list->contentOf(list->rowOf("reorder-5"))
                    .lines.at(0)
                    .first.startsWith(QString::fromUtf8("On hand: 8 · Sells a day: ")));
    typeIn(list, QStringLiteral("reorder-5"), QStringLiteral("1,000"));
    pick(1);
    click(QStringLiteral("reorder-go"));
    QTRY_VERIFY(nav->currentScreen() == base);
    const auto drafts = requestsTo("POST", "/reorder/draft");
    ASSERT_EQ(drafts.size(), 1u);
    const Json body = drafts[0].json();
    EXPECT_EQ(body["supplier_id"], 2);
    Json soap;
    // Other ticked products may be in the draft as well, so soap is picked out by id. If it is
    // missing, the value stays null and the quantity check fails.
    for (const Json& r : body["rows"])
        if (r["product_id"] == 5) soap = r;
    EXPECT_EQ(soap["qty"].dump(), "1000.0");
    EXPECT_TRUE(barText().startsWith("Draft purchase created: PO-"));
    EXPECT_EQ(shop->draftCount(), 1u);
}

TEST_F(ReorderTest, ADraftIsStoppedOnAnUnusableQuantityOrMissingChoice) {
    auto* screen = openLoaded();
    stock::CardList* list = screen->list();
    // The quantities are still the suggested ones here, so the missing supplier is the sole reason
    // to stop.
    click(QStringLiteral("reorder-go"));
    EXPECT_EQ(text(QStringLiteral("reorder-error")), "Choose supplier");
    // Empty, not a number, zero and negative must all give the same message, naming the product so
    // the user can find the row.
    for (const char* bad : {"", "many", "0", "-2"}) {
        typeIn(list, QStringLiteral("reorder-5"), QString::fromUtf8(bad));
        pick(0);
        click(QStringLiteral("reorder-go"));
        EXPECT_EQ(text(QStringLiteral("reorder-error")),
                  "Type a quantity above 0 for: Sabuni ya kufulia")
            << bad;
    }
    // Untick everything: nothing to draft.
    for (int i = 0; i < list->rows(); ++i)
        if (*list->contentOf(i).ticked) pressTick(list, list->contentOf(i).key);
    for (int i = 0; i < list->rows(); ++i) EXPECT_FALSE(*list->contentOf(i).ticked) << i;
    // Soap still holds "-2" from the loop above. The message is about ticks and not about that
    // quantity, so an unticked row's quantity does not stop the draft.
    click(QStringLiteral("reorder-go"));
    EXPECT_EQ(text(QStringLiteral("reorder-error")), "Tick at least one product.");
    EXPECT_TRUE(requestsTo("POST", "/reorder/draft").empty());
}

TEST_F(ReorderTest, ADraftNotSentSaysSoAndARetryKeepsTheToken) {
    auto* screen = openLoaded();
    backend.answerSequence("POST", "/reorder/draft",
                           {Answer::dropped(), Answer::dropped(), Answer::dropped(),
                            Answer::json(422, Json{{"message", "Supplier is on hold."}})});
    pick(0);
    click(QStringLiteral("reorder-go"));
    QTRY_VERIFY_WITH_TIMEOUT(!screen->state().busy && screen->state().error, 5000);
    EXPECT_EQ(text(QStringLiteral("reorder-error")),
              "Could not save. Check the internet connection and try again.");
    // Replaces what is left of the sequence, so the next press is refused with the server's own
    // message.
    backend.answerJson("POST", "/reorder/draft", 422, {{"message", "Supplier is on hold."}});
    click(QStringLiteral("reorder-go"));
    QTRY_COMPARE(text(QStringLiteral("reorder-error")), QStringLiteral("Supplier is on hold."));
    const auto drafts = requestsTo("POST", "/reorder/draft");
    // A lower bound, because the test does not fix how many posts a single press makes.
    ASSERT_GE(drafts.size(), 2u);
    // The first and the last post carry one token, which marks them as the same draft. A new token
    // on retry could give two drafts if the first had arrived and just its reply was lost.
    EXPECT_EQ(drafts.front().json()["token"], drafts.back().json()["token"]);
}

TEST_F(ReorderTest, ADraftEndingAfterTheScreenWasLeftStillReports) {
    // A screen under it, so that leaving it takes it off the window.
    nav->push(new QWidget());
    // Success and refusal must both be reported after leaving, the refusal as an error bar.
    for (const bool refused : {false, true}) {
        Answer late = refused ? Answer::json(422, Json{{"message", "Supplier is on hold."}})
                              : Answer::json(201, Json{{"po_no", "PO-00077"}});
        late.delayMs = 400;
        backend.answer("POST", "/reorder/draft", late);
        auto* screen = openLoaded();
        pick(0);
        click(QStringLiteral("reorder-go"));
        QTRY_VERIFY(screen->state().busy);
        nav->pop();
        ASSERT_NE(nav->currentScreen(), screen);
        QTRY_COMPARE_WITH_TIMEOUT(barText(),
                                  refused ? QStringLiteral("Supplier is on hold.")
                                          : QStringLiteral("Draft purchase created: PO-00077"),
                                  5000);
        EXPECT_EQ(bar()->isError(), refused);
        MessageBarHost* host = MessageBarHost::forWindow(window.get());
        // Clears the bars of this round, so the next round cannot read an old message. The limit
        // of ten keeps the loop from running forever if a bar stays.
        for (int i = 0; i < 10 && host->currentBar(); ++i) host->dismissCurrent();
    }
}

TEST_F(ReorderTest, AViewerSeesSuggestionsWithoutTheDraft) {
    // The session is saved before the screen opens, with the right to view purchases and no other.
    awaitTask(Session::save(Json{{"id", 1}, {"tenant_id", 1}, {"permissions", {"purchase.view"}}}));
    auto* screen = openLoaded();
    EXPECT_GT(screen->list()->rows(), 0);
    // The controls must not exist at all, which is stricter than being hidden.
    EXPECT_EQ(findByKey<QWidget>(QStringLiteral("reorder-go"), window.get()), nullptr);
    EXPECT_EQ(findByKey<QWidget>(QStringLiteral("reorder-supplier"), window.get()), nullptr);
}

}  // namespace
}  // namespace norix
