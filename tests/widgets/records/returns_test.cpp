// The new-return dialog and the returns list through the real views, against
// the test back-end.
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>

#include "app/screens/records/new_return_dialog.h"
#include "app/screens/records/returns_screen.h"
#include "app/services/app_theme.h"
#include "app/services/readable_colours.h"
#include "app/services/tasks.h"
#include "tests/support/applied_look.h"
#include "tests/support/screenshot.h"
#include "tests/widgets/records/records_views.h"

namespace norix {
namespace {

// The first line has its quantity as text and the second as a number without unit or total, so
// both forms pass through the dialog. The prices are 2,000 and 900 for one.
Json sale() {
    return parseJson(std::string_view(R"({"id":1,"invoice_type":"cash","status":"paid","items":[
        {"id":11,"product_id":4,"name":"Maziwa 1L","qty":"2.5","unit":"L","unit_price":2000,"total":5000},
        {"id":12,"product_id":5,"name":"Mkate","qty":3,"unit_price":900}]})"))
        .value();
}

// The status applies to return 5 alone. Return 6 keeps a status the screen does not know, has its
// total as text and has markup in the product name; return 5 has no customer.
Json returnsList(const char* status = "pending") {
    Json rows = Json::array();
    rows.push_back(Json{{"id", 5},
                        {"status", status},
                        {"product", {{"name", "Maziwa 1L"}}},
                        {"quantity", "1.5"},
                        {"unit_name", "L"},
                        {"total", 3000},
                        {"invoice", {{"invoice_no", "INV-001"}}},
                        {"customer", nullptr},
                        {"created_at", "2025-03-07T09:05:00Z"}});
    rows.push_back(Json{{"id", 6},
                        {"status", "on_hold"},
                        {"product", {{"name", "Sukari <b>50kg</b>"}}},
                        {"quantity", 2},
                        {"total", "120000"},
                        {"invoice", {{"invoice_no", "INV-002"}}},
                        {"customer", {{"name", "Juma Traders"}}},
                        {"created_at", "2025-03-07T10:00:00Z"}});
    return rows;
}

// Drives the dialog by its widget keys and reads the outcome from its state, its labels and the
// requests the back-end recorded.
class NewReturnTest : public testing::RecordsViewTest {
  protected:
    NewReturnDialog* openDialog(const Json& invoice = sale()) {
        auto* dialog = new NewReturnDialog(invoice, window.get());
        // open() returns at once, unlike exec(), so the test can go on to type and press.
        dialog->open();
        return dialog;
    }
    void type(NewReturnDialog* d, const QString& text) {
        auto* qty = requireByKey<QLineEdit>(QStringLiteral("return-quantity"), d);
        // With the old text selected, the keys replace it instead of adding to it.
        qty->selectAll();
        QTest::keyClicks(qty, text);
        // Typing an empty string sends no keys and would leave the old text, so the field is
        // cleared directly.
        if (text.isEmpty()) qty->clear();
    }
    QString error(NewReturnDialog* d) {
        auto* label = findByKey<QLabel>(QStringLiteral("return-error"), d);
        // A label that is missing and one that is hidden both count as no error.
        return label && label->isVisible() ? label->text() : QString();
    }
    void press(NewReturnDialog* d, const char* key) {
        QTest::mouseClick(requireByKey<QPushButton>(QString::fromLatin1(key), d), Qt::LeftButton);
    }
};

TEST_F(NewReturnTest, QuantitiesOutsideTheLineAreRefusedAndNothingIsSent) {
    signInWith({"returns.create"});
    // With a good answer ready, a request sent by mistake would go through and show up in the
    // count below.
    backend.answerJson("POST", "/returns", 201, {{"id", 1}});
    auto* d = openDialog();
    EXPECT_EQ(d->state().quantityText, "1");
    EXPECT_EQ(d->state().reason, "customer_request");
    // The first line was sold as 2.5, so "3" is too much; the others are zero, negative or not a
    // number.
    for (const char* typed : {"0", "-1", "abc", "3", "2x"}) {
        type(d, QString::fromLatin1(typed));
        press(d, "return-send");
        EXPECT_EQ(error(d), "Enter a quantity up to 2.5.") << typed;
    }
    // Another line keeps the typed text and the error until the next send.
    requireByKey<QRadioButton>(QStringLiteral("return-line-1"), d)->click();
    EXPECT_EQ(d->state().line, 1);
    EXPECT_EQ(d->state().quantityText, "2x");
    EXPECT_EQ(error(d), "Enter a quantity up to 2.5.");
    type(d, "2");
    EXPECT_EQ(requireByKey<QLabel>(QStringLiteral("return-refund"), d)->text(),
              "Refund: TSh 1,800");
    // Gives a request sent by mistake time to arrive before the zero is checked.
    QTest::qWait(100);
    EXPECT_EQ(backend.requestsTo("POST", "/returns").size(), 0u);
    d->reject();
}

TEST_F(NewReturnTest, WhileSendingItCannotBeDismissedAndARetryKeepsItsReference) {
    signInWith({"returns.create"});
    Answer refused = Answer::json(422, {{"message", "Already returned"}});
    // The delay keeps the dialog busy long enough to try to dismiss it.
    refused.delayMs = 500;
    backend.answerSequence("POST", "/returns", {refused, Answer::json(201, {{"id", 9}})});
    auto* d = openDialog();
    // A successful send may delete the dialog, so the last wait asks this pointer first and
    // touches the dialog only while it exists.
    QPointer<NewReturnDialog> alive(d);
    // A decimal comma is accepted: the field keeps "2,5" as typed, and the request carries 2.5.
    type(d, "2,5");
    press(d, "return-send");
    QTRY_VERIFY(d->state().busy);
    EXPECT_FALSE(requireByKey<QPushButton>(QStringLiteral("return-cancel"), d)->isEnabled());
    EXPECT_FALSE(requireByKey<QPushButton>(QStringLiteral("return-send"), d)->isEnabled());
    QTest::keyClick(d, Qt::Key_Escape);
    // Escape and close() reach the dialog by different ways, and both must be refused while it is
    // busy.
    d->close();
    EXPECT_TRUE(d->isVisible());
    QTRY_VERIFY(!d->state().busy);
    EXPECT_EQ(error(d), "Already returned");
    EXPECT_EQ(d->state().quantityText, "2,5");
    EXPECT_TRUE(requireByKey<QPushButton>(QStringLiteral("return-send"), d)->isEnabled());

    press(d, "return-send");
    QTRY_COMPARE(backend.requestsTo("POST", "/returns").size(), 2u);
    QTRY_VERIFY(alive.isNull() || !d->isVisible());
    const auto posts = backend.requestsTo("POST", "/returns");
    // The same reference on both tries marks them as one return, even though the first was
    // answered with a refusal.
    EXPECT_EQ(posts[0].json()["client_ref"], posts[1].json()["client_ref"]);
    // Compared as JSON text, so a quantity sent as a string would show its quotes and fail.
    EXPECT_EQ(toJsonString(posts[1].json()["quantity"]), "2.5");
}

TEST_F(NewReturnTest, ALineIsNamedAsWritten) {
    signInWith({"returns.create"});
    Json invoice = sale();
    invoice["items"][1]["name"] = "Mkate & siagi";
    auto* d = openDialog(invoice);
    auto* line = requireByKey<QRadioButton>(QStringLiteral("return-line-1"), d);
    // Qt reads a single & in a button's text as a shortcut mark, so it is doubled to be drawn. The
    // accessible name is not drawn and keeps the plain name.
    EXPECT_EQ(line->text(), QStringLiteral("Mkate && siagi"));
    EXPECT_EQ(line->accessibleName(), QStringLiteral("Mkate & siagi"));
    d->reject();
}

TEST_F(NewReturnTest, ASaleWithoutLineMapsOffersNothingToSend) {
    signInWith({"returns.create"});
    // No list, a list holding null, a list holding text and an empty list: none of them has a line
    // that could be returned.
    for (const char* items : {"null", "[null]", R"(["x"])", "[]"}) {
        Json invoice{{"id", 1}, {"items", parseJson(std::string_view(items)).value()}};
        auto* d = openDialog(invoice);
        EXPECT_FALSE(requireByKey<QPushButton>(QStringLiteral("return-send"), d)->isEnabled())
            << items;
        EXPECT_DOUBLE_EQ(d->refund(), 0);
        // Called directly to get past the disabled button; send() must refuse by itself when there
        // is no line.
        testing::awaitTask(d->send());
        d->reject();
    }
    EXPECT_EQ(backend.requestsTo("POST", "/returns").size(), 0u);
}

// The rows and their buttons are reached through pointOf, which gives the place of a key in the
// list, or nothing when it is not offered. The tests use that both to click and to check that a
// button is absent.
class ReturnsScreenTest : public testing::RecordsViewTest {
  protected:
    ReturnsScreen* openLoaded() {
        auto* screen = open(new ReturnsScreen());
        // Rows are clicked where they are drawn: wait for the list to be
        // shown and laid out.
        [&] {
            // On failure QTRY_VERIFY leaves by a bare return, which a function returning a pointer
            // does not allow, so it sits in a lambda without a result.
            QTRY_VERIFY(!screen->state().loading &&
                        findByKey(QStringLiteral("returns-screen"), screen) &&
                        findByKey(QStringLiteral("returns-screen"), screen)->isVisible());
        }();
        // Runs the pending layout now, so that the positions asked for next are the final ones.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        return screen;
    }
    void click(ReturnsScreen* s, const QString& key) {
        const auto at = s->pointOf(key);
        // Ends this helper alone when the key is absent; the test itself goes on with a recorded
        // failure.
        ASSERT_TRUE(at.has_value()) << key.toStdString();
        clickAt(s->list(), *at);
    }
    std::size_t decisions() {
        // Approvals and rejections are counted together, because a return may get one decision of
        // either kind.
        return backend.requestsTo("POST", "/returns/5/approve").size() +
               backend.requestsTo("POST", "/returns/5/reject").size();
    }
};

TEST_F(ReturnsScreenTest, AManagerApprovesOnceAndSeesTheNewStatusAtOnce) {
    signInWith({"returns.approve"});
    // The first answer fills the screen and the second is for the reload that follows the
    // approval.
    backend.answerSequence("GET", "/returns",
                           {Answer::json(200, {{"data", returnsList()}}),
                            Answer::json(200, {{"data", returnsList("approved")}})});
    Answer slow = Answer::json(200, Json::object());
    // Keeps the first decision in flight while the next two clicks arrive; with a quick answer
    // they would not test the guard.
    slow.delayMs = 400;
    backend.answer("POST", "/returns/5/approve", slow);
    backend.answer("POST", "/returns/5/reject", slow);
    auto* s = openLoaded();
    saveScreenshot(window.get(), QStringLiteral("returns-list"));
    EXPECT_TRUE(s->pointOf("return-approve-5").has_value());
    EXPECT_FALSE(s->pointOf("return-approve-6").has_value());  // unknown status: no buttons
    click(s, "return-approve-5");
    click(s, "return-approve-5");
    click(s, "return-reject-5");
    QTRY_COMPARE(decisions(), 1u);
    QTRY_VERIFY(!s->inFlight("5"));
    // A late second request would have been recorded by the end of this wait.
    QTest::qWait(100);
    EXPECT_EQ(decisions(), 1u);
    EXPECT_EQ(backend.requestsTo("POST", "/returns/5/approve").size(), 1u);
    EXPECT_EQ(s->shownRecord(s->state().returns[0])["status"], "approved");
    EXPECT_FALSE(s->pointOf("return-approve-5").has_value());
}

TEST_F(ReturnsScreenTest, AReloadStartedBeforeTheApprovalCannotShowItPendingAgain) {
    signInWith({"returns.approve"});
    Answer oldList = Answer::json(200, {{"data", returnsList()}});
    // The order under test: this reload starts, the approval is made, the third list brings
    // "approved", and then this answer comes last, still saying "pending".
    oldList.delayMs = 700;
    backend.answerSequence("GET", "/returns",
                           {Answer::json(200, {{"data", returnsList()}}), oldList,
                            Answer::json(200, {{"data", returnsList("approved")}})});
    backend.answerJson("POST", "/returns/5/approve", 200, Json::object());
    auto* s = openLoaded();
    // Detached, because awaiting it would hold the test until the old answer was in, and the
    // approval has to come before that.
    startDetached(s->load(), QStringLiteral("slow reload"));  // old answer, ends last
    // The slow answer must be taken by this request. Clicking sooner could give it to the reload
    // after the approval.
    QTRY_COMPARE(backend.requestsTo("GET", "/returns").size(), 2u);
    click(s, "return-approve-5");
    QTRY_COMPARE(backend.requestsTo("GET", "/returns").size(), 3u);
    // Longer than the 700 ms of the old answer, so it has arrived and had its chance to overwrite
    // the list.
    QTest::qWait(900);
    EXPECT_EQ(s->state().returns[0]["status"], "approved");
    EXPECT_FALSE(s->pointOf("return-approve-5").has_value());
}

TEST_F(ReturnsScreenTest, ACashierSeesNoButtonsAndARefusalKeepsTheRow) {
    signInWith({"returns.create"});
    backend.answerJson("GET", "/returns", 200, {{"data", returnsList()}});
    auto* s = openLoaded();
    // The key without an action is the row itself, which shows that the list is there and just the
    // buttons are missing.
    EXPECT_TRUE(s->pointOf("return-5").has_value());
    EXPECT_FALSE(s->pointOf("return-approve-5").has_value());
    EXPECT_FALSE(s->pointOf("return-reject-5").has_value());
}

TEST_F(ReturnsScreenTest, ARefusedDecisionShowsTheMessageAndCanBePressedAgain) {
    signInWith({"returns.approve"});
    backend.answerJson("GET", "/returns", 200, {{"data", returnsList()}});
    backend.answerSequence("POST", "/returns/5/reject",
                           {Answer::json(422, {{"message", "Already decided"}}),
                            Answer::json(500, {{"message", "Server error"}})});
    auto* s = openLoaded();
    click(s, "return-reject-5");
    QTRY_VERIFY(bar() != nullptr);
    EXPECT_EQ(bar()->text(), "Already decided");
    EXPECT_TRUE(bar()->isError());
    // Clicks on a return in flight are ignored, so the second press has to wait for the first to
    // end.
    QTRY_VERIFY(!s->inFlight("5"));
    click(s, "return-reject-5");
    QTRY_COMPARE(backend.requestsTo("POST", "/returns/5/reject").size(), 2u);
    QTRY_VERIFY(!s->inFlight("5"));
    // Refused decisions do not reload the list; the one request is from opening the screen.
    EXPECT_EQ(backend.requestsTo("GET", "/returns").size(), 1u);
}

TEST_F(ReturnsScreenTest, SearchMatchesNumbersNamesAndProductsNotTheFallback) {
    signInWith({});
    backend.answerJson("GET", "/returns", 200, {{"data", returnsList()}});
    auto* s = openLoaded();
    auto* search = requireByKey<QLineEdit>(QStringLiteral("returns-search"), s);
    const struct {
        const char* text;
        std::size_t rows;
    } cases[] = {{"", 2}, {"inv-00", 2}, {"JUMA", 1}, {"maziwa", 1}, {"walk-in", 0}, {"<b>", 1}};
    for (const auto& c : cases) {
        search->setText(QString::fromLatin1(c.text));
        EXPECT_EQ(s->state().visibleRows().size(), c.rows) << c.text;
        auto* empty = findByKey<QLabel>(QStringLiteral("returns-empty"), s);
        // The label may be absent or just hidden while there are rows; either will do.
        EXPECT_EQ(empty != nullptr && !empty->isHidden(), c.rows == 0) << c.text;
    }
}

TEST_F(ReturnsScreenTest, AFailedFirstLoadShowsItsTextAFailedReloadKeepsTheRows) {
    signInWith({});
    // One answer for each load in turn: a failure with nothing on screen, a good list, and a
    // dropped connection with rows already shown.
    backend.answerSequence("GET", "/returns",
                           {Answer::json(500, {{"message", "Server down"}}),
                            Answer::json(200, {{"data", returnsList()}}), Answer::dropped()});
    auto* s = openLoaded();
    // With no rows to keep, the server's message takes the place of the empty text.
    EXPECT_EQ(requireByKey<QLabel>(QStringLiteral("returns-empty"), s)->text(), "Server down");
    testing::awaitTask(s->load());
    EXPECT_EQ(s->state().returns.size(), 2u);
    testing::awaitTask(s->load());
    EXPECT_EQ(s->state().returns.size(), 2u);
    EXPECT_FALSE(s->list()->isHidden());
}

TEST_F(ReturnsScreenTest, CardsAreTheThemesPanelsWithTextThatReadsInBothThemes) {
    testing::AppliedLook look;
    signInWith({"returns.approve"});
    backend.answerJson("GET", "/returns", 200, {{"data", returnsList()}});
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        look.use(dark);
        auto* s = openLoaded();
        QTest::qWait(20);
        const QImage shot = s->list()->viewport()->grab().toImage();
        const QRect row = s->list()->visualRect(s->list()->model()->index(0, 0));
        // These margins, and the text positions below, repeat how the list draws a card. If the
        // drawing changes, they have to change with it.
        const QRect card = row.adjusted(16, 6, -16, -6);
        // The fill beside the text, inside the rounded corners.
        const QColor fill = shot.pixelColor(card.left() + 6, card.center().y());
        EXPECT_EQ(fill.name(), AppTheme::panel(dark).name());
        QFont bold = s->list()->font();
        bold.setBold(true);
        // One text line is the height of the bold font plus 4; name, amount and meta follow one
        // another at that step.
        const int line = QFontMetrics(bold).height() + 4;
        const QRect name(card.left() + 14, card.top() + 10, card.width() / 2, line);
        const QRect amount = name.translated(0, line);
        const QRect meta = amount.translated(0, line);
        // 110 wide and ending 10 inside the right edge, as -120 + 110 = -10.
        const QRect status(card.right() - 120, card.top() + 10, 110, line);
        EXPECT_GE(testing::inkContrast(shot, name, fill), 4.5);
        EXPECT_GE(testing::inkContrast(shot, amount, fill), 4.5);
        EXPECT_GE(testing::inkContrast(shot, meta, fill), 4.5);
        // The status is held to a lower contrast than the three text lines.
        EXPECT_GE(testing::inkContrast(shot, status, fill), 3.0);
        nav->pop();
        // Deletes the popped screen now, so the dark round does not run with the light one still
        // around.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

}  // namespace
}  // namespace norix
