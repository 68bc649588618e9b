// The two views of the offline gate: the PIN lock with its keypad, and the
// offline-limit screen. Element keys are listed with the gate.
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/widgets/rebuildable.h"

// Declares two widgets that share one pattern: state sits in plain members, and buildView replaces
// everything under content_ to show it. The coroutines change that state around a wait, and the
// read-only accessors let callers see it. The sign-in callback is handed in, so neither view knows
// how signing in works.
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace norix {

class PinLock : public QWidget, public Rebuildable {
    Q_OBJECT

  public:
    explicit PinLock(std::function<void()> onSignInAgain, QWidget* parent = nullptr);

    void buildView() override;

    // The keypad's actions.
    void press(int digit);
    void deleteDigit();
    QCoro::Task<> submit();
    QCoro::Task<> biometric();

    const QString& typed() const { return typed_; }
    const std::optional<QString>& message() const { return message_; }
    bool busy() const { return busy_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void refresh();
    QPushButton* key(const QString& name, QWidget* parent);

    std::function<void()> onSignInAgain_;
    // The digits entered, at most six; kept outside the widgets so that a rebuild does not lose
    // them.
    QString typed_;
    std::optional<QString> message_;
    bool busy_ = false;
    // Set when the first prompt is scheduled and not reset after that.
    bool askedBiometric_ = false;

    QVBoxLayout* column_;
    QWidget* content_ = nullptr;
    // Really a PinDots, a class known only to the source file, hence the cast in refresh.
    QWidget* dots_ = nullptr;
    QLabel* messageLabel_ = nullptr;
    QPushButton* unlock_ = nullptr;
};

class Expired : public QWidget, public Rebuildable {
    Q_OBJECT

  public:
    explicit Expired(std::function<void()> onSignInAgain, QWidget* parent = nullptr);

    void buildView() override;
    QCoro::Task<> retry();

    bool busy() const { return busy_; }
    bool failed() const { return failed_; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    std::function<void()> onSignInAgain_;
    bool busy_ = false;
    bool failed_ = false;

    QVBoxLayout* column_;
    QWidget* content_ = nullptr;
};

}  // namespace norix
