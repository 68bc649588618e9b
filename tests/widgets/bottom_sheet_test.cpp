// The shared modal bottom sheet: where it sits, how tall it gets, how it is
// dismissed and how its owner keeps it open while busy.
#include "app/widgets/bottom_sheet.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <functional>
#include <memory>
#include <optional>

#include "app/widgets/dialogs.h"
#include "tests/support/app_fixture.h"
#include "tests/support/widget_lookup.h"

namespace norix {
namespace {

class BottomSheetTest : public testing::AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        window = std::make_unique<QWidget>();
        window->resize(800, 600);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override {
        window.reset();
        QTest::qWait(0);
        AppFixture::TearDown();
    }

    // A sheet with one button of the given height, opened and awaited.
    BottomSheet* open(int contentHeight) {
        auto* sheet = new BottomSheet(window.get());
        sheet->setObjectName(QStringLiteral("test-sheet"));
        auto* column = new QVBoxLayout(sheet->body());
        auto* content = new QPushButton(QStringLiteral("content"), sheet->body());
        content->setObjectName(QStringLiteral("content"));
        content->setFixedHeight(contentHeight);
        column->addWidget(content);
        closing.emplace(awaitDialog(sheet));
        EXPECT_TRUE(QTest::qWaitFor([&] { return sheet->isVisible(); }));
        return sheet;
    }

    static void drag(QWidget* handle, int fromY, int toY) {
        const QPoint start(handle->width() / 2, handle->height() / 2);
        const QPoint end = start + QPoint(0, toY - fromY);
        auto send = [handle](QEvent::Type type, QPoint at, Qt::MouseButtons held) {
            QMouseEvent e(type, QPointF(at), QPointF(handle->mapToGlobal(at)), Qt::LeftButton, held,
                          Qt::NoModifier);
            QApplication::sendEvent(handle, &e);
        };
        send(QEvent::MouseButtonPress, start, Qt::LeftButton);
        send(QEvent::MouseMove, end, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, end, Qt::NoButton);
    }

    int closed() {
        const int r = testing::awaitTask(std::move(*closing));
        closing.reset();
        return r;
    }

    std::unique_ptr<QWidget> window;
    std::optional<QCoro::Task<int>> closing;
};

TEST_F(BottomSheetTest, SitsAlongTheWindowsBottomBetweenAQuarterAndTheFullHeight) {
    BottomSheet* sheet = open(40);
    // Covers the window; the panel is as wide as it and rests on its bottom.
    EXPECT_EQ(sheet->geometry(), window->geometry());
    const QRect small = sheet->panelGeometry();
    EXPECT_EQ(small.width(), 800);
    EXPECT_EQ(small.bottom(), 599);
    // Short content still gets a quarter of the window.
    EXPECT_EQ(small.height(), 150);

    struct Case {
        std::optional<double> fraction;
        int height;
    };
    for (const Case& c : {Case{0.5, 300}, Case{2.0, 600}, Case{0.1, 150}, Case{1.0, 600}}) {
        sheet->setHeightFraction(c.fraction);
        EXPECT_EQ(sheet->panelGeometry().height(), c.height) << *c.fraction;
        EXPECT_EQ(sheet->panelGeometry().bottom(), 599);
    }
    // Content taller than the window is cut at the full height and scrolls.
    sheet->setHeightFraction(std::nullopt);
    requireByKey<QPushButton>(QStringLiteral("content"), sheet)->setFixedHeight(2000);
    EXPECT_TRUE(QTest::qWaitFor([&] { return sheet->panelGeometry().height() == 600; }));
    // The sheet follows its window.
    window->resize(1000, 700);
    EXPECT_TRUE(QTest::qWaitFor([&] { return sheet->panelGeometry().width() == 1000; }));
    EXPECT_EQ(sheet->panelGeometry().bottom(), 699);
    sheet->accept();
    EXPECT_EQ(closed(), QDialog::Accepted);
}

struct Dismissal {
    const char* name;
    std::function<void(BottomSheet*)> act;
};

const Dismissal kDismissals[] = {
    {"a click outside the panel",
     [](BottomSheet* s) { QTest::mouseClick(s, Qt::LeftButton, {}, QPoint(400, 20)); }},
    {"Escape", [](BottomSheet* s) { QTest::keyClick(s, Qt::Key_Escape); }},
    {"the close control",
     [](BottomSheet* s) {
         QTest::mouseClick(requireByKey<QToolButton>(QStringLiteral("bottom-sheet-close"), s),
                           Qt::LeftButton);
     }},
    {"a window close", [](BottomSheet* s) { s->close(); }},
};

TEST_F(BottomSheetTest, DismissedByAClickOutsideEscapeOrTheCloseControl) {
    for (const Dismissal& d : kDismissals) {
        SCOPED_TRACE(d.name);
        BottomSheet* sheet = open(40);
        // A click on the panel itself keeps it open.
        QTest::mouseClick(sheet, Qt::LeftButton, {}, sheet->panelGeometry().center());
        QTest::qWait(20);
        ASSERT_TRUE(sheet->isVisible());
        d.act(sheet);
        EXPECT_EQ(closed(), QDialog::Rejected);
    }
}

TEST_F(BottomSheetTest, ALockedSheetStaysOpenUntilItsOwnerClosesIt) {
    for (const Dismissal& d : kDismissals) {
        SCOPED_TRACE(d.name);
        BottomSheet* sheet = open(40);
        QPointer<BottomSheet> guard = sheet;
        sheet->setLocked(true);
        EXPECT_FALSE(
            requireByKey<QToolButton>(QStringLiteral("bottom-sheet-close"), sheet)->isEnabled());
        d.act(sheet);
        QTest::qWait(30);
        ASSERT_TRUE(guard);
        EXPECT_TRUE(sheet->isVisible());
        // The owner still closes it with its answer.
        sheet->done(7);
        EXPECT_EQ(closed(), 7);
    }
    // Unlocked again, it is dismissed as before.
    BottomSheet* sheet = open(40);
    sheet->setLocked(true);
    sheet->setLocked(false);
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_EQ(closed(), QDialog::Rejected);
}

TEST_F(BottomSheetTest, ADraggableSheetResizesAndClosesWhenDraggedToItsSmallest) {
    BottomSheet* sheet = open(40);
    sheet->setDraggable(true);
    sheet->setHeightFraction(0.5);
    auto* handle = requireByKey<QWidget>(QStringLiteral("bottom-sheet-handle"), sheet);
    drag(handle, 0, -150);
    EXPECT_EQ(sheet->panelGeometry().height(), 450);
    EXPECT_NEAR(*sheet->heightFraction(), 0.75, 0.01);
    // Beyond the top it stops at the full height.
    drag(handle, 0, -400);
    EXPECT_EQ(sheet->panelGeometry().height(), 600);
    // Locked, dragging it down keeps it open at a quarter.
    sheet->setLocked(true);
    drag(handle, 0, 600);
    EXPECT_EQ(sheet->panelGeometry().height(), 150);
    QTest::qWait(20);
    EXPECT_TRUE(sheet->isVisible());
    sheet->setLocked(false);
    drag(handle, 0, 300);
    EXPECT_EQ(closed(), QDialog::Rejected);
}

TEST_F(BottomSheetTest, ClosingTheWindowTakesALockedSheetWithIt) {
    BottomSheet* sheet = open(40);
    sheet->setLocked(true);
    window.reset();
    EXPECT_EQ(closed(), QDialog::Rejected);
}

}  // namespace
}  // namespace norix
