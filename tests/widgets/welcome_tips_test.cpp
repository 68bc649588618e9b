// The welcome tips: chosen by permission, shown once per installation, in
// the user's language, closed by its button or a tap outside it.
#include "app/widgets/welcome_tips.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "app/services/lang.h"
#include "app/services/preferences.h"
#include "app/services/session.h"
#include "tests/support/app_fixture.h"
#include "tests/support/widget_lookup.h"

namespace norix {
namespace {

using testing::awaitTask;

// Replaces the whole user in memory, so permissions of an earlier call do not add up with the new
// ones. Nothing is awaited, and the tips chosen afterwards follow the new list.
void signInWith(const QStringList& permissions) {
    Json keys = Json::array();
    for (const QString& p : permissions) keys.push_back(p.toStdString());
    Session::user().set(Json{{"id", 3}, {"name", "Juma"}, {"permissions", keys}});
}

// A tip is recognised by its icon, which keeps the comparison independent of the language and
// wording.
QStringList iconsOf(const QList<WelcomeTip>& tips) {
    QStringList out;
    for (const WelcomeTip& t : tips) out << t.icon;
    return out;
}

// Shows an empty view in a window for the tips to appear over. showOnce() returns a task that ends
// when the dialog is closed, so a test keeps the task, waits for the dialog, closes it and then
// awaits the task. Awaiting it while the dialog is open would leave nobody to close it.
class WelcomeTipsTest : public testing::AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        window = std::make_unique<QMainWindow>();
        window->resize(900, 640);
        shell = new QWidget();
        window->setCentralWidget(shell);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override {
        window.reset();
        AppFixture::TearDown();
    }
    // Returns null when no visible dialog turns up in time. The search may have found one that is
    // still hidden, so the result of the wait decides and not the pointer.
    QDialog* shownDialog() {
        QDialog* d = nullptr;
        const bool up = QTest::qWaitFor([&] {
            d = findByKey<QDialog>(WelcomeTips::kDialogKey);
            return d && d->isVisible();
        });
        return up ? d : nullptr;
    }
    // Keeps the order of the lookup, which the Swahili test relies on when it compares the whole
    // list.
    QStringList shownTexts(QDialog* d) {
        QStringList out;
        for (auto* l : findAllByKey<QLabel>(QStringLiteral("welcome-tip-text"), d))
            out << l->text();
        return out;
    }

    std::unique_ptr<QMainWindow> window;
    // Owned by the window, and turns null by itself when the window is destroyed.
    QPointer<QWidget> shell;
};

TEST_F(WelcomeTipsTest, TipsFollowThePermissions) {
    // The language tip comes first and the notifications tip last for everybody; permissions add
    // tips between them in a fixed order. sales.checkout adds two, users.manage and data.export
    // one each, so all three together give six. sales.view adds none.
    const struct {
        QStringList permissions;
        QStringList icons;
    } table[] = {
        {{}, {"language", "notifications_none"}},
        {{"sales.checkout"}, {"language", "point_of_sale", "cloud_off", "notifications_none"}},
        {{"users.manage", "data.export", "sales.view"},
         {"language", "manage_accounts", "file_download", "notifications_none"}},
        {{"sales.checkout", "users.manage", "data.export"},
         {"language", "point_of_sale", "cloud_off", "manage_accounts", "file_download",
          "notifications_none"}},
        // Only exact keys count.
        {{"sales.*", "users", "data.export.all"}, {"language", "notifications_none"}},
    };
    for (const auto& row : table) {
        signInWith(row.permissions);
        EXPECT_EQ(iconsOf(WelcomeTips::tipsFor()), row.icons)
            << row.permissions.join(',').toStdString();
    }
}

TEST_F(WelcomeTipsTest, ShownOnceMarkedBeforeItAppearsAndClosedByGotIt) {
    signInWith({QStringLiteral("sales.checkout")});
    // The task is kept and not awaited yet, as it cannot end before the button below is clicked.
    auto first = WelcomeTips::showOnce(shell);
    QDialog* dialog = shownDialog();
    ASSERT_NE(dialog, nullptr);
    // Already recorded while the dialog is up: an interrupted one stays seen.
    EXPECT_EQ(Prefs::getBool(WelcomeTips::kSeenKey), std::optional<bool>(true));
    // A modal dialog would block the view behind it, and a tap outside could not reach that view.
    EXPECT_FALSE(dialog->isModal());
    EXPECT_EQ(requireByKey<QLabel>(QStringLiteral("welcome-title"), dialog)->text(),
              QStringLiteral("Welcome"));
    // The two common tips and the two that sales.checkout adds.
    EXPECT_EQ(shownTexts(dialog).size(), 4);
    EXPECT_EQ(shownTexts(dialog).first(),
              QStringLiteral("Tap EN or SW under More to change the language. Your choice is "
                             "remembered everywhere."));
    EXPECT_NE(findByKey(QStringLiteral("welcome-tip-cloud_off"), dialog), nullptr);

    // The dialog is deleted after closing, which a plain pointer cannot show. The guard turns null
    // at that moment.
    QPointer<QDialog> guard = dialog;
    QTest::mouseClick(requireByKey<QPushButton>(QStringLiteral("welcome-got-it"), dialog),
                      Qt::LeftButton);
    awaitTask(std::move(first));
    EXPECT_TRUE(QTest::qWaitFor([&] { return guard.isNull(); }));

    // Another user on the same installation: nothing.
    signInWith({QStringLiteral("users.manage")});
    // Can be awaited straight away, because no dialog opens and nothing has to be closed.
    awaitTask(WelcomeTips::showOnce(shell));
    EXPECT_EQ(findByKey<QDialog>(WelcomeTips::kDialogKey), nullptr);
}

TEST_F(WelcomeTipsTest, ATapOutsideCloses) {
    auto task = WelcomeTips::showOnce(shell);
    QDialog* dialog = shownDialog();
    ASSERT_NE(dialog, nullptr);
    QPointer<QDialog> guard = dialog;
    // The point near the corner of the view has to lie outside the dialog, or the click would not
    // count as a tap outside.
    QTest::mouseClick(shell, Qt::LeftButton, {}, QPoint(10, 10));
    awaitTask(std::move(task));
    EXPECT_TRUE(QTest::qWaitFor([&] { return guard.isNull(); }));
}

TEST_F(WelcomeTipsTest, SpeaksSwahili) {
    // Set before the dialog is created, so that it is built with Swahili texts.
    awaitTask(Lang::set(QStringLiteral("sw"), false));
    auto task = WelcomeTips::showOnce(shell);
    QDialog* dialog = shownDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(requireByKey<QLabel>(QStringLiteral("welcome-title"), dialog)->text(),
              QStringLiteral("Karibu"));
    EXPECT_EQ(requireByKey<QPushButton>(QStringLiteral("welcome-got-it"), dialog)->text(),
              QStringLiteral("Nimeelewa"));
    // No permission is granted in this test, so the list consists of the two common tips and can
    // be compared in full.
    EXPECT_EQ(shownTexts(dialog),
              (QStringList{QStringLiteral("Gusa EN au SW chini ya Zaidi kubadili lugha. Chaguo "
                                          "lako hukumbukwa kila mahali."),
                           QStringLiteral("Kengele inaonyesha arifa zinazokuhitaji, kama bidhaa "
                                          "zinazoisha.")}));
    // Closes the dialog without its button; the task has to end this way too.
    dialog->reject();
    awaitTask(std::move(task));
}

TEST_F(WelcomeTipsTest, AViewNoLongerShownGetsNoDialogButTheTipsCountAsSeen) {
    // With no view there is nothing to wait for: the task ends by itself, and the tips are
    // recorded as seen all the same.
    awaitTask(WelcomeTips::showOnce(nullptr));
    EXPECT_EQ(findByKey<QDialog>(WelcomeTips::kDialogKey), nullptr);
    EXPECT_EQ(Prefs::getBool(WelcomeTips::kSeenKey), std::optional<bool>(true));

    // The first call left the mark behind. Without removing it the second call would stop at the
    // mark and the hidden view would not be tried.
    Prefs::remove(WelcomeTips::kSeenKey);
    // Exists but was never shown, which is a different case from having no view at all.
    QWidget hidden;
    awaitTask(WelcomeTips::showOnce(&hidden));
    EXPECT_EQ(findByKey<QDialog>(WelcomeTips::kDialogKey), nullptr);
    EXPECT_EQ(Prefs::getBool(WelcomeTips::kSeenKey), std::optional<bool>(true));
}

}  // namespace
}  // namespace norix
