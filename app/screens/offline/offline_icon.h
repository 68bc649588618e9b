// The icons of the sync strip and the waiting-items screens, by their
// Material names ("sync", "upload", "payments", "inventory_2", "person").
//
// The shared icon font is not part of the application yet: until it is, this
// gives no icon and every caller shows its text label instead. Switching to
// the icon font is a change of this one function.
#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

class QAbstractButton;

namespace norix {

inline QIcon offlineIcon(const QString& name, int size, const QColor& colour) {
    Q_UNUSED(name);
    Q_UNUSED(size);
    Q_UNUSED(colour);
    return {};
}

// The icon when there is one, otherwise the text label.
void setIconOrText(QAbstractButton* button, const QString& iconName, int size, const QColor& colour,
                   const QString& text);

}  // namespace norix
