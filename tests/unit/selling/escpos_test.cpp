// The ESC/POS bytes of a receipt on 58 mm and 80 mm paper.
#include "app/services/selling/escpos.h"

#include <gtest/gtest.h>

#include <string_view>

#include "tests/unit/selling/printer_fixture.h"

namespace norix {
namespace {

using namespace std::string_view_literals;

// The length is passed along because the streams hold zero bytes; built from a bare char pointer,
// the array would end at the first one.
QByteArray bytes(std::string_view s) {
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

// ESC @ resets the printer and ESC t 16 picks the code page, the same bytes that selectCodePage
// gives for cp1252 in the last test.
constexpr std::string_view kStart =
    "\x1b@"
    "\x1bt\x10"sv;
// The literal breaks off after \x1b because d is a hex digit: written together, \x1bd would be
// read as one escape too large for a char. The same holds before a and E in the streams below. The
// bytes feed the paper and then cut it.
constexpr std::string_view kEnd =
    "\x1b"
    "d\x02"
    "\n\n\n\n\n"
    "\x1dV0"sv;

// Each line with an amount fills 32 columns: the 15 characters up to "3,500", 8 blanks and the 9
// of "TSh 7,000". The tax is the part contained in the total, 7,000 x 18 / 118 = 1,067.8, shown as
// 1,068. The sv suffix keeps the zero bytes of the style resets, where a plain pointer would stop.
constexpr std::string_view kGolden58 =
    "\x1b"
    "a\x01"
    "\x1b"
    "E\x01"
    "\x1d"
    "!\x01"
    "DUKA\n"
    "\x1b"
    "a\x00"
    "\x1b"
    "E\x00"
    "\x1d"
    "!\x00"
    "--------------------------------\n"
    "Receipt no: R-1\n"
    "Date: 2025-03-07 12:05\n"
    "Customer: Walk-in\n"
    "--------------------------------\n"
    "\x1b"
    "E\x01"
    "Item                      Amount\n"
    "\x1b"
    "E\x00"
    "Sukari 1kg\n"
    "  2 \xd7"
    " TSh 3,500        TSh 7,000\n"
    "--------------------------------\n"
    "Subtotal               TSh 7,000\n"
    "VAT (18%) included     TSh 1,068\n"
    "--------------------------------\n"
    "\x1b"
    "E\x01"
    "TOTAL                  TSh 7,000\n"
    "\x1b"
    "E\x00"
    "Payment                     CASH\n"
    "--------------------------------\n"
    "\x1b"
    "a\x01"
    "Thank you for your business!\n"sv;

// The commands and texts are those of the 58 mm stream; the rules and the gaps before the amounts
// are 16 characters longer, for 48 columns.
constexpr std::string_view kGolden80 =
    "\x1b"
    "a\x01"
    "\x1b"
    "E\x01"
    "\x1d"
    "!\x01"
    "DUKA\n"
    "\x1b"
    "a\x00"
    "\x1b"
    "E\x00"
    "\x1d"
    "!\x00"
    "------------------------------------------------\n"
    "Receipt no: R-1\n"
    "Date: 2025-03-07 12:05\n"
    "Customer: Walk-in\n"
    "------------------------------------------------\n"
    "\x1b"
    "E\x01"
    "Item                                      Amount\n"
    "\x1b"
    "E\x00"
    "Sukari 1kg\n"
    "  2 \xd7"
    " TSh 3,500                        TSh 7,000\n"
    "------------------------------------------------\n"
    "Subtotal                               TSh 7,000\n"
    "VAT (18%) included                     TSh 1,068\n"
    "------------------------------------------------\n"
    "\x1b"
    "E\x01"
    "TOTAL                                  TSh 7,000\n"
    "\x1b"
    "E\x00"
    "Payment                                     CASH\n"
    "------------------------------------------------\n"
    "\x1b"
    "a\x01"
    "Thank you for your business!\n"sv;

class EscPosTest : public testing::PrinterFixture {};

TEST_F(EscPosTest, GoldenStreamOn58And80mm) {
    const ReceiptDoc doc = ReceiptDoc::from(testing::goldenRecord());
    // The whole stream is compared, so a style command sent once too often fails the test just as
    // a wrong text does.
    EXPECT_EQ(BluetoothPrinter::bytesFor(doc, 58), bytes(kStart) + bytes(kGolden58) + bytes(kEnd));
    EXPECT_EQ(BluetoothPrinter::bytesFor(doc, 80), bytes(kStart) + bytes(kGolden80) + bytes(kEnd));
    // Any width other than 58 is the 80 mm layout.
    EXPECT_EQ(BluetoothPrinter::bytesFor(doc, 72), BluetoothPrinter::bytesFor(doc, 80));
}

TEST_F(EscPosTest, LongLeftTextIsCutOrWrappedAndTheAmountStaysWhole) {
    EscPosBuilder cut(PaperSize::Mm58, EscPosProfile::defaultProfile());
    cut.twoColumns(QStringLiteral("Mchele wa Mbeya daraja la kwanza 25kg"),
                   QStringLiteral("TSh 1,250,000"), false, LeftOverflow::Cut);
    // 32 columns, a right text of 13: at most 18 characters of the left text.
    EXPECT_EQ(cut.bytes(), QByteArray("Mchele wa Mbeya da TSh 1,250,000\n"));

    EscPosBuilder wrap(PaperSize::Mm58, EscPosProfile::defaultProfile());
    wrap.twoColumns(QStringLiteral("Mchele wa Mbeya daraja la kwanza 25kg"),
                    QStringLiteral("TSh 1,250,000"), false, LeftOverflow::Wrap);
    // The break falls between words: "Mchele wa Mbeya" has 15 characters and "daraja" would pass
    // the 18 allowed. The following lines keep to the same 18, so "25kg" does not join "daraja la
    // kwanza", which would make 21.
    EXPECT_EQ(wrap.bytes(), QByteArray("Mchele wa Mbeya    TSh 1,250,000\n"
                                       "daraja la kwanza\n"
                                       "25kg\n"));

    // An amount wider than the line leaves the text on a line of its own.
    EscPosBuilder wide(PaperSize::Mm58, EscPosProfile::defaultProfile());
    const QString amount = QStringLiteral("TSh 1,000,000,000,000,000,000,000");
    wide.twoColumns(QStringLiteral("Deni"), amount, false, LeftOverflow::Cut);
    // The amount is longer than the 32 columns and still goes out uncut, even with
    // LeftOverflow::Cut, which shortens the left text alone.
    EXPECT_EQ(wide.bytes(), QByteArray("Deni\n") + amount.toLatin1() + "\n");
}

TEST_F(EscPosTest, CharactersOutsideCp1252PrintAsQuestionMarks) {
    EscPosBuilder b(PaperSize::Mm80, EscPosProfile::defaultProfile());
    // The euro sign is byte 0x80 in this code page. The last character takes two UTF-16 units but
    // must give one question mark, not two.
    b.text(QStringLiteral("Caf\u00E9 \u20AC5 \u0416 \U0001F600"));
    EXPECT_EQ(b.bytes(), QByteArray("Caf\xe9 \x80"
                                    "5 ? ?\n"));
}

TEST_F(EscPosTest, StylesAreSentOnlyWhenTheyChange) {
    EscPosBuilder b(PaperSize::Mm80, EscPosProfile::defaultProfile());
    EscPosStyle bold;
    bold.bold = true;
    b.text(QStringLiteral("a"), bold);
    b.text(QStringLiteral("b"), bold);
    b.text(QStringLiteral("c"));
    // The second bold line adds no command, and the plain one sends just the bold reset, with
    // nothing for alignment or size. The 9 counts the bytes up to the last E; the zero that
    // follows is added apart.
    EXPECT_EQ(b.bytes(), QByteArray("\x1b"
                                    "E\x01"
                                    "a\nb\n"
                                    "\x1b"
                                    "E",
                                    9) +
                             QByteArray(1, '\0') + "c\n");
}

TEST_F(EscPosTest, UnknownCodePageIsRefused) {
    EscPosBuilder b(PaperSize::Mm80, EscPosProfile::defaultProfile());
    EXPECT_THROW(b.selectCodePage(QStringLiteral("CP9999")), std::invalid_argument);
    b.selectCodePage(QStringLiteral("cp1252"));
    // These are the bytes of the accepted call alone, so the refused one must throw before it
    // writes anything.
    EXPECT_EQ(b.bytes(), QByteArray("\x1bt\x10"));
}

}  // namespace
}  // namespace norix
