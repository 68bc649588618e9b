#include "app/services/lang.h"

#include <QHash>
#include <QLocale>
#include <QMetaType>
#include <exception>

#include "app/services/logging.h"
#include "app/services/preferences.h"

namespace norix {

namespace {

struct Pair {
    const char16_t* en;
    const char16_t* sw;
};

// Grouped by the screen that uses them; the order means nothing to lookups.
constexpr Pair kTable[] = {
#include "app/services/translation_table.inc"
};

constexpr int kTableSize = static_cast<int>(sizeof(kTable) / sizeof(kTable[0]));

const QString kLanguageKey = QStringLiteral("language");

// Built on first use and never changed: tr runs for every text of every
// rebuild, so it must be one hash lookup.
const QHash<QString, QString>& swahili() {
    static const QHash<QString, QString> map = [] {
        QHash<QString, QString> m;
        m.reserve(kTableSize);
        for (const Pair& p : kTable) m.insert(QString::fromUtf16(p.en), QString::fromUtf16(p.sw));
        return m;
    }();
    return map;
}

QString normalise(const QString& code) {
    return code == QLatin1String("sw") ? QStringLiteral("sw") : QStringLiteral("en");
}

QString translate(bool toSwahili, const QString& text) {
    if (!toSwahili) return text;
    const auto& map = swahili();
    auto it = map.constFind(text);
    return it == map.constEnd() ? text : it.value();
}

QString valueText(const QVariant& v) {
    switch (v.typeId()) {
        case QMetaType::UnknownType:
            return QString();
        case QMetaType::QString:
            return v.toString();
        case QMetaType::Bool:
            return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        case QMetaType::Double:
        case QMetaType::Float:
            // Shortest text that reads back as the same number: 2.5 -> "2.5", 3.0 -> "3".
            return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
        default:
            return v.toString();
    }
}

// One pass over the translated text: each ":v" takes the whole run of digits
// after it, so ":v1" never matches inside ":v10", and text that came from a
// value is copied out and never looked at again.
QString fill(const QString& text, const QStringList& values) {
    QString out;
    out.reserve(text.size() + 16);
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        if (text.at(i) == QLatin1Char(':') && i + 1 < n && text.at(i + 1) == QLatin1Char('v')) {
            qsizetype j = i + 2;
            while (j < n && text.at(j).isDigit() && text.at(j).unicode() < 128) ++j;
            if (j > i + 2) {
                bool ok = false;
                const qint64 index = text.mid(i + 2, j - i - 2).toLongLong(&ok);
                if (ok && index >= 1 && index <= values.size()) {
                    out += values.at(index - 1);
                } else {
                    out += QStringView(text).mid(i, j - i);
                }
                i = j;
                continue;
            }
        }
        out += text.at(i);
        ++i;
    }
    return out;
}

}  // namespace

std::function<QCoro::Task<>(QString)> Lang::onLocaleChanged;

Observable<QString>& Lang::current() {
    static Observable<QString> value(QStringLiteral("en"));
    return value;
}

QCoro::Task<> Lang::load() {
    std::optional<QString> stored;
    try {
        stored = Prefs::getString(kLanguageKey);
    } catch (...) {
        // An unreadable store leaves English.
    }
    current().set(normalise(stored.value_or(QString())));
    co_return;
}

QCoro::Task<> Lang::set(QString code, bool notifyServer) {
    const QString lang = normalise(code);
    current().set(lang);
    try {
        Prefs::setString(kLanguageKey, lang);
    } catch (...) {
        // The choice still holds for this run.
        qCWarning(lcLang) << "storing the language failed";
    }
    if (notifyServer && onLocaleChanged) {
        // Copy: the callback may be replaced while we wait on it.
        auto callback = onLocaleChanged;
        try {
            co_await callback(lang);
        } catch (...) {
            // The back-end learns the language at the next change or sign-in.
            qCInfo(lcLang) << "telling the back-end the language failed";
        }
    }
}

QCoro::Task<> Lang::adopt(QString code) {
    if (code != QLatin1String("en") && code != QLatin1String("sw")) co_return;
    if (code == current().value()) co_return;
    co_await set(code, false);
}

bool Lang::isSwahili() {
    return current().value() == QLatin1String("sw");
}

void Lang::resetForTests() {
    current().set(QStringLiteral("en"));
    onLocaleChanged = nullptr;
}

QString tr(const QString& text) {
    return translate(Lang::isSwahili(), text);
}

QString trIn(const QString& code, const QString& text) {
    return translate(code == QLatin1String("sw"), text);
}

QString trf(const QString& text, const QStringList& values) {
    return fill(tr(text), values);
}

QString trf(const QString& text, const QVariantList& values) {
    QStringList texts;
    texts.reserve(values.size());
    for (const QVariant& v : values) texts.append(valueText(v));
    return fill(tr(text), texts);
}

QString trf(const QString& text, std::initializer_list<QVariant> values) {
    return trf(text, QVariantList(values));
}

int translationTableSize() {
    return kTableSize;
}

std::pair<QString, QString> translationTableEntry(int index) {
    if (index < 0 || index >= kTableSize) return {};
    return {QString::fromUtf16(kTable[index].en), QString::fromUtf16(kTable[index].sw)};
}

}  // namespace norix
