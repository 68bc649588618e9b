// The demo shop's product routes: one product with all its units, the known
// unit names, and products made and changed from the product dialog. Units
// named "new:" followed by a name are made (or found) by that name, rows
// marked "remove" are taken away, and a product posted again under the same
// "client_ref" is answered with the product already made.
#include <algorithm>
#include <functional>
#include <set>
#include <string>

#include "tests/backend/demo_shop.h"
#include "tests/backend/demo_shop_util.h"

namespace norix {

using namespace demo;

namespace {

// Returns an empty string when nothing follows the prefix. No id is written that way, so
// findProduct then finds nothing.
std::string productIdOf(const RecordedRequest& req) {
    static const std::string kPrefix = "/products/";
    return req.path.size() > kPrefix.size() ? req.path.substr(kPrefix.size()) : "";
}

// Compares the id's JSON text, so the number 7 matches "7" from a path. The pointer leads into the
// array itself: changes through it are stored, and adding a product afterwards may leave it
// dangling.
Json* findProduct(Json& products, const std::string& id) {
    for (Json& p : products)
        if (p.is_object() && p.value("id", Json()).dump() == id) return &p;
    return nullptr;
}

}  // namespace

// Adds three products that differ in what they lack: one complete with two units, one with no
// units or purchase price, and one whose unit has no retail price. Each call adds them again under
// new ids.
void DemoShop::addOfficeCatalogue() {
    std::lock_guard lock(mutex_);
    int next = 0;
    // New ids continue from the highest one in use, which keeps them unique whatever order the
    // products are stored in.
    for (const Json& p : products_) next = std::max(next, p.at("id").get<int>());
    // One price is written as 1500.0 and the other as 14000, so readers meet both a floating and a
    // whole number. A packet of 10 is also cheaper than ten single pieces, 14000 against 15000.
    products_.push_back({{"id", ++next},
                         {"name", "Fresh milk"},
                         {"category_id", 2},
                         {"category_name", "Vinywaji"},
                         {"barcode", "6201234500097"},
                         {"sku", "MILK-500"},
                         {"purchase_price", 1100},
                         {"stock_level", 36},
                         {"min_stock_level", 10},
                         {"base_uom_id", 1},
                         {"default_sale_uom_id", 1},
                         {"uom_prices",
                          {{{"id", ++nextPriceRowId_},
                            {"uom_id", 1},
                            {"uom", {{"name", "Pcs"}, {"conversion_factor", 1}}},
                            {"conversion_factor", 1},
                            {"retail_price", 1500.0},
                            {"is_sellable", true}},
                           {{"id", ++nextPriceRowId_},
                            {"uom_id", 2},
                            {"uom", {{"name", "Packet"}, {"conversion_factor", 10}}},
                            {"conversion_factor", 10},
                            {"retail_price", 14000},
                            {"is_sellable", true}}}}});
    // Listed without units and without a purchase price.
    products_.push_back({{"id", ++next},
                         {"name", "Kiberiti (box)"},
                         {"category_id", 3},
                         {"category_name", "Usafi"},
                         {"barcode", ""},
                         {"sku", "KIB-1"},
                         {"stock_level", 0},
                         {"min_stock_level", 10},
                         {"uom_prices", Json::array()}});
    // A unit row without a retail price.
    products_.push_back({{"id", ++next},
                         {"name", "Chai ya Simba 50g"},
                         {"category_id", 1},
                         {"category_name", "Vyakula"},
                         {"barcode", "6201234500080"},
                         {"sku", "CHAI-50"},
                         {"stock_level", 14},
                         {"min_stock_level", 10},
                         {"base_uom_id", 1},
                         {"uom_prices",
                          {{{"id", ++nextPriceRowId_},
                            {"uom_id", 1},
                            {"uom", {{"name", "Pcs"}, {"conversion_factor", 1}}},
                            {"conversion_factor", 1}}}}});
}

// Gives 0 or 1, since a reference is tied to a single product however often it was posted.
std::size_t DemoShop::productsMadeBy(const std::string& clientRef) const {
    std::lock_guard lock(mutex_);
    return productsByRef_.count(clientRef);
}

// Counts repeats as well, unlike productsMadeBy: the same reference posted three times gives 3
// here and 1 there. Posts refused for a missing permission or name aren't counted.
std::size_t DemoShop::productPostsOf(const std::string& clientRef) const {
    std::lock_guard lock(mutex_);
    const auto it = productPostsByRef_.find(clientRef);
    return it == productPostsByRef_.end() ? 0 : it->second;
}

void DemoShop::mountProducts(TestBackend& backend) {
    {
        std::lock_guard lock(mutex_);
        // Filled only once, so mounting again keeps units made since then. The nine names get ids
        // 500 to 508, and unitOf relies on that start when it numbers new ones.
        if (uoms_.empty()) {
            int id = 500;
            for (const char* name : {"Piece", "Packet", "Dozen", "Carton", "Bale", "Box", "Bag",
                                     "Kilogram", "Litre"}) {
                const std::string n = name;
                uoms_.push_back({{"id", id++},
                                 {"name", n},
                                 {"is_base", n == "Piece" || n == "Kilogram" || n == "Litre"}});
            }
        }
    }
    backend.handle("GET", "/uoms", [this](const RecordedRequest& r) {
        std::lock_guard lock(mutex_);
        if (!bearer(r)) return unauthenticated();
        // The "ready" names have no ids because they aren't units yet. Posting "new:Crate" is what
        // turns one into a unit.
        return Answer::json(200, Json{{"data", uoms_}, {"ready", {"Crate", "Tray"}}});
    });
    backend.handle("GET", "/products/*",
                   [this](const RecordedRequest& r) { return productRecord(r); });
    backend.handle("POST", "/products",
                   [this](const RecordedRequest& r) { return saveProduct(r, true); });
    backend.handle("PUT", "/products/*",
                   [this](const RecordedRequest& r) { return saveProduct(r, false); });
}

// Reading a product can also change it: price rows without an id are given one and keep it, so the
// next read or save sees the same ids.
Answer DemoShop::productRecord(const RecordedRequest& req) {
    std::lock_guard lock(mutex_);
    if (!bearer(req)) return unauthenticated();
    Json* p = findProduct(products_, productIdOf(req));
    if (!p) return Answer::json(404, Json{{"message", "Product not found"}});
    // Every saved price row has an id the dialog sends back.
    for (Json& row : (*p)["uom_prices"])
        if (row.is_object() && !row.contains("id")) row["id"] = ++nextPriceRowId_;
    return Answer::json(200, *p);
}

// Makes or changes a product. The refusals come before anything in the product is altered; then
// the name, barcode and category are set, and the prices follow one of two forms, depending on
// whether the body has "prices".
Answer DemoShop::saveProduct(const RecordedRequest& req, bool create) {
    std::lock_guard lock(mutex_);
    const auto who = bearer(req);
    if (!who) return unauthenticated();
    // Checked before the body is read, so a user without this permission gets a 403 even for an
    // unreadable post.
    if (!holds(who->user->record, "catalog.manage"))
        return Answer::json(403, Json{{"message", "This action is unauthorized."}});
    const Json body = req.json();
    if (!body.is_object()) return validationError("name", "The name field is required.");
    const std::string name = trimmed(textOf(body.value("name", Json())));
    if (name.empty()) return validationError("name", "The name field is required.");
    const std::string ref = textOf(body.value("client_ref", Json()));
    if (create && !ref.empty()) {
        // Counted before the lookup, so repeats of a reference are included.
        ++productPostsByRef_[ref];
        // A repeat returns the product as it stands now, with 200 instead of 201, and ignores the
        // rest of what was posted. If the product is no longer in the list, the code goes on and
        // makes a new one.
        if (const auto it = productsByRef_.find(ref); it != productsByRef_.end())
            if (Json* made = findProduct(products_, std::to_string(it->second)))
                return Answer::json(200, Json{{"product", *made}, {"message", "Product saved"}});
    }

    Json* product = nullptr;
    if (create) {
        int next = 0;
        for (const Json& p : products_) next = std::max(next, p.at("id").get<int>());
        // With 12 as the highest id, the new product becomes 13 with the sku NEW-13. Opening stock
        // is read only here; a later change leaves stock_level alone.
        products_.push_back({{"id", next + 1},
                             {"name", name},
                             {"category_id", nullptr},
                             {"category_name", nullptr},
                             {"barcode", ""},
                             {"sku", "NEW-" + std::to_string(next + 1)},
                             {"stock_level", numberOf(body.value("opening_stock", Json(0)))},
                             {"min_stock_level", 10},
                             {"images", Json::array()},
                             {"uom_prices", Json::array()}});
        // Taken after push_back, because growing the array can move its elements. Nothing below
        // adds to products_, so the pointer stays good for the rest of the method.
        product = &products_.back();
        if (!ref.empty()) productsByRef_[ref] = next + 1;
    } else {
        product = findProduct(products_, productIdOf(req));
        if (!product) return Answer::json(404, Json{{"message", "Product not found"}});
    }
    Json& p = *product;
    p["name"] = name;
    // A field that wasn't sent keeps its stored value.
    if (body.contains("barcode")) p["barcode"] = body["barcode"];
    if (body.contains("category_id")) {
        p["category_id"] = body["category_id"];
        // The post brings only the category's id, so the name is borrowed from a product already
        // in that category. The is_string test passes over products whose category name is null,
        // such as one just made.
        for (const Json& other : products_)
            if (other.value("category_id", Json()) == body["category_id"] &&
                other.value("category_name", Json()).is_string())
                p["category_name"] = other["category_name"];
    }

    // A unit reference: an id, or "new:" and a name made into a unit.
    const auto unitOf = [this](const Json& given) -> Json {
        // A whole number is passed on without checking that such a unit exists; unitName has a
        // fallback for that case.
        if (given.is_number_integer()) return given;
        const std::string text = textOf(given);
        if (text.rfind("new:", 0) == 0) {
            const std::string n = text.substr(4);
            // The name has to match exactly: "new:Piece" finds the existing unit, while
            // "new:piece" makes another.
            for (const Json& u : uoms_)
                if (u.at("name") == n) return u.at("id");
            // Units are added and never removed here, so the count gives the next free id: after
            // the nine seeded ones it is 509.
            const int id = 500 + static_cast<int>(uoms_.size());
            uoms_.push_back({{"id", id}, {"name", n}, {"is_base", false}});
            return id;
        }
        // An id may also arrive as text, so "503" becomes 503. Empty or other text ends as null.
        if (!text.empty() && std::all_of(text.begin(), text.end(), ::isdigit))
            return std::stoi(text);
        return nullptr;
    };
    // Looks in the unit list first, then in the product's own rows. The second step matters for
    // products such as those of addOfficeCatalogue, whose unit ids 1 and 2 lie outside the range
    // seeded from 500. An id found in neither place, say 77, is shown as "Unit 77".
    const auto unitName = [this, &p](const Json& id) -> std::string {
        for (const Json& u : uoms_)
            if (u.at("id") == id) return u.at("name").get<std::string>();
        for (const Json& row : p["uom_prices"])
            if (row.value("uom_id", Json()) == id)
                return textOf(row.value("uom", Json::object()).value("name", Json()));
        return "Unit " + id.dump();
    };

    Json& rows = p["uom_prices"];
    // A product listed without uom_prices holds null at this point, so it's turned into an array
    // before rows are added.
    if (!rows.is_array()) rows = Json::array();
    if (!body.contains("prices")) {
        // One unit: the base row carries the price.
        Json baseId = p.value("base_uom_id", Json());
        // An existing product keeps its base unit. Only one without a base falls back to Piece.
        if (baseId.is_null()) baseId = unitOf(Json("new:Piece"));
        p["base_uom_id"] = baseId;
        p["default_sale_uom_id"] = baseId;
        Json* base = nullptr;
        for (Json& row : rows)
            if (row.value("uom_id", Json()) == baseId) base = &row;
        // The row must exist before the price is set. It starts with a factor of 1, as a base unit
        // holds exactly one of itself.
        if (!base) {
            rows.push_back({{"id", ++nextPriceRowId_},
                            {"uom_id", baseId},
                            {"uom", {{"name", unitName(baseId)}, {"conversion_factor", 1}}},
                            {"conversion_factor", 1}});
            base = &rows.back();
        }
        (*base)["retail_price"] = body.value("retail_price", Json());
        // purchase_price is kept when it isn't sent, whereas the retail price above is always
        // written and becomes null if missing.
        if (body.contains("purchase_price")) p["purchase_price"] = body["purchase_price"];
    } else {
        // Set before the factors are worked out, because each chain of units ends at the base
        // unit.
        if (body.contains("base_uom_id")) p["base_uom_id"] = unitOf(body["base_uom_id"]);
        for (const Json& sent : body["prices"]) {
            if (!sent.is_object()) continue;
            const Json rowId = sent.value("id", Json());
            // A removed row is found by its row id, not its unit, and its other fields are
            // ignored.
            if (sent.value("remove", false)) {
                rows.erase(
                    std::remove_if(rows.begin(), rows.end(),
                                   [&](const Json& r) { return r.value("id", Json()) == rowId; }),
                    rows.end());
                continue;
            }
            // Resolved before the search, so a row sent with "new:" and a known name can match the
            // row that already has that unit.
            const Json uomId = unitOf(sent.value("uom_id", Json()));
            Json* row = nullptr;
            // A row sent with an id is matched by that id alone, which lets its unit be changed.
            // One without an id is matched by unit, so sending the same unit again updates its row
            // instead of adding a second.
            for (Json& r : rows)
                if ((!rowId.is_null() && r.value("id", Json()) == rowId) ||
                    (rowId.is_null() && r.value("uom_id", Json()) == uomId))
                    row = &r;
            if (!row) {
                // An unmatched row gets a fresh id, even if the post named one.
                rows.push_back({{"id", ++nextPriceRowId_}});
                row = &rows.back();
            }
            (*row)["uom_id"] = uomId;
            (*row)["uom"] = {{"name", unitName(uomId)}};
            (*row)["retail_price"] = sent.value("retail_price", Json());
            // The contained quantity and its unit are replaced together; if the quantity isn't
            // sent, both stay as they were.
            if (sent.contains("contains_qty")) {
                (*row)["contains_qty"] = sent["contains_qty"];
                (*row)["contains_uom_id"] = unitOf(sent.value("contains_uom_id", Json()));
            }
            if (sent.contains("barcode")) (*row)["barcode"] = sent["barcode"];
            (*row)["is_sellable"] = sent.value("is_sellable", true);
            (*row)["is_active"] = true;
        }
        // Base units each row holds, through the chain of contained units.
        const Json baseId = p.value("base_uom_id", Json());
        // Multiplies down the chain: a carton of 4 packets, each of 12 pieces, gives 4 * 12 * 1 =
        // 48. A unit with no contained quantity counts as 1. The depth limit ends the recursion
        // when two units contain each other.
        std::function<double(const Json&, int)> factor = [&](const Json& uomId, int depth) {
            if (uomId == baseId || depth > 20) return 1.0;
            for (const Json& r : rows)
                if (r.value("uom_id", Json()) == uomId && r.contains("contains_qty"))
                    return numberOf(r["contains_qty"]) *
                           factor(r.value("contains_uom_id", Json()), depth + 1);
            return 1.0;
        };
        // Runs only after all sent rows are stored, since a carton may come before the packet it
        // contains. The factor is written both on the row and inside its "uom", which was rebuilt
        // above with just a name.
        for (Json& r : rows) {
            const double f = factor(r.value("uom_id", Json()), 0);
            r["conversion_factor"] = f;
            r["uom"]["conversion_factor"] = f;
        }
        p["default_sale_uom_id"] = unitOf(body.value("default_sale_uom_id", Json()));
        // The cost is given for the unit bought, while purchase_price is per base unit: 48000 for
        // a carton of 48 gives 1000. A null cost leaves the price null instead of turning it into
        // 0.
        if (body.contains("purchase_uom_id")) {
            const Json costUnit = unitOf(body["purchase_uom_id"]);
            const Json cost = body.value("purchase_unit_cost", Json());
            p["purchase_cost_uom_id"] = costUnit;
            p["purchase_cost"] = cost;
            const double f = factor(costUnit, 0);
            p["purchase_price"] = cost.is_null() ? Json() : Json(numberOf(cost) / f);
        }
    }
    // The product's own "price" mirrors the retail price of its base unit. This comes after both
    // forms of pricing, so either one refreshes it; with no row for the base unit, the old price
    // remains.
    for (const Json& row : rows)
        if (row.value("uom_id", Json()) == p.value("base_uom_id", Json()))
            p["price"] = row.value("retail_price", Json());
    // The whole product goes back, including the ids just given to new rows and units, so the next
    // save can refer to them.
    return Answer::json(create ? 201 : 200, Json{{"product", p}, {"message", "Product saved"}});
}

}  // namespace norix
