// The record purchase screen's dialog for a product the shop does not list
// yet: its name and unit, added as a new line.
#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

#include "app/screens/purchasing/purchasing_views.h"
#include "app/screens/purchasing/quick_purchase_screen.h"
#include "app/services/lang.h"
#include "app/widgets/button_roles.h"
#include "app/widgets/dialogs.h"

namespace norix {

// Asks for a name and unit in a dialog, waits for it to close, and adds the line if Add was
// chosen. The screen can be destroyed during that wait.
QCoro::Task<> QuickPurchaseScreen::newProduct() {
    // The units offered come from the terms, so the dialog can't open before those are there, nor
    // during a save.
    if (state_->saving || !state_->terms) co_return;
    QPointer<QuickPurchaseScreen> alive(this);
    const Json units = listOf(state_->terms->options, "units");

    auto* dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("new-product-dialog"));
    dialog->setWindowTitle(norix::tr(QStringLiteral("New product")));
    dialog->setMinimumWidth(360);
    auto* col = new QVBoxLayout(dialog);
    col->setContentsMargins(24, 20, 24, 16);
    col->setSpacing(10);
    QLabel* heading = purchasing::label(dialog, QStringLiteral("new-product-title"),
                                        norix::tr(QStringLiteral("New product")), false);
    QFont f = heading->font();
    f.setPointSizeF(f.pointSizeF() * 1.3);
    f.setWeight(QFont::DemiBold);
    heading->setFont(f);
    col->addWidget(heading);
    auto* name = new QLineEdit(dialog);
    name->setObjectName(QStringLiteral("new-product-name"));
    name->setPlaceholderText(norix::tr(QStringLiteral("New product name")));
    // The search text becomes the first suggestion for the name, so a product just looked up in
    // vain need not be typed again.
    name->setText(state_->search);
    col->addWidget(name);
    auto* unit = new QComboBox(dialog);
    unit->setObjectName(QStringLiteral("new-product-unit"));
    unit->setToolTip(norix::tr(QStringLiteral("Unit")));
    for (const Json& u : units) {
        const Json& id = field(u, "id");
        // Units without a whole-number id are left out, so whichever entry is chosen carries an
        // id.
        if (id.is_number_integer()) unit->addItem(toText(u, "name"), QVariant(id.get<qint64>()));
    }
    // The first unit is preselected. With none to offer the box is hidden, its index stays -1, and
    // the product is added without a unit.
    unit->setCurrentIndex(unit->count() > 0 ? 0 : -1);
    unit->setVisible(unit->count() > 0);
    col->addWidget(unit);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* cancel = new QPushButton(norix::tr(QStringLiteral("Cancel")), dialog);
    setButtonRole(cancel, ButtonRole::Quiet);
    cancel->setObjectName(QStringLiteral("new-product-cancel"));
    // Together with the default set on Add, this makes Return in the name field accept the dialog
    // instead of cancelling it.
    cancel->setAutoDefault(false);
    auto* add = new QPushButton(norix::tr(QStringLiteral("Add")), dialog);
    add->setObjectName(QStringLiteral("new-product-add"));
    add->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(add);
    col->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    connect(add, &QPushButton::clicked, dialog, &QDialog::accept);
    name->setFocus();

    struct Typed {
        QString name;
        std::optional<qint64> unitId;
    };
    // Shared between the callback and this coroutine. The fields are copied into it, so the code
    // after the wait depends on no widget of the dialog.
    auto typed = std::make_shared<Typed>();
    QPointer<QLineEdit> nameField = name;
    QPointer<QComboBox> unitField = unit;
    // Guarded pointers, because the fields belong to the dialog and may be gone before the
    // callback is. A missing unit leaves unitId empty, not zero.
    std::function<void(int)> read = [typed, nameField, unitField](int) {
        if (nameField) typed->name = nameField->text();
        if (unitField && unitField->currentIndex() >= 0)
            typed->unitId = unitField->currentData().toLongLong();
    };
    QCoro::Task<int> closing = awaitDialog(dialog, std::move(read));
    const int result = co_await std::move(closing);
    // The screen is checked first, since state_ belongs to it. Cancelling, or closing the dialog
    // another way, adds nothing.
    if (!alive || result != QDialog::Accepted) co_return;
    state_->addNewProduct(typed->name, typed->unitId);
}

}  // namespace norix
