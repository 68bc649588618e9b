// Boxes on a scrolling page and the mouse wheel: a turn meant for the page
// moves the page and leaves a box the user has not chosen as it was.
#include "app/widgets/wheel_guard.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>
#include <functional>
#include <memory>

#include "tests/support/wheel_events.h"

namespace norix {
namespace {

using testing::turnWheel;

// A page far taller than its window, with a drop-down and a number box near
// its top, both in view, and a text field that holds the focus.
class WheelGuardTest : public ::testing::Test {
  protected:
    // Runs before each test on this fixture, so installWheelGuard() is called again every time and
    // has to tolerate repeated calls in one process.
    void SetUp() override {
        installWheelGuard();
        area = std::make_unique<QScrollArea>();
        area->setWidgetResizable(true);
        auto* page = new QWidget;
        auto* col = new QVBoxLayout(page);
        text = new QLineEdit(page);
        col->addWidget(text);
        combo = new QComboBox(page);
        combo->addItems({QStringLiteral("Pcs"), QStringLiteral("Bale"), QStringLiteral("Carton")});
        col->addWidget(combo);
        spin = new QSpinBox(page);
        spin->setRange(0, 100);
        spin->setValue(5);
        col->addWidget(spin);
        // The 2000 pixels of spacing against a window 240 high give the scroll bar its range.
        // Without them its maximum could be 0 and no turn could move the page.
        col->addSpacing(2000);
        area->setWidget(page);
        area->resize(320, 240);
        area->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(area.get()));
        // Qt gives keyboard focus only inside the active window, and activation may arrive later,
        // hence the wait below. Parking the focus in the text field keeps both boxes unfocused at
        // the start.
        area->activateWindow();
        text->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return text->hasFocus(); }));
        ASSERT_EQ(area->verticalScrollBar()->value(), 0);
        ASSERT_GT(area->verticalScrollBar()->maximum(), 0);
    }

  public:
    // Owns the page and, through Qt parenting, the widgets behind the raw pointers below, which
    // dangle once it is destroyed. The members are public because the lambdas in kBoxes sit
    // outside the class.
    std::unique_ptr<QScrollArea> area;
    QLineEdit* text = nullptr;
    QComboBox* combo = nullptr;
    QSpinBox* spin = nullptr;
};

struct Box {
    const char* name;
    // Takes the fixture as an argument because the table is built before any test has created its
    // widgets.
    std::function<QWidget*(WheelGuardTest&)> widget;
    std::function<int(WheelGuardTest&)> value;
};

const Box kBoxes[] = {
    {"drop-down", [](WheelGuardTest& t) -> QWidget* { return t.combo; },
     [](WheelGuardTest& t) { return t.combo->currentIndex(); }},
    {"number box", [](WheelGuardTest& t) -> QWidget* { return t.spin; },
     [](WheelGuardTest& t) { return t.spin->value(); }},
};

TEST_F(WheelGuardTest, AnUnfocusedBoxLeavesItsValueAndThePageScrolls) {
    for (const Box& box : kBoxes) {
        SCOPED_TRACE(box.name);
        // The previous box's turn scrolled the page, so each round starts again from the top.
        area->verticalScrollBar()->setValue(0);
        const int before = box.value(*this);
        // Downward is the direction both boxes could follow: the drop-down from index 0 to 1, the
        // number box from 5 to 4. An upward turn would leave index 0 unchanged even without the
        // guard.
        turnWheel(box.widget(*this), -1);
        EXPECT_EQ(box.value(*this), before);
        EXPECT_FALSE(box.widget(*this)->hasFocus());
        EXPECT_TRUE(text->hasFocus());
        EXPECT_GT(area->verticalScrollBar()->value(), 0);
    }
}

TEST_F(WheelGuardTest, AFocusedBoxTakesTheWheelAndThePageStays) {
    for (const Box& box : kBoxes) {
        SCOPED_TRACE(box.name);
        area->verticalScrollBar()->setValue(0);
        box.widget(*this)->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return box.widget(*this)->hasFocus(); }));
        const int before = box.value(*this);
        turnWheel(box.widget(*this), -1);
        // Checks only that the value moved, since the two boxes step in opposite directions.
        EXPECT_NE(box.value(*this), before);
        EXPECT_EQ(area->verticalScrollBar()->value(), 0);
    }
}

TEST_F(WheelGuardTest, APageThatCannotMoveFurtherStillLeavesTheBox) {
    // Index 1 leaves an entry above it, so a turn that wrongly reached the box would show as index
    // 0.
    combo->setCurrentIndex(1);
    turnWheel(combo, +1);  // up, and the page is at its top
    EXPECT_EQ(combo->currentIndex(), 1);
    EXPECT_EQ(area->verticalScrollBar()->value(), 0);
}

TEST(WheelGuardOutsidePages, ABoxOnAFixedFormStillTakesTheWheel) {
    installWheelGuard();
    // No scroll area surrounds this form, so there is no page for the turn to move.
    QWidget form;
    auto* col = new QVBoxLayout(&form);
    auto* combo = new QComboBox(&form);
    combo->addItems({QStringLiteral("Pcs"), QStringLiteral("Bale")});
    col->addWidget(combo);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    turnWheel(combo, -1);
    EXPECT_EQ(combo->currentIndex(), 1);
}

}  // namespace
}  // namespace norix
