/*
 * Lets the user pick one business and hands its tenant id back to the awaiting caller. It builds a
 * dialog with one button per entry of the list; a click writes that entry's id into a shared slot
 * and accepts the dialog. The coroutine waits for the dialog to close and reads the slot only on
 * acceptance, so dismissal gives an empty result.
 */
#include "app/screens/business_choice_dialog.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

#include "app/screens/login_screen.h"
#include "app/services/app_theme.h"
#include "app/services/lang.h"
#include "app/widgets/dialogs.h"
#include "app/widgets/shown_name.h"

namespace norix {

QCoro::Task<std::optional<qint64>> chooseBusinessDialog(QWidget* parent, Json businesses) {
    auto* dialog = new QDialog(parent);
    dialog->setObjectName(LoginScreen::kBusinessDialogKey);
    dialog->setWindowTitle(norix::tr(QStringLiteral("Choose a business")));
    dialog->setMinimumWidth(340);
    auto* col = new QVBoxLayout(dialog);
    col->setContentsMargins(24, 20, 24, 16);
    col->setSpacing(8);
    auto* title = new QLabel(dialog);
    title->setObjectName(QStringLiteral("business-choice-title"));
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    title->setText(dialog->windowTitle());
    QFont font;
    font.setPointSizeF(AppTheme::textPoints(15));
    font.setWeight(QFont::DemiBold);
    title->setFont(font);
    col->addWidget(title);
    // Held by the coroutine and by each button's lambda, so the slot stays valid for as long as
    // either can use it.
    auto chosen = std::make_shared<std::optional<qint64>>();
    for (const Json& entry : listOf(businesses)) {
        const qint64 tenant = toInt(entry, "tenant_id");
        // The business names are the server's and shown untranslated.
        const QString name = toText(entry, "name");
        auto* option = new QPushButton(dialog);
        showName(option, name);
        option->setObjectName(LoginScreen::kBusinessKeyPrefix + QString::number(tenant));
        option->setProperty("variant", QStringLiteral("text"));
        // Push buttons in a dialog are auto-default unless told otherwise, and Enter could then
        // pick a business by itself.
        option->setAutoDefault(false);
        option->setStyleSheet(QStringLiteral("QPushButton { text-align: left; }"));
        QObject::connect(option, &QPushButton::clicked, dialog, [dialog, chosen, tenant] {
            *chosen = tenant;
            dialog->accept();
        });
        col->addWidget(option);
    }
    QCoro::Task<int> closing = awaitDialog(dialog);
    const int result = co_await std::move(closing);
    if (result != QDialog::Accepted) co_return std::nullopt;
    const std::optional<qint64> out = *chosen;
    co_return out;
}

}  // namespace norix
