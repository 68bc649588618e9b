// A person's HR profile and its editor through the real screens on the test
// back-end: the sections and their absent values, an editor opened over the
// profile as read again, the pay terms read, checked and confirmed before
// they change, the save body's keys, and one save per press.
#include <QComboBox>
#include <QLineEdit>
#include <QToolButton>

#include "app/screens/staff/staff_profile_edit_screen.h"
#include "app/screens/staff/staff_profile_screen.h"
#include "tests/widgets/staff/staff_fixture.h"

namespace norix {
namespace {

// Runs the profile screen and its editor for person 21 against prepared replies. user, profile and
// reply build what a read returns, while savedBody, savedRaw and keysOf look at what a save sent.
// The screen tests follow the reads: the first load, a second one when editing starts and a third
// after a save. The editor tests open the editor directly over a blank page, type into it and
// press save; a change of pay first passes through the confirmation kept in asked. Sign-in comes
// before opening, since the rights decide which buttons and fields appear.
const char* const kPath = "/staff/21/profile";

Json user(Json extra = Json::object()) {
    Json u = {{"id", 21},
              {"name", "Neema"},
              {"role", "cashier"},
              {"is_active", true},
              {"email", "neema@shop.tz"},
              {"phone", nullptr},
              {"branch", {{"name", "Kariakoo"}}}};
    // Extras replace single defaults, so a test states only what differs.
    for (auto& [k, v] : extra.items()) u[k] = v;
    return u;
}

Json profile(Json extra = Json::object()) {
    Json p = {{"employee_no", "EMP-121"},  {"job_title", "Cashier"},
              {"hire_date", "2024-03-01"}, {"employment_status", "active"},
              {"nssf_no", "N-77"},         {"tin", ""},
              {"basic_salary", 450000.0},  {"commission_rate", 2.5},
              {"bank_name", "CRDB"},       {"bank_account", "0150"}};
    for (auto& [k, v] : extra.items()) {
        // The marker removes the key, which null cannot do: null is stored as a value. {"tin",
        // "<absent>"} sends no tin, while {"commission_rate", nullptr} sends an explicit null.
        if (v.is_string() && v == "<absent>")
            p.erase(k);
        else
            p[k] = v;
    }
    return p;
}

// A nullptr as second argument makes a person without a profile.
Json reply(Json u, Json p) {
    return {{"user", std::move(u)}, {"profile", std::move(p)}};
}

class StaffProfileTest : public testing::StaffViewTest {
  protected:
    // Returns after a failed load too, since only the end of the busy state is awaited; the reply
    // must be registered beforehand.
    StaffProfileScreen* openProfile() {
        auto* s = open(new StaffProfileScreen(21));
        (void)QTest::qWaitFor([&] { return !s->state().busy; }, 3000);
        settle();
        return s;
    }
    // The editor over a page below it, as the profile screen opens it.
    StaffProfileEditScreen* openEditor(std::optional<Json> p) {
        // A successful save leaves the editor, so a page has to lie below it to return to.
        open(new QWidget());
        auto* e = open(new StaffProfileEditScreen(21, QStringLiteral("Neema"), std::move(p)));
        settle();
        return e;
    }
    // A failed assertion here ends only this helper and not the calling test, so the key is
    // printed to tell which field was missing.
    static void type(QWidget* root, const char* key, const QString& text) {
        auto* edit = shown<QLineEdit>(QString::fromLatin1(key), root);
        ASSERT_NE(edit, nullptr) << key;
        // The old text is selected and deleted first, so an empty text really empties the field.
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        if (!text.isEmpty()) QTest::keyClicks(edit, text);
    }
    static QString field(QWidget* root, const char* key) {
        auto* edit = shown<QLineEdit>(QString::fromLatin1(key), root);
        // The marker keeps a missing field apart from one that is there but empty.
        return edit ? edit->text() : QStringLiteral("<none>");
    }
    // Answers every confirmation with `yes` and keeps what was asked.
    void answerConfirmations(bool yes) {
        // A later call replaces the answer but keeps the earlier requests, so asked goes on
        // growing through a test.
        Dialogs::setTestResponder([this, yes](const DialogRequest& r) {
            asked.push_back(r);
            return DialogAnswer{yes, {}};
        });
    }
    // Returns at once; the confirmation, the request and the messages follow from the event loop
    // and have to be awaited.
    void pressSave(QWidget* root) {
        click(shown<QPushButton>(QStringLiteral("profile-edit-save"), root));
    }
    // The one save's body, once it came.
    Json savedBody() {
        (void)QTest::qWaitFor([&] { return sent("PUT", kPath) > 0; }, 3000);
        // Gives the latest body, or null when no save came within the wait. Some tests call this
        // only for its waiting.
        const auto puts = backend.requestsTo("PUT", kPath);
        return puts.empty() ? Json() : puts.back().json();
    }
    // Does not wait, so savedBody has to come first. The raw text is needed to see how a number
    // was written, such as 500000.0 with its decimal part.
    std::string savedRaw() {
        const auto puts = backend.requestsTo("PUT", kPath);
        return puts.empty() ? std::string() : puts.back().body;
    }
    // Keeps the order in which the body lists its keys, so a comparison checks the order as well
    // as the set.
    static std::vector<std::string> keysOf(const Json& body) {
        std::vector<std::string> keys;
        for (auto& [k, v] : body.items()) keys.push_back(k);
        return keys;
    }

    // Confirmations in the order they were asked; empty means that none was.
    std::vector<DialogRequest> asked;
};

// --- The profile screen -----------------------------------------------------

TEST_F(StaffProfileTest, ShowsEachSectionWithAbsentValuesAsDash) {
    signInWith({"staff.view"});
    // Each override aims at one rule of display: a missing branch object, a date with a time, a
    // salary large enough to tempt an exponent, and a rate with a fraction.
    backend.answerJson("GET", kPath, 200,
                       reply(user({{"branch", nullptr}, {"branch_id", 4}, {"is_active", false}}),
                             profile({{"hire_date", "2024-03-01T09:30:00Z"},
                                      {"employment_status", "terminated"},
                                      {"basic_salary", 9999999999.0},
                                      {"commission_rate", 7.5}})));
    auto* s = openProfile();
    EXPECT_EQ(text(s, "staff-profile-title"), "Neema");
    EXPECT_EQ(text(s, "staff-profile-role"), "Cashier");
    EXPECT_EQ(text(s, "staff-profile-inactive"), "INACTIVE");
    EXPECT_EQ(text(s, "staff-profile-terminated"), "TERMINATED");
    EXPECT_EQ(text(s, "staff-profile-email"), "neema@shop.tz");
    // The null phone here and the empty tin further down both come out as a dash.
    EXPECT_EQ(text(s, "staff-profile-phone"), "-");
    // Without a branch object the screen falls back to the branch's number.
    EXPECT_EQ(text(s, "staff-profile-branch"), "#4");
    // Unlike the phone, a region that was not sent has no label at all, not even a dash.
    EXPECT_EQ(findByKey<QLabel>(QStringLiteral("staff-profile-region"), s), nullptr);
    // Only the date part of the stored timestamp is shown.
    EXPECT_EQ(text(s, "staff-profile-hired"), "2024-03-01");
    EXPECT_EQ(text(s, "staff-profile-status"), "Terminated");
    EXPECT_EQ(text(s, "staff-profile-tin"), "-");
    EXPECT_EQ(text(s, "staff-profile-salary"), "TSh 9,999,999,999 / month");
    EXPECT_EQ(text(s, "staff-profile-commission"), "7.5% of net sales");
    EXPECT_EQ(text(s, "staff-profile-pay-note"),
              "Changes to pay terms are recorded in the audit log.");
    // Reading is not editing.
    EXPECT_EQ(findByKey<QToolButton>(QStringLiteral("staff-profile-edit"), s), nullptr);
}

TEST_F(StaffProfileTest, ShowsNoPaySectionWithoutSalaryOrAccount) {
    signInWith({"staff.view"});
    // The commission rate and the bank name are still sent, so these two alone do not bring up the
    // pay section.
    backend.answerJson(
        "GET", kPath, 200,
        reply(user(), profile({{"basic_salary", "<absent>"}, {"bank_account", "<absent>"}})));
    auto* s = openProfile();
    // Seen first to make sure the profile has loaded; otherwise the missing section below would
    // prove nothing.
    EXPECT_EQ(text(s, "staff-profile-nssf-no"), "N-77");
    EXPECT_EQ(shown(QStringLiteral("staff-profile-pay"), s, 200), nullptr);
}

// Takes one screen through a refusal, a lost connection and a success by pressing retry, so each
// reply is registered before its press.
TEST_F(StaffProfileTest, ARefusedLoadShowsItsMessageAndAFailedOneNoConnection) {
    signInWith({"staff.view", "staff.manage"});
    backend.answerJson("GET", kPath, 403, Json{{"message", "Not your branch."}});
    auto* s = openProfile();
    EXPECT_EQ(text(s, "staff-profile-failure-error"), "Not your branch.");
    // With no person loaded the title falls back to a general one.
    EXPECT_EQ(text(s, "staff-profile-title"), "Staff profile");
    // The user holds staff.manage, so it is the failed load that keeps the edit button away.
    EXPECT_EQ(findByKey<QToolButton>(QStringLiteral("staff-profile-edit"), s), nullptr);
    backend.answer("GET", kPath, Answer::dropped());
    click(shown<QPushButton>(QStringLiteral("staff-profile-failure-retry"), s));
    QTRY_COMPARE(text(s, "staff-profile-failure-error"), QStringLiteral("No connection"));
    backend.answerJson("GET", kPath, 200, reply(user(), profile()));
    click(shown<QPushButton>(QStringLiteral("staff-profile-failure-retry"), s));
    QTRY_COMPARE(text(s, "staff-profile-title"), QStringLiteral("Neema"));
    EXPECT_NE(shown<QToolButton>(QStringLiteral("staff-profile-edit"), s), nullptr);
}

TEST_F(StaffProfileTest, CreateProfileOpensAnEmptyNewProfile) {
    signInWith({"staff.view", "staff.manage", "payroll.manage"});
    backend.answerJson("GET", kPath, 200, reply(user(), nullptr));
    auto* s = openProfile();
    EXPECT_EQ(text(s, "staff-profile-none"), "No profile yet.");
    click(shown<QPushButton>(QStringLiteral("staff-profile-create"), s));
    StaffProfileEditScreen* e = nullptr;
    QTRY_VERIFY((e = qobject_cast<StaffProfileEditScreen*>(nav->currentScreen())) != nullptr);
    settle();
    EXPECT_EQ(text(e, "profile-edit-title"), "New profile");
    EXPECT_EQ(text(e, "profile-edit-name"), "Neema");
    EXPECT_EQ(field(e, "profile-edit-employee_no"), "");
    EXPECT_EQ(field(e, "profile-edit-basic_salary"), "");
    // A new profile starts as active although nothing is stored yet.
    EXPECT_EQ(shown<QComboBox>(QStringLiteral("profile-edit-status"), e)->currentData().toString(),
              "active");
    // With no date chosen the button shows its plain caption; with one it reads like "Hired
    // 2024-03-01".
    EXPECT_EQ(shown<QPushButton>(QStringLiteral("profile-edit-hired"), e)->text(), "Date hired");
}

// "Edit" starts from the profile as it stands now: a raise saved elsewhere
// after this screen loaded is what the editor shows.
TEST_F(StaffProfileTest, EditOpensTheEditorOverTheProfileReadAgain) {
    signInWith({"staff.view", "staff.manage", "payroll.manage"});
    // Replies are used up in order: the first serves the load, the second the read made when edit
    // is pressed.
    backend.answerSequence(
        "GET", kPath,
        {Answer::json(200, reply(user(), profile())),
         Answer::json(200, reply(user(), profile({{"basic_salary", 600000.0}})))});
    auto* s = openProfile();
    EXPECT_EQ(text(s, "staff-profile-salary"), "TSh 450,000 / month");
    click(shown<QToolButton>(QStringLiteral("staff-profile-edit"), s));
    StaffProfileEditScreen* e = nullptr;
    QTRY_VERIFY((e = qobject_cast<StaffProfileEditScreen*>(nav->currentScreen())) != nullptr);
    // Exactly two reads, one for the screen and one for the editor, which therefore shows 600000
    // and not the 450000 on the page.
    EXPECT_EQ(sent("GET", kPath), 2u);
    EXPECT_EQ(field(e, "profile-edit-basic_salary"), "600000");
    EXPECT_EQ(field(e, "profile-edit-commission_rate"), "2.5");
}

// Without a fresh read the editor must not open over old values, since saving those could undo a
// change made elsewhere.
TEST_F(StaffProfileTest, AFailedReadBeforeEditingOpensNothing) {
    signInWith({"staff.view", "staff.manage"});
    backend.answerSequence("GET", kPath,
                           {Answer::json(200, reply(user(), profile())), Answer::dropped()});
    auto* s = openProfile();
    click(shown<QToolButton>(QStringLiteral("staff-profile-edit"), s));
    EXPECT_TRUE(sawBar("No connection", true));
    settle();
    // The same screen is still on top with its old figures, and edit can be pressed again.
    EXPECT_EQ(nav->currentScreen(), s);
    EXPECT_EQ(text(s, "staff-profile-salary"), "TSh 450,000 / month");
    EXPECT_TRUE(shown<QToolButton>(QStringLiteral("staff-profile-edit"), s)->isEnabled());
}

TEST_F(StaffProfileTest, ASaveReturnsToTheProfileWithTheNewValues) {
    signInWith({"staff.view", "staff.manage"});
    // Three reads are expected: the load, the one before editing and the reload after the save,
    // which is the only one with the new job title.
    backend.answerSequence(
        "GET", kPath,
        {Answer::json(200, reply(user(), profile())), Answer::json(200, reply(user(), profile())),
         Answer::json(200, reply(user(), profile({{"job_title", "Supervisor"}})))});
    backend.answerJson("PUT", kPath, 200, Json{{"message", "Saved"}});
    auto* s = openProfile();
    click(shown<QToolButton>(QStringLiteral("staff-profile-edit"), s));
    StaffProfileEditScreen* e = nullptr;
    QTRY_VERIFY((e = qobject_cast<StaffProfileEditScreen*>(nav->currentScreen())) != nullptr);
    // No confirmation responder is needed: without payroll.manage the editor has no pay fields and
    // nothing to confirm.
    type(e, "profile-edit-job_title", QStringLiteral("Supervisor"));
    pressSave(e);
    // The cast gives both sides of the comparison the same pointer type.
    QTRY_COMPARE(nav->currentScreen(), static_cast<QWidget*>(s));
    EXPECT_TRUE(sawBar("Profile saved", false));
    QTRY_COMPARE(text(s, "staff-profile-job-title"), QStringLiteral("Supervisor"));
}

// --- The editor --------------------------------------------------------------

TEST_F(StaffProfileTest, StoredAmountsShowWithoutExponentAndSaveBackUnchanged) {
    signInWith({"staff.manage", "payroll.manage"});
    backend.answerJson("PUT", kPath, 200, Json::object());
    answerConfirmations(true);
    auto* e = openEditor(profile({{"basic_salary", 9999999999.0}, {"commission_rate", 7.5}}));
    EXPECT_EQ(field(e, "profile-edit-basic_salary"), "9999999999");
    EXPECT_EQ(field(e, "profile-edit-commission_rate"), "7.5");
    // The same amount typed with commas. The editor has to compare numbers and not texts, or it
    // would ask about a change from 9,999,999,999 to itself.
    type(e, "profile-edit-basic_salary", QStringLiteral("9,999,999,999"));
    pressSave(e);
    const Json body = savedBody();
    // Unchanged pay is saved without a question, yet the amounts are still part of the body.
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(body.value("basic_salary", Json()), Json(9999999999.0));
    EXPECT_NE(savedRaw().find("\"basic_salary\":9999999999.0"), std::string::npos);
    EXPECT_NE(savedRaw().find("\"commission_rate\":7.5"), std::string::npos);
}

TEST_F(StaffProfileTest, ASalaryWithCommasIsSentAsARealAfterTheConfirmation) {
    signInWith({"staff.manage", "payroll.manage"});
    backend.answerJson("PUT", kPath, 200, Json::object());
    answerConfirmations(true);
    auto* e = openEditor(profile());
    type(e, "profile-edit-basic_salary", QStringLiteral("500,000"));
    pressSave(e);
    // Called for its wait alone; afterwards both the question and the raw body are there to
    // inspect.
    savedBody();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, "Change pay for Neema?");
    // The line break right after the new amount shows that the salary line ends there; the next
    // check shows that the unchanged rate is not listed.
    EXPECT_TRUE(asked[0].message.startsWith("Basic salary: TSh 450,000 → TSh 500,000\n"));
    EXPECT_FALSE(asked[0].message.contains("Commission"));
    EXPECT_EQ(asked[0].confirmLabel, "Change pay");
    EXPECT_NE(savedRaw().find("\"basic_salary\":500000.0"), std::string::npos);
}

// Clearing a stored salary means zero, not "leave as it is", so it counts as a change of pay. It
// is declined once and then accepted on the same editor.
TEST_F(StaffProfileTest, AnEmptiedSalaryAsksForZeroAndCancelSendsNothing) {
    signInWith({"staff.manage", "payroll.manage"});
    backend.answerJson("PUT", kPath, 200, Json::object());
    answerConfirmations(false);
    auto* e = openEditor(profile());
    type(e, "profile-edit-basic_salary", QString());
    pressSave(e);
    QTRY_COMPARE(asked.size(), std::size_t{1});
    EXPECT_TRUE(asked[0].message.contains("Basic salary: TSh 450,000 → TSh 0"));
    settle();
    // Checked after the question was seen and the event loop ran again, so a request sent despite
    // the refusal would have been counted.
    EXPECT_EQ(sent("PUT", kPath), 0u);
    EXPECT_TRUE(shown<QPushButton>(QStringLiteral("profile-edit-save"), e)->isEnabled());

    // The typed values survived the refusal, so pressing save again is enough.
    answerConfirmations(true);
    pressSave(e);
    EXPECT_EQ(savedBody().value("basic_salary", Json()), Json(0.0));
}

// The mirror case of the salary: an emptied rate goes from 2.5% to 0%, and the untouched salary
// stays out of the question.
TEST_F(StaffProfileTest, ChangingOnlyTheCommissionAsksAboutItAlone) {
    signInWith({"staff.manage", "payroll.manage"});
    backend.answerJson("PUT", kPath, 200, Json::object());
    answerConfirmations(true);
    auto* e = openEditor(profile());
    type(e, "profile-edit-commission_rate", QString());
    pressSave(e);
    savedBody();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].message.startsWith("Commission: 2.5% → 0%\n"));
    EXPECT_FALSE(asked[0].message.contains("Basic salary"));
}

// The two texts are typed as they stand, over a stored salary of 450000 and a rate of 2.5.
struct RefusedPay {
    const char* salary;
    const char* rate;
    const char* message;  // empty: accepted
};

class StaffProfilePayTest : public StaffProfileTest,
                            public ::testing::WithParamInterface<RefusedPay> {};

TEST_P(StaffProfilePayTest, IsCheckedBeforeAnythingIsSent) {
    const RefusedPay& c = GetParam();
    signInWith({"staff.manage", "payroll.manage"});
    backend.answerJson("PUT", kPath, 200, Json::object());
    // Says yes, so a refused amount cannot pass by accident of a declined question, and an
    // accepted one goes through to the save.
    answerConfirmations(true);
    auto* e = openEditor(profile());
    type(e, "profile-edit-basic_salary", QString::fromUtf8(c.salary));
    type(e, "profile-edit-commission_rate", QString::fromUtf8(c.rate));
    pressSave(e);
    if (*c.message) {
        QTRY_COMPARE(text(e, "profile-edit-error"), QString::fromUtf8(c.message));
        EXPECT_EQ(sent("PUT", kPath), 0u);
        // The check comes before the confirmation, so nobody is asked to approve an amount that
        // cannot be saved.
        EXPECT_TRUE(asked.empty());
    } else {
        // A body that arrived is enough here; its amounts are checked in other tests.
        EXPECT_FALSE(savedBody().is_null());
    }
}

// The upper limit belongs to the range: 100 passes and 100.5 does not. "45O000" holds a letter O
// and must be refused, not cut to 45. Two empty fields are accepted because empty counts as zero
// when pay was stored before.
INSTANTIATE_TEST_SUITE_P(
    Amounts, StaffProfilePayTest,
    ::testing::Values(RefusedPay{"-5", "2.5", "Basic salary must be a number, zero or more."},
                      RefusedPay{"45O000", "2.5", "Basic salary must be a number, zero or more."},
                      RefusedPay{"450000", "100.5",
                                 "Commission must be between 0 and 100 percent."},
                      RefusedPay{"450000", "-1", "Commission must be between 0 and 100 percent."},
                      // A "," in a rate is never a decimal point: 7,5 is not 75 %.
                      RefusedPay{"450000", "7,5", "Commission must be between 0 and 100 percent."},
                      RefusedPay{"450000", "100", ""}, RefusedPay{"", "", ""}));

TEST_F(StaffProfileTest, TheBodyKeepsItsOrderAndLeavesOutNeverStoredEmptyPay) {
    signInWith({"staff.manage", "payroll.manage"});
    backend.answerJson("PUT", kPath, 200, Json::object());
    answerConfirmations(true);
    // Absent salary and null rate both count as never stored, so their empty fields are no change:
    // no question and no keys in the body. The absent hire date is left out too, but an absent tin
    // is still sent, as null.
    auto* e = openEditor(profile({{"basic_salary", "<absent>"},
                                  {"commission_rate", nullptr},
                                  {"hire_date", "<absent>"},
                                  {"tin", "<absent>"}}));
    // The spaces around the number must be gone from the body.
    type(e, "profile-edit-employee_no", QStringLiteral("  EMP-9  "));
    pressSave(e);
    const Json body = savedBody();
    EXPECT_TRUE(asked.empty());
    // The bank keys are present because this user has payroll.manage, even though salary and rate
    // are not sent.
    EXPECT_EQ(keysOf(body),
              (std::vector<std::string>{"employee_no", "job_title", "nssf_no", "tin",
                                        "employment_status", "bank_name", "bank_account"}));
    EXPECT_EQ(body["employee_no"], "EMP-9");
    EXPECT_TRUE(body["tin"].is_null());
}

// Without payroll.manage the bank keys are missing from the body as well, not only salary and
// rate. Leaving them out means the save carries no pay values that this user was not shown.
TEST_F(StaffProfileTest, WithoutPayrollRightsNoPayFieldsAndNoPayKeys) {
    signInWith({"staff.manage"});
    backend.answerJson("PUT", kPath, 200, Json::object());
    auto* e = openEditor(profile({{"hire_date", "2024-03-01 08:00:00"}}));
    EXPECT_EQ(shown(QStringLiteral("profile-edit-basic_salary"), e, 200), nullptr);
    EXPECT_EQ(shown<QPushButton>(QStringLiteral("profile-edit-hired"), e)->text(),
              "Hired 2024-03-01");
    auto* status = shown<QComboBox>(QStringLiteral("profile-edit-status"), e);
    status->setCurrentIndex(1);
    // Setting the index in code does not emit activated, which Qt keeps for a choice made by the
    // user, so the signal is sent by hand.
    emit status->activated(1);
    EXPECT_EQ(text(e, "profile-edit-terminated-note"),
              "Terminated staff are left out of future payroll runs.");
    pressSave(e);
    const Json body = savedBody();
    EXPECT_EQ(keysOf(body), (std::vector<std::string>{"employee_no", "job_title", "nssf_no", "tin",
                                                      "employment_status", "hire_date"}));
    EXPECT_EQ(body["employment_status"], "terminated");
    // The stored time of day is dropped, so the date goes back as the plain day that the button
    // shows.
    EXPECT_EQ(body["hire_date"], "2024-03-01");
}

TEST_F(StaffProfileTest, ADoubleClickOnSaveSendsOneRequest) {
    signInWith({"staff.manage", "payroll.manage"});
    Answer late = Answer::json(200, Json::object());
    // Keeps the first save open while the further clicks arrive; with an instant reply the editor
    // might be gone before them.
    late.delayMs = 400;
    backend.answer("PUT", kPath, late);
    // Pay stays as stored, so no confirmation comes between the clicks and the request.
    auto* e = openEditor(profile());
    auto* save = shown<QPushButton>(QStringLiteral("profile-edit-save"), e);
    QTest::mouseDClick(save, Qt::LeftButton);
    click(save);
    // The editor leaves after a successful save. Only its address is compared, so it does not
    // matter whether the object still exists.
    QTRY_VERIFY(nav->currentScreen() != e);
    EXPECT_EQ(sent("PUT", kPath), 1u);
}

// Fails one save in two ways, first refused with a message and then dropped. The second press can
// reach the back-end only if the first refusal freed the button again.
TEST_F(StaffProfileTest, ARefusedSaveKeepsTheTypedValues) {
    signInWith({"staff.manage"});
    backend.answerSequence(
        "PUT", kPath,
        {Answer::json(422, Json{{"message", "The TIN is taken."}}), Answer::dropped()});
    auto* e = openEditor(profile());
    type(e, "profile-edit-tin", QStringLiteral("123-456"));
    pressSave(e);
    QTRY_COMPARE(text(e, "profile-edit-error"), QStringLiteral("The TIN is taken."));
    // The typed tin must survive the refusal, so the user can correct it instead of starting over.
    EXPECT_EQ(field(e, "profile-edit-tin"), "123-456");
    pressSave(e);
    QTRY_COMPARE(text(e, "profile-edit-error"), QStringLiteral("No connection"));
    // The caption and the enabled state are both back to normal, which allows a third try.
    EXPECT_EQ(shown<QPushButton>(QStringLiteral("profile-edit-save"), e)->text(), "Save profile");
    EXPECT_TRUE(shown<QPushButton>(QStringLiteral("profile-edit-save"), e)->isEnabled());
}

}  // namespace
}  // namespace norix
