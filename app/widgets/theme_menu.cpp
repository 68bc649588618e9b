/*
 * Draws a theme button and its pop-up menu from the shared preference in AppTheme. Picking an
 * entry does not touch the button: it starts AppTheme::set as a detached task, and the icon
 * follows when AppTheme::changes calls redraw. The menu is built anew on every click, so its
 * labels, colours and marked entry are those of that moment.
 */
#include "app/widgets/theme_menu.h"

#include <QAction>
#include <QMenu>

#include "app/services/app_theme.h"
#include "app/services/display_prefs.h"
#include "app/services/lang.h"
#include "app/services/tasks.h"
#include "app/widgets/icons.h"

namespace norix {

namespace {

constexpr int kMenuIconSize = 20;

struct Entry {
    const char* value;
    const char* label;
};
constexpr Entry kEntries[] = {{"light", "Light"}, {"dark", "Dark"}, {"auto", "Auto"}};

}  // namespace

ThemeMenu::ThemeMenu(QWidget* parent) : QToolButton(parent) {
    setObjectName(kKey);
    setAutoRaise(true);
    // The menu is opened with popup(), never exec(): no nested event loop.
    connect(this, &QToolButton::clicked, this, &ThemeMenu::openMenu);
    // The preference picks the icon; the brightness and brand pick its colour.
    AppTheme::changes().listen(this, [this] { redraw(); });
    DisplayPrefs::iconSize().subscribe(this, [this](double) { redraw(); });
    redraw();
}

QString ThemeMenu::iconFor(const QString& pref) {
    if (pref == AppTheme::kLight) return QStringLiteral("light_mode");
    if (pref == AppTheme::kDark) return QStringLiteral("dark_mode");
    return QStringLiteral("brightness_auto");
}

// Reads preference, size and colour afresh, so the subscriptions need to pass nothing in. A
// fractional size is cut, not rounded: 20.7 gives 20.
void ThemeMenu::redraw() {
    const QString name = iconFor(AppTheme::pref().value());
    const int size = static_cast<int>(DisplayPrefs::iconSize().value());
    setProperty("iconName", name);
    setIcon(norix::icon(name, size, AppTheme::text()));
    setIconSize(QSize(size, size));
    setToolTip(norix::tr(QStringLiteral("Theme")));
    setAccessibleName(toolTip());
}

void ThemeMenu::openMenu() {
    // A closed menu deletes itself and clears this QPointer, so only one still alive is replaced
    // here.
    if (menu_) menu_->deleteLater();
    menu_ = new QMenu(this);
    menu_->setObjectName(kMenuKey);
    menu_->setAttribute(Qt::WA_DeleteOnClose);
    const QString current = AppTheme::pref().value();
    QAction* initial = nullptr;
    for (const Entry& e : kEntries) {
        const QString value = QString::fromLatin1(e.value);
        QAction* a = menu_->addAction(norix::icon(iconFor(value), kMenuIconSize, AppTheme::text()),
                                      norix::tr(QString::fromLatin1(e.label)));
        a->setData(value);
        if (value == current) initial = a;
        connect(a, &QAction::triggered, this,
                [value] { startDetached(AppTheme::set(value), QStringLiteral("theme choice")); });
    }
    if (initial) menu_->setActiveAction(initial);
    // Places the current entry, not the menu's top, at the button's lower left corner: with "dark"
    // set, "Light" lies above that point.
    menu_->popup(mapToGlobal(QPoint(0, height())), initial);
}

}  // namespace norix
