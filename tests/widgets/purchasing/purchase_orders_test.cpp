// The purchase order list and one order's approval and receipt, through the
// real screens against the demo shop on the test back-end.
#include <QListView>
#include <QScrollArea>
#include <QToolButton>
#include <atomic>
#include <memory>

#include "app/screens/purchasing/purchase_detail_screen.h"
#include "app/screens/purchasing/purchases_screen.h"
#include "app/screens/purchasing/quick_purchase_screen.h"
#include "app/services/tasks.h"
#include "tests/widgets/purchasing/order_views.h"

namespace norix {
namespace {

using testing::awaitTask;

// Fixture for the order screens. A test opens a real screen, waits with eventually() until its
// state settles, acts through widgets found by key, then compares what the screen shows with the
// requests the back-end recorded. The back-end, demo shop, navigator and confirmation answer are
// inherited.
class PurchaseOrdersTest : public testing::OrderViewTest {
  protected:
    // A screen without a list widget also ends the wait, so an empty or failed load can be opened
    // this way too. The check is an EXPECT because gtest's ASSERT macros cannot be used in a
    // function that returns a value.
    PurchasesScreen* openList() {
        auto* s = open(new PurchasesScreen());
        // Loaded, and its rows (when there are any) on screen.
        EXPECT_TRUE(eventually(
            [s] { return !s->state().loading && (!s->list() || s->list()->isVisible()); }));
        return s;
    }
    // Waits for the order itself, not just for loading to end, so it suits only orders whose first
    // read succeeds; a failed read runs into the timeout and is reported here.
    PurchaseDetailScreen* openOrder(qint64 id) {
        auto* s = open(new PurchaseDetailScreen(id));
        EXPECT_TRUE(eventually([s] { return s->state().order.has_value(); }));
        return s;
    }
    QString field(qint64 line) {
        auto* f = findByKey<QLineEdit>(QStringLiteral("qty-%1").arg(line));
        return f ? f->text() : QStringLiteral("<none>");
    }
    // Every receive request recorded for the order, refused and unanswered ones included, so its
    // size counts attempts and not bookings. Bookings are counted by shop.receiptCount().
    std::vector<RecordedRequest> receipts(qint64 id) {
        return backend.requestsTo("POST", "/purchase-orders/" + std::to_string(id) + "/receive");
    }
};

TEST_F(PurchaseOrdersTest, TheListShowsEveryOrderWithItsFiguresAndWhoMayBuyAgain) {
    mountDemo();
    signInAs(DemoShop::kOwnerEmail);
    auto* s = openList();
    // Asserted, not just expected: the lines below index into the rows and must not run on a
    // shorter list.
    ASSERT_EQ(s->state().rows->size(), 7u);
    // Newest first, as the back-end sends them: the owner's last purchase on top.
    EXPECT_EQ(toText((*s->state().rows)[0], "status"), "received");
    EXPECT_EQ(toText((*s->state().rows)[1], "status"), "cancelled");
    // Row and number run against each other: row 0 is PO-0007, row 5 is PO-0002, row 6 is PO-0001.
    // The part after the dot is the supplier's reference, the same INV-7781 that later fills order
    // 2's invoice number; PO-0001 shows its number alone, without a dangling dot.
    const auto* model = s->list()->model();
    EXPECT_EQ(model->index(0, 0).data().toString(), "PO-0007 · AZ-5561");
    EXPECT_EQ(model->index(5, 0).data().toString(), "PO-0002 · INV-7781");
    EXPECT_EQ(model->index(6, 0).data().toString(), "PO-0001");
    // The repeat mark is a spot inside a list row and not a widget, so it is looked for with
    // pointOf, which gives no point when the row does not offer it.
    for (int id : {2, 3, 4, 5, 7})
        EXPECT_TRUE(s->pointOf(QStringLiteral("repeat-%1").arg(id))) << id;
    for (int id : {1, 6}) EXPECT_FALSE(s->pointOf(QStringLiteral("repeat-%1").arg(id))) << id;
    EXPECT_TRUE(findByKey<QPushButton>(QStringLiteral("record-purchase")));
}

TEST_F(PurchaseOrdersTest, WithoutTheRightToBuyThereIsNoRecordButtonAndNoRepeat) {
    signInWith({"purchase.view"});
    // The rows come under "rows" here and under "data" in the tests below; the screen has to read
    // both shapes.
    backend.answerJson(
        "GET", "/purchase-orders", 200,
        {{"rows", Json::array({Json{
                      {"id", 9}, {"po_no", "PO-9"}, {"total", 1234.5}, {"status", "received"}}})}});
    auto* s = openList();
    ASSERT_EQ(s->state().rows->size(), 1u);
    EXPECT_FALSE(s->pointOf(QStringLiteral("repeat-9")));
    // Shows that the row itself can be located, so the missing repeat spot above comes from the
    // missing right and not from a row that was never laid out.
    EXPECT_TRUE(s->pointOf(QStringLiteral("po-9")));
    EXPECT_FALSE(findByKey<QPushButton>(QStringLiteral("record-purchase")));
}

TEST_F(PurchaseOrdersTest, NoRowsAFailureAndARefusalEachSayWhatHappened) {
    signInWith({"purchase.view"});
    // A null "data" counts as an empty list and not as a failure. A dropped connection has no
    // body, so the text is the app's own, while a 403 shows the message the back-end sent.
    const struct {
        Answer answer;
        const char* key;
        const char* text;
    } cases[] = {
        {Answer::json(200, Json{{"data", nullptr}}), "purchases-empty", "No purchases yet."},
        {Answer::dropped(), "purchases-error", "No connection"},
        {Answer::json(403, Json{{"message", "You may not see purchases."}}), "purchases-error",
         "You may not see purchases."},
    };
    for (const auto& c : cases) {
        // Each case replaces the answer for the list before a new screen is opened, so its first
        // load gets exactly that answer.
        backend.answerSequence("GET", "/purchase-orders", {c.answer});
        auto* s = openList();
        EXPECT_EQ(textOf(c.key), c.text) << c.key;
        nav->pop();
        // Runs pending deferred deletions now. Two cases share the key "purchases-error", and a
        // label left over from the popped screen could otherwise be found in place of the new one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        (void)s;
    }
}

TEST_F(PurchaseOrdersTest,
       BuyingAgainStartsRecordPurchaseWithTheOrdersLinesAndReloadsOnlyAfterASave) {
    // Viewing alone offers no repeat, as the test above shows; purchase.create is what makes the
    // spot on the row appear.
    signInWith({"purchase.view", "purchase.create"});
    backend.answerJson("GET", "/purchase-orders", 200,
                       {{"data", Json::array({Json{{"id", 7},
                                                   {"po_no", "PO-7"},
                                                   {"supplier", "Azam"},
                                                   {"total", 1000},
                                                   {"status", "received"}}})}});
    backend.answerJson("GET", "/purchases/options", 200,
                       {{"suppliers", Json::array({Json{{"id", 4}, {"name", "Azam"}}})},
                        {"shops", Json::array({Json{{"id", 1}, {"name", "Duka"}}})},
                        {"methods", Json::array({"cash"})},
                        {"units", Json::array()},
                        {"can_pay", true},
                        {"will_add_stock", true}});
    // The lines of the new purchase come from this answer and not from the list row, which carries
    // no items. Supplier 4 is also in the options above, so it can be preselected.
    backend.answerJson("GET", "/purchases/start", 200,
                       {{"supplier_id", 4},
                        {"items", Json::array({Json{{"id", 3},
                                                    {"name", "Maji 500ml"},
                                                    {"unit", "Bottle"},
                                                    {"units", nullptr},
                                                    {"qty", 4},
                                                    {"cost", 250}}})}});
    backend.answerJson("POST", "/purchases/quick", 200,
                       {{"po_no", "PO-8"}, {"stock_added", true}, {"owed", 0}});
    auto* list = openList();
    // Counts the list's own loads. Opening it makes one; a count still at 1 after coming back
    // means no reload, and 2 means exactly one.
    const auto listLoads = [this] { return backend.requestsTo("GET", "/purchase-orders").size(); };
    ASSERT_EQ(listLoads(), 1u);
    // Clicks the repeat spot of order 7 and waits until the purchase screen holds its single line
    // and is idle. Gives null when the row has no such spot or the screen does not come up, so
    // callers assert on the result before using it.
    const auto buyAgain = [&]() -> QuickPurchaseScreen* {
        const std::optional<QPoint> at = list->pointOf(QStringLiteral("repeat-7"));
        if (!at) return nullptr;
        clickAt(list->list(), *at);
        QuickPurchaseScreen* screen = nullptr;
        eventually([&] {
            screen = qobject_cast<QuickPurchaseScreen*>(nav->currentScreen());
            return screen && screen->state().rows.size() == 1 && !screen->state().busy;
        });
        return screen;
    };

    // Left without saving: the order list is not loaded again.
    QuickPurchaseScreen* screen = buyAgain();
    ASSERT_NE(screen, nullptr);
    const std::vector<RecordedRequest> starts = backend.requestsTo("GET", "/purchases/start");
    ASSERT_EQ(starts.size(), 1u);
    // The order's id travels as the "repeat" query value; this is the link between the clicked row
    // and the lines that come back.
    EXPECT_EQ(starts[0].queryValue("repeat"), "7");
    // The numbers 4 and 250 arrive as JSON numbers and are held as editable text, without a
    // decimal part.
    EXPECT_EQ(screen->state().rows[0].qtyField, QStringLiteral("4"));
    EXPECT_EQ(screen->state().rows[0].costField, QStringLiteral("250"));
    EXPECT_EQ(screen->state().terms->supplierId, std::optional<qint64>(4));
    QTest::mouseClick(requireByKey<QToolButton>(QStringLiteral("purchase-back"), screen),
                      Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return nav->currentScreen() == list; }));
    // A request that must not happen cannot be waited for, so a reload gets 200 ms to show itself
    // before the count is checked.
    QTest::qWait(200);
    EXPECT_EQ(listLoads(), 1u);

    // Saved: the list loads again.
    screen = buyAgain();
    ASSERT_NE(screen, nullptr);
    QTest::mouseClick(requireByKey<QPushButton>(QStringLiteral("purchase-save"), screen),
                      Qt::LeftButton);
    // Both conditions are polled together because returning to the list and sending its second
    // load need not fall in the same turn of the event loop.
    ASSERT_TRUE(eventually([&] { return nav->currentScreen() == list && listLoads() == 2u; }));
    // The purchase screen was opened twice but saved once; leaving by the back button must not
    // have posted anything.
    EXPECT_EQ(backend.requestsTo("POST", "/purchases/quick").size(), 1u);
}

TEST_F(PurchaseOrdersTest, OfOverlappingLoadsTheNewestAnswerIsShown) {
    signInWith({"purchase.view"});
    Answer slow =
        Answer::json(200, {{"data", Json::array({Json{{"id", 1}, {"status", "pending"}}})}});
    // The first answer is held back for 600 ms, so it arrives well after the second one. It has
    // one row and the fresh one has two, which tells them apart.
    slow.delayMs = 600;
    const Answer fresh =
        Answer::json(200, {{"data", Json::array({Json{{"id", 1}, {"status", "approved"}},
                                                 Json{{"id", 2}, {"status", "draft"}}})}});
    backend.answerSequence("GET", "/purchase-orders", {slow, fresh});
    // Opened directly and not through openList(), which would wait for the first load to finish
    // and so remove the overlap.
    auto* s = open(new PurchasesScreen());
    // Lets the first request go out and take the slow answer; the sequence is handed out in the
    // order of requests, so the second load then gets the fresh one.
    QTest::qWait(50);
    startDetached(s->load(), QStringLiteral("second load"));
    ASSERT_TRUE(eventually([s] { return !s->state().loading; }));
    // Waits past the 600 ms of the slow answer. Checked earlier, the rows would be right even if
    // the late answer overwrote them afterwards.
    QTest::qWait(900);
    ASSERT_EQ(s->state().rows->size(), 2u);
    EXPECT_EQ(toText((*s->state().rows)[0], "status"), "approved");
}

TEST_F(PurchaseOrdersTest, ApprovingAPendingOrderOpensItForReceiving) {
    mountDemo();
    signInAs(DemoShop::kOwnerEmail);
    openOrder(2);
    EXPECT_EQ(textOf("po-status"), "Status: pending · TSh 888000");
    // A pending order offers approval but no receipt; after the approval it is the other way
    // round, which the checks below confirm.
    EXPECT_FALSE(findByKey(QStringLiteral("po-receive")));
    press("po-approve");
    // The receive button appears only once the approved order is on screen, so waiting for it also
    // makes the status and the fields below ready to read.
    ASSERT_TRUE(eventually([this] { return findByKey(QStringLiteral("po-receive")) != nullptr; }));
    EXPECT_EQ(textOf("po-status"), "Status: approved · TSh 888000");
    EXPECT_FALSE(findByKey(QStringLiteral("po-approve")));
    // The supplier's reference fills the invoice number; the user's branch is chosen.
    EXPECT_EQ(requireByKey<QLineEdit>(QStringLiteral("po-invoice"))->text(), "INV-7781");
    EXPECT_EQ(requireByKey<QComboBox>(QStringLiteral("po-shop"))->currentText(),
              "Duka Kuu - Kariakoo");
    // Arguments are line ids, not positions. With nothing received yet, each field starts at the
    // full ordered quantity.
    EXPECT_EQ(field(2), "20");
    EXPECT_EQ(field(3), "4");
}

TEST_F(PurchaseOrdersTest, ADoubleClickOnApproveSendsOneRequest) {
    mountDemo();
    signInAs(DemoShop::kOwnerEmail);
    // The demo shop's own handler is fetched first and then wrapped, so the order is really
    // approved and only the answer is late.
    auto demo = shop.handler("POST", "/purchase-orders/*");
    backend.handle("POST", "/purchase-orders/*", [demo](const RecordedRequest& r) {
        Answer a = demo(r);
        // Keeps the first request open for 300 ms, so the clicks that follow fall while it is
        // still running. With an instant answer the button could be gone before the second click.
        a.delayMs = 300;
        return a;
    });
    openOrder(1);
    auto* approve = requireByKey<QPushButton>(QStringLiteral("po-approve"));
    QTest::mouseClick(approve, Qt::LeftButton);
    // The same button is pressed again during the open request; the screen itself has to ignore
    // it, since the back-end would record a second request.
    QTest::mouseDClick(approve, Qt::LeftButton);
    ASSERT_TRUE(eventually([this] { return findByKey(QStringLiteral("po-approve")) == nullptr; }));
    EXPECT_EQ(backend.requestsTo("POST", "/purchase-orders/1/approve").size(), 1u);
}

TEST_F(PurchaseOrdersTest, ReceivingPartOfACartonLineIntoTheSecondShopUpdatesStockOnce) {
    mountDemo();
    signInAs(DemoShop::kOwnerEmail);
    auto* s = openOrder(3);
    EXPECT_EQ(field(4), "20");
    choose("po-shop", QStringLiteral("Tawi la Mwenge"));
    // The spaces are typed on purpose: the request below carries "12", so the quantity is trimmed
    // before it is sent.
    type(QStringLiteral("qty-4"), QStringLiteral(" 12 "));
    // A line set to 0 is still sent, as "0", and books nothing: its open quantity stays at 50
    // below.
    type(QStringLiteral("qty-5"), QStringLiteral("0"));
    // Read before pressing, because an accepted receipt replaces the token and the one that was
    // sent could no longer be compared.
    const QString token = s->state().token;
    press("po-receive");
    ASSERT_TRUE(eventually([this] { return barText().startsWith(QStringLiteral("GRN-")); }));
    EXPECT_EQ(barText(), "GRN-0001 · Stock updated");
    // One confirmation was asked before anything was sent; the fixture answered it with yes.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, "Receive goods");
    EXPECT_EQ(asked[0].confirmKey, "receive-confirm");
    const auto sent = receipts(3);
    ASSERT_EQ(sent.size(), 1u);
    // Shop 12 is the one chosen in the list. The reference was never typed, it is the prefilled
    // invoice number. Quantities go as text under their line ids.
    EXPECT_EQ(sent[0].json(), (Json{{"warehouse_id", 12},
                                    {"reference", "KW-2291"},
                                    {"token", token.toStdString()},
                                    {"qty", {{"4", "12"}, {"5", "0"}}}}));
    // 12 cartons of 24 into the second shop only.
    EXPECT_EQ(shop.receivedInto(101, 12), 288.0);
    EXPECT_EQ(shop.receivedInto(101, 11), 0.0);
    // 20 open less 12 received leaves 8. The field is polled because it changes only when the
    // order has been read again after the receipt.
    ASSERT_TRUE(eventually([this] { return field(4) == QStringLiteral("8"); }));
    EXPECT_EQ(field(5), "50");
    // The token belongs to one receipt. Once that is accepted the next needs a new one, or it
    // would be taken for a repeat of the first.
    EXPECT_NE(s->state().token, token);
    EXPECT_EQ(toText(*s->state().order, "status"), "partial");
    // The chosen shop stays across the reload.
    EXPECT_EQ(requireByKey<QComboBox>(QStringLiteral("po-shop"))->currentText(), "Tawi la Mwenge");
}

TEST_F(PurchaseOrdersTest, AReceiptDroppedAfterBookingAndTriedAgainIsBookedOnceUnderOneToken) {
    mountDemo();
    signInAs(DemoShop::kOwnerEmail);
    auto demo = shop.handler("POST", "/purchase-orders/*");
    // Shared with the handler, so the test can switch from losing answers to passing them on
    // without registering the handler again.
    auto dropping = std::make_shared<std::atomic<bool>>(true);
    backend.handle("POST", "/purchase-orders/*", [demo, dropping](const RecordedRequest& r) {
        // The shop handles the request before the answer is dropped. That order makes the
        // difference between a lost answer and a lost request: the goods are already in stock.
        Answer booked = demo(r);
        // Booked, then the answer is lost (on every resend of the first press too).
        if (*dropping) return Answer::dropped();
        return booked;
    });
    auto* s = openOrder(4);
    EXPECT_EQ(field(6), "6");
    EXPECT_EQ(field(7), "0.3333");
    const QString token = s->state().token;
    press("po-receive");
    ASSERT_TRUE(
        eventually([this] { return textOf("po-error") == QStringLiteral("No connection"); }));
    // The screen cannot know whether the receipt was booked, so it must keep the token; with the
    // same one a second press is recognised as the same receipt.
    EXPECT_EQ(s->state().token, token);
    EXPECT_FALSE(s->state().busy);
    *dropping = false;
    press("po-receive");
    ASSERT_TRUE(eventually([this] { return barText().startsWith(QStringLiteral("GRN-")); }));
    EXPECT_EQ(barText(), "GRN-0001 · Stock updated");
    // Covers every attempt, automatic resends included: a single one under another token could be
    // booked a second time.
    for (const RecordedRequest& r : receipts(4)) EXPECT_EQ(r.json()["token"], token.toStdString());
    // Several requests, one booking. The number GRN-0001 above is the first booking's, handed back
    // to the repeat.
    EXPECT_EQ(shop.receiptCount(), 1u);
    // 6 units of 10 pieces make 60; a double booking would show 120. The second line takes a
    // fraction of a unit, 0.3333 of 50, which gives 16.665 and is compared with floating-point
    // tolerance.
    EXPECT_EQ(shop.receivedInto(103, 11), 60.0);
    EXPECT_DOUBLE_EQ(shop.receivedInto(105, 11), 0.3333 * 50);
}

// A receipt booked whose answer was lost keeps its token; once F5 shows its
// goods received, it counts as accepted, so the next, different receipt goes
// under a new token and is booked too, not swallowed as a repeat.
TEST_F(PurchaseOrdersTest, AReceiptThatAReloadShowsBookedRenewsTheTokenForTheNext) {
    mountDemo();
    signInAs(DemoShop::kOwnerEmail);
    auto demo = shop.handler("POST", "/purchase-orders/*");
    auto dropping = std::make_shared<std::atomic<bool>>(true);
    backend.handle("POST", "/purchase-orders/*", [demo, dropping](const RecordedRequest& r) {
        Answer booked = demo(r);
        if (*dropping) return Answer::dropped();
        return booked;
    });
    // Collects each bar text as it is shown, so a message replaced by a later one is still found.
    QStringList bars;
    QObject::connect(MessageBarHost::forWindow(window.get()), &MessageBarHost::barShown,
                     window.get(), [&bars](const QString& t) { bars.append(t); });
    auto* s = openOrder(3);
    type(QStringLiteral("qty-4"), QStringLiteral("12"));
    type(QStringLiteral("qty-5"), QStringLiteral("0"));
    const QString token = s->state().token;
    press("po-receive");
    ASSERT_TRUE(
        eventually([this] { return textOf("po-error") == QStringLiteral("No connection"); }));
    // The error text and the end of the request are waited for separately, so that F5 is pressed
    // on an idle screen.
    ASSERT_TRUE(eventually([s] { return !s->state().busy; }));
    EXPECT_EQ(s->state().token, token);
    // The shop has the receipt although the screen reports no connection; this is the state the
    // reload has to sort out.
    EXPECT_EQ(shop.receiptCount(), 1u);

    *dropping = false;
    // A key press reaches the screen's shortcut reliably only in an active window with the focus
    // on the screen, so both are arranged before F5.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    s->setFocus();
    QTest::keyClick(s, Qt::Key_F5);
    ASSERT_TRUE(eventually([&bars] { return bars.contains("The last receipt was recorded."); }));
    EXPECT_NE(s->state().token, token);
    EXPECT_EQ(textOf("po-error"), "");
    // The typed quantities give way to what is still open.
    EXPECT_EQ(field(4), "8");
    EXPECT_EQ(field(5), "50");

    type(QStringLiteral("qty-4"), QStringLiteral("0"));
    type(QStringLiteral("qty-5"), QStringLiteral("30"));
    press("po-receive");
    ASSERT_TRUE(eventually([&bars] { return bars.contains("GRN-0002 · Stock updated"); }));
    EXPECT_EQ(shop.receiptCount(), 2u);
    // The last request must not reuse the old token; under it the shop would return the first
    // receipt and the 30 units would not be booked.
    EXPECT_NE(receipts(3).back().json()["token"], token.toStdString());
    ASSERT_TRUE(eventually([this] { return field(5) == QStringLiteral("20"); }));
    EXPECT_EQ(field(4), "8");
}

TEST_F(PurchaseOrdersTest, AfterAnAcceptedReceiptAFailedReloadLeavesNothingToReceiveAgain) {
    mountDemo();
    signInAs(DemoShop::kOwnerEmail);
    auto demoRead = shop.handler("GET", "/purchase-orders/*");
    // Off while the order is opened and switched on just before the receipt, so only the read that
    // follows the receipt fails.
    auto failReads = std::make_shared<std::atomic<bool>>(false);
    backend.handle("GET", "/purchase-orders/*", [demoRead, failReads](const RecordedRequest& r) {
        if (*failReads) return Answer::json(500, Json{{"message", "Server error"}});
        return demoRead(r);
    });
    auto* s = openOrder(3);
    type(QStringLiteral("qty-4"), QStringLiteral("4"));
    *failReads = true;
    press("po-receive");
    // The success is announced even though the reload fails: the receipt itself was accepted.
    ASSERT_TRUE(eventually([this] { return barText().startsWith(QStringLiteral("GRN-")); }));
    ASSERT_TRUE(eventually([s] { return !s->state().busy && s->state().error.has_value(); }));
    EXPECT_EQ(textOf("po-error"), "Server error");
    // The quantities on screen date from before the receipt. Offered again they could be received
    // twice, so the form goes until a read succeeds.
    EXPECT_FALSE(findByKey(QStringLiteral("po-receive")));
    EXPECT_FALSE(findByKey(QStringLiteral("qty-4")));
    // F5 once the back-end answers again brings the new open quantities.
    *failReads = false;
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    s->setFocus();
    QTest::keyClick(s, Qt::Key_F5);
    ASSERT_TRUE(eventually([this] { return findByKey(QStringLiteral("po-receive")) != nullptr; }));
    EXPECT_EQ(field(4), "16");
    EXPECT_EQ(field(5), "0");
    EXPECT_EQ(receipts(3).size(), 1u);
}

TEST_F(PurchaseOrdersTest, ARefusedReceiptKeepsItsTokenAndTwoReceiptsSendTwo) {
    mountDemo();
    signInAs(DemoShop::kOwnerEmail);
    auto* s = openOrder(3);
    // The screen sends the text as it is and the refusal comes from the back-end, which is why
    // this press counts as the first of the receipts below.
    type(QStringLiteral("qty-4"), QStringLiteral("abc"));
    const QString first = s->state().token;
    press("po-receive");
    ASSERT_TRUE(eventually([this] { return !textOf("po-error").isEmpty(); }));
    EXPECT_EQ(textOf("po-error"), "The quantity for Soda 350ml is not a number.");
    EXPECT_EQ(s->state().token, first);
    type(QStringLiteral("qty-4"), QStringLiteral("2"));
    press("po-receive");
    ASSERT_TRUE(eventually([this] { return receipts(3).size() == 2; }));
    // 20 less 2. Waiting for the new figure also makes sure the reload has refilled the field
    // before the test types into it again.
    ASSERT_TRUE(eventually([this] { return field(4) == QStringLiteral("18"); }));
    type(QStringLiteral("qty-4"), QStringLiteral("3"));
    press("po-receive");
    ASSERT_TRUE(eventually([this] { return receipts(3).size() == 3; }));
    const auto sent = receipts(3);
    // The refused attempt booked nothing, so its correction goes under the same token; the third
    // request is a new receipt and needs its own.
    EXPECT_EQ(sent[0].json()["token"], sent[1].json()["token"]);
    EXPECT_NE(sent[1].json()["token"], sent[2].json()["token"]);
    ASSERT_TRUE(eventually([this] { return field(4) == QStringLiteral("15"); }));
}

// An approval or receipt answered 2xx without a readable body was taken by the
// back-end: it is never shown as a failure to be tried again.
TEST_F(PurchaseOrdersTest, AnApprovalOrReceiptAnsweredWithoutABodyIsAccepted) {
    signInWith({"purchase.view", "purchase.approve", "inventory.receive"});
    // Builds one read of order 5. Receiving is allowed in any state but "pending", and the open
    // quantity is 10 less the received one.
    const auto order = [](const char* status, double received) {
        return Answer::json(200, {{"id", 5},
                                  {"po_no", "PO-5"},
                                  {"status", status},
                                  {"can_receive", std::string(status) != "pending"},
                                  {"items", Json::array({Json{{"id", 51},
                                                              {"name", "Soda"},
                                                              {"qty_ordered", 10},
                                                              {"qty_received", received},
                                                              {"unit", "Carton"},
                                                              {"unit_cost", 100}}})}});
    };
    backend.answerJson("GET", "/stores", 200,
                       {{"data", Json::array({Json{{"id", 11}, {"name", "Duka"}}})}});
    // One answer per read, in order: on opening, after the approval and after the receipt. As
    // neither post returns a body, the new state can come only from these reads.
    backend.answerSequence("GET", "/purchase-orders/5",
                           {order("pending", 0), order("approved", 0), order("partial", 4)});
    backend.answer("POST", "/purchase-orders/5/approve", Answer::text(204, ""));
    // Empty and labelled as HTML, so nothing in it can be read as JSON; the 201 status alone has
    // to count as acceptance.
    backend.answer("POST", "/purchase-orders/5/receive", Answer::text(201, "", "text/html"));
    auto* s = openOrder(5);
    press("po-approve");
    ASSERT_TRUE(eventually([s] { return toText(*s->state().order, "status") == "approved"; }));
    EXPECT_FALSE(s->state().error.has_value());
    ASSERT_TRUE(eventually([this] { return findByKey(QStringLiteral("po-receive")) != nullptr; }));

    const QString token = s->state().token;
    type(QStringLiteral("qty-51"), QStringLiteral("4"));
    press("po-receive");
    // Without a body there is no receipt number, so the bar shows the message without the "GRN-"
    // part.
    ASSERT_TRUE(eventually([this] { return barText() == QStringLiteral("Stock updated"); }));
    // 10 ordered less the 4 received, taken from the third read.
    ASSERT_TRUE(eventually([this] { return field(51) == QStringLiteral("6"); }));
    EXPECT_FALSE(s->state().error.has_value());
    EXPECT_NE(s->state().token, token);
    EXPECT_EQ(receipts(5).size(), 1u);
}

TEST_F(PurchaseOrdersTest, CancellingTheConfirmationSendsNothing) {
    mountDemo();
    signInAs(DemoShop::kOwnerEmail);
    openOrder(3);
    // Makes the fixture answer the confirmation with no.
    confirm = false;
    press("po-receive");
    // Gives a request sent by mistake time to be recorded; there is no event to wait for when
    // nothing should happen.
    QTest::qWait(100);
    EXPECT_EQ(receipts(3).size(), 0u);
}

TEST_F(PurchaseOrdersTest, AReceiptAcceptedAfterTheScreenClosedIsStillAnnounced) {
    mountDemo();
    signInAs(DemoShop::kOwnerEmail);
    auto demo = shop.handler("POST", "/purchase-orders/*");
    backend.handle("POST", "/purchase-orders/*", [demo](const RecordedRequest& r) {
        Answer a = demo(r);
        // The answer takes 400 ms and the screen is closed about 50 ms after the press, so the
        // receipt is still under way when its screen goes.
        a.delayMs = 400;
        return a;
    });
    // The list is opened first so that popping the order leaves a screen beneath it.
    open(new PurchasesScreen());
    openOrder(3);
    press("po-receive");
    QTest::qWait(50);
    nav->pop();
    // The message bar outlives the order screen, so the user still learns that the stock changed.
    ASSERT_TRUE(eventually([this] { return barText().startsWith(QStringLiteral("GRN-")); }));
    EXPECT_EQ(barText(), "GRN-0001 · Stock updated");
}

TEST_F(PurchaseOrdersTest, WithoutTheReceiveRightOrWhenTheOrderCannotBeReceivedNothingIsOffered) {
    mountDemo();
    signInAs(DemoShop::kCashierEmail);
    // The owner can receive this same order in the tests above, so the missing button and fields
    // here come from the cashier's rights.
    openOrder(3);
    EXPECT_FALSE(findByKey(QStringLiteral("po-receive")));
    EXPECT_FALSE(findByKey(QStringLiteral("qty-4")));
}

TEST_F(PurchaseOrdersTest, TheUsersBranchIsPreselectedElseTheFirstShop) {
    const Json order = {{"id", 5},
                        {"po_no", "PO-5"},
                        {"status", "approved"},
                        {"can_receive", true},
                        {"items", Json::array({Json{{"id", 1},
                                                    {"name", "Maji"},
                                                    {"qty_ordered", 3},
                                                    {"qty_received", 0},
                                                    {"unit_cost", 500}}})}};
    backend.answerJson("GET", "/purchase-orders/5", 200, order);
    backend.answerJson("GET", "/stores", 200,
                       {{"data", Json::array({Json{{"id", 1}, {"name", "Kwanza"}},
                                              Json{{"id", 2}, {"name", "Pili"}}})}});
    // Shop 2 is matched whether the branch is a whole number, 2.0 or text with spaces around it.
    // "2.5" is no id, 7 is not in the list and null names none, so these fall back to the first
    // shop.
    for (const auto& [branch, shown] :
         std::vector<std::pair<Json, const char*>>{{2, "Pili"},
                                                   {"2", "Pili"},
                                                   {" 2 ", "Pili"},
                                                   {2.0, "Pili"},
                                                   {"2.5", "Kwanza"},
                                                   {7, "Kwanza"},
                                                   {"7", "Kwanza"},
                                                   {nullptr, "Kwanza"}}) {
        // Each round signs in afresh, and both tasks are awaited before the order opens, so the
        // screen sees this round's branch and not the last one's.
        awaitTask(ApiService::setToken(QStringLiteral("tok-1")));
        awaitTask(Session::save(Json{{"id", 7},
                                     {"tenant_id", 3},
                                     {"branch_id", branch},
                                     {"permissions", {"inventory.receive"}}}));
        openOrder(5);
        EXPECT_EQ(requireByKey<QComboBox>(QStringLiteral("po-shop"))->currentText(), shown)
            << branch.dump();
        nav->pop();
        // Deletes what the popped screen left pending, so the next round's lookup of "po-shop"
        // cannot find the old list.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

}  // namespace
}  // namespace norix
