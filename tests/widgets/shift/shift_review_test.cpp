// The shift review through the real views: the chips and their queries, the
// detail dialog and the reconciliation, one request per press, and
// overlapping loads.
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>

#include "app/screens/shift/shift_review_view.h"
#include "app/screens/shift/shift_views.h"
#include "app/services/records/shift_record.h"
#include "tests/widgets/shift/shift_fixture.h"

namespace norix {
namespace {

// Drives the shift review screen with mouse and keys against canned back-end answers, and checks
// both what it shows and which requests it sends. shiftRow() and list() build the JSON the
// back-end replies with; openView() pushes the view and waits for its first load, and tapRow()
// opens a detail from the list. An answer has to be set before the press that triggers its
// request. Two tests delay answers on purpose, to keep a request in flight while more input
// arrives.
Json shiftRow(int id, const char* status, Json variance) {
    // The variance is passed in, not computed from the cash fields: only -2500 agrees with 448750
    // - 451250. An open shift gets null for its closing time and count.
    return {{"id", id},
            {"user", "Juma <b>M</b>"},
            {"opened_at", "2025-03-05T05:00:00Z"},
            {"closed_at", status == std::string("open") ? Json() : Json("2025-03-05T15:00:00Z")},
            {"opening_cash", 50000},
            {"expected_cash", 451250},
            {"counted_cash", status == std::string("open") ? Json() : Json(448750)},
            {"variance", variance},
            {"status", status},
            {"cash_drops", Json::array({{{"amount", 100000}, {"reason", "To safe"}},
                                        {{"amount", 50000.5}, {"reason", "Bank <i>run</i>"}},
                                        {{"amount", 20000}, {"reason", ""}}})},
            {"reconcile_notes", nullptr}};
}

// Starting from Json::array() makes an empty vector come out as [] and not as null.
Json list(std::vector<Json> rows) {
    Json data = Json::array();
    for (Json& r : rows) data.push_back(std::move(r));
    return Json{{"data", data}};
}

class ShiftReviewTest : public testing::ShiftViewTest {
  protected:
    // The wait's result is dropped, so a load that never ends shows up in the test's later checks,
    // not here.
    ShiftReviewView* openView() {
        auto* view = open(new ShiftReviewView());
        (void)QTest::qWaitFor([&] { return !view->state().loading; }, 3000);
        return view;
    }
    // List rows are not widgets of their own, so the click goes to the viewport at the centre of
    // the row's rectangle. A failed assertion leaves only this helper; the calling test carries
    // on.
    void tapRow(ShiftReviewView* view, const QString& key) {
        const QModelIndex at = view->rowOf(key);
        ASSERT_TRUE(at.isValid()) << key.toStdString();
        QTest::mouseClick(view->list()->viewport(), Qt::LeftButton, {},
                          view->list()->visualRect(at).center());
    }
    // A missing label gives an empty string, so a comparison with real text fails cleanly, but an
    // empty result does not prove that the label exists.
    QString lineText(QWidget* root, const char* key) {
        auto* l = findByKey<QLabel>(QString::fromLatin1(key), root);
        return l ? l->text() : QString();
    }
};

TEST_F(ShiftReviewTest, ChipsAskForTheirStatusAndAllAsksWithNone) {
    signInWith({"reports.drawer"});
    backend.answerJson("GET", "/shifts", 200, list(std::vector<Json>{shiftRow(3, "closed", -500)}));
    auto* view = openView();
    auto sent = backend.requestsTo("GET", "/shifts");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].target, "/api/shifts?status=closed");
    EXPECT_TRUE(
        requireByKey<QPushButton>(QStringLiteral("review-filter-closed"), view)->isChecked());
    // Each load ends before the next press, which fixes the order of the requests: one from
    // opening plus three presses makes the four counted below.
    for (const char* chip : {"open", "reconciled", "all"}) {
        click(requireByKey<QPushButton>(QStringLiteral("review-filter-") + chip, view));
        QTRY_VERIFY(!view->state().loading);
    }
    sent = backend.requestsTo("GET", "/shifts");
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[1].target, "/api/shifts?status=open");
    EXPECT_EQ(sent[2].target, "/api/shifts?status=reconciled");
    EXPECT_EQ(sent[3].target, "/api/shifts");
    EXPECT_TRUE(requireByKey<QPushButton>(QStringLiteral("review-filter-all"), view)->isChecked());

    // This answer has no "data" key at all, and the view has to treat that as an empty list.
    backend.answerJson("GET", "/shifts", 200, Json::object());
    // The chip is already checked; pressing it again must still send a request, or the new answer
    // would never be seen.
    click(requireByKey<QPushButton>(QStringLiteral("review-filter-all"), view));
    QTRY_VERIFY(findByKey(QStringLiteral("review-empty"), view));
    EXPECT_EQ(lineText(view, "review-empty"), "No shifts");
}

TEST_F(ShiftReviewTest, TheDetailShowsTheRecordAsFetched) {
    signInWith({"reports.drawer"});
    backend.answerJson("GET", "/shifts", 200,
                       list(std::vector<Json>{shiftRow(3, "closed", -2500)}));
    Json detail = shiftRow(3, "closed", -2500);
    // The list row keeps null notes, so the text checked below can only come from the detail
    // fetch.
    detail["reconcile_notes"] = "Short <b>2,500</b>";
    backend.answerJson("GET", "/shifts/3", 200, detail);
    auto* view = openView();
    tapRow(view, "shift-3");
    auto* d = shownDialog(QStringLiteral("shift-detail"));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(lineText(d, "shift-detail-title"), "Shift #3 · Juma <b>M</b>");
    EXPECT_EQ(lineText(d, "shift-detail-float"), "TSh 50,000");
    EXPECT_EQ(lineText(d, "shift-detail-expected"), "TSh 451,250");
    EXPECT_EQ(lineText(d, "shift-detail-counted"), "TSh 448,750");
    EXPECT_EQ(lineText(d, "shift-detail-variance"), "TSh -2,500");
    EXPECT_TRUE(requireByKey<QLabel>(QStringLiteral("shift-detail-variance"), d)
                    ->styleSheet()
                    .contains(shiftui::toneColour(Tone::Red).name()));
    // Amounts are shown in whole shillings: 50000.5 rounds up to 50,001.
    EXPECT_EQ(lineText(d, "shift-detail-drop-1"), "TSh 50,001 · Bank <i>run</i>");
    // Drops are numbered from 0, so three of them end at 2; the last has an empty reason and still
    // gets its line.
    EXPECT_TRUE(findByKey(QStringLiteral("shift-detail-drop-2"), d));
    EXPECT_FALSE(findByKey(QStringLiteral("shift-detail-drop-3"), d));
    EXPECT_EQ(lineText(d, "shift-detail-notes"), "Short <b>2,500</b>");
    // text() returns the same string for rich and plain labels, so the format needs its own check
    // to show that the tags are not rendered.
    EXPECT_EQ(requireByKey<QLabel>(QStringLiteral("shift-detail-notes"), d)->textFormat(),
              Qt::PlainText);
    // Without "shifts.reconcile": only "Close".
    EXPECT_FALSE(findByKey(QStringLiteral("shift-reconcile"), d));
    EXPECT_FALSE(findByKey(QStringLiteral("shift-reconcile-notes"), d));
    click(requireByKey<QPushButton>(QStringLiteral("shift-detail-close"), d));
    // The dialog may be hidden before it is deleted, so either state counts as closed.
    QTRY_VERIFY(!findByKey<QDialog>(QStringLiteral("shift-detail")) ||
                !findByKey<QDialog>(QStringLiteral("shift-detail"))->isVisible());
}

TEST_F(ShiftReviewTest, AnOpenShiftsDetailHasNoCountAndNoReconcile) {
    signInWith({"reports.drawer", "shifts.reconcile"});
    Json row = shiftRow(4, "open", nullptr);
    // Removes the keys altogether, which differs from null: a missing expected amount reads as 0
    // and missing drops give no lines.
    row.erase("expected_cash");
    row.erase("cash_drops");
    backend.answerJson("GET", "/shifts", 200, list(std::vector<Json>{row}));
    backend.answerJson("GET", "/shifts/4", 200, row);
    auto* view = openView();
    tapRow(view, "shift-4");
    auto* d = shownDialog(QStringLiteral("shift-detail"));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(lineText(d, "shift-detail-expected"), "TSh 0");
    EXPECT_FALSE(findByKey(QStringLiteral("shift-detail-closed"), d));
    EXPECT_FALSE(findByKey(QStringLiteral("shift-detail-counted"), d));
    EXPECT_FALSE(findByKey(QStringLiteral("shift-detail-variance"), d));
    EXPECT_FALSE(findByKey(QStringLiteral("shift-detail-drop-0"), d));
    // This user holds "shifts.reconcile", so the button is absent because the shift is open, not
    // for lack of permission.
    EXPECT_FALSE(findByKey(QStringLiteral("shift-reconcile"), d));
    d->reject();
}

TEST_F(ShiftReviewTest, AReconcileIsOneRequestAndARefusalShowsInTheDialogHeldOpen) {
    signInWith({"reports.drawer", "shifts.reconcile"});
    backend.answerJson("GET", "/shifts", 200, list(std::vector<Json>{shiftRow(3, "closed", -500)}));
    Answer fetch = Answer::json(200, shiftRow(3, "closed", -500));
    // Keeps the first fetch in flight long enough for the second tap to land during it.
    fetch.delayMs = 300;
    backend.answer("GET", "/shifts/3", fetch);
    Answer refused =
        Answer::json(422, Json{{"message", "Notes are required when the drawer is off."}});
    // Leaves time to try closing the dialog while the request is still out.
    refused.delayMs = 400;
    // The first POST is refused and the second accepted, so the same dialog goes through both
    // outcomes.
    backend.answerSequence("POST", "/shifts/3/reconcile",
                           {refused, Answer::json(200, Json{{"message", "Reconciled"}})});
    auto* view = openView();
    // Tapped twice during its fetch: one fetch, one dialog.
    tapRow(view, "shift-3");
    tapRow(view, "shift-3");
    auto* d = shownDialog<ShiftDetailDialog>(QStringLiteral("shift-detail"));
    ASSERT_NE(d, nullptr);
    // Allows a wrongly sent second fetch, or a second dialog, time to appear before the counts are
    // taken.
    QTest::qWait(100);
    EXPECT_EQ(backend.requestsTo("GET", "/shifts/3").size(), 1u);
    EXPECT_EQ(findAllByKey<QDialog>(QStringLiteral("shift-detail")).size(), 1);

    auto* reconcile = requireByKey<QPushButton>(QStringLiteral("shift-reconcile"), d);
    click(reconcile);
    click(reconcile);
    QTRY_VERIFY(d->busy());
    EXPECT_FALSE(reconcile->isEnabled());
    // While it is being sent the dialog stays.
    QTest::keyClick(d, Qt::Key_Escape);
    d->close();
    d->reject();
    EXPECT_TRUE(d->isVisible());
    QTRY_VERIFY(!d->busy());
    EXPECT_EQ(backend.requestsTo("POST", "/shifts/3/reconcile").size(), 1u);
    // With the notes field blank the body has no "notes" key, not an empty string.
    EXPECT_EQ(backend.requestsTo("POST", "/shifts/3/reconcile")[0].body, "{}");
    EXPECT_EQ(lineText(d, "shift-reconcile-error"), "Notes are required when the drawer is off.");
    EXPECT_TRUE(d->isVisible());

    auto* notes = requireByKey<QLineEdit>(QStringLiteral("shift-reconcile-notes"), d);
    typeInto(notes, "  Short 500: change  ");
    // Drops the refused POST and the earlier list load, so the counts below cover only what this
    // press causes, including the list reload after success.
    backend.clearRequests();
    click(reconcile);
    EXPECT_TRUE(sawBar(QStringLiteral("Shift reconciled"), false));
    EXPECT_TRUE(backend.waitForRequestsTo("GET", "/shifts", 1));
    const auto posts = backend.requestsTo("POST", "/shifts/3/reconcile");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].json()["notes"], "Short 500: change");
}

TEST_F(ShiftReviewTest, FailuresToReachTheBackEndAreShownWithTheirText) {
    signInWith({"reports.drawer", "shifts.reconcile"});
    backend.answer("GET", "/shifts", Answer::dropped());
    auto* view = openView();
    auto* error = requireByKey<QLabel>(QStringLiteral("review-error"), view);
    EXPECT_FALSE(error->text().isEmpty());
    EXPECT_FALSE(findByKey(QStringLiteral("review-loading"), view));

    backend.answerJson("GET", "/shifts", 200, list(std::vector<Json>{shiftRow(3, "closed", 0)}));
    click(requireByKey<QPushButton>(QStringLiteral("review-filter-closed"), view));
    QTRY_VERIFY(view->rowOf(QStringLiteral("shift-3")).isValid());
    backend.answer("GET", "/shifts/3", Answer::dropped());
    tapRow(view, "shift-3");
    // A failed detail fetch is reported by an error bar over the list, and no dialog opens.
    QTRY_VERIFY(!bars.empty());
    EXPECT_TRUE(bars.back().error);
    EXPECT_FALSE(findByKey<QDialog>(QStringLiteral("shift-detail")));

    backend.answerJson("GET", "/shifts/3", 200, shiftRow(3, "closed", 0));
    backend.answer("POST", "/shifts/3/reconcile", Answer::dropped());
    tapRow(view, "shift-3");
    auto* d = shownDialog<ShiftDetailDialog>(QStringLiteral("shift-detail"));
    ASSERT_NE(d, nullptr);
    click(requireByKey<QPushButton>(QStringLiteral("shift-reconcile"), d));
    QTRY_VERIFY(!lineText(d, "shift-reconcile-error").isEmpty());
    EXPECT_TRUE(d->isVisible());
    // The button has to come back after a failed send, so that the user can try again from the
    // same dialog.
    EXPECT_TRUE(requireByKey<QPushButton>(QStringLiteral("shift-reconcile"), d)->isEnabled());
    d->reject();
}

TEST_F(ShiftReviewTest, QuickChipChangesEndWithTheLastChipsRows) {
    signInWith({"reports.drawer"});
    backend.handle("GET", "/shifts", [](const RecordedRequest& req) {
        const std::string status = req.queryValue("status");
        Answer a = Answer::json(
            200, list(std::vector<Json>{shiftRow(status == "open" ? 1 : 2, "closed", 0)}));
        // The earlier chip answers last.
        a.delayMs = status == "open" ? 600 : 50;
        return a;
    });
    auto* view = openView();
    click(requireByKey<QPushButton>(QStringLiteral("review-filter-open"), view));
    click(requireByKey<QPushButton>(QStringLiteral("review-filter-reconciled"), view));
    // One request from opening and one for each chip: the second press does not wait for the first
    // one's answer.
    EXPECT_TRUE(backend.waitForRequestsTo("GET", "/shifts", 3));
    // Outlasts the 600 ms answer. The "reconciled" rows arrive after about 50 ms, and the late
    // "open" rows must then leave them alone.
    QTest::qWait(900);
    EXPECT_EQ(view->state().filter, "reconciled");
    ASSERT_EQ(view->state().rows.size(), 1u);
    EXPECT_EQ(view->state().rows[0]["id"], 2);
    EXPECT_FALSE(view->state().loading);
}

}  // namespace
}  // namespace norix
