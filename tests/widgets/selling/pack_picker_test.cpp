// The unit picker sheet, driven by clicks under the offscreen platform.
#include "app/widgets/pack_picker.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "app/services/app_theme.h"
#include "tests/support/app_fixture.h"
#include "tests/support/widget_lookup.h"

namespace norix {
namespace {

// Piece (base), Box of 12, Carton of 24.
PackList sugarPacks() {
    // The base unit has no conversion factor; the others say how many pieces they hold. Each unit
    // has a price of its own: a Box costs 11,000, not 12 times 1,000, so a price worked out from
    // the piece would be caught.
    const Json product = {{"base_uom_id", 1},
                          {"uom_prices",
                           {{{"uom_id", 1}, {"uom", {{"name", "Piece"}}}, {"retail_price", 1000}},
                            {{"uom_id", 2},
                             {"uom", {{"name", "Box"}}},
                             {"conversion_factor", 12},
                             {"retail_price", 11000}},
                            {{"uom_id", 3},
                             {"uom", {{"name", "Carton"}}},
                             {"conversion_factor", 24},
                             {"retail_price", 21000}}}}};
    return packOptions(product);
}

class PackPickerTest : public testing::AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        window = std::make_unique<QWidget>();
        window->resize(800, 600);
        window->show();
        // The sheet is placed and sized against this window, so the window has to be on screen
        // before a test opens one.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override {
        // Resetting is harmless when a test has already destroyed the window itself.
        window.reset();
        AppFixture::TearDown();
    }
    // Waits for the sheet to be both created and visible, looking it up afresh on every turn
    // because it may not exist yet. Gives null if that never happens, so callers assert before
    // using it.
    QDialog* sheet() {
        QDialog* d = nullptr;
        const bool up = QTest::qWaitFor([&] {
            d = findByKey<QDialog>(QStringLiteral("pack-picker"));
            return d && d->isVisible();
        });
        // After a timeout `d` may still point to a hidden sheet; it is dropped so that callers
        // never get one that is not showing.
        return up ? d : nullptr;
    }
    static QString textOf(const char* key, QWidget* root) {
        return requireByKey<QLabel>(QString::fromLatin1(key), root)->text();
    }
    // Reads the text colour from the label's palette, so no pixels have to be compared.
    static QColor colourOf(const char* key, QWidget* root) {
        return requireByKey<QLabel>(QString::fromLatin1(key), root)
            ->palette()
            .color(QPalette::WindowText);
    }

    std::unique_ptr<QWidget> window;
};

TEST_F(PackPickerTest, ShowsEachUnitWithItsStockAndPriceAndGivesTheOneTapped) {
    // The theme is fixed first because the white background and the colours checked below depend
    // on it.
    AppTheme::pref().set(AppTheme::kLight);
    // The name holds markup on purpose: it must appear letter for letter. The stock of 20 is
    // counted in pieces, the base unit.
    auto task = showPackPicker(window.get(), sugarPacks(), QStringLiteral("Sukari <b>1kg</b>"), 20);
    QDialog* d = sheet();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(textOf("pack-picker-title", d), QStringLiteral("Sukari <b>1kg</b>"));
    // A label left to detect the format itself would take this name for rich text and show "1kg"
    // in bold without the tags.
    EXPECT_EQ(requireByKey<QLabel>(QStringLiteral("pack-picker-title"), d)->textFormat(),
              Qt::PlainText);
    EXPECT_EQ(textOf("pack-picker-hint", d), QStringLiteral("Sell it by the…"));
    EXPECT_EQ(d->palette().color(QPalette::Window), QColor(Qt::white));
    // Along the bottom of the window, as wide as it.
    EXPECT_EQ(d->width(), window->width());

    EXPECT_EQ(textOf("pack-option-0-label", d), QStringLiteral("Piece"));
    EXPECT_EQ(textOf("pack-option-0-stock", d), QStringLiteral("20 in stock"));
    EXPECT_EQ(textOf("pack-option-0-price", d), QStringLiteral("TSh 1,000"));
    EXPECT_EQ(textOf("pack-option-1-label", d), QStringLiteral("Box (12)"));
    // Larger units count only whole packs: 20 / 12 gives 1 Box with 8 pieces over, and 20 / 24
    // gives 0 Cartons.
    EXPECT_EQ(textOf("pack-option-1-stock", d), QStringLiteral("1 available"));
    EXPECT_EQ(textOf("pack-option-2-label", d), QStringLiteral("Carton (24)"));
    EXPECT_EQ(textOf("pack-option-2-stock", d), QStringLiteral("0 available"));
    EXPECT_EQ(textOf("pack-option-2-price", d), QStringLiteral("TSh 21,000"));
    // What cannot be sold from stock shows red; the rest grey.
    EXPECT_EQ(colourOf("pack-option-1-stock", d), AppTheme::muted());
    // The exact shade of red is left open: it must differ from the muted grey and have a strong
    // red part.
    EXPECT_NE(colourOf("pack-option-2-stock", d), AppTheme::muted());
    EXPECT_GT(colourOf("pack-option-2-stock", d).red(), 150);
    EXPECT_EQ(colourOf("pack-option-2-price", d), QColor::fromRgba(AppTheme::kDefaultPrimary));

    // The sheet is destroyed after a choice, which leaves `d` dangling; the guard turns null
    // instead and can be checked at the end.
    QPointer<QDialog> guard = d;
    QTest::mouseClick(requireByKey<QPushButton>(QStringLiteral("pack-option-1"), d),
                      Qt::LeftButton);
    const std::optional<PackOption> chosen = testing::awaitTask(std::move(task));
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->name, QStringLiteral("Box"));
    EXPECT_EQ(chosen->uomId, 2);
    // The task may finish before the sheet is deleted, so this waits instead of checking at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return guard.isNull(); }));
}

TEST_F(PackPickerTest, WithoutAStockLevelNoStockLinesAndAnEmptyStockIsRed) {
    {
        // No stock level means that the stock is unknown, which is not the same as the known stock
        // of 0 further down: unknown hides the lines, zero shows them in red.
        auto task =
            showPackPicker(window.get(), sugarPacks(), QStringLiteral("Sukari"), std::nullopt);
        QDialog* d = sheet();
        ASSERT_NE(d, nullptr);
        // Uses the lookup that may come back empty, since here the label is meant to be absent.
        EXPECT_EQ(findByKey<QLabel>(QStringLiteral("pack-option-0-stock"), d), nullptr);
        QTest::keyClick(d, Qt::Key_Escape);
        EXPECT_EQ(testing::awaitTask(std::move(task)), std::nullopt);
    }
    // Lets pending events run, so that what is left of the first sheet can go before the next one
    // is looked up under the same key.
    QTest::qWait(0);
    auto task = showPackPicker(window.get(), sugarPacks(), QStringLiteral("Sukari"), 0);
    QDialog* d = sheet();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(textOf("pack-option-0-stock", d), QStringLiteral("0 in stock"));
    EXPECT_NE(colourOf("pack-option-0-stock", d), AppTheme::muted());
    d->reject();
    EXPECT_EQ(testing::awaitTask(std::move(task)), std::nullopt);
}

TEST_F(PackPickerTest, TheSheetIsNavyInTheDarkTheme) {
    AppTheme::pref().set(AppTheme::kDark);
    auto task = showPackPicker(window.get(), sugarPacks(), QStringLiteral("Sukari"), 5);
    QDialog* d = sheet();
    ASSERT_NE(d, nullptr);
    const QColor back = d->palette().color(QPalette::Window);
    // Dark alone would also fit black or grey, whose colour parts are equal; more blue than red
    // makes it navy.
    EXPECT_LT(back.lightness(), 60);
    EXPECT_GT(back.blue(), back.red());
    // Closing the window takes the sheet with it: no unit.
    window.reset();
    EXPECT_EQ(testing::awaitTask(std::move(task)), std::nullopt);
}

// Each unit's price stands right after its name, not across the sheet.
TEST_F(PackPickerTest, AUnitsPriceStandsBesideItsName) {
    auto task = showPackPicker(window.get(), sugarPacks(), QStringLiteral("Sukari"), 20);
    QDialog* d = sheet();
    ASSERT_NE(d, nullptr);
    for (const char* key : {"pack-option-0", "pack-option-1", "pack-option-2"}) {
        SCOPED_TRACE(key);
        auto* label = requireByKey<QLabel>(QString::fromLatin1(key) + "-label", d);
        auto* price = requireByKey<QLabel>(QString::fromLatin1(key) + "-price", d);
        // Measures where the text ends, not the label, because a label can be stretched far wider
        // than its words. Both positions are mapped into the sheet, since each label's own
        // coordinates start at its own corner.
        const int labelEnds = label->mapTo(d, QPoint(0, 0)).x() +
                              label->fontMetrics().horizontalAdvance(label->text());
        const int priceStarts = price->mapTo(d, QPoint(0, 0)).x();
        EXPECT_GT(priceStarts, labelEnds);
        // The price may start from 1 to 24 pixels after the name: no overlap, and no gap across
        // the sheet.
        EXPECT_LE(priceStarts - labelEnds, 24);
    }
    d->reject();
    EXPECT_EQ(testing::awaitTask(std::move(task)), std::nullopt);
}

// Down and Up move the choice (it stops at either end), Enter picks it.
TEST_F(PackPickerTest, ArrowKeysMoveTheChoiceAndEnterPicksIt) {
    auto task = showPackPicker(window.get(), sugarPacks(), QStringLiteral("Sukari"), 20);
    QDialog* d = sheet();
    ASSERT_NE(d, nullptr);
    // Without an active window the application has no focus widget, and the key presses below
    // would have no target.
    ASSERT_TRUE(QTest::qWaitForWindowActive(d));
    // Gives an empty name when nothing has the focus, so a comparison fails without touching a
    // null pointer.
    auto focused = [] {
        QWidget* w = QApplication::focusWidget();
        return w ? w->objectName() : QString();
    };
    // The first unit takes the focus on opening. On failure both the application's and the
    // dialog's focus are printed, which tells an inactive window from a wrong starting unit.
    EXPECT_TRUE(QTest::qWaitFor([&] { return focused() == "pack-option-0"; }))
        << focused().toStdString() << " dialog focus "
        << (d->focusWidget() ? d->focusWidget()->objectName().toStdString() : "none");
    struct Step {
        Qt::Key key;
        const char* then;
    };
    // From unit 0, Up stays at 0, Down goes to 1 and 2, a third Down stays at 2, and Up returns to
    // 1. Both ends are tried for wrapping round, and the walk stops on the Box that Enter then
    // picks.
    for (const Step step :
         {Step{Qt::Key_Up, "pack-option-0"}, Step{Qt::Key_Down, "pack-option-1"},
          Step{Qt::Key_Down, "pack-option-2"}, Step{Qt::Key_Down, "pack-option-2"},
          Step{Qt::Key_Up, "pack-option-1"}}) {
        // The key goes to whichever widget has the focus now, as it would from a real keyboard.
        QTest::keyClick(QApplication::focusWidget(), step.key);
        EXPECT_EQ(focused(), step.then);
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    const std::optional<PackOption> chosen = testing::awaitTask(std::move(task));
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->name, QStringLiteral("Box"));
}

// The till behind the sheet is drawn dimmed by the sheet itself, opaque: an X
// server without a compositor would show a translucent sheet as solid black.
TEST_F(PackPickerTest, TheTillShowsDimmedBehindTheSheetWithoutTranslucency) {
    // A plain white till gives the dimming a known colour to start from.
    QPalette white = window->palette();
    white.setColor(QPalette::Window, Qt::white);
    window->setPalette(white);
    window->setAutoFillBackground(true);
    auto task = showPackPicker(window.get(), sugarPacks(), QStringLiteral("Sukari"), 20);
    QDialog* d = sheet();
    ASSERT_NE(d, nullptr);
    EXPECT_FALSE(d->testAttribute(Qt::WA_TranslucentBackground));
    // Only the sheet is grabbed, not the window behind it, so any trace of the till in the picture
    // was painted by the sheet.
    const QImage picture = d->grab().toImage();
    // Ten pixels from the top is well above the units, which sit along the bottom, so this point
    // shows the dimmed till.
    const QColor above = picture.pixelColor(d->width() / 2, 10);
    EXPECT_EQ(above.alpha(), 255);
    // White under the scrim: a mid grey, neither white nor black.
    EXPECT_NEAR(above.red(), 159, 6);
    EXPECT_EQ(above.red(), above.green());
    EXPECT_EQ(above.red(), above.blue());
    d->reject();
    EXPECT_EQ(testing::awaitTask(std::move(task)), std::nullopt);
}

}  // namespace
}  // namespace norix
