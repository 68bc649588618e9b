/*
 * Turns receipt lines into ESC/POS bytes gathered in one buffer. A line of text first sends the
 * style commands that differ from `inForce_`, then its encoded characters and a line feed, so
 * `inForce_` must mirror the printer's real state. Text is encoded as code page 1252 whatever page
 * was selected, so that page has to be chosen before text is printed. `take` hands the bytes over
 * and leaves the buffer empty for the next piece.
 */
#include "app/services/selling/escpos.h"

#include <algorithm>
#include <stdexcept>

#include "platform/charset.h"
#include "platform/registry.h"

namespace norix {
namespace {

constexpr char kEsc = 0x1B;
constexpr char kGs = 0x1D;
constexpr char kLf = 0x0A;

// Greedy word wrap at blanks, blanks inside a line kept; a word longer than
// the width is split.
QStringList wrap(const QString& text, int width) {
    if (text.size() <= width) return {text};
    QStringList lines;
    QString current;
    // Tells an empty first word from no word yet, so a leading blank is kept.
    bool started = false;
    for (QString word : text.split(QLatin1Char(' '))) {
        // At width 10, "sugar brown 1kg" breaks before "brown" (5+1+5 = 11) and gives "sugar" and
        // "brown 1kg" (5+1+3 = 9).
        if (started && current.size() + 1 + word.size() <= width) {
            current += QLatin1Char(' ') + word;
            continue;
        }
        if (started) lines << current;
        while (word.size() > width) {
            lines << word.left(width);
            word = word.mid(width);
        }
        current = word;
        started = true;
    }
    lines << current;
    return lines;
}

}  // namespace

EscPosProfile EscPosProfile::defaultProfile() {
    EscPosProfile p;
    p.name = QStringLiteral("default");
    p.codePages = {
        {QStringLiteral("CP437"), 0},
        {QStringLiteral("CP850"), 2},
        {QStringLiteral("CP858"), 19},
        {QStringLiteral("CP1252"), kCp1252CodeTable},
    };
    return p;
}

EscPosBuilder::EscPosBuilder(PaperSize paper, EscPosProfile profile)
    : paper_(paper), profile_(std::move(profile)) {}

int EscPosBuilder::columns() const {
    return paper_ == PaperSize::Mm58 ? 32 : 48;
}

void EscPosBuilder::reset() {
    bytes_.append(kEsc).append('@');
    // The printer drops its styles with this command; a stale `inForce_` would make `applyStyle`
    // leave out a command that is now needed.
    inForce_ = {};
}

void EscPosBuilder::selectCodePage(const QString& name) {
    const auto it = profile_.codePages.constFind(name.toUpper());
    if (it == profile_.codePages.constEnd())
        throw std::invalid_argument("code page not in the printer profile: " + name.toStdString());
    bytes_.append(kEsc).append('t').append(static_cast<char>(it.value()));
}

void EscPosBuilder::applyStyle(const EscPosStyle& style) {
    if (style.align != inForce_.align)
        bytes_.append(kEsc).append('a').append(static_cast<char>(style.align));
    if (style.bold != inForce_.bold)
        bytes_.append(kEsc).append('E').append(static_cast<char>(style.bold ? 1 : 0));
    if (style.height != inForce_.height || style.width != inForce_.width) {
        // One byte holds both sizes less one, width in the high half and height in the low: double
        // height alone sends 0x01, double width alone 0x10. The clamp keeps either from spilling
        // over.
        const int h = std::clamp(style.height, 1, 8) - 1;
        const int w = std::clamp(style.width, 1, 8) - 1;
        bytes_.append(kGs).append('!').append(static_cast<char>((w << 4) | h));
    }
    inForce_ = style;
}

QByteArray EscPosBuilder::encode(const QString& text) const {
    if (auto charset = platform::Registry::find<platform::Charset>())
        return charset->encode(text, platform::Encoding::Cp1252);
    return platform::StandardCharset().encode(text, platform::Encoding::Cp1252);
}

void EscPosBuilder::text(const QString& text, const EscPosStyle& style) {
    applyStyle(style);
    bytes_.append(encode(text)).append(kLf);
}

void EscPosBuilder::twoColumns(const QString& left, const QString& right, bool bold,
                               LeftOverflow overflow) {
    EscPosStyle style;
    style.bold = bold;
    const int cols = columns();
    // One column is kept for a blank between the texts: on 58 mm a right text of 6 leaves 32 − 6 −
    // 1 = 25 for the left.
    const int room = cols - static_cast<int>(right.size()) - 1;
    if (room < 1) {
        // An amount as wide as the paper: the text above it, the amount alone.
        for (const QString& line : wrap(left, cols)) text(line, style);
        text(right.rightJustified(cols), style);
        return;
    }
    QStringList lefts =
        overflow == LeftOverflow::Cut ? QStringList{left.left(room)} : wrap(left, room);
    const QString gap(
        cols - static_cast<int>(lefts.first().size()) - static_cast<int>(right.size()),
        QLatin1Char(' '));
    text(lefts.first() + gap + right, style);
    for (qsizetype i = 1; i < lefts.size(); ++i) text(lefts.at(i), style);
}

void EscPosBuilder::feed(int lines) {
    // The count travels as one byte, hence 0 to 255.
    bytes_.append(kEsc).append('d').append(static_cast<char>(std::clamp(lines, 0, 255)));
}

void EscPosBuilder::cut() {
    // The feeds carry the last printed line past the cutter before the cut.
    bytes_.append(QByteArray(5, kLf));
    bytes_.append(kGs).append('V').append('0');
}

void EscPosBuilder::rule() {
    text(QString(columns(), QLatin1Char('-')));
}

// The styles stay in force, so the next bytes rely on these having reached the printer first.
QByteArray EscPosBuilder::take() {
    QByteArray out;
    out.swap(bytes_);
    return out;
}

void addReceiptLines(EscPosBuilder& builder, const ReceiptDoc& doc, LeftOverflow overflow) {
    for (const ReceiptLine& line : doc.lines()) {
        if (line.divider) {
            builder.rule();
        } else if (!line.right.isEmpty()) {
            builder.twoColumns(line.left, line.right, line.bold, overflow);
        } else {
            EscPosStyle style;
            style.align = line.center ? EscPosAlign::Center : EscPosAlign::Left;
            style.bold = line.bold;
            style.height = line.bold ? 2 : 1;
            builder.text(line.left, style);
        }
    }
}

}  // namespace norix
