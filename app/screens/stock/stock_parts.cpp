#include "app/screens/stock/stock_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/services/api_errors.h"
#include "app/services/app_theme.h"
#include "app/services/lang.h"
#include "app/widgets/icons.h"

namespace norix::stock {

ShowWhenBuilt::~ShowWhenBuilt() {
    if (view_ && view_->parentWidget() && view_->parentWidget()->isVisible()) view_->show();
}

QColor red() {
    return {0xc6, 0x28, 0x28};
}
QColor green() {
    return {0x2e, 0x7d, 0x32};
}
QColor orange() {
    return {0xef, 0x6c, 0x00};
}
QColor amber() {
    return {0xff, 0xa0, 0x00};
}
QColor blue() {
    return {0x19, 0x76, 0xd2};
}

QWidget* appBar(QWidget* parent, const QString& prefix, const QString& title,
                QHBoxLayout** actions) {
    auto* bar = new QWidget(parent);
    bar->setObjectName(prefix + QStringLiteral("-bar"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 12, 12, 8);
    auto* label = plainLabel(bar, prefix + QStringLiteral("-title"), title);
    QFont f = label->font();
    f.setPointSizeF(f.pointSizeF() * 1.4);
    f.setBold(true);
    label->setFont(f);
    row->addWidget(label, 1);
    if (actions) *actions = row;
    return bar;
}

QPushButton* iconButton(QWidget* parent, const QString& key, const QString& iconName,
                        const QString& tooltip) {
    auto* b = new QPushButton(parent);
    b->setObjectName(key);
    b->setIcon(icon(iconName, 22, AppTheme::text()));
    b->setIconSize(QSize(22, 22));
    b->setToolTip(tooltip);
    b->setFlat(true);
    b->setFixedSize(40, 40);
    return b;
}

QLabel* plainLabel(QWidget* parent, const QString& key, const QString& text,
                   const QColor& colour) {
    auto* l = new QLabel(parent);
    l->setObjectName(key);
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    if (colour.isValid()) l->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
    return l;
}

QPushButton* primaryButton(QWidget* parent, const QString& key, const QString& text) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(key);
    b->setMinimumHeight(40);
    b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; "
                                    "border-radius: 8px; padding: 8px 18px; font-weight: bold; }"
                                    "QPushButton:disabled { background: %3; color: %4; }")
                         .arg(AppTheme::primary().name(), AppTheme::onPrimary().name(),
                              AppTheme::border().name(), AppTheme::muted().name()));
    return b;
}

QWidget* failurePanel(QWidget* parent, const QString& prefix, const QString& text,
                      std::function<void()> retry) {
    auto* panel = new QWidget(parent);
    auto* col = new QVBoxLayout(panel);
    col->addStretch(1);
    auto* label = plainLabel(panel, prefix + QStringLiteral("-error"), text, AppTheme::muted());
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    col->addWidget(label);
    auto* again = primaryButton(panel, prefix + QStringLiteral("-retry"),
                                norix::tr(QStringLiteral("Try again")));
    QObject::connect(again, &QPushButton::clicked, panel, [retry] { retry(); });
    col->addWidget(again, 0, Qt::AlignCenter);
    col->addStretch(1);
    return panel;
}

bool answered(const std::exception& e) {
    const auto* api = dynamic_cast<const ApiException*>(&e);
    return api && api->answered();
}

QString loadFailureText(const std::exception& e) {
    if (const auto* api = dynamic_cast<const ApiException*>(&e)) return api->message();
    return norix::tr(QStringLiteral("Could not load. Check the internet connection and try again."));
}

QString saveFailureText(const std::exception& e) {
    if (const auto* api = dynamic_cast<const ApiException*>(&e)) return api->message();
    return norix::tr(QStringLiteral("Could not save. Check the internet connection and try again."));
}

}  // namespace norix::stock
