// The sales history through the real screen, against the test back-end.
#include "app/screens/records/sales_screen.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>

#include "app/screens/placeholder_screens.h"
#include "app/screens/records/new_return_dialog.h"
#include "app/screens/records/returns_screen.h"
#include "app/screens/selling/pos_screen.h"
#include "app/services/selling/cart_store.h"
#include "tests/support/applied_look.h"
#include "tests/support/screenshot.h"
#include "tests/widgets/records/records_views.h"

namespace norix {
namespace {

using testing::awaitTask;

// Four sales, one for each path: a paid cash sale, a credit sale with a balance, a quotation and a
// void sale. Numbers come both as text and as numbers, some items have no total, and the last has
// nothing but an id and a name.
Json invoices() {
    return parseJson(std::string_view(R"([
      {"id":1,"invoice_number":"INV-001","created_at":"2025-03-07T09:05:00Z","customer_name":null,
       "invoice_type":"cash","status":"paid","total":5000,"tax":762.71,"balance_due":0,
       "items":[{"id":11,"product_id":4,"name":"Maziwa 1L","qty":"2.5","unit":"L","unit_price":2000,
                 "uom_id":2,"total":5000}]},
      {"id":2,"invoice_number":"INV-002","created_at":"2025-03-07T10:00:00Z","customer_name":"Juma Traders",
       "invoice_type":"credit","status":"pending","total":120000,"tax":18305,"balance_due":70000,
       "items":[{"id":21,"product_id":5,"name":"Sukari 50kg","qty":2,"unit":"bag","unit_price":60000}]},
      {"id":3,"invoice_number":"Q-003","created_at":"2025-03-08T08:00:00Z","customer_name":"Neema Shop",
       "invoice_type":"proforma","status":"pending","total":36000,"tax":5491.53,"valid_until":"2025-04-01",
       "converted":false,
       "items":[{"id":31,"product_id":6,"name":"Soda 24x300ml","qty":3,"unit":"Box","unit_price":"12000",
                 "uom_id":9}]},
      {"id":4,"invoice_number":"INV-004","created_at":"2025-03-08T11:00:00Z","customer_name":"Baraka",
       "invoice_type":"cash","status":"void","total":2000,"tax":305,"items":[{"id":41,"name":"Gum"}]}
    ])"))
        .value();
}

// Stands in for the filtering the server does when it is asked for one type.
Json only(const char* type) {
    Json rows = Json::array();
    for (const Json& r : invoices())
        if (r["invoice_type"] == type) rows.push_back(r);
    return rows;
}

// Opens the sales screen on a list that answers by its type query, then works through chips, rows
// and dialogs. What is shown is read from the screen's state, and reloads are told apart by
// counting list requests.
class SalesScreenTest : public testing::RecordsViewTest {
  protected:
    // The delay applies to the full list alone; quotations are answered at once. This lets a newer
    // load overtake an older one.
    void answerList(int delayMs = 0) {
        Answer all = Answer::json(200, {{"data", invoices()}});
        all.delayMs = delayMs;
        // The answer is captured by value, because the handler is called after this function has
        // returned.
        backend.handle("GET", "/pos/invoices", [all](const RecordedRequest& r) {
            if (r.queryValue("type") == "proforma")
                return Answer::json(200, {{"data", only("proforma")}});
            return all;
        });
    }
    SalesScreen* openLoaded() {
        auto* screen = open(new SalesScreen());
        // Waits for the load to end, whether well or badly, so the tests of failed loads can use
        // it too.
        [&] { QTRY_VERIFY(!screen->state().loading); }();
        return screen;
    }
    QStringList shownNumbers(SalesScreen* screen) {
        QStringList out;
        // The state's visible rows, after the chip filter and in list order, including any that
        // are scrolled out of view.
        for (const Json& r : screen->state().visibleInvoices()) out << toText(r, "invoice_number");
        return out;
    }
    void press(const char* key, QWidget* root = nullptr) {
        QTest::mouseClick(requireByKey<QPushButton>(QString::fromLatin1(key), root),
                          Qt::LeftButton);
    }
    QDialog* openDetails(SalesScreen* screen, const char* key) {
        const QModelIndex row = screen->rowOf(QString::fromLatin1(key));
        EXPECT_TRUE(row.isValid()) << key;
        // The row's rectangle is in viewport coordinates, which is what clickAt expects.
        clickAt(screen->list(), screen->list()->visualRect(row).center());
        QDialog* dialog = nullptr;
        [&] {
            // If no dialog comes up in time the result is null, so a caller that goes on to use it
            // should check.
            QTRY_VERIFY((dialog = findByKey<QDialog>(QStringLiteral("invoice-details"))) !=
                        nullptr);
        }();
        return dialog;
    }
    std::size_t invoiceGets() { return backend.requestsTo("GET", "/pos/invoices").size(); }
};

// All, Cash and Credit are cut from one loaded list. Quotations are asked for by type, so the
// screen then holds nothing else, and going back to another chip needs the full list again. The
// request count goes 1, 2, 3, 4 along the way.
TEST_F(SalesScreenTest, ChipsFilterAndReloadOnlyAroundQuotations) {
    signInWith({"sales.view"});
    answerList();
    auto* screen = openLoaded();
    EXPECT_EQ(shownNumbers(screen), (QStringList{"INV-001", "INV-002", "Q-003", "INV-004"}));
    ASSERT_EQ(invoiceGets(), 1u);
    EXPECT_FALSE(backend.requestsTo("GET", "/pos/invoices")[0].hasQuery("type"));

    press("sales-filter-cash");
    // INV-004 is void but still a cash sale, so the chip keeps it.
    EXPECT_EQ(shownNumbers(screen), (QStringList{"INV-001", "INV-004"}));
    press("sales-filter-credit");
    EXPECT_EQ(shownNumbers(screen), (QStringList{"INV-002"}));
    EXPECT_EQ(invoiceGets(), 1u);  // switching among All/Cash/Credit sends nothing

    press("sales-filter-proforma");
    // Waiting for the count first makes sure that the load seen to end is the new one and not the
    // one before.
    QTRY_COMPARE(invoiceGets(), 2u);
    QTRY_VERIFY(!screen->state().loading);
    EXPECT_EQ(backend.requestsTo("GET", "/pos/invoices")[1].queryValue("type"), "proforma");
    EXPECT_EQ(shownNumbers(screen), (QStringList{"Q-003"}));
    press("sales-filter-proforma");  // again: always reloads
    QTRY_COMPARE(invoiceGets(), 3u);
    QTRY_VERIFY(!screen->state().loading);

    press("sales-filter-cash");
    QTRY_COMPARE(invoiceGets(), 4u);
    QTRY_VERIFY(!screen->state().loading);
    EXPECT_FALSE(backend.requestsTo("GET", "/pos/invoices")[3].hasQuery("type"));
    EXPECT_EQ(shownNumbers(screen), (QStringList{"INV-001", "INV-004"}));
}

// The face of a widget as drawn in its window, inside its left edge.
QColor faceOf(QWidget* w) {
    // The whole window is grabbed, not the widget alone, so the colour is the one that results
    // with everything behind it drawn.
    const QImage whole = w->window()->grab().toImage();
    const QPoint at = w->mapTo(w->window(), QPoint(14, w->height() / 2));
    return whole.pixelColor(at);
}

TEST_F(SalesScreenTest, TheChosenFilterChipIsFilledAndTheOthersAreNot) {
    testing::AppliedLook look;
    look.use(false);
    signInWith({"sales.view"});
    answerList();
    auto* screen = openLoaded();
    QTest::qWait(20);
    const auto filled = [](const char* key) {
        // An exact match is possible because the point is in the flat part of the chip, left of
        // its text.
        return faceOf(requireByKey<QPushButton>(QString::fromLatin1(key))) == AppTheme::primary();
    };
    EXPECT_TRUE(filled("sales-filter-all"));
    EXPECT_FALSE(filled("sales-filter-cash"));
    EXPECT_FALSE(filled("sales-filter-credit"));
    EXPECT_FALSE(filled("sales-filter-proforma"));
    press("sales-filter-credit");
    // Gives the chips time to repaint before the next grab.
    QTest::qWait(20);
    EXPECT_TRUE(filled("sales-filter-credit"));
    EXPECT_FALSE(filled("sales-filter-all"));
    (void)screen;
}

TEST_F(SalesScreenTest, ALongListScrollsOnlyUpAndDownItsRowsWithinTheWindow) {
    testing::AppliedLook look;
    look.use(false);
    signInWith({"sales.view"});
    Json many = Json::array();
    // Forty rows are more than a window 720 high can show, so the list has to scroll. Each copy
    // gets its own id and number, from 100 to 139.
    for (int i = 0; i < 40; ++i) {
        Json row = invoices()[0];
        row["id"] = 100 + i;
        row["invoice_number"] = "INV-" + std::to_string(100 + i);
        many.push_back(row);
    }
    backend.handle("GET", "/pos/invoices", [many](const RecordedRequest&) {
        return Answer::json(200, {{"data", many}});
    });
    auto* screen = openLoaded();
    QListView* list = screen->list();
    ASSERT_NE(list, nullptr);
    QTRY_VERIFY(list->verticalScrollBar()->isVisible());
    QTest::qWait(20);
    EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
    // A bar can be hidden while there is still something to scroll to; a maximum of 0 shows there
    // is nothing.
    EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0);
    const QRect first = list->visualRect(list->model()->index(0, 0));
    // The vertical bar takes its width from the viewport, and the rows must fit in what is left.
    EXPECT_LE(first.right(), list->viewport()->width());
}

TEST_F(SalesScreenTest, AnOlderLoadEndingLastNeverFillsTheNewerFilter) {
    signInWith({"sales.view"});
    answerList(800);  // the full list is slow
    // Opened without waiting for the load, because the filter has to change while the first answer
    // is still out.
    auto* screen = open(new SalesScreen());
    // The slow request must have left before the filter changes, or there would be no older load
    // to end last.
    QTRY_COMPARE(invoiceGets(), 1u);
    screen->chooseFilter(QStringLiteral("proforma"));
    QTRY_VERIFY(!screen->state().loading);
    EXPECT_EQ(shownNumbers(screen), (QStringList{"Q-003"}));
    // 1100 ms is well past the 800 ms of the full list.
    QTest::qWait(1100);  // the slow "All" answer has arrived by now
    // Looks at the loaded rows, not the visible ones: the chip would hide the other three sales
    // even if the old answer had got in. One row means it was dropped.
    EXPECT_EQ(screen->state().invoices.size(), 1u);
    EXPECT_EQ(shownNumbers(screen), (QStringList{"Q-003"}));
}

TEST_F(SalesScreenTest, FailedLoadsShowTheirTextAndKeepTheSession) {
    signInWith({"sales.view"});
    const struct {
        Answer answer;
        const char* text;
    } cases[] = {
        {Answer::json(200, {{"data", "nope"}, {"message", "Shop closed"}}), "Shop closed"},
        {Answer::json(200, {{"data", nullptr}}), "Could not load sales"},
        {Answer::json(401, {{"message", "Unauthenticated."}}), "Unauthenticated."},
    };
    for (const auto& c : cases) {
        backend.answer("GET", "/pos/invoices", c.answer);
        auto* screen = openLoaded();
        auto* error = requireByKey<QLabel>(QStringLiteral("sales-error"), screen);
        EXPECT_EQ(error->text(), QString::fromLatin1(c.text));
        nav->pop();
    }
    // A body that is not JSON counts as a failure despite the 200. Its wording is left open here.
    backend.answer("GET", "/pos/invoices", Answer::text(200, "<html>"));
    auto* screen = openLoaded();
    EXPECT_TRUE(screen->state().error.has_value());
    // A 401 here ends nothing: the token is still held.
    EXPECT_TRUE(awaitTask(ApiService::getToken()).has_value());
}

TEST_F(SalesScreenTest, HostileRecordsShowLiterallyAndNeverCrash) {
    signInWith({"sales.view", "sales.checkout", "returns.create"});
    // Between them: markup in names, items that are null or hold no maps, an id given as text,
    // amounts that are huge or not numbers, and a list with a 7 and a null among its rows.
    const char* bodies[] = {
        R"([{"id":1,"invoice_number":"<b>X</b>","customer_name":"<i>y</i>","items":null}])",
        R"([{"id":"2","invoice_type":"proforma","items":[null]}])",
        R"([{"id":3,"invoice_type":"cash","items":["x"],"total":"1e15","tax":"abc"}])",
        R"([{"id":4,"total":1e15,"balance_due":"1e15","items":[{"qty":"x","unit_price":{}}]}, 7, null])",
    };
    for (const char* body : bodies) {
        backend.answerJson("GET", "/pos/invoices", 200,
                           {{"data", parseJson(std::string_view(body)).value()}});
        auto* screen = openLoaded();
        // Paints the screen, so the drawing code meets these values as well as the loading code.
        screen->grab();
        const Json first = screen->state().invoices[0];
        // toText gives the same key for an id sent as a number or as text, so "2" is found as
        // invoice-2.
        QDialog* dialog =
            openDetails(screen, ("invoice-" + toText(first, "id").toStdString()).c_str());
        ASSERT_NE(dialog, nullptr);
        // The second record is a quotation and the user may sell, but it has no usable item to put
        // into a sale.
        EXPECT_EQ(findByKey<QPushButton>(QStringLiteral("invoice-make-sale"), dialog), nullptr);
        if (toText(first, "invoice_number") == "<b>X</b>") {
            auto* title = requireByKey<QLabel>(QStringLiteral("invoice-title"), dialog);
            // With Qt's automatic format the label could take the markup for rich text.
            EXPECT_EQ(title->textFormat(), Qt::PlainText);
            EXPECT_EQ(title->text(), "Invoice #<b>X</b>");
        }
        press("invoice-close", dialog);
        // The next round looks for a dialog by the same key, so this one must be gone first.
        QTRY_VERIFY(findByKey<QDialog>(QStringLiteral("invoice-details")) == nullptr);
        nav->pop();
    }
}

TEST_F(SalesScreenTest, DetailsOfACreditSaleAndAQuotation) {
    signInWith({"sales.view", "sales.checkout", "returns.create"});
    answerList();
    auto* screen = openLoaded();
    auto* returns = requireByKey<QToolButton>(QStringLiteral("sales-returns"), screen);
    EXPECT_EQ(returns->toolTip(), "Returns");
    // A missing or unreadable icon gives a null pixmap, and the button would look blank.
    EXPECT_FALSE(returns->icon().pixmap(24).isNull());
    EXPECT_FALSE(requireByKey<QToolButton>(QStringLiteral("sales-refresh"), screen)
                     ->icon()
                     .pixmap(24)
                     .isNull());
    QDialog* credit = openDetails(screen, "invoice-2");
    EXPECT_EQ(requireByKey<QLabel>(QStringLiteral("invoice-balance"), credit)->text(),
              "Balance due: TSh 70,000");
    // This item carries no total, so it is worked out: 2 x 60,000 = 120,000.
    EXPECT_EQ(requireByKey<QLabel>(QStringLiteral("invoice-item-0"), credit)->text(),
              "Sukari 50kg  x2 bag  =  TSh 120,000");
    // A sale can be returned but not made into a sale; for the quotation below it is the other way
    // round.
    EXPECT_NE(findByKey<QPushButton>(QStringLiteral("invoice-return"), credit), nullptr);
    EXPECT_EQ(findByKey<QPushButton>(QStringLiteral("invoice-make-sale"), credit), nullptr);
    press("invoice-close", credit);
    QTRY_VERIFY(findByKey<QDialog>(QStringLiteral("invoice-details")) == nullptr);

    QDialog* quote = openDetails(screen, "invoice-3");
    EXPECT_EQ(requireByKey<QLabel>(QStringLiteral("invoice-valid-until"), quote)->text(),
              "Valid until 2025-04-01");
    EXPECT_EQ(findByKey<QLabel>(QStringLiteral("invoice-balance"), quote), nullptr);
    EXPECT_EQ(findByKey<QPushButton>(QStringLiteral("invoice-return"), quote), nullptr);
    EXPECT_NE(findByKey<QPushButton>(QStringLiteral("invoice-make-sale"), quote), nullptr);
    saveScreenshot(window.get(), QStringLiteral("sales-history"));
    saveScreenshot(quote, QStringLiteral("sales-history-quotation"));
    press("invoice-close", quote);
}

TEST_F(SalesScreenTest, AQuotationBecomesTheTillsSaleAndTheListReloadsAfter) {
    signInWith({"sales.view", "sales.checkout"});
    answerList();
    CartStore::clear();
    // The till starts with another line and a customer, to show which of the two the quotation
    // replaces.
    CartStore::items().push_back(
        Json{{"product_id", 99}, {"name", "Old"}, {"price", 1.0}, {"qty", 1.0}});
    CartStore::customerId() = 55;
    auto* screen = openLoaded();
    QDialog* quote = openDetails(screen, "invoice-3");
    press("invoice-make-sale", quote);
    QTRY_VERIFY(dynamic_cast<PosScreen*>(nav->currentScreen()) != nullptr);
    ASSERT_EQ(CartStore::items().size(), 1u);
    // The price came as the text "12000" and the quantity as 3; both must reach the till as
    // decimals. The comparison is of text, so key order matters, and the unit's name and id go
    // along.
    EXPECT_EQ(
        toJsonString(CartStore::items()[0]),
        R"({"product_id":6,"name":"Soda 24x300ml","price":12000.0,"qty":3.0,"uom_id":9,"uom_name":"Box"})");
    EXPECT_EQ(CartStore::quoteId(), std::optional<qint64>(3));
    // The quotation names its customer but has no customer id, and the one set in the till stays.
    EXPECT_EQ(CartStore::customerId(), std::optional<qint64>(55));
    // Counted just before leaving the till, so the one extra request can only come from coming
    // back to the list.
    const std::size_t before = invoiceGets();
    nav->pop();
    QTRY_COMPARE(invoiceGets(), before + 1);
    // The cart is static and outlives the test, so it is emptied for the next one.
    CartStore::clear();
}

// A sale tried without an answer holds the till's reference; the quotation
// made into the till's sale is another sale and must not go out under it (it
// would be answered with the earlier sale and never booked).
TEST_F(SalesScreenTest, AQuotationMadeIntoASaleAfterAnUnansweredTryGetsNewReferences) {
    signInWith({"sales.view", "sales.checkout"});
    answerList();
    CartStore::clear();
    CartStore::items().push_back(
        Json{{"product_id", 99}, {"name", "Old"}, {"price", 1.0}, {"qty", 1.0}});
    CartStore::customerId() = 55;
    // As the checkout leaves the till after a try whose answer was lost.
    CartStore::clientRef(false) = QStringLiteral("ref-tried");
    CartStore::sentSale(false) = Json{{"invoice_type", "cash"}, {"items", Json::array()}};
    CartStore::clientRef(true) = QStringLiteral("quote-tried");
    auto* screen = openLoaded();
    QDialog* quote = openDetails(screen, "invoice-3");
    press("invoice-make-sale", quote);
    QTRY_VERIFY(dynamic_cast<PosScreen*>(nav->currentScreen()) != nullptr);
    // References and the sent sale go together: a reference kept by itself would tie the new sale
    // to the old try.
    EXPECT_TRUE(CartStore::clientRef(false).isEmpty());
    EXPECT_FALSE(CartStore::sentSale(false).has_value());
    EXPECT_TRUE(CartStore::clientRef(true).isEmpty());
    EXPECT_EQ(CartStore::quoteId(), std::optional<qint64>(3));
    EXPECT_EQ(CartStore::customerId(), std::optional<qint64>(55));
    nav->pop();
    CartStore::clear();
}

TEST_F(SalesScreenTest, AReturnOfOneAndAHalfIsSentThenTheReturnsListOpens) {
    signInWith({"sales.view", "returns.create"});
    answerList();
    backend.answerJson("POST", "/returns", 201, {{"id", 70}});
    // The returns screen loads its list when it opens after the send, so that request needs an
    // answer too.
    backend.answerJson("GET", "/returns", 200, {{"data", Json::array()}});
    auto* screen = openLoaded();
    QDialog* sale = openDetails(screen, "invoice-1");
    press("invoice-return", sale);
    NewReturnDialog* dialog = nullptr;
    QTRY_VERIFY((dialog = findByKey<NewReturnDialog>(QStringLiteral("new-return-dialog"))) !=
                nullptr);
    auto* qty = requireByKey<QLineEdit>(QStringLiteral("return-quantity"), dialog);
    qty->selectAll();
    QTest::keyClicks(qty, QStringLiteral("1,5"));
    // 1.5 of a line sold at 2,000 each is 3,000.
    EXPECT_EQ(requireByKey<QLabel>(QStringLiteral("return-refund"), dialog)->text(),
              "Refund: TSh 3,000");
    press("return-send", dialog);
    QTRY_COMPARE(backend.requestsTo("POST", "/returns").size(), 1u);
    const Json body = backend.requestsTo("POST", "/returns")[0].json();
    // Typed with a comma, sent as the number 1.5.
    EXPECT_EQ(toJsonString(body["quantity"]), "1.5");
    EXPECT_EQ(body["invoice_id"], 1);
    // The id of the line within the sale, which is not the product's id 4 checked next.
    EXPECT_EQ(body["invoice_item_id"], 11);
    EXPECT_EQ(body["product_id"], 4);
    EXPECT_EQ(body["reason"], "customer_request");
    EXPECT_TRUE(body["client_ref"].is_string());
    // The screen changes first and the message is read afterwards, in the same window's bar.
    QTRY_VERIFY(qobject_cast<ReturnsScreen*>(nav->currentScreen()) != nullptr);
    QTRY_VERIFY(bar() != nullptr);
    EXPECT_EQ(bar()->text(), "Return sent for approval.");
}

TEST_F(SalesScreenTest, ADoubleClickOpensOneDetailsDialog) {
    signInWith({"sales.view"});
    answerList();
    auto* screen = openLoaded();
    // Taken before the first click, so both clicks land on the same spot even if that click
    // already opens the dialog.
    const QPoint at = screen->list()->visualRect(screen->rowOf("invoice-1")).center();
    // A real double click: a click, then the second press and release.
    QTest::mouseClick(screen->list()->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(screen->list()->viewport(), Qt::LeftButton, {}, at);
    QTRY_VERIFY(findByKey<QDialog>(QStringLiteral("invoice-details")) != nullptr);
    // A second dialog would open slightly later than the first, so the count waits for it.
    QTest::qWait(50);
    EXPECT_EQ(findAllByKey<QDialog>(QStringLiteral("invoice-details")).size(), 1);
    press("invoice-close", findByKey<QDialog>(QStringLiteral("invoice-details")));
}

TEST_F(SalesScreenTest, PrintReceiptClosesTheDetailsAndSaysItPrints) {
    signInWith({"sales.view"});
    answerList();
    auto* screen = openLoaded();
    QDialog* sale = openDetails(screen, "invoice-2");
    press("invoice-print", sale);
    // The dialog has to be gone before the message is looked for; both happen without a further
    // press.
    QTRY_VERIFY(findByKey<QDialog>(QStringLiteral("invoice-details")) == nullptr);
    QTRY_VERIFY(bar() != nullptr);
    EXPECT_EQ(bar()->text(), "Printing receipt...");
    EXPECT_FALSE(bar()->isError());
}

// Distance from a widget's right edge to its dialog's right edge.
int roomToTheRight(QWidget* w, QWidget* dialog) {
    // The widget's right edge is mapped into the dialog first, as it may sit in nested layouts.
    // With a dialog 400 wide and that edge at 380, the result is 20.
    return dialog->width() - (w->mapTo(dialog, QPoint(w->width(), 0)).x());
}

TEST_F(SalesScreenTest, TheDetailsAndTheReturnKeepTheirContentOffTheDialogsEdges) {
    testing::AppliedLook look;
    look.use(false);
    signInWith({"sales.view", "returns.create"});
    answerList();
    auto* screen = openLoaded();
    QDialog* sale = openDetails(screen, "invoice-1");
    auto* title = requireByKey<QLabel>(QStringLiteral("invoice-title"), sale);
    EXPECT_GE(title->mapTo(sale, QPoint(0, 0)).x(), 16);
    EXPECT_GE(title->mapTo(sale, QPoint(0, 0)).y(), 16);
    // Goes on from the open details, so the second dialog is measured as a user would reach it.
    press("invoice-return", sale);
    NewReturnDialog* dialog = nullptr;
    QTRY_VERIFY((dialog = findByKey<NewReturnDialog>(QStringLiteral("new-return-dialog"))) !=
                nullptr);
    QTRY_VERIFY(dialog->isVisible());
    // Positions are final only after the dialog has been shown and laid out.
    QTest::qWait(20);
    auto* unit = requireByKey<QLabel>(QStringLiteral("return-unit"), dialog);
    auto* qty = requireByKey<QLineEdit>(QStringLiteral("return-quantity"), dialog);
    EXPECT_EQ(unit->text(), QStringLiteral("L"));
    EXPECT_GE(roomToTheRight(unit, dialog), 16);
    // A gap between the field and its unit.
    EXPECT_GE(
        unit->mapTo(dialog, QPoint(0, 0)).x() - qty->mapTo(dialog, QPoint(qty->width(), 0)).x(), 8);
    press("return-cancel", dialog);
    QTRY_VERIFY(findByKey<NewReturnDialog>(QStringLiteral("new-return-dialog")) == nullptr);
}

TEST_F(SalesScreenTest, CancellingANewReturnShowsNothingAndOpensNothing) {
    signInWith({"sales.view", "returns.create"});
    answerList();
    auto* screen = openLoaded();
    press("invoice-return", openDetails(screen, "invoice-1"));
    NewReturnDialog* dialog = nullptr;
    QTRY_VERIFY((dialog = findByKey<NewReturnDialog>(QStringLiteral("new-return-dialog"))) !=
                nullptr);
    press("return-cancel", dialog);
    QTRY_VERIFY(findByKey<NewReturnDialog>(QStringLiteral("new-return-dialog")) == nullptr);
    // A message or a new screen would come after the dialog has closed, so the checks wait a
    // moment before they look for nothing.
    QTest::qWait(50);
    // The same screen object, not just another sales screen.
    EXPECT_EQ(nav->currentScreen(), screen);
    EXPECT_EQ(bar(), nullptr);
    EXPECT_TRUE(backend.requestsTo("POST", "/returns").empty());
}

}  // namespace
}  // namespace norix
