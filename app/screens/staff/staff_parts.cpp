#include "app/screens/staff/staff_parts.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <utility>

#include "app/services/api_service.h"
#include "app/services/app_theme.h"
#include "app/services/lang.h"

namespace norix::staff {

QString failureText(const std::exception& e) {
    if (const auto* api = dynamic_cast<const ApiException*>(&e)) return api->message();
    return norix::tr(QStringLiteral("No connection"));
}

bool refused(const std::exception& e) {
    return dynamic_cast<const ApiException*>(&e) != nullptr;
}

QCoro::Task<Json> accepted(QCoro::Task<Json> request) {
    try {
        co_return co_await std::move(request);
    } catch (const ApiException& e) {
        if (e.status() >= 200 && e.status() <= 299) co_return Json::object();
        throw;
    }
}

QString messageOr(const Json& answer, const QString& fallback) {
    const Json& message = field(answer, "message");
    if (message.is_string() && !message.get<std::string>().empty()) return toText(message);
    return fallback;
}

QWidget* failurePanel(QWidget* parent, const QString& prefix, const QString& text,
                      std::function<void()> retry) {
    auto* panel = new QWidget(parent);
    panel->setObjectName(prefix);
    auto* col = new QVBoxLayout(panel);
    col->addStretch(1);
    auto* label = new QLabel(text, panel);
    label->setObjectName(prefix + QStringLiteral("-error"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, AppTheme::muted());
    label->setPalette(pal);
    col->addWidget(label);
    auto* again = new QPushButton(norix::tr(QStringLiteral("Try again")), panel);
    again->setObjectName(prefix + QStringLiteral("-retry"));
    QObject::connect(again, &QPushButton::clicked, panel, [retry = std::move(retry)] { retry(); });
    col->addWidget(again, 0, Qt::AlignCenter);
    col->addStretch(1);
    return panel;
}

void addRefreshKey(QWidget* view, std::function<void()> refresh) {
    auto* action = new QAction(view);
    action->setShortcut(QKeySequence(Qt::Key_F5));
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(action, &QAction::triggered, view,
                     [refresh = std::move(refresh)] { refresh(); });
    view->addAction(action);
}

}  // namespace norix::staff
