// The visible rows of the fiscal queue as a list model. A retried row is
// found by its id and removed or changed on its own, so a retry over a long
// queue never resets the model.
#pragma once

#include <QAbstractListModel>
#include <optional>
#include <vector>

namespace norix {

struct FiscalQueueScreenState;

class FiscalQueueModel : public QAbstractListModel {
  public:
    FiscalQueueModel(const FiscalQueueScreenState* state, QObject* parent);

    // After a load or a change of filter.
    void reset();
    // After rows were added at the end of the state's rows, from `first`.
    void appended(std::size_t first);
    // Before the state's row `index` is marked gone; afterwards call erased().
    void removing(std::size_t index);
    void erased();
    // The state's row `index` changed; it may have left or joined the filter.
    void changed(std::size_t index);
    // Repaints the rows of an id (its retry started or ended).
    void repaint(qint64 id);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    // The state's row behind a visible row.
    std::optional<std::size_t> stateRow(int row) const;
    std::optional<int> visibleRow(std::size_t stateRow) const;

  private:
    const FiscalQueueScreenState* state_;
    // Indexes into the state's rows, ascending.
    std::vector<std::size_t> visible_;
    std::optional<int> removingAt_;
};

}  // namespace norix
