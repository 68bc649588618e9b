/*
 * Edits the texts of one supplier, new or existing, and sends them to the back-end. state_.texts
 * holds one string for each entry of kSupplierFields, at the same index: the constructor fills it,
 * the inputs write every edit back, and save() builds the request from it. As the texts live there
 * and not in the widgets, buildView() can replace the page without losing what was typed. An
 * accepted save closes the form with true, on which the supplier's page reloads.
 */
#include "app/screens/suppliers/supplier_form_screen.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/screens/suppliers/supplier_views.h"
#include "app/services/app_theme.h"
#include "app/services/failure_text.h"
#include "app/services/lang.h"
#include "app/services/purchasing/suppliers_api.h"
#include "app/services/tasks.h"
#include "app/widgets/navigator.h"
#include "app/widgets/toast.h"

namespace norix {

namespace {
QString T(const char* text) {
    return norix::tr(QString::fromUtf8(text));
}
}  // namespace

// Without a record the form adds a supplier, with one it edits that supplier. A field missing from
// the record still gets an empty string, which keeps the indexes in step, and the list must be
// full before buildView() reads it.
SupplierFormScreen::SupplierFormScreen(std::optional<Json> record, QWidget* parent)
    : QWidget(parent), record_(std::move(record)) {
    setObjectName(QStringLiteral("SupplierFormScreen"));
    for (const SupplierField& f : kSupplierFields)
        state_.texts << (record_ && isPresent(*record_, f.key) ? toText(*record_, f.key)
                                                               : QString());
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    buildView();
}

void SupplierFormScreen::buildView() {
    // The old page is deleted later, so its names are cleared now; otherwise save() could find the
    // old button by its key instead of the new one.
    if (page_) {
        page_->hide();
        page_->setObjectName(QString());
        for (QWidget* w : page_->findChildren<QWidget*>()) w->setObjectName(QString());
        page_->deleteLater();
    }
    page_ = new QWidget(this);
    page_->setObjectName(QStringLiteral("supplier-form"));
    column_->addWidget(page_);
    auto* col = new QVBoxLayout(page_);
    col->setContentsMargins(0, 0, 0, 0);
    col->addWidget(new suppliers::PageBar(
        page_, record_ ? T("Edit supplier / distributor") : T("Add supplier / distributor"),
        QStringLiteral("supplier-form-title")));

    auto* scroll = new QScrollArea(page_);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* inner = new QWidget();
    auto* form = new QVBoxLayout(inner);
    form->setContentsMargins(24, 8, 24, 24);
    form->addWidget(suppliers::plainLabel(
        inner, QStringLiteral("supplier-form-note"),
        T("Every field is optional. Save what you know now and complete the rest later."),
        AppTheme::kBodyPoints * 0.9, false, AppTheme::muted()));
    auto* grid = new QFormLayout();
    grid->setLabelAlignment(Qt::AlignLeft);
    for (std::size_t i = 0; i < kSupplierFields.size(); ++i) {
        const SupplierField& f = kSupplierFields[i];
        const auto at = static_cast<qsizetype>(i);
        const QString key = QStringLiteral("f-") + QString::fromLatin1(f.key);
        QWidget* input = nullptr;
        if (QLatin1String(f.key) == QLatin1String("notes")) {
            auto* notes = new QPlainTextEdit(inner);
            // Filled before the handler is connected, so setting the first text does not count as
            // an edit.
            notes->setPlainText(state_.texts[at]);
            // Tab moves on to the next input instead of putting a tab into the notes.
            notes->setTabChangesFocus(true);
            // Room for about three lines: with a line spacing of 18 the height is 18 * 3 + 16 =
            // 70.
            notes->setFixedHeight(notes->fontMetrics().lineSpacing() * 3 + 16);
            connect(notes, &QPlainTextEdit::textChanged, this,
                    [this, notes, at] { state_.texts[at] = notes->toPlainText(); });
            input = notes;
        } else {
            auto* line = new QLineEdit(inner);
            line->setText(state_.texts[at]);
            connect(line, &QLineEdit::textChanged, this,
                    [this, at](const QString& t) { state_.texts[at] = t; });
            input = line;
        }
        input->setObjectName(key);
        grid->addRow(suppliers::plainLabel(inner, {}, T(f.label)), input);
    }
    form->addLayout(grid);
    auto* saveButton = new QPushButton(T("Save"), inner);
    saveButton->setObjectName(QStringLiteral("save-supplier"));
    // A rebuild during a save must not offer the button again.
    saveButton->setEnabled(!state_.busy);
    saveButton->setDefault(true);
    connect(saveButton, &QPushButton::clicked, this,
            [this] { startDetached(save(), QStringLiteral("supplier save")); });
    form->addWidget(saveButton, 0, Qt::AlignRight);
    form->addStretch(1);
    scroll->setWidget(inner);
    col->addWidget(scroll, 1);
}

// The busy flag is set before the wait, so a second press returns at once and the supplier is not
// sent twice. After a failure the flag is cleared and the texts stay, ready for another try.
QCoro::Task<> SupplierFormScreen::save() {
    if (state_.busy) co_return;
    state_.busy = true;
    if (auto* b = findChild<QPushButton*>(QStringLiteral("save-supplier"))) b->setEnabled(false);
    // Stays empty for a new supplier; that is how the call tells adding from editing.
    std::optional<qint64> id;
    if (record_) id = toInt(*record_, "id");
    auto alive = stillShown(this);
    std::optional<QString> failure;
    try {
        co_await SuppliersApi::save(id, supplierBody(state_.texts));
    } catch (const std::exception& e) {
        failure = failureText(e, FailureFallback::noConnection(), FallbackFor::NoConnection);
    }
    // The form may have been left during the wait, and everything below touches its members.
    if (!alive) co_return;
    if (!failure) {
        // Busy stays set: the form is leaving.
        if (Navigator* n = Navigator::of(this)) n->pop(QVariant(true));
        co_return;
    }
    state_.busy = false;
    if (auto* b = findChild<QPushButton*>(QStringLiteral("save-supplier"))) b->setEnabled(true);
    toast(this, *failure, true);
}

}  // namespace norix
