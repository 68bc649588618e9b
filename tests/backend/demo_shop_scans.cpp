// The demo shop's scanned documents, one book per business: uploads
// recognised by their client reference (a repeat answers the first upload)
// and by their pages (the same pages under a new reference are refused as
// "duplicate_document" unless the upload allows it), the reading service's
// settings and consent, and a read document's review: its lines corrected,
// approved, imported once per import token, or read again. An uploaded
// document is read by the time the list or the document has been asked for
// twice: it then waits in "review" with lines, flags, warnings, a draft and
// the text of each page.
#include <functional>
#include <set>
#include <string>

#include "tests/backend/demo_shop.h"
#include "tests/backend/demo_shop_util.h"

namespace norix {

using namespace demo;

// Keeps the uploaded documents of each business in memory and moves them through a fixed set of
// states. uploadScan adds a record as processing; listScans and scanRoute count the asks and let
// markRead turn it to review; saved lines make it confirmed, approval ready and import imported,
// while a retry sends it back to processing unless it was imported. The book is made on first use
// by scanBookLocked and looked up by tenant with mutex_ held. mountScans gets its handlers from
// scanHandler, which ties a method and a route pattern to one of these functions.
struct DemoShop::ScanBook {
    struct Document {
        Json record;
        // Hash of the page contents, compared to spot the same pages under another reference.
        std::size_t pagesDigest = 0;
        int reads = 0;  // asks since the upload or the last "read again"
    };
    struct Business {
        std::vector<Document> documents;  // in upload order; id = index + 1
        // Client reference to index in documents. Indexes stay right when the vector grows, since
        // documents are only appended; pointers might not.
        std::map<std::string, std::size_t> byRef;
        // The answer given to the first import under each token, sent again as it was for a
        // repeat.
        std::map<std::string, Json> importsByToken;
        bool consented = false;
    };
    // Keyed by tenant. Map entries do not move, so a reference to one Business stays good while
    // other tenants are added.
    std::map<int, Business> businesses;
    // Uploads tried per reference across all businesses, refused and repeated ones included.
    std::map<std::string, std::size_t> postsByRef;
    // Imports carried out; a repeated token does not add to it.
    std::size_t imports = 0;
};

namespace {

constexpr int kReadsBeforeReview = 2;

Json readLines() {
    return Json::array({Json{{"id", 1},
                             {"name", "Sukari 1kg"},
                             {"quantity", 20},
                             {"unit_cost", 2800},
                             {"selling_price", 3500},
                             {"confidence", 0.97},
                             {"flags", Json::array()},
                             {"match_status", "matched"}},
                        Json{{"id", 2},
                             {"name", "Mchele 5kg"},
                             {"quantity", 4},
                             {"unit_cost", 14500},
                             {"selling_price", Json()},
                             {"confidence", 0.62},
                             {"flags", Json::array({"low_confidence", "no_selling_price"})},
                             {"match_status", "new"}},
                        Json{{"id", 3},
                             {"name", "<b>Unga</b> & maji"},
                             {"quantity", 10},
                             {"unit_cost", 1500},
                             {"selling_price", 1900},
                             {"confidence", Json()},
                             {"flags", Json::array()},
                             {"match_status", "matched"}}});
}

// What reading the document came to.
void markRead(Json& doc) {
    doc["status"] = "review";
    doc["supplier_name"] = "Mbeya Wholesale Ltd";
    doc["error"] = nullptr;
    // Replaces the lines whole, so corrections made before a retry are lost when the document is
    // read again.
    doc["lines"] = readLines();
    doc["flags"] = Json::array(
        {Json{{"code", "total_mismatch"},
              {"detail", "The lines add up to 129,000 but the invoice says 130,000."}}});
    Json pages = Json::array();
    // pages holds the uploaded file names, so its size gives one transcription entry per page,
    // numbered from 1. The first page alone has text; the others get an empty text and a lower
    // confidence.
    const std::size_t n = doc["pages"].size();
    for (std::size_t i = 0; i < n; ++i)
        pages.push_back(Json{{"page", i + 1},
                             {"confidence", i == 0 ? 0.91 : 0.74},
                             {"text", i == 0 ? "MBEYA WHOLESALE LTD\nInvoice 4471\nSukari 1kg 20 x "
                                               "2,800\nMchele 5kg 4 x 14,500"
                                             : ""}});
    doc["transcription"] = pages;
    // A fresh draft on each reading drops an earlier choice of destination and goes back to
    // purchase. Its total of 130000 is the invoice's figure, not the sum of the lines.
    doc["draft"] = Json{{"destination", "purchase"},
                        {"validation",
                         {{"errors", Json::array()},
                          {"warnings", Json::array({"Mchele 5kg is not in the catalogue yet: it "
                                                    "will be added."})},
                          {"totals", {{"total", 130000}}}}},
                        {"linked", Json::array()},
                        {"error", nullptr}};
}

// The path below "/scans/": the id and what follows it ("", "approve", ...).
bool splitPath(const std::string& path, std::size_t& id, std::string& action) {
    // "/scans/12/approve" gives id 12 and action "approve"; "/scans/12" gives the same id and an
    // empty action. The outputs count only when the result is true.
    const std::string prefix = "/scans/";
    if (path.rfind(prefix, 0) != 0) return false;
    std::string rest = path.substr(prefix.size());
    const auto slash = rest.find('/');
    action = slash == std::string::npos ? std::string() : rest.substr(slash + 1);
    const std::string number = rest.substr(0, slash);
    // At most nine digits keep stoul within range, and the digit test keeps it from throwing on
    // other text.
    if (number.empty() || number.size() > 9 ||
        number.find_first_not_of("0123456789") != std::string::npos)
        return false;
    id = std::stoul(number);
    // Ids start at 1 and scanRoute uses id - 1 as an index, so 0 is refused.
    return id > 0;
}

// A line text as a number: blanks around it are allowed, anything else not.
bool lineNumber(const Json& v, double& out) {
    if (v.is_number()) {
        out = v.get<double>();
        return true;
    }
    // The text has to be used up by strtod: " 2.5 " gives 2.5, while "2,800" stops at the comma
    // and fails. A failed parse may still have changed out, so callers must go by the result.
    const std::string s = trimmed(textOf(v));
    if (s.empty()) return false;
    char* end = nullptr;
    out = std::strtod(s.c_str(), &end);
    return end && *end == '\0';
}

}  // namespace

// Call with mutex_ held. The const counters below do not create the book; they test scanBook_ and
// answer 0 while it is missing.
DemoShop::ScanBook& DemoShop::scanBookLocked() {
    if (!scanBook_) scanBook_ = std::make_shared<ScanBook>();
    return *scanBook_;
}

std::size_t DemoShop::scansAcceptedOf(const std::string& clientRef) const {
    std::lock_guard lock(mutex_);
    if (!scanBook_) return 0;
    std::size_t n = 0;
    // A reference counts once per business, so the same one accepted by two businesses gives 2.
    for (const auto& [tenant, b] : scanBook_->businesses) n += b.byRef.count(clientRef);
    return n;
}

std::size_t DemoShop::scanPostsOf(const std::string& clientRef) const {
    std::lock_guard lock(mutex_);
    if (!scanBook_) return 0;
    const auto it = scanBook_->postsByRef.find(clientRef);
    return it == scanBook_->postsByRef.end() ? 0 : it->second;
}

std::size_t DemoShop::scanCount(int tenant) const {
    std::lock_guard lock(mutex_);
    if (!scanBook_) return 0;
    const auto it = scanBook_->businesses.find(tenant);
    return it == scanBook_->businesses.end() ? 0 : it->second.documents.size();
}

std::size_t DemoShop::scanImports() const {
    std::lock_guard lock(mutex_);
    return scanBook_ ? scanBook_->imports : 0;
}

Answer DemoShop::uploadScan(const RecordedRequest& req) {
    std::lock_guard lock(mutex_);
    const auto who = bearer(req);
    if (!who) return unauthenticated();
    ScanBook& book = scanBookLocked();
    ScanBook::Business& business = book.businesses[who->tenant];
    const auto fields = formFields(req);
    const auto field = [&fields](const std::string& name) {
        const auto it = fields.find(name);
        return it == fields.end() ? std::string() : it->second;
    };
    const std::string ref = field("client_ref");
    if (!ref.empty()) ++book.postsByRef[ref];
    const auto pages = filesNamed(req, "files[]");
    if (pages.empty()) return validationError("files", "Add at least one page.");
    // Comes before the duplicate check: a resend carries the same pages and would otherwise be
    // refused as a duplicate of itself. The record is answered as it stands now.
    if (!ref.empty()) {
        if (const auto it = business.byRef.find(ref); it != business.byRef.end())
            return Answer::json(200, Json{{"message", "Already received"},
                                          {"data", business.documents[it->second].record}});
    }
    std::string all;
    Json names = Json::array();
    std::size_t bytes = 0;
    for (const UploadedPart* p : pages) {
        names.push_back(p->filename);
        bytes += p->content.size();
        // The length before each page keeps the page borders in the hash: ab and c give 2:ab1:c, a
        // and bc give 1:a2:bc, though both join to abc. File names are left out, so renaming a
        // file does not make it new.
        all += std::to_string(p->content.size()) + ':' + p->content;
    }
    const std::size_t digest = std::hash<std::string>{}(all);
    // Compared within the business alone. A refusal keeps no reference, so the client can send the
    // same one again with allow_duplicate set to 1.
    if (field("allow_duplicate") != "1") {
        for (const auto& d : business.documents)
            if (d.pagesDigest == digest)
                return Answer::json(422, Json{{"message", "This document was uploaded before."},
                                              {"code", "duplicate_document"},
                                              {"duplicate_of", d.record["id"]}});
    }
    // The id is the index plus one, which scanRoute reverses to find the record. warehouse_id is
    // null when the form lacks the field, which differs from an empty one.
    Json scan = {
        {"id", static_cast<int>(business.documents.size()) + 1},
        {"client_ref", ref},
        {"doc_type", field("doc_type")},
        {"warehouse_id", fields.count("warehouse_id") ? Json(field("warehouse_id")) : Json()},
        {"allow_duplicate", field("allow_duplicate") == "1"},
        {"pages", names},
        {"bytes", bytes},
        {"status", "processing"},
        {"supplier_name", nullptr},
        {"error", nullptr},
        {"created_at", nowUtc()}};
    business.documents.push_back({scan, digest, 0});
    if (!ref.empty()) business.byRef[ref] = business.documents.size() - 1;
    return Answer::json(201, Json{{"message", "Document received"}, {"data", scan}});
}

Answer DemoShop::listScans(const RecordedRequest& req) {
    std::lock_guard lock(mutex_);
    const auto who = bearer(req);
    if (!who) return unauthenticated();
    ScanBook::Business& business = scanBookLocked().businesses[who->tenant];
    Json rows = Json::array();
    for (auto it = business.documents.rbegin(); it != business.documents.rend(); ++it) {
        // The counter rises only while the document is processing: the first ask leaves it at 1,
        // the second reaches kReadsBeforeReview and reads it. scanRoute's GET uses the same
        // counter, so one list and one GET also make two.
        if (it->record["status"] == "processing" && ++it->reads >= kReadsBeforeReview)
            markRead(it->record);
        rows.push_back(it->record);
    }
    return Answer::json(200, rows);
}

Answer DemoShop::scanSettings(const RecordedRequest& req) {
    std::lock_guard lock(mutex_);
    const auto who = bearer(req);
    if (!who) return unauthenticated();
    ScanBook::Business& business = scanBookLocked().businesses[who->tenant];
    const bool canManage = holds(who->user->record, "system.settings");
    if (req.method == "POST") {
        if (!canManage)
            return Answer::json(403,
                                Json{{"message", "Only the business owner can give consent."}});
        const Json body = req.json();
        // The type is tested first because get<bool> throws on other types; a text such as "true"
        // is refused.
        if (!body.is_object() || !body.contains("consent") || !body["consent"].is_boolean())
            return validationError("consent", "The consent field must be true or false.");
        business.consented = body["consent"].get<bool>();
    }
    return Answer::json(200, Json{{"external", true},
                                  {"consented", business.consented},
                                  {"provider_name", "Example Reading Co."},
                                  {"can_manage", canManage}});
}

Answer DemoShop::scanRoute(const RecordedRequest& req) {
    std::lock_guard lock(mutex_);
    const auto who = bearer(req);
    if (!who) return unauthenticated();
    ScanBook& book = scanBookLocked();
    ScanBook::Business& business = book.businesses[who->tenant];
    std::size_t id = 0;
    std::string action;
    // Ids count within the business, so id 3 means a different document for each one, and an id
    // past the end gets 404.
    if (!splitPath(req.path, id, action) || id > business.documents.size())
        return Answer::json(404, Json{{"message", "Document not found."}});
    ScanBook::Document& doc = business.documents[id - 1];
    Json& rec = doc.record;
    // A copy taken before any change, so the checks below judge the state the request found.
    const std::string status = textOf(rec["status"]);
    // Confirmed counts too, so saved lines can be corrected again until the document is approved.
    const bool reviewing = status == "review" || status == "confirmed";

    if (req.method == "GET" && action.empty()) {
        if (status == "processing" && ++doc.reads >= kReadsBeforeReview) markRead(rec);
        return Answer::json(200, rec);
    }
    if (req.method == "PUT" && action.empty()) {
        if (!holds(who->user->record, "smartscan.review"))
            return Answer::json(403, Json{{"message", "You may not review documents."}});
        if (!reviewing)
            return Answer::json(422, Json{{"message", "This document is not waiting for review."}});
        const Json body = req.json();
        const Json& lines = body.is_object() ? body.value("lines", Json()) : Json();
        if (!lines.is_object()) return validationError("lines", "The lines are missing.");
        // Checked whole before any line changes.
        for (const auto& [key, given] : lines.items()) {
            bool known = false;
            for (const Json& l : rec["lines"])
                known = known || std::to_string(l.value("id", 0)) == key;
            if (!known || !given.is_object())
                return validationError("lines." + key, "Line " + key + " is not on this document.");
            double n = 0;
            // selling_price is not checked here, because a line may go without one.
            for (const char* k : {"quantity", "unit_cost"})
                if (!lineNumber(given.value(k, Json()), n))
                    return validationError("lines." + key + "." + k,
                                           std::string("The ") +
                                               (k[0] == 'q' ? "quantity" : "unit cost") +
                                               " of line " + key + " must be a number.");
            if (trimmed(textOf(given.value("name", Json()))).empty())
                return validationError("lines." + key + ".name",
                                       "The name of line " + key + " is required.");
        }
        for (Json& l : rec["lines"]) {
            const std::string key = std::to_string(l.value("id", 0));
            // A line the request leaves out keeps its values. The test is also needed because
            // lines is const, and [] on a const object must not be given a missing key.
            if (!lines.contains(key)) continue;
            const Json& given = lines[key];
            double n = 0;
            l["name"] = trimmed(textOf(given["name"]));
            // The result goes unchecked, since the first pass has shown that quantity and unit
            // cost both parse.
            lineNumber(given["quantity"], n);
            l["quantity"] = n;
            lineNumber(given["unit_cost"], n);
            l["unit_cost"] = n;
            // Blank or unreadable text stores null, so a price can be cleared.
            l["selling_price"] =
                lineNumber(given.value("selling_price", Json()), n) ? Json(n) : Json();
        }
        rec["status"] = "confirmed";
        return Answer::json(200, Json{{"message", "Lines saved"}, {"data", rec}});
    }
    // A GET or PUT with an action after the id also ends here and gets 405.
    if (req.method != "POST") return Answer::json(405, Json{{"message", "Method not allowed."}});
    const Json body = req.json();
    if (action == "approve") {
        if (!holds(who->user->record, "smartscan.review"))
            return Answer::json(403, Json{{"message", "You may not review documents."}});
        if (!reviewing)
            return Answer::json(422, Json{{"message", "This document is not waiting for review."}});
        const bool confirmed = body.is_object() && body.value("confirm_flags", false) == true;
        // markRead puts a flag on what it reads, so approval without confirm_flags set to true
        // gets 422.
        if (!rec["flags"].empty() && !confirmed)
            return Answer::json(422,
                                Json{{"message", "Confirm that you checked the warnings first."}});
        // A destination that is missing or not text leaves the one already in the draft.
        if (body.is_object() && body.contains("destination") && body["destination"].is_string())
            rec["draft"]["destination"] = body["destination"];
        // From ready on, lines can no longer be saved; import and retry remain.
        rec["status"] = "ready";
        return Answer::json(200, rec);
    }
    if (action == "import") {
        if (!holds(who->user->record, "smartscan.import"))
            return Answer::json(403, Json{{"message", "You may not import documents."}});
        const std::string token = body.is_object() ? textOf(body.value("token", Json())) : "";
        if (token.empty()) return validationError("token", "The import token is required.");
        // Asked before the status check: the first import left the document imported, so a repeat
        // would otherwise get 422 instead of its answer.
        if (const auto it = business.importsByToken.find(token);
            it != business.importsByToken.end())
            return Answer::json(200, it->second);
        if (status != "ready")
            return Answer::json(422,
                                Json{{"message", "Approve the document before importing it."}});
        rec["status"] = "imported";
        // The order number is 4000 plus the id: document 3 gives PO-4003.
        rec["draft"]["linked"] =
            Json::array({Json{{"label", "Purchase PO-" + std::to_string(4000 + id)}},
                         Json{{"label", "Supplier bill of Mbeya Wholesale Ltd"}}});
        ++book.imports;
        // Built after the record is updated, so the kept answer shows the imported status and the
        // linked entries.
        const Json answer = {{"message", "Imported"}, {"data", rec}};
        business.importsByToken[token] = answer;
        return Answer::json(200, answer);
    }
    if (action == "retry") {
        if (status == "imported")
            return Answer::json(422, Json{{"message", "An imported document is not read again."}});
        rec["status"] = "processing";
        // Without the reset, a document already read would have its counter at the limit and the
        // very next ask would finish the reading. The old lines stay in the record until markRead
        // replaces them.
        doc.reads = 0;
        return Answer::json(200, Json{{"message", "Reading again"}});
    }
    return Answer::json(404, Json{{"message", "Not found"}});
}

// path is the route pattern as registered, with the star taken literally, not the path of a
// request. An unknown pair gives an empty function, which throws if called.
RouteHandler DemoShop::scanHandler(const std::string& method, const std::string& path) {
    if (path == "/scans" && method == "POST")
        return [this](const RecordedRequest& r) { return uploadScan(r); };
    if (path == "/scans" && method == "GET")
        return [this](const RecordedRequest& r) { return listScans(r); };
    // Needs its own route: scanRoute would take "settings" for an id and answer 404.
    if (path == "/scans/settings" && (method == "GET" || method == "POST"))
        return [this](const RecordedRequest& r) { return scanSettings(r); };
    if (path == "/scans/*" && (method == "GET" || method == "PUT" || method == "POST"))
        return [this](const RecordedRequest& r) { return scanRoute(r); };
    return {};
}

// Registers just the pairs that scanHandler knows, so no empty handler is passed on.
void DemoShop::mountScans(TestBackend& backend) {
    for (const char* method : {"POST", "GET"}) {
        backend.handle(method, "/scans", scanHandler(method, "/scans"));
        backend.handle(method, "/scans/settings", scanHandler(method, "/scans/settings"));
    }
    for (const char* method : {"GET", "PUT", "POST"})
        backend.handle(method, "/scans/*", scanHandler(method, "/scans/*"));
}

}  // namespace norix
