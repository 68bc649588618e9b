// Small views the checkout's files share.
#pragma once

#include <QLabel>
#include <QPushButton>
#include <QString>

#include "app/widgets/button_roles.h"

namespace norix::checkout {

// A scanner ends every code with Enter, wherever the focus is: no button of
// the checkout is pressed by Enter (a QDialog would otherwise make the first
// one its default, and a focused one takes Enter as a click).
inline QPushButton* button(const QString& text, const QString& key, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(key);
    b->setAutoDefault(false);
    return b;
}

// A choice among payment methods, networks or providers; styled by the
// dialog's "chip" rule.
inline QPushButton* chip(const QString& text, const QString& key, QWidget* parent) {
    auto* b = button(text, key, parent);
    b->setCheckable(true);
    b->setProperty("chip", true);
    return b;
}

// The theme's least button width lets a row squeeze a button below its
// text; a payment chip keeps room for its whole label (Swahili labels are
// longer), and the dialog grows instead.
inline void keepWholeLabel(QPushButton* b) {
    b->ensurePolished();
    b->setMinimumWidth(b->sizeHint().width());
}

inline QLabel* plainLabel(const QString& key, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setObjectName(key);
    l->setTextFormat(Qt::PlainText);
    return l;
}

}  // namespace norix::checkout
