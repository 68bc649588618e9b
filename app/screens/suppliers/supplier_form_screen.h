// "Add supplier / distributor" and "Edit supplier / distributor": the
// thirteen supplier fields, all optional, sent trimmed in their order.
// Closes with true once the back-end accepted the save.
//
// Element keys: "supplier-form", "f-" + field key, "save-supplier".
#pragma once

#include <qcoro/qcorotask.h>

#include <QStringList>
#include <QWidget>
#include <optional>

#include "app/services/json.h"
#include "app/widgets/rebuildable.h"

class QVBoxLayout;

namespace norix {

struct SupplierFormScreenState {
    QStringList texts;  // one per supplier field, in order
    bool busy = false;
};

class SupplierFormScreen : public QWidget, public Rebuildable {
    Q_OBJECT

  public:
    explicit SupplierFormScreen(std::optional<Json> record = std::nullopt,
                                QWidget* parent = nullptr);

    void buildView() override;
    const SupplierFormScreenState& state() const { return state_; }
    QCoro::Task<> save();

  private:
    std::optional<Json> record_;
    SupplierFormScreenState state_;
    QVBoxLayout* column_;
    QWidget* page_ = nullptr;
};

}  // namespace norix
