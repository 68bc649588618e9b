/*
 * Tests the short messages that appear at the bottom of the main window. A test asks for one
 * through toast() or MessageBarHost::show(), and the host for that view's window shows it or
 * queues it behind the current one. The tests then look up the bar widgets in the window and check
 * their order, colour, text and place. Bars are tied to a window that is showing, so the fixture
 * waits for its window to be exposed before a test starts.
 */
#include "app/widgets/message_bar.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <memory>

#include "app/widgets/navigator.h"
#include "app/widgets/toast.h"
#include "tests/support/widget_lookup.h"

namespace norix {
namespace {

using namespace std::chrono_literals;

class MessageBarTest : public ::testing::Test {
  protected:
    void SetUp() override {
        window = std::make_unique<QMainWindow>();
        window->resize(800, 500);
        view = new QLabel(QStringLiteral("screen"));
        // The window owns the label from here on. A test that sets another central widget must not
        // use it afterwards.
        window->setCentralWidget(view);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override {
        window.reset();
        // The default duration is static and shared by all hosts, so a short one set by a test
        // would otherwise carry over into the next.
        MessageBarHost::setDefaultDuration(4000ms);
    }

    // Leaves out bars that are hidden but not yet deleted, so the list holds only what the user
    // can see.
    QList<MessageBar*> visibleBars() const {
        QList<MessageBar*> out;
        for (auto* b : findAllByKey<MessageBar>(QStringLiteral("message-bar"), window.get()))
            if (b->isVisible()) out.append(b);
        return out;
    }
    // The first visible bar, or null when none is showing. Tests check for null before reading
    // from it.
    MessageBar* bar() const {
        const auto bars = visibleBars();
        return bars.isEmpty() ? nullptr : bars.first();
    }

    std::unique_ptr<QMainWindow> window;
    QLabel* view = nullptr;
};

TEST_F(MessageBarTest, BarsComeOneAtATimeInTheOrderAsked) {
    // Short enough for all three bars to run out during the wait below. It is set before the first
    // toast, so that one gets it too.
    MessageBarHost::setDefaultDuration(30ms);
    toast(view, QStringLiteral("first"));
    toast(view, QStringLiteral("second"), true);
    toast(view, QStringLiteral("third"));

    MessageBarHost* host = MessageBarHost::forView(view);
    ASSERT_EQ(visibleBars().size(), 1);
    EXPECT_EQ(bar()->text(), QStringLiteral("first"));
    // Only waiting messages are counted, not the one on screen: three were asked for and two wait.
    EXPECT_EQ(host->queuedCount(), 2);

    // The first bar was shown before the signal is connected, so it is entered by hand and only
    // two more are reported.
    QStringList shown{QStringLiteral("first")};
    int mostAtOnce = 1;
    QObject::connect(host, &MessageBarHost::barShown, [&](const QString& t) {
        shown << t;
        mostAtOnce = std::max<int>(mostAtOnce, static_cast<int>(visibleBars().size()));
    });
    // Waits for the last bar to go as well, so its removal is covered and not just its appearance.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.size() == 3 && !bar(); }));
    EXPECT_EQ(shown, (QStringList{QStringLiteral("first"), QStringLiteral("second"),
                                  QStringLiteral("third")}));
    EXPECT_EQ(mostAtOnce, 1);
}

TEST_F(MessageBarTest, ABarCanBeReplacedOrTakenDownEarly) {
    toast(view, QStringLiteral("stays"));
    ASSERT_NE(bar(), nullptr);
    EXPECT_EQ(bar()->text(), QStringLiteral("stays"));

    // A longer bar for callers who ask for one, and taking it down early.
    MessageBarHost* host = MessageBarHost::forView(view);
    // Takes the place of the showing bar at once instead of waiting behind it. The first bar has
    // the default of 4 seconds, so it cannot have run out by itself.
    host->show(QStringLiteral("next"),
               {.error = false, .duration = 8000ms, .replaceShowing = true});
    ASSERT_NE(bar(), nullptr);
    EXPECT_EQ(bar()->text(), QStringLiteral("next"));
    EXPECT_EQ(visibleBars().size(), 1);
    // Nothing is queued, so no other bar follows the one taken down.
    host->dismissCurrent();
    EXPECT_EQ(bar(), nullptr);
}

struct ColourCase {
    bool error;
    QRgb expected;
};

class MessageBarColour : public MessageBarTest, public ::testing::WithParamInterface<ColourCase> {};

TEST_P(MessageBarColour, ErrorBarsAreRedOthersTheDefault) {
    toast(view, QStringLiteral("Saved"), GetParam().error);
    MessageBar* b = bar();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->isError(), GetParam().error);
    const QImage img = b->grab().toImage();
    // Inside the rounded shape, clear of the text.
    const QPoint inside(4 * img.devicePixelRatio(), img.height() / 2);
    EXPECT_EQ(QColor(img.pixel(inside)).rgb(), GetParam().expected);
    // The corner itself is outside the rounded shape.
    EXPECT_EQ(qAlpha(img.pixel(0, 0)), 0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, MessageBarColour,
                         ::testing::Values(ColourCase{false, MessageBar::normalColor().rgb()},
                                           ColourCase{true, MessageBar::errorColor().rgb()}));

TEST_F(MessageBarTest, TextIsShownAsPlainText) {
    // Has tags and an entity, which a label left to detect the format by itself would treat as
    // rich text. The label must hold every character as sent.
    const QString fromServer = QStringLiteral("<b>Out of stock</b> &amp; <a href='x'>more</a>");
    toast(view, fromServer, true);
    auto* label = requireByKey<QLabel>(QStringLiteral("message-bar-text"), window.get());
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text(), fromServer);
}

TEST_F(MessageBarTest, TheBarFloatsAtTheBottomAndFollowsTheWindow) {
    toast(view, QStringLiteral("floating"));
    MessageBar* b = bar();
    ASSERT_NE(b, nullptr);
    // The parent is the window and not the view, so the bar lies over the screen without being
    // part of its layout.
    EXPECT_EQ(b->parentWidget(), window.get());
    EXPECT_EQ(b->geometry().bottom() + 1, window->height() - MessageBarHost::kBottomMargin);
    EXPECT_EQ(b->geometry().left(), MessageBarHost::kSideMargin);
    EXPECT_EQ(b->width(), window->width() - 2 * MessageBarHost::kSideMargin);

    window->resize(600, 400);
    // The bar is moved by events after the resize, so the test waits for its new place before it
    // checks the width.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return b->geometry().bottom() + 1 == 400 - MessageBarHost::kBottomMargin; }));
    EXPECT_EQ(b->width(), 600 - 2 * MessageBarHost::kSideMargin);
}

TEST_F(MessageBarTest, AViewInADialogReportsInTheMainWindow) {
    QDialog dialog(window.get());
    auto* inDialog = new QLabel(&dialog);
    dialog.show();
    toast(inDialog, QStringLiteral("from the dialog"));
    ASSERT_NE(bar(), nullptr);
    EXPECT_EQ(bar()->text(), QStringLiteral("from the dialog"));
}

// A view that has left the screen asks for nothing.
TEST_F(MessageBarTest, AViewThatIsGoneShowsNothing) {
    auto* nav = new Navigator();
    window->setCentralWidget(nav);
    nav->push(new QLabel(QStringLiteral("home")), QStringLiteral("/a"));
    // The QPointer shows that the closed screen still exists, which makes this a different case
    // from the deleted view.
    QPointer<QWidget> closed =
        nav->push(new QLabel(QStringLiteral("closing")), QStringLiteral("/b")).screen();
    nav->pop();
    ASSERT_TRUE(closed);  // deleted later, but already off the screen

    QWidget neverShown;
    QPointer<QWidget> deleted = new QLabel(window.get());
    // The QPointer turns null here, so this case reaches toast() as a null view.
    delete deleted.data();

    const QList<QPair<const char*, QWidget*>> cases = {
        {"closed screen", closed.data()},
        {"window never shown", &neverShown},
        {"deleted view", deleted.data()},
        {"no view", nullptr},
    };
    for (const auto& [what, v] : cases) {
        SCOPED_TRACE(what);
        toast(v, QStringLiteral("late"));
        EXPECT_EQ(bar(), nullptr);
        // No window is given, so the search is not limited to the fixture's own: a bar must not
        // turn up elsewhere, or exist unseen.
        EXPECT_TRUE(findAllByKey<MessageBar>(QStringLiteral("message-bar")).isEmpty());
    }

    // The screen still on the stack does report.
    toast(nav->currentScreen(), QStringLiteral("still here"));
    ASSERT_NE(bar(), nullptr);
}

}  // namespace
}  // namespace norix
