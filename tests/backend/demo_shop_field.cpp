/*
 * Answers field sync requests from state kept in memory: a pull hands out forms and waiting
 * reviews, a push takes in submissions, and their files arrive in separate uploads. Submissions
 * and files are tied together only by the client reference, and an upload does not check that its
 * submission was pushed. References marked beforehand steer what a push answers, while counters
 * record what arrived. One mutex guards all of this state, for the handlers as well as for the
 * setup and query methods. The demo shop mounts the same handlers behind its own check of user and
 * permission.
 */
#include "tests/backend/demo_shop_field.h"

#include "tests/backend/demo_shop_util.h"

namespace norix {

using namespace demo;

namespace {

// Copies extra over the three basic fields, so it can add settings such as "required" and would
// also replace a basic field of the same name.
Json question(const char* key, const char* type, const char* label, Json extra = Json::object()) {
    Json q = {{"key", key}, {"type", type}, {"label", label}};
    for (auto& [k, v] : extra.items()) q[k] = v;
    return q;
}

Json seededForms() {
    const Json options = Json::array({Json{{"value", "open"}, {"label", "Open"}},
                                      Json{{"value", "closed"}, {"label", "Closed"}}});
    // Questions refer to each other by key: "restock" depends on "qty", and the formula of "total"
    // names "qty" and "price". The errors of an invalid push also name "qty", so renaming that key
    // means changing all of these places.
    const Json visit = Json::array({
        question("shop_name", "text", "Shop name", {{"required", true}, {"min", 2}}),
        question("notes", "textarea", "Notes", {{"max", 500}}),
        question("email", "email", "Owner e-mail"),
        question("phone", "phone", "Owner phone"),
        question("qty", "number", "Boxes on the shelf", {{"required", true}, {"min", 0}}),
        question("restock", "yes_no", "Restock needed?",
                 {{"show_if", {{"question", "qty"}, {"op", "gt"}, {"value", "10"}}}}),
        question("price", "number", "Price per box"),
        question("total", "calculated", "Shelf value", {{"formula", "qty * price"}}),
        question("visit_date", "date", "Visit date"),
        question("visit_time", "time", "Visit time"),
        question("state", "single_choice", "Shop state", {{"options", options}}),
        question("brands", "multi_choice", "Brands seen", {{"options", options}}),
        question("rating", "rating", "Display rating"),
        question("where", "gps", "Location"),
        question("code", "barcode", "Shelf code"),
        question("shelf_photo", "photo", "Shelf photos", {{"max", 3}}),
        question("owner_sign", "signature", "Owner's signature"),
        question("thanks", "note", "Thank the owner before leaving."),
    });
    // The second form is deliberately small in shape: one required question, in a section that has
    // no "title" key.
    return Json::array({
        Json{{"id", 1},
             {"version_id", 3},
             {"name", "Shop visit"},
             {"description", "A visit to a shop on the route"},
             {"schema",
              {{"sections", Json::array({Json{{"title", "The shop"}, {"questions", visit}}})}}}},
        Json{{"id", 2},
             {"version_id", 1},
             {"name", "Delivery check"},
             {"description", ""},
             {"schema",
              {{"sections", Json::array({Json{{"questions", Json::array({question(
                                                                "received", "yes_no", "Received?",
                                                                {{"required", true}})})}}})}}}},
    });
}

}  // namespace

DemoField::DemoField() : forms_(seededForms()) {}

// Mounts the handlers bare, so they ask only that an Authorization header is present, whatever it
// holds. DemoShop::mountField adds the check of who is asking.
void DemoField::mount(TestBackend& backend) {
    backend.handle("GET", "/field/sync/pull", pullHandler());
    backend.handle("POST", "/field/sync/push", pushHandler());
    backend.handle("POST", "/field/sync/files", filesHandler());
}

// The returned handler keeps a plain pointer to this object, which must therefore outlive every
// backend or wrapper holding it. The same goes for the two below.
RouteHandler DemoField::pullHandler() {
    return [this](const RecordedRequest& r) { return pull(r); };
}
RouteHandler DemoField::pushHandler() {
    return [this](const RecordedRequest& r) { return push(r); };
}
RouteHandler DemoField::filesHandler() {
    return [this](const RecordedRequest& r) { return files(r); };
}

// Returns a copy, so the caller can read it after the lock is released while setForms replaces the
// original.
Json DemoField::forms() const {
    std::lock_guard lock(mutex_);
    return forms_;
}

void DemoField::setForms(Json forms) {
    std::lock_guard lock(mutex_);
    forms_ = std::move(forms);
}

// Queues a review for the next authorised pull. Neither the reference nor the status is checked,
// so a review may name a submission that was never pushed.
void DemoField::addReview(const std::string& clientRef, const std::string& status,
                          const std::string& note) {
    std::lock_guard lock(mutex_);
    reviews_.push_back(Json{{"client_ref", clientRef}, {"status", status}, {"note", note}});
}

// The mark stays for the life of the object. If a reference is also marked refused, "invalid" wins
// because push tests it first.
void DemoField::answerInvalid(const std::string& clientRef) {
    std::lock_guard lock(mutex_);
    invalid_.insert(clientRef);
}
void DemoField::answerRefused(const std::string& clientRef) {
    std::lock_guard lock(mutex_);
    refused_.insert(clientRef);
}
void DemoField::poison(const std::string& clientRef) {
    std::lock_guard lock(mutex_);
    poisoned_.insert(clientRef);
}

// Uses find because operator[] would insert a missing reference, and acceptedCount would then
// count it.
int DemoField::acceptedOf(const std::string& clientRef) const {
    std::lock_guard lock(mutex_);
    const auto it = accepted_.find(clientRef);
    return it == accepted_.end() ? 0 : it->second;
}
int DemoField::pushesOf(const std::string& clientRef) const {
    std::lock_guard lock(mutex_);
    const auto it = pushes_.find(clientRef);
    return it == pushes_.end() ? 0 : it->second;
}
std::size_t DemoField::acceptedCount() const {
    std::lock_guard lock(mutex_);
    return accepted_.size();
}
// An empty result can also mean that an empty file was stored; uploadsOf tells the two apart.
std::string DemoField::fileOf(const std::string& clientRef, const std::string& key,
                              const std::string& name) const {
    std::lock_guard lock(mutex_);
    const auto it = files_.find({clientRef, key, name});
    return it == files_.end() ? std::string() : it->second;
}
std::size_t DemoField::fileCount() const {
    std::lock_guard lock(mutex_);
    return files_.size();
}
// Counts repeats, unlike fileCount: the same file sent three times gives 3 here and adds one to
// fileCount.
int DemoField::uploadsOf(const std::string& clientRef, const std::string& key,
                         const std::string& name) const {
    std::lock_guard lock(mutex_);
    const auto it = uploads_.find({clientRef, key, name});
    return it == uploads_.end() ? 0 : it->second;
}

Answer DemoField::pull(const RecordedRequest& req) {
    std::lock_guard lock(mutex_);
    if (!req.hasHeader("Authorization")) return unauthenticated();
    // Moves on with each authorised pull, so successive pulls carry different server times.
    ++clock_;
    // Reviews are handed out once: the list is copied and then emptied under the same lock, so the
    // next pull brings only those added since.
    Json reviews = reviews_;
    reviews_ = Json::array();
    return Answer::json(200, Json{{"forms", forms_},
                                  {"server_time", "2026-01-01T00:00:" + std::to_string(clock_)},
                                  {"reviews", reviews}});
}

Answer DemoField::push(const RecordedRequest& req) {
    std::lock_guard lock(mutex_);
    if (!req.hasHeader("Authorization")) return unauthenticated();
    const Json body = req.json();
    // A body that is not an object, or has no "submissions", counts as an empty list and is
    // answered 200 with no results.
    const Json& list = body.is_object() ? body.value("submissions", Json::array()) : Json::array();
    if (!list.is_array()) return validationError("submissions", "The submissions must be a list.");
    // Looks through the whole list before anything is counted, so a push refused here leaves
    // pushes_ and accepted_ as they were, even for the good entries beside the poisoned one.
    for (const Json& s : list)
        if (s.is_object() && poisoned_.count(s.value("client_ref", std::string())))
            return Answer::json(422, Json{{"message", "The submission could not be read."}});
    Json results = Json::array();
    for (const Json& s : list) {
        const std::string ref = s.is_object() ? s.value("client_ref", std::string()) : "";
        // Counted before the outcome is known, so pushesOf includes invalid, refused and duplicate
        // entries. Entries without a reference share the empty one.
        ++pushes_[ref];
        if (invalid_.count(ref)) {
            results.push_back(Json{{"client_ref", ref},
                                   {"status", "invalid"},
                                   {"errors", {{"qty", "Count the boxes again."}}},
                                   {"message", "Some answers are wrong."}});
        } else if (refused_.count(ref)) {
            results.push_back(Json{
                {"client_ref", ref}, {"status", "refused"}, {"message", "This form is closed."}});
        } else if (accepted_[ref]++ > 0) {
            // The test reads the old count and then raises it. The first push sees 0 and is
            // accepted; the second sees 1, raises it to 2 and is set back here, so acceptedOf
            // never exceeds 1.
            accepted_[ref] = 1;
            results.push_back(Json{{"client_ref", ref}, {"status", "duplicate"}});
        } else {
            results.push_back(Json{{"client_ref", ref}, {"status", "accepted"}});
        }
    }
    return Answer::json(200, Json{{"results", results}});
}

Answer DemoField::files(const RecordedRequest& req) {
    std::lock_guard lock(mutex_);
    if (!req.hasHeader("Authorization")) return unauthenticated();
    const auto fileParts = filesNamed(req, "file");
    if (fileParts.empty()) return validationError("file", "The file field is required.");
    auto fields = formFields(req);
    // A missing field becomes an empty part of the key instead of an error, because operator[]
    // inserts it.
    const FileKey key{fields["client_ref"], fields["question_key"], fields["name"]};
    // One file per reference, question and name: a repeat replaces it.
    files_[key] = fileParts.front()->content;
    // One count per key and one over all uploads. The second supplies the id and path, so a
    // repeated file replaces its content yet gets a new id: 1 first, then 2.
    ++uploads_[key];
    ++uploadCount_;
    Json echoed = Json::object();
    // Reads the form again because the lookups above may have added empty entries to fields; the
    // echo holds only what was sent.
    for (const auto& [name, value] : formFields(req)) echoed[name] = value;
    return Answer::json(201, Json{{"data",
                                   {{"id", uploadCount_},
                                    {"path", "field/" + std::to_string(uploadCount_) + "/" +
                                                 fileParts.front()->filename},
                                    {"size", fileParts.front()->content.size()},
                                    {"fields", echoed}}}});
}

}  // namespace norix

// The field routes of the demo shop: a signed-in user holding "field.access".
#include "tests/backend/demo_shop.h"

namespace norix {

// Adds the field worker only if the e-mail is not yet known, so mounting again does not add a
// second one.
void DemoShop::mountField(TestBackend& backend) {
    {
        std::lock_guard lock(mutex_);
        if (!findUser(kFieldEmail)) {
            User u;
            u.id = 24;
            u.email = kFieldEmail;
            u.username = "said";
            u.tenants = {1};
            // Carries the id and e-mail a second time, to match the fields above. The guard below
            // looks for "field.access" in this record.
            u.record = {{"id", 24},
                        {"name", "Said Omari"},
                        {"email", kFieldEmail},
                        {"role", "field_agent"},
                        {"permissions", {"field.access", "field.submissions.create"}},
                        {"mode", "management"},
                        {"modes", {"management"}},
                        {"setup_needed", false},
                        {"locale", "en"},
                        {"document_locale", "en"},
                        {"theme", "light"},
                        {"timezone", "Africa/Dar_es_Salaam"},
                        {"clock_24h", true}};
            users_.push_back(std::move(u));
        }
    }
    const auto guarded = [this](RouteHandler real) -> RouteHandler {
        // Captures real by copy, since the parameter is gone by the time a request arrives.
        return [this, real](const RecordedRequest& req) {
            {
                // The lock covers the reading of the user's record and is released before real
                // runs, so the shop's mutex is not held while the field handler takes its own.
                std::lock_guard lock(mutex_);
                const auto who = bearer(req);
                if (!who) return demo::unauthenticated();
                if (!demo::holds(who->user->record, "field.access"))
                    return Answer::json(403, Json{{"message", "You may not use field forms."}});
            }
            return real(req);
        };
    };
    // All users share the one field_ state; the guard does not pass on which business the user
    // belongs to.
    backend.handle("GET", "/field/sync/pull", guarded(field_.pullHandler()));
    backend.handle("POST", "/field/sync/push", guarded(field_.pushHandler()));
    backend.handle("POST", "/field/sync/files", guarded(field_.filesHandler()));
}

}  // namespace norix
