/*
 * Matches typed or scanned text against products, either record by record or through an index
 * built once per catalogue. The index joins the lower-cased texts into one UTF-8 string, with byte
 * offsets marking where a product begins, and keeps a hash from exact codes to product positions.
 * Exact lookups go to the hash, while a text search scans the string and turns a hit's offset back
 * into a position. Positions refer to the product list given to the constructor, so a changed list
 * needs a new index.
 */
#include "app/services/selling/code_matching.h"

#include <QRegularExpression>
#include <algorithm>

namespace norix {

namespace {

// Stands between the texts of a product in the search index.
const QChar kSeparator(0x1F);
// Ends a product's texts.
const QChar kEnd(0x1E);

QString lowered(const Json& record, std::string_view key) {
    return toText(record, key).toLower();
}

// The barcodes of the unit entries, lower-cased; entries that are no object or
// carry no barcode are left out.
std::vector<QString> packCodesOf(const Json& product) {
    std::vector<QString> codes;
    for (const Json& entry : listOf(product, "uom_prices")) {
        if (!entry.is_object() || !isPresent(entry, "barcode")) continue;
        codes.push_back(toText(entry, "barcode").toLower());
    }
    return codes;
}

}  // namespace

bool hasPackCode(const Json& product, const std::function<bool(const QString&)>& test) {
    for (const QString& code : packCodesOf(product))
        if (test(code)) return true;
    return false;
}

bool matchesCode(const Json& product, const QString& code) {
    const QString c = code.trimmed().toLower();
    // An absent barcode or SKU reads as "", so an empty code would otherwise match products that
    // lack one.
    if (c.isEmpty()) return false;
    if (lowered(product, "barcode") == c) return true;
    if (lowered(product, "sku") == c) return true;
    return hasPackCode(product, [&c](const QString& t) { return t == c; });
}

bool matchesSearch(const Json& product, const QString& text) {
    const QString t = text.trimmed().toLower();
    if (t.isEmpty()) return true;
    if (lowered(product, "name").contains(t)) return true;
    if (lowered(product, "barcode").contains(t)) return true;
    if (lowered(product, "sku").contains(t)) return true;
    return hasPackCode(product, [&t](const QString& s) { return s.contains(t); });
}

bool isLookupCode(const QString& code) {
    static const QRegularExpression digits(QStringLiteral("^\\d{6,}$"));
    return digits.match(code).hasMatch();
}

CatalogueIndex::CatalogueIndex(const std::vector<Json>& products) {
    starts_.reserve(products.size() + 1);
    codes_.reserve(static_cast<qsizetype>(products.size() * 2));
    for (int i = 0; i < static_cast<int>(products.size()); ++i) {
        const Json& p = products[static_cast<std::size_t>(i)];
        const QString barcode = lowered(p, "barcode");
        const QString sku = lowered(p, "sku");
        const std::vector<QString> packCodes = packCodesOf(p);
        // With name "tea", barcode "12" and SKU "a" the texts take 3+1+2+1+1+1 = 9 bytes, so the
        // next product starts at 9.
        QString texts = lowered(p, "name") + kSeparator + barcode + kSeparator + sku;
        for (const QString& c : packCodes) texts += kSeparator + c;
        texts += kEnd;
        starts_.push_back(all_.size());
        all_ += texts.toStdString();
        auto note = [this, i](const QString& c) {
            if (c.isEmpty()) return;
            auto& at = codes_[c];
            // Products come in rising order, so looking at the last position is enough to keep a
            // product whose barcode equals its SKU from being listed twice.
            if (at.empty() || at.back() != i) at.push_back(i);
        };
        note(barcode);
        note(sku);
        for (const QString& c : packCodes) note(c);
    }
    // The closing offset gives the last product an end, and `size()` counts on it.
    starts_.push_back(all_.size());
}

std::optional<int> CatalogueIndex::firstExact(const QString& code) const {
    const auto found = codes_.constFind(code.trimmed().toLower());
    if (found == codes_.cend() || found->empty()) return std::nullopt;
    return found->front();
}

std::vector<int> CatalogueIndex::allExact(const QString& code) const {
    const auto found = codes_.constFind(code.trimmed().toLower());
    if (found == codes_.cend()) return {};
    return *found;
}

namespace {

// The typed text as the index holds texts; none when it can match nothing.
std::optional<std::string> needleOf(const QString& loweredText) {
    // A needle holding a separator could match across two texts or two products.
    if (loweredText.contains(kSeparator) || loweredText.contains(kEnd)) return std::nullopt;
    return loweredText.toStdString();
}

}  // namespace

// `position` is not checked: it must lie from 0 to `size()` − 1, since the entry after it is read
// too.
bool CatalogueIndex::matchesNeedle(int position, std::string_view needle) const {
    const std::size_t from = starts_[static_cast<std::size_t>(position)];
    const std::size_t to = starts_[static_cast<std::size_t>(position) + 1];
    return std::string_view(all_).substr(from, to - from).find(needle) != std::string_view::npos;
}

bool CatalogueIndex::matches(int position, const QString& t) const {
    if (t.isEmpty()) return true;
    const auto needle = needleOf(t);
    return needle && matchesNeedle(position, *needle);
}

std::vector<int> CatalogueIndex::search(const QString& text, int limit) const {
    const QString t = text.trimmed().toLower();
    std::vector<int> out;
    const int count = size();
    if (t.isEmpty()) {
        const int n = limit > 0 ? std::min(limit, count) : count;
        for (int i = 0; i < n; ++i) out.push_back(i);
        return out;
    }
    const auto needle = needleOf(t);
    if (!needle) return out;
    // One pass over all the texts; after a hit the rest of that product's
    // texts are skipped.
    const std::string_view haystack(all_);
    std::size_t at = 0;
    while (true) {
        const std::size_t hit = haystack.find(*needle, at);
        if (hit == std::string_view::npos) break;
        // The first start past the hit belongs to the next product. With starts 0, 9, 20 and a hit
        // at 11 that is 20, at index 2, so the position is 1. The needle is not empty here, so a
        // hit lies before the closing offset and `next` is a real entry.
        const auto next = std::upper_bound(starts_.begin(), starts_.end(), hit);
        const int position = static_cast<int>(next - starts_.begin()) - 1;
        out.push_back(position);
        if (limit > 0 && static_cast<int>(out.size()) >= limit) break;
        at = *next;
    }
    return out;
}

std::vector<int> CatalogueIndex::search(const QString& text, const std::vector<int>& among,
                                        int limit) const {
    const QString t = text.trimmed().toLower();
    std::vector<int> out;
    const auto needle = needleOf(t);
    if (!t.isEmpty() && !needle) return out;
    for (int i : among) {
        // The result keeps the order of `among`, and a position given twice there comes out twice.
        if (!t.isEmpty() && !matchesNeedle(i, *needle)) continue;
        out.push_back(i);
        if (limit > 0 && static_cast<int>(out.size()) >= limit) break;
    }
    return out;
}

}  // namespace norix
