/*
 * Carries the account requests and, beside them, plain functions that read the answers and build
 * the bodies. The answer of options() feeds roleDefOf, whose role definition then goes into the
 * form input; the body builders take from it which of branch, region and supplier the role may
 * have. The finished body is passed to create, update or invite. The readers and builders send
 * nothing and change nothing; apart from their arguments and the translations, only the signed-in
 * user's record is consulted, to recognise the user's own row.
 */
#include "app/services/staff/users_api.h"

#include <QTextBoundaryFinder>

#include "app/services/api_service.h"
#include "app/services/formats.h"
#include "app/services/lang.h"
#include "app/services/session.h"

namespace norix {

namespace {

QString userPath(qint64 id) {
    return QStringLiteral("/users/") + QString::number(id);
}

// A missing value becomes an explicit null, so the key stays in the body instead of being left
// out.
Json idOrNull(const std::optional<qint64>& id) {
    return id ? Json(*id) : Json(nullptr);
}

Json textOrNull(const std::optional<QString>& text) {
    return text ? jsonText(*text) : Json(nullptr);
}

// The trimmed text, or nothing when that leaves it empty.
std::optional<QString> filled(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    return t;
}

const Json& emptyObject() {
    // Static because roleDefOf returns a reference, which must stay valid after the call.
    static const Json empty = Json::object();
    return empty;
}

}  // namespace

QCoro::Task<Json> UsersApi::options() {
    const QString method = QStringLiteral("GET");
    const QString path = QStringLiteral("/users/options");
    co_return co_await ApiService::request(method, path);
}

QCoro::Task<Json> UsersApi::list(QString search, std::optional<int> page) {
    std::optional<QueryValues> query;
    // The page is tested for presence, not for its value, so page 0 would be sent. With neither
    // value the query stays empty.
    if (!search.isEmpty() || page) {
        QueryValues values;
        if (!search.isEmpty()) values.insert(QStringLiteral("search"), search);
        if (page) values.insert(QStringLiteral("page"), QString::number(*page));
        query = values;
    }
    const QString method = QStringLiteral("GET");
    const QString path = QStringLiteral("/users");
    co_return co_await ApiService::request(method, path, std::nullopt, std::move(query));
}

QCoro::Task<Json> UsersApi::show(qint64 id) {
    const QString method = QStringLiteral("GET");
    // The temporary path lives until the whole co_await expression is done, so it stays valid
    // across the suspension.
    co_return co_await ApiService::request(method, userPath(id));
}

QCoro::Task<Json> UsersApi::create(Json body) {
    const QString method = QStringLiteral("POST");
    const QString path = QStringLiteral("/users");
    co_return co_await ApiService::request(method, path, std::move(body));
}

QCoro::Task<Json> UsersApi::update(qint64 id, Json body) {
    const QString method = QStringLiteral("PUT");
    co_return co_await ApiService::request(method, userPath(id), std::move(body));
}

QCoro::Task<Json> UsersApi::deactivate(qint64 id) {
    const QString method = QStringLiteral("DELETE");
    co_return co_await ApiService::request(method, userPath(id));
}

QCoro::Task<Json> UsersApi::invite(Json body) {
    const QString method = QStringLiteral("POST");
    const QString path = QStringLiteral("/invitations");
    co_return co_await ApiService::request(method, path, std::move(body));
}

// The result refers into `options` when a role is found, so the caller must keep that object alive
// and unchanged while using it; never pass a temporary.
const Json& roleDefOf(const Json& options, const QString& key) {
    for (const Json& role : listOf(options, "roles"))
        if (field(role, "key").is_string() && toText(role, "key") == key) return role;
    return emptyObject();
}

bool isOffered(const Json& options, const QString& key) {
    // A role that was found holds at least its "key", so an empty object can only mean that none
    // matched.
    return !roleDefOf(options, key).empty();
}

QString roleScope(const Json& roleDef) {
    return toText(roleDef, "scope");
}

bool scopeIsShop(const QString& scope) {
    return scope == QLatin1String("branch") || scope == QLatin1String("own");
}

bool roleNeedsSupplier(const Json& roleDef) {
    return isTrue(roleDef, "needs_supplier");
}

QString roleEntryLabel(const Json& roleDef) {
    const QString label = tr(toText(roleDef, "label"));
    // "core" is tested before the add-on, so a role with both shows its core: "Manager" with the
    // label "Night" gives "Manager (Night)".
    if (isPresent(roleDef, "core"))
        return tr(toText(roleDef, "core")) + QStringLiteral(" (") + label + QStringLiteral(")");
    if (toText(roleDef, "addon") == QLatin1String("field"))
        return QStringLiteral("NORIX Field · ") + label;
    return label;
}

std::optional<QString> startingRole(const Json& options) {
    const QString cashier = QStringLiteral("cashier");
    if (isOffered(options, cashier)) return cashier;
    const Json& roles = listOf(options, "roles");
    // Taking the front of an empty list is undefined, so this test must come first.
    if (roles.empty()) return std::nullopt;
    return toText(roles.front(), "key");
}

QStringList distinctTexts(const Json& list) {
    QStringList out;
    for (const Json& v : listOf(list)) {
        const QString t = toText(v);
        // The first occurrence keeps its place: a, b, a gives a, b.
        if (!out.contains(t)) out.append(t);
    }
    return out;
}

QStringList roleDefaults(const Json& options, const QString& key) {
    // The defaults are an object keyed by role key, kept apart from the role definitions
    // themselves.
    const Json& defaults = objectOf(options, "role_defaults");
    return distinctTexts(field(defaults, key.toStdString()));
}

std::optional<qint64> userId(const Json& row) {
    return wholeId(row, "id");
}

bool userIsActive(const Json& row) {
    const Json& v = field(row, "is_active");
    // The type is tested before the value, so the number 1 passes but the text "1" does not.
    return isTrue(v) || (v.is_number() && toNum(v) == 1);
}

QString userRoleText(const Json& row) {
    if (isPresent(row, "role_label")) return tr(toText(row, "role_label"));
    return tr(roleLabel(field(row, "role")));
}

QString avatarLetter(const Json& name) {
    const QString text = name.is_string() ? toText(name) : QString();
    if (text.isEmpty()) return QStringLiteral("?");
    // Cutting at a grapheme boundary keeps a letter with its combining accent, or an emoji of
    // several code units, in one piece; taking the first QChar could split it.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    const qsizetype end = graphemes.toNextBoundary();
    return text.left(end > 0 ? end : 1).toUpper();
}

bool isSignedInUser(const Json& row) {
    const std::optional<qint64> mine = wholeId(Session::user().value(), "id");
    const std::optional<qint64> theirs = userId(row);
    // Both ids must be readable, so two rows without an id never count as the same user, and
    // nobody matches while signed out.
    return mine && theirs && *mine == *theirs;
}

Json userSaveBody(const UserSaveInput& in) {
    const QString scope = roleScope(in.roleDef);
    const bool supplier = roleNeedsSupplier(in.roleDef);
    Json body = Json::object();
    body["name"] = jsonText(in.name.trimmed());
    body["email"] = jsonText(in.email.trimmed());
    body["phone"] = textOrNull(filled(in.phone));
    body["role"] = textOrNull(in.role);
    // Recorded places win over the form: scope, branch, region and supplier of the input are then
    // ignored.
    if (in.recordedPlaces) {
        const Json& r = *in.recordedPlaces;
        body["branch_id"] = idOrNull(wholeId(r, "branch_id"));
        body["region"] = isPresent(r, "region") ? jsonText(toText(r, "region")) : Json(nullptr);
        body["supplier_id"] = idOrNull(wholeId(r, "supplier_id"));
    } else {
        // Places that do not belong to the role are sent as null. With the scope "region", the
        // branch is null and the trimmed region is sent, even if the form still holds a branch.
        body["branch_id"] = scopeIsShop(scope) ? idOrNull(in.branchId) : Json(nullptr);
        body["region"] =
            scope == QLatin1String("region") ? jsonText(in.region.trimmed()) : Json(nullptr);
        // The supplier depends on its own flag and not on the scope, so a role may carry both a
        // branch and a supplier.
        body["supplier_id"] = supplier ? idOrNull(in.supplierId) : Json(nullptr);
    }
    body["is_active"] = in.active;
    // Password and PIN are not trimmed, unlike name and email, because spaces in them count.
    if (!in.password.isEmpty()) body["password"] = jsonText(in.password);
    if (!in.pin.isEmpty()) body["pin"] = jsonText(in.pin);
    // No list leaves the key out, while an empty list sends [], so the two cases stay distinct for
    // the back-end.
    if (in.permissions) {
        Json keys = Json::array();
        for (const QString& k : *in.permissions) keys.push_back(jsonText(k));
        body["permissions"] = std::move(keys);
    }
    return body;
}

Json invitationBody(const InvitationInput& in) {
    const QString scope = roleScope(in.roleDef);
    Json body = Json::object();
    // Blank contact fields are left out altogether, whereas userSaveBody sends an empty phone as
    // null.
    if (auto t = filled(in.name)) body["name"] = jsonText(*t);
    if (auto t = filled(in.email)) body["email"] = jsonText(*t);
    if (auto t = filled(in.phone)) body["phone"] = jsonText(*t);
    body["role"] = textOrNull(in.role);
    body["branch_id"] = scopeIsShop(scope) ? idOrNull(in.branchId) : Json(nullptr);
    body["region"] =
        scope == QLatin1String("region") ? jsonText(in.region.trimmed()) : Json(nullptr);
    body["supplier_id"] = roleNeedsSupplier(in.roleDef) ? idOrNull(in.supplierId) : Json(nullptr);
    // Starting from an array makes an empty choice [] rather than null, which is what a default
    // Json value would give.
    Json channels = Json::array();
    for (const QString& c : in.channels) channels.push_back(jsonText(c));
    body["channels"] = std::move(channels);
    return body;
}

QString deliveryLine(const QString& channel, const Json& status) {
    // "sent" must match exactly, but a text that merely begins with "link" counts as a link. Any
    // other status is shown untranslated in brackets: "sms" with "failed" gives "sms: not sent
    // (failed)" in English.
    const QString s = toText(status);
    QString shown;
    if (s == QLatin1String("sent"))
        shown = tr(QStringLiteral("sent"));
    else if (s.startsWith(QLatin1String("link")))
        shown = tr(QStringLiteral("tap the WhatsApp button below to send it"));
    else
        shown = tr(QStringLiteral("not sent")) + QStringLiteral(" (") + s + QStringLiteral(")");
    return channel + QStringLiteral(": ") + shown;
}

}  // namespace norix
