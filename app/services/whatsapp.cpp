/*
 * Builds click-to-chat links and the texts that go into them. waLink joins the number from
 * waNumber with the text from encodeUriComponent, and launchWhatsApp passes the link to the
 * platform's launcher. A number that cannot be read leaves its place in the link empty and does
 * not stop the launch. debtReminder and lowStockMessage only compose text.
 */
#include "app/services/whatsapp.h"

#include <QLoggingCategory>
#include <QRegularExpression>

#include "app/services/formats.h"
#include "app/services/safe_link.h"
#include "platform/registry.h"
#include "platform/url_launcher.h"

namespace norix {
namespace {
Q_LOGGING_CATEGORY(lcChat, "norix.chat")
}  // namespace

std::optional<QString> waNumber(const std::optional<QString>& phone) {
    QString digits;
    for (const QChar c : phone.value_or(QString()))
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) digits += c;
    // The order matters: 00255712345678 must lose its "00" before a single leading "0" is read as
    // the national prefix. 0712345678 and the nine digits 712345678 both end as 255712345678.
    if (digits.startsWith(QStringLiteral("00"))) digits.remove(0, 2);
    if (digits.startsWith(QLatin1Char('0'))) digits.replace(0, 1, QStringLiteral("255"));
    if (digits.size() == 9) digits.prepend(QStringLiteral("255"));
    static const QRegularExpression chat(QStringLiteral("^255[67][0-9]{8}$"));
    if (!chat.match(digits).hasMatch()) return std::nullopt;
    return digits;
}

QString encodeUriComponent(const QString& text) {
    static const QByteArray kept = QByteArrayLiteral("-_.!~*'()");
    QString out;
    for (const char c : text.toUtf8()) {
        // A char may be signed; without this, bytes above 127 would be negative and give wrong hex
        // digits.
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
            kept.contains(c)) {
            out += QLatin1Char(c);
        } else {
            // Only "%1" is replaced, so the first percent sign stays. Each UTF-8 byte is escaped
            // by itself, padded to two digits: a line feed gives %0A and "é" gives %C3%A9.
            out += QStringLiteral("%%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
        }
    }
    return out;
}

QString waLink(const std::optional<QString>& phone, const QString& text) {
    return QStringLiteral("https://wa.me/") + waNumber(phone).value_or(QString()) +
           QStringLiteral("?text=") + encodeUriComponent(text);
}

std::optional<QUrl> webLinkOf(const QString& text) {
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!isWebLink(url)) return std::nullopt;
    return url;
}

QCoro::Task<bool> launchWhatsApp(std::optional<QString> phone, QString text) {
    // The link is plain ASCII by now, so toLatin1 loses nothing, and fromEncoded takes the escapes
    // as they are and does not encode them again.
    const QUrl url = QUrl::fromEncoded(waLink(phone, text).toLatin1(), QUrl::StrictMode);
    try {
        auto& launcher = platform::Registry::get<platform::UrlLauncher>();
        // Awaited inside the try, so a failure during the launch is caught here as well as one
        // from the registry lookup.
        co_return co_await launcher.openExternal(url);
    } catch (const std::exception& e) {
        qCWarning(lcChat) << "the link could not be opened:" << e.what();
        co_return false;
    }
}

QString debtReminder(const QString& name, const Json& amount) {
    const QString a = tsh(amount);
    return QStringLiteral("Habari ") + name +
           QStringLiteral(", huu ni ukumbusho wa deni lako la ") + a +
           QStringLiteral(". Tafadhali lipa tukiwa tayari kukuhudumia tena. Asante!") +
           QStringLiteral("\n\nHello ") + name +
           QStringLiteral(", a friendly reminder of your balance of ") + a +
           QStringLiteral(". Thank you!");
}

QString lowStockMessage(const Json& products) {
    QString text = QStringLiteral("*Low stock*\n");
    for (const Json& p : listOf(products)) {
        // "stock" is read only when "stock_level" is not present; a null level is shown as 0.
        const Json& level =
            isPresent(p, "stock_level") ? field(p, "stock_level") : field(p, "stock");
        text += QStringLiteral("\u2022 ") + toText(p, "name") + QStringLiteral(": ") +
                qty(level.is_null() ? Json(0) : level) + QStringLiteral(" left\n");
    }
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace()) --end;
    // Cuts the line break after the last product; with no products just the heading remains.
    text.truncate(end);
    return text;
}

}  // namespace norix
