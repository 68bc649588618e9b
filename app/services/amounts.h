// Numbers typed by the user and numbers written as text in records.
//
// One rule reads a decimal number from text: surrounding blanks allowed, an
// optional sign, digits with an optional fraction and exponent (".5", "5." and
// "1e3" read); anything else, and anything that is not a finite number
// ("nan", "inf", out of range), is unreadable. The reading never depends on
// the machine's locale.
//
// The typed-amount variants differ only in what they do with ",":
//   readAmount         removes every "," (thousands separators): "1,500" is 1500;
//                      also the checkout discount, which refuses unreadable text,
//                      a customer's debt payment and the set-up wizard's product
//                      numbers
//   readAmountAsTyped  keeps it, so "1,500" is unreadable; used by the boxes
//                      that take the text as it stands (the settings numbers,
//                      which refuse such text, the cash collected on a delivery,
//                      till-shift amounts)
//   readQuantity       reads "," as a decimal point: "2,5" is 2.5 (quantities
//                      typed on the sale screen and for returns)
// The read* forms give nothing for unreadable text, so a caller can tell an
// empty or mistyped box from a typed 0; the parse* forms give 0 instead.
#pragma once

#include <QString>
#include <optional>
#include <string_view>

namespace norix {

// Amounts closer than this are the same amount.
inline constexpr double kAmountTolerance = 0.005;

// The decimal-number rule above, on UTF-8 or Latin-1 text. Only ASCII blanks
// are trimmed here; the QString forms below also trim other white space.
std::optional<double> readNumber(std::string_view text);
std::optional<double> readNumber(const QString& text);

std::optional<double> readAmount(const QString& text);
std::optional<double> readAmountAsTyped(const QString& text);
std::optional<double> readQuantity(const QString& text);

double parseAmount(const QString& text);
double parseAmountAsTyped(const QString& text);
double parseQuantity(const QString& text);

// A changed quantity keeps at most 4 decimals: the value as it reads back
// after being written with exactly 4 decimals (0.33333 becomes 0.3333).
double roundQuantity(double quantity);

// |a - b| within the tolerance.
bool sameAmount(double a, double b);
// a exceeds b by more than the tolerance.
bool amountAbove(double a, double b);
// a falls short of b by more than the tolerance.
bool amountBelow(double a, double b);

// Numbers no person means. A barcode scanner types its code and Enter into
// whichever box has the focus, as fast as a keyboard can; these bounds tell
// such a number from a real one without any timing.
inline constexpr double kMostChange = 1'000'000;  // shillings handed back
inline constexpr double kMostQuantity = 100'000;  // of one cart line
// The short refusal when `change` is more than a till hands back (up to
// kMostChange passes); nothing otherwise.
std::optional<QString> changeRefused(double change);
// The same for a typed quantity (up to kMostQuantity passes).
std::optional<QString> quantityRefused(double quantity);

}  // namespace norix
