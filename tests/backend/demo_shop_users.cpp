// The demo shop's user accounts: a dozen staff of business 1 over its two
// shops (the demo sign-ins among them, one switched off), the roles that may
// be given (shop, region and supplier roles, a field role, a custom role on a
// core role) with their default permissions and the grouped catalogue, the
// suppliers, invitations by e-mail and by a WhatsApp link, and each user's own
// profile and password.
#include <QUrl>
#include <algorithm>
#include <random>

#include "tests/backend/demo_shop.h"
#include "tests/backend/demo_shop_util.h"

namespace norix {

using namespace demo;

namespace {

// Rows on a page of the user list when the request gives no per_page.
constexpr int kPerPage = 10;

// Anything but an array gives an empty list and items that are not strings are skipped, so callers
// can pass in the null of an absent key.
std::vector<std::string> textsOf(const Json& list) {
    std::vector<std::string> out;
    if (list.is_array())
        for (const Json& v : list)
            if (v.is_string()) out.push_back(v.get<std::string>());
    return out;
}

// Keeps the order of the full list. A key is added once for each prefix it matches, so the
// prefixes of one call must not overlap. A whole key such as "purchase.view" works as a prefix
// too.
std::vector<std::string> withPrefix(const std::vector<std::string>& all,
                                    std::initializer_list<const char*> prefixes) {
    std::vector<std::string> out;
    for (const std::string& k : all)
        for (const char* p : prefixes)
            if (k.rfind(p, 0) == 0) out.push_back(k);
    return out;
}

// Areas that share a label end up in one group of the catalogue: "reports", "margins" and "data"
// all give "Reports". An area missing from the table is its own label.
std::string areaLabel(const std::string& area) {
    static const std::map<std::string, std::string> labels = {
        {"sales", "Selling"},        {"returns", "Returns"},     {"shifts", "Shifts"},
        {"reports", "Reports"},      {"margins", "Reports"},     {"inventory", "Stock"},
        {"catalog", "Stock"},        {"purchase", "Purchasing"}, {"suppliers", "Purchasing"},
        {"bookkeeping", "Money"},    {"customers", "Customers"}, {"delivery", "Deliveries"},
        {"fiscal", "Money"},         {"data", "Reports"},        {"field", "NORIX Field"},
        {"smartscan", "SmartScan"},  {"staff", "Staff"},         {"attendance", "Staff"},
        {"leave", "Staff"},          {"payroll", "Payroll"},     {"users", "Administration"},
        {"system", "Administration"}};
    const auto it = labels.find(area);
    return it == labels.end() ? area : it->second;
}

// Sorts a key by what follows its last dot. Without a dot, npos + 1 wraps to 0 and the whole key
// is taken as the verb. Verbs not named here count as "edit", so "sales.discount" gives "edit".
std::string actionOf(const std::string& key) {
    const std::string verb = key.substr(key.rfind('.') + 1);
    if (verb == "view" || verb == "availability" || verb == "drawer") return "view";
    if (verb == "create" || verb == "open" || verb == "checkout" || verb == "quote")
        return "create";
    if (verb == "approve" || verb == "reconcile") return "approve";
    if (verb == "export") return "export";
    if (verb == "void") return "delete";
    if (verb == "collect_payment" || verb == "collect_cod") return "pay";
    return "edit";
}

// "sales.discount" becomes "Sales discount": just the first letter is raised, and the empty check
// guards label[0].
std::string entryLabel(const std::string& key) {
    std::string label = key;
    std::replace(label.begin(), label.end(), '.', ' ');
    std::replace(label.begin(), label.end(), '_', ' ');
    if (!label.empty()) label[0] = static_cast<char>(std::toupper(label[0]));
    return label;
}

// The loop variable is an unsigned char because isalpha and isdigit are undefined for negative
// values, which a plain char may hold for bytes outside ASCII.
bool hasLetterAndDigit(const std::string& s) {
    bool letter = false, digit = false;
    for (unsigned char c : s) {
        letter |= std::isalpha(c) != 0;
        digit |= std::isdigit(c) != 0;
    }
    return letter && digit;
}

// Drops the plus sign, spaces and dashes, both for counting a phone number's digits and for the
// wa.me link, which takes digits alone.
std::string digitsOf(const std::string& s) {
    std::string out;
    for (char c : s)
        if (std::isdigit(static_cast<unsigned char>(c))) out += c;
    return out;
}

// "/users/21" gives "21" and "/users/" gives an empty text, which the handler answers with 404.
std::string idPart(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

}  // namespace

// The state behind the user routes, read and changed with mutex_ held. The options are sent out as
// they stand and also serve as the lookup table for roles and their default permissions, so a role
// added there can be given at once. Staff are switched off, not erased, which keeps their ids and
// e-mail addresses in use.
struct DemoShop::UserBook {
    Json options;
    std::vector<Json> staff;  // records as GET "/users/{id}" gives them
    std::vector<Json> invitations;
    // Starts above the highest id given at set-up, 28, so a new account cannot take an existing
    // one.
    int nextId = 40;

    // The pointer leads into the staff vector, so adding a record may leave it dangling; use it
    // before any push_back.
    Json* find(int id) {
        for (Json& s : staff)
            if (s.at("id") == id) return &s;
        return nullptr;
    }
    // Null for a role that is not on offer. "owner" is one: it exists on a record but has no entry
    // here, so it cannot be handed out.
    const Json* role(const std::string& key) const {
        for (const Json& r : options.at("roles"))
            if (r.at("key") == key) return &r;
        return nullptr;
    }
    // A role with no defaults, such as "supplier_rep", gets an empty array instead of an error.
    Json defaults(const std::string& key) const {
        const Json& d = options.at("role_defaults");
        return d.contains(key) ? d.at(key) : Json::array();
    }
    // The short form of a record for lists. "role_label" and "branch" are left out, not sent as
    // null, when the role is not on offer or no shop name is found.
    Json row(const Json& record) const {
        Json r = {{"id", record.at("id")},       {"name", record.at("name")},
                  {"email", record.at("email")}, {"role", record.at("role")},
                  {"role_label", nullptr},       {"is_active", record.at("is_active")}};
        if (const Json* def = role(textOf(record.at("role"))))
            r["role_label"] = def->at("label");
        else
            r.erase("role_label");
        const std::string shop = shopNameOf(1, record.value("branch_id", Json()));
        if (!shop.empty()) r["branch"] = {{"id", record.at("branch_id")}, {"name", shop}};
        return r;
    }
};

// Builds the book on the first call and returns the same one afterwards; the caller must hold
// mutex_. The first three entries of users_ must exist, since their permissions become the full
// set, the cashier defaults and the manager defaults; at() throws if one is missing.
DemoShop::UserBook& DemoShop::userBookLocked() {
    if (userBook_) return *userBook_;
    userBook_ = std::make_shared<UserBook>();
    UserBook& book = *userBook_;
    // The first user's permissions stand for the full set: the catalogue and the roles filled by
    // prefix can contain no key that this user lacks.
    const std::vector<std::string> all = textsOf(users_.at(0).record.value("permissions", Json()));
    const Json cashier = users_.at(1).record.value("permissions", Json::array());
    const Json manager = users_.at(2).record.value("permissions", Json::array());

    // Groups appear in the order in which their first key turns up, and a later area with the same
    // label joins the existing group.
    Json catalogue = Json::array();
    std::vector<std::string> groups;
    for (const std::string& k : all) {
        const std::string label = areaLabel(k.substr(0, k.find('.')));
        if (std::find(groups.begin(), groups.end(), label) == groups.end()) {
            groups.push_back(label);
            catalogue.push_back({{"label", label}, {"permissions", Json::array()}});
        }
        // A label's place in groups is also its place in the catalogue, because both lists grow
        // together above.
        const auto at = std::find(groups.begin(), groups.end(), label) - groups.begin();
        catalogue[static_cast<std::size_t>(at)]["permissions"].push_back(
            {{"key", k}, {"label", entryLabel(k)}, {"action", actionOf(k)}});
    }
    // A copy, so the extra permission does not reach the plain cashier.
    Json seniorCashier = cashier;
    seniorCashier.push_back("sales.discount");
    // The handler reads "scope" and "needs_supplier" when it saves a user: "branch" and "own" call
    // for a shop, needs_supplier for a supplier. The accountant has neither, so no such field is
    // asked for.
    book.options = {
        {"roles",
         Json::array(
             {{{"key", "cashier"}, {"label", "Cashier"}, {"scope", "branch"}},
              {{"key", "branch_manager"}, {"label", "Branch Manager"}, {"scope", "branch"}},
              {{"key", "storekeeper"}, {"label", "Storekeeper"}, {"scope", "own"}},
              {{"key", "regional_manager"}, {"label", "Regional Manager"}, {"scope", "region"}},
              {{"key", "accountant"}, {"label", "Accountant"}},
              {{"key", "senior_cashier"},
               {"label", "Senior cashier"},
               {"core", "Cashier"},
               {"scope", "branch"}},
              {{"key", "field_agent"},
               {"label", "Field agent"},
               {"addon", "field"},
               {"scope", "region"}},
              {{"key", "supplier_rep"}, {"label", "Supplier account"}, {"needs_supplier", true}}})},
        {"role_defaults",
         {{"cashier", cashier},
          {"branch_manager", manager},
          {"storekeeper", withPrefix(all, {"inventory.", "catalog.", "purchase.view"})},
          {"regional_manager", withPrefix(all, {"reports.", "inventory.view", "staff.view"})},
          {"accountant", withPrefix(all, {"bookkeeping.", "reports.", "payroll.", "data."})},
          {"senior_cashier", seniorCashier},
          {"field_agent", withPrefix(all, {"field."})}}},
        {"branches", shopsOf(1)},
        {"suppliers", Json::array()},
        {"catalogue", catalogue}};
    // The code is made from the id, so supplier 1 becomes "SUP-1".
    for (const Json& s : suppliersOfLocked(1)) {
        Json sup = s;
        sup["code"] = "SUP-" + std::to_string(s.at("id").get<int>());
        book.options["suppliers"].push_back(sup);
    }

    // Null stands for a shop, region or supplier that does not apply. The keys are still written,
    // because other code reads some of them with at(), which throws on an absent key.
    auto add = [&](int id, const char* name, const char* email, const char* phone, const char* role,
                   Json branch, Json region, Json supplier, bool active) {
        // The owner has no entry among the role defaults and so takes the full set. For the others
        // defaults() reads book.options, which must therefore be filled before the first call of
        // add.
        Json perms = role == std::string("owner") ? Json(all) : book.defaults(role);
        book.staff.push_back({{"id", id},
                              {"name", name},
                              {"email", email},
                              {"phone", phone},
                              {"role", role},
                              {"branch_id", branch},
                              {"region", region},
                              {"supplier_id", supplier},
                              {"is_active", active},
                              {"effective_permissions", perms}});
    };
    const Json none = nullptr;
    // These ids matter: a signed-in user is matched to a staff record by id, for the phone, the
    // profile and the switched-off check.
    add(1, "Demo Owner", kOwnerEmail, "+255700000001", "owner", 11, none, none, true);
    add(2, "Demo Cashier", kCashierEmail, "+255700000002", "cashier", 11, none, none, true);
    add(3, "Demo Manager", kMultiEmail, "+255700000003", "branch_manager", 11, none, none, true);
    add(9, "Juma Mwinyi", kSupplierEmail, "+255713111222", "supplier_rep", none, none, 1, true);
    add(21, "Neema Said", "neema@demo.norix.co.tz", "+255754000021", "storekeeper", 12, none, none,
        true);
    // Switched off from the start, so the list has an inactive account before any test removes
    // one.
    add(22, "Baraka Ally", "baraka@demo.norix.co.tz", "+255754000022", "cashier", 12, none, none,
        false);
    add(23, "Rehema Mussa", "rehema@demo.norix.co.tz", "+255754000023", "regional_manager", none,
        "Pwani", none, true);
    add(24, "Said Omari", "said@demo.norix.co.tz", "+255754000024", "field_agent", none, "Dodoma",
        none, true);
    add(25, "Zawadi Kimaro", "zawadi@demo.norix.co.tz", "+255754000025", "senior_cashier", 11, none,
        none, true);
    add(26, "Mariam Joseph", "mariam@demo.norix.co.tz", "", "accountant", none, none, none, true);
    add(27, "Peter Mollel", "peter@demo.norix.co.tz", "+255754000027", "cashier", 12, none, none,
        true);
    add(28, "Hassani Juma", "hassani@demo.norix.co.tz", "+255754000028", "branch_manager", 12, none,
        none, true);
    return book;
}

// A switched-off account is refused even with the right password. Otherwise the user's own
// password counts if one was set, and the shared password_ if not, so after a change the shared
// one no longer works for that user.
bool DemoShop::passwordMatchesLocked(const User& user, const std::string& password) const {
    // Reads userBook_ directly, since a const method cannot build the book. Without a book, or
    // without a record for this user, the active check is skipped.
    if (userBook_)
        for (const Json& s : userBook_->staff)
            if (s.at("id") == user.id && s.at("is_active") != true) return false;
    const auto own = ownPasswords_.find(user.id);
    return password == (own == ownPasswords_.end() ? password_ : own->second);
}

// Builds the book up front, so that the const readers, which cannot build it, find it there. The
// inner block releases the lock before the routes are registered; the handlers take it again for
// each request.
void DemoShop::mountUsers(TestBackend& backend) {
    {
        std::lock_guard lock(mutex_);
        userBookLocked();
    }
    // Each pair gets its own handler, which remembers the pattern it was mounted under and picks
    // its branch by that.
    const std::pair<const char*, const char*> routes[] = {
        {"GET", "/users/options"}, {"GET", "/users"},
        {"POST", "/users"},        {"GET", "/users/*"},
        {"PUT", "/users/*"},       {"DELETE", "/users/*"},
        {"POST", "/invitations"},  {"GET", "/auth/user"},
        {"PUT", "/auth/profile"},  {"POST", "/auth/change-password"}};
    for (const auto& [method, path] : routes)
        backend.handle(method, path, usersHandler(method, path));
}

// Takes the lock itself, unlike the methods ending in Locked, and returns a copy that stays valid
// after the lock is released. An unknown id, or a book not yet built, gives null.
Json DemoShop::staffRecord(int id) const {
    std::lock_guard lock(mutex_);
    if (!userBook_) return nullptr;
    for (const Json& s : userBook_->staff)
        if (s.at("id") == id) return s;
    return nullptr;
}

// Supplier accounts are left out; switched-off staff are still included.
std::vector<int> DemoShop::staffIdsLocked() {
    std::vector<int> ids;
    for (const Json& s : userBookLocked().staff)
        if (s.at("role") != "supplier_rep") ids.push_back(s.at("id").get<int>());
    return ids;
}

// The list row plus phone, region and branch_id. The row's "branch" can be absent, while branch_id
// is always set here, to null if there is no shop. An unknown id gives null.
Json DemoShop::personLocked(int id) {
    UserBook& book = userBookLocked();
    const Json* record = book.find(id);
    if (!record) return nullptr;
    Json person = book.row(*record);
    person["phone"] = record->value("phone", Json());
    person["region"] = record->value("region", Json());
    person["branch_id"] = record->value("branch_id", Json());
    return person;
}

// Refused invitations are not counted, because the handler stores one after all its checks have
// passed.
std::size_t DemoShop::invitationCount() const {
    std::lock_guard lock(mutex_);
    return userBook_ ? userBook_->invitations.size() : 0;
}

// Method and path are captured by value because the handler outlives this call; this is captured
// as a pointer, so the shop must live as long as the routes are served. The lock is held for the
// whole request, which keeps pointers into the staff list valid while an answer is built.
RouteHandler DemoShop::usersHandler(const std::string& method, const std::string& path) {
    return [this, method, path](const RecordedRequest& req) -> Answer {
        std::lock_guard lock(mutex_);
        const auto who = bearer(req);
        if (!who) return unauthenticated();
        UserBook& book = userBookLocked();
        User& me = *who->user;
        const Json body = req.json();
        // Gives the trimmed text, or an empty one if the key is absent or the body is no object,
        // since value() throws on anything else. The passwords below are read without it, so
        // spaces at their ends count.
        auto text = [&](const char* key) {
            return body.is_object() ? trimmed(textOf(body.value(key, Json()))) : std::string();
        };

        // The own profile and password.
        if (path == "/auth/user") {
            Json r = recordFor(me, who->tenant);
            r["store_name"] = r["branch_name"];
            r["created_at"] = "2024-03-05T10:00:00Z";
            if (const Json* s = book.find(me.id)) r["phone"] = s->at("phone");
            return Answer::json(200, r);
        }
        if (path == "/auth/profile") {
            if (text("name").empty()) return validationError("name", "The name field is required.");
            if (text("email").find('@') == std::string::npos)
                return validationError("email", "The email must be a valid email address.");
            // Both checks come first, so a refused request changes nothing. The sign-in record and
            // the staff record each hold these values, and both are written to keep the profile
            // and the user list in step.
            me.record["name"] = text("name");
            me.record["email"] = text("email");
            me.record["phone"] = text("phone");
            if (Json* s = book.find(me.id)) {
                (*s)["name"] = text("name");
                (*s)["email"] = text("email");
                (*s)["phone"] = text("phone");
            }
            return Answer::json(
                200, Json{{"message", "Profile updated"}, {"data", recordFor(me, who->tenant)}});
        }
        if (path == "/auth/change-password") {
            const std::string current =
                body.is_object() ? textOf(body.value("current_password", Json())) : "";
            const std::string next =
                body.is_object() ? textOf(body.value("new_password", Json())) : "";
            // Uses the same test as above, so a switched-off account gets this answer even with
            // the right password.
            if (!passwordMatchesLocked(me, current))
                return validationError("current_password", "The current password is incorrect.");
            // "abcdefghij" is long enough but has no digit and is refused; "abcdefghi1" passes.
            if (next.size() < 10 || !hasLetterAndDigit(next))
                return validationError("new_password",
                                       "The new password must have at least 10 characters, "
                                       "with letters and numbers.");
            // Stored by user id, so the shared password goes on working for the others.
            ownPasswords_[me.id] = next;
            return Answer::json(200, Json{{"message", "Password changed"}});
        }

        // Stands after the own-profile branches on purpose of access: anyone signed in may reach
        // those, while everything below needs users.manage.
        if (!holds(me.record, "users.manage"))
            return Answer::json(403, Json{{"message", "You may not manage users."}});

        if (path == "/users/options") return Answer::json(200, book.options);

        if (path == "/invitations") {
            const std::string role = text("role");
            if (!book.role(role)) return validationError("role", "The selected role is invalid.");
            const std::vector<std::string> channels = body.is_object()
                                                          ? textsOf(body.value("channels", Json()))
                                                          : std::vector<std::string>{};
            if (channels.empty())
                return validationError("channels", "Choose at least one way to send it.");
            const bool byMail = std::count(channels.begin(), channels.end(), "email") > 0;
            const bool byChat = std::count(channels.begin(), channels.end(), "whatsapp") > 0;
            if (byMail && text("email").find('@') == std::string::npos)
                return validationError("email",
                                       "An e-mail address is needed to send it by e-mail.");
            // Counts digits, not characters: "0713 111" has 7 and is refused, "+255 713 111 222"
            // has 12 and passes.
            if (byChat && digitsOf(text("phone")).size() < 9)
                return validationError("phone", "A phone number is needed to send it on WhatsApp.");
            // Built from the number of stored invitations: the first gets "101x7k", the second
            // "102x7k", so the same order of requests gives the same links.
            const std::string token = std::to_string(book.invitations.size() + 101) + "x7k";
            const std::string url = "https://app.norix.co.tz/invite/" + token;
            // Keyed by channel, so a channel named twice shows once. "email" reads "sent"; any
            // other reads "link_ready".
            Json delivery = Json::object();
            for (const std::string& c : channels)
                delivery[c] = c == "email" ? "sent" : "link_ready";
            Json reply = {
                {"message", "Invitation created"},
                {"invitation",
                 {{"id", book.invitations.size() + 1}, {"role", role}, {"delivery", delivery}}},
                {"url", url}};
            if (byChat) {
                // The message holds spaces and a link with its own colon and slashes, so it must
                // be encoded to fit in the query; a space becomes %20.
                const QByteArray words = QUrl::toPercentEncoding(
                    QString::fromStdString("You are invited to Duka la Demo on NORIX: " + url));
                reply["whatsapp_url"] =
                    "https://wa.me/" + digitsOf(text("phone")) + "?text=" + words.toStdString();
            }
            // Comes after the token and the reply, as both count the invitations stored so far;
            // pushed earlier, the first would get id 2 instead of 1.
            book.invitations.push_back(body);
            return Answer::json(201, reply);
        }

        if (path == "/users" && method == "GET") {
            const std::string search = trimmed(req.queryValue("search"));
            const std::string role = req.queryValue("role");
            std::vector<const Json*> found;
            // The role must match exactly, while the search may be found in the name, the e-mail
            // or the phone. With both given, a record must pass both.
            for (const Json& s : book.staff) {
                if (!role.empty() && s.at("role") != role) continue;
                if (!search.empty() && !containsText(textOf(s.at("name")), search) &&
                    !containsText(textOf(s.at("email")), search) &&
                    !containsText(textOf(s.at("phone")), search))
                    continue;
                found.push_back(&s);
            }
            // At least 1, because the next line divides by it.
            const int perPage = std::max(1, queryInt(req, "per_page", kPerPage));
            // Rounds up: 12 users at 10 a page give (12 + 9) / 10 = 2 pages. No match gives 0,
            // raised to 1 so that the clamp below has a valid range.
            const int last = std::max(1, static_cast<int>((found.size() + perPage - 1) / perPage));
            // A page out of range moves to the nearest one: page 9 of 2 answers page 2, and page 0
            // answers page 1.
            const int page = std::clamp(queryInt(req, "page", 1), 1, last);
            Json rows = Json::array();
            // Page 2 at 10 a page starts at index 10 and stops at 20 or at the end of the matches,
            // whichever comes first.
            for (std::size_t i = static_cast<std::size_t>((page - 1) * perPage);
                 i < found.size() && i < static_cast<std::size_t>(page * perPage); ++i)
                rows.push_back(book.row(*found[i]));
            return Answer::json(200, Json{{"data", rows},
                                          {"current_page", page},
                                          {"last_page", last},
                                          {"total", found.size()}});
        }

        // One account: GET, PUT and DELETE "/users/{id}", POST "/users".
        const bool create = path == "/users";
        // Stays null when creating, so from here on a set record means an update.
        Json* record = nullptr;
        if (!create) {
            const std::string id = idPart(req.path);
            // The order protects stoi, which throws on an empty text and on a number too big for
            // int: digits only, then at most 9 of them, and 999999999 still fits. The last test
            // also sets record.
            if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos ||
                id.size() > 9 || !(record = book.find(std::stoi(id))))
                return Answer::json(404, Json{{"message", "No such user."}});
        }
        if (method == "GET") return Answer::json(200, *record);
        // The account is marked inactive and stays in the list, so a later PUT can switch it on
        // again. Users cannot do this to themselves.
        if (method == "DELETE") {
            if (record->at("id") == me.id)
                return Answer::json(422,
                                    Json{{"message", "You cannot switch off your own account."}});
            (*record)["is_active"] = false;
            return Answer::json(200, Json{{"message", "User switched off"}});
        }

        // The value() calls below throw on a body that is no object, so it is answered here like a
        // missing name.
        if (!body.is_object()) return validationError("name", "The name field is required.");
        const std::string name = text("name");
        // Stored in lower case and compared in lower case, so two addresses that differ only in
        // capitals count as the same.
        const std::string email = lower(text("email"));
        if (name.empty()) return validationError("name", "The name field is required.");
        if (email.find('@') == std::string::npos)
            return validationError("email", "The email must be a valid email address.");
        // An update skips the user's own record, or keeping the address would fail. When creating,
        // record is null and every account is compared, switched-off ones too.
        for (const Json& s : book.staff)
            if (&s != record && lower(textOf(s.at("email"))) == email)
                return validationError("email", "The email has already been taken.");
        const std::string role = textOf(body.value("role", Json()));
        // Lets an update keep a role that is not on offer: the owner can be saved again as
        // "owner", but nobody else can be made one.
        const bool keptRole = record && record->at("role") == role;
        const Json* def = book.role(role);
        if (!def && !keptRole) return validationError("role", "The selected role is invalid.");
        const std::string password = textOf(body.value("password", Json()));
        // Required for a new account; an update may leave it out or send it empty.
        if ((create || !password.empty()) && password.size() < 8)
            return validationError("password", "The password must be at least 8 characters.");
        const std::string pin = textOf(body.value("pin", Json()));
        // An empty PIN is accepted as not given; "123" is too short and "12a4" is not all digits.
        if (!pin.empty() && (pin.size() < 4 || pin.size() > 6 ||
                             pin.find_first_not_of("0123456789") != std::string::npos))
            return validationError("pin", "The PIN must be 4 to 6 digits.");
        // No definition means a kept role that is not on offer, such as "owner", which has no shop
        // or supplier rule to check.
        if (def) {
            const std::string scope = textOf(def->value("scope", Json()));
            if ((scope == "branch" || scope == "own") &&
                shopNameOf(1, body.value("branch_id", Json())).empty())
                return validationError("branch_id", "Choose the shop they work in.");
            if (def->value("needs_supplier", false) == true &&
                !body.value("supplier_id", Json()).is_number_integer())
                return validationError("supplier_id", "Choose the supplier they work for.");
        }

        // Works on a copy once all checks have passed, so a refused request leaves the record as
        // it was and uses up no id.
        Json updated = record ? *record : Json{{"id", book.nextId++}};
        updated["name"] = name;
        updated["email"] = email;
        // An update replaces these fields as a whole: a phone, shop, region or supplier missing
        // from the body becomes null and does not keep its old value.
        updated["phone"] = body.value("phone", Json());
        updated["role"] = role;
        updated["branch_id"] = body.value("branch_id", Json());
        updated["region"] = body.value("region", Json());
        updated["supplier_id"] = body.value("supplier_id", Json());
        // Users stay active when they edit their own account, whatever the body says, in line with
        // the refusal under DELETE. For others a missing is_active counts as true.
        updated["is_active"] =
            record && record->at("id") == me.id ? true : body.value("is_active", true);
        // Permissions in the body win. Without them a new user or a changed role takes the role's
        // defaults, and an unchanged role keeps the stored permissions, including any set by hand.
        if (body.contains("permissions"))
            updated["effective_permissions"] = body["permissions"];
        else if (!record || !keptRole)
            updated["effective_permissions"] = book.defaults(role);
        if (record) {
            *record = updated;
            // The sign-in record has its own copy of the name, which would otherwise stay old in
            // the user's profile.
            if (record->at("id") == me.id) me.record["name"] = name;
            return Answer::json(200, Json{{"message", "User updated"}, {"data", updated}});
        }
        book.staff.push_back(updated);
        return Answer::json(201, Json{{"message", "User created"}, {"data", updated}});
    };
}

}  // namespace norix
