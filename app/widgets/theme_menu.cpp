#include "app/widgets/theme_menu.h"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QtMath>

#include "app/services/app_theme.h"
#include "app/services/display_prefs.h"
#include "app/services/lang.h"
#include "app/services/tasks.h"

namespace norix {

namespace {

constexpr int kMenuIconSize = 20;

struct Entry {
    const char* value;
    const char* label;
};
constexpr Entry kEntries[] = {{"light", "Light"}, {"dark", "Dark"}, {"auto", "Auto"}};

void drawSun(QPainter& p, qreal s) {
    const QPointF c(s / 2, s / 2);
    p.drawEllipse(c, s * 0.2, s * 0.2);
    QPen rays = p.pen();
    rays.setWidthF(s * 0.08);
    rays.setCapStyle(Qt::RoundCap);
    p.setPen(rays);
    for (int i = 0; i < 8; ++i) {
        const qreal a = i * M_PI / 4;
        const QPointF d(qCos(a), qSin(a));
        p.drawLine(c + d * s * 0.31, c + d * s * 0.42);
    }
}

void drawMoon(QPainter& p, qreal s) {
    QPainterPath disc;
    disc.addEllipse(QPointF(s * 0.48, s * 0.5), s * 0.36, s * 0.36);
    QPainterPath bite;
    bite.addEllipse(QPointF(s * 0.68, s * 0.36), s * 0.3, s * 0.3);
    p.setPen(Qt::NoPen);
    p.drawPath(disc.subtracted(bite));
}

void drawAuto(QPainter& p, qreal s) {
    const QRectF box(s * 0.12, s * 0.12, s * 0.76, s * 0.76);
    QPen ring = p.pen();
    ring.setWidthF(s * 0.08);
    p.setPen(ring);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(box);
    // Half the disc filled: light on one side, dark on the other.
    QPainterPath half;
    half.moveTo(box.center());
    half.arcTo(box, 90, 180);
    half.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(ring.color());
    p.drawPath(half);
}

}  // namespace

ThemeMenu::ThemeMenu(QWidget* parent) : QToolButton(parent) {
    setObjectName(kKey);
    setAutoRaise(true);
    // The menu is opened with popup(), never exec(): no nested event loop.
    connect(this, &QToolButton::clicked, this, &ThemeMenu::openMenu);
    // The preference picks the icon; the brightness and brand pick its colour.
    AppTheme::changes().listen(this, [this] { redraw(); });
    redraw();
}

QString ThemeMenu::iconFor(const QString& pref) {
    if (pref == AppTheme::kLight) return QStringLiteral("light_mode");
    if (pref == AppTheme::kDark) return QStringLiteral("dark_mode");
    return QStringLiteral("brightness_auto");
}

QIcon ThemeMenu::drawIcon(const QString& name, const QColor& colour, int size) {
    const qreal dpr = 2.0;
    QPixmap pm(QSize(size, size) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour, size * 0.08));
    p.setBrush(colour);
    if (name == QStringLiteral("light_mode"))
        drawSun(p, size);
    else if (name == QStringLiteral("dark_mode"))
        drawMoon(p, size);
    else
        drawAuto(p, size);
    p.end();
    return QIcon(pm);
}

void ThemeMenu::redraw() {
    const QString name = iconFor(AppTheme::pref().value());
    const int size = static_cast<int>(DisplayPrefs::iconSize().value());
    setProperty("iconName", name);
    setIcon(drawIcon(name, AppTheme::text(), size));
    setIconSize(QSize(size, size));
    setToolTip(norix::tr(QStringLiteral("Theme")));
    setAccessibleName(toolTip());
}

void ThemeMenu::openMenu() {
    if (menu_) menu_->deleteLater();
    menu_ = new QMenu(this);
    menu_->setObjectName(kMenuKey);
    menu_->setAttribute(Qt::WA_DeleteOnClose);
    const QString current = AppTheme::pref().value();
    QAction* initial = nullptr;
    for (const Entry& e : kEntries) {
        const QString value = QString::fromLatin1(e.value);
        QAction* a = menu_->addAction(drawIcon(iconFor(value), AppTheme::text(), kMenuIconSize),
                                      norix::tr(QString::fromLatin1(e.label)));
        a->setData(value);
        if (value == current) initial = a;
        connect(a, &QAction::triggered, this,
                [value] { startDetached(AppTheme::set(value), QStringLiteral("theme choice")); });
    }
    if (initial) menu_->setActiveAction(initial);
    menu_->popup(mapToGlobal(QPoint(0, height())), initial);
}

}  // namespace norix
