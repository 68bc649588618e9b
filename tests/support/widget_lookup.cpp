/*
 * Resolves element keys to widgets by walking object names, and words the message for a lookup
 * that failed. Both jobs start from the same set of roots, so the keys listed in a failure come
 * from the same windows that were searched. The templates in the header do the type filtering on
 * top of this untyped search.
 */
#include "tests/support/widget_lookup.h"

#include <QApplication>
#include <QStringList>
#include <algorithm>

namespace norix::detail {

namespace {

// A null root widens the search to the application's top-level widgets, hidden ones included.
QList<QWidget*> roots(QWidget* root) {
    if (root) return {root};
    return QApplication::topLevelWidgets();
}

}  // namespace

QList<QWidget*> widgetsNamed(const QString& key, QWidget* root) {
    QList<QWidget*> out;
    for (QWidget* r : roots(root)) {
        // A top-level widget may also be a child of another window (a dialog);
        // don't count it twice.
        if (r->objectName() == key && !out.contains(r)) out.append(r);
        // findChildren searches all depths but leaves out r itself, which is why r is tested
        // separately above.
        for (QWidget* w : r->findChildren<QWidget*>(key))
            if (!out.contains(w)) out.append(w);
    }
    return out;
}

QString describeLookup(const QString& key, QWidget* root, const char* typeName, bool wrongType) {
    QStringList keys;
    for (QWidget* r : roots(root)) {
        if (!r->objectName().isEmpty()) keys << r->objectName();
        // Names starting with qt_ belong to Qt's own inner widgets and would only clutter the list
        // of keys.
        for (QWidget* w : r->findChildren<QWidget*>())
            if (!w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_")))
                keys << w->objectName();
    }
    // A dialog can be reached both as a top-level widget and as a child, so its keys may be
    // collected twice.
    keys.removeDuplicates();
    std::sort(keys.begin(), keys.end());
    const QString where = root ? QStringLiteral("under \"%1\" (%2)")
                                     .arg(root->objectName(), root->metaObject()->className())
                               : QStringLiteral("in any window");
    const QString what = wrongType
                             ? QStringLiteral("no %1 with key \"%2\" (the key names another type)")
                             : QStringLiteral("no %1 with key \"%2\"");
    // The two-argument arg fills both places in one pass, so a key that itself contains %1 is left
    // as it is.
    return what.arg(QString::fromLatin1(typeName), key) + QLatin1Char(' ') + where +
           QStringLiteral("; keys present: ") +
           (keys.isEmpty() ? QStringLiteral("none") : keys.join(QStringLiteral(", ")));
}

}  // namespace norix::detail
