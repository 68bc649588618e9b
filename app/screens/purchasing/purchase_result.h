// What a quick purchase's reply tells the user, for the record purchase
// screen and the restock sheet alike. It is shown on the window that holds
// the view, or on the main window when the view has gone meanwhile: an
// accepted purchase is always announced.
//
// Element keys: "purchase-result" (the dialog), "purchase-result-message",
// "purchase-result-ok".
#pragma once

#include <qcoro/qcorotask.h>

#include <QPointer>
#include <QString>

#include "app/services/json.h"

class QWidget;

namespace norix {

// The message bar text of a reply that added stock without warnings.
QString purchaseResultText(const Json& reply);

// Done once the message bar is up or the dialog has been closed.
QCoro::Task<> showPurchaseResult(QPointer<QWidget> view, Json reply);

}  // namespace norix
