// The screens a Swahili-speaking cashier works in: the sale screen, the
// checkout and the More page show no English text of the translation table,
// and their Swahili fits the controls it is written on.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QFont>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPalette>
#include <QRect>
#include <QSet>
#include <QTabBar>
#include <QTest>
#include <memory>

#include "app/main/norix_app.h"
#include "app/screens/more_screen.h"
#include "app/screens/scanning/scan_review_screen.h"
#include "app/screens/scanning/scan_screen.h"
#include "app/screens/scanning/smart_scan_screen.h"
#include "app/screens/selling/checkout_dialog.h"
#include "app/screens/selling/pos_screen.h"
#include "app/screens/staff/my_work_screen.h"
#include "app/screens/staff/staff_profile_edit_screen.h"
#include "app/screens/staff/staff_profile_screen.h"
#include "app/screens/staff/team_screen.h"
#include "app/screens/staff/user_profile_screen.h"
#include "app/screens/staff/users_screen.h"
#include "app/services/api_service.h"
#include "app/services/app_theme.h"
#include "app/services/lang.h"
#include "app/services/scanning/scan_queue.h"
#include "app/services/selling/cart_store.h"
#include "app/services/session.h"
#include "app/widgets/busy_indicator.h"
#include "app/widgets/navigator.h"
#include "platform/registry.h"
#include "tests/backend/checkout_routes.h"
#include "tests/support/app_fixture.h"
#include "tests/support/fake_platform.h"
#include "tests/support/widget_lookup.h"

namespace norix {
namespace {

using testing::awaitTask;

// English keys whose Swahili differs, and the Swahili texts of the table.
struct Texts {
    // Texts that betray a missing translation: a control showing exactly one of them still speaks
    // English.
    QSet<QString> english;
    // Limits the fit check to texts of the table, so a product or customer name that is too long
    // for its label is not reported.
    QSet<QString> swahili;
};

// Both sets are built on the first call and shared by the tests after it. They are searched for
// whole texts: a label that joins a table text with a number or a name matches neither set and
// passes both checks unseen.
const Texts& texts() {
    static const Texts t = [] {
        Texts out;
        for (int i = 0; i < translationTableSize(); ++i) {
            const auto [en, sw] = translationTableEntry(i);
            // A text that is the same in both languages would be reported as leftover English even
            // where it is translated, so it goes into neither set.
            if (en == sw) continue;
            out.english.insert(en);
            out.swahili.insert(sw);
        }
        return out;
    }();
    return t;
}

// A tab or stack page that is not the current one is hidden and does not count, so a test has to
// switch to it before checking it. A control scrolled out of view is still visible to Qt and does
// count.
bool shown(QWidget* w, QWidget* root) {
    return w->isVisible() && (w == root || w->isVisibleTo(root)) && w->width() > 0;
}

// The root is tested by itself because findChildren returns descendants and not the widget it is
// called on. It searches the whole tree, not just direct children.
QList<QWidget*> shownWidgets(QWidget* root) {
    QList<QWidget*> out;
    if (shown(root, root)) out << root;
    for (QWidget* w : root->findChildren<QWidget*>())
        if (shown(w, root)) out << w;
    return out;
}

// Every text a person reads on the visible controls under root.
QStringList readable(QWidget* root) {
    // The hint of a line edit is read but not what is typed in it, because typed text is data and
    // not translation. A text on two controls is listed twice.
    QStringList out;
    if (!root->windowTitle().isEmpty()) out << root->windowTitle();
    for (QWidget* w : shownWidgets(root)) {
        if (auto* l = qobject_cast<QLabel*>(w)) out << l->text();
        if (auto* b = qobject_cast<QAbstractButton*>(w)) out << b->text();
        if (auto* e = qobject_cast<QLineEdit*>(w)) out << e->placeholderText();
        // The entries of a closed list are read too, since the cashier sees them as soon as it is
        // opened.
        if (auto* c = qobject_cast<QComboBox*>(w))
            for (int i = 0; i < c->count(); ++i) out << c->itemText(i);
    }
    return out;
}

// Returns the offending texts and not a plain yes or no, so that the failure message can name them
// through joined().
QStringList englishLeft(QWidget* root) {
    QStringList left;
    for (const QString& t : readable(root))
        if (texts().english.contains(t)) left << t;
    return left;
}

// Swahili texts of the table that do not fit the control they are written
// on: a one-line label narrower than its text, a button narrower than what
// its text needs, a hint wider than its empty box.
QStringList cutSwahili(QWidget* root, bool hints = true) {
    // Each entry gives the text, the kind and object name of the control, the width it has and the
    // width it needs, in the form "text (button name: 70 of 84)". With hints set to false the line
    // edits are passed over, and labels and buttons are still measured.
    QStringList cut;
    for (QWidget* w : shownWidgets(root)) {
        if (auto* l = qobject_cast<QLabel*>(w)) {
            // A wrapping label breaks a long text into more lines, so its width alone says nothing
            // about whether the text is cut.
            if (l->wordWrap() || !texts().swahili.contains(l->text())) continue;
            const int need = l->fontMetrics().horizontalAdvance(l->text());
            // One pixel of slack absorbs rounding: a text of 81 pixels passes in a label with 80
            // pixels of room, one of 82 is reported. contentsRect leaves out the frame and
            // margins, where no text is drawn.
            if (need > l->contentsRect().width() + 1)
                cut << QStringLiteral("%1 (label %2: %3 of %4)")
                           .arg(l->text(), l->objectName())
                           .arg(l->contentsRect().width())
                           .arg(need);
        } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
            // An empty box shows its hint; the text starts where the cursor
            // stands and keeps the same margin on the right.
            const QString hint = e->placeholderText();
            // The hint disappears once the box holds text, so a filled box has no hint to measure.
            if (!hints || !e->text().isEmpty() || !texts().swahili.contains(hint)) continue;
            // Asking for the cursor rectangle gives the real start of the text, with the style
            // sheet's padding and any leading icon taken into account. No single width property of
            // the box tells this.
            const QRect cursor = e->inputMethodQuery(Qt::ImCursorRectangle).toRect();
            // The distance from the left edge to the cursor is taken off on both sides. In a box
            // 200 wide with the cursor centred at 10 the room is 180: a hint of 180 fits and one
            // of 181 is reported, as there is no slack here.
            const int room = e->width() - 2 * cursor.center().x();
            const int need = e->fontMetrics().horizontalAdvance(hint);
            if (need > room)
                cut << QStringLiteral("%1 (box %2: %3 of %4)")
                           .arg(hint, e->objectName())
                           .arg(room)
                           .arg(need);
        } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            if (!texts().swahili.contains(b->text())) continue;
            // The size hint covers the icon and the padding of the style sheet as well as the
            // text, so a button can be too narrow even though its bare text would fit.
            const int need = b->sizeHint().width();
            if (need > b->width() + 1)
                cut << QStringLiteral("%1 (button %2: %3 of %4)")
                           .arg(b->text(), b->objectName())
                           .arg(b->width())
                           .arg(need);
        }
    }
    return cut;
}

// Turns the list into a std::string, which a gtest failure message can print directly.
std::string joined(const QStringList& l) {
    return l.join(QStringLiteral(" | ")).toStdString();
}

// Puts the application into the state of a signed-in Swahili cashier before each test: language,
// theme, session, backend answers and an empty cart. A test then builds its screen inside window,
// waits until it has loaded and laid itself out, and passes it to englishLeft() and cutSwahili().
// Language and session come before the screen, because they decide which texts and controls it
// shows.
class SwahiliScreensTest : public testing::ApiFixture {
  protected:
    void SetUp() override {
        ApiFixture::SetUp();
        // The language is switched before any screen exists, so no test depends on an open screen
        // changing its texts.
        awaitTask(Lang::set(QStringLiteral("sw"), false));
        // The shop's own look: its fonts and paddings decide what fits.
        oldPalette = qApp->palette();
        // Palette, font and style sheet belong to the one QApplication, which outlives the test.
        // They are kept here so that TearDown can hand them back and later tests measure with the
        // look they expect.
        oldFont = qApp->font();
        oldStyleSheet = qApp->styleSheet();
        const ThemeData theme = norixTheme(false);
        qApp->setPalette(theme.palette);
        qApp->setFont(theme.font);
        qApp->setStyleSheet(theme.styleSheet);
        // The token and the session are saved before any screen is built, so the first request and
        // the first layout already see a signed-in user. Tests that need other permissions save a
        // new session over this one.
        awaitTask(ApiService::setToken(QStringLiteral("tok-till")));
        awaitTask(
            Session::save(Json{{"id", 1},
                               {"name", "Amina"},
                               {"tenant_id", 3},
                               {"permissions",
                                {"sales.checkout", "sales.quote", "sales.discount", "reports.sales",
                                 "purchase.view", "purchase.create", "inventory.view",
                                 "inventory.adjust", "inventory.count", "bookkeeping.manage"}}}));
        // The outer braces make the array and the inner ones its single customer. Checkout needs
        // at least this one to have somebody in its picker.
        shop->customers = Json::array(
            {{{"id", 4}, {"name", "Amina"}, {"credit_limit", 500000}, {"outstanding_balance", 0}}});
        // Receives the same shop object that was just given its customer, so a test that changes
        // shop is working on the object the routes were installed with.
        testing::installCheckoutRoutes(backend, shop);
        // Both products fit on one page, as last_page says, so one answer completes the list. The
        // second has no stock_level, which puts a product without a stock figure on the screen as
        // well.
        backend.answerJson("GET", "/products", 200,
                           {{"data",
                             {{{"id", 7},
                               {"name", "Mchele Kyela 5kg"},
                               {"retail_price", 18500},
                               {"stock_level", 12}},
                              {{"id", 8}, {"name", "Chumvi 1kg"}, {"retail_price", 800}}}},
                            {"last_page", 1}});
        // The cart is static state that outlives a screen. It is emptied before and after each
        // test, because a line left by one test would show up on the sale screen of the next.
        CartStore::clear();
    }
    void TearDown() override {
        // The window goes first and takes its screens with it, so none of them is still alive when
        // the cart, the theme and the backend are taken away.
        window.reset();
        // Objects released with deleteLater() are destroyed by a posted event. No event loop is
        // running at this point, so the event is delivered by hand; otherwise such a widget would
        // live on into the next test, where a search by key could find it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        CartStore::clear();
        qApp->setStyleSheet(oldStyleSheet);
        qApp->setFont(oldFont);
        qApp->setPalette(oldPalette);
        ApiFixture::TearDown();
    }
    // The screen alone in a window the size the shell gives its body.
    PosScreen* openSaleScreen(QSize size) {
        // The caller gets a plain pointer that stays valid until window is reset, since the window
        // owns the screen as its central widget.
        window = std::make_unique<QMainWindow>();
        auto* screen = new PosScreen();
        window->setCentralWidget(screen);
        window->resize(size);
        window->show();
        // EXPECT and not ASSERT, because a fatal gtest assertion may stand only in a function that
        // returns void.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !screen->loading(); }, 5000));
        // The lines are put in after loading has ended, directly into the store. Two bags at 18500
        // and one at 800 make 37800, so the totals carry real amounts when the widths are
        // measured.
        CartStore::items().push_back(
            {{"product_id", 7}, {"name", "Mchele Kyela 5kg"}, {"qty", 2}, {"price", 18500}});
        CartStore::items().push_back(
            {{"product_id", 8}, {"name", "Chumvi 1kg"}, {"qty", 1}, {"price", 800}});
        // The store was filled behind the screen's back, so the screen has to be told before its
        // cart texts are read.
        screen->cartChanged();
        // Keeps the event loop running for a moment, so that pending layout work is done. Measured
        // earlier, the widths could be those from before the cart was filled.
        QTest::qWait(50);
        return screen;
    }

    // Shared with the checkout routes, which are given this object in SetUp.
    std::shared_ptr<testing::CheckoutShop> shop = std::make_shared<testing::CheckoutShop>();
    // Owns whatever the test opens inside it. Resetting it ends the life of the screens, so
    // pointers to them must not be used afterwards.
    std::unique_ptr<QMainWindow> window;
    QPalette oldPalette;
    QFont oldFont;
    QString oldStyleSheet;
};

TEST_F(SwahiliScreensTest, SaleScreenSpeaksSwahiliAndItFits) {
    // The body the shell leaves beside its Swahili rail in the 1280 x 720
    // window, and the narrow layout of a small window, where the search hint
    // is cut short in English too.
    for (const QSize size : {QSize(1120, 660), QSize(600, 660)}) {
        // The size and the class's own limit decide whether hints are measured, so a change of
        // kWideFrom carries over to this test by itself.
        const bool wide = size.width() >= PosScreen::kWideFrom;
        PosScreen* screen = openSaleScreen(size);
        EXPECT_TRUE(englishLeft(screen).isEmpty())
            << size.width() << ": " << joined(englishLeft(screen));
        EXPECT_TRUE(cutSwahili(screen, wide).isEmpty())
            << size.width() << ": " << joined(cutSwahili(screen, wide));
        // openSaleScreen() adds its two lines without emptying the cart first. Without this
        // clean-up the second round would show four lines instead of two.
        window.reset();
        CartStore::clear();
    }
}

TEST_F(SwahiliScreensTest, SaleScreenLoadsBehindAProgressCircleWithoutWords) {
    // The delay of 400 ms holds the screen in its loading state long enough to be looked at. With
    // an immediate answer it could be finished by the time the window is exposed.
    Answer slow = Answer::json(200, {{"data", Json::array()}, {"last_page", 1}});
    slow.delayMs = 400;
    // Set before the screen is created, as the products are requested while it opens.
    backend.answer("GET", "/products", slow);
    window = std::make_unique<QMainWindow>();
    auto* screen = new PosScreen();
    window->setCentralWidget(screen);
    window->resize(1120, 660);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // This and the checks up to the wait below have to run within the delay. If the answer has
    // already arrived, the test stops here instead of judging a finished screen.
    ASSERT_TRUE(screen->loading());
    auto* loading = requireByKey<QWidget>(QStringLiteral("pos-loading"), screen);
    EXPECT_TRUE(loading->isVisible());
    auto* circle = loading->findChild<BusyIndicator*>();
    ASSERT_NE(circle, nullptr);
    EXPECT_TRUE(circle->isVisible());
    // The texts are joined and trimmed first, so an empty label inside the loading view is
    // accepted and a single word is not.
    EXPECT_TRUE(readable(loading).join(QString()).trimmed().isEmpty()) << joined(readable(loading));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->loading(); }, 5000));
    // Read through the pointer found earlier: the loading view is hidden when the products arrive
    // but has to stay alive.
    EXPECT_FALSE(loading->isVisible());
}

TEST_F(SwahiliScreensTest, CheckoutSpeaksSwahiliAndItFits) {
    PosScreen* screen = openSaleScreen(QSize(1120, 660));
    // Returns while the dialog is still open, which is why the test can go on to look for it and
    // work with it.
    screen->checkout();
    QDialog* dialog = nullptr;
    // Being found is not enough: a dialog that exists but is not yet visible has no shown
    // controls, and both text checks would pass on nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        dialog = findByKey<QDialog>(QStringLiteral("checkout-dialog"));
        return dialog && dialog->isVisible();
    }));
    // The picker becoming enabled marks the dialog as ready. Read before that, the texts would be
    // those of a form still being filled.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return requireByKey<QComboBox>("customer-picker", dialog)->isEnabled(); }));
    EXPECT_TRUE(englishLeft(dialog).isEmpty()) << joined(englishLeft(dialog));
    EXPECT_TRUE(cutSwahili(dialog).isEmpty()) << joined(cutSwahili(dialog));
    // Leaves the way a cashier would, then waits until the dialog is gone, so the checkout is over
    // before TearDown clears the cart. The dialog pointer is dead from here on.
    QTest::mouseClick(requireByKey<QAbstractButton>("checkout-cancel", dialog), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !findByKey<QDialog>("checkout-dialog"); }));
}

TEST_F(SwahiliScreensTest, MorePageSpeaksSwahiliAndItFits) {
    window = std::make_unique<QMainWindow>();
    auto* nav = new Navigator();
    nav->setRoutes(NorixApp::routeTable());
    // The current navigator is static, while nav itself belongs to the window. It is set back to
    // null at the end of the test, before TearDown destroys the window, so that it does not point
    // at a deleted navigator.
    Navigator::setCurrent(nav);
    window->setCentralWidget(nav);
    window->resize(1180, 680);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    auto* page = new MoreScreen();
    nav->push(page, QStringLiteral("more"));
    QTest::qWait(50);
    // A page without any text would pass this check and the next one, so two known Swahili texts
    // are asked for as well.
    EXPECT_TRUE(englishLeft(page).isEmpty()) << joined(englishLeft(page));
    EXPECT_TRUE(cutSwahili(page).isEmpty()) << joined(cutSwahili(page));
    // The rows really are there in Swahili.
    EXPECT_TRUE(readable(page).contains(QStringLiteral("Mipangilio ya Printa")));
    EXPECT_TRUE(readable(page).contains(QStringLiteral("Toka")));
    Navigator::setCurrent(nullptr);
}

// The users screens and the own profile. Their English-only texts are
// allowed: the profile's labels and rows, and the invitation's fields.
TEST_F(SwahiliScreensTest, UsersScreensAndProfileSpeakSwahiliAndFit) {
    // The list holds for all four pages of this test, not just the one a text belongs to. A text
    // added here is therefore no longer noticed on the others.
    const QStringList englishOnly = {"Failed to load profile",
                                     "Unknown",
                                     "USER",
                                     "Profile Information",
                                     "Name",
                                     "Email",
                                     "Phone",
                                     "Store",
                                     "Not assigned",
                                     "Joined",
                                     "N/A",
                                     "Actions",
                                     "Change Password",
                                     "Logout",
                                     "Current Password",
                                     "New Password",
                                     "Confirm Password",
                                     "Name (optional)",
                                     "E-mail",
                                     "Phone (for WhatsApp)",
                                     "Load more"};
    // The same options serve twice: as the answer the users list receives and as the argument of
    // the form and the invitation, which need no request of their own for them. The role, branch
    // and permission names are data and need no translation.
    const Json options = {
        {"roles", Json::array({{{"key", "cashier"}, {"label", "Cashier"}, {"scope", "branch"}}})},
        {"role_defaults", {{"cashier", {"sales.view"}}}},
        {"branches", Json::array({{{"id", 11}, {"name", "Kariakoo"}}})},
        {"catalogue", Json::array({{{"label", "Sales"},
                                    {"permissions", Json::array({{{"key", "sales.view"},
                                                                  {"label", "View sales"},
                                                                  {"action", "view"}}})}}})}};
    const Json row = {{"id", 3},
                      {"name", "Neema"},
                      {"email", "n@x.tz"},
                      {"role", "cashier"},
                      {"is_active", true}};
    // The answers have to be in place before the screens are pushed, since they send their
    // requests as they open.
    backend.answerJson("GET", "/users/options", 200, options);
    backend.answerJson("GET", "/users", 200,
                       {{"data", Json::array({row})}, {"current_page", 1}, {"last_page", 1}});
    backend.answerJson("GET", "/auth/user", 200,
                       {{"name", "Amina"}, {"role", "owner"}, {"created_at", "2024-03-05"}});
    window = std::make_unique<QMainWindow>();
    auto* nav = new Navigator();
    nav->setRoutes(NorixApp::routeTable());
    Navigator::setCurrent(nav);
    window->setCentralWidget(nav);
    window->resize(1180, 680);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // Waits for the layout, then runs both checks and asks for one known text of the page. That
    // text proves the page was really filled, because an empty one has nothing to complain about.
    auto check = [&](QWidget* page, const QString& expected) {
        QTest::qWait(100);
        QStringList left = englishLeft(page);
        // removeAll takes out each copy, so an allowed text may stand on several controls.
        for (const QString& t : englishOnly) left.removeAll(t);
        EXPECT_TRUE(left.isEmpty()) << page->objectName().toStdString() << ": " << joined(left);
        EXPECT_TRUE(cutSwahili(page).isEmpty()) << joined(cutSwahili(page));
        EXPECT_TRUE(readable(page).contains(expected)) << expected.toStdString();
    };
    auto* users = new UsersScreen();
    nav->push(users, QStringLiteral("users"));
    // The user rows and their buttons exist once the answers are in. Checked while busy, the page
    // would be judged without them.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !users->state().busy; }, 5000));
    check(users, QStringLiteral("Watumiaji"));
    // Receives an existing user, which gives the editing form and its title "Hariri mtumiaji". All
    // its data comes through the constructor, so there is no loading to wait for.
    auto* form = new UserFormScreen(options, row);
    nav->push(form);
    // Clicked before the check, because hidden controls are not read: what the click brings up is
    // then examined together with the rest of the form.
    QTest::mouseClick(findByKey<QAbstractButton>(QStringLiteral("user-permissions"), form),
                      Qt::LeftButton);
    check(form, QStringLiteral("Hariri mtumiaji"));
    auto* invite = new InviteScreen(options);
    nav->push(invite);
    check(invite, QStringLiteral("Tuma mwaliko"));
    // Goes through the route table, which is why this test installs it. The screen is created
    // there, so it has to be fetched from the navigator afterwards.
    nav->pushNamed(QStringLiteral("/profile"));
    QWidget* profile = nav->currentScreen();
    // The cast is unchecked and relies on the route "/profile" creating a UserProfileScreen. If
    // the route is pointed at another class, this line must change with it.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !static_cast<UserProfileScreen*>(profile)->state().loading; }, 5000));
    check(profile, QStringLiteral("Wasifu wa Mtumiaji"));
    Navigator::setCurrent(nullptr);
}

// The people pages in Swahili; the texts they keep in English (the filter
// chips of the leave requests) are allowed.
TEST_F(SwahiliScreensTest, MyWorkAndTeamSpeakSwahiliAndFit) {
    window = std::make_unique<QMainWindow>();
    auto* nav = new Navigator();
    Navigator::setCurrent(nav);
    window->setCentralWidget(nav);
    window->resize(1180, 680);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // Replaces the session from SetUp, which holds neither of these two permissions. It must
    // happen before the screens are built.
    awaitTask(Session::save(Json{{"id", 1},
                                 {"name", "Amina"},
                                 {"tenant_id", 3},
                                 {"permissions", {"attendance.view", "leave.approve"}}}));
    // Empty lists bring up the messages for having no records, which are translated texts too and
    // often the longest on a page.
    backend.answerJson("GET", "/attendance/me", 200, Json{{"data", Json::array()}});
    backend.answerJson("GET", "/leave/me", 200, Json{{"data", Json::array()}});
    backend.answerJson("GET", "/payslips/me", 200, Json{{"data", Json::array()}});
    // The figures agree with each other: 2 percent of 5000 is 100. The rate comes back in the
    // heading that is looked for further down.
    backend.answerJson("GET", "/commissions/me", 200,
                       Json{{"commission_rate", 2}, {"commission", 100}, {"sales_base", 5000}});
    backend.answerJson("GET", "/attendance", 200,
                       Json{{"from", "2025-03-01"},
                            {"to", "2025-03-07"},
                            {"summary", Json::array()},
                            {"data", Json::array()}});
    backend.answerJson("GET", "/leave", 200, Json{{"data", Json::array()}});
    const QSet<QString> keptEnglish = {QStringLiteral("Pending"), QStringLiteral("Approved"),
                                       QStringLiteral("Rejected"), QStringLiteral("All")};
    auto check = [&](QWidget* page) {
        QStringList left;
        for (const QString& t : englishLeft(page))
            if (!keptEnglish.contains(t)) left << t;
        EXPECT_TRUE(left.isEmpty()) << joined(left);
        EXPECT_TRUE(cutSwahili(page).isEmpty()) << joined(cutSwahili(page));
    };
    auto* work = new MyWorkScreen();
    nav->push(work, QStringLiteral("my-work"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !work->state().loading; }));
    QTest::qWait(50);
    // Asked for on the first tab, before the loop moves on, since texts of a hidden tab are not
    // read.
    EXPECT_TRUE(readable(work).contains(QStringLiteral("Anza kazi")));
    check(work);
    // Tab 0 is current after opening and has just been checked. The other two have to be made
    // current one by one for their texts to count.
    for (int tab : {1, 2}) {
        requireByKey<QTabBar>("my-work-tabs", work)->setCurrentIndex(tab);
        QTest::qWait(150);
        check(work);
    }
    // Read while tab 2, the last of the loop, is still current. The 2 is the commission_rate of
    // the answer, so this also shows that the number reaches the translated sentence.
    EXPECT_TRUE(readable(work).contains(QStringLiteral("Kamisheni mwezi huu (2%)")));

    auto* team = new TeamScreen();
    nav->push(team, QStringLiteral("team"));
    // There is no loading state to poll here, so a fixed wait gives the answers time to arrive and
    // the page time to lay itself out.
    QTest::qWait(150);
    check(team);
    requireByKey<QTabBar>("team-tabs", team)->setCurrentIndex(1);
    QTest::qWait(150);
    check(team);
    EXPECT_TRUE(readable(team).contains(QStringLiteral("Timu")));
    Navigator::setCurrent(nullptr);
}

TEST_F(SwahiliScreensTest, TheScanningScreensSpeakSwahiliAndItFits) {
    awaitTask(Session::save(
        Json{{"id", 1},
             {"tenant_id", 3},
             {"permissions", {"smartscan.scan", "smartscan.review", "smartscan.import"}}}));
    // Queued scans are written below the test's own folder, so the test neither sees nor changes a
    // real queue.
    ScanQueue::useFolderForTests(supportDir());
    // Each upload fails as if there were no network, so the scan queued below is never sent.
    ScanQueue::uploader = [](QStringList, QueuedScan) -> QCoro::Task<> {
        throw NetworkUnavailable();
        // Never reached, but it makes the lambda a coroutine. Without it the exception would leave
        // the call itself instead of being carried by the task, and code that awaits the upload
        // would meet it in a different place.
        co_return;
    };
    // Queued before the screens are created, so they open with a scan waiting on this device
    // besides the one the backend reports.
    awaitTask(ScanQueue::enqueue({{QByteArray("page"), QStringLiteral("jpg")}}, ScanQueue::newRef(),
                                 QStringLiteral("invoice"), std::nullopt));
    backend.answerJson("GET", "/scans/settings", 200,
                       {{"external", true},
                        {"consented", false},
                        {"provider_name", "ReadCo"},
                        {"can_manage", true}});
    backend.answerJson("GET", "/scans", 200,
                       Json::array({{{"id", 4}, {"status", "review"}, {"doc_type", "invoice"}}}));
    // The id matches the entry in the list above and the one the review screen is opened with. The
    // line and the draft agree, 2 at 1500 making 3000; the flag and the warning are there because
    // the answer says so, which brings up the texts for doubtful lines.
    backend.answerJson(
        "GET", "/scans/4", 200,
        {{"id", 4},
         {"status", "review"},
         {"flags", Json::array({{{"detail", "Ukurasa wa pili haueleweki"}}})},
         {"lines", Json::array({{{"id", 1},
                                 {"name", "Unga"},
                                 {"quantity", 2},
                                 {"unit_cost", 1500},
                                 {"confidence", 0.7},
                                 {"flags", {"total_mismatch"}},
                                 {"match_status", "new"}}})},
         {"draft",
          {{"destination", "purchase"},
           {"validation", {{"warnings", {"Angalia jumla"}}, {"totals", {{"total", 3000}}}}}}}});
    // Stands in for the system's file dialog, which a test could not operate. The pointer is kept,
    // because the files to be chosen are set later, just before the click.
    auto selector = std::make_shared<fakes::FakeFileSelector>();
    platform::Registry::set<platform::FileSelector>(selector);
    // The picture has to exist on disk, since the scan screen is handed its path.
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::red);
    const QString path = supportDir() + QStringLiteral("/page.png");
    ASSERT_TRUE(picture.save(path));

    window = std::make_unique<QMainWindow>();
    auto* nav = new Navigator();
    Navigator::setCurrent(nav);
    window->setCentralWidget(nav);
    window->resize(1120, 900);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // An empty page at the bottom of the stack, so that each pop() below has a page to return to.
    nav->push(new QWidget());

    auto check = [&](QWidget* page, const char* what) {
        EXPECT_TRUE(englishLeft(page).isEmpty()) << what << ": " << joined(englishLeft(page));
        EXPECT_TRUE(cutSwahili(page).isEmpty()) << what << ": " << joined(cutSwahili(page));
    };
    auto* scan = new ScanScreen();
    nav->push(scan);
    // The settings arrive by request, and the texts that depend on them are missing until then.
    ASSERT_TRUE(QTest::qWaitFor([&] { return scan->state().settings.has_value(); }));
    // The same file chosen twice counts as two pages, which is what the wait below expects. More
    // than one page also brings the texts for several pages into view.
    selector->files = {path, path};
    QTest::mouseClick(requireByKey<QAbstractButton>("scan-gallery", scan), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return scan->state().pages.size() == 2; }));
    QTest::qWait(50);
    check(scan, "scan");
    EXPECT_TRUE(readable(scan).contains(QStringLiteral("Hifadhi waraka")));
    // The screen is finished with once it is popped, so its pointer is not used again; the same
    // goes for the two screens below.
    nav->pop();

    auto* list = new SmartScanScreen();
    nav->push(list);
    // Both conditions are needed: the list may have stopped loading while a refresh is still
    // running, and its rows could then change during the check.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return list->refreshing() == 0 && !list->state().loading; }, 5000));
    QTest::qWait(50);
    check(list, "smartscan");
    EXPECT_TRUE(readable(list).contains(QStringLiteral("Kagua na ukubali")));
    nav->pop();

    auto* review = new ScanReviewScreen(4);
    nav->push(review);
    ASSERT_TRUE(QTest::qWaitFor([&] { return review->state().scan.has_value(); }));
    QTest::qWait(50);
    check(review, "review");
    EXPECT_TRUE(readable(review).contains(QStringLiteral("Idhinisha kuingizwa")));
    nav->pop();

    Navigator::setCurrent(nullptr);
    // Closed here and not left to TearDown, so that the screens are gone before the tasks they
    // started are waited for.
    window.reset();
    // Work started by the closed screens may still call the uploader. It gets up to five seconds
    // to end while the failing uploader is in place; putting the real one back first could let it
    // send the scan.
    testing::drainDetachedTasks(std::chrono::seconds(5));
    // The uploader is static and would otherwise keep failing in the tests that follow.
    ScanQueue::uploader = ScanQueue::upload;
    ScanQueue::resetForTests();
}

}  // namespace
}  // namespace norix

namespace norix {
namespace {

// A staff profile and its editor in Swahili; the labels, titles and values
// they keep in English in both languages are allowed.
TEST_F(SwahiliScreensTest, StaffProfileAndEditorSpeakSwahiliAndFit) {
    // Compared with whole texts and valid for all three pages of this test.
    const QSet<QString> keptEnglish = {"Staff profile",
                                       "Contact",
                                       "Employment",
                                       "Statutory",
                                       "Pay",
                                       "Email",
                                       "Phone",
                                       "Branch",
                                       "Region",
                                       "Employee no.",
                                       "Job title",
                                       "Hired",
                                       "Status",
                                       "NSSF no.",
                                       "TIN",
                                       "Basic salary",
                                       "Commission",
                                       "Bank",
                                       "Account",
                                       "Active",
                                       "Terminated",
                                       "INACTIVE",
                                       "TERMINATED",
                                       "Cashier",
                                       "New profile",
                                       "Edit profile",
                                       "Employee number",
                                       "NSSF number",
                                       "Basic salary per month (TSh)",
                                       "Commission (% of net sales)",
                                       "Account number",
                                       "0 for none",
                                       "Date hired",
                                       "Save profile",
                                       "Saving…"};
    window = std::make_unique<QMainWindow>();
    auto* nav = new Navigator();
    Navigator::setCurrent(nav);
    window->setCentralWidget(nav);
    window->resize(1180, 680);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    awaitTask(
        Session::save(Json{{"id", 1},
                           {"name", "Amina"},
                           {"tenant_id", 3},
                           {"permissions", {"staff.view", "staff.manage", "payroll.manage"}}}));
    // An inactive user with a terminated profile is used on purpose, as this state brings up the
    // sentence about people who have left, which the editor is asked for at the end.
    const Json user = {{"id", 21},
                       {"name", "Neema"},
                       {"role", "cashier"},
                       {"is_active", false},
                       {"email", "n@x.tz"}};
    const Json profile = {{"employee_no", "EMP-1"},
                          {"employment_status", "terminated"},
                          {"basic_salary", 450000.0},
                          {"commission_rate", 2.5},
                          {"bank_account", "0150"}};
    auto check = [&](QWidget* page, const QString& expected) {
        QTest::qWait(100);
        QStringList left;
        // Table texts that begin with "Hired " are let through by their beginning, because the
        // list itself matches whole texts alone.
        for (const QString& t : englishLeft(page))
            if (!keptEnglish.contains(t) && !t.startsWith(QStringLiteral("Hired "))) left << t;
        EXPECT_TRUE(left.isEmpty()) << joined(left);
        EXPECT_TRUE(cutSwahili(page).isEmpty()) << joined(cutSwahili(page));
        EXPECT_TRUE(readable(page).contains(expected)) << expected.toStdString();
    };
    backend.answerJson("GET", "/staff/21/profile", 200, Json{{"user", user}, {"profile", profile}});
    // From here on the name hides the helper function shown() in this test.
    auto* shown = new StaffProfileScreen(21);
    nav->push(shown);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown->state().busy; }, 5000));
    check(shown, QStringLiteral("Mabadiliko ya masharti ya malipo yanarekodiwa kwenye "
                                "kumbukumbu za ukaguzi."));
    // The profile is null, so the page has nothing to display and offers to create one: "Unda
    // wasifu" is the text expected of it.
    backend.answerJson("GET", "/staff/22/profile", 200, Json{{"user", user}, {"profile", nullptr}});
    auto* none = new StaffProfileScreen(22);
    nav->push(none);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !none->state().busy; }, 5000));
    check(none, QStringLiteral("Unda wasifu"));
    // Gets the terminated profile directly and sends no request before the check, so there is no
    // busy state to wait for.
    auto* edit = new StaffProfileEditScreen(21, QStringLiteral("Neema"), profile);
    nav->push(edit);
    check(edit, QStringLiteral("Wafanyakazi walioacha kazi hawajumuishwi kwenye mishahara ijayo."));
    // The comparison is exact, so the heading's own text has to be in capitals; a font that merely
    // draws capitals would not do.
    EXPECT_TRUE(readable(edit).contains(QStringLiteral("MALIPO")));
    EXPECT_TRUE(readable(edit).contains(QStringLiteral("Hali ya ajira")));
    Navigator::setCurrent(nullptr);
}

}  // namespace
}  // namespace norix
