// The one visual order of buttons, as drawn in the shop's theme: the main
// action filled, the others outlined or as text, destructive ones red, a
// chosen chip or segment filled; and the look of a dialog: its surface with a
// line round it and nothing grey scrolling inside it.
#include "app/widgets/button_roles.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>
#include <memory>
#include <optional>

#include "app/services/app_theme.h"
#include "app/services/readable_colours.h"
#include "app/widgets/date_pickers.h"
#include "app/widgets/dialogs.h"
#include "tests/support/app_fixture.h"
#include "tests/support/widget_lookup.h"

namespace norix {
namespace {

using testing::awaitTask;

// Colours compared as drawn: the style sheet blends with what lies under.
bool near(const QColor& a, const QColor& b, int slack = 6) {
    // Compares red, green and blue one by one and leaves alpha out. With the usual slack of 6, a
    // channel of 200 matches 206 but not 207. When a test expects false, a larger slack is the
    // stricter check: the colours must then differ by more than that in at least one channel.
    return std::abs(a.red() - b.red()) <= slack && std::abs(a.green() - b.green()) <= slack &&
           std::abs(a.blue() - b.blue()) <= slack;
}

::testing::AssertionResult drawnIn(const QColor& seen, const QColor& wanted, int slack = 6) {
    // Returning an AssertionResult instead of a bool lets a failed check name both colours.
    if (near(seen, wanted, slack)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "drawn " << seen.name().toStdString() << ", wanted " << wanted.name().toStdString();
}

// A widget as drawn in its window, over what lies under it.
QImage drawn(QWidget* w) {
    // Grabs the whole window and cuts the widget out of it, so that a button without a fill shows
    // the page behind it. The cut uses widget coordinates, which match the image's pixels at a
    // device pixel ratio of 1.
    QWidget* top = w->window();
    const QImage whole = top->grab().toImage();
    return whole.copy(QRect(w->mapTo(top, QPoint(0, 0)), w->size()));
}

// The colour a widget's face is drawn in, a little inside its left edge, at
// mid height, away from its label and its rounded corners.
QColor faceOf(QWidget* w) {
    // A widget 200 wide is sampled at x = 14, one 40 wide at x = 10: the quarter keeps the point
    // near the left edge of narrow ones.
    const QImage image = drawn(w);
    return image.pixelColor(qMin(14, image.width() / 4), image.height() / 2);
}

// The most contrasting colour among the label's pixels, inside any outline:
// the label's ink.
QColor inkOf(QWidget* w, const QColor& face) {
    // Starts from the face itself at a ratio of 1.0, the contrast of a colour with itself. If
    // nothing stands out, the face comes back as the ink.
    const QImage image = drawn(w);
    QColor best = face;
    double most = 1.0;
    // Only the middle half of the height is searched, without 12 pixels at either side. For a
    // widget 100 by 40 that is x from 12 to 87 and y from 10 to 29; one no wider than 24 has no
    // pixels left to search.
    for (int y = image.height() / 4; y < image.height() * 3 / 4; ++y)
        for (int x = 12; x < image.width() - 12; ++x) {
            // Smoothed letter edges are blends of ink and face, so the pixel with the highest
            // contrast is the one nearest to the true ink.
            const QColor c = image.pixelColor(x, y);
            if (const double r = contrastRatio(c, face); r > most) {
                most = r;
                best = c;
            }
        }
    return best;
}

// Palette, font and style sheet belong to the whole application, so this fixture saves them before
// each test and puts them back afterwards.
class ButtonRolesTest : public testing::AppFixture {
  protected:
    void SetUp() override {
        // The base set-up runs first, so that the look saved here includes whatever it applied.
        AppFixture::SetUp();
        oldPalette_ = qApp->palette();
        oldFont_ = qApp->font();
        oldStyleSheet_ = qApp->styleSheet();
    }
    // The widgets go before the old look returns. Objects handed to deleteLater() would otherwise
    // wait for the event loop, so their deletion is forced here and they are not styled once more.
    void TearDown() override {
        Dialogs::clearTestResponder();
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        qApp->setStyleSheet(oldStyleSheet_);
        qApp->setFont(oldFont_);
        qApp->setPalette(oldPalette_);
        AppFixture::TearDown();
    }
    // Call this before building widgets and before reading colours from AppTheme, since the tests
    // take the wanted colours from there. It does what the application needs for a theme: choose
    // it, then apply its palette, font and style sheet.
    void useTheme(bool dark) {
        AppTheme::adoptBrand(std::nullopt);
        awaitTask(AppTheme::set(dark ? AppTheme::kDark : AppTheme::kLight, false));
        const ThemeData theme = norixTheme(dark);
        qApp->setPalette(theme.palette);
        qApp->setFont(theme.font);
        qApp->setStyleSheet(theme.styleSheet);
    }
    // Builds the page but does not show it: the test adds its widgets to the row and then calls
    // show(). The fixture owns the page, so the returned pointer and all buttons on it are gone
    // after window.reset() or another call.
    QWidget* showPage() {
        window = std::make_unique<QWidget>();
        window->setObjectName(QStringLiteral("page"));
        // Makes the page paint its own background, the colour that buttons without a fill are
        // compared with.
        window->setAutoFillBackground(true);
        window->resize(640, 360);
        auto* row = new QHBoxLayout(window.get());
        row->setContentsMargins(20, 20, 20, 20);
        return window.get();
    }
    void show() {
        // Colours can be read only from a window that has been laid out and styled, hence the wait
        // for exposure and the short pause.
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        QTest::qWait(20);
    }
    // Waits for a dialog that a running task opens. It returns null if none became visible in
    // time, even when a hidden one was found, so callers must check the result.
    QDialog* openDialog(const char* key) {
        QDialog* d = nullptr;
        const bool up = QTest::qWaitFor([&] {
            d = findByKey<QDialog>(QString::fromLatin1(key));
            return d && d->isVisible();
        });
        if (up) QTest::qWait(20);
        return up ? d : nullptr;
    }

    std::unique_ptr<QWidget> window;

  private:
    QPalette oldPalette_;
    QFont oldFont_;
    QString oldStyleSheet_;
};

TEST_F(ButtonRolesTest, EachRoleDrawsItsOwnFaceAndLabelInBothThemes) {
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        useTheme(dark);
        QWidget* page = showPage();
        QPushButton* main = roleButton(ButtonRole::Main, QStringLiteral("Save"), page);
        QPushButton* other = roleButton(ButtonRole::Other, QStringLiteral("Print"), page);
        QPushButton* quiet = roleButton(ButtonRole::Quiet, QStringLiteral("Cancel"), page);
        QPushButton* danger = roleButton(ButtonRole::Danger, QStringLiteral("Logout"), page);
        QPushButton* redText = roleButton(ButtonRole::DangerText, QStringLiteral("Remove"), page);
        QPushButton* off = roleButton(ButtonRole::Quiet, QStringLiteral("Later"), page);
        // Disabled before the page is first shown, so its faded look is there from the first
        // drawing.
        off->setEnabled(false);
        for (QPushButton* b : {main, other, quiet, danger, redText, off})
            page->layout()->addWidget(b);
        show();

        // Sampled at x = 14, inside the page's left margin of 20, so no button can lie under the
        // point.
        const QColor pageColour = faceOf(page);
        EXPECT_TRUE(drawnIn(faceOf(main), AppTheme::primary()));
        // The ink is searched against the wanted face, which the line before has just confirmed.
        EXPECT_TRUE(drawnIn(inkOf(main, AppTheme::primary()), AppTheme::onPrimary()));
        EXPECT_TRUE(drawnIn(faceOf(danger), dangerFill()));
        EXPECT_TRUE(drawnIn(inkOf(danger, dangerFill()), QColor(Qt::white)));
        // The others lie on the page, their labels in a colour that reads there.
        for (QPushButton* b : {other, quiet, redText}) {
            SCOPED_TRACE(b->text().toStdString());
            EXPECT_TRUE(drawnIn(faceOf(b), pageColour));
        }
        EXPECT_TRUE(drawnIn(inkOf(quiet, pageColour), readablePrimary(dark)));
        EXPECT_TRUE(drawnIn(inkOf(other, pageColour), readablePrimary(dark)));
        EXPECT_TRUE(drawnIn(inkOf(redText, pageColour), dangerText(dark)));
        // A disabled text button is faded, not in the live primary colour.
        EXPECT_FALSE(drawnIn(inkOf(off, pageColour), readablePrimary(dark), 30));
        // 4.5 is the contrast that the WCAG guidelines ask of normal text. Falling below it shows
        // that the label really looks faded and is not just another strong colour.
        EXPECT_LT(contrastRatio(inkOf(off, pageColour), pageColour), 4.5);
        EXPECT_EQ(buttonRole(danger), ButtonRole::Danger);
        // Takes the buttons with it, so the second theme starts with a new page and nothing styled
        // for the first.
        window.reset();
    }
}

TEST_F(ButtonRolesTest, AChangedRoleRestylesAShownButton) {
    useTheme(false);
    QWidget* page = showPage();
    QPushButton* b = roleButton(ButtonRole::Main, QStringLiteral("Save"), page);
    page->layout()->addWidget(b);
    show();
    ASSERT_TRUE(drawnIn(faceOf(b), AppTheme::primary()));
    // The button is already on screen, and the next line draws it without a pause, so the new role
    // must restyle it at once.
    setButtonRole(b, ButtonRole::Danger);
    EXPECT_TRUE(drawnIn(faceOf(b), dangerFill()));
}

TEST_F(ButtonRolesTest, TheChosenChipAndSegmentAreFilledAndTheOthersNot) {
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        useTheme(dark);
        QWidget* page = showPage();
        QPushButton* all = chipButton(QStringLiteral("All"), page);
        QPushButton* cash = chipButton(QStringLiteral("Cash"), page);
        QPushButton* narrow = segmentButton(QStringLiteral("58 mm"), page);
        QPushButton* wide = segmentButton(QStringLiteral("80 mm"), page);
        for (QPushButton* b : {all, cash, narrow, wide}) page->layout()->addWidget(b);
        // One chip and one segment are chosen together on the same page. Both must stay filled:
        // choosing a segment does not undo the chip.
        cash->setChecked(true);
        wide->setChecked(true);
        show();

        const QColor pageColour = faceOf(page);
        EXPECT_TRUE(drawnIn(faceOf(cash), AppTheme::primary()));
        EXPECT_TRUE(drawnIn(faceOf(wide), AppTheme::primary()));
        EXPECT_TRUE(drawnIn(faceOf(all), pageColour));
        EXPECT_TRUE(drawnIn(faceOf(narrow), pageColour));
        // A chosen chip carries a check mark; the others none.
        EXPECT_FALSE(cash->icon().isNull());
        EXPECT_TRUE(all->icon().isNull());
        // The test sets both states itself. The check mark has to follow at once, while the fill
        // is read after a short pause.
        all->setChecked(true);
        cash->setChecked(false);
        EXPECT_TRUE(cash->icon().isNull());
        QTest::qWait(10);
        EXPECT_TRUE(drawnIn(faceOf(all), AppTheme::primary()));
        EXPECT_TRUE(drawnIn(faceOf(cash), pageColour));
        window.reset();
    }
}

TEST_F(ButtonRolesTest, AConfirmOffersCancelAsTextAndItsActionFilledRedWhenItRemoves) {
    for (const bool destructive : {false, true}) {
        SCOPED_TRACE(destructive ? "destructive" : "plain");
        useTheme(false);
        QWidget* page = showPage();
        show();
        DialogRequest ask;
        ask.title = QStringLiteral("Logout");
        ask.message = QStringLiteral("Are you sure you want to logout?");
        ask.confirmLabel = QStringLiteral("Logout");
        ask.destructive = destructive;
        // The task runs up to the point where it waits for an answer, which opens the dialog. It
        // is kept in a variable and awaited only after the click on Cancel; awaited here, it would
        // wait for a click that never comes.
        QCoro::Task<bool> asking = confirmRequest(page, ask);
        QDialog* d = openDialog("confirm-dialog");
        ASSERT_NE(d, nullptr);
        auto* confirm = requireByKey<QPushButton>(QStringLiteral("dialog-confirm"), d);
        auto* cancel = requireByKey<QPushButton>(QStringLiteral("dialog-cancel"), d);
        EXPECT_TRUE(drawnIn(faceOf(confirm), destructive ? dangerFill() : AppTheme::primary()));
        // A text button has no fill, so its face is the surface of the dialog.
        EXPECT_TRUE(drawnIn(faceOf(cancel), AppTheme::panel()));
        // The question in grey under the title.
        auto* message = requireByKey<QLabel>(QStringLiteral("dialog-message"), d);
        // The wide slack allows for thin letters, whose strokes are blended with the surface and
        // may not reach the full grey.
        EXPECT_TRUE(drawnIn(inkOf(message, AppTheme::panel()), AppTheme::muted(), 40));
        QTest::mouseClick(cancel, Qt::LeftButton);
        // Cancel must answer false, for a plain question and a destructive one alike.
        EXPECT_FALSE(awaitTask(std::move(asking)));
        window.reset();
    }
}

// The date pickers: OK filled, Cancel a text button beside it.
TEST_F(ButtonRolesTest, TheDatePickersCancelIsText) {
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        useTheme(dark);
        QWidget* page = showPage();
        show();
        // A fixed day keeps the pickers the same whenever the test runs. With 30 days either way
        // they allow 5 February to 6 April 2026.
        const QDate day(2026, 3, 7);
        // Both pickers' buttons, then Cancel, which ends the pick with nothing.
        const auto check = [&](const QString& prefix) {
            // Both pickers name their parts after the prefix they are given: "day" leads to
            // "day-picker", "day-cancel" and "day-ok". The temporary byte array lives until
            // openDialog() has returned, so the pointer stays valid during the wait.
            QDialog* d = openDialog((prefix + QStringLiteral("-picker")).toLatin1().constData());
            if (!d) {
                ADD_FAILURE() << "no picker " << prefix.toStdString();
                return;
            }
            auto* cancel = requireByKey<QPushButton>(prefix + QStringLiteral("-cancel"), d);
            auto* ok = requireByKey<QPushButton>(prefix + QStringLiteral("-ok"), d);
            EXPECT_TRUE(drawnIn(faceOf(ok), AppTheme::primary()));
            // The role alone would not prove the look, so the drawn face is checked as well as the
            // role.
            EXPECT_FALSE(near(faceOf(cancel), AppTheme::primary()));
            EXPECT_EQ(buttonRole(cancel), ButtonRole::Quiet);
            QTest::mouseClick(cancel, Qt::LeftButton);
        };
        // The task is started and held while check() presses Cancel in the open picker; only then
        // is it awaited, and it must give no date.
        QCoro::Task<std::optional<QDate>> one =
            pickDate(page, DatePick{QStringLiteral("day"), QStringLiteral("Day"), day,
                                    day.addDays(-30), day.addDays(30)});
        check(QStringLiteral("day"));
        EXPECT_FALSE(awaitTask(std::move(one)).has_value());
        // The range starts as a single day, and a cancelled pick must not return even that.
        QCoro::Task<std::optional<DateRange>> range =
            pickDateRange(page, DateRangePick{QStringLiteral("span"),
                                              QStringLiteral("Days"),
                                              {day, day},
                                              day.addDays(-30),
                                              day.addDays(30)});
        check(QStringLiteral("span"));
        EXPECT_FALSE(awaitTask(std::move(range)).has_value());
        window.reset();
    }
}

TEST_F(ButtonRolesTest, ADialogIsTheSurfaceWithALineRoundItAndScrollsOnTheSameSurface) {
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        useTheme(dark);
        auto* dialog = new QDialog();
        // The dialog has no parent, so this pointer frees it at the end of each round, also when
        // an ASSERT leaves the test early.
        std::unique_ptr<QDialog> owned(dialog);
        dialog->resize(400, 300);
        auto* col = new QVBoxLayout(dialog);
        // The left margin of 24 keeps the strip at x = 12 empty, which is where the surface is
        // sampled below.
        col->setContentsMargins(24, 20, 24, 16);
        auto* scroll = new QScrollArea(dialog);
        // Without a frame of its own the scroll area adds no line inside the dialog.
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        auto* body = new QWidget;
        auto* bcol = new QVBoxLayout(body);
        bcol->addWidget(new QLabel(QStringLiteral("One line")));
        // Pushes the label to the top, so the lower part of the body is bare where its colour is
        // read.
        bcol->addStretch(1);
        // The scroll area takes ownership of the body here; until then it has no parent.
        scroll->setWidget(body);
        col->addWidget(scroll, 1);
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
        QTest::qWait(20);

        const QImage image = dialog->grab().toImage();
        const QColor surface = AppTheme::panel();
        // Inside, away from the edge, the surface.
        EXPECT_TRUE(drawnIn(image.pixelColor(12, image.height() / 2), surface));
        // The scroll area's body, low down where no text is: the surface too.
        const QPoint inBody =
            scroll->mapTo(dialog, QPoint(scroll->width() / 2, scroll->height() - 10));
        // In a dialog of 400 by 300 with these margins the point is about (200, 274), 10 pixels
        // above the end of the scroll area. A body or viewport with its own grey background would
        // show up here.
        EXPECT_TRUE(drawnIn(image.pixelColor(inBody), surface));
        // The edge: a line that stands apart from the surface.
        EXPECT_FALSE(near(image.pixelColor(0, image.height() / 2), surface, 10));
        // The second sample is on the bottom edge, so a line down the left side alone would not
        // pass.
        EXPECT_FALSE(near(image.pixelColor(image.width() / 2, image.height() - 1), surface, 10));
    }
}

}  // namespace
}  // namespace norix
