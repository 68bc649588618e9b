// Product and customer records into catalogue rows: from decoded records (the
// path of saveProducts), and straight from the bytes of a list page with
// simdjson On-Demand, which reads a 200-product page about ten times faster
// than decoding it whole (see bench/bench_offline_db.cpp).
#include <simdjson.h>

#include <QLoggingCategory>
#include <QtConcurrent>
#include <charconv>

#include "app/services/json.h"
#include "app/services/offline/catalogue_rows.h"
#include "app/services/offline/offline_database.h"

namespace norix {

namespace {

Q_LOGGING_CATEGORY(lcPages, "norix.offline")

using namespace catalogue;
namespace od = simdjson::ondemand;

// The index is the record's zero-based place in the sent list, so a log line can be matched to the
// page even when earlier records were skipped too.
void logSkipped(const char* what, std::size_t index, const std::string& reason) {
    qCWarning(lcPages).nospace() << "catalogue: " << what << " record " << index
                                 << " skipped: " << QString::fromStdString(reason);
}

// An entry that is not an object keeps its place with isObject false. basePriceOf looks at whether
// the list is empty and at its first entry, so dropping such entries here could change the price.
std::vector<UnitEntry> entriesOf(const Json& list) {
    std::vector<UnitEntry> entries;
    for (const Json& e : listOf(list))
        entries.push_back(
            {e.is_object(), field(e, "uom_id"), field(e, "retail_price"), field(e, "barcode")});
    return entries;
}

// ---- raw values ----------------------------------------------------------

std::string_view trimEnd(std::string_view s) {
    // These four are the only blanks JSON allows between tokens. simdjson's raw token text can run
    // on to the next token, so callers trim it before looking at the last character.
    while (!s.empty() &&
           (s.back() == ' ' || s.back() == '\n' || s.back() == '\r' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// Being noreturn lets value-returning functions call it as their last step. It fails the whole
// page, unlike a faulty record, which is only logged and counted.
[[noreturn]] void unreadable() {
    throw OfflineDatabaseError("The list page could not be read.");
}

// A scalar token as the decoded-record path would hold it: integers as
// integers (unsigned when not negative, as the decoder gives them), numbers
// with a fraction or exponent as reals, texts unescaped.
Json scalarOf(std::string_view token) {
    token = trimEnd(token);
    if (token.empty()) unreadable();
    // The first character alone picks the kind, since a JSON scalar can start only with n, t, f, a
    // quote, a minus or a digit.
    switch (token.front()) {
        case 'n':
            return Json();
        case 't':
            return Json(true);
        case 'f':
            return Json(false);
        case '"':
            // Without a backslash the bytes between the quotes already are the text, so they are
            // copied without a parser. The size test keeps a lone quote out of the substr, where
            // size minus 2 would wrap around.
            if (token.find('\\') == std::string_view::npos && token.size() >= 2)
                return Json(std::string(token.substr(1, token.size() - 2)));
            // With exceptions turned off, a text that cannot be unescaped comes back as a
            // discarded value, which sqlValue turns into NULL.
            return Json::parse(token.begin(), token.end(), nullptr, false);
        default:
            break;
    }
    const char* b = token.data();
    const char* e = b + token.size();
    // Without a fraction or exponent the token is tried as an integer first: 12 becomes unsigned
    // 12 and -3 becomes signed -3, while 12.0 goes straight to the real branch below.
    if (token.find_first_of(".eE") == std::string_view::npos) {
        if (token.front() == '-') {
            std::int64_t n = 0;
            const auto [end, ec] = std::from_chars(b, e, n);
            if (ec == std::errc() && end == e) return Json(n);
        } else {
            std::uint64_t n = 0;
            const auto [end, ec] = std::from_chars(b, e, n);
            // An integer too large for 64 bits is not refused: 18446744073709551616 overflows
            // here, falls through and is read as a real. The test on end makes sure the whole
            // token was used.
            if (ec == std::errc() && end == e) return Json(n);
        }
    }
    double d = 0;
    const auto [end, ec] = std::from_chars(b, e, d);
    // A real outside the range of double, such as 1e400, or a token with characters left over
    // fails the page instead of storing a rounded or cut value.
    if (ec != std::errc() || end != e) unreadable();
    return Json(d);
}

// The value's JSON text as sent, without blanks between tokens.
struct Raw {
    // A view into the padded buffer, not a copy, so a Raw must not outlive the page or units text
    // it was read from.
    std::string_view text;
    od::json_type type;
};

// On-Demand values can be read only once, so the type is asked first, which consumes nothing, and
// then exactly one of the three reads takes the value. Taking the text of a list or object moves
// the iterator past it, so callers that also want its entries have to walk it themselves or parse
// the text again.
Raw rawOf(od::value v) {
    const od::json_type t = v.type();
    if (t == od::json_type::object) return {od::object(v.get_object()).raw_json(), t};
    if (t == od::json_type::array) return {od::array(v.get_array()).raw_json(), t};
    return {trimEnd(v.raw_json_token()), t};
}

Json jsonOf(const Raw& raw) {
    if (raw.type == od::json_type::object || raw.type == od::json_type::array) {
        // A list or object is decoded in full by the JSON library without exceptions. A discarded
        // result is turned into the page error here, so callers never receive one for a list or
        // object.
        Json j = Json::parse(raw.text.begin(), raw.text.end(), nullptr, false);
        if (j.is_discarded()) unreadable();
        return j;
    }
    return scalarOf(raw.text);
}

// Blanks between tokens removed; texts inside strings kept byte for byte.
std::string compact(std::string_view text) {
    // The result is never longer than the input, so one allocation of the input's size is enough
    // and the end is cut off afterwards. For example, [ {"a b": 1} ] shrinks from 14 bytes to 11,
    // and the blank inside "a b" stays.
    std::string out(text.size(), '\0');
    char* d = out.data();
    // The tracker has to see each character in order, so in the test below it is asked first. Were
    // the blank test first, short-circuiting would hide characters from it and it could lose track
    // of where strings start and end.
    JsonStrings strings;
    for (const char c : text)
        if (strings.inside(c) || (c != ' ' && c != '\n' && c != '\r' && c != '\t')) *d++ = c;
    out.resize(static_cast<std::size_t>(d - out.data()));
    return out;
}

// Whether the text has a blank between tokens. Sent pages are mostly
// minified: then no byte of it needs moving.
bool hasBlankOutsideStrings(std::string_view text) {
    const auto has = [&](char c) { return text.find(c) != std::string_view::npos; };
    // Four plain searches settle the minified case without a string tracker. A page text with
    // blanks only inside names passes this test and is then scanned character by character, ending
    // in false.
    if (!has(' ') && !has('\n') && !has('\r') && !has('\t')) return false;
    JsonStrings strings;
    for (const char c : text)
        if (!strings.inside(c) && (c == ' ' || c == '\n' || c == '\r' || c == '\t')) return true;
    return false;
}

// The text as the units column keeps it: blanks between tokens removed.
// Untouched (a view into the page) when it has none.
struct Compacted {
    std::string_view sent;
    bool copied = false;
    std::string copy;

    // The view is made on each call instead of being stored: a stored view into copy could dangle
    // once the struct is moved, because short strings keep their bytes inside the object itself.
    std::string_view text() const { return copied ? std::string_view(copy) : sent; }
};
Compacted compacted(std::string_view text) {
    if (!hasBlankOutsideStrings(text)) return {text, false, {}};
    return {text, true, compact(text)};
}

// A field's value. A text stays a view into the page until the row is
// written; anything else is read at once (a number costs no allocation), so
// an unreadable value fails the page where it stands.
struct View {
    // The default text is a JSON null, so a field the record does not have can be written into the
    // units text like one sent as null.
    Raw raw{"null", od::json_type::null};
    bool present = false;
    Json value;  // when not a text

    bool isText() const { return raw.type == od::json_type::string; }
    // A missing field and an explicit null count as the same, which is what the name check and the
    // guarded columns of parseProductPage rely on.
    bool isNull() const { return !present || raw.type == od::json_type::null; }
    // A text is decoded anew on each call, so this is meant for the few fields whose rules need a
    // Json. For a missing field it gives the null that value starts with.
    Json json() const { return present && isText() ? scalarOf(raw.text) : value; }
};

View viewOf(od::value v) {
    View view{rawOf(v), true, Json()};
    if (!view.isText()) view.value = jsonOf(view.raw);
    return view;
}

// The SqlValue of the decoded value, without decoding a plain text.
SqlValue sqlOf(const View& v) {
    if (!v.present) return std::monostate{};
    if (!v.isText()) return sqlValue(v.value);
    const std::string_view t = trimEnd(v.raw.text);
    // The same shortcut as in scalarOf, but the string goes straight into the SqlValue without a
    // Json in between. Texts with escapes take the full route below, so both give the same column
    // value.
    if (t.size() >= 2 && t.find('\\') == std::string_view::npos)
        return std::string(t.substr(1, t.size() - 2));
    return sqlValue(scalarOf(t));
}

// One entry of "uom_prices", read in the page's own pass.
UnitEntry entryOf(od::value item) {
    UnitEntry e;
    // A non-object entry is returned with isObject false and its value unread; the list's iterator
    // steps over it.
    if (item.type() != od::json_type::object) return e;
    e.isObject = true;
    for (od::field f : item.get_object()) {
        // The key is compared in unescaped form, so a key sent with escapes still matches. When a
        // key is repeated, the later value overwrites the earlier one.
        const std::string_view key = f.unescaped_key();
        if (key == "uom_id")
            e.uomId = jsonOf(rawOf(f.value()));
        else if (key == "retail_price")
            e.retailPrice = jsonOf(rawOf(f.value()));
        else if (key == "barcode")
            e.barcode = jsonOf(rawOf(f.value()));
    }
    return e;
}

// The entries of a "uom_prices" list, read from its text with a second parser.
// The text lies inside the page's padded buffer, so the padding simdjson reads
// past its end is there.
std::vector<UnitEntry> entriesOf(std::string_view listText, std::size_t capacity) {
    // A simdjson parser serves one document at a time, and the caller's document is still open
    // while this list is read, so a second parser is needed. It is kept per thread to reuse its
    // buffers.
    thread_local od::parser inner;
    std::vector<UnitEntry> entries;
    // The capacity counts the readable bytes from the start of the list, not its length. simdjson
    // refuses the text when fewer than SIMDJSON_PADDING bytes are left after its end.
    od::document doc = inner.iterate(listText.data(), listText.size(), capacity);
    for (od::value item : doc.get_array()) {
        UnitEntry e;
        if (item.type() == od::json_type::object) {
            e.isObject = true;
            for (od::field f : item.get_object()) {
                const std::string_view key = f.unescaped_key();
                if (key == "uom_id")
                    e.uomId = jsonOf(rawOf(f.value()));
                else if (key == "retail_price")
                    e.retailPrice = jsonOf(rawOf(f.value()));
                else if (key == "barcode")
                    e.barcode = jsonOf(rawOf(f.value()));
            }
        }
        entries.push_back(std::move(e));
    }
    return entries;
}

// Copies the page into a buffer with the spare bytes simdjson needs past the end. The views taken
// during the walk point into this copy, not into the QByteArray, so it has to stay alive until the
// rows are built.
struct PaddedPage {
    simdjson::padded_string text;
    explicit PaddedPage(const QByteArray& page)
        : text(page.constData(), static_cast<std::size_t>(page.size())) {}
};

// Walks the page's top object; `onRecord` gets each item of "data".
template <class OnRecord>
int walkPage(const PaddedPage& padded, OnRecord onRecord) {
    // Kept per thread so its buffers are reused from page to page. Since it holds the open
    // document, onRecord must not start the same walk again on this thread.
    thread_local od::parser parser;
    int lastPage = 1;
    // Nothing may follow the page's object.
    std::string_view whole(padded.text.data(), padded.text.size());
    whole = trimEnd(whole);
    // On-Demand reads only as far as it is asked to, so the end is tested up front. An empty or
    // blank page and one cut off before its closing brace fail here, before any record is handed
    // on.
    if (whole.empty() || whole.back() != '}') unreadable();
    try {
        od::document doc = parser.iterate(padded.text);
        od::object top = doc.get_object();
        std::size_t index = 0;
        for (od::field f : top) {
            const std::string_view key = f.unescaped_key();
            if (key == "data") {
                od::value data = f.value();
                // A "data" that is not a list gives no records and is no error; the walk goes on,
                // so "last_page" is still read.
                if (data.type() != od::json_type::array) continue;
                // The index grows for skipped items too. The document is passed along because only
                // it can tell where in the text the walk stands.
                for (od::value item : data.get_array()) onRecord(doc, item, index++);
            } else if (key == "last_page") {
                const Json v = jsonOf(rawOf(f.value()));
                // A missing or null "last_page" means a single page.
                lastPage = v.is_null() ? 1 : static_cast<int>(toInt(v));
            }
        }
    } catch (const simdjson::simdjson_error&) {
        // Callers see one kind of error whichever part of the parse failed. Rows already gathered
        // are lost with it, because the exception leaves the caller before its page is returned.
        unreadable();
    }
    return lastPage;
}

}  // namespace

std::vector<std::string> catalogue::unitCodesOfUnitsText(std::string_view units) {
    thread_local od::parser parser;
    // The column's text has no spare bytes after it, so it is copied into a padded buffer first.
    const simdjson::padded_string padded(units);
    try {
        od::document doc = parser.iterate(padded);
        od::object top = doc.get_object();
        for (od::field f : top) {
            if (std::string_view(f.unescaped_key()) != "uom_prices") continue;
            const Raw list = rawOf(f.value());
            if (list.type != od::json_type::array) return {};
            const auto* end = padded.data() + padded.size() + simdjson::SIMDJSON_PADDING;
            // The room left is measured from the list's own start to the end of the padding: in a
            // text of 100 bytes with the list at offset 60, that is 40 bytes plus the padding.
            return unitCodesOf(entriesOf(list.text, std::size_t(end - list.text.data())));
        }
    } catch (const std::exception&) {
        // Not a JSON object: a product without units.
    }
    return {};
}

// ---- decoded records ------------------------------------------------------

double OfflineDatabase::basePrice(const Json& record) {
    return basePriceOf(field(record, "base_uom_id"), entriesOf(field(record, "uom_prices")),
                       field(record, "price"));
}

namespace {

// Writes to no shared data of its own, which lets productRows call it from several threads; a
// faulty record is reported as an empty result and counted later.
std::optional<ProductRow> productRowOf(const Json& r, std::size_t index) {
    if (auto fault = productFault(field(r, "id"), field(r, "name"), r.is_object())) {
        logSkipped("product", index, *fault);
        return std::nullopt;
    }
    ProductFields f{field(r, "id"),
                    field(r, "name"),
                    field(r, "category_id"),
                    field(r, "category_name"),
                    field(r, "barcode"),
                    field(r, "sku"),
                    field(r, "price"),
                    field(r, "stock_level"),
                    field(r, "min_stock_level"),
                    field(r, "uom"),
                    field(r, "base_uom_id"),
                    entriesOf(field(r, "uom_prices"))};
    const Json units = {{"base_uom_id", field(r, "base_uom_id")},
                        {"base_uom", field(r, "base_uom")},
                        {"default_sale_uom_id", field(r, "default_sale_uom_id")},
                        {"uom_prices", field(r, "uom_prices")}};
    // Written without indentation, and bytes that are not valid UTF-8 are replaced, where the
    // default handler would throw and lose the whole list for one record.
    return productRow(f, units.dump(-1, ' ', false, Json::error_handler_t::replace));
}

}  // namespace

ProductPage OfflineDatabase::productRows(const Json& records) {
    const Json& list = listOf(records);
    // A long list is turned into rows in slices on the pool's threads.
    constexpr std::size_t kSlice = 1000;
    // Each record has its own slot, sized before the threads start. They write to different
    // elements and never resize the vector, so no lock is needed and the order of the list is
    // kept.
    std::vector<std::optional<ProductRow>> rows(list.size());
    auto convert = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) rows[i] = productRowOf(list[i], i);
    };
    if (list.size() <= kSlice) {
        convert(0, list.size());
    } else {
        std::vector<std::size_t> starts;
        // With 2500 records the slices start at 0, 1000 and 2000, and the last one ends at 2500
        // through the min below.
        for (std::size_t b = 0; b < list.size(); b += kSlice) starts.push_back(b);
        // The call returns only when all slices are done, so the references the lambda holds to
        // local variables stay valid.
        QtConcurrent::blockingMap(
            starts, [&](std::size_t b) { convert(b, std::min(list.size(), b + kSlice)); });
    }
    ProductPage page;
    page.rows.reserve(rows.size());
    for (auto& r : rows) {
        if (r)
            page.rows.push_back(std::move(*r));
        else
            ++page.skipped;
    }
    return page;
}

CustomerPage OfflineDatabase::customerRows(const Json& records) {
    CustomerPage page;
    std::size_t index = 0;
    for (const Json& r : listOf(records)) {
        // Taken before the checks, so the position also advances past records that are skipped.
        const std::size_t at = index++;
        // Customers follow the same rule as products: an object with a whole-number id and a name
        // that is not null.
        if (auto fault = productFault(field(r, "id"), field(r, "name"), r.is_object())) {
            logSkipped("customer", at, *fault);
            ++page.skipped;
            continue;
        }
        page.rows.push_back(customerRow({field(r, "id"), field(r, "name"), field(r, "phone"),
                                         field(r, "email"), field(r, "credit_limit"),
                                         field(r, "balance"), field(r, "tin"), field(r, "vrn")}));
    }
    return page;
}

// ---- pages ------------------------------------------------------------------

ProductPage OfflineDatabase::parseProductPage(const QByteArray& bytes) {
    const PaddedPage padded(bytes);
    ProductPage page;
    page.lastPage = walkPage(padded, [&](od::document& doc, od::value item, std::size_t index) {
        if (item.type() != od::json_type::object) {
            logSkipped("product", index, "not an object");
            ++page.skipped;
            return;
        }
        View id, name, categoryId, categoryName, barcode, sku, price, stockLevel, minStockLevel,
            uom, baseUomId;
        // Kept as sent, never read.
        Raw baseUom{"null", od::json_type::null}, defaultSaleUomId = baseUom, uomPrices = baseUom;
        std::vector<UnitEntry> entries;
        // Keys may come in any order, so the loop only collects values; checks and derived columns
        // wait until the whole record has been walked.
        for (od::field fl : item.get_object()) {
            const std::string_view key = fl.unescaped_key();
            View* slot = key == "id"                ? &id
                         : key == "name"            ? &name
                         : key == "category_id"     ? &categoryId
                         : key == "category_name"   ? &categoryName
                         : key == "barcode"         ? &barcode
                         : key == "sku"             ? &sku
                         : key == "price"           ? &price
                         : key == "stock_level"     ? &stockLevel
                         : key == "min_stock_level" ? &minStockLevel
                         : key == "uom"             ? &uom
                         : key == "base_uom_id"     ? &baseUomId
                                                    : nullptr;
            if (slot) {
                *slot = viewOf(fl.value());
                continue;
            }
            if (key == "base_uom") {
                baseUom = rawOf(fl.value());
                continue;
            }
            if (key == "default_sale_uom_id") {
                defaultSaleUomId = rawOf(fl.value());
                continue;
            }
            if (key != "uom_prices") continue;
            od::value list = fl.value();
            if (list.type() != od::json_type::array) {
                uomPrices = rawOf(list);
                // Entries of an earlier "uom_prices" in the same record are dropped, so prices and
                // codes match the text that is kept. With no entries left, the base price is the
                // product's own price.
                entries.clear();
                continue;
            }
            // The entries are read as the list is walked; its text runs from
            // its "[" to the "]" before where the walk stopped.
            const char* from = list.raw_json_token().data();
            entries.clear();
            for (od::value e : list.get_array()) entries.push_back(entryOf(e));
            // After the list the walk stands on the next token, so blanks may lie between. In
            // [{"uom_id":1}] , "sku" it stands on the comma and steps back over the blank until
            // the byte before it is the bracket.
            const char* after = doc.current_location();
            while (after > from && *(after - 1) != ']') --after;
            uomPrices = {std::string_view(from, std::size_t(after - from)), od::json_type::array};
        }
        const Json idValue = id.json();
        // productFault only asks whether the name is null, so a placeholder 0 stands for a name
        // that is there and the text need not be decoded for the check.
        if (auto fault = productFault(idValue, name.isNull() ? Json() : Json(0), true)) {
            logSkipped("product", index, *fault);
            ++page.skipped;
            return;
        }
        // Fills the same columns as catalogue::productRow, but from views. A change to a column's
        // rule has to be made in both, or the two paths store different rows for one record.
        ProductRow row;
        row.id = wholeValue(idValue).value_or(0);
        row.name = sqlOf(name);
        row.categoryId = sqlOf(categoryId);
        row.categoryName = sqlOf(categoryName);
        row.barcode = sqlOf(barcode);
        row.price = basePriceOf(baseUomId.json(), entries, price.json());
        row.sku = sqlOf(sku);
        // The array keeps the compacted copies alive while unitsText reads the views into them.
        // The order must be that of unitsText's parameters, which are all of one type, so a swap
        // would still compile.
        const Compacted units[] = {compacted(baseUomId.raw.text), compacted(baseUom.text),
                                   compacted(defaultSaleUomId.text), compacted(uomPrices.text)};
        row.units = unitsText(units[0].text(), units[1].text(), units[2].text(), units[3].text());
        // Null leaves the column at the value ProductRow starts with instead of overwriting it.
        if (!stockLevel.isNull()) row.stockLevel = sqlOf(stockLevel);
        if (!minStockLevel.isNull()) row.minStockLevel = sqlOf(minStockLevel);
        if (!uom.isNull()) row.uom = sqlOf(uom);
        row.unitCodes = unitCodesOf(entries);
        page.rows.push_back(std::move(row));
    });
    return page;
}

CustomerPage OfflineDatabase::parseCustomerPage(const QByteArray& bytes) {
    const PaddedPage padded(bytes);
    CustomerPage page;
    page.lastPage = walkPage(padded, [&](od::document&, od::value item, std::size_t index) {
        if (item.type() != od::json_type::object) {
            logSkipped("customer", index, "not an object");
            ++page.skipped;
            return;
        }
        // Customers have no text that is kept as sent, so each known field is decoded at once and
        // customerRow is shared with the decoded path. Fields that are not sent stay null.
        CustomerFields f;
        for (od::field fl : item.get_object()) {
            const std::string_view key = fl.unescaped_key();
            Json* slot = key == "id"             ? &f.id
                         : key == "name"         ? &f.name
                         : key == "phone"        ? &f.phone
                         : key == "email"        ? &f.email
                         : key == "credit_limit" ? &f.creditLimit
                         : key == "balance"      ? &f.balance
                         : key == "tin"          ? &f.tin
                         : key == "vrn"          ? &f.vrn
                                                 : nullptr;
            if (slot) *slot = jsonOf(rawOf(fl.value()));
        }
        if (auto fault = productFault(f.id, f.name, true)) {
            logSkipped("customer", index, *fault);
            ++page.skipped;
            return;
        }
        page.rows.push_back(customerRow(f));
    });
    return page;
}

}  // namespace norix
