// Help requests to the NORIX team: the list, a new request and one request's
// conversation. A list or request load that fails without a refusal shows
// "No connection" in place of the content, and F5 loads again.
//
// Element keys: "support" (the list) with "support-new", "support-loading",
// "support-error", "support-empty", one card "ticket-" + id holding
// "ticket-subject", "ticket-number", "ticket-status"; "new-ticket" with
// "new-ticket-category", "new-ticket-subject", "new-ticket-body",
// "new-ticket-send"; "ticket" with "ticket-close", "ticket-loading",
// "ticket-error", "ticket-heading", messages "ticket-message-" + n (holding
// "-name" and "-body"), "ticket-reply", "ticket-send".
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <QWidget>
#include <optional>

#include "app/services/json.h"
#include "app/services/latest_load.h"
#include "app/widgets/rebuildable.h"

class QVBoxLayout;

namespace norix {

// The display word of a request's status.
QString statusWord(const QString& status);

struct SupportScreenState {
    Json requests = Json::array();
    bool busy = true;
    std::optional<QString> error;
};

class SupportScreen : public QWidget, public Rebuildable {
    Q_OBJECT
  public:
    static inline const QString kKey = QStringLiteral("support");
    explicit SupportScreen(QWidget* parent = nullptr);
    void buildView() override;
    const SupportScreenState& state() const { return state_; }
    QCoro::Task<> load();
    QCoro::Task<> openTicket(qint64 id);
    QCoro::Task<> newRequest();

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    SupportScreenState state_;
    LatestLoad loads_;
    QVBoxLayout* column_;
    QWidget* content_ = nullptr;
};

struct NewTicketScreenState {
    QString category = QStringLiteral("technical");
    QString subject;
    QString description;
    bool sending = false;
};

class NewTicketScreen : public QWidget, public Rebuildable {
    Q_OBJECT
  public:
    static inline const QString kKey = QStringLiteral("new-ticket");
    explicit NewTicketScreen(QWidget* parent = nullptr);
    void buildView() override;
    QCoro::Task<> send();

  private:
    NewTicketScreenState state_;
    QVBoxLayout* column_;
    QWidget* content_ = nullptr;
};

struct TicketScreenState {
    std::optional<Json> request;
    bool loading = true;
    std::optional<QString> error;
    QString reply;
    bool sending = false;
};

class TicketScreen : public QWidget, public Rebuildable {
    Q_OBJECT
  public:
    static inline const QString kKey = QStringLiteral("ticket");
    explicit TicketScreen(qint64 id, QWidget* parent = nullptr);
    void buildView() override;
    const TicketScreenState& state() const { return state_; }
    QCoro::Task<> load();
    QCoro::Task<> sendReply();
    QCoro::Task<> closeRequest();

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    qint64 id_;
    TicketScreenState state_;
    LatestLoad loads_;
    QVBoxLayout* column_;
    QWidget* content_ = nullptr;
};

}  // namespace norix
