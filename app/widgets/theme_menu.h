// The theme button of the bars (sign-in screen, More page, cashier home, ...):
// its icon shows the theme preference, and its menu sets it. It holds no
// state of its own and redraws whenever the preference changes.
//
// Element keys: the button "theme-menu", its pop-up menu "theme-menu-popup".
// The menu's entries carry the values "light", "dark" and "auto" as their
// data. The icon's name (see iconFor) is the button's "iconName" property.
#pragma once

#include <QIcon>
#include <QMenu>
#include <QPointer>
#include <QString>
#include <QToolButton>

namespace norix {

class ThemeMenu : public QToolButton {
    Q_OBJECT

  public:
    static inline const QString kKey = QStringLiteral("theme-menu");
    static inline const QString kMenuKey = QStringLiteral("theme-menu-popup");

    explicit ThemeMenu(QWidget* parent = nullptr);

    // The menu while it is open (or last opened); null before.
    QMenu* menu() const { return menu_; }

    // "light_mode" for "light", "dark_mode" for "dark", "brightness_auto"
    // for anything else.
    static QString iconFor(const QString& pref);

  private:
    void redraw();
    void openMenu();

    QPointer<QMenu> menu_;
};

}  // namespace norix
