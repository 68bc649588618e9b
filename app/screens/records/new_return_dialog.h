// "Return goods": one line of a past sale, how many came back and why, the
// refund that makes, sent for a manager's approval. Accepted (QDialog
// result) only once the back-end took the return; while it is being sent
// the dialog cannot be dismissed.
//
// Element keys: "new-return-dialog", "return-line-" + index (radio),
// "return-quantity", "return-unit", "return-reason", "return-refund",
// "return-error", "return-cancel", "return-send".
#pragma once

#include <qcoro/qcorotask.h>

#include <QDialog>
#include <optional>
#include <vector>

#include "app/services/json.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QComboBox;

namespace norix {

struct NewReturnDialogState {
    std::vector<Json> lines;
    int line = 0;
    QString quantityText = QStringLiteral("1");
    QString reason = QStringLiteral("customer_request");
    bool busy = false;
    std::optional<QString> error;
};

class NewReturnDialog : public QDialog {
    Q_OBJECT

  public:
    // The reason keys, in the order offered, with their English labels.
    static const std::vector<std::pair<QString, QString>>& reasons();

    explicit NewReturnDialog(Json invoice, QWidget* parent = nullptr);

    const NewReturnDialogState& state() const { return state_; }
    const QString& clientRef() const { return clientRef_; }
    double refund() const;
    QCoro::Task<> send();
    void chooseLine(int index);

    void reject() override;

  protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void showState();

    Json invoice_;
    NewReturnDialogState state_;
    // Made once when the dialog opens: every send of this return carries it,
    // so a send repeated after a lost answer raises no second return.
    QString clientRef_;
    QLineEdit* quantity_;
    QLabel* unit_;
    QComboBox* reason_;
    QLabel* refund_;
    QLabel* error_;
    QPushButton* cancel_;
    QPushButton* send_;
};

}  // namespace norix
