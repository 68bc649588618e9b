// The interface language and the translation routines. Texts are written in
// the code in English and passed through tr when shown; in Swahili tr looks
// the English text up in a fixed table, and a text that is not in the table
// shows in English.
#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <functional>
#include <initializer_list>
#include <utility>

#include "app/services/observable.h"

namespace norix {

class Lang {
  public:
    // "en" or "sw", nothing else.
    static Observable<QString>& current();

    // Reads the stored choice; a failing store leaves English.
    static QCoro::Task<> load();

    // Switches to "sw" when code is "sw", otherwise to English, stores the
    // choice and, when asked to and a callback is installed, tells the
    // back-end (even when the language did not change). Failures of the store
    // and of the callback are ignored.
    static QCoro::Task<> set(QString code, bool notifyServer = true);

    // Takes the language of a user record without telling the back-end; only
    // "en" or "sw" different from the current language changes anything.
    static QCoro::Task<> adopt(QString code);

    static bool isSwahili();

    // Installed by the start sequence once every loader has run, so nothing
    // during start-up reaches the back-end.
    static std::function<QCoro::Task<>(QString)> onLocaleChanged;

    // Back to English with no callback; the stored preference is untouched.
    static void resetForTests();
};

// The text in the current language.
QString tr(const QString& text);

// tr(text) with ":v1", ":v2", ... filled from values in one pass: a filled
// value is never searched again, and ":v1" never matches inside ":v10".
// Placeholders without a value stay as they are; extra values are ignored.
QString trf(const QString& text, const QVariantList& values);
QString trf(const QString& text, const QStringList& values);
// Braces pick this one, so trf(t, {"a", "b"}) and trf(t, {3, name}) both work.
QString trf(const QString& text, std::initializer_list<QVariant> values);

// The text in the language `code`: only "sw" translates.
QString trIn(const QString& code, const QString& text);

// The pairs of the table, in their order (English key, Swahili text).
int translationTableSize();
std::pair<QString, QString> translationTableEntry(int index);

}  // namespace norix
