/*
 * Reads a form's JSON and a set of answers and works out which questions show, what calculated
 * ones are worth and which answers break a rule. fieldCheck makes one pass over the questions in
 * form order, and each clean value it stores becomes input for the conditions and formulas after
 * it. Formulas are cut into tokens and evaluated while they are parsed. Numbers typed as text go
 * through fieldform::num first, so "12" and 12 behave alike in limits, comparisons and formulas.
 * No state is kept between calls.
 */
#include "app/services/field/field_logic.h"

#include <QRegularExpression>
#include <cmath>
#include <limits>
#include <vector>

namespace norix {

namespace {

// Below 2^63 and at or above -2^63: the doubles a 64-bit integer holds.
constexpr double kTwo63 = 9223372036854775808.0;

// The upper bound is strict because 2^63 is itself a double yet one more than the largest qint64,
// while -2^63 still fits. NaN fails both comparisons and gives false.
bool inInt64(double d) {
    return d >= -kTwo63 && d < kTwo63;
}

bool isTextKey(const Json& question) {
    return question.is_object() && field(question, "key").is_string();
}

QString keyOf(const Json& question) {
    return toText(field(question, "key"));
}

// A value as a double; the caller has checked it is a number.
double asDouble(const Json& n) {
    // is_number_integer is true for unsigned values too, so they are excluded here and read as
    // quint64 below; a value above the qint64 range would otherwise turn negative.
    if (n.is_number_integer() && !n.is_number_unsigned())
        return static_cast<double>(n.get<qint64>());
    if (n.is_number_unsigned()) return static_cast<double>(n.get<quint64>());
    return n.get<double>();
}

// -1, 0 or 1; both are numbers. Whole numbers compare exactly, whether held
// signed or (as JSON reads a non-negative one) unsigned.
int compare(const Json& a, const Json& b) {
    if (a.is_number_integer() && b.is_number_integer()) {
        // Marks a value that only fits unsigned. Read as qint64, 2^63 would come out negative and
        // compare as less than 5.
        const bool aBig =
            a.is_number_unsigned() &&
            a.get<quint64>() > static_cast<quint64>(std::numeric_limits<qint64>::max());
        const bool bBig =
            b.is_number_unsigned() &&
            b.get<quint64>() > static_cast<quint64>(std::numeric_limits<qint64>::max());
        if (aBig || bBig) {
            if (aBig && bBig) {
                const quint64 x = a.get<quint64>();
                const quint64 y = b.get<quint64>();
                return x < y ? -1 : (x > y ? 1 : 0);
            }
            // Only one of the two is above the qint64 range, so that one is the larger.
            return aBig ? 1 : -1;
        }
        const qint64 x = a.get<qint64>();
        const qint64 y = b.get<qint64>();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    // At least one side has a fraction part or float form, so both go through double, and whole
    // numbers beyond 2^53 may be rounded here.
    const double x = asDouble(a);
    const double y = asDouble(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

// ---- formulas ----

struct Token {
    enum Kind { Number, Name, Op } kind;
    QString text;
};

// Nesting deeper than this makes a formula invalid: no real formula comes
// near it, and parsing recurses once per level.
constexpr int kMaxDepth = 200;

// Cuts a formula into numbers, lower-case names and single operators: "2 * (qty + 1)" gives seven
// tokens. The match must start exactly where the last one ended, so one foreign character, such as
// an upper-case letter, makes the whole formula none rather than being skipped.
std::optional<std::vector<Token>> tokens(const QString& formula) {
    static const QRegularExpression token(
        QStringLiteral(R"(\G\s*(?:([0-9]+(?:\.[0-9]+)?)|([a-z][a-z0-9_]*)|([-+*/()]))\s*)"));
    std::vector<Token> out;
    qsizetype at = 0;
    while (at < formula.size()) {
        const QRegularExpressionMatch m =
            token.match(formula, at, QRegularExpression::NormalMatch,
                        QRegularExpression::AnchorAtOffsetMatchOption);
        if (!m.hasMatch() || m.capturedLength() == 0) return std::nullopt;
        if (m.capturedLength(1) > 0)
            out.push_back({Token::Number, m.captured(1)});
        else if (m.capturedLength(2) > 0)
            out.push_back({Token::Name, m.captured(2)});
        else
            out.push_back({Token::Op, m.captured(3)});
        at = m.capturedEnd(0);
    }
    return out;
}

// Recursive descent with one function per level: expr handles + and -, term handles * and /,
// factor handles operands. Two failures are kept apart: an absent value gives none while parsing
// goes on, and a broken formula sets invalid_, which stops the loops. It holds references to the
// tokens and values, which must outlive it, and pos_ is not rewound, so an instance runs once.
class Parser {
  public:
    Parser(const std::vector<Token>& tokens, const Json& values) : t_(tokens), values_(values) {}

    // The value, none, and whether the formula held together.
    std::optional<double> run() {
        const std::optional<double> v = expr(0);
        // Leftover tokens mean the formula did not hold together: "2 3" parses the 2 and stops
        // with pos_ at 1 of 2.
        if (pos_ != t_.size()) invalid_ = true;
        if (invalid_) return std::nullopt;
        return v;
    }

  private:
    bool isOp(const char* op) const {
        return pos_ < t_.size() && t_[pos_].kind == Token::Op && t_[pos_].text == QLatin1String(op);
    }

    // Folds from the left, so "10 - 4 - 3" is 6 - 3 = 3. Once an operand has no value the sum
    // stays none, but the remaining tokens are still consumed so that run can judge the syntax.
    std::optional<double> expr(int depth) {
        std::optional<double> left = term(depth);
        while (!invalid_ && (isOp("+") || isOp("-"))) {
            const bool plus = isOp("+");
            ++pos_;
            const std::optional<double> right = term(depth);
            if (left && right)
                left = plus ? *left + *right : *left - *right;
            else
                left.reset();
        }
        return left;
    }

    std::optional<double> term(int depth) {
        std::optional<double> left = factor(depth);
        while (!invalid_ && (isOp("*") || isOp("/"))) {
            const bool times = isOp("*");
            ++pos_;
            const std::optional<double> right = factor(depth);
            // Dividing by zero gives no value instead of infinity; the test on times lets a
            // multiplication by zero through.
            if (left && right && (times || *right != 0))
                left = times ? *left * *right : *left / *right;
            else
                left.reset();
        }
        return left;
    }

    std::optional<double> factor(int depth) {
        // Also catches an operand missing at the end, as in "3 +". The depth test comes before any
        // further recursion, which bounds the stack for long runs of "(" or "-".
        if (depth > kMaxDepth || pos_ >= t_.size()) {
            invalid_ = true;
            return std::nullopt;
        }
        const Token& tok = t_[pos_];
        if (tok.kind == Token::Number) {
            ++pos_;
            return tok.text.toDouble();
        }
        if (tok.kind == Token::Name) {
            ++pos_;
            // The name is already consumed, so an unanswered or non-numeric question leaves the
            // formula well formed but without a value.
            const Json n = fieldform::num(field(values_, tok.text.toStdString()));
            if (!n.is_number()) return std::nullopt;
            return asDouble(n);
        }
        if (tok.text == QLatin1String("-")) {
            ++pos_;
            // The minus applies to the next factor alone, so "-2 * 3" is (-2) * 3, and "--2" is 2.
            const std::optional<double> v = factor(depth + 1);
            if (!v) return std::nullopt;
            return -*v;
        }
        if (tok.text == QLatin1String("(")) {
            ++pos_;
            // Depth grows with nesting only: "(1) + (2)" never goes beyond level 1, however many
            // such groups follow each other.
            const std::optional<double> v = expr(depth + 1);
            if (invalid_) return std::nullopt;
            if (!isOp(")")) {
                invalid_ = true;
                return std::nullopt;
            }
            ++pos_;
            return v;
        }
        // Any other operator in an operand's place ends up here, so a leading plus, as in "+3", is
        // invalid although a leading minus is not.
        invalid_ = true;
        return std::nullopt;
    }

    const std::vector<Token>& t_;
    const Json& values_;
    std::size_t pos_ = 0;
    bool invalid_ = false;
};

// ---- conditions ----

bool equalsTarget(const Json& v, const QString& t) {
    // A list matches when one of its elements equals the target. The comparison is between texts
    // and is case-sensitive.
    if (v.is_array()) {
        for (const Json& e : v)
            if (toText(e) == t) return true;
        return false;
    }
    return toText(v) == t;
}

QString message(const char* text) {
    return QString::fromUtf8(text);
}

}  // namespace

namespace fieldform {

// The patterns decide what counts as a number before Qt converts it: " 42 " gives the integer 42,
// "1e3" and "12." give decimals, and "1,5" gives null.
Json num(const Json& value) {
    if (value.is_number()) return value;
    if (!value.is_string()) return Json();
    const QString text = toText(value).trimmed();
    static const QRegularExpression whole(QStringLiteral(R"(^[+-]?[0-9]+$)"));
    static const QRegularExpression decimal(
        QStringLiteral(R"(^[+-]?(?:[0-9]+(?:\.[0-9]*)?|\.[0-9]+)(?:[eE][+-]?[0-9]+)?$)"));
    if (whole.match(text).hasMatch()) {
        bool ok = false;
        const qint64 n = text.toLongLong(&ok);
        if (ok) return Json(n);
        // Too long for 64 bits: read as a decimal below.
    }
    if (!decimal.match(text).hasMatch()) return Json();
    const double d = text.toDouble();
    // A text such as "1e999" fits the pattern but overflows to infinity, which must not reach
    // limits or formulas.
    if (!std::isfinite(d)) return Json();
    return Json(d);
}

std::optional<qint64> wholeOf(const Json& value) {
    // Tested before is_number_integer, which is true for unsigned values as well and would read
    // the large ones as negative.
    if (value.is_number_unsigned()) {
        const quint64 u = value.get<quint64>();
        return u > static_cast<quint64>(std::numeric_limits<qint64>::max())
                   ? std::numeric_limits<qint64>::max()
                   : static_cast<qint64>(u);
    }
    if (value.is_number_integer()) return value.get<qint64>();
    if (!value.is_number_float()) return std::nullopt;
    const double d = value.get<double>();
    if (std::isnan(d)) return 0;
    // The range tests must come before the cast, since converting a double outside the qint64
    // range is undefined. Within it the fraction is cut towards zero, so -2.7 gives -2.
    if (d >= kTwo63) return std::numeric_limits<qint64>::max();
    if (d < -kTwo63) return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(std::trunc(d));
}

// "min" and "max" change meaning with the type: limits on the value for a number, on the length
// for a text, and "max" alone as a file count for photos. A limit that is not numeric is ignored,
// and a type without a branch here accepts any answer.
std::optional<QString> problem(const Json& question, const Json& answer) {
    const QString type = toText(field(question, "type"));
    const Json min = num(field(question, "min"));
    const Json max = num(field(question, "max"));
    if (type == QLatin1String("number")) {
        const Json n = num(answer);
        if (!n.is_number()) return message("Enter a number.");
        // Both limits are inclusive: with a maximum of 10, the answer 10 passes and 11 is refused.
        if (min.is_number() && compare(n, min) < 0)
            return QStringLiteral("The smallest allowed is ") + toText(min) + u'.';
        if (max.is_number() && compare(n, max) > 0)
            return QStringLiteral("The largest allowed is ") + toText(max) + u'.';
        return std::nullopt;
    }
    if (type == QLatin1String("text") || type == QLatin1String("textarea")) {
        // Counted after trimming and in UTF-16 units, so surrounding spaces add nothing and a
        // character outside the basic plane counts as two.
        const double length = static_cast<double>(toText(answer).trimmed().size());
        if (min.is_number() && length < asDouble(min)) return message("This answer is too short.");
        if (max.is_number() && length > asDouble(max)) return message("This answer is too long.");
        return std::nullopt;
    }
    if (type == QLatin1String("email")) {
        static const QRegularExpression email(QStringLiteral(R"(^[^@\s]+@[^@\s]+\.[^@\s]+$)"));
        if (!email.match(toText(answer)).hasMatch()) return message("Enter a valid e-mail.");
        return std::nullopt;
    }
    if (type == QLatin1String("phone")) {
        static const QRegularExpression strip(QStringLiteral(R"([\s-])"));
        static const QRegularExpression phone(QStringLiteral(R"(^\+?[0-9]{7,15}$)"));
        QString text = toText(answer);
        // Spaces and hyphens are dropped before matching, so "+12 345-67-89" is tested as
        // "+123456789", nine digits, and passes. Brackets stay and make the number fail.
        text.remove(strip);
        if (!phone.match(text).hasMatch()) return message("Enter a valid phone number.");
        return std::nullopt;
    }
    if (type == QLatin1String("multi_choice")) {
        if (!answer.is_array() || answer.empty()) return message("Choose from the options.");
        return std::nullopt;
    }
    if (type == QLatin1String("photo")) {
        // Without a numeric "max" a photo question takes one file; a maximum of 2.9 is cut to 2.
        const qint64 limit = wholeOf(max).value_or(1);
        if (answer.is_array() && static_cast<qint64>(answer.size()) > limit)
            return QStringLiteral("At most %1 files here.").arg(limit);
        return std::nullopt;
    }
    if (type == QLatin1String("gps")) {
        if (!answer.is_object() || !field(answer, "lat").is_number() ||
            !field(answer, "lng").is_number())
            return message("Capture the location again.");
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace fieldform

// Null counts as missing and therefore as empty; any other wrong shape fails the whole form at the
// first place found, where fieldQuestions would only skip the question.
bool fieldFormUsable(const Json& schema) {
    if (schema.is_null()) return true;
    if (!schema.is_object()) return false;
    const Json& sections = field(schema, "sections");
    if (sections.is_null()) return true;
    if (!sections.is_array()) return false;
    for (const Json& section : sections) {
        if (!section.is_object()) return false;
        const Json& questions = field(section, "questions");
        if (questions.is_null()) continue;
        if (!questions.is_array()) return false;
        for (const Json& q : questions)
            if (!isTextKey(q)) return false;
    }
    return true;
}

// The flattened order matters: fieldCheck lets a question depend only on values stored before it.
Json fieldQuestions(const Json& schema) {
    Json out = Json::array();
    for (const Json& section : listOf(schema, "sections")) {
        for (const Json& q : listOf(section, "questions"))
            if (isTextKey(q)) out.push_back(q);
    }
    return out;
}

// Numbers, booleans and objects are never blank, so 0 and false count as given answers.
bool fieldBlank(const Json& answer) {
    if (answer.is_null()) return true;
    if (answer.is_string()) return toText(answer).trimmed().isEmpty();
    if (answer.is_array()) return answer.empty();
    return false;
}

// "answered" is decided before the blank test because it is the question being asked. For the
// other operators a blank answer hides the question, "not_equals" included: nothing answered is
// not taken as different from the target.
bool fieldVisible(const Json& question, const Json& values) {
    const Json& showIf = field(question, "show_if");
    if (!showIf.is_object()) return true;
    const Json& v = field(values, toText(field(showIf, "question")).toStdString());
    const QString t = toText(field(showIf, "value"));
    const QString op = toText(field(showIf, "op"));
    if (op == QLatin1String("answered")) return !fieldBlank(v);
    if (fieldBlank(v)) return false;
    if (op == QLatin1String("equals")) return equalsTarget(v, t);
    if (op == QLatin1String("not_equals")) return !equalsTarget(v, t);
    if (op == QLatin1String("contains")) {
        // For a list, "contains" means one whole element equal to the target, case included; for a
        // text it is a part in any case, so "Red Wine" contains "wine".
        if (v.is_array()) return equalsTarget(v, t);
        return toText(v).toLower().contains(t.toLower());
    }
    if (op == QLatin1String("gt") || op == QLatin1String("lt")) {
        const Json a = fieldform::num(v);
        // The target was read as text, so it is wrapped as JSON again for num to parse. If either
        // side is no number, the question stays hidden.
        const Json b = fieldform::num(jsonText(t));
        if (!a.is_number() || !b.is_number()) return false;
        const int c = compare(a, b);
        return op == QLatin1String("gt") ? c > 0 : c < 0;
    }
    // An unknown operator shows the question once the one it refers to has an answer.
    return true;
}

Json fieldFormula(const QString& formula, const Json& values) {
    if (formula.trimmed().isEmpty()) return Json();
    const std::optional<std::vector<Token>> toks = tokens(formula);
    if (!toks || toks->empty()) return Json();
    const std::optional<double> v = Parser(*toks, values).run();
    if (!v || !std::isfinite(*v)) return Json();
    // Rounds by way of a text with four decimals, so 10 / 3 becomes 3.3333. A result that is then
    // whole, such as 6 / 2, is returned as the integer 3, and the range test keeps that cast
    // defined.
    const double rounded = QString::number(*v, 'f', 4).toDouble();
    if (std::trunc(rounded) == rounded && inInt64(rounded))
        return Json(static_cast<qint64>(rounded));
    return Json(rounded);
}

// Each key ends up in values, in errors or in neither. A refused answer is not stored in values,
// so later conditions and formulas treat it as unanswered.
FieldCheck fieldCheck(const Json& schema, const Json& answers) {
    FieldCheck out;
    if (!fieldFormUsable(schema)) {
        out.usable = false;
        return out;
    }
    for (const Json& q : fieldQuestions(schema)) {
        const QString type = toText(field(q, "type"));
        const std::string k = keyOf(q).toStdString();
        if (type == QLatin1String("note")) continue;
        // Judged on out.values, not on the raw answers. A hidden question is left out before the
        // required test, so it can neither raise an error nor be sent.
        if (!fieldVisible(q, out.values)) continue;
        if (type == QLatin1String("calculated")) {
            const Json& f = field(q, "formula");
            // Any answer supplied for a calculated question is ignored. A missing formula counts
            // as "0", and one without a result stores null.
            out.values[k] = fieldFormula(f.is_null() ? QStringLiteral("0") : toText(f), out.values);
            continue;
        }
        const Json& a = field(answers, k);
        if (fieldBlank(a)) {
            if (isTrue(q, "required")) out.errors[k] = "This question needs an answer.";
            continue;
        }
        if (const std::optional<QString> p = fieldform::problem(q, a)) {
            out.errors[k] = p->toStdString();
            continue;
        }
        // fieldform::problem has already made sure that num finds a number here, so a typed "12"
        // is stored as 12.
        out.values[k] = (type == QLatin1String("number") && !a.is_number()) ? fieldform::num(a) : a;
    }
    return out;
}

}  // namespace norix
