/*
 * Adds suppliers from a spreadsheet file in two steps. check() lets the user choose a file and
 * fetches a preview of what it would do; save() then confirms that preview by its token. Both set
 * state_.busy, rebuild, wait, and rebuild again with the result or an error. confirmed_ is a
 * shared flag made new for each preview, so an import is told once even if its answer comes late,
 * after a retry or after the screen was left.
 */
#include "app/screens/suppliers/supplier_import_screen.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/services/app_theme.h"
#include "app/services/lang.h"
#include "app/services/purchasing/supplier_calls.h"
#include "app/services/purchasing/suppliers_api.h"
#include "app/services/tasks.h"
#include "app/widgets/busy_indicator.h"
#include "app/widgets/icons.h"
#include "app/widgets/navigator.h"
#include "app/widgets/outcome_report.h"
#include "platform/file_selector.h"
#include "platform/registry.h"

namespace norix {

using suppliers::plainLabel;

namespace {

QString T(const char* text) {
    return norix::tr(QString::fromUtf8(text));
}

// The first byte is the alpha value, which fromRgba() reads; FF makes both colours opaque.
constexpr QRgb kAmber = 0xFFB45309;
constexpr QRgb kRed = 0xFFDC2626;

QString offlineText() {
    return T("No connection. Try again when you are online.");
}

}  // namespace

SupplierImportScreen::SupplierImportScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("SupplierImportScreen"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    buildView();
}

// Turns the preview into list rows without touching the screen. Keys come from the position in
// each list, so the first supplier is "import-supplier-0". A supplier with 3 products that is
// already known shows "3 products" and the note "existing".
ImportPreviewRows SupplierImportScreen::previewRows(const Json& preview) {
    ImportPreviewRows rows;
    const Json& suppliers = listOf(preview, "suppliers");
    rows.suppliers.reserve(suppliers.size());
    int i = 0;
    for (const Json& s : suppliers) {
        ListRow row;
        row.key = QStringLiteral("import-supplier-") + QString::number(i++);
        row.title = toText(s, "name");
        row.subtitle = toText(s, "products") + QLatin1Char(' ') + T("products");
        row.trailingNote = isTrue(s, "exists") ? T("existing") : T("new");
        row.compact = true;
        rows.suppliers.push_back(std::move(row));
    }
    const Json& problems = listOf(preview, "problems");
    rows.problems.reserve(problems.size());
    // Problems are counted from zero again, so their keys start at "problem-0".
    i = 0;
    for (const Json& p : problems) {
        ListRow row;
        row.key = QStringLiteral("problem-") + QString::number(i++);
        // The row number is the one given in the preview, not the position in this list: the first
        // problem can well read "Row 7: ...".
        row.title = T("Row") + QLatin1Char(' ') + toText(p, "row") + QStringLiteral(": ") +
                    toText(p, "message");
        row.compact = true;
        row.plainTitle = true;
        rows.problems.push_back(std::move(row));
    }
    return rows;
}

// Draws from state_ alone: file button and messages at the top, and below them the summary, the
// lists and the confirm button once there is a preview.
void SupplierImportScreen::buildView() {
    // Deleted later because the rebuild can start inside a click on one of the page's own buttons.
    // Its names are cleared so that the element keys lead only to the new page.
    if (page_) {
        page_->hide();
        page_->setObjectName(QString());
        for (QWidget* w : page_->findChildren<QWidget*>()) w->setObjectName(QString());
        page_->deleteLater();
    }
    page_ = new QWidget(this);
    page_->setObjectName(QStringLiteral("supplier-import"));
    column_->addWidget(page_);
    auto* col = new QVBoxLayout(page_);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(6);
    col->addWidget(new suppliers::PageBar(page_, T("Bulk add suppliers from a file"),
                                          QStringLiteral("import-title")));
    auto* top = new QVBoxLayout;
    top->setContentsMargins(16, 0, 16, 0);
    top->setSpacing(8);
    top->addWidget(plainLabel(
        page_, QStringLiteral("import-explanation"),
        T("One row per product. Put the supplier's details on the row. A supplier listed on many "
          "rows is added once, and each row links that supplier to the product (matched by SKU, "
          "then by name). Existing suppliers only get blank details filled in. Nothing is saved "
          "until you confirm."),
        AppTheme::kBodyPoints * 0.9, false, AppTheme::muted()));
    auto* choose = new QPushButton(T("Excel or CSV file"), page_);
    choose->setObjectName(QStringLiteral("choose-file"));
    choose->setIcon(norix::icon(QStringLiteral("attach_file"), 20, AppTheme::onPrimary()));
    choose->setEnabled(!state_.busy);
    choose->setMinimumHeight(38);
    connect(choose, &QPushButton::clicked, this,
            [this] { startDetached(check(), QStringLiteral("import preview")); });
    top->addWidget(choose, 0, Qt::AlignLeft);
    if (state_.busy) {
        auto* busy = new BusyIndicator(page_);
        busy->setObjectName(QStringLiteral("import-busy"));
        busy->setColor(AppTheme::primary());
        top->addWidget(busy, 0, Qt::AlignLeft);
    }
    if (state_.error)
        top->addWidget(plainLabel(page_, QStringLiteral("import-error"), *state_.error, 0, false,
                                  QColor::fromRgba(kRed)));
    col->addLayout(top);

    // Ends here without a preview, so the confirm button cannot exist before a file has been
    // checked.
    if (!state_.preview) {
        col->addStretch(1);
        return;
    }
    const Json& preview = *state_.preview;
    auto* summary = new QFrame(page_);
    summary->setObjectName(QStringLiteral("import-summary"));
    summary->setStyleSheet(
        QStringLiteral("#import-summary { background: %1; border: 1px solid "
                       "%2; border-radius: 10px; }")
            .arg(AppTheme::panel().name(), AppTheme::border().name(QColor::HexArgb)));
    auto* grid = new QHBoxLayout(summary);
    grid->setContentsMargins(16, 10, 16, 10);
    grid->setSpacing(24);
    grid->addWidget(plainLabel(summary, QStringLiteral("import-rows"),
                               toText(preview, "rows") + QLatin1Char(' ') + T("rows"), 0, true));
    grid->addWidget(
        plainLabel(summary, QStringLiteral("new-suppliers"),
                   T("New suppliers") + QStringLiteral(": ") + toText(preview, "new_suppliers")));
    grid->addWidget(plainLabel(summary, QStringLiteral("existing-suppliers"),
                               T("Existing (blanks filled)") + QStringLiteral(": ") +
                                   toText(preview, "existing_suppliers")));
    grid->addWidget(
        plainLabel(summary, QStringLiteral("new-links"),
                   T("New product links") + QStringLiteral(": ") + toText(preview, "new_links")));
    // Counted from the list itself, so it agrees with the number of rows shown under the skipped
    // heading.
    grid->addWidget(plainLabel(summary, QStringLiteral("problem-rows"),
                               T("Rows with a problem") + QStringLiteral(": ") +
                                   QString::number(listOf(preview, "problems").size())));
    // Keeps each count on one line; the stretch after them takes up the spare width.
    for (QLabel* l : summary->findChildren<QLabel*>()) l->setWordWrap(false);
    grid->addStretch(1);
    auto* summaryRow = new QHBoxLayout;
    summaryRow->setContentsMargins(16, 4, 16, 0);
    summaryRow->addWidget(summary, 1);
    col->addLayout(summaryRow);

    ImportPreviewRows rows = previewRows(preview);
    auto* lists = new QHBoxLayout;
    lists->setContentsMargins(0, 0, 0, 0);
    auto* supplierList = new RowList(page_, QStringLiteral("import-suppliers"));
    supplierList->setRows(std::move(rows.suppliers));
    lists->addWidget(supplierList, 3);
    // Only with problems is the width shared, 3 to 2: of 1000 pixels the suppliers get about 600
    // and the problems about 400. Otherwise the suppliers take all of it.
    if (!rows.problems.empty()) {
        auto* side = new QVBoxLayout;
        auto* heading =
            plainLabel(page_, QStringLiteral("import-skipped"), T("These rows will be skipped"), 0,
                       true, QColor::fromRgba(kAmber));
        heading->setContentsMargins(16, 6, 16, 0);
        side->addWidget(heading);
        auto* problemList = new RowList(page_, QStringLiteral("import-problems"));
        QFont small = problemList->font();
        small.setPointSizeF(AppTheme::textPoints(AppTheme::kBodyPoints * 0.9));
        problemList->setFont(small);
        problemList->setRows(std::move(rows.problems));
        side->addWidget(problemList, 1);
        lists->addLayout(side, 2);
    }
    col->addLayout(lists, 1);
    auto* confirm = new QPushButton(T("Save to suppliers"), page_);
    confirm->setObjectName(QStringLiteral("confirm-import"));
    // The preview stays on show while save() runs, so the button is still there and has to be
    // disabled.
    confirm->setEnabled(!state_.busy);
    confirm->setDefault(true);
    confirm->setMinimumHeight(40);
    connect(confirm, &QPushButton::clicked, this,
            [this] { startDetached(save(), QStringLiteral("import confirm")); });
    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(16, 0, 16, 12);
    bottom->addStretch(1);
    bottom->addWidget(confirm);
    col->addLayout(bottom);
}

// Gives the chosen path, or nothing, on which check() leaves the screen as it was.
QCoro::Task<std::optional<QString>> SupplierImportScreen::pick() {
    auto& selector = platform::Registry::get<platform::FileSelector>();
    // Extensions in either case: a filter is matched as written on some
    // platforms, and "SUPPLIERS.CSV" must be choosable too.
    QList<platform::FileTypeFilter> filters{{T("Excel or CSV file"),
                                             {QStringLiteral("xlsx"), QStringLiteral("csv"),
                                              QStringLiteral("XLSX"), QStringLiteral("CSV")}}};
    co_return co_await selector.openFile(std::move(filters), T("Excel or CSV file"));
}

// Fetches a new preview in place of the old one. Nothing is cleared until a file has been chosen,
// so closing the file dialog keeps the current preview and its confirm button.
QCoro::Task<> SupplierImportScreen::check() {
    if (state_.busy) co_return;
    auto alive = stillShown(this);
    const std::optional<QString> path = co_await pick();
    // Busy is tested a second time because it is not set while the file dialog is open, and
    // another check or a save may have started meanwhile.
    if (!alive || !path || state_.busy) co_return;
    state_.busy = true;
    state_.error.reset();
    state_.preview.reset();
    // A new flag, not the old one set back to false: a late answer to the previous preview still
    // holds the old flag and so cannot mark this one as told.
    confirmed_ = std::make_shared<bool>(false);
    buildView();
    std::optional<QString> failure;
    Json answer;
    try {
        answer = co_await SuppliersApi::previewImport(*path);
    } catch (const NetworkUnavailable&) {
        failure = offlineText();
    } catch (const std::exception& e) {
        // A refusal, or a file that cannot be read: its own text.
        failure = failureText(e, offlineText(), FallbackFor::NoConnection);
    }
    // Nothing is stored or drawn once the screen has gone.
    if (!alive) co_return;
    state_.busy = false;
    if (failure)
        state_.error = failure;
    else
        state_.preview = answer;
    buildView();
}

// Closes the screen only while it is the current route. pop() takes no route, so with another page
// on top it would be that page that closes. The value true tells whoever opened this screen that
// suppliers were imported.
void SupplierImportScreen::closeConfirmed() {
    Navigator* nav = Navigator::of(this);
    if (!nav) return;
    const Route route = nav->routeOf(this);
    if (!route.isValid() || !(nav->currentRoute() == route)) return;
    nav->pop(QVariant(true));
}

// Reached from save() and from the late answer, whichever comes first. It uses no member of its
// own accord: the screen comes as a QPointer, which turns null when the screen is deleted, so the
// message and the change note still go out.
void SupplierImportScreen::tellConfirmed(const std::shared_ptr<bool>& told,
                                         const OutcomeReport& report, const Json& answer,
                                         QPointer<SupplierImportScreen> screen) {
    // One preview is confirmed once: a late answer and that of a retry tell
    // the same import.
    if (*told) return;
    *told = true;
    // On the main window, so it stands over the suppliers list and also when
    // this screen was left meanwhile.
    report.showOnMainWindow(importCountsText(answer));
    // Noted whether or not the screen still exists, because the import has happened either way.
    SupplierChanges::note(SupplierChanges::suppliers());
    if (screen) screen->closeConfirmed();
}

// Confirms the preview on show. Whatever is needed after the wait is copied beforehand, as the
// screen may be gone by then.
QCoro::Task<> SupplierImportScreen::save() {
    if (state_.busy || !state_.preview) co_return;
    state_.busy = true;
    buildView();
    // A copy, so the request does not lean on state_.preview.
    const Json token = field(*state_.preview, "token");
    auto alive = stillShown(this);
    const QPointer<SupplierImportScreen> self(this);
    // Holds the flag of this very preview, even if a later check() puts a new one into confirmed_.
    const std::shared_ptr<bool> told = confirmed_;
    const OutcomeReport report(this);
    // Past its limit the confirmation runs on: when the back-end takes it
    // after all, the import is told and this form counts it as done.
    OnLateAnswer late = [told, report, self](const LateAnswer& outcome) {
        if (outcome.answer) tellConfirmed(told, report, *outcome.answer, self);
    };
    std::optional<QString> failure;
    Json answer;
    try {
        QCoro::Task<Json> confirming = SuppliersApi::confirmImport(token, std::move(late));
        answer = co_await std::move(confirming);
    } catch (const std::exception& e) {
        failure = failureText(e, offlineText(), FallbackFor::NoConnection);
    }
    if (!failure) {
        // Called without asking whether the screen is alive, since tellConfirmed() copes with a
        // missing one and the import must be told regardless.
        tellConfirmed(told, report, answer, self);
        co_return;
    }
    // The flag can already be set here: the first try passes its limit, the user presses again,
    // and the first answer arrives before the second try fails. An error would then contradict the
    // success already shown.
    if (!alive || *told) co_return;
    state_.busy = false;
    // The preview and its token are kept, so the user can confirm again without choosing the file
    // a second time, and that retry shares the same flag.
    state_.error = failure;
    buildView();
}

}  // namespace norix
