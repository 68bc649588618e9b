/*
 * Exercises the confirm and prompt dialogs, and the wait beneath them, with and without a visible
 * dialog. A responder installed by a test answers each request in code, so nothing opens;
 * otherwise a task is started, the dialog it opened is found by key and driven by mouse or
 * keyboard, and the task is then awaited for the answer. The call that creates the task must come
 * before the lookup, because it is what opens the dialog. The fixture's window is the parent of
 * the dialogs, and its deletion is itself one of the endings tested.
 */
#include "app/widgets/dialogs.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "tests/support/widget_lookup.h"

namespace norix {
namespace {

class DialogsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        parent = std::make_unique<QWidget>();
        parent->resize(640, 480);
        parent->show();
        // A failed assertion in SetUp skips the test body, so no test sends input to a window that
        // never came up. TearDown still runs.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(parent.get()));
    }
    void TearDown() override {
        // The responder is set on the class, not on the fixture, so one left in place would answer
        // the dialogs of the next test.
        Dialogs::clearTestResponder();
        parent.reset();
    }

    // Runs the event loop until a dialog with this key is visible. On a time-out the last lookup
    // may have found a hidden dialog, so null is returned instead of that pointer, and callers
    // must check for it.
    QDialog* openDialog(const char* key) {
        QDialog* d = nullptr;
        const bool up = QTest::qWaitFor([&] {
            d = findByKey<QDialog>(QString::fromLatin1(key));
            return d && d->isVisible();
        });
        return up ? d : nullptr;
    }

    // A test may reset this early to delete the window under an open dialog; the reset in TearDown
    // then does nothing.
    std::unique_ptr<QWidget> parent;
};

TEST_F(DialogsTest, TheResponderAnswersInsteadOfShowing) {
    QList<DialogRequest> asked;
    Dialogs::setTestResponder([&](const DialogRequest& r) {
        asked << r;
        // One responder serves both kinds: the confirm request is accepted, the prompt is refused
        // although it carries the text "typed". The nullopt expected below shows that a refused
        // prompt drops its text.
        return DialogAnswer{r.kind == DialogRequest::Kind::Confirm, QStringLiteral("typed")};
    });

    EXPECT_TRUE(QCoro::waitFor(confirmDialog(parent.get(), QStringLiteral("Delete"),
                                             QStringLiteral("Sure?"), QStringLiteral("Delete"))));
    EXPECT_EQ(QCoro::waitFor(promptDialog(parent.get(), QStringLiteral("Name"), QString())),
              std::nullopt);

    // Fatal on purpose, since the lines below index the list.
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[0].kind, DialogRequest::Kind::Confirm);
    EXPECT_EQ(asked[0].title, QStringLiteral("Delete"));
    EXPECT_EQ(asked[0].message, QStringLiteral("Sure?"));
    EXPECT_EQ(asked[0].confirmLabel, QStringLiteral("Delete"));
    // Neither this label nor the "OK" of the prompt was passed by the caller, so both are the
    // defaults the request is filled with.
    EXPECT_EQ(asked[0].cancelLabel, QStringLiteral("Cancel"));
    EXPECT_EQ(asked[1].kind, DialogRequest::Kind::Prompt);
    EXPECT_EQ(asked[1].confirmLabel, QStringLiteral("OK"));
    EXPECT_TRUE(findAllByKey<QDialog>(QStringLiteral("confirm-dialog")).isEmpty());
    EXPECT_TRUE(findAllByKey<QDialog>(QStringLiteral("prompt-dialog")).isEmpty());

    // Setting a responder again replaces the earlier one, so the list above gets no third entry.
    Dialogs::setTestResponder([](const DialogRequest&) {
        return DialogAnswer{true, QStringLiteral("Amina")};
    });
    EXPECT_EQ(QCoro::waitFor(promptDialog(parent.get(), QStringLiteral("Name"), QString())),
              std::optional<QString>(QStringLiteral("Amina")));
}

// What a task awaiting a dialog saw when it resumed.
struct Seen {
    // Set by the dialog's destroyed signal. The next field keeps a copy taken at the moment of
    // resuming, so a deletion that comes later cannot make it true.
    bool destroyed = false;
    bool goneAtResume = false;
    // Empty until the task has resumed, which lets the test wait on it. A plain int could not tell
    // this from QDialog::Rejected, which is 0.
    std::optional<int> result;
    QString typed;
};

// The shared pointer is taken by value, so the coroutine frame and both handlers each hold a share
// and the record outlives whichever of them goes first.
QCoro::Task<> awaitAndNote(QDialog* dialog, QLineEdit* field, std::shared_ptr<Seen> seen) {
    QObject::connect(dialog, &QObject::destroyed, [seen] { seen->destroyed = true; });
    // Becomes null when the field is deleted with its owner, so the handler never reads a dead
    // widget.
    QPointer<QLineEdit> input = field;
    std::function<void(int)> read = [input, seen](int) {
        if (input) seen->typed = input->text();
    };
    // The task starts running when it is created, so the dialog is opened by this call, before the
    // co_await suspends.
    QCoro::Task<int> closing = awaitDialog(dialog, std::move(read));
    const int result = co_await std::move(closing);
    seen->goneAtResume = seen->destroyed;
    seen->result = result;
}

TEST_F(DialogsTest, TheWaitEndsFromTheEventLoopOnlyOnceTheDialogIsGone) {
    struct Ending {
        const char* what;
        int expected;
    };
    for (const Ending& c :
         {Ending{"accepted", QDialog::Accepted}, Ending{"rejected", QDialog::Rejected},
          Ending{"parent deleted while open", QDialog::Rejected}}) {
        SCOPED_TRACE(c.what);
        // Each round gets its own owner below the fixture's window; if an assertion ends the test
        // early, the window still deletes it.
        auto* owner = new QWidget(parent.get());
        auto* dialog = new QDialog(owner);
        auto* field = new QLineEdit(dialog);
        field->setText(QStringLiteral("typed before the end"));
        auto seen = std::make_shared<Seen>();
        // Runs up to the first suspension and then returns here, which is why the dialog must
        // already be visible on the next line.
        QCoro::Task<> waiting = awaitAndNote(dialog, field, seen);
        ASSERT_TRUE(dialog->isVisible());

        // Wrapped in std::string because comparing two char pointers would compare addresses, not
        // text.
        if (std::string(c.what) == "accepted")
            dialog->accept();
        else if (std::string(c.what) == "rejected")
            dialog->reject();
        else
            delete owner;
        // Not resumed inside the handler or the destructor that ended it.
        EXPECT_FALSE(seen->result.has_value());

        // Waiting runs the event loop, the only place where the task is expected to resume.
        ASSERT_TRUE(QTest::qWaitFor([&] { return seen->result.has_value(); }));
        EXPECT_EQ(*seen->result, c.expected);
        EXPECT_TRUE(seen->goneAtResume);
        // Read while the dialog still stood, unless it never finished.
        const bool finished = std::string(c.what) != "parent deleted while open";
        // In the deletion round the handler has no living field to read, so the text stays at its
        // initial empty value.
        EXPECT_EQ(seen->typed, finished ? QStringLiteral("typed before the end") : QString());
        // In the third round the owner has been deleted already; a second delete would be
        // undefined.
        if (finished) delete owner;
    }
}

struct ConfirmCase {
    const char* what;
    std::function<void(QDialog*)> answer;
    bool expected;
    // GoogleTest finds this by argument lookup and prints the case by name in failure output.
    friend void PrintTo(const ConfirmCase& c, std::ostream* os) { *os << c.what; }
};

class ConfirmByHand : public DialogsTest, public ::testing::WithParamInterface<ConfirmCase> {};

TEST_P(ConfirmByHand, TheAnswerFollowsWhatTheUserDid) {
    // No responder is set here, so the call opens a real dialog and the task stays pending until
    // it is answered.
    auto task =
        confirmDialog(parent.get(), QStringLiteral("Void sale"), QStringLiteral("<i>Void</i> it?"),
                      QStringLiteral("Void"), QStringLiteral("Keep"));
    // open(), not exec(): the caller got here while the dialog is up.
    QDialog* d = openDialog("confirm-dialog");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->windowModality(), Qt::WindowModal);
    auto* message = requireByKey<QLabel>(QStringLiteral("dialog-message"), d);
    EXPECT_EQ(message->textFormat(), Qt::PlainText);
    // The tags come back as characters, since the label is set to plain text.
    EXPECT_EQ(message->text(), QStringLiteral("<i>Void</i> it?"));
    EXPECT_EQ(requireByKey<QPushButton>(QStringLiteral("dialog-confirm"), d)->text(),
              QStringLiteral("Void"));
    EXPECT_EQ(requireByKey<QPushButton>(QStringLiteral("dialog-cancel"), d)->text(),
              QStringLiteral("Keep"));
    // Taken before the answer, because the plain pointer may dangle once the dialog has closed.
    QPointer<QDialog> guard = d;

    GetParam().answer(d);

    EXPECT_EQ(QCoro::waitFor(task), GetParam().expected);
    // The answer may arrive before the deletion, so this waits for it instead of checking at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return guard.isNull(); }));
}

// The key cases send the key to the dialog itself, not to a button: Escape must count as cancel
// and Return as confirm. The names become part of the test names, so they must be unique and free
// of spaces.
INSTANTIATE_TEST_SUITE_P(
    Answers, ConfirmByHand,
    ::testing::Values(
        ConfirmCase{"confirm",
                    [](QDialog* d) {
                        QTest::mouseClick(
                            requireByKey<QPushButton>(QStringLiteral("dialog-confirm"), d),
                            Qt::LeftButton);
                    },
                    true},
        ConfirmCase{"cancel",
                    [](QDialog* d) {
                        QTest::mouseClick(
                            requireByKey<QPushButton>(QStringLiteral("dialog-cancel"), d),
                            Qt::LeftButton);
                    },
                    false},
        ConfirmCase{"escape", [](QDialog* d) { QTest::keyClick(d, Qt::Key_Escape); }, false},
        ConfirmCase{"enter", [](QDialog* d) { QTest::keyClick(d, Qt::Key_Return); }, true}),
    [](const auto& testCase) { return std::string(testCase.param.what); });

TEST_F(DialogsTest, PromptGivesTheTypedTextWhenConfirmed) {
    auto task = promptDialog(parent.get(), QStringLiteral("Supervisor PIN"),
                             QStringLiteral("Enter the PIN"), QStringLiteral("Approve"), {},
                             {.text = {}, .placeholder = QStringLiteral("PIN"), .password = true});
    QDialog* d = openDialog("prompt-dialog");
    ASSERT_NE(d, nullptr);
    auto* input = requireByKey<QLineEdit>(QStringLiteral("dialog-input"), d);
    EXPECT_EQ(input->echoMode(), QLineEdit::Password);
    EXPECT_EQ(input->placeholderText(), QStringLiteral("PIN"));
    // The keys go straight to the input, whatever widget has the focus.
    QTest::keyClicks(input, QStringLiteral("4821"));
    QTest::mouseClick(requireByKey<QPushButton>(QStringLiteral("dialog-confirm"), d),
                      Qt::LeftButton);
    EXPECT_EQ(QCoro::waitFor(task), std::optional<QString>(QStringLiteral("4821")));
}

TEST_F(DialogsTest, PromptGivesNothingWhenCancelledEvenWithText) {
    auto task =
        promptDialog(parent.get(), QStringLiteral("Note"), QString(), {}, {},
                     {.text = QStringLiteral("draft"), .placeholder = {}, .password = false});
    QDialog* d = openDialog("prompt-dialog");
    ASSERT_NE(d, nullptr);
    // The field starts with "draft" and is left alone, so the nullopt below cannot be explained by
    // an empty field.
    EXPECT_EQ(requireByKey<QLineEdit>(QStringLiteral("dialog-input"), d)->text(),
              QStringLiteral("draft"));
    QTest::mouseClick(requireByKey<QPushButton>(QStringLiteral("dialog-cancel"), d),
                      Qt::LeftButton);
    EXPECT_EQ(QCoro::waitFor(task), std::nullopt);
}

TEST_F(DialogsTest, ADialogWhoseParentGoesAwayCountsAsDismissed) {
    auto task =
        confirmDialog(parent.get(), QStringLiteral("Leave"), QStringLiteral("Leave the page?"));
    ASSERT_NE(openDialog("confirm-dialog"), nullptr);
    // Deletes the open dialog as a child of the window, without accept() or reject(). The task
    // must still end, and its answer is false.
    parent.reset();
    EXPECT_FALSE(QCoro::waitFor(task));
}

}  // namespace
}  // namespace norix
