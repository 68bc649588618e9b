// The preference store: plain keys in an ini file in the per-user
// application-support folder. Values read back with the type they were
// written with; a missing or unreadable value gives nothing.
#pragma once

#include <QString>
#include <optional>

namespace norix {

class Prefs {
  public:
    static std::optional<QString> getString(const QString& key);
    static std::optional<qint64> getInt(const QString& key);
    static std::optional<bool> getBool(const QString& key);
    static std::optional<double> getDouble(const QString& key);

    // Each returns false when the value could not be stored.
    static bool setString(const QString& key, const QString& value);
    static bool setInt(const QString& key, qint64 value);
    static bool setBool(const QString& key, bool value);
    static bool setDouble(const QString& key, double value);
    static bool remove(const QString& key);
    static bool contains(const QString& key);

    // The file behind the store. By default "preferences.ini" in the
    // application-support folder; tests point it at a temporary file.
    static QString filePath();
    static void useFile(const QString& path);
    // Forget any file chosen by useFile and any cached handle.
    static void reset();
};

}  // namespace norix
