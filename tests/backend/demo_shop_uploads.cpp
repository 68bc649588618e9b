// The demo shop's upload routes: form files and the logo (scanned documents
// have their own file, demo_shop_scans.cpp).
#include <algorithm>
#include <string>

#include "tests/backend/demo_shop.h"
#include "tests/backend/demo_shop_util.h"

namespace norix {

using namespace demo;

// The lock covers the whole call because formFiles_ serves as both the id and the folder in the
// path: with the count at 4, uploading a.jpg answers id 5 and path field/5/a.jpg. The count rises
// after the token and file checks, so a refused upload uses up no number.
Answer DemoShop::uploadFormFile(const RecordedRequest& req) {
    std::lock_guard lock(mutex_);
    if (!bearer(req)) return unauthenticated();
    const auto files = filesNamed(req, "file");
    if (files.empty()) return validationError("file", "The file field is required.");
    Json fields = Json::object();
    // If formFields gives the same name twice, the later value wins.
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
    // Checked before the file, so a user without system.settings gets 403 even when no logo was
    // sent.
    if (!holds(who->user->record, "system.settings"))
        return Answer::json(403, Json{{"message", "You may not change the business settings."}});
    const auto files = filesNamed(req, "logo");
    if (files.empty()) return validationError("logo", "The logo field is required.");
    const std::string url =
        "/storage/logos/" + std::to_string(who->tenant) + "/" + files.front()->filename;
    // Kept under the signed-in user's tenant; a later upload replaces the address.
    businesses_[who->tenant]["logo_url"] = url;
    return Answer::json(200, Json{{"message", "Logo updated"}, {"logo_url", url}});
}

}  // namespace norix
