/*
 * Shows the exports on offer and runs one of them at a time, drawing the screen's body anew from
 * state_ after each change. load() fills the list or sets an error, setPeriod() changes the dates,
 * and runExport() downloads a file and passes it to the share service. Each changes state_ first
 * and then calls buildView(), which shows a busy sign, a failure panel or the list, in that order
 * of precedence. Both coroutines test that the screen still stands after their waits, before they
 * touch state_ again.
 */
#include "app/screens/admin/exports_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <exception>

#include "app/services/admin/report_period.h"
#include "app/services/api_errors.h"
#include "app/services/app_theme.h"
#include "app/services/lang.h"
#include "app/services/tasks.h"
#include "app/widgets/busy_indicator.h"
#include "app/widgets/failure_panel.h"
#include "app/widgets/page_scaffold.h"
#include "app/widgets/toast.h"
#include "platform/registry.h"
#include "platform/share.h"

namespace norix {

namespace {

// The first text of a pair goes into the download call and the element keys, the second onto the
// button. The buttons of a row stand in this order.
const QList<std::pair<QString, QString>> kFormats = {
    {QStringLiteral("xlsx"), QStringLiteral("Excel")},
    {QStringLiteral("csv"), QStringLiteral("CSV")}};

}  // namespace

std::pair<QString, QString> ExportsScreenState::range() const {
    return ReportPeriod::rangeText(period);
}

ExportsScreen::ExportsScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(kKey);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    buildView();
    // A QCoro task runs at once up to its first real wait, so load() already changes state_ and
    // calls buildView() inside this constructor. column_ must be set up before this line.
    startDetached(load(), QStringLiteral("exports load"));
}

QCoro::Task<> ExportsScreen::load() {
    state_.busy = true;
    state_.error.reset();
    buildView();
    // Taken before the wait: the screen can be deleted while the request is out, and state_ goes
    // with it. Until this is tested, the outcome is kept in locals alone.
    auto alive = stillShown(this);
    std::optional<QList<ExportEntry>> list;
    std::optional<QString> failure;
    try {
        list = co_await ExportsApi::available();
    } catch (const ApiException& e) {
        failure = e.message();
    } catch (const std::exception&) {
        failure = norix::tr(QStringLiteral("No connection"));
    }
    if (!alive) co_return;
    // After a failure the earlier list stays in state_.exports, though buildView() shows the
    // failure panel in its place.
    if (list) state_.exports = *list;
    state_.error = failure;
    state_.busy = false;
    buildView();
}

void ExportsScreen::setPeriod(const QString& period) {
    state_.period = period;
    buildView();
}

// The arguments are taken by value because the coroutine still reads them after its waits, when
// the caller's own objects may be gone.
QCoro::Task<> ExportsScreen::runExport(ExportEntry entry, QString format) {
    // The running mark serves as the lock. It is set before the first wait, so a second call ends
    // here even if it does not come from a button.
    if (state_.running) co_return;
    state_.running = QString(entry.key + QStringLiteral(":") + format);
    // The dates are fixed now: a change of period during the export does
    // not touch it.
    const std::pair<QString, QString> dates = state_.range();
    buildView();
    auto alive = stillShown(this);
    std::optional<QString> failure;
    try {
        const QString path =
            co_await ExportsApi::download(entry.key, format, dates.first, dates.second);
        platform::Share& share = platform::Registry::get<platform::Share>();
        const QStringList files{path};
        // Cancelling the save is no failure.
        co_await share.shareFiles(files, entry.label);
    } catch (const ApiException& e) {
        failure = e.message();
    } catch (const std::exception&) {
        failure = norix::tr(QStringLiteral("No connection"));
    }
    if (!alive) co_return;
    // Cleared before the rebuild, or the busy sign would stay and the other buttons would remain
    // disabled.
    state_.running.reset();
    buildView();
    if (failure) toast(this, *failure, true);
}

void ExportsScreen::buildView() {
    QVBoxLayout* page = renewPageBody(this, column_, content_, QStringLiteral("exports-body"));
    page->addWidget(new PageBar(content_, QStringLiteral("exports"),
                                norix::tr(QStringLiteral("Export to Excel"))));
    const QString grey = QStringLiteral("color: %1;").arg(AppTheme::muted().name());

    if (state_.busy) {
        auto* busy = new BusyIndicator(content_);
        busy->setObjectName(QStringLiteral("exports-loading"));
        busy->setColor(AppTheme::primary());
        page->addStretch(1);
        page->addWidget(busy, 0, Qt::AlignCenter);
        page->addStretch(1);
        return;
    }
    if (state_.error) {
        // The panel keeps this callback, so it holds a QPointer, which turns null when the screen
        // is deleted, and not a bare pointer.
        const QPointer<ExportsScreen> self = this;
        QWidget* panel = failurePanel(content_, QStringLiteral("exports"), *state_.error, [self] {
            if (self) startDetached(self->load(), QStringLiteral("exports reload"));
        });
        page->addWidget(panel, 1);
        return;
    }

    auto* scroll = new QScrollArea(content_);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* inner = new QWidget(scroll);
    auto* col = new QVBoxLayout(inner);
    col->setContentsMargins(16, 12, 16, 16);
    col->setSpacing(8);
    scroll->setWidget(inner);
    page->addWidget(scroll, 1);

    auto* chips = new QHBoxLayout();
    const QStringList& periods = ReportPeriod::periods();
    for (int i = 0; i < periods.size(); ++i) {
        auto* chip = new QPushButton(norix::tr(periods[i]), inner);
        chip->setObjectName(QStringLiteral("exports-period-%1").arg(i));
        chip->setCheckable(true);
        // A click toggles the chip by itself; the rebuild in setPeriod() then sets every chip from
        // state_.period, so just the chosen one is checked.
        chip->setChecked(periods[i] == state_.period);
        const QString period = periods[i];
        connect(chip, &QPushButton::clicked, this, [this, period] { setPeriod(period); });
        chips->addWidget(chip);
    }
    chips->addStretch(1);
    col->addLayout(chips);
    auto* note = new QLabel(
        norix::tr(QStringLiteral("The period applies to sales and other dated lists.")), inner);
    note->setObjectName(QStringLiteral("exports-note"));
    note->setStyleSheet(grey);
    col->addWidget(note);

    // Groups in the order they first appear, entries in list order.
    QStringList groups;
    for (const ExportEntry& e : state_.exports)
        if (!groups.contains(e.group)) groups.append(e.group);
    // The list is walked once per group, so a mixed list still comes out grouped: entries of
    // groups A, B, A give heading A with two rows, then heading B with one.
    for (int g = 0; g < groups.size(); ++g) {
        auto* heading = new QLabel(norix::tr(groups[g]).toUpper(), inner);
        heading->setObjectName(QStringLiteral("exports-group-%1").arg(g));
        heading->setTextFormat(Qt::PlainText);
        heading->setStyleSheet(grey + QStringLiteral(" font-weight: bold; padding-top: 8px;"));
        col->addWidget(heading);
        for (const ExportEntry& entry : state_.exports) {
            if (entry.group != groups[g]) continue;
            auto* row = new QWidget(inner);
            row->setObjectName(QStringLiteral("export-") + entry.key);
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, 0, 0, 0);
            auto* label = new QLabel(entry.label, row);
            label->setTextFormat(Qt::PlainText);
            line->addWidget(label, 1);
            for (const auto& [format, text] : kFormats) {
                const QString key = QStringLiteral("export-") + entry.key + u'-' + format;
                // With "sales:csv" running, the CSV button of "sales" gives way to a busy sign
                // while its Excel button stays, disabled. An empty optional equals no text, so
                // without an export each button is drawn.
                if (state_.running == entry.key + u':' + format) {
                    auto* busy = new BusyIndicator(row);
                    busy->setObjectName(key + QStringLiteral("-busy"));
                    busy->setColor(AppTheme::primary());
                    busy->setFixedSize(20, 20);
                    line->addWidget(busy);
                    continue;
                }
                auto* button = new QPushButton(text, row);
                button->setObjectName(key);
                button->setEnabled(!state_.running);
                // The lambda holds its own copies of the entry and the format, so a click does not
                // depend on the list that this loop walks.
                connect(button, &QPushButton::clicked, this, [this, entry, format] {
                    startDetached(runExport(entry, format), QStringLiteral("export"));
                });
                line->addWidget(button);
            }
            col->addWidget(row);
        }
    }
    col->addStretch(1);
}

}  // namespace norix
