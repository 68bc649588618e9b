// "Bulk add suppliers from a file": an Excel or CSV file goes to the
// back-end unchanged, its preview comes back and is shown, and nothing is
// saved until "Save to suppliers" confirms it with the preview's token. A
// confirmation that ends after the screen was left, or after its wait ended
// with "No connection", still reports its counts on the main window, has the
// suppliers list reload and closes the form when it still stands.
//
// Element keys: "supplier-import", "choose-file", "import-busy",
// "import-error", "import-summary", "import-rows", "new-suppliers",
// "existing-suppliers", "new-links", "problem-rows", "import-suppliers"
// (rows "import-supplier-" + index), "import-skipped", "import-problems"
// (rows "problem-" + index), "confirm-import".
#pragma once

#include <qcoro/qcorotask.h>

#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

#include "app/screens/suppliers/supplier_views.h"
#include "app/services/json.h"
#include "app/widgets/outcome_report.h"
#include "app/widgets/rebuildable.h"

class QVBoxLayout;

namespace norix {

struct SupplierImportScreenState {
    std::optional<Json> preview;
    std::optional<QString> error;
    bool busy = false;
};

// The rows of a preview's two lists, as the screen shows them.
struct ImportPreviewRows {
    std::vector<ListRow> suppliers;
    std::vector<ListRow> problems;
};

class SupplierImportScreen : public QWidget, public Rebuildable {
    Q_OBJECT

  public:
    explicit SupplierImportScreen(QWidget* parent = nullptr);

    void buildView() override;
    const SupplierImportScreenState& state() const { return state_; }

    // The open-file dialog (xlsx and csv, in either case); the chosen path.
    static QCoro::Task<std::optional<QString>> pick();
    QCoro::Task<> check();
    QCoro::Task<> save();

    static ImportPreviewRows previewRows(const Json& preview);

  private:
    // Leaves the screen with true when it is the one on top.
    void closeConfirmed();
    static void tellConfirmed(const std::shared_ptr<bool>& told, const OutcomeReport& report,
                              const Json& answer, QPointer<SupplierImportScreen> screen);

    SupplierImportScreenState state_;
    // The shown preview was confirmed (shared with its confirmations still
    // running).
    std::shared_ptr<bool> confirmed_ = std::make_shared<bool>(false);
    QVBoxLayout* column_;
    QWidget* page_ = nullptr;
};

}  // namespace norix
