// A till shift as the back-end sends it, and the readings both shift views
// share: the amounts a cashier types, the shift's id and the colour of a
// variance. The back-end works out every figure; nothing here computes one.
#pragma once

#include <QString>
#include <optional>

#include "app/services/json.h"
#include "app/services/records/sales_records.h"

namespace norix {

// One shift record, kept whole (unknown keys stay). Keys read: id, user,
// opened_at, closed_at, opening_cash, expected_cash, counted_cash, variance,
// status, cash_drops (amount, reason), reconcile_notes.
using ShiftRecord = Json;

// A typed till amount. Thousands separators are removed ("1,500" is 1500),
// blanks around it allowed; a minus sign is kept, the back-end decides.
struct TypedShiftAmount {
    enum class Kind { Empty, Number, Unreadable };
    Kind kind = Kind::Empty;
    double value = 0;
};
TypedShiftAmount readShiftAmount(const QString& text);

// The id as a whole number; nothing for anything else, so a path is never
// built from a truncated id.
std::optional<qint64> shiftId(const ShiftRecord& shift);

// The shift a GET /shifts/current answer holds, when its "shift" is a map.
std::optional<ShiftRecord> currentShiftOf(const Json& answer);

// Exactly 0 green, up to 1,000 either way orange, beyond red; on the value
// as sent (numeric text read, anything else 0), never on the rounded one.
Tone varianceTone(const Json& variance);

// No variance, or a null one: the drawer is not counted yet.
bool varianceMissing(const ShiftRecord& shift);

// The status chip's tone in the review list: closed orange, open green,
// anything else grey (nothing).
std::optional<Tone> shiftStatusTone(const QString& status);

}  // namespace norix
