// Small readers and answers that the demo shop's route files share.
#pragma once

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "tests/backend/test_backend.h"

namespace norix::demo {

inline std::string lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

inline std::string trimmed(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

inline std::string textOf(const Json& v) {
    return v.is_string() ? v.get<std::string>() : std::string();
}

inline double numberOf(const Json& v) {
    if (v.is_number()) return v.get<double>();
    if (v.is_string()) {
        char* end = nullptr;
        const std::string s = v.get<std::string>();
        const double d = std::strtod(s.c_str(), &end);
        if (end && end != s.c_str() && *end == '\0') return d;
    }
    return 0;
}

inline std::string nowUtc() {
    const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof(buf), "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

inline Answer validationError(const std::string& field, const std::string& message) {
    return Answer::json(422, Json{{"message", message}, {"errors", {{field, {message}}}}});
}

inline Answer unauthenticated() {
    return Answer::json(401, Json{{"message", "Unauthenticated."}});
}

inline bool holds(const Json& user, const std::string& permission) {
    const Json& list = user.value("permissions", Json::array());
    return std::find(list.begin(), list.end(), Json(permission)) != list.end();
}

inline bool containsText(const std::string& text, const std::string& part) {
    return lower(text).find(lower(part)) != std::string::npos;
}

// The text parts of a multipart form, by name (the last one wins).
inline std::map<std::string, std::string> formFields(const RecordedRequest& req) {
    std::map<std::string, std::string> fields;
    for (const UploadedPart& p : req.parts)
        if (p.filename.empty()) fields[p.name] = p.content;
    return fields;
}

inline std::vector<const UploadedPart*> filesNamed(const RecordedRequest& req,
                                                   const std::string& name) {
    std::vector<const UploadedPart*> files;
    for (const UploadedPart& p : req.parts)
        if (p.name == name && !p.filename.empty()) files.push_back(&p);
    return files;
}

// The shops of a business, the one list that purchases, orders, receipts and
// stock all use. The first is the main shop: the signed-in user's branch
// ("branch_id" is the business id * 10 + 1), whose stock the product list shows.
inline Json shopsOf(int tenant) {
    if (tenant == 1)
        return Json::array({Json{{"id", 11}, {"name", "Duka Kuu - Kariakoo"}},
                            Json{{"id", 12}, {"name", "Tawi la Mwenge"}}});
    return Json::array({Json{{"id", tenant * 10 + 1}, {"name", "Mwenge"}}});
}

inline int mainShopOf(int tenant) {
    return tenant * 10 + 1;
}

// The shop's name, or empty when the business has no shop with that id.
inline std::string shopNameOf(int tenant, const Json& id) {
    for (const Json& s : shopsOf(tenant))
        if (s.at("id") == id) return s.at("name").get<std::string>();
    return {};
}

inline int queryInt(const RecordedRequest& req, const std::string& key, int fallback) {
    if (!req.hasQuery(key)) return fallback;
    char* end = nullptr;
    const std::string text = req.queryValue(key);
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0') return fallback;
    return static_cast<int>(v);
}

}  // namespace norix::demo
