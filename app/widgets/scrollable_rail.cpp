#include "app/widgets/scrollable_rail.h"

#include <QPainter>
#include <QPixmap>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/services/app_theme.h"

namespace norix {

namespace {

constexpr int kRailWidth = 124;
constexpr int kIconSize = 24;

QString css(const QColor& c) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(c.alpha());
}

// The icon drawn in one colour, keeping its shape (its alpha).
QIcon tinted(const QIcon& icon, const QColor& colour, qreal dpr) {
    if (icon.isNull()) return icon;
    QPixmap pm = icon.pixmap(QSize(kIconSize, kIconSize), dpr);
    QPainter p(&pm);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(pm.rect(), colour);
    p.end();
    return QIcon(pm);
}

}  // namespace

ScrollableRail::ScrollableRail(int selectedIndex, std::function<void(int)> onDestinationSelected,
                               QList<RailDestination> destinations, QWidget* trailing,
                               QColor backgroundColor, QColor selectedIconTheme, QWidget* parent)
    : QWidget(parent),
      selectedIndex_(selectedIndex),
      onDestinationSelected_(std::move(onDestinationSelected)),
      destinations_(std::move(destinations)),
      selectedColour_(selectedIconTheme) {
    setObjectName(kRailKey);
    setAttribute(Qt::WA_StyledBackground, true);
    // The rail, the scroll view and its viewport are one surface.
    setStyleSheet(QStringLiteral("#%1, #%1 QScrollArea, #%1 QScrollArea > QWidget > QWidget "
                                 "{ background-color: %2; border: none; }")
                      .arg(kRailKey, css(backgroundColor)));

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(kRailKey + QStringLiteral("-scroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Resizable content is laid out at its natural height but never lower
    // than the view, so few destinations leave free space above the
    // trailing view and many scroll.
    scroll_->setWidgetResizable(true);

    auto* content = new QWidget;
    content->setObjectName(kRailKey + QStringLiteral("-content"));
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(8, 8, 8, 8);
    col->setSpacing(4);
    for (int i = 0; i < destinations_.size(); ++i) {
        auto* b = new QToolButton(content);
        b->setObjectName(kDestinationKeyPrefix + QString::number(i));
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setText(destinations_[i].label);
        b->setAccessibleName(destinations_[i].label);
        b->setIconSize(QSize(kIconSize, kIconSize));
        b->setCheckable(true);
        b->setAutoRaise(true);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(b, &QToolButton::clicked, this, [this, i] {
            // The rail shows the shell's choice, not the click's.
            refreshSelection();
            if (auto action = onDestinationSelected_) action(i);
        });
        col->addWidget(b);
        buttons_.append(b);
    }
    col->addStretch(1);
    if (trailing) {
        trailing->setParent(content);
        col->addWidget(trailing, 0, Qt::AlignHCenter);
    }
    scroll_->setWidget(content);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll_);
    setFixedWidth(kRailWidth);
    refreshSelection();
}

void ScrollableRail::setSelectedIndex(int index) {
    selectedIndex_ = index;
    refreshSelection();
}

QToolButton* ScrollableRail::destinationButton(int index) const {
    return index >= 0 && index < buttons_.size() ? buttons_[index] : nullptr;
}

void ScrollableRail::refreshSelection() {
    const QColor normal = AppTheme::text();
    for (int i = 0; i < buttons_.size(); ++i) {
        QToolButton* b = buttons_[i];
        const bool selected = i == selectedIndex_;
        b->setChecked(selected);
        const RailDestination& d = destinations_[i];
        const QIcon& base = selected && !d.selectedIcon.isNull() ? d.selectedIcon : d.icon;
        b->setIcon(selected ? tinted(base, selectedColour_, devicePixelRatioF()) : base);
        b->setStyleSheet(
            QStringLiteral("QToolButton { color: %1; font-weight: %2; }")
                .arg(css(normal), selected ? QStringLiteral("600") : QStringLiteral("400")));
    }
}

}  // namespace norix
