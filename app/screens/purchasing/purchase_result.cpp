/*
 * Tells the user how a purchase ended, choosing between two forms from the reply. When stock was
 * added and the reply has no warnings, a message bar names the order and what is owed, and the
 * coroutine ends without waiting. Otherwise a dialog is built and the coroutine stays suspended
 * until it closes. Both forms need a window, so with none found nothing is shown.
 */
#include "app/screens/purchasing/purchase_result.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

#include "app/services/formats.h"
#include "app/services/lang.h"
#include "app/widgets/dialogs.h"
#include "app/widgets/message_bar.h"
#include "app/widgets/outcome_report.h"

namespace norix {

namespace {

QStringList warningsOf(const Json& reply) {
    QStringList out;
    for (const Json& w : listOf(reply, "warnings")) out << toText(w);
    return out;
}

}  // namespace

// An amount above zero is written out as a debt; zero or less reads as paid in full. With owed at
// 5000 the text ends in "We owe: " and the formatted amount.
QString purchaseResultText(const Json& reply) {
    QString text = toText(reply, "po_no") + QStringLiteral(" · ") +
                   norix::tr(QStringLiteral("Stock updated")) + QStringLiteral(". ");
    const double owed = toNum(reply, "owed");
    if (owed > 0)
        text += norix::tr(QStringLiteral("We owe")) + QStringLiteral(": ") + tsh(Json(owed));
    else
        text += norix::tr(QStringLiteral("Paid in full"));
    return text;
}

// Both parameters are taken by value, so they live in the coroutine's frame while the dialog is
// open. The QPointer turns null if the view is destroyed before the window is looked up.
QCoro::Task<> showPurchaseResult(QPointer<QWidget> view, Json reply) {
    QWidget* window = OutcomeReport(view.data()).window();
    if (!window) co_return;
    const QStringList warnings = warningsOf(reply);
    const bool added = isTrue(reply, "stock_added");
    if (added && warnings.isEmpty()) {
        MessageBarHost::showFor(window, purchaseResultText(reply));
        co_return;
    }
    auto* dialog = new QDialog(window);
    dialog->setObjectName(QStringLiteral("purchase-result"));
    const QString title = toText(reply, "po_no");
    dialog->setWindowTitle(title);
    dialog->setMinimumWidth(360);
    auto* col = new QVBoxLayout(dialog);
    col->setContentsMargins(24, 20, 24, 16);
    col->setSpacing(12);
    auto* heading = new QLabel(dialog);
    heading->setObjectName(QStringLiteral("purchase-result-title"));
    heading->setTextFormat(Qt::PlainText);
    heading->setText(title);
    QFont f = heading->font();
    f.setPointSizeF(f.pointSizeF() * 1.3);
    f.setWeight(QFont::DemiBold);
    heading->setFont(f);
    col->addWidget(heading);
    auto* message = new QLabel(dialog);
    message->setObjectName(QStringLiteral("purchase-result-message"));
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    // Warnings are joined into this text only when stock was added; a purchase that waits for
    // approval shows the approval sentence alone.
    message->setText(added ? norix::tr(QStringLiteral("Stock updated")) + QStringLiteral(".\n") +
                                 warnings.join(QLatin1Char(' '))
                           : norix::tr(QStringLiteral(
                                 "You can record this purchase, but it will wait for approval "
                                 "before the stock is added.")));
    col->addWidget(message);
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    auto* ok = new QPushButton(norix::tr(QStringLiteral("OK")), dialog);
    ok->setObjectName(QStringLiteral("purchase-result-ok"));
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    row->addWidget(ok);
    col->addLayout(row);
    QCoro::Task<int> closing = awaitDialog(dialog);
    co_await std::move(closing);
}

}  // namespace norix
