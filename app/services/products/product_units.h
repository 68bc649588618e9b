// A product's units of sale as the product dialog and its units editor edit
// them. Stock is counted in one base unit (Piece, Kilogram); every further
// unit holds a number of another unit (a Carton of 12 Packets, a Packet of 10
// Pieces). Nothing here shows anything or talks to the back-end.
//
// A unit's name, for every comparison, is its text with surrounding blanks
// removed; names are compared exactly, with case. `inside` is compared as it
// stands. Units are told apart by identity (the shared pointer), never by
// their contents.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

#include "app/services/json.h"

namespace norix {

struct UnitDraft;
using UnitPtr = std::shared_ptr<UnitDraft>;
using UnitList = std::vector<UnitPtr>;

// One unit of the product other than the base unit.
struct UnitDraft {
    Json rowId;  // the saved price row's id, null for a unit added in the dialog
    Json uomId;  // the back-end's id of the unit, null until it is saved with the product
    QString name;
    QString size;  // how many of the contained unit one of this unit holds
    QString price;
    QString barcode;
    QString inside;  // the name of the contained unit: the base unit's or another unit's
    bool sell = true;
    bool removed = false;
    // While the unit this one holds has no name (it is being retyped), the
    // link that keeps this one with it; empty otherwise.
    std::weak_ptr<UnitDraft> heldWhileUnnamed;

    QString trimmedName() const { return name.trimmed(); }
    bool live() const { return !removed; }
    // Added in the dialog and nothing typed in it: it is left out of the
    // checks and of the body.
    bool blank() const;
};

struct UnitFields {
    Json rowId;
    Json uomId;
    QString name;
    QString size;
    QString price;
    QString barcode;
    bool sell = true;
};
UnitPtr makeUnit(QString inside, UnitFields fields = {});

// The built-in unit names, in order; "Piece" is the base unit a new product
// starts with.
const QStringList& builtInUnitNames();

// A typed number: every "," removed, blanks trimmed, then a finite decimal
// number; nothing for anything else ("1,500" is 1500; "NaN", "1e309" none).
std::optional<double> num(const QString& text);

// How many base units one of `unit` holds; 0 when it cannot be worked out
// (no size, a chain through a removed, unnamed or missing unit, a cycle).
double draftFactor(const UnitDraft& unit, const UnitList& lookIn, const QString& baseName,
                   const std::vector<const UnitDraft*>& passed = {});

// The units part of the product body. `costText` is none when the user may
// not see costs.
Json unitsPayload(const QString& baseName, const QString& priceText, const Json& baseRowId,
                  const Json& baseUomId, const std::optional<QString>& costText,
                  const QString& costUnit, const QString& saleUnit, const UnitList& units);

// A value of a record as shown: text unchanged, an integer in digits, a real
// in its shortest form that reads back the same, ".0" kept when whole; null
// gives "".
QString plainText(const Json& value);

// The retail price of the record's base unit as the record holds it: the
// entry of "uom_prices" whose "uom_id" is "base_uom_id" (by whole-number
// value), else the first entry; none when there is no entry or it carries no
// price.
std::optional<Json> basePriceValue(const Json& record);

// The unit state of the product dialog.
struct UnitState {
    bool several = false;
    bool fixed = false;  // read with units beyond the base: the switch cannot change
    QString baseName = QStringLiteral("Piece");
    Json baseUomId;
    Json baseRowId;
    QString costUnit = QStringLiteral("Piece");
    // The unit the cost was for was removed: no unit is assumed for it.
    bool costUnitLost = false;
    std::weak_ptr<UnitDraft> costHeldWhileUnnamed;
    QString saleUnit = QStringLiteral("Piece");
    UnitList units;
    // "purchase_cost" in plain quantity form, when the record gives one for
    // its cost unit.
    std::optional<QString> recordCost;

    // The base name, then the live units' trimmed names, each once.
    QStringList unitNames() const;
    QString saleUnitInForce() const;
    // None when the cost unit was removed or is being renamed.
    std::optional<QString> costUnitInForce() const;
    // The contained-unit choices of a unit's card.
    QStringList choicesFor(const UnitDraft& unit) const;
    // The first live unit with that trimmed name.
    UnitPtr resolve(const QString& name) const;
    // The purchase price of one base unit.
    double costPerBase(const QString& costText, bool canSeeCost) const;

    // Gives a unit a new name and carries along what holds it.
    void rename(const UnitPtr& unit, const QString& text);
    // Marks a unit removed (and drops it when it was never saved).
    void remove(const UnitPtr& target);
    // A new unit holding the base unit, at the end.
    UnitPtr add();
    // The base unit of a new product is renamed.
    void chooseBase(const QString& name);
    // Units whose contained unit is gone hold the base unit; run after every
    // change.
    void repoint();
};

// A product record's units, as the dialog starts from them.
UnitState readUnits(const Json& record);

// What stops a save of these units, as an English text, or nothing.
std::optional<QString> unitsProblem(const UnitState& state, bool canSeeCost,
                                    const QString& costText);

}  // namespace norix
