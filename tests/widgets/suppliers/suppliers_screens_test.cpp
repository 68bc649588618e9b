// The suppliers list, the supplier form, the supplier detail with its links,
// the product picker and the price comparison, through the real views
// against the test back-end.
#include <QCheckBox>
#include <QLabel>
#include <QToolButton>

#include "app/screens/suppliers/product_suppliers_screen.h"
#include "app/screens/suppliers/supplier_detail_screen.h"
#include "app/screens/suppliers/supplier_form_screen.h"
#include "app/screens/suppliers/suppliers_screen.h"
#include "app/services/tasks.h"
#include "tests/widgets/suppliers/suppliers_fixture.h"

namespace norix {
namespace {

using testing::awaitTask;
using testing::SuppliersViewTest;

// Tests the supplier screens from the list to the price comparison by typing and clicking in a
// real window, then reading both the widgets and the requests the back-end recorded. Small
// builders make the JSON answers, mixing numbers, text, nulls and blanks in the same kinds of
// field. The permission keys given at sign-in decide which buttons a test may expect. Several
// tests delay an older answer past a newer one, and there the order of requests matters, so they
// wait for the first request to arrive before they cause the next.
Json supplierList() {
    return Json{
        {"data", Json::array({{{"id", 4},
                               {"name", "Kilimanjaro <b>Distributors</b>"},
                               {"code", "SUP-004"},
                               {"category", ""},
                               {"contact_person", "Juma"},
                               {"phone", nullptr},
                               {"products", Json::array({{{"id", 1}}, {{"id", 2}}})}},
                              {{"id", 5}, {"name", "Pwani"}, {"products", Json::array()}}})}};
}

// The null contact person, the blank phone and the numeric TIN are there on purpose: the detail
// test expects the blank one left out and the number shown as text. The catalogue is passed in, so
// each test chooses its own product links.
Json supplierRecord(Json catalogue) {
    return Json{{"id", 4},
                {"name", "Kilimanjaro"},
                {"code", "SUP-004"},
                {"category", "Vyakula"},
                {"contact_person", nullptr},
                {"contact_phone", "+255713"},
                {"phone", "   "},
                {"tin", 123456789},
                {"catalogue", std::move(catalogue)}};
}

// The prices are Json rather than numbers so that a test can pass a number, a text or null, all of
// which the detail screen has to show.
Json link(int id, Json buy, Json sell, bool preferred) {
    return Json{{"product_id", id},
                {"name", "Sukari " + std::to_string(id)},
                {"purchase_price", std::move(buy)},
                {"selling_price", std::move(sell)},
                {"is_preferred", preferred}};
}

// Adds nothing to the fixture; it only gives these tests a suite name of their own.
class SuppliersListTest : public SuppliersViewTest {};

TEST_F(SuppliersListTest, SearchesOnEnterOnlyWithTheTrimmedTextAndShowsRowsAsPlainText) {
    signInWith({"purchase.view"});
    backend.answerJson("GET", "/suppliers", 200, supplierList());
    auto* screen = open(new SuppliersScreen());
    NORIX_WAIT_TRUE(screen->list() != nullptr);
    EXPECT_FALSE(backend.requestsTo("GET", "/suppliers").front().hasQuery("search"));
    // Without "suppliers.manage": no import, no add button; comparing is for everyone.
    EXPECT_EQ(findByKey<QToolButton>(QStringLiteral("bulk-add")), nullptr);
    EXPECT_EQ(findByKey<QToolButton>(QStringLiteral("add-supplier")), nullptr);
    EXPECT_NE(findByKey<QToolButton>(QStringLiteral("compare-prices")), nullptr);

    const auto& rows = screen->list()->rowModel()->rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].key, "supplier-4");
    EXPECT_EQ(rows[0].title, "Kilimanjaro <b>Distributors</b>");
    // The empty category and the null phone leave no gap or stray separator. The second supplier
    // has an empty product list and none of the other fields, so its subtitle is empty and does
    // not say "0 products".
    EXPECT_EQ(rows[0].subtitle, "SUP-004 · Juma\n2 products");
    EXPECT_EQ(rows[1].subtitle, "");

    auto* search = requireByKey<QLineEdit>(QStringLiteral("supplier-search"));
    QTest::keyClicks(search, "   ");
    // Gives a search started by typing, even a slightly delayed one, time to show up in the count
    // below.
    QTest::qWait(150);
    EXPECT_EQ(backend.requestsTo("GET", "/suppliers").size(), 1u);  // typing alone
    QTest::keyClick(search, Qt::Key_Return);
    NORIX_WAIT_EQ(backend.requestsTo("GET", "/suppliers").size(), 2u);
    // Three blanks trim to nothing, and then the parameter is left out altogether, not sent empty.
    EXPECT_FALSE(backend.requestsTo("GET", "/suppliers")[1].hasQuery("search"));
    // The box still holds the three blanks from before, so blanks on both sides of the word have
    // to go.
    QTest::keyClicks(search, "kili  ");
    QTest::keyClick(search, Qt::Key_Return);
    NORIX_WAIT_EQ(backend.requestsTo("GET", "/suppliers").size(), 3u);
    EXPECT_EQ(backend.requestsTo("GET", "/suppliers")[2].queryValue("search"), "kili");
}

TEST_F(SuppliersListTest, OfOverlappingSearchesOnlyTheNewestAnswerIsShown) {
    signInWith({"purchase.view"});
    // Answers only the load on opening; the two searches get their answers from the sequence
    // below.
    backend.answerJson("GET", "/suppliers", 200, Json{{"data", Json::array()}});
    auto* screen = open(new SuppliersScreen());
    NORIX_WAIT_TRUE(findByKey<QLabel>(QStringLiteral("suppliers-empty")) != nullptr);
    EXPECT_EQ(findByKey<QLabel>(QStringLiteral("suppliers-empty"))->text(), "No suppliers found");

    Answer slow = Answer::json(200, Json{{"data", Json::array({{{"id", 1}, {"name", "Old"}}})}});
    slow.delayMs = 600;
    // Answers are handed out in the order the requests arrive: the first search gets "Old" after
    // 600 ms, the second gets "New" at once.
    backend.answerSequence(
        "GET", "/suppliers",
        {slow, Answer::json(200, Json{{"data", Json::array({{{"id", 2}, {"name", "New"}}})}})});
    auto* search = requireByKey<QLineEdit>(QStringLiteral("supplier-search"));
    QTest::keyClicks(search, "o");
    QTest::keyClick(search, Qt::Key_Return);
    // The first search must have reached the back-end before the second is sent, or the slow
    // answer could go to the wrong one.
    NORIX_WAIT_EQ(backend.requestsTo("GET", "/suppliers").size(), 2u);
    QTest::keyClicks(search, "n");
    QTest::keyClick(search, Qt::Key_Return);
    NORIX_WAIT_TRUE(screen->list() != nullptr);
    // 900 ms outlasts the 600 ms delay, so by then the old answer has had its chance to replace
    // the new rows.
    QTest::qWait(900);  // the older answer arrives last
    ASSERT_NE(screen->list(), nullptr);
    EXPECT_EQ(screen->list()->rowModel()->rows().at(0).title, "New");
}

TEST_F(SuppliersListTest, ARefusalShowsItsMessageAndNoConnectionSaysSoAndEndsLoading) {
    signInWith({"purchase.view"});
    backend.answerJson("GET", "/suppliers", 403, Json{{"message", "Not <i>allowed</i>"}});
    open(new SuppliersScreen());
    NORIX_WAIT_TRUE(findByKey<QLabel>(QStringLiteral("suppliers-error")) != nullptr);
    auto* error = requireByKey<QLabel>(QStringLiteral("suppliers-error"));
    EXPECT_EQ(error->text(), "Not <i>allowed</i>");
    // A QLabel left on its default format would take the tags in the message for markup.
    EXPECT_EQ(error->textFormat(), Qt::PlainText);

    backend.answer("GET", "/suppliers", Answer::dropped());
    // Reloads from the error state, so the refresh key has to work while no list is shown.
    pressF5();
    // A label with this key is already there from the refusal, so the wait is for its text and not
    // for its presence.
    NORIX_WAIT_EQ(requireByKey<QLabel>(QStringLiteral("suppliers-error"))->text(), "No connection");
    EXPECT_EQ(findByKey<QWidget>(QStringLiteral("suppliers-loading")), nullptr);
}

class SupplierFormTest : public SuppliersViewTest {};

// The 200 answer has an empty body, which must not be taken for a broken reply: the form closes
// and hands true to whoever opened it.
TEST_F(SupplierFormTest, SendsAllThirteenFieldsTrimmedInOrderAndAnEmptyAnswerIsSuccess) {
    signInWith({"suppliers.manage"});
    backend.answer("PUT", "/suppliers/9", Answer::text(200, ""));
    // Gives the form a screen beneath it to return to when it closes.
    auto* list = open(new QWidget());
    Q_UNUSED(list);
    const Json record = {{"id", 9}, {"name", "Pwani"}, {"tin", 1234}, {"notes", "a\nb"}};
    auto* form = new SupplierFormScreen(record);
    // Pushed directly instead of through open(), because the test needs the Route to see the form
    // complete and with what value.
    const Route route = nav->push(form);
    EXPECT_EQ(requireByKey<QLineEdit>(QStringLiteral("f-tin"))->text(), "1234");
    type(QStringLiteral("f-email"), QStringLiteral("  sales@pwani.co.tz "));
    press(QStringLiteral("save-supplier"));
    NORIX_WAIT_TRUE(route.isCompleted());
    EXPECT_TRUE(route.completedValue().toBool());
    const Json sent = backend.requestsTo("PUT", "/suppliers/9").at(0).json();
    // The expected order is not alphabetical, so this check holds only while Json keeps its keys
    // in the order they were added; a type that sorts them would fail here.
    std::vector<std::string> keys;
    for (auto it = sent.begin(); it != sent.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys,
              (std::vector<std::string>{"name", "category", "contact_person", "contact_phone",
                                        "phone", "whatsapp", "email", "address", "tin", "bank_name",
                                        "bank_account_name", "bank_account_number", "notes"}));
    EXPECT_EQ(sent["email"], "sales@pwani.co.tz");
    EXPECT_EQ(sent["tin"], "1234");
    EXPECT_EQ(sent["notes"], "a\nb");
    // The record has no bank name, and the field is still sent, as empty text rather than null or
    // left out.
    EXPECT_EQ(sent["bank_name"], "");
}

TEST_F(SupplierFormTest, ARefusalKeepsTheFormEditableAndNoConnectionLetsSaveAgain) {
    signInWith({"suppliers.manage"});
    // The first save is refused by the back-end, the second loses its connection.
    backend.answerSequence(
        "POST", "/suppliers",
        {Answer::json(422, {{"message", "The name has already been taken."}}), Answer::dropped()});
    open(new SupplierFormScreen());
    type(QStringLiteral("f-name"), QStringLiteral("Pwani"));
    press(QStringLiteral("save-supplier"));
    // Looks in the log of all bars shown, so the test does not depend on the bar still being up.
    NORIX_WAIT_TRUE(barShown(QStringLiteral("The name has already been taken.")));
    EXPECT_TRUE(requireByKey<QPushButton>(QStringLiteral("save-supplier"))->isEnabled());
    EXPECT_EQ(requireByKey<QLineEdit>(QStringLiteral("f-name"))->text(), "Pwani");
    press(QStringLiteral("save-supplier"));
    // The button was enabled before this press too, so the wait below would mean nothing without
    // first seeing the second request arrive.
    NORIX_WAIT_EQ(backend.requestsTo("POST", "/suppliers").size(), 2u);
    NORIX_WAIT_TRUE(requireByKey<QPushButton>(QStringLiteral("save-supplier"))->isEnabled());
}

class SupplierDetailTest : public SuppliersViewTest {
  protected:
    // Gives null when the dialog is not visible within three seconds. A failed assertion inside
    // press() leaves only press(), so callers must check the pointer themselves.
    QDialog* openLink(const QString& key) {
        press(key);
        return dialogNamed(QStringLiteral("link-dialog"));
    }
};

TEST_F(SupplierDetailTest, ShowsDetailsAndPricesRoundedAndGroupedAsPlainText) {
    signInWith({"purchase.create"});
    // Covers each form of price: 1234567.6 rounds to 1,234,568, null shows as "-", 2.5 rounds up
    // to 3, and the text "900" reads like a number.
    backend.answerJson("GET", "/suppliers/4", 200,
                       supplierRecord(Json::array(
                           {link(1, 1234567.6, nullptr, true), link(2, 2.5, "900", false)})));
    auto* screen = open(new SupplierDetailScreen(4));
    NORIX_WAIT_TRUE(screen->state().record.has_value());
    EXPECT_EQ(requireByKey<QLabel>(QStringLiteral("supplier-detail-title"))->text(), "Kilimanjaro");
    // The contact person is null but the contact phone is not, so the line holds the joining blank
    // and then the phone. The phone made of blanks gets no line.
    EXPECT_EQ(
        SupplierDetailScreen::detailLines(*screen->state().record),
        (QList<std::pair<QString, QString>>{{"Contact person", " +255713"}, {"TIN", "123456789"}}));
    EXPECT_EQ(requireByKey<QLabel>(QStringLiteral("supplier-products-heading"))->text(),
              "Products this supplier supplies (2)");
    // Gathers the labels of both items in child order, so one comparison covers the star on the
    // preferred link, the names and the price lines.
    const QStringList texts = [&] {
        QStringList all;
        for (QLabel* l : requireByKey<QWidget>(QStringLiteral("item-1"))->findChildren<QLabel*>())
            all << l->text();
        for (QLabel* l : requireByKey<QWidget>(QStringLiteral("item-2"))->findChildren<QLabel*>())
            all << l->text();
        return all;
    }();
    EXPECT_EQ(texts, (QStringList{"★ Sukari 1", "Purchase price: 1,234,568   Selling price: -",
                                  "Sukari 2", "Purchase price: 3   Selling price: 900"}));
    // Only "Repeat last order" for a buyer without "suppliers.manage".
    EXPECT_NE(findByKey<QToolButton>(QStringLiteral("supplier-repeat")), nullptr);
    EXPECT_EQ(findByKey<QToolButton>(QStringLiteral("supplier-edit")), nullptr);
    EXPECT_EQ(findByKey<QToolButton>(QStringLiteral("add-item")), nullptr);
    EXPECT_EQ(findByKey<QToolButton>(QStringLiteral("delete-item-1")), nullptr);
    // Clicked directly because press() insists on an enabled button. For this user the click must
    // do nothing, whether or not the item is enabled.
    QTest::mouseClick(requireByKey<QPushButton>(QStringLiteral("item-1")), Qt::LeftButton);
    QTest::qWait(100);
    EXPECT_EQ(findByKey<QDialog>(QStringLiteral("link-dialog")), nullptr);
}

TEST_F(SupplierDetailTest, LinkPricesAreSentWithoutCommasAndBlanksAndEmptyAsNull) {
    signInWith({"suppliers.manage"});
    backend.answerJson("GET", "/suppliers/4", 200,
                       supplierRecord(Json::array({link(1, 3100, 3500, true)})));
    // A 204 without a body has to count as a successful save.
    backend.answer("PUT", "/suppliers/4/products/1", Answer::text(204, ""));
    auto* screen = open(new SupplierDetailScreen(4));
    NORIX_WAIT_TRUE(screen->state().record.has_value());
    // The counterpart of the buyer's case: managing suppliers without "purchase.create" does not
    // bring the repeat button.
    EXPECT_EQ(findByKey<QToolButton>(QStringLiteral("supplier-repeat")), nullptr);
    // Typed texts and what must be sent for them. " 1,500 " loses its blanks and comma and goes
    // out as the text "1500"; empty or blank becomes null; "12a" is no number but is passed on as
    // typed, which leaves the refusal to the back-end.
    const struct {
        const char* buy;
        const char* sell;
        Json sentBuy;
        Json sentSell;
    } cases[] = {{" 1,500 ", "", "1500", nullptr},
                 {"", "  ", nullptr, nullptr},
                 {"12a", "3,500.50", "12a", "3500.50"}};
    std::size_t n = 0;
    for (const auto& c : cases) {
        QDialog* d = openLink(QStringLiteral("item-1"));
        ASSERT_NE(d, nullptr);
        // The scripted supplier never changes, so each round starts from 3100 again, whatever the
        // round before sent.
        EXPECT_EQ(requireByKey<QLineEdit>(QStringLiteral("buy-price"), d)->text(), "3100");
        auto* buy = requireByKey<QLineEdit>(QStringLiteral("buy-price"), d);
        buy->setText(QString::fromUtf8(c.buy));
        requireByKey<QLineEdit>(QStringLiteral("sell-price"), d)
            ->setText(QString::fromUtf8(c.sell));
        QTest::mouseClick(requireByKey<QPushButton>(QStringLiteral("save-item"), d),
                          Qt::LeftButton);
        ++n;
        // First the request of this round, then the end of the change: changing() is also false
        // before a save starts, so it could not show alone that this one is over. The next round
        // needs the item enabled again.
        NORIX_WAIT_EQ(backend.requestsTo("PUT", "/suppliers/4/products/1").size(), n);
        NORIX_WAIT_TRUE(!screen->changing());
        const Json sent = backend.requestsTo("PUT", "/suppliers/4/products/1").back().json();
        EXPECT_EQ(sent["purchase_price"], c.sentBuy) << c.buy;
        EXPECT_EQ(sent["selling_price"], c.sentSell) << c.sell;
        // The dialog's mark is never touched, so the link's own value has to go out with the new
        // prices.
        EXPECT_EQ(sent["is_preferred"], true);
    }
}

// While one link is being deleted the other items and the add button are off. The delete goes out
// without a confirm dialog, and the supplier is read again only when it succeeds.
TEST_F(SupplierDetailTest, OneChangeRunsAtATimeAndDeleteAsksNothing) {
    signInWith({"suppliers.manage"});
    backend.answerJson(
        "GET", "/suppliers/4", 200,
        supplierRecord(Json::array({link(1, 3100, nullptr, false), link(2, 200, nullptr, false)})));
    Answer slowDelete = Answer::text(200, "");
    // Keeps the first delete running long enough for the checks and the second click to fall
    // inside it.
    slowDelete.delayMs = 500;
    backend.answer("DELETE", "/suppliers/4/products/*", slowDelete);
    auto* screen = open(new SupplierDetailScreen(4));
    NORIX_WAIT_TRUE(screen->state().record.has_value());
    press(QStringLiteral("delete-item-1"));
    NORIX_WAIT_TRUE(screen->changing());
    EXPECT_FALSE(requireByKey<QPushButton>(QStringLiteral("item-2"))->isEnabled());
    EXPECT_FALSE(requireByKey<QToolButton>(QStringLiteral("add-item"))->isEnabled());
    // press() would fail on a disabled button, so the click is sent straight to it; the request
    // count below shows that it had no effect.
    QTest::mouseClick(requireByKey<QToolButton>(QStringLiteral("delete-item-2")), Qt::LeftButton);
    NORIX_WAIT_TRUE(!screen->changing());
    EXPECT_EQ(backend.requestsTo("DELETE", "/suppliers/4/products/*").size(), 1u);
    EXPECT_EQ(backend.requestsTo("DELETE", "/suppliers/4/products/*")[0].path,
              "/suppliers/4/products/1");
    EXPECT_EQ(findByKey<QDialog>(QStringLiteral("confirm-dialog")), nullptr);
    // Two reads: the one on opening and the one after the delete.
    EXPECT_EQ(backend.requestsTo("GET", "/suppliers/4").size(), 2u);  // reloaded once
    EXPECT_TRUE(requireByKey<QToolButton>(QStringLiteral("add-item"))->isEnabled());

    backend.answerJson("DELETE", "/suppliers/4/products/*", 422, {{"message", "Linked to a PO"}});
    // Item 2 is still there to delete because the reload was answered with the same two links.
    press(QStringLiteral("delete-item-2"));
    NORIX_WAIT_TRUE(barShown(QStringLiteral("Linked to a PO")));
    EXPECT_EQ(backend.requestsTo("GET", "/suppliers/4").size(), 2u);  // no reload after a refusal
}

// Product 1 is linked already and product 7 is not. Picking the first must open the dialog with
// its present prices and mark, since saving blank fields would send null for both prices and wipe
// them.
TEST_F(SupplierDetailTest, AddingAnAlreadyLinkedProductKeepsThatLinksPricesAndMark) {
    signInWith({"suppliers.manage"});
    backend.answerJson("GET", "/suppliers/4", 200,
                       supplierRecord(Json::array({link(1, 3100, 3500, true)})));
    backend.answerJson("GET", "/products", 200,
                       Json{{"data", Json::array({{{"id", 1}, {"name", "Sukari 1"}, {"sku", "S1"}},
                                                  {{"id", 7}, {"name", "Chai"}}})},
                            {"last_page", 1}});
    backend.answer("PUT", "/suppliers/4/products/*", Answer::text(200, ""));
    auto* screen = open(new SupplierDetailScreen(4));
    NORIX_WAIT_TRUE(screen->state().record.has_value());
    for (const char* pick : {"pick-1", "pick-7"}) {
        press(QStringLiteral("add-item"));
        // The picker fills after its own read, so the row has to be in the list before it can be
        // clicked.
        NORIX_WAIT_TRUE(findByKey<RowList>(QStringLiteral("picker-list")) &&
                        requireByKey<RowList>(QStringLiteral("picker-list"))
                                ->indexOf(QString::fromLatin1(pick)) >= 0);
        clickRow(QStringLiteral("picker-list"), QString::fromLatin1(pick));
        QDialog* d = dialogNamed(QStringLiteral("link-dialog"));
        ASSERT_NE(d, nullptr);
        const bool linked = QLatin1String(pick) == QLatin1String("pick-1");
        EXPECT_EQ(requireByKey<QLineEdit>(QStringLiteral("buy-price"), d)->text(),
                  linked ? "3100" : "");
        EXPECT_EQ(requireByKey<QLineEdit>(QStringLiteral("sell-price"), d)->text(),
                  linked ? "3500" : "");
        EXPECT_EQ(requireByKey<QCheckBox>(QStringLiteral("preferred"), d)->isChecked(), linked);
        QTest::mouseClick(requireByKey<QPushButton>(QStringLiteral("save-item"), d),
                          Qt::LeftButton);
        // Both parts are needed: changing() is false before the save begins too, and the count
        // tells this round's save from the last one.
        NORIX_WAIT_TRUE(!screen->changing() &&
                        backend.requestsTo("PUT", "/suppliers/4/products/*").size() ==
                            (linked ? 1u : 2u));
    }
    const auto puts = backend.requestsTo("PUT", "/suppliers/4/products/*");
    // The record held 3100 and 3500 as numbers; having passed through the text fields they go out
    // as text.
    EXPECT_EQ(
        puts[0].json(),
        (Json{{"purchase_price", "3100"}, {"selling_price", "3500"}, {"is_preferred", true}}));
    EXPECT_EQ(puts[1].path, "/suppliers/4/products/7");
    // Untouched empty fields for a new link become null prices, not zero or empty text.
    EXPECT_EQ(
        puts[1].json(),
        (Json{{"purchase_price", nullptr}, {"selling_price", nullptr}, {"is_preferred", false}}));
}

TEST_F(SupplierDetailTest, OfOverlappingLoadsOnlyTheNewestAnswerIsShown) {
    signInWith({"suppliers.manage"});
    Json oldRecord = supplierRecord(Json::array());
    oldRecord["name"] = "Old name";
    Answer slow = Answer::json(200, oldRecord);
    slow.delayMs = 600;
    Json newRecord = supplierRecord(Json::array());
    newRecord["name"] = "New name";
    // The load on opening gets the old name after 600 ms, the second load gets the new name at
    // once.
    backend.answerSequence("GET", "/suppliers/4", {slow, Answer::json(200, newRecord)});
    auto* screen = open(new SupplierDetailScreen(4));
    // Makes sure the opening load has taken the slow answer before a second one is started.
    NORIX_WAIT_EQ(backend.requestsTo("GET", "/suppliers/4").size(), 1u);
    // Started without waiting for it, so that both loads are under way together; the fixture's
    // TearDown drains detached tasks.
    startDetached(screen->load(), QStringLiteral("second load"));
    NORIX_WAIT_TRUE(screen->state().record.has_value());
    // Longer than the 600 ms delay, so the old record arrives before the name is checked.
    QTest::qWait(800);
    EXPECT_EQ(toText(*screen->state().record, "name"), "New name");
}

// Another plain suite name; picker and comparison are tested together because one feeds the other.
class CompareTest : public SuppliersViewTest {};

TEST_F(CompareTest, PickerShowsOnlyTheLatestTextsAnswerAndTheComparisonShowsTheBackEndsMarks) {
    signInWith({"purchase.view"});
    // The answer depends on the search text and carries it back as the product's name, so a result
    // shows which request it came from. Only "su" gives id 1; no text gives "All" with id 2.
    backend.handle("GET", "/products", [](const RecordedRequest& r) {
        const std::string search = r.queryValue("search");
        Answer a = Answer::json(
            200, Json{{"data", Json::array({{{"id", search == "su" ? 1 : 2},
                                             {"name", search.empty() ? "All" : search}}})}});
        // Only the half-typed "s" is slow, so its answer would come after the one for "su".
        a.delayMs = search == "s" ? 700 : 0;
        return a;
    });
    // Both offers are marked cheapest, and the second has no price at all. A screen that worked
    // the mark out from the prices could not show it on both rows.
    backend.answerJson(
        "GET", "/suppliers/by-product/1", 200,
        Json{{"data", Json::array({{{"supplier_id", 4},
                                    {"name", "Pwani"},
                                    {"is_preferred", true},
                                    {"phone", "+255754"},
                                    {"email", ""},
                                    {"purchase_price", 3050.5},
                                    {"cheapest", true}},
                                   {{"supplier_id", 5}, {"name", "Kili"}, {"cheapest", true}}})}});
    auto* screen = open(new ProductSuppliersScreen());
    EXPECT_EQ(requireByKey<QPushButton>(QStringLiteral("pick-product"))->text(), "Product");
    press(QStringLiteral("pick-product"));
    auto* picker = qobject_cast<ProductPickerScreen*>(nav->currentScreen());
    ASSERT_NE(picker, nullptr);
    NORIX_WAIT_EQ(picker->state().results.size(), 1u);  // everything, before anything is typed
    auto* search = requireByKey<QLineEdit>(QStringLiteral("picker-search"));
    EXPECT_TRUE(search->hasFocus());
    // Typed key by key, so the box holds "s" before it holds "su".
    QTest::keyClicks(search, "su");
    // Id 1 belongs to the "su" answer alone, so this row appearing means that answer is on screen.
    NORIX_WAIT_TRUE(picker->list()->indexOf(QStringLiteral("pick-1")) >= 0);
    QTest::qWait(900);  // the slow answer for "s" comes last
    EXPECT_EQ(picker->state().results[0]["name"], "su");
    clickRow(QStringLiteral("picker-list"), QStringLiteral("pick-1"));
    // Choosing a row returns to the comparison, which then loads the offers for product 1 by
    // itself.
    NORIX_WAIT_TRUE(screen->state().compared);
    EXPECT_EQ(requireByKey<QPushButton>(QStringLiteral("pick-product"))->text(), "su");
    const auto& rows = screen->list()->rowModel()->rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].title, "★ Pwani");
    // The empty e-mail adds neither text nor a separator after the phone.
    EXPECT_EQ(rows[0].subtitle, "+255754");
    // 3050.5 rounds up to 3,051; the missing price of the other row shows as "-".
    EXPECT_EQ(rows[0].trailing, "3,051");
    EXPECT_EQ(rows[0].trailingNote, "cheapest");
    EXPECT_EQ(rows[1].trailing, "-");
    EXPECT_EQ(rows[1].trailingNote, "cheapest");

    // Leaving the picker without a choice changes nothing.
    press(QStringLiteral("pick-product"));
    NORIX_WAIT_TRUE(qobject_cast<ProductPickerScreen*>(nav->currentScreen()) != nullptr);
    nav->pop();
    // Time for a wrongly started second comparison to reach the back-end before the requests are
    // counted.
    QTest::qWait(100);
    // Both earlier offers are still held, and the single request is the one from the first choice.
    EXPECT_EQ(screen->state().offers.size(), 2u);
    EXPECT_EQ(backend.requestsTo("GET", "/suppliers/by-product/*").size(), 1u);
}

}  // namespace
}  // namespace norix
