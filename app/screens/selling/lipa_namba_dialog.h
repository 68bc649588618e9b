// Waits for a Lipa Namba charge: shows it, asks the back-end for its status
// every few seconds until the provider confirms or refuses it, and gives the
// last status when closed. Element keys: "lipa-dialog", "lipa-title",
// "lipa-amount", "pay-code", "lipa-outcome", "lipa-open-link",
// "lipa-send-link", "lipa-progress", "lipa-error", "lipa-check", "lipa-close".
#pragma once

#include <QCoro/QCoroTask>
#include <QDialog>
#include <chrono>

#include "app/services/json.h"

class QLabel;
class QPushButton;
class QTimer;

namespace norix {

// The charge as the back-end gives it: "id", "status", "pay_code", "pay_url",
// "amount", "provider", "phone".
using LipaCharge = Json;

class LipaNambaDialog : public QDialog {
  public:
    // A status request that has not answered by then counts as a failed poll,
    // so a stalled request never stops the polling.
    static constexpr std::chrono::milliseconds kPollLimit{15000};

    LipaNambaDialog(LipaCharge charge, std::chrono::milliseconds interval,
                    QWidget* parent = nullptr);

    // Shows the dialog and gives the status text when the cashier closes it.
    static QCoro::Task<QString> run(QWidget* parent, LipaCharge charge,
                                    std::chrono::milliseconds interval);

    QString status() const;
    const LipaCharge& charge() const { return c_; }
    bool checking() const { return checking_; }
    // One status poll; nothing while one runs or once the charge is settled.
    void check();

    void reject() override;

  private:
    QCoro::Task<> poll(quint64 generation);
    void pollFailed();
    void refresh();
    QCoro::Task<> openLink();
    QCoro::Task<> sendLink();

    LipaCharge c_;
    QTimer* timer_ = nullptr;
    bool checking_ = false;
    quint64 generation_ = 0;
    QString error_;

    QLabel* title_ = nullptr;
    QLabel* amount_ = nullptr;
    QLabel* codeCaption_ = nullptr;
    QLabel* code_ = nullptr;
    QLabel* info_ = nullptr;
    QWidget* linkRow_ = nullptr;
    QWidget* progress_ = nullptr;
    QLabel* errorLabel_ = nullptr;
    QLabel* warning_ = nullptr;
    QPushButton* checkNow_ = nullptr;
    QPushButton* close_ = nullptr;
};

}  // namespace norix
