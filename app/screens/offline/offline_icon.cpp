/*
 * Shows a button as an icon or, when there is none, as its text label; beside an icon the label
 * becomes the accessible name, so screen readers can still announce it.
 */
#include "app/screens/offline/offline_icon.h"

#include <QAbstractButton>

namespace norix {

void setIconOrText(QAbstractButton* button, const QString& iconName, int size, const QColor& colour,
                   const QString& text) {
    const QIcon icon = offlineIcon(iconName, size, colour);
    if (icon.isNull()) {
        button->setIcon(QIcon());
        button->setText(text);
        return;
    }
    button->setIcon(icon);
    button->setIconSize(QSize(size, size));
    button->setText(QString());
    button->setAccessibleName(text);
}

}  // namespace norix
