/*
 * Builds the small widgets and keys that the purchase form's lines are made of. The helpers that
 * make a widget hand it to the given parent, which then owns it, and name it by key so it can be
 * found again.
 */
#include "app/screens/purchasing/quick_purchase_parts.h"

#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include "app/services/app_theme.h"
#include "app/widgets/icons.h"

namespace norix::quickpurchase {

void paint(QLabel* label, const QColor& colour) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
}

QToolButton* iconButton(const QString& key, const QString& iconName, const QString& hint,
                        QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setObjectName(key);
    b->setIcon(icon(iconName, 22, AppTheme::text()));
    b->setIconSize(QSize(22, 22));
    b->setToolTip(hint);
    b->setAccessibleName(hint);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

QLineEdit* numberField(const QString& key, const QString& label, const QString& text,
                       QWidget* parent) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(key);
    e->setPlaceholderText(label);
    e->setToolTip(label);
    e->setText(text);
    // Only a hint to on-screen keyboards: any text can still be typed, so it must be parsed before
    // use.
    e->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    return e;
}

// rowKey(2, "qty") gives "purchase-row-2-qty", and a null part names the row itself.
QString rowKey(int index, const char* part) {
    QString key = QStringLiteral("purchase-row-%1").arg(index);
    if (part) key += QLatin1Char('-') + QString::fromLatin1(part);
    return key;
}

}  // namespace norix::quickpurchase
