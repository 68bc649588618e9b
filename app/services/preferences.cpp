#include "app/services/preferences.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QMutex>
#include <QMutexLocker>
#include <QSettings>
#include <QStandardPaths>
#include <QVariant>

#include "app/services/logging.h"

namespace norix {

// An ini file keeps only text, so each value is stored as a one-letter type
// tag, ":" and its text: "s:sw", "i:9100", "b:true", "d:1.25". A value reads
// back only as the type it was written with; anything else in the file
// (another tag, no tag, a hand-made list) reads as nothing.
namespace {

constexpr QChar kString = u's';
constexpr QChar kInt = u'i';
constexpr QChar kBool = u'b';
constexpr QChar kDouble = u'd';

QMutex& storeLock() {
    static QMutex lock;
    return lock;
}

QString& chosenFile() {
    static QString path;
    return path;
}

QString currentFile() {
    if (!chosenFile().isEmpty()) return chosenFile();
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (folder.isEmpty()) return QString();
    return QDir(folder).filePath(QStringLiteral("preferences.ini"));
}

QString tagged(QChar tag, const QString& text) {
    return QString(tag) + u':' + text;
}

// The raw stored value, or nothing when the key is absent or the file cannot
// be read. The status is not consulted: after a refused write it stays
// AccessError (QSettings retries its pending copy on every open) while the
// values read from the file are still good.
QVariant readRaw(const QString& key) {
    QMutexLocker locked(&storeLock());
    const QString path = currentFile();
    if (path.isEmpty()) return QVariant();
    QSettings settings(path, QSettings::IniFormat);
    return settings.value(key);
}

std::optional<QString> readTagged(const QString& key, QChar tag) {
    const QVariant raw = readRaw(key);
    if (raw.typeId() != QMetaType::QString) return std::nullopt;
    const QString text = raw.toString();
    if (text.size() < 2 || text[0] != tag || text[1] != u':') return std::nullopt;
    return text.mid(2);
}

// Stores the value (or removes the key when there is none) and writes the file
// at once. QSettings keeps one in-memory copy per file for the whole process,
// and a change it could not write stays pending there: later reads would show
// it and a later successful write would carry it to disk. So when the file
// cannot be written, the previous value is put back in that copy.
bool writeRaw(const QString& key, const std::optional<QString>& value) {
    QMutexLocker locked(&storeLock());
    const QString path = currentFile();
    if (path.isEmpty()) return false;
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;

    QSettings settings(path, QSettings::IniFormat);
    const QVariant previous = settings.value(key);
    if (value)
        settings.setValue(key, *value);
    else
        settings.remove(key);
    settings.sync();
    if (settings.status() == QSettings::NoError) return true;

    // The key only: some values were secrets before the secure store.
    qCWarning(lcPrefs).noquote() << "could not write" << key << "to" << path;
    if (previous.isValid())
        settings.setValue(key, previous);
    else
        settings.remove(key);
    return false;
}

}  // namespace

std::optional<QString> Prefs::getString(const QString& key) {
    return readTagged(key, kString);
}

std::optional<qint64> Prefs::getInt(const QString& key) {
    const auto text = readTagged(key, kInt);
    if (!text) return std::nullopt;
    bool ok = false;
    const qint64 value = text->toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

std::optional<bool> Prefs::getBool(const QString& key) {
    const auto text = readTagged(key, kBool);
    if (text == QLatin1String("true")) return true;
    if (text == QLatin1String("false")) return false;
    return std::nullopt;
}

std::optional<double> Prefs::getDouble(const QString& key) {
    const auto text = readTagged(key, kDouble);
    if (!text) return std::nullopt;
    bool ok = false;
    // QString::toDouble reads the C locale's form whatever the machine uses.
    const double value = text->toDouble(&ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

bool Prefs::setString(const QString& key, const QString& value) {
    return writeRaw(key, tagged(kString, value));
}

bool Prefs::setInt(const QString& key, qint64 value) {
    return writeRaw(key, tagged(kInt, QString::number(value)));
}

bool Prefs::setBool(const QString& key, bool value) {
    return writeRaw(key, tagged(kBool, value ? QStringLiteral("true") : QStringLiteral("false")));
}

bool Prefs::setDouble(const QString& key, double value) {
    // Shortest text that reads back to the same double; C locale, so "1.5"
    // and never "1,5".
    return writeRaw(key,
                    tagged(kDouble, QString::number(value, 'g', QLocale::FloatingPointShortest)));
}

bool Prefs::remove(const QString& key) {
    // Nothing to remove means nothing to write, even to a file that cannot
    // be written.
    if (!readRaw(key).isValid()) return true;
    return writeRaw(key, std::nullopt);
}

bool Prefs::contains(const QString& key) {
    return readRaw(key).isValid();
}

QString Prefs::filePath() {
    QMutexLocker locked(&storeLock());
    return currentFile();
}

void Prefs::useFile(const QString& path) {
    QMutexLocker locked(&storeLock());
    chosenFile() = path;
}

void Prefs::reset() {
    QMutexLocker locked(&storeLock());
    chosenFile().clear();
}

}  // namespace norix
