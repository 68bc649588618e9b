// The user accounts of the business: the "Users" tab (UsersScreen), the form
// that adds or changes an account (UserFormScreen) and the invitation of a
// person (InviteScreen).
//
// Element keys of the list: "users-title", "users-invite" (once the options
// are loaded), "users-search", "users-loading", "users-failure" (with
// "users-failure-error", "users-failure-retry"), "users-list" (rows "user-" +
// id; UsersList::switchOffPointOf gives a row's "Switch off" button),
// "users-more" ("Load more"), "users-add" (the floating "Add user").
// Element keys of the form: "user-form-title", "user-name", "user-email",
// "user-phone", "user-password", "user-role", "user-shop", "user-region",
// "user-supplier", "user-pin", "user-active", "user-permissions" (the panel's
// toggle) with ticks "perm-" + key, "user-form-error", "user-save".
#pragma once

#include <qcoro/qcorotask.h>

#include <QListView>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <optional>

#include "app/services/json.h"
#include "app/services/latest_load.h"
#include "app/widgets/rebuildable.h"

class QPushButton;
class QVBoxLayout;

namespace norix {

class UsersListModel;

// The painted rows of the users list.
class UsersList : public QListView {
    Q_OBJECT
  public:
    UsersList(QWidget* parent, Json rows);
    // Centres, in the viewport, of a row and of its "Switch off" button
    // (none for a row that offers none).
    std::optional<QPoint> pointOf(const QString& key) const;
    std::optional<QPoint> switchOffPointOf(const QString& key) const;
    // What a row shows: the avatar's letter, the title, the subtitle and the
    // badge at its end ("OFF", "YOU", or empty for the "Switch off" button).
    QStringList shownTexts(const QString& key) const;

  Q_SIGNALS:
    void rowClicked(int index);
    void switchOffClicked(int index);

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    int indexOf(const QString& key) const;
    UsersListModel* model_;
};

struct UsersScreenState {
    bool busy = true;
    std::optional<QString> error;
    QString search;
    Json rows = Json::array();
    std::optional<Json> options;
    // The pages of the shown rows, and the search they came from.
    int currentPage = 1;
    int lastPage = 1;
    QString rowsSearch;
    bool loadingMore = false;
    // A row's record is being fetched: other taps start nothing.
    bool opening = false;
};

class UsersScreen : public QWidget, public Rebuildable {
    Q_OBJECT
  public:
    explicit UsersScreen(QWidget* parent = nullptr);
    ~UsersScreen() override;

    void buildView() override;
    const UsersScreenState& state() const { return state_; }

    QCoro::Task<> load();
    QCoro::Task<> loadMore();
    QCoro::Task<> edit(std::optional<Json> row);
    QCoro::Task<> switchOff(Json row);
    QCoro::Task<> invite();

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void placeAddButton();

    UsersScreenState state_;
    LatestLoad loads_;
    QVBoxLayout* column_;
    QWidget* content_ = nullptr;
    UsersList* list_ = nullptr;
    QPushButton* addButton_ = nullptr;
};

struct UserFormScreenState {
    QString name;
    QString email;
    QString phone;
    QString password;
    QString pin;
    QString region;
    std::optional<QString> role;
    std::optional<qint64> branchId;
    std::optional<qint64> supplierId;
    bool active = true;
    bool busy = false;
    bool panelOpen = false;
    QStringList ticks;  // in the order they entered
    std::optional<QString> error;
    // Whether the ticks were changed, by a tick or a chosen role.
    bool ticksTouched = false;
};

class UserFormScreen : public QWidget, public Rebuildable {
    Q_OBJECT
  public:
    UserFormScreen(Json options, std::optional<Json> record, QWidget* parent = nullptr);
    ~UserFormScreen() override;

    void buildView() override;
    const UserFormScreenState& state() const { return state_; }
    // The body a save sends now.
    Json saveBody() const;

    QCoro::Task<> save();
    bool editing() const { return record_.has_value(); }
    bool self() const;
    const Json& roles() const;
    QString scope() const;
    bool needsSupplier() const;
    QStringList defaultsFor(const QString& role) const;

  private:
    void initState();
    void chooseRole(const QString& role);
    void setTick(const QString& key, bool on);
    const Json& roleDef() const;
    // The recorded role, which the options do not offer, is kept unchanged.
    bool keepsRecordedRole() const;
    bool showsPermissions() const;

    Json options_;
    std::optional<Json> record_;
    UserFormScreenState state_;
    bool recordHasPermissions_ = false;
    QVBoxLayout* column_;
    QWidget* content_ = nullptr;
};

struct InviteScreenState {
    QString name;
    QString email;
    QString phone;
    QString region;
    QStringList channels{QStringLiteral("email")};  // in the order they were ticked
    std::optional<QString> role;
    std::optional<qint64> branchId;
    std::optional<qint64> supplierId;
    bool busy = false;
    std::optional<QString> error;
};

// Element keys: "invite-title", "invite-note", "invite-name", "invite-email",
// "invite-phone", the chips "invite-channel-email" and
// "invite-channel-whatsapp", "invite-role", "invite-shop", "invite-region",
// "invite-supplier", "invite-error", "invite-send". The result dialog is
// "invite-result" with "invite-line-" + channel, "invite-link",
// "invite-copy", "invite-whatsapp" (only for a web link) and "invite-done".
class InviteScreen : public QWidget, public Rebuildable {
    Q_OBJECT
  public:
    explicit InviteScreen(Json options, QWidget* parent = nullptr);
    ~InviteScreen() override;

    void buildView() override;
    const InviteScreenState& state() const { return state_; }

    QCoro::Task<> send();
    QCoro::Task<> showResult(Json reply);
    const Json& roles() const;
    const Json& roleDef() const;
    QString scope() const;

  private:
    void initState();
    void setChannel(const QString& key, bool on);

    Json options_;
    InviteScreenState state_;
    QVBoxLayout* column_;
    QWidget* content_ = nullptr;
};

}  // namespace norix
