// The back-end's user accounts of the signed-in business: the options the
// user screens need, the list with its search, one account's full record,
// creating, changing and switching off an account, and invitations. Each call
// builds a path and, where needed, a body or query, and makes one call of
// ApiService::request; the records come back decoded and are read through the
// readers below. Nothing is cached, retried or queued, and every failure
// reaches the caller as ApiService::request raises it.
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <QStringList>
#include <optional>

#include "app/services/json.h"

namespace norix {

class UsersApi {
  public:
    // GET "/users/options".
    static QCoro::Task<Json> options();
    // GET "/users": "search" only when the text is not empty, "page" only
    // when given.
    static QCoro::Task<Json> list(QString search, std::optional<int> page = std::nullopt);
    // GET "/users/{id}": the record itself.
    static QCoro::Task<Json> show(qint64 id);
    // POST "/users", PUT "/users/{id}" with a body of userSaveBody.
    static QCoro::Task<Json> create(Json body);
    static QCoro::Task<Json> update(qint64 id, Json body);
    // DELETE "/users/{id}", without a body.
    static QCoro::Task<Json> deactivate(qint64 id);
    // POST "/invitations" with a body of invitationBody.
    static QCoro::Task<Json> invite(Json body);
};

// --- Readers of the options and their roles ---

// The first offered role whose "key" is `key`; an empty object when none is.
const Json& roleDefOf(const Json& options, const QString& key);
bool isOffered(const Json& options, const QString& key);
// The role's "scope" as text, empty when missing.
QString roleScope(const Json& roleDef);
// Whether the role places the person in one shop ("branch" or "own").
bool scopeIsShop(const QString& scope);
bool roleNeedsSupplier(const Json& roleDef);
// The role as the drop-downs show it: "core (label)", "NORIX Field · label"
// for a field role, else the label, each part through tr.
QString roleEntryLabel(const Json& roleDef);
// The role a new account or invitation starts with: "cashier" when offered,
// else the first offered role, else none.
std::optional<QString> startingRole(const Json& options);
// The role's default ticks: its "role_defaults" entry as texts, in order,
// without repeats.
QStringList roleDefaults(const Json& options, const QString& key);
// The texts of a list, in order, without repeats.
QStringList distinctTexts(const Json& list);

// --- Readers of a user row or record (also the driver rows of deliveries) ---

// The account's id as a whole number (12, 12.0 or "12"); none otherwise.
std::optional<qint64> userId(const Json& row);
// true or 1: the account may sign in.
bool userIsActive(const Json& row);
// "role_label", else the known label of "role", through tr.
QString userRoleText(const Json& row);
// The row's name for the avatar: its first grapheme upper-cased, "?" when
// the name is missing or empty.
QString avatarLetter(const Json& name);
// The row is the signed-in user's own account.
bool isSignedInUser(const Json& row);

// --- Bodies ---

// What the user form sends. The places are taken by the chosen role's scope;
// an account whose recorded role is not offered keeps its recorded places.
struct UserSaveInput {
    QString name;
    QString email;
    QString phone;
    std::optional<QString> role;
    Json roleDef = Json::object();  // the chosen role's definition
    std::optional<qint64> branchId;
    QString region;
    std::optional<qint64> supplierId;
    // The record's "branch_id", "region" and "supplier_id", sent unchanged.
    std::optional<Json> recordedPlaces;
    bool active = true;
    QString password;                        // as typed; sent only when not empty
    QString pin;                             // as typed; sent only when not empty
    std::optional<QStringList> permissions;  // sent only when given
};
Json userSaveBody(const UserSaveInput& input);

struct InvitationInput {
    QString name;
    QString email;
    QString phone;
    std::optional<QString> role;
    Json roleDef = Json::object();
    std::optional<qint64> branchId;
    QString region;
    std::optional<qint64> supplierId;
    QStringList channels;
};
Json invitationBody(const InvitationInput& input);

// One line of the invitation result: the channel key, ": " and how it fared.
QString deliveryLine(const QString& channel, const Json& status);

}  // namespace norix
