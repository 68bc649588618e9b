// The small shared views driven as a user would: keys and clicks through
// QTest on real widgets, found by their element keys.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>

#include "app/services/app_theme.h"
#include "app/widgets/brand_logo.h"
#include "app/widgets/scrollable_rail.h"
#include "app/widgets/status_chip.h"
#include "app/widgets/typed_code_input.h"
#include "tests/support/widget_lookup.h"

namespace norix {
namespace {

// What the widget paints, on a transparent image: no window background.
QImage painted(QWidget* w) {
    QImage img(w->size(), QImage::Format_ARGB32);
    // A new QImage has uninitialised pixels, so without the fill the alpha checks would read
    // garbage.
    img.fill(Qt::transparent);
    // The default render flags also draw the window background; passing DrawChildren alone leaves
    // it out.
    w->render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    return img;
}

// Collects each submitted code in codes, so a test can check how many came, in which order and
// with what text. The field pointer is borrowed from the input, which owns it.
class TypedCodeInputTest : public ::testing::Test {
  protected:
    void SetUp() override {
        input =
            std::make_unique<TypedCodeInput>([this](const QString& code) { codes.append(code); });
        input->resize(600, 400);
        input->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(input.get()));
        // A line edit gets keyboard focus only in an active window, and the focus checks depend on
        // that.
        input->activateWindow();
        field = requireByKey<QLineEdit>(TypedCodeInput::kFieldKey, input.get());
    }

    void typeAndEnter(const QString& text) {
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    }

    std::unique_ptr<TypedCodeInput> input;
    QLineEdit* field = nullptr;
    QStringList codes;
};

TEST_F(TypedCodeInputTest, EnterHandsOnTheTrimmedCodeAndClearsTheField) {
    // The fixture never focuses the field itself, so this shows that the input does so on its own.
    EXPECT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }));
    typeAndEnter(QStringLiteral("  6201234567890 \t"));
    EXPECT_EQ(codes, QStringList{QStringLiteral("6201234567890")});
    // If text stayed behind, the next scan would be appended to it and both codes would arrive as
    // one.
    EXPECT_EQ(field->text(), QString());
    EXPECT_TRUE(field->hasFocus());

    // A scanner sends the next code at once.
    typeAndEnter(QStringLiteral("ABC-12"));
    QTest::keyClicks(field, QStringLiteral("XYZ"));
    QTest::keyClick(field, Qt::Key_Enter);  // the keypad's Enter
    EXPECT_EQ(codes, (QStringList{QStringLiteral("6201234567890"), QStringLiteral("ABC-12"),
                                  QStringLiteral("XYZ")}));
}

TEST_F(TypedCodeInputTest, EmptyOrBlankFieldIsLeftAsItIs) {
    QTest::keyClick(field, Qt::Key_Return);
    // Three spaces trim to nothing, so no code is reported, and the field keeps them because only
    // a submitted code clears it.
    typeAndEnter(QStringLiteral("   "));
    EXPECT_TRUE(codes.isEmpty());
    EXPECT_EQ(field->text(), QStringLiteral("   "));
}

TEST_F(TypedCodeInputTest, CheckMarkButtonSubmitsAndFocusReturnsToTheField) {
    QTest::keyClicks(field, QStringLiteral(" 42 "));
    auto* button = requireByKey<QToolButton>(TypedCodeInput::kSubmitKey, input.get());
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(codes, QStringList{QStringLiteral("42")});
    EXPECT_EQ(field->text(), QString());
    // After a click on the button the field must hold the focus again, or the next scan's keys
    // would go elsewhere.
    EXPECT_TRUE(field->hasFocus());
}

TEST_F(TypedCodeInputTest, ShowsTheHintAsPlainText) {
    auto* hint = requireByKey<QLabel>(TypedCodeInput::kHintKey, input.get());
    EXPECT_EQ(hint->textFormat(), Qt::PlainText);
    EXPECT_EQ(hint->text(),
              QStringLiteral("Scan with a USB barcode scanner, or type the code and press Enter."));
    // The input is 600 wide here, so the limit of 460 comes from the layout and not from a narrow
    // window.
    EXPECT_LE(hint->parentWidget()->width(), 460);
}

TEST(StatusChip, ShowsTextAsWrittenInItsColour) {
    const QString text = QStringLiteral("<b>Paid</b> & <i>done</i>");
    // The chip is created without a parent, so the test has to own and delete it.
    std::unique_ptr<QLabel> chip(statusChip(text, QColor(0xFF19C7F3)));
    EXPECT_EQ(chip->objectName(), QString::fromLatin1(kStatusChipKey));
    EXPECT_EQ(chip->textFormat(), Qt::PlainText);
    EXPECT_EQ(chip->text(), text);
    EXPECT_TRUE(chip->font().bold());
    EXPECT_DOUBLE_EQ(chip->font().pointSizeF(), 12.0);

    // The background is the same colour at 18 % opacity: sample a pixel away
    // from the text and the rounded corners.
    chip->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(chip.get()));
    const QImage shot = painted(chip.get());
    const QColor sample = shot.pixelColor(4, shot.height() / 2);
    EXPECT_NEAR(sample.alphaF(), 0.18, 0.02);
    // At 18 % opacity alpha is about 46 of 255, so one step of a premultiplied channel is worth
    // about 255 / 46 = 5.5 in the colour read back; the tolerance of 8 allows for that rounding.
    EXPECT_NEAR(sample.red(), 0x19, 8);
    EXPECT_NEAR(sample.green(), 0xC7, 8);
    EXPECT_NEAR(sample.blue(), 0xF3, 8);
}

class BrandLogoTest : public ::testing::Test {
  protected:
    // The theme preference is shared by the whole process, so a theme set in one test would
    // otherwise carry over into the next.
    void TearDown() override { AppTheme::resetForTests(); }
};

TEST_F(BrandLogoTest, LoadsTheLogoFromTheResources) {
    const QImage& image = BrandLogo::image();
    ASSERT_FALSE(image.isNull());
    EXPECT_GT(image.width(), image.height());

    BrandLogo logo(40);
    EXPECT_EQ(logo.objectName(), BrandLogo::kKey);
    EXPECT_EQ(logo.accessibleName(), QStringLiteral("NORIX POS"));
}

TEST_F(BrandLogoTest, LightThemeShowsTheImageAloneAtTheHeight) {
    AppTheme::pref().set(AppTheme::kLight);
    BrandLogo logo(40);
    // The width follows the image's proportions: one three times as wide as it is high would give
    // 120 at height 40. The size hint is in whole pixels, hence the tolerance of 1.
    const qreal width = 40.0 * BrandLogo::image().width() / BrandLogo::image().height();
    EXPECT_EQ(logo.sizeHint().height(), 40);
    EXPECT_NEAR(logo.sizeHint().width(), width, 1.0);

    logo.resize(logo.sizeHint());
    const QImage shot = painted(&logo);
    // The corner lies outside the mark's rounded square; its middle is drawn.
    EXPECT_EQ(shot.pixelColor(0, 0).alpha(), 0);
    // The mark fills a square at the left end as high as the logo, so half the height serves for
    // both x and y: (20, 20) at height 40.
    EXPECT_GT(shot.pixelColor(shot.height() / 2, shot.height() / 2).alpha(), 200);
}

TEST_F(BrandLogoTest, DarkThemePutsItOnAWhitePlate) {
    AppTheme::pref().set(AppTheme::kDark);
    BrandLogo logo(40);
    // The plate adds 16 to the height, 40 + 16 = 56, and a margin as wide as its corner radius,
    // 11.2, on the left and on the right.
    const QSizeF plate = BrandLogo::sizeFor(40, true);
    EXPECT_DOUBLE_EQ(plate.height(), 56.0);
    EXPECT_DOUBLE_EQ(BrandLogo::plateRadius(40), 11.2);
    EXPECT_EQ(logo.sizeHint().height(), 56);
    const qreal imageWidth = 40.0 * BrandLogo::image().width() / BrandLogo::image().height();
    // sizeFor() keeps fractions, unlike the whole-pixel size hint, so the comparison can be almost
    // exact.
    EXPECT_NEAR(plate.width(), imageWidth + 2 * 11.2, 1e-9);

    logo.resize(logo.sizeHint());
    const QImage shot = painted(&logo);
    // x = 5 lies inside the 11.2 margin, and y = 28 is half of 56, well away from the rounded
    // corners.
    EXPECT_EQ(shot.pixelColor(5, 28), QColor(Qt::white));  // the left margin
    EXPECT_LT(shot.pixelColor(0, 0).alpha(), 128);         // outside a rounded corner

    // Following the theme back to light drops the plate.
    AppTheme::pref().set(AppTheme::kLight);
    EXPECT_EQ(logo.sizeHint().height(), 40);
}

class ScrollableRailTest : public ::testing::Test {
  protected:
    // Builds a shown rail with index 1 selected and entries named from "Tab 0". The count and the
    // height together decide whether the entries fit or have to scroll.
    std::unique_ptr<ScrollableRail> makeRail(int count, int height) {
        QList<RailDestination> destinations;
        for (int i = 0; i < count; ++i)
            destinations.append({QIcon(), QIcon(), QStringLiteral("Tab %1").arg(i)});
        auto* more = new QPushButton(QStringLiteral("More"));
        more->setObjectName(QStringLiteral("rail-more"));
        auto rail = std::make_unique<ScrollableRail>(
            1, [this](int i) { tapped.append(i); }, destinations, more, QColor(0xFF091A3E),
            QColor(0xFF4DA6FF));
        // Keeps the rail's own width and changes only the height.
        rail->resize(rail->width(), height);
        rail->show();
        // ASSERT_TRUE cannot be used in a function that returns a value, so a failure here is
        // recorded and the rail is still handed back.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(rail.get()));
        return rail;
    }

    QList<int> tapped;
};

TEST_F(ScrollableRailTest, TappingADestinationReportsItsIndex) {
    auto rail = makeRail(4, 600);
    auto* selected =
        requireByKey<QAbstractButton>(ScrollableRail::kDestinationKeyPrefix + u'1', rail.get());
    EXPECT_TRUE(selected->isChecked());
    EXPECT_EQ(selected->text(), QStringLiteral("Tab 1"));

    auto* third =
        requireByKey<QAbstractButton>(ScrollableRail::kDestinationKeyPrefix + u'2', rail.get());
    QTest::mouseClick(third, Qt::LeftButton);
    EXPECT_EQ(tapped, QList<int>{2});
    // The selection is the shell's to change.
    EXPECT_FALSE(third->isChecked());
    EXPECT_TRUE(selected->isChecked());
    // Moving the selection clears the old entry's check as well, so one call is enough for the
    // shell.
    rail->setSelectedIndex(2);
    EXPECT_TRUE(third->isChecked());
    EXPECT_FALSE(selected->isChecked());
}

TEST_F(ScrollableRailTest, FewTabsLeaveTheTrailingButtonAtTheBottom) {
    auto rail = makeRail(3, 700);
    // Lets pending layout events run before any positions are read.
    QTest::qWait(0);
    auto* more = requireByKey<QPushButton>(QStringLiteral("rail-more"), rail.get());
    EXPECT_EQ(rail->scrollArea()->verticalScrollBar()->maximum(), 0);
    // Its scroll arrows show only when the entries do not fit.
    EXPECT_FALSE(rail->scrollArea()->verticalScrollBar()->isVisible());
    // Takes the button's lower edge in the rail's coordinates; it must lie below 660 of 700, that
    // is within 40 pixels of the end.
    const QPoint bottom = more->mapTo(rail.get(), QPoint(0, more->height()));
    EXPECT_GT(bottom.y(), 700 - 40);
}

TEST_F(ScrollableRailTest, ManyTabsScroll) {
    // Twenty entries cannot fit into 300 pixels, so the scroll range has to be larger than 0.
    auto rail = makeRail(20, 300);
    QTest::qWait(0);
    QScrollBar* bar = rail->scrollArea()->verticalScrollBar();
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_TRUE(bar->isVisible());
    // The trailing button comes after the last destination.
    auto* last = requireByKey<QAbstractButton>(
        ScrollableRail::kDestinationKeyPrefix + QStringLiteral("19"), rail.get());
    auto* more = requireByKey<QPushButton>(QStringLiteral("rail-more"), rail.get());
    // Both points are mapped to the rail, so they compare correctly whatever the widgets' parents
    // are, even when they lie beyond the visible part.
    EXPECT_GE(more->mapTo(rail.get(), QPoint()).y(),
              last->mapTo(rail.get(), QPoint(0, last->height())).y());
}

}  // namespace
}  // namespace norix
