/*
 * Turns exceptions and answers into text or results a screen can use, and binds a refresh action
 * to a view.
 */
#include "app/screens/staff/staff_parts.h"

#include <QAction>
#include <QWidget>
#include <utility>

#include "app/services/api_service.h"
#include "app/services/failure_text.h"
#include "app/services/lang.h"

namespace norix::staff {

QString failureText(const std::exception& e) {
    return norix::failureText(e, FailureFallback::noConnection());
}

bool refused(const std::exception& e) {
    return dynamic_cast<const ApiException*>(&e) != nullptr;
}

QCoro::Task<Json> accepted(QCoro::Task<Json> request) {
    try {
        co_return co_await std::move(request);
    } catch (const ApiException& e) {
        // An ApiException can also carry a success status: 204 gives an empty object here, while
        // 422 is thrown on to the caller.
        if (e.status() >= 200 && e.status() <= 299) co_return Json::object();
        throw;
    }
}

// A missing, non-string or empty message gives the fallback.
QString messageOr(const Json& answer, const QString& fallback) {
    const Json& message = field(answer, "message");
    if (message.is_string() && !message.get<std::string>().empty()) return toText(message);
    return fallback;
}

void addRefreshKey(QWidget* view, std::function<void()> refresh) {
    // The view owns the action, so the shortcut goes when the view does.
    auto* action = new QAction(view);
    action->setShortcut(QKeySequence(Qt::Key_F5));
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(action, &QAction::triggered, view,
                     [refresh = std::move(refresh)] { refresh(); });
    view->addAction(action);
}

}  // namespace norix::staff
