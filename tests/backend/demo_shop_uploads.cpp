// The demo shop's upload routes: scanned documents, form files and the logo.
#include <algorithm>
#include <string>

#include "tests/backend/demo_shop.h"
#include "tests/backend/demo_shop_util.h"

namespace norix {

using namespace demo;

Answer DemoShop::uploadScan(const RecordedRequest& req) {
    std::lock_guard lock(mutex_);
    const auto who = bearer(req);
    if (!who) return unauthenticated();
    const auto fields = formFields(req);
    const auto pages = filesNamed(req, "files[]");
    if (pages.empty()) return validationError("files", "Add at least one page.");
    const auto field = [&fields](const std::string& name) {
        const auto it = fields.find(name);
        return it == fields.end() ? std::string() : it->second;
    };
    const std::string ref = field("client_ref");
    if (!ref.empty()) {
        if (const auto it = scansByRef_.find(ref); it != scansByRef_.end())
            return Answer::json(
                200, Json{{"message", "Already received"}, {"data", scans_[it->second]}});
    }
    Json names = Json::array();
    std::size_t bytes = 0;
    for (const UploadedPart* p : pages) {
        names.push_back(p->filename);
        bytes += p->content.size();
    }
    Json scan = {
        {"id", static_cast<int>(scans_.size()) + 1},
        {"client_ref", ref},
        {"doc_type", field("doc_type")},
        {"warehouse_id", fields.count("warehouse_id") ? Json(field("warehouse_id")) : Json()},
        {"allow_duplicate", field("allow_duplicate") == "1"},
        {"pages", names},
        {"bytes", bytes},
        {"status", "processing"},
        {"created_at", nowUtc()}};
    scans_.push_back(scan);
    if (!ref.empty()) scansByRef_[ref] = scans_.size() - 1;
    return Answer::json(201, Json{{"message", "Document received"}, {"data", scan}});
}

Answer DemoShop::listScans(const RecordedRequest& req) {
    std::lock_guard lock(mutex_);
    if (!bearer(req)) return unauthenticated();
    Json rows = Json::array();
    for (auto it = scans_.rbegin(); it != scans_.rend(); ++it) rows.push_back(*it);
    return Answer::json(200, rows);
}

Answer DemoShop::uploadFormFile(const RecordedRequest& req) {
    std::lock_guard lock(mutex_);
    if (!bearer(req)) return unauthenticated();
    const auto files = filesNamed(req, "file");
    if (files.empty()) return validationError("file", "The file field is required.");
    Json fields = Json::object();
    for (const auto& [name, value] : formFields(req)) fields[name] = value;
    ++formFiles_;
    return Answer::json(
        201, Json{{"data",
                   {{"id", static_cast<int>(formFiles_)},
                    {"path", "field/" + std::to_string(formFiles_) + "/" + files.front()->filename},
                    {"size", files.front()->content.size()},
                    {"fields", fields}}}});
}

Answer DemoShop::uploadLogo(const RecordedRequest& req) {
    std::lock_guard lock(mutex_);
    const auto who = bearer(req);
    if (!who) return unauthenticated();
    if (!holds(who->user->record, "system.settings"))
        return Answer::json(403, Json{{"message", "You may not change the business settings."}});
    const auto files = filesNamed(req, "logo");
    if (files.empty()) return validationError("logo", "The logo field is required.");
    const std::string url =
        "/storage/logos/" + std::to_string(who->tenant) + "/" + files.front()->filename;
    businesses_[who->tenant]["logo_url"] = url;
    return Answer::json(200, Json{{"message", "Logo updated"}, {"logo_url", url}});
}

}  // namespace norix
