// The product dialog through its real widgets against the test back-end:
// checks before sending, the body, failures that keep the form, one client
// reference per new product, a save awaited up to the stall limit, the full
// record that must be read before an edit is saved, the known unit names and
// the units editor's lines.
#include "app/screens/products/product_dialog.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>

#include "app/widgets/wheel_guard.h"
#include "tests/support/wheel_events.h"
#include "tests/widgets/products/products_views.h"

namespace norix {
namespace {

using testing::awaitTask;

// Takes the parse result's value without checking it, so the text passed in must be well-formed
// JSON.
Json parsed(const char* text) {
    return parseJson(std::string_view(text)).value();
}

// Each test sets up its sign-in and its back-end answers first, then opens a dialog and finds its
// widgets by key. The helpers below read the result back from the widgets and from the recorded
// requests.
class ProductDialogTest : public testing::ProductsViewTest {
  protected:
    // No record opens the form for a new product, and a record opens it as an edit. It returns
    // only once the window is active, because the focus and typing checks need that. The check is
    // an EXPECT since an ASSERT cannot stand in a function that returns a value.
    ProductDialog* openDialog(std::optional<Json> record = std::nullopt,
                              Json cats = Json::array()) {
        auto* d = new ProductDialog(std::move(record), std::move(cats), window.get());
        d->show();
        d->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(d));
        return d;
    }
    // The dialog is passed as the place to search, so a field is looked up in the dialog under
    // test.
    QLineEdit* field(ProductDialog* d, const char* key) {
        return requireByKey<QLineEdit>(QString::fromLatin1(key), d);
    }
    // A hidden label counts as no error whatever text it still holds, so an empty string means
    // nothing is shown. The dialog itself must be on screen, since a child of a hidden window is
    // not visible either.
    QString error(ProductDialog* d) {
        auto* l = requireByKey<QLabel>(QStringLiteral("product-error"), d);
        return l->isVisible() ? l->text() : QString();
    }
    // POSTs come first and PUTs after them, not in the order they were sent. Both are gathered so
    // that an empty result proves that neither a create nor an update went out.
    std::vector<RecordedRequest> saves() {
        auto posts = backend.requestsTo("POST", "/products");
        for (auto& r : backend.requestsTo("PUT", "/products/*")) posts.push_back(r);
        return posts;
    }
    // Call this before opening a dialog, which asks for the unit names as it opens. An empty list
    // leaves the built-in names in use, with Piece as the base unit.
    void answerNames() { backend.answerJson("GET", "/uoms", 200, {{"data", Json::array()}}); }
};

TEST_F(ProductDialogTest, ABlankNameOrAPriceOfLettersSendsNothing) {
    signInWith({"catalog.manage"});
    answerNames();
    // A name of spaces counts as blank, and an empty price fails just as letters do. All four rows
    // lead to the one message that names both fields.
    const struct {
        const char* name;
        const char* price;
    } cases[] = {{"", "100"}, {"   ", "100"}, {"Milk", "abc"}, {"Milk", ""}};
    // Every row gets a new dialog, so a message or text from the row before cannot make the next
    // one pass.
    for (const auto& c : cases) {
        auto* d = openDialog();
        type("product-name", QString::fromUtf8(c.name), d);
        type("product-price", QString::fromUtf8(c.price), d);
        press("product-save", d);
        QTRY_COMPARE(error(d), QStringLiteral("Enter the product name and its selling price."));
        EXPECT_FALSE(d->busy());
        delete d;
    }
    // Checked after the loop because the requests add up over the rows, so this one check covers
    // all four.
    EXPECT_TRUE(saves().empty());
}

// The form's own message goes as soon as the fields it names are put right,
// and turns into the next check's message meanwhile; a failure of the
// back-end stays until the next save.
TEST_F(ProductDialogTest, ACheckMessageGoesOnceTheFieldsAreFixed) {
    signInWith({"catalog.manage"});
    answerNames();
    auto* d = openDialog();
    press("product-save", d);
    QTRY_COMPARE(error(d), QStringLiteral("Enter the product name and its selling price."));
    type("product-name", QStringLiteral("Milk"), d);
    // The name is right now but the price is still empty, so the message that covers both stays.
    EXPECT_EQ(error(d), QStringLiteral("Enter the product name and its selling price."));
    // -5 is a number, so the first check passes and the one for negative prices speaks up. The
    // message changes as the field does, without another press of save.
    type("product-price", QStringLiteral("-5"), d);
    EXPECT_EQ(error(d), QStringLiteral("A price cannot be below 0."));
    type("product-price", QStringLiteral("1500"), d);
    EXPECT_EQ(error(d), QString());
    EXPECT_TRUE(saves().empty());

    // From here the form is valid and the message comes from the back-end instead of from a check.
    backend.answerJson("POST", "/products", 500, {{"message", "Server error"}});
    press("product-save", d);
    // Waits for both the end of the save and its message. The exact wording does not matter here,
    // only that it is still there after the next edit.
    QTRY_VERIFY(!d->busy() && !error(d).isEmpty());
    const QString failed = error(d);
    type("product-name", QStringLiteral("Fresh milk"), d);
    EXPECT_EQ(error(d), failed);
    delete d;
}

TEST_F(ProductDialogTest, ASingleUnitBodyAndTheRightToSeeCosts) {
    // Either of two rights shows the cost field. Where it is shown but left empty, the body
    // carries purchase_price as null; where it is hidden, the key is left out altogether.
    const struct {
        std::vector<std::string> keys;
        bool seesCost;
        const char* body;
    } cases[] = {
        {{"catalog.manage", "margins.view"},
         true,
         R"({"name":"Fresh milk","retail_price":1500.0,"barcode":"620001","purchase_price":null,"opening_stock":12.0,"client_ref":"REF"})"},
        {{"catalog.manage", "reports.inventory_value"},
         true,
         R"({"name":"Fresh milk","retail_price":1500.0,"barcode":"620001","purchase_price":null,"opening_stock":12.0,"client_ref":"REF"})"},
        {{"catalog.manage"},
         false,
         R"({"name":"Fresh milk","retail_price":1500.0,"barcode":"620001","opening_stock":12.0,"client_ref":"REF"})"},
    };
    answerNames();
    backend.answerJson("POST", "/products", 201, {{"product", {{"id", 9}}}});
    for (const auto& c : cases) {
        // Drops the requests of the row before, so that exactly one save is expected in each row.
        // The answers set above the loop stay in force.
        backend.clearRequests();
        // The rights must be in place before the dialog opens, since the next check reads the cost
        // field straight after.
        signInWith(c.keys);
        auto* d = openDialog();
        EXPECT_EQ(field(d, "product-cost")->isVisible(), c.seesCost);
        // The blanks around the name are trimmed and the comma in the price is dropped, so \"
        // Fresh milk \" and \"1,500\" are sent as \"Fresh milk\" and 1500.0.
        type("product-name", QStringLiteral(" Fresh milk "), d);
        type("product-price", QStringLiteral("1,500"), d);
        type("product-stock", QStringLiteral("12"), d);
        type("product-barcode", QStringLiteral("620001"), d);
        press("product-save", d);
        QTRY_VERIFY(d->outcome().has_value());
        ASSERT_EQ(saves().size(), 1u);
        QString expected = QString::fromUtf8(c.body);
        // The reference differs for each dialog, so it is filled in before comparing. The
        // replacement is case-sensitive and leaves the key client_ref alone. Bodies are compared
        // as text, so the order of keys and the form of numbers such as 12.0 count too.
        expected.replace(QStringLiteral("REF"), d->clientRef());
        EXPECT_EQ(QString::fromStdString(saves()[0].body), expected);
        // The outcome is the back-end's answer with a success flag added, not the answer alone.
        EXPECT_EQ(*d->outcome(), parsed(R"({"success": true, "product": {"id": 9}})"));
        delete d;
    }
}

TEST_F(ProductDialogTest, SaveFailuresKeepEveryFieldAndSayWhy) {
    signInWith({"catalog.manage", "margins.view"});
    answerNames();
    // A 403 gets the dialog's own wording in place of the back-end's. A 422 shows the field's
    // error and not the general \"Invalid\", a 500 shows the back-end's message, and a dropped
    // connection has no message to show, so the dialog gives its own.
    const struct {
        Answer answer;
        const char* text;
    } cases[] = {
        {Answer::json(403, {{"message", "This action is unauthorized."}}),
         "Your role cannot change products."},
        {Answer::json(422,
                      {{"message", "Invalid"}, {"errors", {{"name", {"The name is taken."}}}}}),
         "The name is taken."},
        {Answer::json(500, {{"message", "Server Error"}}), "Server Error"},
        {Answer::dropped(), "Could not save. Check the internet connection and try again."},
    };
    for (const auto& c : cases) {
        // Replaces the answer of the row before for the same path.
        backend.answer("POST", "/products", c.answer);
        auto* d = openDialog();
        type("product-name", QStringLiteral("Soap"), d);
        type("product-price", QStringLiteral("1200"), d);
        type("product-cost", QStringLiteral("900"), d);
        type("product-stock", QStringLiteral("5"), d);
        press("product-save", d);
        QTRY_COMPARE(error(d), QString::fromUtf8(c.text));
        EXPECT_FALSE(d->busy());
        // The button must come back, or the user could not try again with the values that were
        // kept.
        EXPECT_TRUE(requireByKey<QPushButton>(QStringLiteral("product-save"), d)->isEnabled());
        EXPECT_EQ(field(d, "product-name")->text(), "Soap");
        EXPECT_EQ(field(d, "product-price")->text(), "1200");
        EXPECT_EQ(field(d, "product-cost")->text(), "900");
        EXPECT_EQ(field(d, "product-stock")->text(), "5");
        // An outcome here would tell the caller that a product had been saved.
        EXPECT_FALSE(d->outcome());
        delete d;
    }
}

// The reference belongs to the dialog and not to the attempt, so trying again after a failure
// sends the same one.
TEST_F(ProductDialogTest, EverySaveOfANewProductCarriesTheSameReference) {
    signInWith({"catalog.manage"});
    answerNames();
    // The first save gets the 500 and the second gets the 201.
    backend.answerSequence("POST", "/products",
                           {Answer::json(500, {{"message", "Server Error"}}),
                            Answer::json(201, {{"product", {{"id", 12}}}})});
    auto* d = openDialog();
    type("product-name", QStringLiteral("Soap"), d);
    type("product-price", QStringLiteral("1200"), d);
    press("product-save", d);
    // The first failure must be on screen before the second press, otherwise the press could fall
    // while the first save is still running.
    QTRY_VERIFY(!error(d).isEmpty());
    press("product-save", d);
    QTRY_VERIFY(d->outcome().has_value());
    const auto posts = saves();
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[0].json()["client_ref"], posts[1].json()["client_ref"]);
    EXPECT_EQ(posts[0].json()["client_ref"], d->clientRef().toStdString());
    // Without this, two empty references would pass the comparisons above.
    EXPECT_FALSE(d->clientRef().isEmpty());
}

// A save has no limit of its own: only the stall limit ends its wait, and it
// cannot be dismissed meanwhile.
TEST_F(ProductDialogTest, ASaveWithoutAnAnswerEndsAtTheStallLimitAndCannotBeDismissedMeanwhile) {
    signInWith({"catalog.manage"});
    answerNames();
    // The limit is 600 ms and the answer takes 2500 ms, so the wait ends at the limit well before
    // the answer could turn the save into a success.
    ApiService::setStallLimitForTests(std::chrono::milliseconds(600));
    Answer late = Answer::json(201, {{"product", {{"id", 3}}}});
    late.delayMs = 2500;
    backend.answer("POST", "/products", late);
    auto* d = openDialog();
    type("product-name", QStringLiteral("Soap"), d);
    type("product-price", QStringLiteral("1200"), d);
    press("product-save", d);
    // The attempts to dismiss below mean something only once the save is under way.
    QTRY_VERIFY(d->busy());
    // Three ways out are tried during the save: the Escape key, reject() and closing the window.
    // None may hide the dialog.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(d, &escape);
    d->reject();
    d->close();
    EXPECT_TRUE(d->isVisible());
    EXPECT_FALSE(requireByKey<QPushButton>(QStringLiteral("product-cancel"), d)->isEnabled());
    EXPECT_TRUE(requireByKey(QStringLiteral("product-saving"), d)->isVisible());
    QTRY_COMPARE(error(d),
                 QStringLiteral("Could not save. Check the internet connection and try again."));
    EXPECT_FALSE(d->busy());
    EXPECT_EQ(field(d, "product-name")->text(), "Soap");
}

// An answer that comes long after any named limit would have passed is
// awaited: the product is made once and the dialog ends with it, leaving no
// failure that invites saving again.
TEST_F(ProductDialogTest, ASlowSaveIsAwaitedAndEndsWithTheProduct) {
    signInWith({"catalog.manage"});
    answerNames();
    // The named limit of 200 ms passes first, the answer comes at 1000 ms and the stall limit
    // would fall at 3000 ms. A save that obeyed the named limit would fail here.
    ApiService::limitOverride = std::chrono::milliseconds(200);
    ApiService::setStallLimitForTests(std::chrono::milliseconds(3000));
    Answer slow = Answer::json(201, {{"product", {{"id", 3}, {"name", "Soap"}}}});
    slow.delayMs = 1000;
    backend.answer("POST", "/products", slow);
    auto* d = openDialog();
    type("product-name", QStringLiteral("Soap"), d);
    type("product-price", QStringLiteral("1200"), d);
    press("product-save", d);
    QTRY_VERIFY(d->busy());
    QTRY_VERIFY_WITH_TIMEOUT(d->outcome().has_value(), 5000);
    EXPECT_EQ(d->outcome()->value("success", false), true);
    EXPECT_TRUE(error(d).isEmpty());
    // One request shows that the save was not quietly sent again while it waited.
    EXPECT_EQ(saves().size(), 1u);
}

// What the product list knows: no unit prices, no base unit and no purchase price.
const char* kListRecord = R"({"id": 9, "name": "Milk", "stock_level": 5, "category_id": 2})";
// The same product as read on its own. Piece is the base unit, and its row supplies the price
// field with 1500. Packet holds 10 of unit 1, which is Piece. The purchase price of 1100 fills the
// cost field.
const char* kFullRecord = R"({
  "id": 9, "name": "Milk", "stock_level": 5, "category_id": 2, "base_uom_id": 1,
  "default_sale_uom_id": 1, "purchase_price": 1100,
  "uom_prices": [
    {"id": 40, "uom_id": 1, "uom": {"name": "Piece"}, "retail_price": 1500.0},
    {"id": 41, "uom_id": 2, "uom": {"name": "Packet"}, "contains_qty": 10, "contains_uom_id": 1,
     "retail_price": 14000}]})";

TEST_F(ProductDialogTest, AnEditWaitsForTheFullRecordAndNeverInventsAPrice) {
    signInWith({"catalog.manage", "margins.view"});
    answerNames();
    Answer full = Answer::json(200, parsed(kFullRecord));
    // The delay leaves time to type, press save and look for early requests before the record
    // arrives.
    full.delayMs = 700;
    backend.answer("GET", "/products/9", full);
    backend.answerJson("PUT", "/products/9", 200, {{"product", {{"id", 9}}}});
    auto* d = openDialog(parsed(kListRecord), parsed(R"([{"id": 2, "name": "Drinks"}])"));
    // The list's record has no units: nothing is shown as its price, and
    // the units cannot be touched yet.
    EXPECT_EQ(field(d, "product-price")->text(), "");
    EXPECT_EQ(field(d, "product-cost")->text(), "");
    EXPECT_FALSE(requireByKey<QCheckBox>(QStringLiteral("product-several-units"), d)->isEnabled());
    // Typed before the full record is in, so the record's own \"Milk\" must not overwrite it.
    type("product-name", QStringLiteral("Fresh milk"), d);
    press("product-save", d);
    EXPECT_TRUE(d->busy());
    // 200 ms into a delay of 700 ms: the dialog is busy, yet what it waits for is the record and
    // not a save.
    QTest::qWait(200);
    EXPECT_TRUE(saves().empty());  // nothing is sent from the list's record

    QTRY_VERIFY(d->outcome().has_value());
    ASSERT_EQ(saves().size(), 1u);
    const Json body = saves()[0].json();
    EXPECT_EQ(body["name"], "Fresh milk");  // typed, kept
    // An edit sends its prices as rows under \"prices\", each with the id it was read with (40 and
    // 41), and not as a single retail price.
    EXPECT_FALSE(body.contains("retail_price"));
    EXPECT_EQ(body["category_id"], 2);
    ASSERT_EQ(body["prices"].size(), 2u);
    EXPECT_EQ(body["prices"][0], parsed(R"({"id": 40, "uom_id": 1, "retail_price": 1500.0})"));
    EXPECT_EQ(body["prices"][1]["id"], 41);
    // An edit sends the cost as purchase_unit_cost, while a new product sends it as
    // purchase_price.
    EXPECT_EQ(body["purchase_unit_cost"], 1100.0);
    // Only a new product carries a reference.
    EXPECT_FALSE(body.contains("client_ref"));
}

// The stock line of an edit shows the level as the till writes quantities,
// both from the list's record and from the full record that follows.
TEST_F(ProductDialogTest, TheStockLineShowsTheLevelInTheSharedFormat) {
    signInWith({"catalog.manage"});
    answerNames();
    // Levels may come as numbers or as text. \"1250.0\" gains a thousands comma and loses its
    // empty decimals, \"40.5\" is written with two decimals, and text that is no number is shown
    // as it stands. A null full level means the key is missing from the full record.
    const struct {
        Json listLevel;
        Json fullLevel;
        const char* before;
        const char* after;
    } cases[] = {
        {120.0, 120.0, "Stock: 120", "Stock: 120"},
        {Json("1250.0"), Json("40.5"), "Stock: 1,250", "Stock: 40.50"},
        {Json("lots"), Json(nullptr), "Stock: lots", "Stock: lots"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        Json full = parsed(kFullRecord);
        // With the key gone, the level from the list must stay on the line and not turn blank.
        if (c.fullLevel.is_null())
            full.erase("stock_level");
        else
            full["stock_level"] = c.fullLevel;
        Answer answer = Answer::json(200, full);
        // Holds the full record back so that the text from the list can be checked first.
        answer.delayMs = 300;
        backend.answer("GET", "/products/9", answer);
        Json listed = parsed(kListRecord);
        listed["stock_level"] = c.listLevel;
        auto* d = openDialog(listed);
        auto* line = requireByKey<QLabel>(QStringLiteral("product-stock-line"), d);
        const QString tail =
            QStringLiteral("  \u00b7  Change stock with Bulk Edit Stock or Record Purchase.");
        EXPECT_EQ(line->text(), QString::fromUtf8(c.before) + tail);
        QTRY_COMPARE(line->text(), QString::fromUtf8(c.after) + tail);
        // Where both texts are the same, the wait above passes at once, before the full record has
        // come. The price field is filled only from that record, so its text shows that the last
        // comparison is made after it.
        QTRY_VERIFY(!field(d, "product-price")->text().isEmpty());  // the full record is in
        EXPECT_EQ(line->text(), QString::fromUtf8(c.after) + tail);
        d->reject();
        delete d;
    }
}

TEST_F(ProductDialogTest, TheFullRecordFillsOnlyUntouchedFields) {
    signInWith({"catalog.manage", "margins.view"});
    answerNames();
    Answer full = Answer::json(200, parsed(kFullRecord));
    // Leaves time to type a price before the record arrives with its own price of 1500.
    full.delayMs = 500;
    backend.answer("GET", "/products/9", full);
    auto* d = openDialog(parsed(kListRecord));
    type("product-price", QStringLiteral("1600"), d);
    QTRY_COMPARE(d->fullRecord(), ProductDialog::FullRecord::Read);
    EXPECT_EQ(field(d, "product-price")->text(), "1600");
    // Nobody typed in the cost field, so it takes the record's value.
    EXPECT_EQ(field(d, "product-cost")->text(), "1100");
    EXPECT_EQ(field(d, "product-name")->text(), "Milk");
    auto* several = requireByKey<QCheckBox>(QStringLiteral("product-several-units"), d);
    EXPECT_TRUE(several->isChecked());
    EXPECT_FALSE(several->isEnabled());  // units beyond the base: fixed
    // Rows are numbered from the first unit beyond the base, so row 0 is Packet and not Piece.
    EXPECT_EQ(requireByKey<QLabel>(QStringLiteral("unit-title-0"), d)->text(), "Packet");
}

TEST_F(ProductDialogTest, AFullRecordThatCannotBeReadStopsTheSave) {
    signInWith({"catalog.manage"});
    answerNames();
    backend.answerJson("GET", "/products/9", 500, {{"message", "Server Error"}});
    auto* d = openDialog(parsed(kListRecord));
    // The read made on opening must have failed before save is pressed, so that the second read
    // counted below belongs to the save.
    QTRY_COMPARE(d->fullRecord(), ProductDialog::FullRecord::Failed);
    type("product-price", QStringLiteral("1500"), d);
    press("product-save", d);
    QTRY_COMPARE(error(d),
                 QStringLiteral("Could not load. Check the internet connection and try again."));
    EXPECT_EQ(backend.requestsTo("GET", "/products/9").size(), 2u);  // read once more
    EXPECT_TRUE(saves().empty());
    // The typed price outlives the failed read, so the user can try again without typing it anew.
    EXPECT_EQ(field(d, "product-price")->text(), "1500");
}

// A listed record without its id is still an edit: it never goes out as a
// new product (a second copy, with its own stock).
TEST_F(ProductDialogTest, AnEditOfARecordWithoutItsIdNeverMakesANewProduct) {
    signInWith({"catalog.manage"});
    answerNames();
    Json record = parsed(kListRecord);
    record.erase("id");
    // With no id the path ends right after the slash. Both the read and the update are answered
    // there, so the dialog can go the whole way as an edit.
    backend.answerJson("GET", "/products/", 200, record);
    backend.answerJson("PUT", "/products/", 404, {{"message", "No query results for model."}});
    auto* d = openDialog(record);
    QTRY_COMPARE(d->fullRecord(), ProductDialog::FullRecord::Read);
    type("product-name", QStringLiteral("Fresh milk"), d);
    type("product-price", QStringLiteral("1500"), d);
    press("product-save", d);
    // The update is refused and its message is shown. The dialog does not fall back to creating
    // the product.
    QTRY_COMPARE(error(d), QStringLiteral("No query results for model."));
    EXPECT_TRUE(backend.requestsTo("POST", "/products").empty());
    EXPECT_FALSE(d->outcome().has_value());
}

TEST_F(ProductDialogTest, KnownNamesFromTheBackEndChooseANewProductsBase) {
    signInWith({"catalog.manage"});
    // A unit marked is_base wins wherever it stands in the list. Without a mark, Piece is taken
    // over Bundle, and Bundle over Tray even when Tray is listed first. An empty answer leaves the
    // built-in names and Piece. Names under \"ready\" join the known ones.
    const struct {
        const char* answer;
        const char* base;
        QStringList known;
    } cases[] = {
        {R"({"data": [{"name": "Tray"}, {"name": "Kg", "is_base": 1}], "ready": ["box"]})",
         "Kg",
         {"Kg", "Tray", "box"}},
        {R"({"data": [{"name": "Tray"}, {"name": "Bundle"}]})", "Bundle", {"Bundle", "Tray"}},
        {R"({"data": [{"name": "Piece"}, {"name": "Bundle"}]})", "Piece", {"Bundle", "Piece"}},
        {R"({"data": []})", "Piece", builtInUnitNames()},
    };
    for (const auto& c : cases) {
        backend.answerJson("GET", "/uoms", 200, parsed(c.answer));
        // Each dialog asks for the names itself, so the count of one below holds only if earlier
        // requests are cleared.
        backend.clearRequests();
        auto* d = openDialog();
        QTRY_COMPARE(backend.requestsTo("GET", "/uoms").size(), 1u);
        // The names change only when the answer is in, so the base must be read after this wait.
        QTRY_COMPARE(d->knownNames(), c.known);
        EXPECT_EQ(d->units().baseName, QString::fromUtf8(c.base));
        // The sale and cost units follow the base as long as the user has chosen nothing else.
        EXPECT_EQ(d->units().saleUnit, QString::fromUtf8(c.base));
        EXPECT_EQ(d->units().costUnit, QString::fromUtf8(c.base));
        EXPECT_EQ(backend.requestsTo("GET", "/uoms")[0].queryValue("per_page"), "200");
        delete d;
    }
}

TEST_F(ProductDialogTest, TheUnitLineShowsBaseUnitsCostAndALossInRed) {
    answerNames();
    for (const bool seesCost : {true, false}) {
        signInWith(seesCost ? std::vector<std::string>{"catalog.manage", "margins.view"}
                            : std::vector<std::string>{"catalog.manage"});
        auto* d = openDialog();
        // The units editor is used only with this box ticked, so it comes before adding a unit.
        requireByKey<QCheckBox>(QStringLiteral("product-several-units"), d)->setChecked(true);
        // This cost is for one Piece, the base unit, and the unit line below multiplies it up.
        if (seesCost) type("product-cost", QStringLiteral("500"), d);
        press("unit-add", d);
        auto* name = field(d, "unit-name-0");
        name->setFocus();
        QTest::keyClicks(name, QStringLiteral("Carton"));
        // Building the row anew on each key would replace the field, and with it the focus and the
        // cursor. The cursor stands at 6, after the last letter of Carton.
        EXPECT_EQ(name, field(d, "unit-name-0"));  // the same field, changed in place
        // Still being typed in (or offering its suggestions below).
        EXPECT_TRUE(name->hasFocus() || name->completer()->popup()->isVisible());
        EXPECT_EQ(name->cursorPosition(), 6);
        type("unit-size-0", QStringLiteral("12"), d);
        type("unit-price-0", QStringLiteral("5,000"), d);
        auto* info = requireByKey<QLabel>(QStringLiteral("unit-info-0"), d);
        if (seesCost) {
            // 12 pieces at 500 each cost 6,000, and a price of 5,000 leaves -1,000. Without the
            // right to see costs, only the size part is shown.
            EXPECT_EQ(info->text(), "1 Carton = 12 Piece · Cost TSh 6,000 · Profit TSh -1,000");
            EXPECT_TRUE(info->styleSheet().contains("#c62828", Qt::CaseInsensitive));
        } else {
            EXPECT_EQ(info->text(), "1 Carton = 12 Piece");
        }
        // A size of 0 makes no sensible unit, so the line is hidden and no cost is worked out from
        // it.
        type("unit-size-0", QStringLiteral("0"), d);
        EXPECT_FALSE(info->isVisible());
        delete d;
    }
}

TEST_F(ProductDialogTest, RemovingTheCostUnitLeavesThePickerEmptyAndSaveAsksForOne) {
    signInWith({"catalog.manage", "margins.view"});
    answerNames();
    auto* d = openDialog();
    requireByKey<QCheckBox>(QStringLiteral("product-several-units"), d)->setChecked(true);
    type("product-name", QStringLiteral("Juice"), d);
    type("product-price", QStringLiteral("1000"), d);
    press("unit-add", d);
    QTest::keyClicks(field(d, "unit-name-0"), QStringLiteral("Carton"));
    type("unit-size-0", QStringLiteral("12"), d);
    auto* costUnit = requireByKey<QComboBox>(QStringLiteral("product-cost-unit"), d);
    costUnit->setCurrentIndex(costUnit->findText("Carton"));
    // Changing the index from code does not emit activated(), which Qt sends for a user's choice,
    // so the test sends it itself.
    emit costUnit->activated(costUnit->currentIndex());
    type("product-cost", QStringLiteral("9000"), d);
    press("unit-remove-0", d);
    // The picker must not fall back to Piece: 9,000 for a Carton of 12 is 750 a piece, and the
    // same figure would then be read as 9,000 a piece.
    EXPECT_EQ(costUnit->currentIndex(), -1);
    press("product-save", d);
    QTRY_COMPARE(error(d), QStringLiteral("Choose the unit that purchase price is for."));
    EXPECT_TRUE(saves().empty());
}

// Scrolling the form with the mouse over "That price is for one" moves the
// form; the unit stays what the user chose until they pick the box itself.
TEST_F(ProductDialogTest, TheWheelOverTheCostUnitScrollsTheFormUntilTheUnitIsChosen) {
    installWheelGuard();
    signInWith({"catalog.manage", "margins.view"});
    answerNames();
    auto* d = openDialog();
    // At its smallest size the dialog cannot show the whole form, so the form has room to scroll.
    d->resize(d->minimumSize());
    requireByKey<QCheckBox>(QStringLiteral("product-several-units"), d)->setChecked(true);
    type("product-name", QStringLiteral("Cloth"), d);
    type("product-price", QStringLiteral("1000"), d);
    press("unit-add", d);
    QTest::keyClicks(field(d, "unit-name-0"), QStringLiteral("Bale"));
    type("unit-size-0", QStringLiteral("10"), d);
    auto* costUnit = requireByKey<QComboBox>(QStringLiteral("product-cost-unit"), d);
    // Piece is at 0 and Bale at 1, so a single turn down that reached the box would change the
    // unit.
    ASSERT_EQ(costUnit->currentIndex(), 0);
    const QString chosen = costUnit->currentText();
    ASSERT_EQ(costUnit->itemText(1), QStringLiteral("Bale"));
    // The unit name's suggestions may still be open; a user would have
    // closed them before scrolling (an open list takes every wheel turn).
    while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    // Closing a popup can leave the dialog inactive, and focus can only be given within an active
    // window.
    d->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(d));
    // The first half rests on this: the box must be without focus when the wheel turns over it.
    ASSERT_FALSE(costUnit->hasFocus());

    auto* scroll = requireByKey<QScrollArea>(QStringLiteral("product-form-scroll"), d);
    scroll->ensureWidgetVisible(costUnit);
    QScrollBar* bar = scroll->verticalScrollBar();
    // Taller than the dialog once laid out.
    QTRY_VERIFY(bar->value() < bar->maximum());
    const int at = bar->value();
    testing::turnWheel(costUnit, -1);
    EXPECT_EQ(costUnit->currentText(), chosen);
    // The units model is checked beside the box, since the two could differ. A missing unit
    // becomes an empty string and fails the comparison.
    EXPECT_EQ(d->units().costUnitInForce().value_or(QString()), chosen);
    EXPECT_GT(bar->value(), at);

    // The turn above moved the form, so the box is brought back into view before the second half.
    scroll->ensureWidgetVisible(costUnit);
    // Chosen by the user, and still chosen once pending events have run.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        // Focus is asked for again on each try, because events still pending may take it away.
        costUnit->setFocus();
        QCoreApplication::processEvents();
        return costUnit->hasFocus();
    }));
    // The same turn as before now reaches the box, which steps from Piece to Bale.
    testing::turnWheel(costUnit, -1);
    EXPECT_EQ(costUnit->currentText(), QStringLiteral("Bale"));
    EXPECT_EQ(d->units().costUnitInForce().value_or(QString()), QStringLiteral("Bale"));
    delete d;
}

}  // namespace
}  // namespace norix
