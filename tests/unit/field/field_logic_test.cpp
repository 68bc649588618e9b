// Field form logic: formulas, conditions, number reading and the check of a
// set of answers, as tables of cases; malformed and hostile forms.
#include "app/services/field/field_logic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace norix {
namespace {

// Turns a table's JSON text into a value. Malformed text throws, so a slip in a table fails the
// test instead of being skipped.
Json parsed(const char* text) {
    return Json::parse(text);
}

// ---- formulas ----

struct FormulaCase {
    const char* formula;
    // The answers the formula's names are looked up in.
    const char* values;    // JSON object
    const char* expected;  // JSON text of the result: "null", "1", "2.5"
};

TEST(FieldFormula, GrammarRoundingAndWholeResults) {
    // The rows show what the grammar takes. Unfinished or unbalanced text, a leading plus, a bare
    // ".5" and capital letters in a name give null. A minus may stand before a value, so "2*-3" is
    // -6. Subtraction runs from the left: 10-4-3 is 3, not 9. Results are rounded to four places:
    // 1.23456 + 1 is 2.23456 and becomes 2.2346. A missing, blank or unreadable answer makes the
    // whole result null.
    const std::vector<FormulaCase> cases = {
        {"", "{}", "null"},
        {"   ", "{}", "null"},
        {"2 3", "{}", "null"},
        {"(2+3", "{}", "null"},
        {"2+3)", "{}", "null"},
        {"+2", "{}", "null"},
        {"2*", "{}", "null"},
        {"2*-3", "{}", "-6"},
        {"-(2+3)*2", "{}", "-10"},
        {"2+3*4", "{}", "14"},
        {"10-4-3", "{}", "3"},
        {"10/4", "{}", "2.5"},
        {"7/7", "{}", "1"},
        {"1/3", "{}", "0.3333"},
        {"2/3", "{}", "0.6667"},
        {"10/0", "{}", "null"},
        {"2^3", "{}", "null"},
        {"Qty*2", "{}", "null"},
        {"1.", "{}", "null"},
        {".5", "{}", "null"},
        {"1.5 * 2", "{}", "3"},
        {"qty * price", R"({"qty": 3, "price": 2.5})", "7.5"},
        {"qty * 2", R"({"qty": " 4 "})", "8"},
        {"qty * 2", R"({"qty": "4a"})", "null"},
        {"qty * 2", R"({})", "null"},
        {"qty * 2", R"({"qty": ""})", "null"},
        {"-qty", R"({"qty": null})", "null"},
        {"unit_price_2 + 1", R"({"unit_price_2": 1})", "2"},
        {"0.00004", "{}", "0"},
        {"1.23456 + 1", "{}", "2.2346"},
    };
    for (const FormulaCase& c : cases) {
        SCOPED_TRACE(c.formula);
        const Json got = fieldFormula(QString::fromUtf8(c.formula), parsed(c.values));
        // The texts are compared because Json treats 1 and 1.0 as equal. As text, 7/7 must be "1",
        // so a whole result has to be stored as an integer.
        EXPECT_EQ(got.dump(), parsed(c.expected).dump());
    }
}

TEST(FieldFormula, WholeResultBeyondSixtyFourBitsKeepsAFraction) {
    // Cut to a 64-bit integer, these would wrap round or change sign.
    for (const char* f : {"99999999999 * 99999999999", "-99999999999 * 99999999999",
                          "9223372036854775807 + 1", "99999999999999999999"}) {
        SCOPED_TRACE(f);
        // The results are about 1e22 with either sign, 2^63 and 1e20, each outside the signed
        // 64-bit range.
        const Json got = fieldFormula(QString::fromLatin1(f), Json::object());
        ASSERT_TRUE(got.is_number_float()) << got.dump();
        // The sign must match the formula's own: a result that wrapped round could come out with
        // the other one.
        EXPECT_EQ(got.get<double>() < 0, f[0] == '-');
        // The bound lies just under 2^63, about 9.223e18, so that the smallest of the four cases
        // passes too.
        EXPECT_GE(std::abs(got.get<double>()), 9.2e18);
    }
    // The largest whole double below 2^63 is still a whole number.
    EXPECT_TRUE(fieldFormula("4611686018427387904 * 1", Json::object()).is_number_integer());
}

TEST(FieldFormula, HostileNestingIsNoneNeverACrash) {
    // Ten thousand open brackets would take a reader that calls itself for each level very deep
    // into the stack. The answer must be null, though the brackets balance and the value inside is
    // 1.
    const QString deep = QString(10000, u'(') + u'1' + QString(10000, u')');
    EXPECT_TRUE(fieldFormula(deep, Json::object()).is_null());
    // A row of minus signs nests just as deeply without any bracket, so it needs the same limit.
    const QString negations = QString(10000, u'-') + u'1';
    EXPECT_TRUE(fieldFormula(negations, Json::object()).is_null());
    // Shallow nesting still works.
    EXPECT_EQ(fieldFormula(QString(50, u'(') + u'2' + QString(50, u')'), Json::object()), Json(2));
}

// ---- reading numbers ----

TEST(FieldNum, ReadsNumbersAndNumericTexts) {
    // Text is trimmed, may carry a sign and may use an exponent. "1e3" comes back as the decimal
    // 1000.0 while "12" stays whole. "1e999" is too large for a double and gives null. True is not
    // taken as 1, nor a list of one number as that number.
    struct Case {
        const char* in;        // JSON
        const char* expected;  // JSON
    } cases[] = {
        {"7", "7"},
        {"7.0", "7.0"},
        {R"(" 12 ")", "12"},
        {R"("-3")", "-3"},
        {R"("+3")", "3"},
        {R"("2.50")", "2.5"},
        {R"("1e3")", "1000.0"},
        {R"("12a")", "null"},
        {R"("")", "null"},
        {R"("1e999")", "null"},
        {"true", "null"},
        {"null", "null"},
        {"[1]", "null"},
        // Too long for 64 bits: a decimal, never a failure or a wrapped value.
        {R"("99999999999999999999")", "1e+20"},
        {R"("-99999999999999999999")", "-1e+20"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        // Compared as text, so that 7 and 7.0 count as different: a number must keep the form it
        // came in.
        EXPECT_EQ(fieldform::num(parsed(c.in)).dump(), parsed(c.expected).dump());
    }
}

TEST(FieldNum, CutsToWholeNumbersClampToSixtyFourBits) {
    // The fraction is dropped toward zero, so 3.9 gives 3 and -3.9 gives -3, not -4.
    EXPECT_EQ(fieldform::wholeOf(Json(3.9)), 3);
    EXPECT_EQ(fieldform::wholeOf(Json(-3.9)), -3);
    // Converting a double this large straight to a 64-bit integer is undefined in C++, so the ends
    // of the range must be returned instead.
    EXPECT_EQ(fieldform::wholeOf(Json(1e30)), std::numeric_limits<qint64>::max());
    EXPECT_EQ(fieldform::wholeOf(Json(-1e30)), std::numeric_limits<qint64>::min());
    // The largest unsigned 64-bit value is stored as unsigned in Json. Read as signed it would
    // become -1; it must clamp to the signed maximum.
    EXPECT_EQ(fieldform::wholeOf(Json(18446744073709551615ull)),
              std::numeric_limits<qint64>::max());
    // Text is not read here, although num() would take the same "3" as a number.
    EXPECT_EQ(fieldform::wholeOf(Json("3")), std::nullopt);
}

// ---- conditions ----

struct VisibleCase {
    // The word null stands for a question without any condition.
    const char* showIf;  // JSON object or "null"
    const char* values;
    bool shown;
};

TEST(FieldVisible, Operators) {
    // Zero counts as answered, but spaces do not. Equality minds capitals, while contains does
    // not. Against a list, contains needs a whole element: "b" is not found in ["ab","c"], but
    // "ab" is. Comparing with something that is no number hides the question. A missing answer
    // fails not_equals, and an unknown operator shows the question once there is an answer. The
    // pair next to 2^63 must be compared as integers, since both round to the same double.
    const std::vector<VisibleCase> cases = {
        {"null", "{}", true},
        {R"({"question":"a","op":"answered"})", R"({"a":"x"})", true},
        {R"({"question":"a","op":"answered"})", R"({"a":" "})", false},
        {R"({"question":"a","op":"answered"})", R"({"a":0})", true},
        {R"({"question":"a","op":"equals","value":"yes"})", R"({"a":"yes"})", true},
        {R"({"question":"a","op":"equals","value":"yes"})", R"({"a":"Yes"})", false},
        {R"({"question":"a","op":"equals","value":5})", R"({"a":5})", true},
        {R"({"question":"a","op":"equals","value":"b"})", R"({"a":["a","b"]})", true},
        {R"({"question":"a","op":"not_equals","value":"yes"})", R"({"a":"no"})", true},
        {R"({"question":"a","op":"not_equals","value":"yes"})", R"({})", false},
        {R"({"question":"a","op":"not_equals","value":"b"})", R"({"a":["a","b"]})", false},
        {R"({"question":"a","op":"contains","value":"ROAD"})", R"({"a":"Mbezi road 4"})", true},
        {R"({"question":"a","op":"contains","value":"b"})", R"({"a":["ab","c"]})", false},
        {R"({"question":"a","op":"contains","value":"ab"})", R"({"a":["ab","c"]})", true},
        {R"({"question":"a","op":"gt","value":"10"})", R"({"a":"11"})", true},
        {R"({"question":"a","op":"gt","value":10})", R"({"a":10})", false},
        {R"({"question":"a","op":"gt","value":"ten"})", R"({"a":11})", false},
        {R"({"question":"a","op":"lt","value":"10"})", R"({"a":9.5})", true},
        {R"({"question":"a","op":"lt","value":"10"})", R"({"a":"x"})", false},
        {R"({"question":"a","op":"gt","value":"9223372036854775806"})",
         R"({"a":9223372036854775807})", true},
        {R"({"question":"a","op":"whatever","value":"x"})", R"({"a":"y"})", true},
        {R"({"question":"a","op":"whatever","value":"x"})", R"({})", false},
    };
    for (const VisibleCase& c : cases) {
        SCOPED_TRACE(std::string(c.showIf) + " over " + c.values);
        // The question under test is "b" and the conditions look at "a", so its own answer plays
        // no part.
        Json q = {{"key", "b"}, {"type", "text"}};
        // For the null row the key is left out altogether, not set to null.
        if (std::string(c.showIf) != "null") q["show_if"] = parsed(c.showIf);
        EXPECT_EQ(fieldVisible(q, parsed(c.values)), c.shown);
    }
}

TEST(FieldBlank, BlankAnswers) {
    // Null, empty text, spaces alone and an empty list count as no answer.
    for (const char* blank : {"null", R"("")", R"("  ")", "[]"})
        EXPECT_TRUE(fieldBlank(parsed(blank))) << blank;
    // Zero, false and an empty object are answers, so a required question holding 0 must not be
    // taken as unanswered.
    for (const char* full : {"0", "false", "{}", R"(["a"])", R"("a")"})
        EXPECT_FALSE(fieldBlank(parsed(full))) << full;
}

// ---- the check ----

Json schemaOf(const Json& questions) {
    // Wraps the questions in a single section, the smallest form that fieldCheck() will walk
    // through.
    return Json{{"sections", Json::array({Json{{"title", "One"}, {"questions", questions}}})}};
}

struct ProblemCase {
    const char* question;  // JSON object
    const char* answer;    // JSON
    // An empty text means the answer must pass; the loop branches on its first character.
    const char* error;     // "" for none
    // Differs from the answer where the check converts it, as with the text " 7 " that becomes the
    // number 7.
    const char* value;     // the checked value's JSON when there is no error
};

TEST(FieldCheck, TypeRules) {
    // Where min is 10 and max is 5, the message for min comes first. A bound may be numeric text,
    // and one that is no number is ignored. Text length is counted without outer spaces, so " abc
    // " fits a max of 3, yet its value keeps them. A photo question takes one file unless max says
    // otherwise, and a huge max is clamped to 64 bits. Required counts only as a real true, not as
    // the text "true", and it holds for unknown types too.
    const std::vector<ProblemCase> cases = {
        {R"({"type":"number"})", R"(" 7 ")", "", "7"},
        {R"({"type":"number"})", R"("7.50")", "", "7.5"},
        {R"({"type":"number"})", "7.0", "", "7.0"},
        {R"({"type":"number"})", R"("7a")", "Enter a number.", ""},
        {R"({"type":"number","min":10,"max":5})", "7", "The smallest allowed is 10.", ""},
        {R"({"type":"number","max":"5.5"})", "7", "The largest allowed is 5.5.", ""},
        {R"({"type":"number","min":"x"})", "-7", "", "-7"},
        {R"({"type":"number"})", R"("99999999999999999999")", "", "1e+20"},
        {R"({"type":"text","min":3})", R"("  ab  ")", "This answer is too short.", ""},
        {R"({"type":"textarea","max":2})", R"("abc")", "This answer is too long.", ""},
        {R"({"type":"text","min":2,"max":3})", R"(" abc ")", "", R"(" abc ")"},
        {R"({"type":"email"})", R"("a@b.co")", "", R"("a@b.co")"},
        {R"({"type":"email"})", R"("a@bco")", "Enter a valid e-mail.", ""},
        {R"({"type":"email"})", R"("a b@c.d")", "Enter a valid e-mail.", ""},
        {R"({"type":"phone"})", R"("+255 712-345 678")", "", R"("+255 712-345 678")"},
        {R"({"type":"phone"})", R"("12345")", "Enter a valid phone number.", ""},
        {R"({"type":"multi_choice"})", R"("a")", "Choose from the options.", ""},
        {R"({"type":"multi_choice"})", R"(["z"])", "", R"(["z"])"},
        {R"({"type":"photo"})", R"(["a","b"])", "At most 1 files here.", ""},
        {R"({"type":"photo","max":3})", R"(["a","b"])", "", R"(["a","b"])"},
        {R"({"type":"photo","max":1e30})", R"(["a","b"])", "", R"(["a","b"])"},
        {R"({"type":"photo","max":-1e30})", R"(["a"])", "At most -9223372036854775808 files here.",
         ""},
        {R"({"type":"gps"})", R"({"lat":-6.8,"lng":39.2})", "", R"({"lat":-6.8,"lng":39.2})"},
        {R"({"type":"gps"})", R"({"lat":"-6.8","lng":39.2})", "Capture the location again.", ""},
        {R"({"type":"rating"})", "4", "", "4"},
        {R"({"type":"future_kind","required":true})", "null", "This question needs an answer.", ""},
        {R"({"type":"text","required":"true"})", "null", "", ""},
    };
    for (const ProblemCase& c : cases) {
        SCOPED_TRACE(std::string(c.question) + " with " + c.answer);
        Json q = parsed(c.question);
        // The key is added here because a form with a keyless question is unusable, and the rows
        // stay shorter without it.
        q["key"] = "q";
        const FieldCheck r = fieldCheck(schemaOf(Json::array({q})), Json{{"q", parsed(c.answer)}});
        // Stops at an unusable form, whose errors and values would say nothing about the row.
        ASSERT_TRUE(r.usable);
        if (*c.error) {
            EXPECT_EQ(toText(r.errors, "q"), QString::fromUtf8(c.error));
            // A refused answer must not appear among the checked values.
            EXPECT_FALSE(r.values.contains("q"));
        } else {
            EXPECT_TRUE(r.errors.empty()) << r.errors.dump();
            // A blank answer that raises no error is left out of the values instead of being
            // stored as null.
            if (std::string(c.answer) == "null")
                EXPECT_FALSE(r.values.contains("q"));
            else
                EXPECT_EQ(field(r.values, "q").dump(), parsed(c.value).dump());
        }
    }
}

TEST(FieldCheck, HiddenNotesAndCalculatedQuestions) {
    const Json schema = {
        {"sections",
         Json::array({
             Json{{"questions",
                   Json::array({
                       Json{{"key", "qty"}, {"type", "number"}, {"required", true}},
                       Json{{"key", "hint"}, {"type", "note"}, {"required", true}},
                       Json{{"key", "big"},
                            {"type", "text"},
                            {"required", true},
                            {"show_if", {{"question", "qty"}, {"op", "gt"}, {"value", "10"}}}},
                       Json{{"key", "double"}, {"type", "calculated"}, {"formula", "qty * 2"}},
                       Json{{"key", "nothing"}, {"type", "calculated"}},
                   })}},
             // A section without questions, and one without a title.
             Json{{"title", "Empty"}},
         })}};
    // With qty at 4 the condition "more than 10" fails, so "big" is hidden: it is not demanded
    // although required, and the answer sent for it is dropped. The required note asks for nothing
    // either.
    const FieldCheck small = fieldCheck(schema, Json{{"qty", "4"}, {"big", "kept?"}});
    EXPECT_TRUE(small.ok()) << small.errors.dump();
    // The text "4" is stored as a number and doubled to 8. The calculated question without a
    // formula comes out as 0. Comparing the text also checks that the values follow the order of
    // the form.
    EXPECT_EQ(small.values.dump(), R"({"qty":4,"double":8,"nothing":0})");

    // Now 12 is more than 10, so "big" is shown and its missing answer is the one error.
    const FieldCheck large = fieldCheck(schema, Json{{"qty", 12}});
    EXPECT_EQ(large.errors.dump(), R"({"big":"This question needs an answer."})");
    // Calculated values are worked out even when another question has an error.
    EXPECT_EQ(field(large.values, "double"), Json(24));

    // Without qty there is nothing to compare, so "big" stays hidden and adds no second error, and
    // the formula that reads qty has no result.
    const FieldCheck empty = fieldCheck(schema, Json::object());
    EXPECT_EQ(empty.errors.dump(), R"({"qty":"This question needs an answer."})");
    EXPECT_TRUE(field(empty.values, "double").is_null());
    // A condition on a later question sees nothing and hides its question.
}

TEST(FieldCheck, MalformedFormsAreUnusableNeverACrash) {
    // Each row breaks the form one level deeper than the last: the schema itself, the sections,
    // one section, its questions, one question, and finally a key that is absent or is not text.
    const std::vector<const char*> malformed = {
        R"("schema")",
        R"({"sections": 5})",
        R"({"sections": [1]})",
        R"({"sections": [{"questions": "q"}]})",
        R"({"sections": [{"questions": [7]}]})",
        R"({"sections": [{"questions": [{"type": "text"}]}]})",
        R"({"sections": [{"questions": [{"key": 3, "type": "text"}]}]})",
    };
    for (const char* text : malformed) {
        SCOPED_TRACE(text);
        const Json schema = parsed(text);
        EXPECT_FALSE(fieldFormUsable(schema));
        // An unusable form must not pass as one without errors, so ok() is false along with
        // usable.
        const FieldCheck r = fieldCheck(schema, Json{{"a", 1}});
        EXPECT_FALSE(r.usable);
        EXPECT_FALSE(r.ok());
        // Listing the questions must also be harmless on these forms, because a caller may do so
        // without checking the form first.
        EXPECT_NO_THROW(fieldQuestions(schema));
    }
    // Absent or empty parts are not malformed. Such a form asks nothing, so an empty set of
    // answers passes.
    for (const char* fine : {"null", "{}", R"({"sections": []})", R"({"sections": [{}]})"}) {
        SCOPED_TRACE(fine);
        EXPECT_TRUE(fieldFormUsable(parsed(fine)));
        EXPECT_TRUE(fieldCheck(parsed(fine), Json::object()).ok());
    }
}

TEST(FieldCheck, AHugeLabelAndHostileFormulaCheckWithoutCrashing) {
    // The label is 1 << 20, or 1048576, characters long, and the formula is the deeply nested one
    // from the formula tests, now reached through the check of a whole form.
    const Json schema = schemaOf(Json::array({
        Json{{"key", "a"}, {"type", "text"}, {"label", std::string(1 << 20, 'x')}},
        Json{{"key", "c"},
             {"type", "calculated"},
             {"formula", std::string(10000, '(') + "1" + std::string(10000, ')')}},
    }));
    const FieldCheck r = fieldCheck(schema, Json{{"a", "hi"}});
    // A formula without a result is not an error of the person filling in the form, so the check
    // still passes and the value is null.
    EXPECT_TRUE(r.ok());
    EXPECT_TRUE(field(r.values, "c").is_null());
}

TEST(FieldQuestions, FlattensSectionsInOrder) {
    // The first section has no title and must still give its questions, ahead of those in the
    // second.
    const Json schema = parsed(R"({"sections":[
        {"questions":[{"key":"a"},{"key":"b"}]},
        {"title":"Two","questions":[{"key":"c"}]}]})");
    std::vector<std::string> keys;
    for (const Json& q : fieldQuestions(schema)) keys.push_back(q["key"].get<std::string>());
    // The order matters, which is why a vector is compared here and not a set.
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "b", "c"}));
}

}  // namespace
}  // namespace norix
