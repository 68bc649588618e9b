#include "app/screens/purchasing/restock_product.h"

#include <QPointer>
#include <memory>

#include "app/screens/purchasing/purchase_result.h"
#include "app/screens/purchasing/quick_purchase_screen.h"
#include "app/screens/purchasing/restock_sheet.h"
#include "app/widgets/dialogs.h"
#include "app/widgets/navigator.h"

namespace norix {

QCoro::Task<bool> restockProduct(QWidget* context, Json product) {
    QPointer<QWidget> caller = context;
    const Json id = field(product, "id");
    auto* sheet = new RestockSheet(context, std::move(product));
    sheet->setHeightFraction(std::nullopt);
    auto outcome = std::make_shared<RestockSheet::Outcome>(RestockSheet::Outcome::Dismissed);
    auto reply = std::make_shared<Json>();
    QPointer<RestockSheet> guard = sheet;
    std::function<void(int)> read = [guard, outcome, reply](int) {
        if (!guard) return;
        *outcome = guard->outcome();
        *reply = guard->reply();
    };
    QCoro::Task<int> closing = awaitDialog(sheet, std::move(read));
    co_await std::move(closing);

    if (*outcome == RestockSheet::Outcome::Saved) {
        // Shown also when the calling screen went meanwhile: the purchase
        // is booked, and the user must know.
        QCoro::Task<> shown = showPurchaseResult(caller, *reply);
        co_await std::move(shown);
        co_return true;
    }
    if (*outcome == RestockSheet::Outcome::More && caller) {
        Navigator* nav = Navigator::of(caller);
        if (!nav) nav = Navigator::current();
        if (!nav) co_return false;
        QuickPurchaseArgs args;
        if (id.is_number_integer()) args.productId = id.get<qint64>();
        const Route route = nav->push(new QuickPurchaseScreen(std::move(args)));
        QCoro::Task<QVariant> done = route.result();
        const QVariant result = co_await std::move(done);
        co_return result.isValid() && result.toBool();
    }
    co_return false;
}

}  // namespace norix
