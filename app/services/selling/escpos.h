// ESC/POS bytes for thermal receipt printers: the commands, the style state in
// force, the code page, and the layout of a receipt on 58 mm or 80 mm paper.
//
// Text is written as single bytes of the selected code page; a character the
// page lacks prints as "?" rather than failing the whole receipt.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

#include "app/services/selling/receipt_doc.h"

namespace norix {

enum class PaperSize { Mm58, Mm80 };

enum class EscPosAlign { Left = 0, Center = 1, Right = 2 };

struct EscPosStyle {
    bool bold = false;
    EscPosAlign align = EscPosAlign::Left;
    int height = 1;  // character height multiplier, 1–8
    int width = 1;   // character width multiplier, 1–8

    bool operator==(const EscPosStyle&) const = default;
};

// The character table number a printer gives Windows code page 1252 (ESC t n).
inline constexpr int kCp1252CodeTable = 16;

// What a printer model understands; only the code page numbers matter here.
struct EscPosProfile {
    QString name;
    QMap<QString, int> codePages;  // by upper-case name ("CP1252")

    // The profile of a generic ESC/POS printer.
    static EscPosProfile defaultProfile();
};

// What to do with the left text of a two-text line that does not fit beside
// its right text.
enum class LeftOverflow { Cut, Wrap };

class EscPosBuilder {
  public:
    EscPosBuilder(PaperSize paper, EscPosProfile profile);

    // Characters per line in the normal font: 32 on 58 mm, 48 on 80 mm.
    int columns() const;
    PaperSize paper() const { return paper_; }

    // ESC @; the printer's styles are back to their defaults.
    void reset();
    // ESC t n with the profile's number; throws std::invalid_argument for a
    // page the profile does not know.
    void selectCodePage(const QString& name);
    // The style commands that differ from those in force, the text, one LF.
    void text(const QString& text, const EscPosStyle& style = {});
    // Left text at the start and right text ending at the last column, bold or
    // not, in normal size. The right text is never cut: the left text gets
    // what is left (columns − right − 1, at least 1) and is cut to it or
    // wrapped onto further lines.
    void twoColumns(const QString& left, const QString& right, bool bold, LeftOverflow overflow);
    // ESC d n.
    void feed(int lines);
    // Five line feeds, then a full cut (GS V 0).
    void cut();
    // A rule of "-" as wide as the paper, in the default style.
    void rule();

    const QByteArray& bytes() const { return bytes_; }
    // The bytes so far; the builder starts over empty, its styles kept.
    QByteArray take();
    // Forget the styles in force (after the printer was reset elsewhere).
    void assumeDefaults() { inForce_ = {}; }

  private:
    void applyStyle(const EscPosStyle& style);
    QByteArray encode(const QString& text) const;

    PaperSize paper_;
    EscPosProfile profile_;
    EscPosStyle inForce_;
    QByteArray bytes_;
};

// Every receipt line in order: a rule as a line of "-", a two-text line as two
// columns, a single text aligned and bold as the line says (a bold one in
// double height). The small flag has no effect on paper.
void addReceiptLines(EscPosBuilder& builder, const ReceiptDoc& doc, LeftOverflow overflow);

}  // namespace norix
