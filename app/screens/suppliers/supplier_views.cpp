/*
 * Builds the supplier screens' labels and adapts their title keys to the shared page bar.
 */
#include "app/screens/suppliers/supplier_views.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

#include "app/services/app_theme.h"
#include "app/services/lang.h"
#include "app/widgets/icons.h"
#include "app/widgets/navigator.h"

namespace norix::suppliers {

// Plain text is set before the content, so markup in a name shows as typed. Without a size or bold
// the inherited font stays.
QLabel* plainLabel(QWidget* parent, const QString& key, const QString& text, qreal points,
                   bool bold, std::optional<QColor> colour) {
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    if (!key.isEmpty()) l->setObjectName(key);
    if (points > 0 || bold) {
        QFont f = l->font();
        if (points > 0) f.setPointSizeF(AppTheme::textPoints(points));
        f.setBold(bold);
        l->setFont(f);
    }
    if (colour) l->setStyleSheet(QStringLiteral("color: %1;").arg(colour->name()));
    l->setText(text);
    return l;
}

namespace {
// Cuts the six characters of "-title": "portal-title" gives "portal", and a key without that
// ending is returned unchanged.
QString prefixOf(const QString& titleKey) {
    QString prefix = titleKey;
    if (prefix.endsWith(QStringLiteral("-title"))) prefix.chop(6);
    return prefix;
}
}  // namespace

PageBar::PageBar(QWidget* parent, const QString& title, const QString& titleKey)
    : norix::PageBar(parent, prefixOf(titleKey), title, titleKey) {}

}  // namespace norix::suppliers
