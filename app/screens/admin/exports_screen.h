// The "Export to Excel" tab: the exports the back-end offers, grouped, each
// fetched as an Excel or CSV file for the chosen period and handed to the
// share sheet (on the desktop: a save-as dialog). One export runs at a time.
//
// Element keys: "exports" (the screen), "exports-loading", "exports-error"
// with "exports-retry", "exports-period-" + n (0 "Today" .. 3 "Last
// month"), "exports-note", "exports-group-" + n (in first-seen order), one
// row "export-" + key each with the buttons "export-" + key + "-xlsx" and
// "-csv"; the running one shows "export-" + key + "-" + format + "-busy".
#pragma once

#include <qcoro/qcorotask.h>

#include <QList>
#include <QString>
#include <QWidget>
#include <optional>
#include <utility>

#include "app/services/admin/exports_api.h"
#include "app/widgets/rebuildable.h"

class QVBoxLayout;

namespace norix {

struct ExportsScreenState {
    QString period = QStringLiteral("This month");
    QList<ExportEntry> exports;
    bool busy = true;
    std::optional<QString> error;
    // The export in progress: its key, ":" and the format.
    std::optional<QString> running;

    // (from, to) of the current period, as date texts.
    std::pair<QString, QString> range() const;
};

class ExportsScreen : public QWidget, public Rebuildable {
    Q_OBJECT

  public:
    static inline const QString kKey = QStringLiteral("exports");

    explicit ExportsScreen(QWidget* parent = nullptr);
    void buildView() override;
    const ExportsScreenState& state() const { return state_; }

    QCoro::Task<> load();
    QCoro::Task<> runExport(ExportEntry entry, QString format);
    void setPeriod(const QString& period);

  private:
    ExportsScreenState state_;
    QVBoxLayout* column_;
    QWidget* content_ = nullptr;
};

}  // namespace norix
