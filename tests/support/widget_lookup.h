// Finds widgets by element key (their objectName), the way tests address
// the controls of a screen.
#pragma once

#include <QList>
#include <QString>
#include <QWidget>
#include <stdexcept>
#include <type_traits>

namespace norix {

namespace detail {
// Every widget named `key` under `root` (itself included), or under all
// top-level widgets when `root` is null.
QList<QWidget*> widgetsNamed(const QString& key, QWidget* root);
QString describeLookup(const QString& key, QWidget* root, const char* typeName, bool wrongType);
}  // namespace detail

// All widgets of type T with the key, visible ones first.
template <class T = QWidget>
QList<T*> findAllByKey(const QString& key, QWidget* root = nullptr) {
    static_assert(std::is_base_of_v<QWidget, T>, "element keys name widgets");
    QList<T*> shown;
    QList<T*> hidden;
    for (QWidget* w : detail::widgetsNamed(key, root)) {
        if (T* t = qobject_cast<T*>(w)) (w->isVisible() ? shown : hidden).append(t);
    }
    return shown + hidden;
}

// The widget of type T with the key, preferring a visible one; null when none.
template <class T = QWidget>
T* findByKey(const QString& key, QWidget* root = nullptr) {
    const QList<T*> all = findAllByKey<T>(key, root);
    return all.isEmpty() ? nullptr : all.first();
}

// As findByKey, but a missing widget ends the test with a message that names
// the key, the type wanted and the keys that do exist.
template <class T = QWidget>
T* requireByKey(const QString& key, QWidget* root = nullptr) {
    if (T* t = findByKey<T>(key, root)) return t;
    const bool wrongType = !detail::widgetsNamed(key, root).isEmpty();
    throw std::runtime_error(
        detail::describeLookup(key, root, T::staticMetaObject.className(), wrongType)
            .toStdString());
}

}  // namespace norix
