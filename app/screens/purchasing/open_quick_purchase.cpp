/*
 * Shows a purchase screen on the navigator around the context widget, or on the current one, and
 * waits until its route closes.
 */
#include "app/screens/purchasing/open_quick_purchase.h"

#include <QVariant>

#include "app/screens/placeholder_screens.h"
#include "app/widgets/navigator.h"

namespace norix {

QCoro::Task<bool> openQuickPurchase(QWidget* context, QuickPurchaseArgs args) {
    Q_UNUSED(args);
    Navigator* nav = context ? Navigator::of(context) : nullptr;
    if (!nav) nav = Navigator::current();
    if (!nav) co_return false;
    const Route route = nav->push(new QuickPurchaseScreen());
    QCoro::Task<QVariant> closing = route.result();
    const QVariant result = co_await std::move(closing);
    // A string or number result can also convert to true, so the type is checked first.
    co_return result.metaType() == QMetaType::fromType<bool>() && result.toBool();
}

}  // namespace norix
