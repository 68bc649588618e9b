/*
 * Lists the exports on offer and downloads one into a folder under the temporary directory. A
 * download needs a token first, then sends its request, turns every status but 200 into an
 * exception, picks a file name and hands the bytes to the replaceable writer. The served name
 * becomes part of a local path, so it is cut to its last segment and tested, and a name built from
 * the key and format takes over when it fails.
 */
#include "app/services/admin/exports_api.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>
#include <algorithm>
#include <stdexcept>

#include "app/services/api_service.h"
#include "app/services/atomic_file.h"
#include "app/services/logging.h"

namespace norix {

namespace {

// The run after the first "filename=" that is followed by at least one
// character of a name (one opening quote is not part of it).
std::optional<QString> dispositionName(const QString& value) {
    // The run ends at a quote or semicolon, so attachment; filename="sales.xlsx"; size=3 gives
    // sales.xlsx. The "filename*=" form does not match this marker.
    const QString marker = QStringLiteral("filename=");
    qsizetype at = value.indexOf(marker);
    while (at >= 0) {
        qsizetype start = at + marker.size();
        if (start < value.size() && value[start] == u'"') ++start;
        qsizetype end = start;
        while (end < value.size() && value[end] != u'"' && value[end] != u';') ++end;
        if (end > start) return value.mid(start, end - start);
        // Reached when the name was empty: filename=""; filename=b.csv goes on to find b.csv.
        at = value.indexOf(marker, at + 1);
    }
    return std::nullopt;
}

// Control characters, path separators and the characters Windows reserves are refused on every
// platform.
bool unfitCharacter(QChar c) {
    static const QString reserved = QStringLiteral("<>:\"/\\|?*");
    return c.unicode() < 0x20 || c.unicode() == 0x7f || reserved.contains(c);
}

// Names the systems keep for devices, with or without an extension.
bool isDeviceName(const QString& name) {
    static const QRegularExpression device(QStringLiteral("^(CON|PRN|AUX|NUL|COM[0-9]|LPT[0-9])$"),
                                           QRegularExpression::CaseInsensitiveOption);
    // Only the part before the first dot counts, so "con.tar.gz" is a device name, while
    // "COM10.csv" is not because the pattern takes one digit.
    QString stem = name.section(u'.', 0, 0);
    while (!stem.isEmpty() && stem.back().isSpace()) stem.chop(1);
    return device.match(stem).hasMatch();
}

bool usableFileName(const QString& name) {
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return false;
    for (const QChar c : name)
        if (unfitCharacter(c)) return false;
    // Windows drops a trailing dot or space, which would save the file under another name. The
    // empty test above is what makes back() valid here.
    if (name.back() == u'.' || name.back().isSpace()) return false;
    return !isDeviceName(name);
}

// Replaces unfit characters instead of refusing them: key "a/b" with format "csv" gives
// "norix-a_b.csv". The prefix also keeps the result from being a device name.
QString fallbackName(const QString& key, const QString& format) {
    QString name = QStringLiteral("norix-") + key + u'.' + format;
    for (QChar& c : name)
        if (unfitCharacter(c)) c = u'_';
    return name;
}

void ensurePrivateFolder(const QString& folder) {
    const QFileInfo info(folder);
    // Tested before mkpath, which reports success for a folder that already exists, even one
    // reached through a link; the files would then land elsewhere.
    if (info.isSymLink() || (info.exists() && !info.isDir()))
        throw std::runtime_error("The exports folder is not a folder of this application");
    if (!QDir().mkpath(folder)) throw std::runtime_error("The exports folder could not be made");
    // Open to this user alone: the files hold the business's figures.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                      QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
}

}  // namespace

// Empty until a caller sets it or the first download reaches the saving step.
std::function<QString(const QString&, const QByteArray&)> ExportsApi::save;

ExportEntry ExportEntry::fromJson(const Json& row) {
    ExportEntry e;
    e.key = toText(row, "key");
    e.label = toText(row, "label");
    e.group = toText(row, "group");
    return e;
}

QCoro::Task<QList<ExportEntry>> ExportsApi::available() {
    const Json answer =
        co_await ApiService::request(QStringLiteral("GET"), QStringLiteral("/exports"));
    QList<ExportEntry> entries;
    // A row that is not an object is skipped, so the rest of the list still comes through.
    for (const Json& row : listOf(answer, "data"))
        if (row.is_object()) entries.append(ExportEntry::fromJson(row));
    co_return entries;
}

QString ExportsApi::fileNameFor(const QString& contentDisposition, const QString& key,
                                const QString& format) {
    const auto served = dispositionName(contentDisposition);
    if (served) {
        QString name = *served;
        // Both separators count, whatever the platform: "../x/sales.xlsx" becomes "sales.xlsx". A
        // name ending in a separator becomes empty and falls through to the fallback.
        const qsizetype slash = std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
        if (slash >= 0) name = name.mid(slash + 1);
        if (usableFileName(name)) return name;
    }
    return fallbackName(key, format);
}

QString ExportsApi::exportsFolder() {
    return QDir::tempPath() + u'/' + QString::fromLatin1(kFolderName);
}

// The name is joined to the folder as it stands, so it must already have come through fileNameFor.
QString ExportsApi::saveInExportsFolder(const QString& name, const QByteArray& bytes) {
    const QString folder = exportsFolder();
    ensurePrivateFolder(folder);
    const QString path = folder + u'/' + name;
    const FileWrite written = writeFileAtomically(path, bytes);
    if (!written) {
        // The detailed reason goes to the log; the caller gets only the general text.
        qCWarning(lcApi) << "export not saved:" << written.error;
        throw std::runtime_error("The export could not be saved");
    }
    return path;
}

QCoro::Task<QString> ExportsApi::download(QString key, QString format, std::optional<QString> from,
                                          std::optional<QString> to) {
    const auto token = co_await ApiService::getToken();
    if (!token)
        throw ApiException(QString::fromUtf8(ApiService::kNotSignedInText), 401, std::nullopt,
                           false);

    // The key is one segment of the address, whatever it holds.
    const QString path = QStringLiteral("/export/") +
                         QString::fromLatin1(QUrl::toPercentEncoding(key)) + u'/' +
                         QString::fromLatin1(QUrl::toPercentEncoding(format));
    QueryValues query;
    if (from) query.insert(QStringLiteral("from"), *from);
    if (to) query.insert(QStringLiteral("to"), *to);
    const QUrl address = ApiService::url(path, query);
    const HeaderList sent = {{QStringLiteral("Authorization"), QStringLiteral("Bearer ") + *token},
                             {QStringLiteral("Accept"), QStringLiteral("*/*")}};
    const HttpAnswer answer = co_await ApiService::exchange(QStringLiteral("GET"), address, sent,
                                                            std::nullopt, std::nullopt);

    // The session is ended before the exception leaves, so the caller finds it already closed. A
    // 403 leaves the session alone.
    if (answer.status == 401) {
        co_await ApiService::endSession();
        throw ApiException(QString::fromUtf8(ApiService::kSessionEndedText), 401, answer.object);
    }
    if (answer.status == 403)
        throw ApiException(QString::fromUtf8(kRoleRefusedText), 403, answer.object);
    if (answer.status != 200)
        throw ApiException(QStringLiteral("The export failed (%1).").arg(answer.status),
                           answer.status, answer.object);

    const QString name =
        fileNameFor(answer.header(QStringLiteral("Content-Disposition")), key, format);
    // Filled only when empty, so a writer set beforehand is kept. What the writer throws reaches
    // whoever awaits the download.
    if (!save) save = &ExportsApi::saveInExportsFolder;
    co_return save(name, answer.bytes);
}

void ExportsApi::resetForTests() {
    save = nullptr;
}

}  // namespace norix
