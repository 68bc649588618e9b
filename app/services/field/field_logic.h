// The logic of field forms, shared by the entry store and the screens: the
// questions of a form, blank answers, visibility conditions, calculated
// answers and the check of a set of answers. All of it is pure: forms and
// answers are read as the back-end and the device store hold them, whatever
// their shape, and nothing here throws or recurses without a bound.
//
// A form whose sections or questions are not objects, or that has a question
// without a text "key", cannot be shown or checked: `fieldFormUsable` tells
// it, `fieldCheck` reports it (usable false), and `fieldQuestions` leaves such
// questions out rather than failing.
#pragma once

#include <QString>
#include <optional>

#include "app/services/json.h"

namespace norix {

// "schema" may be null (an empty form); "sections" and "questions" may be
// missing (empty), but when present they must be lists of objects and every
// question needs a text "key".
bool fieldFormUsable(const Json& schema);

// Every well-formed question of every section, in order, as copies.
Json fieldQuestions(const Json& schema);

// None, a text empty after trimming, and an empty list.
bool fieldBlank(const Json& answer);

// Whether the question shows, judged on the values of the questions before it
// (an object from question key to value).
bool fieldVisible(const Json& question, const Json& values);

// The value of a formula over the values: a whole number, a number with at
// most four decimals, or null. A whole result beyond the 64-bit range stays
// a number with a fraction.
Json fieldFormula(const QString& formula, const Json& values);

struct FieldCheck {
    Json values = Json::object();  // question key -> clean value
    Json errors = Json::object();  // question key -> problem message
    bool usable = true;            // false: the form is malformed, nothing was checked
    // The answers may be sent.
    bool ok() const { return usable && errors.empty(); }
};

FieldCheck fieldCheck(const Json& schema, const Json& answers);

namespace fieldform {

// The type rule of one non-blank answer: a message, or none.
std::optional<QString> problem(const Json& question, const Json& answer);

// A number as it is; a text trimmed and read as a whole number (a decimal
// when it is too long for 64 bits) or else a decimal number; null otherwise
// (also for a decimal that is not finite).
Json num(const Json& value);

// A number cut to a whole number, clamped to the 64-bit range (NaN gives 0);
// none for anything that is not a number.
std::optional<qint64> wholeOf(const Json& value);

}  // namespace fieldform

}  // namespace norix
