// Single-byte character sets for receipt printers and older texts: Latin-1
// and Windows code page 1252.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <optional>

namespace norix::platform {

enum class Encoding { Latin1, Cp1252 };

class Charset {
  public:
    static constexpr const char* kPluginName = "charset";
    virtual ~Charset() = default;

    // One byte per character; a character the set lacks becomes '?' (one '?'
    // per character, also for those outside the Basic Multilingual Plane).
    virtual QByteArray encode(const QString& text, Encoding encoding) const = 0;
    // Nothing when any character is missing from the set.
    virtual std::optional<QByteArray> encodeExact(const QString& text, Encoding encoding) const = 0;
    virtual QString decode(const QByteArray& bytes, Encoding encoding) const = 0;

    // "latin1", "ISO-8859-1", "cp1252", "windows-1252" …; case does not matter.
    static std::optional<Encoding> encodingByName(QStringView name);
};

class StandardCharset : public Charset {
  public:
    QByteArray encode(const QString& text, Encoding encoding) const override;
    std::optional<QByteArray> encodeExact(const QString& text, Encoding encoding) const override;
    QString decode(const QByteArray& bytes, Encoding encoding) const override;
};

}  // namespace norix::platform
