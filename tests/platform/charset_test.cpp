// Latin-1 and code page 1252, as receipts reach the printer.
#include "platform/charset.h"

#include <gtest/gtest.h>

namespace norix::platform {
namespace {

// Checks StandardCharset in both directions for Latin-1 and code page 1252. The table drives
// encode, which puts '?' for a character that does not fit, and encodeExact, which gives no value
// in that case. The decode tests then show where the two encodings differ and that each byte value
// survives a round trip. A last test covers the lookup of an encoding by name.
struct EncodeCase {
    const char* name;
    QString text;
    Encoding encoding;
    QByteArray bytes;  // what encode() gives
    bool exact;        // whether encodeExact() succeeds
};

void PrintTo(const EncodeCase& c, std::ostream* os) {
    *os << c.name;
}

class CharsetEncode : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(CharsetEncode, GivesTheBytesAndSaysWhetherAllFit) {
    const auto& c = GetParam();
    StandardCharset cs;
    // Both sides are compared as spaced hex, so a failure shows readable byte values even for
    // unprintable bytes.
    EXPECT_EQ(cs.encode(c.text, c.encoding).toHex(' '), c.bytes.toHex(' '));
    const auto exact = cs.encodeExact(c.text, c.encoding);
    EXPECT_EQ(exact.has_value(), c.exact);
    // For a row that does not fit there are no exact bytes to compare; its bytes field then
    // describes encode() alone.
    if (exact) {
        EXPECT_EQ(*exact, c.bytes);
    }
}

const QString kEuro = QString(QChar(0x20AC));
const QString kEmoji = QString::fromUtf8("\xF0\x9F\x98\x80");  // U+1F600, a surrogate pair

// The letter U+00E9 is byte E9 in both encodings, while the euro sign is byte 80 in code page 1252
// and has no place in Latin-1. Literals are split after "\x80" and "\x93" because the next
// character is a hex digit and would join the escape. The emoji takes two UTF-16 units but gives
// one '?', and a lone surrogate also gives one, with the text after it kept.
INSTANTIATE_TEST_SUITE_P(
    Table, CharsetEncode,
    ::testing::Values(
        EncodeCase{"AsciiLatin1", "TOTAL 1,000", Encoding::Latin1, "TOTAL 1,000", true},
        EncodeCase{"AsciiCp1252", "TSh 1,000", Encoding::Cp1252, "TSh 1,000", true},
        EncodeCase{"EAcuteLatin1", QString::fromUtf8("caf\u00e9"), Encoding::Latin1, "caf\xE9",
                   true},
        EncodeCase{"EAcuteCp1252", QString::fromUtf8("caf\u00e9"), Encoding::Cp1252, "caf\xE9",
                   true},
        EncodeCase{"EuroCp1252", kEuro + "5", Encoding::Cp1252,
                   "\x80"
                   "5",
                   true},
        EncodeCase{"EuroLatin1", kEuro + "5", Encoding::Latin1, "?5", false},
        EncodeCase{"QuotesAndDashCp1252", QString::fromUtf8("\u201cA\u201d \u2013 \u2122"),
                   Encoding::Cp1252,
                   "\x93"
                   "A\x94 \x96 \x99",
                   true},
        // U+0080–U+009F are Latin-1 controls; code page 1252 uses those bytes
        // for other characters.
        EncodeCase{"C1ControlLatin1", QString(QChar(0x0085)), Encoding::Latin1, "\x85", true},
        EncodeCase{"C1ControlCp1252", QString(QChar(0x0085)), Encoding::Cp1252, "?", false},
        EncodeCase{"SwahiliIsPlain", "Asante sana", Encoding::Cp1252, "Asante sana", true},
        EncodeCase{"CyrillicCp1252", QString::fromUtf8("\u0416x"), Encoding::Cp1252, "?x", false},
        EncodeCase{"EmojiIsOneQuestionMark", "a" + kEmoji + "b", Encoding::Cp1252, "a?b", false},
        EncodeCase{"LoneSurrogate", QString(QChar(0xD800)) + "z", Encoding::Latin1, "?z", false},
        EncodeCase{"Empty", "", Encoding::Cp1252, "", true}));

TEST(CharsetDecode, Cp1252HighRangeAndLatin1Differ) {
    StandardCharset cs;
    // Bytes 80, 8A and 9F lie in the range where the encodings disagree; E9 lies outside it and
    // decodes alike in both.
    const QByteArray bytes("\x80\x8A\x9F\xE9", 4);
    EXPECT_EQ(cs.decode(bytes, Encoding::Cp1252),
              kEuro + QChar(0x0160) + QChar(0x0178) + QChar(0x00E9));
    EXPECT_EQ(cs.decode(bytes, Encoding::Latin1),
              QString(QChar(0x0080)) + QChar(0x008A) + QChar(0x009F) + QChar(0x00E9));
}

// The loop includes byte 0 and the five bytes that code page 1252 leaves unassigned, such as 81.
// They too must decode to one character each and encode back to the same byte.
TEST(CharsetDecode, EveryByteRoundTrips) {
    StandardCharset cs;
    QByteArray all;
    for (int b = 0; b < 256; ++b) all.append(static_cast<char>(b));
    for (auto enc : {Encoding::Latin1, Encoding::Cp1252}) {
        const QString text = cs.decode(all, enc);
        ASSERT_EQ(text.size(), 256);
        const auto back = cs.encodeExact(text, enc);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, all);
    }
}

// Surrounding spaces are ignored, and an unknown or empty name gives no value rather than a
// default encoding.
TEST(CharsetNames, KnownNamesAndOthers) {
    EXPECT_EQ(Charset::encodingByName(u"CP1252"), Encoding::Cp1252);
    EXPECT_EQ(Charset::encodingByName(u"windows-1252"), Encoding::Cp1252);
    EXPECT_EQ(Charset::encodingByName(u"ISO-8859-1"), Encoding::Latin1);
    EXPECT_EQ(Charset::encodingByName(u" latin1 "), Encoding::Latin1);
    EXPECT_EQ(Charset::encodingByName(u"cp437"), std::nullopt);
    EXPECT_EQ(Charset::encodingByName(u""), std::nullopt);
}

}  // namespace
}  // namespace norix::platform
