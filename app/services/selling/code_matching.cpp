#include "app/services/selling/code_matching.h"

#include <QRegularExpression>

namespace norix {

namespace {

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
    entries_.reserve(products.size());
    codes_.reserve(static_cast<qsizetype>(products.size() * 2));
    for (int i = 0; i < static_cast<int>(products.size()); ++i) {
        const Json& p = products[static_cast<std::size_t>(i)];
        Entry e{lowered(p, "name"), lowered(p, "barcode"), lowered(p, "sku"), packCodesOf(p)};
        auto note = [this, i](const QString& c) {
            if (c.isEmpty()) return;
            auto& at = codes_[c];
            if (at.empty() || at.back() != i) at.push_back(i);
        };
        note(e.barcode);
        note(e.sku);
        for (const QString& c : e.packCodes) note(c);
        entries_.push_back(std::move(e));
    }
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

bool CatalogueIndex::matches(int position, const QString& t) const {
    if (t.isEmpty()) return true;
    const Entry& e = entries_[static_cast<std::size_t>(position)];
    if (e.name.contains(t) || e.barcode.contains(t) || e.sku.contains(t)) return true;
    for (const QString& c : e.packCodes)
        if (c.contains(t)) return true;
    return false;
}

std::vector<int> CatalogueIndex::search(const QString& text, int limit) const {
    const QString t = text.trimmed().toLower();
    std::vector<int> out;
    for (int i = 0; i < size(); ++i) {
        if (!matches(i, t)) continue;
        out.push_back(i);
        if (limit > 0 && static_cast<int>(out.size()) >= limit) break;
    }
    return out;
}

std::vector<int> CatalogueIndex::search(const QString& text, const std::vector<int>& among,
                                        int limit) const {
    const QString t = text.trimmed().toLower();
    std::vector<int> out;
    for (int i : among) {
        if (!matches(i, t)) continue;
        out.push_back(i);
        if (limit > 0 && static_cast<int>(out.size()) >= limit) break;
    }
    return out;
}

}  // namespace norix
