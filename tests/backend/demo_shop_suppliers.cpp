// The demo shop's suppliers: supplier records with product links, the price
// comparison, the supplier import (a small RFC 4180 reader previews CSV
// files; an .xlsx gets a 422), aged supplier bills with payments recognised
// by their token, and a supplier account with its portal and sign-out.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <set>

#include "tests/backend/demo_shop.h"
#include "tests/backend/demo_shop_util.h"

namespace norix {

using namespace demo;

namespace {

// These thirteen names are the editable part of a supplier record. SupplierBook::add writes them
// all, with an empty string for a missing one, and the PUT branch copies those the body contains.
// That keeps id and code out of a client's reach and lets the handlers read a field such as
// s.record["phone"] without testing that it exists. A new supplier field has to be listed here to
// be stored.
const char* const kSupplierKeys[] = {"name",
                                     "category",
                                     "contact_person",
                                     "contact_phone",
                                     "phone",
                                     "whatsapp",
                                     "email",
                                     "address",
                                     "tin",
                                     "bank_name",
                                     "bank_account_name",
                                     "bank_account_number",
                                     "notes"};

// Builds 32 hex digits: each of the 16 rounds draws one random value and turns its lowest eight
// bits into two digits. importPreview uses the result as the key under which importConfirm finds
// the preview again.
std::string hexToken() {
    static constexpr char kHex[] = "0123456789abcdef";
    std::random_device rd;
    std::string t;
    for (int i = 0; i < 16; ++i) {
        const unsigned v = rd();
        t += kHex[v & 0xF];
        t += kHex[(v >> 4) & 0xF];
    }
    return t;
}

// The supplier key of a name: trimmed, inner blanks collapsed, case-folded.
std::string supplierKey(const std::string& name) {
    // A run of blanks is remembered in a flag and written as one space when the next visible
    // character arrives. "Pwani \t Wholesalers" therefore becomes "pwani wholesalers". The result
    // is the identity used to match file rows to suppliers, so both sides of a comparison must
    // come through here.
    std::string out;
    bool blank = false;
    for (char c : trimmed(name)) {
        if (c == ' ' || c == '\t') {
            blank = true;
            continue;
        }
        if (blank && !out.empty()) out += ' ';
        blank = false;
        // The cast to unsigned char is needed because std::tolower is undefined for negative
        // values, which the bytes of UTF-8 letters can be where char is signed.
        out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

// The ending has to be passed in lower case, since the text alone is lowered. The size test comes
// first because the subtraction would wrap around for a text shorter than the ending.
bool endsWithNoCase(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && lower(text.substr(text.size() - end.size())) == end;
}

// A price as the back-end takes it: null, a number, or numeric text.
bool readPrice(const Json& value, Json& out) {
    if (value.is_null()) {
        out = nullptr;
        return true;
    }
    if (value.is_number()) {
        out = value;
        return true;
    }
    if (!value.is_string()) return false;
    const std::string text = value.get<std::string>();
    char* end = nullptr;
    const double d = std::strtod(text.c_str(), &end);
    // The whole text has to be consumed: "3100" gives 3100, while "3,100" stops at the comma and
    // is refused. Empty text is refused too, although null is accepted, and the finite test turns
    // away "inf", "nan" and values that overflow a double.
    if (text.empty() || !end || *end != '\0' || !std::isfinite(d)) return false;
    out = d;
    return true;
}

// Splits at slashes and drops empty pieces, so "/payables/1/pay" gives {"payables", "1", "pay"}
// and doubled or trailing slashes change nothing. The handler picks its branch by the number of
// parts and reads ids from them.
std::vector<std::string> pathParts(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t at = 0;
    while (at < path.size()) {
        const std::size_t slash = path.find('/', at);
        const std::size_t end = slash == std::string::npos ? path.size() : slash;
        if (end > at) parts.push_back(path.substr(at, end - at));
        at = end + 1;
    }
    return parts;
}

}  // namespace

// --- The CSV reader ---

namespace demo {

struct CsvRecord {
    int line = 0;  // the first physical line, from 1
    std::vector<std::string> fields;
    // When set, fields is empty and just the line number can be used, so a reader has to test this
    // before looking at the fields.
    bool broken = false;
};

// RFC 4180 with the usual leniencies: a UTF-8 byte order mark, CRLF, LF or
// CR line ends, quoted fields with "" inside and line breaks. A quote that is
// never closed costs the one line it stands on, not the rest of the file: the
// reading starts again on the next line.
std::vector<CsvRecord> readCsv(std::string text) {
    // Without this the three bytes would stick to the first header name, and that column would not
    // be found.
    if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    std::vector<std::string> lines;
    std::string current;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(current);
            current.clear();
            // CR followed by LF counts as one line end. Taken as two, it would add an empty line
            // after each real one and make the reported line numbers wrong.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            current += c;
        }
    }
    // Adds a last line that has no line end. A file that does end with one gets no extra empty
    // line here.
    if (!current.empty()) lines.push_back(current);

    std::vector<CsvRecord> records;
    std::size_t i = 0;
    while (i < lines.size()) {
        CsvRecord record;
        record.line = static_cast<int>(i) + 1;
        std::string field;
        enum class State { Start, Plain, Quoted, AfterQuote } state = State::Start;
        // i stays on the line where the record starts, while at moves ahead through the lines that
        // an open quote pulls in. The difference tells a one-line record from one that spans
        // several.
        std::size_t at = i;
        bool bad = false;
        bool done = false;
        while (!done) {
            const std::string& line = lines[at];
            for (char c : line) {
                switch (state) {
                    case State::Start:
                        if (c == '"') {
                            state = State::Quoted;
                        } else if (c == ',') {
                            record.fields.push_back(field);
                            field.clear();
                        } else {
                            field += c;
                            state = State::Plain;
                        }
                        break;
                    case State::Plain:
                        if (c == ',') {
                            record.fields.push_back(field);
                            field.clear();
                            state = State::Start;
                        } else {
                            // Quotes have a meaning at the start of a field alone; inside a plain
                            // one they are ordinary characters, so 5" pipe is kept as written.
                            field += c;
                        }
                        break;
                    case State::Quoted:
                        if (c == '"')
                            state = State::AfterQuote;
                        else
                            field += c;
                        break;
                    // A quote inside a quoted field is either the closing one or the first of a
                    // doubled pair, and the next character decides. For "a ""b""" the pairs each
                    // add one quote and the field becomes a "b".
                    case State::AfterQuote:
                        if (c == '"') {
                            field += '"';
                            state = State::Quoted;
                        } else if (c == ',') {
                            record.fields.push_back(field);
                            field.clear();
                            state = State::Start;
                        } else {
                            // Text after a closing quote: taken as it is on
                            // one line, a sign of a stray quote across lines.
                            if (at != i) bad = true;
                            field += c;
                            state = State::Plain;
                        }
                        break;
                }
            }
            // The line ended inside quotes, so the field goes on with the next line and the state
            // is kept. The break is stored as a single LF whichever line end the file used.
            if (state == State::Quoted && at + 1 < lines.size()) {
                field += '\n';
                ++at;
                continue;
            }
            if (state == State::Quoted) bad = true;  // never closed
            done = true;
        }
        if (bad) {
            records.push_back(CsvRecord{record.line, {}, true});
            i += 1;
            continue;
        }
        // The last field has no comma behind it, so it is added here. This also means that a line
        // ending in a comma yields a final empty field and that an empty line yields one empty
        // field.
        record.fields.push_back(field);
        records.push_back(std::move(record));
        // Steps past all the lines the record used, so record.line goes on naming physical lines
        // after a field with breaks in it.
        i = at + 1;
    }
    return records;
}

}  // namespace demo

// --- State ---

struct DemoShop::SupplierBook {
    struct Supplier {
        int tenant = 1;
        Json record;  // the supplier fields with id and code
        // One object per linked product with product_id, name, purchase_price, selling_price and
        // is_preferred; either price can be null. The writers look for an existing link first, so
        // a supplier has at most one per product.
        Json links = Json::array();
    };
    struct Bill {
        int id = 0;
        int supplierId = 0;
        std::string reference;
        std::string dueDate;
        double amount = 0;
        double paid = 0;
        // A stored number that is not computed from dueDate, so a bill stays in its ageing bucket
        // whatever the clock says.
        int daysLate = 0;  // below 1: not yet due
    };
    struct Preview {
        int tenant = 0;
        Json rows = Json::array();  // {supplier, fields, product_id}
        // Empty until the import is carried out, then the answer that was given. A repeated
        // confirm gets this answer back instead of importing again.
        std::optional<Json> confirmed;
    };
    std::vector<Supplier> suppliers;
    // One counter for all tenants, so a supplier id is unique across the whole book.
    int nextId = 1;
    std::vector<Bill> bills;
    std::vector<Json> payments;  // {supplier_id, amount, method, reference, paid_on}
    // Maps the token of an accepted payment to its index in payments. The indexes stay valid
    // because payments is only ever appended to. The seeded payment came without a token and has
    // no entry.
    std::map<std::string, std::size_t> paymentsByToken;
    // Counts the posts per token, including repeats and posts whose amount was refused, so it can
    // be higher than the number of payments made.
    std::map<std::string, std::size_t> paymentPosts;
    std::map<std::string, Preview> previews;
    // The supplier id the portal branches work with; they read this, not the supplier_id in the
    // account's own record.
    int portalSupplier = 1;
    Json orders = Json::array();

    // The tenant has to match as well as the id, so another business's supplier looks just like
    // one that doesn't exist and the handler answers 404 for both.
    Supplier* find(int tenant, int id) {
        for (auto& s : suppliers)
            if (s.tenant == tenant && numberOf(s.record.value("id", Json())) == id) return &s;
        return nullptr;
    }
    // Expects a key that has already been through supplierKey. add does not check for equal names,
    // so several suppliers can share a key; the first one in the book is returned.
    Supplier* findByKey(int tenant, const std::string& key) {
        for (auto& s : suppliers)
            if (s.tenant == tenant && supplierKey(textOf(s.record.value("name", Json()))) == key)
                return &s;
        return nullptr;
    }
    // Takes anything as fields: a value that isn't an object gives a supplier whose fields are all
    // empty, and names outside kSupplierKeys are dropped. The returned reference holds until the
    // next call.
    Supplier& add(int tenant, Json fields) {
        Supplier s;
        s.tenant = tenant;
        const int id = nextId++;
        s.record = Json::object();
        s.record["id"] = id;
        char code[16];
        // Three digits is a minimum width: id 7 gives SUP-007 and id 1000 gives SUP-1000.
        std::snprintf(code, sizeof(code), "SUP-%03d", id);
        s.record["code"] = code;
        for (const char* key : kSupplierKeys)
            s.record[key] = fields.is_object() && fields.contains(key) ? fields[key] : Json("");
        suppliers.push_back(std::move(s));
        return suppliers.back();
    }
    // The list form of a supplier: the record with its links cut down to product ids. The single
    // GET returns the complete links as "catalogue" instead.
    static Json row(const Supplier& s) {
        Json r = s.record;
        Json products = Json::array();
        for (const Json& l : s.links) products.push_back({{"id", l.value("product_id", Json())}});
        r["products"] = products;
        return r;
    }
    // Adds up what is still open per bill. For supplier 1 as seeded, 300000 at 75 days goes to
    // d61_90, 320000 at 20 days goes to d1_30, and 180000 that is not yet due counts in the total
    // alone, which makes 800000. The four buckets together are thus the overdue part, not the
    // whole debt.
    Json ageing(int supplierId) const {
        Json a = {
            {"d1_30", 0.0}, {"d31_60", 0.0}, {"d61_90", 0.0}, {"d90_plus", 0.0}, {"total", 0.0}};
        for (const Bill& b : bills) {
            if (b.supplierId != supplierId) continue;
            const double open = std::max(0.0, b.amount - b.paid);
            a["total"] = a["total"].get<double>() + open;
            // The upper bounds are inclusive: 30 days is still d1_30 and 31 is d31_60. A bill that
            // isn't late has no bucket, hence the null test below.
            const char* bucket = b.daysLate < 1     ? nullptr
                                 : b.daysLate <= 30 ? "d1_30"
                                 : b.daysLate <= 60 ? "d31_60"
                                 : b.daysLate <= 90 ? "d61_90"
                                                    : "d90_plus";
            if (bucket) a[bucket] = a[bucket].get<double>() + open;
        }
        return a;
    }
};

// --- Routes ---

DemoShop::SupplierBook& DemoShop::supplierBookLocked() {
    if (!supplierBook_) {
        supplierBook_ = std::make_shared<SupplierBook>();
        SupplierBook& book = *supplierBook_;
        SupplierBook::Supplier& kili =
            book.add(1, {{"name", "Kilimanjaro Distributors"},
                         {"category", "Vyakula"},
                         {"contact_person", "Juma Mwinyi"},
                         {"contact_phone", "+255713111222"},
                         {"phone", "+255222110000"},
                         {"whatsapp", "+255713111222"},
                         {"email", "orders@kilimanjaro.co.tz"},
                         {"address", "Kariakoo, Dar es Salaam"},
                         {"tin", "123-456-789"},
                         {"bank_name", "CRDB"},
                         {"bank_account_name", "Kilimanjaro Distributors Ltd"},
                         {"bank_account_number", "0150123456700"},
                         {"notes", "Delivers on Tuesdays and Fridays."}});
        // The links are added before the next supplier is, because book.add may move the vector's
        // elements and leave kili dangling.
        kili.links.push_back({{"product_id", 1},
                              {"name", "Sukari 1kg"},
                              {"purchase_price", 3100},
                              {"selling_price", 3500},
                              {"is_preferred", true}});
        kili.links.push_back({{"product_id", 4},
                              {"name", "Mafuta ya kupikia 1L"},
                              {"purchase_price", 5650.5},
                              {"selling_price", nullptr},
                              {"is_preferred", false}});
        SupplierBook::Supplier& pwani = book.add(1, {{"name", "Pwani Wholesalers"},
                                                     {"category", "Vinywaji"},
                                                     {"contact_person", "Neema Said"},
                                                     {"phone", "+255754333444"}});
        pwani.links.push_back({{"product_id", 1},
                               {"name", "Sukari 1kg"},
                               {"purchase_price", 3050},
                               {"selling_price", nullptr},
                               {"is_preferred", false}});
        pwani.links.push_back({{"product_id", 3},
                               {"name", "Maji 500ml"},
                               {"purchase_price", 380},
                               {"selling_price", 500},
                               {"is_preferred", true}});
        book.add(1, {{"name", "Mbeya Fresh Produce"}, {"category", "Vyakula"}});
        // The values are id, supplier id, reference, due date, amount, paid and days late. They
        // cover a part-paid bill, open ones on both sides of the due date and one without a
        // reference. Supplier ids 1 and 2 are those that the add calls above hand out, so the
        // order of those calls matters.
        book.bills = {
            {1, 1, "INV-K-2031", "2025-02-10", 450000, 150000, 75},
            {2, 1, "INV-K-2044", "2025-03-20", 320000, 0, 20},
            {3, 1, "INV-K-2050", "2025-05-30", 180000, 0, 0},
            {4, 2, "PW-889", "2025-05-15", 96000, 0, 0},
            {5, 2, "", "2025-04-01", 54000, 0, 40},
        };
        // Accounts for the 150000 already paid on bill 1, so the payment history and the bill
        // agree from the start.
        book.payments.push_back({{"supplier_id", 1},
                                 {"amount", 150000},
                                 {"paid_on", "2025-03-01"},
                                 {"method", "bank_transfer"},
                                 {"reference", "CRDB-77812"}});
        // The item totals add up to the order totals, 310000 + 140000 = 450000 for order 31, and
        // the two orders match the amounts of bills 1 and 3. No code ties them together, so a
        // change to one figure has to be repeated in the others.
        book.orders = Json::array({{{"id", 31},
                                    {"po_no", "PO-2025-031"},
                                    {"created_at", "2025-03-01T22:15:00Z"},
                                    {"status", "received"},
                                    {"total", 450000},
                                    {"items", Json::array({{{"product", "Sukari 1kg"},
                                                            {"qty_ordered", 100},
                                                            {"uom", "Pcs"},
                                                            {"qty_received", 100},
                                                            {"total", 310000}},
                                                           {{"product", "Mafuta ya kupikia 1L"},
                                                            {"qty_ordered", 24.5},
                                                            {"uom", "Bottle"},
                                                            {"qty_received", 20},
                                                            {"total", 140000}}})}},
                                   {{"id", 34},
                                    {"po_no", "PO-2025-034"},
                                    {"created_at", "2025-05-20T08:00:00Z"},
                                    {"status", "pending"},
                                    {"total", 180000},
                                    {"items", Json::array({{{"product", "Sukari 1kg"},
                                                            {"qty_ordered", 1200},
                                                            {"uom", "Pcs"},
                                                            {"qty_received", 0},
                                                            {"total", 180000}}})}}});
    }
    return *supplierBook_;
}

// Gives id and name alone, and builds the book if this is its first use. The caller holds mutex_.
Json DemoShop::suppliersOfLocked(int tenant) {
    Json rows = Json::array();
    for (const SupplierBook::Supplier& s : supplierBookLocked().suppliers)
        if (s.tenant == tenant)
            rows.push_back({{"id", s.record.at("id")}, {"name", s.record.at("name")}});
    return rows;
}

// An unknown id, or one of another tenant, gives an empty string.
std::string DemoShop::supplierNameLocked(int tenant, int id) {
    const SupplierBook::Supplier* s = supplierBookLocked().find(tenant, id);
    return s ? textOf(s->record.value("name", Json())) : std::string();
}

void DemoShop::mountSuppliers(TestBackend& backend) {
    {
        // The lock ends with this block, so mutex_ is not held while the routes are registered.
        std::lock_guard lock(mutex_);
        // The book has to exist before a request arrives: the handler doesn't build it and answers
        // 404 as long as it is missing.
        supplierBookLocked();
        // Mounting again, or a user list that already has this account, adds no second one.
        if (!findUser(kSupplierEmail)) {
            User u;
            u.id = 9;
            u.email = kSupplierEmail;
            u.username = "supplier";
            u.tenants = {1};
            u.record = {{"id", 9},
                        {"name", "Juma Mwinyi"},
                        {"email", kSupplierEmail},
                        {"role", "supplier"},
                        {"permissions", Json::array()},
                        {"mode", "management"},
                        {"modes", {"management"}},
                        {"is_supplier", true},
                        {"supplier_id", 1},
                        {"setup_needed", false},
                        {"locale", "en"},
                        {"document_locale", "en"},
                        {"theme", "light"},
                        {"timezone", "Africa/Dar_es_Salaam"},
                        {"clock_24h", true}};
            users_.push_back(std::move(u));
        }
    }
    // Each pair is both the registration and the path value the handler compares against. A
    // pattern with a star covers several actions, which the handler tells apart by the parts of
    // the real path.
    const std::pair<const char*, const char*> routes[] = {
        {"GET", "/suppliers"},
        {"POST", "/suppliers"},
        {"GET", "/suppliers/*"},
        {"PUT", "/suppliers/*"},
        {"DELETE", "/suppliers/*"},
        {"POST", "/suppliers/import/preview"},
        {"POST", "/suppliers/import/confirm"},
        {"GET", "/payables"},
        {"GET", "/payables/*"},
        {"POST", "/payables/*"},
        {"GET", "/supplier-portal"},
        {"GET", "/supplier-portal/*"},
        {"POST", "/auth/logout"},
    };
    for (const auto& [method, path] : routes)
        backend.handle(method, path, supplierHandler(method, path));
}

RouteHandler DemoShop::supplierHandler(const std::string& method, const std::string& path) {
    return [this, method, path](const RecordedRequest& req) -> Answer {
        // Held for the whole request, so importPreview and importConfirm run under it and must not
        // lock again. It also makes checking a payment token and recording the payment one step.
        std::lock_guard lock(mutex_);
        const auto who = bearer(req);
        if (!who) return unauthenticated();
        if (!supplierBook_) return Answer::json(404, Json{{"message", "Not found"}});
        SupplierBook& book = *supplierBook_;
        const int tenant = who->tenant;
        const Json& user = who->user->record;
        const bool supplierAccount = user.value("is_supplier", false) == true;
        const std::vector<std::string> parts = pathParts(req.path);

        // Comes before the supplier and permission checks so that any signed-in account can sign
        // out.
        if (path == "/auth/logout") {
            // Seven characters is the length of "Bearer " with its blank. The check of who is
            // calling has to stay ahead of this, since substr throws on a header shorter than
            // that.
            tokens_.erase(tokenKey(req.header("Authorization").substr(7)));
            saveSessionsLocked();
            return Answer::json(200, Json{{"message", "Logged out"}});
        }

        // The supplier portal: a supplier account's own records only.
        if (path.rfind("/supplier-portal", 0) == 0) {
            if (!supplierAccount)
                return Answer::json(403, Json{{"message", "This is for supplier accounts."}});
            const int sid = book.portalSupplier;
            if (parts.size() == 1) {
                const Json ageing = book.ageing(sid);
                // With the seed data the supplier is owed 800000, of which 620000 is overdue; the
                // other 180000 is not yet due and sits in no bucket.
                double overdue = 0;
                for (const char* b : {"d1_30", "d31_60", "d61_90", "d90_plus"})
                    overdue += ageing[b].get<double>();
                const SupplierBook::Supplier* s = book.find(1, sid);
                return Answer::json(200,
                                    Json{{"supplier", {{"name", s ? s->record["name"] : Json("")}}},
                                         {"business", {{"name", businesses_[1].value("name", "")}}},
                                         {"owed", ageing["total"]},
                                         {"overdue", overdue}});
            }
            if (parts[1] == "orders" && parts.size() == 2) {
                Json rows = Json::array();
                for (const Json& o : book.orders) {
                    Json r = o;
                    // The list leaves the items out; the request for a single order returns them.
                    r.erase("items");
                    rows.push_back(r);
                }
                return Answer::json(200, Json{{"data", rows}});
            }
            if (parts[1] == "orders" && parts.size() == 3) {
                for (const Json& o : book.orders)
                    if (std::to_string(o.value("id", 0)) == parts[2]) return Answer::json(200, o);
                return Answer::json(404, Json{{"message", "Order not found."}});
            }
            if (parts[1] == "bills") {
                Json rows = Json::array();
                for (const auto& b : book.bills) {
                    if (b.supplierId != sid) continue;
                    // Lists settled bills too and gives the full amount beside what was paid. The
                    // payables branch further down differs on both points: it skips settled bills
                    // and shows the remainder.
                    Json r = {{"id", b.id},
                              {"due_date", b.dueDate},
                              {"status", b.paid >= b.amount ? "paid"
                                         : b.paid > 0       ? "partial"
                                                            : "pending"},
                              {"paid", b.paid},
                              {"amount", b.amount}};
                    if (!b.reference.empty()) r["reference"] = b.reference;
                    rows.push_back(r);
                }
                return Answer::json(200, Json{{"data", rows}});
            }
            if (parts[1] == "payments") {
                Json rows = Json::array();
                for (const Json& p : book.payments)
                    if (p.value("supplier_id", 0) == sid) rows.push_back(p);
                return Answer::json(200, Json{{"data", rows}});
            }
            return Answer::json(404, Json{{"message", "Not found"}});
        }

        // Payables.
        if (path.rfind("/payables", 0) == 0) {
            // Either permission is enough to read payables. Paying asks for bookkeeping.manage
            // once more in its own branch, so purchase.view alone doesn't allow it.
            if (!holds(user, "bookkeeping.manage") && !holds(user, "purchase.view"))
                return Answer::json(403, Json{{"message", "This action is unauthorized."}});
            if (parts.size() == 1) {
                Json rows = Json::array();
                double total = 0;
                for (const auto& s : book.suppliers) {
                    if (s.tenant != tenant) continue;
                    const int id = s.record["id"].get<int>();
                    const Json ageing = book.ageing(id);
                    // Suppliers that are owed nothing get no row. As seeded, the total is 800000 +
                    // 150000 = 950000 and the third supplier is absent.
                    if (ageing["total"].get<double>() <= 0) continue;
                    total += ageing["total"].get<double>();
                    rows.push_back(
                        {{"supplier_id", id}, {"name", s.record["name"]}, {"ageing", ageing}});
                }
                return Answer::json(200, Json{{"total", total}, {"rows", rows}});
            }
            const int id = static_cast<int>(numberOf(Json(parts[1])));
            SupplierBook::Supplier* s = book.find(tenant, id);
            if (!s) return Answer::json(404, Json{{"message", "Supplier not found."}});
            if (method == "GET" && parts.size() == 2) {
                Json bills = Json::array();
                for (const auto& b : book.bills) {
                    if (b.supplierId != id || b.paid >= b.amount) continue;
                    Json r = {{"id", b.id},
                              {"due_date", b.dueDate},
                              {"amount", b.amount - b.paid},
                              {"status", b.daysLate > 0 ? "overdue" : "open"}};
                    if (!b.reference.empty()) r["reference"] = b.reference;
                    bills.push_back(r);
                }
                return Answer::json(
                    200, Json{{"supplier", {{"name", s->record["name"]}}},
                              {"ageing", book.ageing(id)},
                              {"bills", bills},
                              {"methods", {"cash", "bank_transfer", "mobile_money", "cheque"}}});
            }
            if (method == "POST" && parts.size() == 3 && parts[2] == "pay") {
                if (!holds(user, "bookkeeping.manage"))
                    return Answer::json(403, Json{{"message", "This action is unauthorized."}});
                const Json body = req.json();
                const std::string token = textOf(body.value("token", Json()));
                if (token.empty()) return validationError("token", "The token field is required.");
                // Counted before the repeat and amount checks, so that paymentPostsOf sees each
                // post that carries a token.
                ++book.paymentPosts[token];
                // Has to come before the amount checks: after a payment that settled everything, a
                // repeat of the same post would otherwise be refused as more than what is owed.
                // The token is recorded only once a payment succeeds, so a post refused for its
                // amount can be corrected and sent again under the same token.
                if (book.paymentsByToken.count(token))
                    return Answer::json(200,
                                        Json{{"message", "Payment recorded"}, {"duplicate", true}});
                const Json& amountValue = body.value("amount", Json());
                if (!amountValue.is_number() || amountValue.get<double>() <= 0)
                    return validationError("amount", "The amount must be above zero.");
                double left = amountValue.get<double>();
                const double owed = book.ageing(id)["total"].get<double>();
                // The small margin absorbs rounding in the sums of doubles. With 800000 owed,
                // 800000.004 passes and 800000.01 is refused.
                if (left > owed + 0.005)
                    return validationError("amount", "The amount is more than what is owed.");
                // Oldest bills first.
                for (auto& b : book.bills) {
                    if (b.supplierId != id || left <= 0) continue;
                    // Gives a bill at most what it still lacks, so paid can't exceed amount, and a
                    // settled bill takes nothing. Paying 400000 to supplier 1 as seeded closes
                    // bill 1 with 300000 and puts 100000 on bill 2, which leaves 220000 open
                    // there.
                    const double take = std::min(left, b.amount - b.paid);
                    b.paid += take;
                    left -= take;
                }
                book.payments.push_back({{"supplier_id", id},
                                         {"amount", amountValue},
                                         {"paid_on", nowUtc().substr(0, 10)},
                                         {"method", body.value("method", Json("cash"))},
                                         {"reference", body.value("reference", Json(""))}});
                // Must follow the push_back, because the index is taken from the new size.
                book.paymentsByToken[token] = book.payments.size() - 1;
                return Answer::json(201, Json{{"message", "Payment recorded"}});
            }
            return Answer::json(404, Json{{"message", "Not found"}});
        }

        // Suppliers.
        const bool manage = holds(user, "suppliers.manage");
        if (path == "/suppliers" && method == "GET") {
            const std::string search = lower(trimmed(req.queryValue("search")));
            Json rows = Json::array();
            for (const auto& s : book.suppliers) {
                if (s.tenant != tenant) continue;
                if (!search.empty() && !containsText(textOf(s.record["name"]), search) &&
                    !containsText(textOf(s.record["code"]), search))
                    continue;
                rows.push_back(SupplierBook::row(s));
            }
            return Answer::json(200, Json{{"data", rows}});
        }
        // The gate for all changes to suppliers; the branches below that write don't check the
        // permission again, so a new one belongs below this line.
        if (method != "GET" && !manage && path.rfind("/suppliers", 0) == 0)
            return Answer::json(403, Json{{"message", "This action is unauthorized."}});
        if (path == "/suppliers" && method == "POST") {
            const Json body = req.json();
            // The reference is turned into a copy by row straight away, before another add could
            // move the supplier.
            SupplierBook::Supplier& s = book.add(tenant, body);
            return Answer::json(201, Json{{"data", SupplierBook::row(s)}});
        }
        // The import paths and by-product have to be matched before the lookup by id further down,
        // which would take "import" or "by-product" for a supplier id.
        if (path == "/suppliers/import/preview") return importPreview(req, tenant);
        if (path == "/suppliers/import/confirm") return importConfirm(req, tenant);
        if (parts.size() == 3 && parts[1] == "by-product") {
            Json rows = Json::array();
            // Minus one stands for no price seen yet. Suppliers without a price are still listed
            // but don't take part in the comparison.
            double cheapest = -1;
            for (const auto& s : book.suppliers) {
                if (s.tenant != tenant) continue;
                for (const Json& l : s.links)
                    if (std::to_string(static_cast<long long>(numberOf(l["product_id"]))) ==
                        parts[2]) {
                        rows.push_back({{"supplier_id", s.record["id"]},
                                        {"name", s.record["name"]},
                                        {"is_preferred", l["is_preferred"]},
                                        {"contact_person", s.record["contact_person"]},
                                        {"phone", s.record["phone"]},
                                        {"email", s.record["email"]},
                                        {"purchase_price", l["purchase_price"]}});
                        if (!l["purchase_price"].is_null()) {
                            const double p = numberOf(l["purchase_price"]);
                            if (cheapest < 0 || p < cheapest) cheapest = p;
                        }
                    }
            }
            // A second pass is needed because the lowest price is known only after all suppliers
            // were read. For product 1 as seeded the prices are 3100 and 3050, so the second
            // supplier is marked; equal lowest prices are all marked.
            for (Json& r : rows)
                r["cheapest"] = !r["purchase_price"].is_null() &&
                                std::fabs(numberOf(r["purchase_price"]) - cheapest) < 0.005;
            return Answer::json(200, Json{{"data", rows}});
        }
        if (parts.size() < 2) return Answer::json(404, Json{{"message", "Not found"}});
        const int id = static_cast<int>(numberOf(Json(parts[1])));
        SupplierBook::Supplier* s = book.find(tenant, id);
        if (!s) return Answer::json(404, Json{{"message", "Supplier not found."}});
        if (parts.size() == 2 && method == "GET") {
            Json r = s->record;
            r["catalogue"] = s->links;
            return Answer::json(200, r);
        }
        if (parts.size() == 2 && method == "PUT") {
            const Json body = req.json();
            // Fields missing from the body keep their value, and id and code can't be changed
            // because they are not in the list.
            for (const char* key : kSupplierKeys)
                if (body.is_object() && body.contains(key)) s->record[key] = body[key];
            return Answer::json(200, Json{{"data", s->record}});
        }
        if (parts.size() == 4 && parts[2] == "products") {
            const std::string pid = parts[3];
            auto same = [&pid](const Json& l) {
                return std::to_string(static_cast<long long>(numberOf(l["product_id"]))) == pid;
            };
            if (method == "DELETE") {
                auto& links = s->links;
                // Removing a link that isn't there changes nothing and gets the same 204.
                links.erase(std::remove_if(links.begin(), links.end(), same), links.end());
                return Answer::text(204, "", "application/json");
            }
            const Json body = req.json();
            Json purchase, selling;
            // A price missing from the body is read as null and accepted. Both prices are checked
            // before anything is changed, so a refused request leaves the links and the preferred
            // marks as they were.
            if (!readPrice(body.value("purchase_price", Json()), purchase))
                return validationError("purchase_price", "The purchase price must be a number.");
            if (!readPrice(body.value("selling_price", Json()), selling))
                return validationError("selling_price", "The selling price must be a number.");
            // The name is taken from the shop's products and not from the request. Finding one
            // also proves that pid is the exact text of a product's id, which is why std::stoi can
            // be used on it below.
            std::string name;
            for (const Json& p : products_)
                if (std::to_string(p.value("id", 0)) == pid) name = p.value("name", "");
            if (name.empty()) return Answer::json(404, Json{{"message", "Product not found."}});
            const bool preferred = body.value("is_preferred", Json(false)) == true;
            // Clears the mark on the product's other links first, so that at most one link of a
            // product is preferred.
            if (preferred)
                for (auto& other : book.suppliers)
                    for (Json& l : other.links)
                        if (same(l)) l["is_preferred"] = false;
            Json link = {{"product_id", std::stoi(pid)},
                         {"name", name},
                         {"purchase_price", purchase},
                         {"selling_price", selling},
                         {"is_preferred", preferred}};
            // Replaces the supplier's link for this product if there is one, so a repeated request
            // doesn't add a second.
            auto it = std::find_if(s->links.begin(), s->links.end(), same);
            if (it != s->links.end())
                *it = link;
            else
                s->links.push_back(link);
            return Answer::text(200, "", "text/plain");
        }
        return Answer::json(404, Json{{"message", "Not found"}});
    };
}

// Reads the file and reports what an import would do, without touching a supplier: the usable rows
// are stored under a token for importConfirm. The caller holds mutex_ and has made sure that the
// book exists.
Answer DemoShop::importPreview(const RecordedRequest& req, int tenant) {
    SupplierBook& book = *supplierBook_;
    const auto files = filesNamed(req, "file");
    if (files.empty()) return validationError("file", "Choose an Excel or CSV file.");
    const UploadedPart& file = *files.front();
    if (endsWithNoCase(file.filename, ".xlsx"))
        return validationError("file",
                               "The demo shop previews CSV files only. Save the sheet as CSV "
                               "and choose it again.");
    if (!endsWithNoCase(file.filename, ".csv"))
        return validationError("file", "Choose an Excel or CSV file.");
    const std::vector<CsvRecord> records = readCsv(file.content);
    Json problems = Json::array();
    // Without a header no column can be found, so the whole file is refused. A broken line further
    // down becomes an entry in problems, and the other rows still count.
    if (records.empty() || records.front().broken)
        return validationError("file", "The file has no header row.");
    std::map<std::string, std::size_t> column;
    for (std::size_t i = 0; i < records.front().fields.size(); ++i) {
        std::string name = lower(trimmed(records.front().fields[i]));
        // Makes "Contact Person" match contact_person. If a heading appears twice, the emplace
        // below keeps the first column.
        std::replace(name.begin(), name.end(), ' ', '_');
        column.emplace(name, i);
    }
    // Tries the names in order and takes the first whose column exists and which the row is long
    // enough to reach, even if that cell is empty. A missing column or a short row gives an empty
    // string.
    auto cell = [&column](const CsvRecord& r, const std::vector<const char*>& names) {
        for (const char* n : names) {
            const auto it = column.find(n);
            if (it != column.end() && it->second < r.fields.size())
                return trimmed(r.fields[it->second]);
        }
        return std::string();
    };
    SupplierBook::Preview preview;
    preview.tenant = tenant;
    struct Found {
        std::string name;
        std::set<int> products;
        bool exists = false;
    };
    // Keeps the suppliers in the order in which they first appear in the file, since the map sorts
    // them by key.
    std::vector<std::string> order;
    std::map<std::string, Found> found;
    std::set<std::pair<std::string, int>> pairs;
    int newLinks = 0;
    int rowCount = 0;
    for (std::size_t i = 1; i < records.size(); ++i) {
        const CsvRecord& r = records[i];
        // Skips blank lines before the count, so they appear neither in rows nor in problems. Rows
        // with a problem do count.
        if (!r.broken && r.fields.size() == 1 && trimmed(r.fields[0]).empty()) continue;
        ++rowCount;
        if (r.broken) {
            problems.push_back({{"row", r.line}, {"message", "A quote is not closed."}});
            continue;
        }
        const std::string name = cell(r, {"supplier", "supplier_name", "name"});
        const std::string key = supplierKey(name);
        if (key.empty()) {
            problems.push_back({{"row", r.line}, {"message", "The supplier name is empty."}});
            continue;
        }
        const std::string sku = cell(r, {"sku", "product_sku"});
        const std::string productName = cell(r, {"product", "product_name"});
        int productId = 0;
        // The SKU is tried first, and the name only if no product was found by it, so a row with
        // an unknown SKU can still match by name. Zero means not found. Case is ignored in both
        // comparisons.
        for (const Json& p : products_)
            if (!sku.empty() && lower(p.value("sku", "")) == lower(sku)) productId = p["id"];
        if (!productId)
            for (const Json& p : products_)
                if (!productName.empty() && lower(p.value("name", "")) == lower(productName))
                    productId = p["id"];
        if (!productId) {
            problems.push_back({{"row", r.line},
                                {"message", "No product has the SKU \"" + sku +
                                                "\" or the name \"" + productName + "\"."}});
            continue;
        }
        Json fields = Json::object();
        fields["name"] = trimmed(name);
        // Vectors, not initializer lists: a list kept in a pair would outlive
        // the array behind it.
        const std::pair<const char*, std::vector<const char*>> map[] = {
            {"category", {"category"}},           {"contact_person", {"contact_person", "contact"}},
            {"contact_phone", {"contact_phone"}}, {"phone", {"phone"}},
            {"whatsapp", {"whatsapp"}},           {"email", {"email"}},
            {"address", {"address", "location"}}, {"tin", {"tin"}},
        };
        for (const auto& [key2, names] : map) fields[key2] = cell(r, names);
        Json price = nullptr;
        const std::string priceText = cell(r, {"purchase_price", "price"});
        // A price that can't be read, such as "3,100", leaves price null; the row is kept and its
        // link will have no purchase price.
        if (!priceText.empty()) readPrice(Json(priceText), price);
        if (!found.count(key)) {
            order.push_back(key);
            found[key] = Found{trimmed(name), {}, book.findByKey(tenant, key) != nullptr};
        }
        found[key].products.insert(productId);
        // Several rows for the same supplier and product yield one stored row, and the first
        // decides the fields and the price.
        if (pairs.insert({key, productId}).second) {
            bool linked = false;
            if (const auto* s = book.findByKey(tenant, key))
                for (const Json& l : s->links)
                    if (numberOf(l["product_id"]) == productId) linked = true;
            // A link that exists already isn't counted as new, but its row is stored all the same,
            // because its fields may fill gaps in the supplier's record on confirm.
            if (!linked) ++newLinks;
            preview.rows.push_back(
                {{"key", key}, {"fields", fields}, {"product_id", productId}, {"price", price}});
        }
    }
    Json suppliersFound = Json::array();
    int fresh = 0;
    for (const std::string& key : order) {
        const Found& f = found[key];
        if (!f.exists) ++fresh;
        suppliersFound.push_back(
            {{"name", f.name}, {"products", f.products.size()}, {"exists", f.exists}});
    }
    const std::string token = hexToken();
    // Stored with its tenant, which importConfirm compares. The entry stays after the import so
    // that a repeated confirm finds its answer.
    book.previews[token] = std::move(preview);
    return Answer::json(200, Json{{"rows", rowCount},
                                  {"new_suppliers", fresh},
                                  {"existing_suppliers", static_cast<int>(order.size()) - fresh},
                                  {"new_links", newLinks},
                                  {"problems", problems},
                                  {"suppliers", suppliersFound},
                                  {"token", token}});
}

Answer DemoShop::importConfirm(const RecordedRequest& req, int tenant) {
    SupplierBook& book = *supplierBook_;
    const Json body = req.json();
    const std::string token = textOf(body.value("token", Json()));
    const auto it = book.previews.find(token);
    // A token of another tenant gets the same answer as an unknown one.
    if (token.empty() || it == book.previews.end() || it->second.tenant != tenant)
        return validationError("token", "This preview is no longer valid. Choose the file again.");
    SupplierBook::Preview& preview = it->second;
    if (preview.confirmed) return Answer::json(200, *preview.confirmed);
    int created = 0, linked = 0;
    std::set<std::string> updated;
    for (const Json& row : preview.rows) {
        const std::string key = row["key"];
        // Looked up again for each row instead of relying on the preview: the book may have
        // changed since then, and an earlier row of this loop may have just created the supplier.
        SupplierBook::Supplier* s = book.findByKey(tenant, key);
        if (!s) {
            // This pointer is good for the current row only, since a later add may move the
            // suppliers.
            s = &book.add(tenant, row["fields"]);
            ++created;
        } else {
            bool filled = false;
            for (auto& [k, v] : row["fields"].items()) {
                if (textOf(v).empty()) continue;
                // The file only fills gaps: a value already in the record stays, and empty cells
                // are skipped. A supplier without a phone number takes the one from the file; one
                // that has a number keeps it.
                if (trimmed(textOf(s->record.value(k, Json()))).empty()) {
                    s->record[k] = v;
                    filled = true;
                }
            }
            // A set of keys, so a supplier with gaps filled by three rows counts once.
            if (filled) updated.insert(key);
        }
        const int pid = row["product_id"];
        bool exists = false;
        for (const Json& l : s->links)
            if (numberOf(l["product_id"]) == pid) exists = true;
        // An existing link is left as it is, including its price, even if the file has another
        // one.
        if (exists) continue;
        std::string name;
        for (const Json& p : products_)
            if (p.value("id", 0) == pid) name = p.value("name", "");
        s->links.push_back({{"product_id", pid},
                            {"name", name},
                            {"purchase_price", row["price"]},
                            {"selling_price", nullptr},
                            {"is_preferred", false}});
        ++linked;
    }
    // Kept before answering, so a repeat of the request returns the same three numbers and changes
    // nothing.
    preview.confirmed = Json{{"created", created}, {"updated", updated.size()}, {"linked", linked}};
    return Answer::json(200, *preview.confirmed);
}

// Counts one tenant's suppliers, seeded ones included. Being const, it doesn't build the book and
// gives 0 if that hasn't happened yet.
std::size_t DemoShop::supplierCount(int tenant) const {
    std::lock_guard lock(mutex_);
    if (!supplierBook_) return 0;
    return static_cast<std::size_t>(
        std::count_if(supplierBook_->suppliers.begin(), supplierBook_->suppliers.end(),
                      [tenant](const SupplierBook::Supplier& s) { return s.tenant == tenant; }));
}

// Counts accepted tokens, so the seeded payment is left out and a repeated post adds nothing.
std::size_t DemoShop::supplierPaymentCount() const {
    std::lock_guard lock(mutex_);
    return supplierBook_ ? supplierBook_->paymentsByToken.size() : 0;
}

// Compared with supplierPaymentCount this shows whether repeats were recognised: after one payment
// sent twice with the same token, this gives 2 while the payment count rose by 1. An unknown token
// gives 0.
std::size_t DemoShop::paymentPostsOf(const std::string& token) const {
    std::lock_guard lock(mutex_);
    if (!supplierBook_) return 0;
    const auto it = supplierBook_->paymentPosts.find(token);
    return it == supplierBook_->paymentPosts.end() ? 0 : it->second;
}

}  // namespace norix
