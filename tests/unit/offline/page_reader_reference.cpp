// The product page reader as it was before it read unit entries in the same
// pass and kept scalars as views: the rows of the reader in use must stay
// byte for byte the rows this one gives.
#include "tests/unit/offline/page_reader_reference.h"

#include <simdjson.h>

#include <charconv>

#include "app/services/offline/catalogue_rows.h"

namespace norix::testing {

namespace {

using namespace catalogue;
namespace od = simdjson::ondemand;

// ---- raw values ----------------------------------------------------------

std::string_view trimEnd(std::string_view s) {
    // simdjson's raw_json_token() runs on to the start of the next token, so a number followed by
    // a newline arrives with that newline attached. It has to go before from_chars, which must
    // consume the whole token.
    while (!s.empty() &&
           (s.back() == ' ' || s.back() == '\n' || s.back() == '\r' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// Being noreturn, it can end a branch of a function that returns a value. Failures found here and
// simdjson's own errors, translated in walkPage, reach the caller as the same exception.
[[noreturn]] void unreadable() {
    throw OfflineDatabaseError("The list page could not be read.");
}

// A scalar token as the decoded-record path would hold it: integers as
// integers (unsigned when not negative, as the decoder gives them), numbers
// with a fraction or exponent as reals, texts unescaped.
Json scalarOf(std::string_view token) {
    token = trimEnd(token);
    // Needed before front(), which is undefined on an empty view.
    if (token.empty()) unreadable();
    switch (token.front()) {
        case 'n':
            return Json();
        case 't':
            return Json(true);
        case 'f':
            return Json(false);
        case '"':
            // Without a backslash the bytes between the quotes are already the text: "abc" in
            // quotes has size 5 and gives substr(1, 3). The size check keeps a lone quote from
            // wrapping size() - 2. Texts with escapes go through the full parser to be decoded.
            if (token.find('\\') == std::string_view::npos && token.size() >= 2)
                return Json(std::string(token.substr(1, token.size() - 2)));
            return Json::parse(token.begin(), token.end(), nullptr, false);
        default:
            break;
    }
    const char* b = token.data();
    const char* e = b + token.size();
    // So 12 becomes unsigned, -3 signed, and 1.0 or 1e3 real. An integer too big for 64 bits, such
    // as 18446744073709551616, makes from_chars report out of range and falls through to the
    // double below.
    if (token.find_first_of(".eE") == std::string_view::npos) {
        if (token.front() == '-') {
            std::int64_t n = 0;
            const auto [end, ec] = std::from_chars(b, e, n);
            if (ec == std::errc() && end == e) return Json(n);
        } else {
            std::uint64_t n = 0;
            const auto [end, ec] = std::from_chars(b, e, n);
            if (ec == std::errc() && end == e) return Json(n);
        }
    }
    double d = 0;
    const auto [end, ec] = std::from_chars(b, e, d);
    // Leftover characters (12x) or a value beyond double's range (1e999) make the whole page
    // unreadable, not just this field.
    if (ec != std::errc() || end != e) unreadable();
    return Json(d);
}

// The value's JSON text as sent, without blanks between tokens.
struct Raw {
    std::string_view text;
    od::json_type type;
};

Raw rawOf(od::value v) {
    // The type is asked first because reading an on-demand value consumes it. The returned text is
    // a view into the page's buffer, so it stays usable after the walk moves on, as long as the
    // PaddedPage lives.
    const od::json_type t = v.type();
    if (t == od::json_type::object) return {od::object(v.get_object()).raw_json(), t};
    if (t == od::json_type::array) return {od::array(v.get_array()).raw_json(), t};
    return {trimEnd(v.raw_json_token()), t};
}

Json jsonOf(const Raw& raw) {
    if (raw.type == od::json_type::object || raw.type == od::json_type::array) {
        // With exceptions switched off, a syntax error comes back as a discarded value, which the
        // next line turns into the page's own error.
        Json j = Json::parse(raw.text.begin(), raw.text.end(), nullptr, false);
        if (j.is_discarded()) unreadable();
        return j;
    }
    return scalarOf(raw.text);
}

// Blanks between tokens removed; texts inside strings kept byte for byte.
std::string compact(std::string_view text) {
    // Blanks are only ever dropped, so the result fits in the input's length. It is written
    // through d and cut to the bytes actually used at the end.
    std::string out(text.size(), '\0');
    char* d = out.data();
    bool inString = false;
    // Marks that the previous character was a backslash, so an escaped quote does not end the
    // string and blanks after it are still kept. After an escaped backslash the flag is clear
    // again, and the next quote does close it.
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            *d++ = c;
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
            *d++ = c;
        } else if (c != ' ' && c != '\n' && c != '\r' && c != '\t') {
            *d++ = c;
        }
    }
    out.resize(static_cast<std::size_t>(d - out.data()));
    return out;
}

// The entries of a "uom_prices" list, read from its text with a second parser.
// The text lies inside the page's padded buffer, so the padding simdjson reads
// past its end is there.
std::vector<UnitEntry> entriesOf(std::string_view listText, std::size_t capacity) {
    // The page's parser is still in the middle of its document when this runs, and a simdjson
    // parser can serve only one document at a time. Keeping this one per thread reuses its buffers
    // between products.
    thread_local od::parser inner;
    std::vector<UnitEntry> entries;
    od::document doc = inner.iterate(listText.data(), listText.size(), capacity);
    for (od::value item : doc.get_array()) {
        UnitEntry e;
        // An item that is not an object still adds an entry, with its fields left at their
        // defaults, so entries keep the count and order of the list.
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

// Owns a copy of the page with the spare bytes simdjson needs after the end. Every Raw taken
// during the walk points into it.
struct PaddedPage {
    simdjson::padded_string text;
    explicit PaddedPage(const QByteArray& page)
        : text(page.constData(), static_cast<std::size_t>(page.size())) {}
    // Bytes readable from p to the end of the padding.
    std::size_t capacityFrom(const char* p) const {
        // For a 1000-byte page with 64 bytes of padding, a list starting at offset 300 has 764
        // readable bytes.
        return static_cast<std::size_t>(text.data() + text.size() + simdjson::SIMDJSON_PADDING - p);
    }
};

// Walks the page's top object; `onRecord` gets each item of "data".
template <class OnRecord>
int walkPage(const PaddedPage& padded, OnRecord onRecord) {
    thread_local od::parser parser;
    // Stays 1 when "last_page" is absent.
    int lastPage = 1;
    // Nothing may follow the page's object.
    std::string_view whole(padded.text.data(), padded.text.size());
    whole = trimEnd(whole);
    // On-demand parsing stops at the object's closing brace and would not notice text after it, so
    // the last non-blank byte is checked up front.
    if (whole.empty() || whole.back() != '}') unreadable();
    // Parsing is lazy, so syntax errors can surface at any step, including inside onRecord and
    // entriesOf. The callback therefore has to run within this try.
    try {
        od::document doc = parser.iterate(padded.text);
        od::object top = doc.get_object();
        std::size_t index = 0;
        for (od::field f : top) {
            const std::string_view key = f.unescaped_key();
            if (key == "data") {
                od::value data = f.value();
                if (data.type() != od::json_type::array) continue;
                for (od::value item : data.get_array()) onRecord(item, index++);
            } else if (key == "last_page") {
                const Json v = jsonOf(rawOf(f.value()));
                lastPage = v.is_null() ? 1 : static_cast<int>(toInt(v));
            }
        }
    } catch (const simdjson::simdjson_error&) {
        unreadable();
    }
    return lastPage;
}

}  // namespace

ProductPage referenceProductPage(const QByteArray& bytes) {
    const PaddedPage padded(bytes);
    ProductPage page;
    page.lastPage = walkPage(padded, [&](od::value item, std::size_t) {
        if (item.type() != od::json_type::object) {
            ++page.skipped;
            return;
        }
        ProductFields f;
        // Fields the record lacks keep this literal, so unitsText receives the text null for them,
        // the same as for an explicit null.
        Raw baseUomId{"null", od::json_type::null},
            baseUom = baseUomId, defaultSaleUomId = baseUomId, uomPrices = baseUomId;
        // Fields are taken in the order sent, in one pass. When a key repeats, the later value
        // replaces the earlier one.
        for (od::field fl : item.get_object()) {
            const std::string_view key = fl.unescaped_key();
            if (key == "id")
                f.id = jsonOf(rawOf(fl.value()));
            else if (key == "name")
                f.name = jsonOf(rawOf(fl.value()));
            else if (key == "category_id")
                f.categoryId = jsonOf(rawOf(fl.value()));
            else if (key == "category_name")
                f.categoryName = jsonOf(rawOf(fl.value()));
            else if (key == "barcode")
                f.barcode = jsonOf(rawOf(fl.value()));
            else if (key == "sku")
                f.sku = jsonOf(rawOf(fl.value()));
            else if (key == "price")
                f.price = jsonOf(rawOf(fl.value()));
            else if (key == "stock_level")
                f.stockLevel = jsonOf(rawOf(fl.value()));
            else if (key == "min_stock_level")
                f.minStockLevel = jsonOf(rawOf(fl.value()));
            else if (key == "uom")
                f.uom = jsonOf(rawOf(fl.value()));
            else if (key == "base_uom_id") {
                // Needed both as text and decoded. The value can be read only once, so the text is
                // taken first and decoded from there.
                baseUomId = rawOf(fl.value());
                f.baseUomId = jsonOf(baseUomId);
            } else if (key == "base_uom")
                baseUom = rawOf(fl.value());
            else if (key == "default_sale_uom_id")
                defaultSaleUomId = rawOf(fl.value());
            else if (key == "uom_prices")
                uomPrices = rawOf(fl.value());
        }
        // Checked after the loop because id and name may come anywhere in the record, and before
        // the unit entries so that a rejected product's list is never parsed.
        if (productFault(f.id, f.name, true)) {
            ++page.skipped;
            return;
        }
        if (uomPrices.type == od::json_type::array)
            f.entries = entriesOf(uomPrices.text, padded.capacityFrom(uomPrices.text.data()));
        // Compacting makes the units text independent of the sender's spacing: [ 1, 2 ] and [1,2]
        // give the same row.
        page.rows.push_back(
            productRow(f, unitsText(compact(baseUomId.text), compact(baseUom.text),
                                    compact(defaultSaleUomId.text), compact(uomPrices.text))));
    });
    return page;
}

}  // namespace norix::testing
