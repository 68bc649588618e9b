/*
 * Checks on which window an OutcomeReport tells its result. The report is made from a view and
 * names that view's window while it is there; once the dialog is deleted, it turns to the main
 * window on screen. Every test starts with a main window and a dialog over it, both shown.
 */
#include "app/widgets/outcome_report.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QMainWindow>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

#include "app/widgets/message_bar.h"
#include "tests/support/widget_lookup.h"

namespace norix {
namespace {

// A screen shown on its own, without a navigator, and a view in a dialog of
// its own over it: where a result goes once the dialog has closed.
class OutcomeReportTest : public ::testing::Test {
  protected:
    void SetUp() override {
        window = std::make_unique<QMainWindow>();
        window->resize(800, 500);
        window->setCentralWidget(new QLabel(QStringLiteral("screen")));
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        dialog = new QDialog;
        view = new QLabel(QStringLiteral("sheet"), dialog);
        (new QVBoxLayout(dialog))->addWidget(view);
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    }
    void TearDown() override {
        // A test that deletes the dialog itself must set the pointer to null, which makes this
        // delete do nothing; otherwise the dialog would be deleted twice.
        delete dialog;
        window.reset();
    }

    QString barText() const {
        // Bars that are not visible are passed over, so an empty text means no message is on
        // screen.
        for (auto* b : findAllByKey<MessageBar>(QStringLiteral("message-bar"), window.get()))
            if (b->isVisible()) return b->text();
        return {};
    }

    std::unique_ptr<QMainWindow> window;
    QDialog* dialog = nullptr;
    QLabel* view = nullptr;
};

TEST_F(OutcomeReportTest, AResultWhoseDialogHasGoneIsToldOnTheWindowOnScreen) {
    const OutcomeReport report(view);
    EXPECT_EQ(report.window(), dialog);
    delete dialog;
    dialog = nullptr;

    EXPECT_EQ(report.window(), window.get());
    report.show(QStringLiteral("PO-7 · Stock updated. Paid in full"));
    EXPECT_EQ(barText(), QStringLiteral("PO-7 · Stock updated. Paid in full"));
}

TEST_F(OutcomeReportTest, ADialogOnScreenIsNeverTakenForTheMainWindow) {
    const OutcomeReport report(nullptr);
    EXPECT_EQ(report.mainWindow(), window.get());
    EXPECT_EQ(report.window(), window.get());
}

}  // namespace
}  // namespace norix
