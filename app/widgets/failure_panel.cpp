/*
 * Builds the panel in one call: a muted label and a retry button in one column, with equal
 * stretches above and below that keep the pair at mid-height. The colours are read once, while
 * building, so an existing panel keeps them after a theme change.
 */
#include "app/widgets/failure_panel.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>
#include <utility>

#include "app/services/app_theme.h"
#include "app/services/lang.h"

namespace norix {

// With prefix "orders" the children are named "orders-error" and "orders-retry". `retry` must hold
// a function, as calling an empty std::function throws.
QWidget* failurePanel(QWidget* parent, const QString& prefix, const QString& text,
                      std::function<void()> retry) {
    auto* panel = new QWidget(parent);
    auto* col = new QVBoxLayout(panel);
    col->addStretch(1);
    auto* label = new QLabel(panel);
    label->setObjectName(prefix + QStringLiteral("-error"));
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::muted().name()));
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    col->addWidget(label);
    auto* again = new QPushButton(norix::tr(QStringLiteral("Try again")), panel);
    again->setObjectName(prefix + QStringLiteral("-retry"));
    again->setMinimumHeight(40);
    again->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: none; "
                       "border-radius: 8px; padding: 8px 18px; font-weight: bold; }"
                       "QPushButton:disabled { background: %3; color: %4; }")
            .arg(AppTheme::primary().name(), AppTheme::onPrimary().name(),
                 AppTheme::border().name(QColor::HexArgb), AppTheme::muted().name()));
    // The panel is the context object, so the connection and the moved `retry` last no longer than
    // the panel.
    QObject::connect(again, &QPushButton::clicked, panel,
                     [retry = std::move(retry)] { retry(); });
    col->addWidget(again, 0, Qt::AlignCenter);
    col->addStretch(1);
    return panel;
}

}  // namespace norix
