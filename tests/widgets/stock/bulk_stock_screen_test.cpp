// The bulk stock screen against the demo shop: the sheet and its rows, the
// confirm list, and a change that lands in the shop whose rows were shown,
// once, whatever the line does.
#include "app/screens/stock/bulk_stock_screen.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialog>
#include <QListView>
#include <atomic>
#include <thread>

#include "tests/backend/faults.h"
#include "tests/widgets/stock/stock_views.h"

namespace norix {
namespace {

using namespace std::chrono_literals;
using testing::awaitTask;

// Drives the screen through its widgets and compares three views of a change: what the screen
// shows, what was posted, and what the demo shop holds afterwards.
class BulkStockTest : public testing::StockViewTest {
  protected:
    BulkStockScreen* openLoaded() {
        auto* screen = open(new BulkStockScreen());
        // The QTRY macros leave the enclosing function with a bare return, which a function
        // returning a pointer cannot do, so the wait sits in a lambda. On a timeout the failure is
        // recorded and the screen is still returned.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(screen->state().sheet.has_value(), 5000); }();
        return screen;
    }
    // Gives null when no dialog shows within three seconds, so callers check the result before
    // using it.
    QDialog* confirmDialog() {
        QDialog* d = nullptr;
        (void)QTest::qWaitFor(
            [&] { return (d = findByKey<QDialog>(QStringLiteral("bulk-confirm"))) != nullptr; },
            3000);
        return d;
    }
    // Presses Save and answers the confirm list.
    void saveAndConfirm(BulkStockScreen* screen, bool yes = true) {
        click(QStringLiteral("bulk-save"));
        QDialog* d = confirmDialog();
        // This assertion leaves only the helper. The calling test goes on, and its own checks then
        // fail as well.
        ASSERT_NE(d, nullptr);
        QTest::mouseClick(
            requireByKey<QAbstractButton>(
                yes ? QStringLiteral("bulk-confirm-save") : QStringLiteral("bulk-confirm-back"), d),
            Qt::LeftButton);
        // Both flags must be down, because an accepted save is followed by a reload of the sheet.
        // Checking after the post alone would race with it.
        QTRY_VERIFY_WITH_TIMEOUT(!screen->saveRunning() && !screen->loading(), 8000);
        QTRY_VERIFY(findByKey<QDialog>(QStringLiteral("bulk-confirm")) == nullptr);
    }
    // Rows are addressed by product id and not by position: id 3 is the field "bulk-3", wherever
    // the list shows it.
    void type(BulkStockScreen* screen, int id, const char* value) {
        typeIn(screen->list(), QStringLiteral("bulk-%1").arg(id), QString::fromUtf8(value));
    }
    std::vector<Json> stockPosts() {
        std::vector<Json> bodies;
        for (const auto& r : requestsTo("POST", "/inventory/bulk-stock"))
            bodies.push_back(r.json());
        return bodies;
    }
    // Reads what the screen believes the stock to be, which can differ from the shop's own figure.
    // It needs a loaded sheet that contains the product.
    double currentOf(BulkStockScreen* screen, int id) {
        const auto& s = *screen->state().sheet;
        return s.products[static_cast<std::size_t>(s.indexOf(id))].current;
    }
    // Lets the sheet of one shop answer late (or as the handler says).
    void answerSheetOf(int shopId, std::function<Answer(const RecordedRequest&, RouteHandler&)> f) {
        // The shop's real handler is taken before the route is replaced and is passed on to f,
        // which can delay, alter or ignore it. Requests for other shops go to it unchanged.
        RouteHandler real = shop->stockHandler("GET", "/inventory/bulk-stock");
        backend.handle("GET", "/inventory/bulk-stock",
                       [real, shopId, f](const RecordedRequest& r) mutable {
                           if (r.queryValue("warehouse_id") == std::to_string(shopId))
                               return f(r, real);
                           return real(r);
                       });
    }
};

TEST_F(BulkStockTest, ACountInTheSecondShopChangesOnlyThatShop) {
    auto* screen = openLoaded();
    EXPECT_EQ(screen->state().shopId, 11);
    auto* picker = key<QComboBox>(QStringLiteral("bulk-shop"));
    ASSERT_EQ(picker->count(), 2);
    picker->setCurrentIndex(1);
    // Setting the index from code does not emit activated, which Qt keeps for a choice made by the
    // user, so the test emits it itself.
    emit picker->activated(1);
    QTRY_COMPARE(screen->state().shopId, std::optional<qint64>(12));
    QTRY_VERIFY(!screen->loading());
    type(screen, 1, "30");
    // The comma is a thousands separator, so this reads as 1250. The "0" below is a genuine count
    // and must be sent, not taken for an empty field.
    type(screen, 3, "1,250");
    type(screen, 5, "0");
    saveAndConfirm(screen);
    const auto posts = stockPosts();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0]["warehouse_id"], 12);
    EXPECT_EQ(posts[0]["mode"], "set");
    EXPECT_EQ(posts[0]["reason"], "Stock count");
    EXPECT_EQ(posts[0]["rows"].size(), 3u);
    EXPECT_EQ(shop->stockIn(12, 1), 30);
    EXPECT_EQ(shop->stockIn(12, 3), 1250);
    EXPECT_EQ(shop->stockIn(12, 5), 0);
    // The same products in the first shop keep their starting figures, 120 and 480.
    EXPECT_EQ(shop->stockIn(11, 1), 120);
    EXPECT_EQ(shop->stockIn(11, 3), 480);
    EXPECT_EQ(currentOf(screen, 3), 1250);
    EXPECT_TRUE(screen->state().typed.value(3).isEmpty());
    EXPECT_EQ(barText(), "Stock updated for 3 products");
}

TEST_F(BulkStockTest, TheConfirmListShowsEachChangeAndBackSendsNothing) {
    auto* screen = openLoaded();
    screen->setSearch(QStringLiteral("maji"));
    type(screen, 3, "+20");
    screen->setSearch(QStringLiteral("sukari"));  // the typed row is hidden now
    type(screen, 1, "-20.5");
    // The mode is switched after typing, so the texts already entered are now read as differences
    // instead of new totals.
    click(QStringLiteral("bulk-mode-change"));
    click(QStringLiteral("bulk-save"));
    QDialog* d = confirmDialog();
    ASSERT_NE(d, nullptr);
    auto* list = requireByKey<QListView>(QStringLiteral("bulk-confirm-list"), d);
    ASSERT_EQ(list->model()->rowCount(), 2);
    // Sukari was typed last but comes first, so the list does not follow the order of typing. Its
    // line is 120 - 20.5 = 99.50 with two decimals, while 480 + 20 stays a plain 500.
    EXPECT_EQ(list->model()->index(0, 0).data().toString(), "Sukari 1kg");
    EXPECT_EQ(list->model()->index(0, 0).data(Qt::UserRole).toString(),
              QString::fromUtf8("120 → 99.50"));
    EXPECT_EQ(list->model()->index(1, 0).data(Qt::UserRole).toString(),
              QString::fromUtf8("480 → 500"));
    QTest::mouseClick(requireByKey<QAbstractButton>(QStringLiteral("bulk-confirm-back"), d),
                      Qt::LeftButton);
    QTRY_VERIFY(findByKey<QDialog>(QStringLiteral("bulk-confirm")) == nullptr);
    EXPECT_TRUE(stockPosts().empty());
    EXPECT_EQ(screen->state().typed.value(3), "+20");
}

TEST_F(BulkStockTest, NothingReadableOrBelowZeroIsStoppedBeforeSending) {
    auto* screen = openLoaded();
    type(screen, 1, "abc");
    click(QStringLiteral("bulk-save"));
    EXPECT_EQ(text(QStringLiteral("bulk-error")), "Enter at least one new quantity first.");
    click(QStringLiteral("bulk-mode-change"));
    // The unreadable "abc" is still in the first row here and does not hide the message about this
    // one.
    type(screen, 5, "-9");
    click(QStringLiteral("bulk-save"));
    EXPECT_EQ(text(QStringLiteral("bulk-error")), "Below zero is not possible: Sabuni ya kufulia");
    EXPECT_EQ(findByKey<QDialog>(QStringLiteral("bulk-confirm")), nullptr);
    EXPECT_TRUE(stockPosts().empty());
}

// The screen is left while its change is on the way: what became of the
// change still shows on the window.
TEST_F(BulkStockTest, AChangeEndingAfterTheScreenWasLeftStillReports) {
    // A screen under it, so that leaving it takes it off the window.
    nav->push(new QWidget());
    const struct {
        const char* what;
        int status;  // 0: the shop's own answer
        const char* told;
        bool error;
    } cases[] = {
        {"accepted", 0, "Stock updated for 1 products", false},
        {"queued", 503, "Saved on this phone. It will be sent when the internet is back.", false},
        {"refused", 422, "The selected shop is closed.", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RouteHandler real = shop->stockHandler("POST", "/inventory/bulk-stock");
        const int status = c.status;
        backend.handle("POST", "/inventory/bulk-stock", [real, status](const RecordedRequest& r) {
            // The delay keeps the answer back long enough for the screen to be left while the post
            // is still under way.
            std::this_thread::sleep_for(400ms);
            if (status == 0) return real(r);
            return Answer::json(status, Json{{"message", "The selected shop is closed."}});
        });
        auto* screen = openLoaded();
        type(screen, 1, "90");
        click(QStringLiteral("bulk-save"));
        QDialog* d = confirmDialog();
        ASSERT_NE(d, nullptr);
        QTest::mouseClick(requireByKey<QAbstractButton>(QStringLiteral("bulk-confirm-save"), d),
                          Qt::LeftButton);
        // Leaving before the save is marked busy would test a screen without a pending change.
        QTRY_VERIFY(screen->state().busy);
        nav->pop();
        ASSERT_NE(nav->currentScreen(), screen);
        QTRY_COMPARE_WITH_TIMEOUT(barText(), QString::fromUtf8(c.told), 5000);
        ASSERT_NE(bar(), nullptr);
        EXPECT_EQ(bar()->isError(), c.error);
        MessageBarHost* host = MessageBarHost::forWindow(window.get());
        // A bar left over from this round could satisfy or spoil the next round's wait for its
        // text. The limit of ten keeps a bar that will not go from hanging the test.
        for (int i = 0; i < 10 && host->currentBar(); ++i) host->dismissCurrent();
    }
    // Only the first case passes the post on to the shop; the other two answer in its place. The
    // 90 therefore comes from that one accepted change.
    EXPECT_EQ(shop->stockIn(11, 1), 90);
}

// Whatever happens to the post, then Save again and an upload of the queue:
// the stock changes once, or not at all.
TEST_F(BulkStockTest, AChangeLandsOnceWhateverTheLineDoes) {
    // A refusal leaves the typed values and the reference on the screen for another try. An
    // outcome that stays unknown, or a server error, moves the change into the offline queue under
    // the reference already sent.
    enum class Then { Refused, Queued };
    struct Case {
        const char* what;
        FaultKind fault;
        Then then;
    };
    const Case cases[] = {
        {"422", FaultKind::RefuseBefore, Then::Refused},
        {"503", FaultKind::ServerErrorBefore, Then::Queued},
        {"dropped", FaultKind::DropBefore, Then::Queued},
        {"stalled before", FaultKind::StallBefore, Then::Queued},
        {"booked, answer stalled", FaultKind::StallAfter, Then::Queued},
        {"booked, answer lost", FaultKind::DropAfter, Then::Queued},
        {"booked, 500 after", FaultKind::ServerErrorAfter, Then::Queued},
    };
    ApiService::limitOverride = 400ms;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // What the last sign-in started ends against the shop it signed in to.
        testing::drainDetachedTasks(3s);
        // A new shop per round starts again at 120 pieces with no changes booked, so the totals at
        // the end of the round belong to this fault alone.
        shop = std::make_unique<DemoShop>(testing::kStockPassword);
        shop->mount(backend);
        awaitTask(ApiService::login(QString::fromLatin1(DemoShop::kOwnerEmail),
                                    QString::fromLatin1(testing::kStockPassword)));
        // The new sign-in starts background work of its own, which should be over before this
        // round's requests are looked at.
        testing::drainDetachedTasks(3s);
        auto* screen = openLoaded();
        RouteHandler real = shop->stockHandler("POST", "/inventory/bulk-stock");
        // Every post fails so until the line comes back (Qt sends a request
        // again by itself when its connection closed unanswered).
        auto down = std::make_shared<std::atomic<bool>>(true);
        const FaultKind kind = c.fault;
        backend.handle("POST", "/inventory/bulk-stock",
                       withFaults(
                           real,
                           [down, kind](const RecordedRequest&) {
                               return down->load() ? Fault{kind, 0} : Fault{};
                           },
                           1500));
        type(screen, 1, "100");
        saveAndConfirm(screen);
        down->store(false);
        // Read after the save has ended: still the sent reference after a refusal, already a new
        // one after queueing.
        const QString ref = screen->state().ref;
        const auto posts = stockPosts();
        ASSERT_FALSE(posts.empty());
        // There can be several posts when a request was sent again, so the last one is taken.
        const std::string sentRef = posts.back()["token"];
        if (c.then == Then::Refused) {
            EXPECT_FALSE(text(QStringLiteral("bulk-error")).isEmpty());
            EXPECT_EQ(screen->state().typed.value(1), "100");
            EXPECT_EQ(ref.toStdString(), sentRef);  // kept for the retry
            saveAndConfirm(screen);
            EXPECT_EQ(stockPosts().back()["token"], sentRef);
        } else {
            const auto queued = awaitTask(OfflineActions::all());
            ASSERT_EQ(queued.size(), 1);
            EXPECT_EQ(queued[0].clientRef.toStdString(), sentRef);
            // The queue holds the difference and not the typed total: 100 typed against 120 shown
            // gives -20. In the booked cases the shop already stands at 100, so an upload it
            // failed to recognise by its reference would bring it down to 80.
            EXPECT_EQ(queued[0].body["rows"][0]["value"], -20.0);
            // The next save needs a reference of its own, or the shop would take it for a repeat
            // of the queued change and ignore it.
            EXPECT_NE(ref.toStdString(), sentRef);
            // The screen already counts the queued change as done, although in some cases the shop
            // has not heard of it yet.
            EXPECT_EQ(currentOf(screen, 1), 100);
            // Nothing left to send a second time.
            click(QStringLiteral("bulk-save"));
            EXPECT_EQ(text(QStringLiteral("bulk-error")), "Enter at least one new quantity first.");
            awaitTask(OfflineActions::sync());
            EXPECT_TRUE(awaitTask(OfflineActions::all()).isEmpty());
        }
        EXPECT_EQ(shop->stockIn(11, 1), 100);
        // The stock alone could hide a repeat, since setting 100 twice still leaves 100. The
        // number of booked changes cannot.
        EXPECT_EQ(shop->stockChangesBooked(), 1u);
        nav->pop();
        // A screen removed with deleteLater survives until its deletion event is handled. Forcing
        // that now keeps its widgets from being found under the same keys in the next round.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        backend.clearRequests();
    }
}

TEST_F(BulkStockTest, AFailedReloadAfterAcceptanceInvitesNoSecondSave) {
    auto* screen = openLoaded();
    type(screen, 1, "90");
    type(screen, 2, "7");
    // Set after the first load, so the failing answer meets the reload that follows the accepted
    // save.
    backend.answerSequence("GET", "/inventory/bulk-stock",
                           {Answer::json(500, Json{{"message", "Server Error"}})});
    saveAndConfirm(screen);
    EXPECT_EQ(text(QStringLiteral("bulk-error")), "Server Error");
    // The reload brought nothing, so the new figure must come from the accepted change itself.
    // With the typed text gone as well, a second press finds nothing to send.
    EXPECT_EQ(currentOf(screen, 1), 90);
    EXPECT_TRUE(screen->state().typed.value(1).isEmpty());
    click(QStringLiteral("bulk-save"));
    EXPECT_EQ(text(QStringLiteral("bulk-error")), "Enter at least one new quantity first.");
    EXPECT_EQ(stockPosts().size(), 1u);
    EXPECT_EQ(shop->stockIn(11, 1), 90);
}

TEST_F(BulkStockTest, ARefusedEnqueueShowsAndKeepsTheValuesForTheSameReference) {
    auto* screen = openLoaded();
    backend.answerJson("POST", "/inventory/bulk-stock", 503, {{"message", "Down"}});
    // Two failures are combined: the 503 sends the change towards the offline queue, and the
    // refusing store keeps the queue from saving it. The change is then neither sent nor queued,
    // so the screen has to hold on to it.
    secure->setRefuseWrites(true);
    type(screen, 1, "75");
    saveAndConfirm(screen);
    EXPECT_FALSE(text(QStringLiteral("bulk-error")).isEmpty());
    EXPECT_EQ(screen->state().typed.value(1), "75");
    const std::string firstRef = stockPosts().back()["token"];
    EXPECT_EQ(screen->state().ref.toStdString(), firstRef);

    secure->setRefuseWrites(false);
    backend.handle("POST", "/inventory/bulk-stock",
                   shop->stockHandler("POST", "/inventory/bulk-stock"));
    saveAndConfirm(screen);
    // The same reference goes out again, so the shop could recognise the change if the first
    // attempt had reached it after all.
    EXPECT_EQ(stockPosts().back()["token"], firstRef);
    EXPECT_EQ(shop->stockIn(11, 1), 75);
    EXPECT_EQ(shop->stockChangesBooked(), 1u);
}

TEST_F(BulkStockTest, AValueTypedDuringTheSaveSurvivesIt) {
    auto* screen = openLoaded();
    RouteHandler real = shop->stockHandler("POST", "/inventory/bulk-stock");
    backend.handle("POST", "/inventory/bulk-stock", [real](const RecordedRequest& r) {
        std::this_thread::sleep_for(400ms);
        return real(r);
    });
    type(screen, 1, "50");
    click(QStringLiteral("bulk-save"));
    QDialog* d = confirmDialog();
    ASSERT_NE(d, nullptr);
    QTest::mouseClick(requireByKey<QAbstractButton>(QStringLiteral("bulk-confirm-save"), d),
                      Qt::LeftButton);
    QTRY_VERIFY(screen->state().busy);
    // The shop cannot be switched during a save, while the rows stay open for typing.
    EXPECT_FALSE(key<QComboBox>(QStringLiteral("bulk-shop"))->isEnabled());
    type(screen, 2, "33");
    QTRY_VERIFY_WITH_TIMEOUT(!screen->saveRunning() && !screen->loading(), 5000);
    // Only the value that was sent is cleared. Clearing the whole sheet after the save would lose
    // the 33 typed in the meantime.
    EXPECT_EQ(screen->state().typed.value(2), "33");
    EXPECT_TRUE(screen->state().typed.value(1).isEmpty());
}

// Shop A's rows never go out as shop B's.
TEST_F(BulkStockTest, SaveWaitsWhileAnotherShopLoads) {
    auto* screen = openLoaded();
    type(screen, 1, "44");
    answerSheetOf(12, [](const RecordedRequest& r, RouteHandler& real) {
        std::this_thread::sleep_for(500ms);
        return real(r);
    });
    // The load takes at least half a second, so the checks below run while the rows of the first
    // shop are still on the screen and the second is already chosen.
    screen->chooseShop(12);
    EXPECT_FALSE(key<QAbstractButton>(QStringLiteral("bulk-save"))->isEnabled());
    // Called directly because a disabled button only stops clicks. The save has to refuse by
    // itself while a load is running.
    awaitTask(screen->save());
    EXPECT_EQ(findByKey<QDialog>(QStringLiteral("bulk-confirm")), nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(!screen->loading(), 5000);
    EXPECT_EQ(screen->state().sheet->shopId, 12);
    // The 44 was counted in the first shop and means nothing in the second, so it goes with the
    // old sheet.
    EXPECT_TRUE(screen->state().typed.isEmpty());
    EXPECT_TRUE(stockPosts().empty());
}

TEST_F(BulkStockTest, AFailedLoadOfAnotherShopKeepsTheShownShop) {
    auto* screen = openLoaded();
    answerSheetOf(12, [](const RecordedRequest&, RouteHandler&) {
        return Answer::json(500, Json{{"message", "Server Error"}});
    });
    screen->chooseShop(12);
    QTRY_VERIFY(!screen->loading());
    // The choice falls back to the shop whose rows are still shown, in the state and in the picker
    // alike, so the save below goes where the user sees it going.
    EXPECT_EQ(screen->state().shopId, 11);
    EXPECT_EQ(key<QComboBox>(QStringLiteral("bulk-shop"))->currentData().toLongLong(), 11);
    EXPECT_TRUE(shown(QStringLiteral("bulk-retry")));
    type(screen, 1, "61");
    saveAndConfirm(screen);
    ASSERT_EQ(stockPosts().size(), 1u);
    EXPECT_EQ(stockPosts()[0]["warehouse_id"], 11);
    EXPECT_EQ(shop->stockIn(11, 1), 61);
    EXPECT_NE(shop->stockIn(12, 1), 61);
}

TEST_F(BulkStockTest, ASheetWithoutItsShopBelongsToTheShopAskedFor) {
    auto* screen = openLoaded();
    answerSheetOf(12, [](const RecordedRequest& r, RouteHandler& real) {
        Answer a = real(r);
        Json body = Json::parse(a.body);
        // The answer stays complete except for the field naming its shop, so the screen has only
        // its own request to tell it whose rows these are.
        body.erase("shop");
        return Answer::json(200, body);
    });
    type(screen, 1, "61");
    screen->chooseShop(12);
    QTRY_VERIFY(!screen->loading());
    // The sheet counts as another shop's even without saying so, which is why the 61 typed for the
    // first shop is dropped.
    EXPECT_TRUE(screen->state().typed.isEmpty());
    type(screen, 2, "9");
    saveAndConfirm(screen);
    ASSERT_EQ(stockPosts().size(), 1u);
    EXPECT_EQ(stockPosts()[0]["warehouse_id"], 12);
    EXPECT_EQ(shop->stockIn(12, 2), 9);
    EXPECT_EQ(shop->stockIn(11, 1), 120);
}

TEST_F(BulkStockTest, AnOlderSheetArrivingLastIsDropped) {
    auto* screen = openLoaded();
    answerSheetOf(12, [](const RecordedRequest& r, RouteHandler& real) {
        std::this_thread::sleep_for(600ms);
        return real(r);
    });
    // Shop 11 is asked for last but answers first, since the sheet of shop 12 is held back by 600
    // ms.
    screen->chooseShop(12);
    screen->chooseShop(11);
    QTRY_VERIFY_WITH_TIMEOUT(!screen->loading(), 5000);
    EXPECT_EQ(screen->state().sheet->shopId, 11);
    EXPECT_EQ(screen->state().shopId, 11);
    type(screen, 1, "5");
    // The save is part of the check: a late sheet that replaced the shop under the typed row would
    // show up in the posted shop id.
    saveAndConfirm(screen);
    EXPECT_EQ(stockPosts().at(0)["warehouse_id"], 11);
}

TEST_F(BulkStockTest, OddTextIsReadAsWrittenAndMarkupShownPlainly) {
    backend.answerJson("GET", "/inventory/bulk-stock", 200, Json::parse(R"({
        "shop": {"id": 11, "name": "Duka"}, "shops": [{"id": 11, "name": "<i>Duka</i>"}],
        "products": [{"id": 1, "name": "<b>Sukari</b>", "sku": "S", "current": 5},
                     {"id": 2, "name": "Mchele", "sku": "M", "current": 5}]})"));
    backend.answerJson("POST", "/inventory/bulk-stock", 204, Json());
    auto* screen = openLoaded();
    EXPECT_EQ(key<QComboBox>(QStringLiteral("bulk-shop"))->itemText(0), "<i>Duka</i>");
    EXPECT_EQ(screen->list()->contentOf(0).title, "<b>Sukari</b>");
    // 1e309 is beyond the largest double, about 1.8e308, NaN is a word and not a quantity, and
    // "--5" has one sign too many. None may count as a change, and the last one stays in its row
    // while the other row is saved.
    for (const char* bad : {"1e309", "NaN", "--5"}) {
        type(screen, 2, bad);
        EXPECT_TRUE(screen->changes().empty()) << bad;
    }
    type(screen, 1, "7");
    const QString reason(10000, QLatin1Char('r'));
    key<QLineEdit>(QStringLiteral("bulk-reason"))->setText(reason);
    saveAndConfirm(screen);
    ASSERT_EQ(stockPosts().size(), 1u);
    // A long reason must arrive whole, neither cut by the field nor by the request.
    EXPECT_EQ(stockPosts()[0]["reason"].get<std::string>().size(), 10000u);
    // An empty 2xx answer is an acceptance.
    EXPECT_TRUE(awaitTask(OfflineActions::all()).isEmpty());
    EXPECT_TRUE(screen->state().typed.value(1).isEmpty());
}

}  // namespace
}  // namespace norix
