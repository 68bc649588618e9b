/*
 * Reads typed till amounts and single fields of a shift record, and picks the tones for a variance
 * and a status.
 */
#include "app/services/records/shift_record.h"

#include <cmath>

#include "app/services/amounts.h"

namespace norix {

TypedShiftAmount readShiftAmount(const QString& text) {
    // Blank text is settled before parsing, so a field left empty stays distinct from a typed 0
    // and from unreadable text.
    if (text.trimmed().isEmpty()) return {};
    if (const std::optional<double> v = readAmount(text))
        return {TypedShiftAmount::Kind::Number, *v};
    return {TypedShiftAmount::Kind::Unreadable, 0};
}

std::optional<qint64> shiftId(const ShiftRecord& shift) {
    return wholeId(field(shift, "id"));
}

std::optional<ShiftRecord> currentShiftOf(const Json& answer) {
    const Json& shift = field(answer, "shift");
    if (!shift.is_object()) return std::nullopt;
    return shift;
}

Tone varianceTone(const Json& variance) {
    const double v = toNum(variance);
    if (v == 0) return Tone::Green;
    // The limit itself still counts as near: -1000 gives orange, 1000.5 gives red.
    return std::fabs(v) <= 1000 ? Tone::Orange : Tone::Red;
}

bool varianceMissing(const ShiftRecord& shift) {
    return field(shift, "variance").is_null();
}

std::optional<Tone> shiftStatusTone(const QString& status) {
    if (status == QLatin1String("closed")) return Tone::Orange;
    if (status == QLatin1String("open")) return Tone::Green;
    return std::nullopt;
}

}  // namespace norix
