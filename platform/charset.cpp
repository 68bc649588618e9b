#include "platform/charset.h"

#include <array>

#include "platform/plugins.h"
#include "platform/registry.h"

namespace norix::platform {
namespace {

// Code page 1252 differs from Latin-1 only in 0x80–0x9F. The five bytes the
// code page leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for the C1
// controls of the same number, as Windows and the web's decoders treat them.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80–87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88–8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90–97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98–9F
};

std::optional<char> encodeOne(char32_t cp, Encoding encoding) {
    if (encoding == Encoding::Latin1) {
        if (cp <= 0xFF) return static_cast<char>(cp);
        return std::nullopt;
    }
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<char>(cp);
    for (std::size_t i = 0; i < kCp1252High.size(); ++i) {
        if (kCp1252High[i] == cp) return static_cast<char>(0x80 + i);
    }
    return std::nullopt;
}

// Walks code points, so a surrogate pair is one character; a lone surrogate
// is a character no single-byte set holds.
template <class OnChar>
bool forEachCodePoint(const QString& text, OnChar&& onChar) {
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = text.at(i).unicode();
        char32_t cp = u;
        if (QChar::isHighSurrogate(u) && i + 1 < n &&
            QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            cp = QChar::surrogateToUcs4(u, text.at(i + 1).unicode());
            ++i;
        }
        if (!onChar(cp)) return false;
    }
    return true;
}

}  // namespace

std::optional<Encoding> Charset::encodingByName(QStringView name) {
    const QString n = name.trimmed().toString().toLower().remove(QLatin1Char('_'));
    if (n == u"latin1" || n == u"latin-1" || n == u"iso-8859-1" || n == u"iso8859-1")
        return Encoding::Latin1;
    if (n == u"cp1252" || n == u"cp-1252" || n == u"windows-1252" || n == u"windows1252")
        return Encoding::Cp1252;
    return std::nullopt;
}

QByteArray StandardCharset::encode(const QString& text, Encoding encoding) const {
    QByteArray out;
    out.reserve(text.size());
    forEachCodePoint(text, [&](char32_t cp) {
        out.append(encodeOne(cp, encoding).value_or('?'));
        return true;
    });
    return out;
}

std::optional<QByteArray> StandardCharset::encodeExact(const QString& text,
                                                       Encoding encoding) const {
    QByteArray out;
    out.reserve(text.size());
    const bool ok = forEachCodePoint(text, [&](char32_t cp) {
        const auto b = encodeOne(cp, encoding);
        if (!b) return false;
        out.append(*b);
        return true;
    });
    if (!ok) return std::nullopt;
    return out;
}

QString StandardCharset::decode(const QByteArray& bytes, Encoding encoding) const {
    QString out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (encoding == Encoding::Cp1252 && b >= 0x80 && b <= 0x9F) {
            out.append(QChar(kCp1252High[b - 0x80]));
        } else {
            out.append(QChar(static_cast<char16_t>(b)));
        }
    }
    return out;
}

void registerCharsetPlugin() {
    Registry::set<Charset>(std::make_shared<StandardCharset>());
}

}  // namespace norix::platform
