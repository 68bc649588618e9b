// Text from outside (a product's name, a unit's name) may be of any length.
// Laying out a megabyte of it on every paint stalls the UI for seconds, so a
// view cuts such text to what it could ever show before laying it out; the
// record keeps the whole text.
#pragma once

#include <QString>

namespace norix {

// More than two lines of the widest panel hold, in the narrowest letters.
inline constexpr int kShownTextChars = 500;

// The text's first `most` characters; a letter written as two UTF-16 units
// is never split.
inline QString shownText(const QString& text, int most = kShownTextChars) {
    if (text.size() <= most) return text;
    qsizetype cut = most;
    if (cut > 0 && text.at(cut - 1).isHighSurrogate()) --cut;
    return text.left(cut);
}

}  // namespace norix
