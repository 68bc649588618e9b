// The main shell's floating button that moves a user who holds both modes
// between cashier mode and management mode through the back-end. It shows
// nothing for a user with fewer than two modes. In a window at least 600
// logical pixels wide it is extended (icon and label), narrower it is round
// (icon only). A successful switch opens a new main shell in place of the
// whole navigation stack, which builds its tabs for the new mode.
//
// Element key: "mode-switch". Its "targetMode" property is the mode a press
// asks for and "extended" tells which of the two shapes it has.
#pragma once

#include <qcoro/qcorotask.h>

#include <QPointer>
#include <QPushButton>
#include <QString>

namespace norix {

class ModeSwitchFab : public QPushButton {
    Q_OBJECT

  public:
    static inline const QString kKey = QStringLiteral("mode-switch");
    static constexpr int kExtendedMinWidth = 600;

    explicit ModeSwitchFab(QWidget* parent = nullptr);

    // "cashier" unless the user is in cashier mode, then "management".
    static QString targetMode();

    // Asks the back-end for the other mode; see the class comment. A failure
    // shows a message bar and changes nothing else.
    QCoro::Task<> switchMode();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void redraw();
    void watchWindow();

    QPointer<QWidget> watchedWindow_;
    bool hiddenForModes_ = false;
};

}  // namespace norix
