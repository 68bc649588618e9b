// Help requests against the test back-end: a list that could not be loaded is
// never shown as empty, the new-request checks, and a conversation answered
// and closed.
#include "app/screens/admin/support_screens.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

#include "tests/widgets/admin/admin_views.h"

namespace norix {
namespace {

// The second subject holds markup on purpose, to show that what a customer typed is displayed as
// typed.
const Json kList = {
    {"data",
     {{{"id", 9}, {"subject", "Printer stops"}, {"number", "T-0009"}, {"status", "pending"}},
      {{"id", 4}, {"subject", "<b>Bill</b>"}, {"number", "T-0004"}, {"status", "on_hold"}}}}};

// Messages alternate from index 0: 0 is the owner's, 1 the support team's, 2 the owner's again.
// The number in each body tells which one was drawn, so "message 2" can appear only once an answer
// with three messages has been applied.
Json ticket(const char* status, int messages) {
    Json all = Json::array();
    for (int i = 0; i < messages; ++i)
        all.push_back({{"from", i % 2 ? "support" : "you"},
                       {"name", i % 2 ? "NORIX team" : "Amina"},
                       {"body", "message " + std::to_string(i)}});
    return {{"id", 9},
            {"number", "T-0009"},
            {"subject", "Printer stops"},
            {"status", status},
            {"messages", all}};
}

class SupportTest : public testing::AdminViewTest {
  protected:
    static QString labelText(QWidget* root, const QString& key) {
        auto* l = findByKey<QLabel>(key, root);
        return l && l->isVisible() ? l->text() : QStringLiteral("<none>");
    }
    // Returns null for a widget that is missing or hidden and doesn't wait. Tests call it anew
    // instead of keeping the pointer, as an answer may change what the screen shows.
    template <class T>
    T* shownNow(const QString& key, QWidget* root = nullptr) {
        T* w = findByKey<T>(key, root);
        return w && w->isVisible() ? w : nullptr;
    }
};

TEST_F(SupportTest, AListThatCouldNotLoadIsNeverShownAsEmptyAndF5LoadsAgain) {
    signInOwner();
    backend.answer("GET", "/support/tickets", Answer::dropped());
    auto* s = new SupportScreen();
    nav->push(s);
    QTRY_COMPARE_WITH_TIMEOUT(labelText(s, "support-error"), QString("No connection"), 8000);
    // The failure text alone would not be enough: the text for an empty list must stay away too,
    // or the owner would think the requests were gone.
    EXPECT_EQ(labelText(s, "support-empty"), "<none>");

    backend.answerJson("GET", "/support/tickets", 200, kList);
    s->setFocus();
    QTest::keyClick(s, Qt::Key_F5);
    QTRY_VERIFY_WITH_TIMEOUT(shownNow<QWidget>("ticket-9", s) != nullptr, 5000);
    EXPECT_EQ(labelText(requireByKey<QWidget>("ticket-9", s), "ticket-status"), "pending");
    EXPECT_EQ(labelText(requireByKey<QWidget>("ticket-4", s), "ticket-status"), "on_hold");
    EXPECT_EQ(labelText(requireByKey<QWidget>("ticket-4", s), "ticket-subject"), "<b>Bill</b>");
    // QLabel::text() returns the raw string in either format, so the comparison above would pass
    // even if the subject were drawn in bold. Only the format proves that the tags stay visible.
    EXPECT_EQ(
        requireByKey<QLabel>("ticket-subject", requireByKey<QWidget>("ticket-4", s))->textFormat(),
        Qt::PlainText);

    backend.answerJson("GET", "/support/tickets", 403, {{"message", "Not for you."}});
    QTest::keyClick(s, Qt::Key_F5);
    QTRY_COMPARE_WITH_TIMEOUT(labelText(s, "support-error"), QString("Not for you."), 5000);
    // A successful answer without "data" counts as an empty list, and now the invitation to ask
    // may appear.
    backend.answerJson("GET", "/support/tickets", 200, Json::object());
    QTest::keyClick(s, Qt::Key_F5);
    QTRY_VERIFY_WITH_TIMEOUT(labelText(s, "support-empty").startsWith("Ask the NORIX team"), 5000);
}

TEST_F(SupportTest, ANewRequestIsCheckedSentAndOpenedAtOnce) {
    signInOwner();
    backend.answerJson("GET", "/support/tickets", 200, kList);
    backend.answerJson("POST", "/support/tickets", 201, {{"id", 9}});
    // Registered before sending, because the new request is opened as soon as its id, 9, comes
    // back.
    backend.answerJson("GET", "/support/tickets/9", 200, ticket("open", 1));
    auto* s = new SupportScreen();
    nav->push(s);
    QTest::mouseClick(requireByKey<QPushButton>("support-new", s), Qt::LeftButton);
    QTRY_VERIFY(qobject_cast<NewTicketScreen*>(nav->currentScreen()) != nullptr);
    QWidget* form = nav->currentScreen();
    QTest::keyClicks(requireByKey<QLineEdit>("new-ticket-subject", form), "  Printer  ");
    // Eight characters are typed but only "abcd" is left after trimming, which is too short. The
    // "e" added later gives "abcd  e": the outer spaces go, the inner ones stay, and the text is
    // accepted.
    QTest::keyClicks(requireByKey<QPlainTextEdit>("new-ticket-body", form), "  abcd  ");
    QTest::mouseClick(requireByKey<QPushButton>("new-ticket-send", form), Qt::LeftButton);
    QTRY_COMPARE(barText(), QString("Write a subject and tell us what happened."));
    EXPECT_TRUE(backend.requestsTo("POST", "/support/tickets").empty());

    QTest::keyClicks(requireByKey<QPlainTextEdit>("new-ticket-body", form), "e");
    QTest::mouseClick(requireByKey<QPushButton>("new-ticket-send", form), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<TicketScreen*>(nav->currentScreen()) != nullptr, 5000);
    const auto sent = backend.requestsTo("POST", "/support/tickets");
    ASSERT_EQ(sent.size(), 1u);
    // The category is "technical" although the test picked none.
    EXPECT_EQ(sent[0].json(),
              (Json{{"subject", "Printer"}, {"body", "abcd  e"}, {"category", "technical"}}));
    // The list and the conversation make two: the form was replaced, so going back leads to the
    // list and not to a request already sent.
    EXPECT_EQ(nav->depth(), 2);
}

TEST_F(SupportTest, ARequestIsAnsweredAndClosed) {
    signInOwner();
    // Each answer holds the whole conversation as it stands after that action: two messages while
    // open, three after the reply, and the same three once closed.
    backend.answerJson("GET", "/support/tickets/9", 200, ticket("open", 2));
    backend.answerJson("POST", "/support/tickets/9/reply", 200, ticket("pending", 3));
    backend.answerJson("POST", "/support/tickets/9/close", 200, ticket("closed", 3));
    auto* t = new TicketScreen(9);
    nav->push(t);
    QTRY_VERIFY_WITH_TIMEOUT(shownNow<QPlainTextEdit>("ticket-reply", t) != nullptr, 5000);
    EXPECT_EQ(labelText(t, "ticket-title"), "T-0009");
    EXPECT_EQ(labelText(t, "ticket-message-1-name"), "NORIX team");

    // Trimmed, this is the single character "x", which must not be sent. There is nothing to wait
    // for when nothing should happen, so a fixed pause gives a wrong request time to arrive.
    QTest::keyClicks(shownNow<QPlainTextEdit>("ticket-reply", t), " x ");
    QTest::mouseClick(shownNow<QToolButton>("ticket-send", t), Qt::LeftButton);
    QTest::qWait(100);
    EXPECT_TRUE(backend.requestsTo("POST", "/support/tickets/9/reply").empty());
    // The field kept its text after the refusal, so the "y" makes it " x y", sent as "x y".
    QTest::keyClicks(shownNow<QPlainTextEdit>("ticket-reply", t), "y");
    QTest::mouseClick(shownNow<QToolButton>("ticket-send", t), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(labelText(t, "ticket-message-2-body"), QString("message 2"), 5000);
    EXPECT_EQ(backend.requestsTo("POST", "/support/tickets/9/reply")[0].json(),
              (Json{{"body", "x y"}}));
    // The field is emptied after the reply has been accepted, ready for the next one.
    QTRY_VERIFY(shownNow<QPlainTextEdit>("ticket-reply", t) &&
                shownNow<QPlainTextEdit>("ticket-reply", t)->toPlainText().isEmpty());

    QTest::mouseClick(shownNow<QPushButton>("ticket-close", t), Qt::LeftButton);
    // A closed conversation offers neither the reply field nor the close button.
    QTRY_VERIFY_WITH_TIMEOUT(shownNow<QPlainTextEdit>("ticket-reply", t) == nullptr, 5000);
    QTest::qWait(20);
    EXPECT_EQ(shownNow<QPushButton>("ticket-close", t), nullptr);
}

TEST_F(SupportTest, ARequestThatCouldNotLoadShowsNoConnection) {
    signInOwner();
    backend.answer("GET", "/support/tickets/9", Answer::dropped());
    auto* t = new TicketScreen(9);
    nav->push(t);
    QTRY_COMPARE_WITH_TIMEOUT(labelText(t, "ticket-error"), QString("No connection"), 8000);
    // A failed load must also take the loading sign away, or the screen would seem to be still
    // trying.
    EXPECT_EQ(shownNow<QWidget>("ticket-loading", t), nullptr);
    // F5 has to recover from the failure on the same screen, without opening it again.
    backend.answerJson("GET", "/support/tickets/9", 200, ticket("closed", 1));
    t->setFocus();
    QTest::keyClick(t, Qt::Key_F5);
    QTRY_COMPARE_WITH_TIMEOUT(labelText(t, "ticket-heading"), QString("Printer stops"), 5000);
}

}  // namespace
}  // namespace norix
