// The main shell's two tab tables (management and cashier). A tab's icon is
// the name of its icon in the icon font (app/widgets/icons.h). Each tab
// builds its screen without arguments, except the cashier dashboard, which is
// given the shell's way to the selling tab.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <utility>

class QWidget;

namespace norix {

// One tab of the shell. The label is English and shown through norix::tr.
struct AppTab {
    QString label;
    QString icon;
    std::function<QWidget*()> screen;
    QStringList permissions;

    // An empty key list is always visible; otherwise any held key will do.
    bool isVisible() const;
};

// The management table, filtered to the tabs the user may see.
QList<AppTab> visibleTabs();
// The cashier table, filtered the same way; onSell goes to the cashier
// dashboard and may be empty.
QList<AppTab> cashierTabs(std::function<void()> onSell = {});
// The first four tabs (fewer for a shorter list) and the rest.
std::pair<QList<AppTab>, QList<AppTab>> splitTabs(const QList<AppTab>& tabs);

}  // namespace norix
