/*
 * Maps the rows of the shared queue state that pass the filter to the rows of a Qt list. The model
 * only reads the state: whoever changes it calls the matching method here, which updates visible_
 * and notifies the views. Lookups are binary searches, so visible_ must stay ascending. Removing a
 * row does not renumber the rest, so rows in the state must keep their positions until the next
 * reset.
 */
#include "app/screens/shift/fiscal_queue_model.h"

#include <algorithm>

#include "app/screens/shift/fiscal_queue_screen.h"
#include "app/screens/shift/shift_views.h"

namespace norix {

FiscalQueueModel::FiscalQueueModel(const FiscalQueueScreenState* state, QObject* parent)
    : QAbstractListModel(parent), state_(state) {}

void FiscalQueueModel::reset() {
    beginResetModel();
    visible_.clear();
    for (std::size_t i = 0; i < state_->rows.size(); ++i)
        if (!state_->gone[i] && state_->passes(state_->rows[i])) visible_.push_back(i);
    endResetModel();
}

// If visible_ holds 0 and 2 and rows 3 to 5 arrive with 4 filtered out, then 3 and 5 become list
// rows 2 and 3. The new indexes are the highest, so adding them at the end keeps the order.
void FiscalQueueModel::appended(std::size_t first) {
    std::vector<std::size_t> added;
    for (std::size_t i = first; i < state_->rows.size(); ++i)
        if (!state_->gone[i] && state_->passes(state_->rows[i])) added.push_back(i);
    // Qt needs a last row not below the first, which an empty insertion cannot give.
    if (added.empty()) return;
    const int at = static_cast<int>(visible_.size());
    beginInsertRows({}, at, at + static_cast<int>(added.size()) - 1);
    visible_.insert(visible_.end(), added.begin(), added.end());
    endInsertRows();
}

// Opens a removal that erased() closes, with the state changed in between. For a row the filter
// hides, removingAt_ stays empty and erased() sends no unmatched end signal.
void FiscalQueueModel::removing(std::size_t index) {
    const auto it = std::lower_bound(visible_.begin(), visible_.end(), index);
    removingAt_.reset();
    if (it != visible_.end() && *it == index) {
        const int row = static_cast<int>(it - visible_.begin());
        beginRemoveRows({}, row, row);
        removingAt_ = row;
        visible_.erase(it);
    }
}

void FiscalQueueModel::erased() {
    if (removingAt_) endRemoveRows();
    removingAt_.reset();
}

// lower_bound finds the row or the place where it belongs. With 1, 4 and 7 visible, a row 5 that
// now passes goes in at list row 2. A row hidden before and after needs no signal.
void FiscalQueueModel::changed(std::size_t index) {
    const bool passes = state_->passes(state_->rows[index]);
    const auto it = std::lower_bound(visible_.begin(), visible_.end(), index);
    const bool shown = it != visible_.end() && *it == index;
    const int row = static_cast<int>(it - visible_.begin());
    if (shown && passes) {
        emit dataChanged(this->index(row), this->index(row));
    } else if (shown) {
        beginRemoveRows({}, row, row);
        visible_.erase(it);
        endRemoveRows();
    } else if (passes) {
        beginInsertRows({}, row, row);
        visible_.insert(it, index);
        endInsertRows();
    }
}

// One id may stand in several rows, and those outside the filter have nothing to repaint.
void FiscalQueueModel::repaint(qint64 id) {
    const auto rows = state_->byId.constFind(id);
    if (rows == state_->byId.cend()) return;
    for (const std::size_t i : *rows) {
        if (const std::optional<int> v = visibleRow(i)) {
            const QModelIndex at = index(*v);
            emit dataChanged(at, at);
        }
    }
}

int FiscalQueueModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(visible_.size());
}

// An invalid index has row -1 and yields nullopt, which data() and the row delegate rely on.
std::optional<std::size_t> FiscalQueueModel::stateRow(int row) const {
    if (row < 0 || row >= rowCount()) return std::nullopt;
    return visible_[static_cast<std::size_t>(row)];
}

std::optional<int> FiscalQueueModel::visibleRow(std::size_t stateRow) const {
    const auto it = std::lower_bound(visible_.begin(), visible_.end(), stateRow);
    if (it == visible_.end() || *it != stateRow) return std::nullopt;
    return static_cast<int>(it - visible_.begin());
}

QVariant FiscalQueueModel::data(const QModelIndex& index, int role) const {
    const std::optional<std::size_t> at = stateRow(index.row());
    if (!at) return {};
    const FiscalQueueEntry& entry = state_->rows[*at];
    if (role == shiftui::kKeyRole) return QStringLiteral("fiscal-") + toText(entry, "id");
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return toText(entry, "invoice_no");
    return {};
}

}  // namespace norix
