/*
 * Makes the labels and reads the record names that the purchasing screens show.
 */
#include "app/screens/purchasing/purchasing_views.h"

#include <QLabel>
#include <QWidget>

#include "app/services/api_errors.h"
#include "app/services/lang.h"

namespace norix::purchasing {

QLabel* label(QWidget* parent, const QString& key, const QString& text, bool wordWrap) {
    auto* l = new QLabel(text, parent);
    if (!key.isEmpty()) l->setObjectName(key);
    // QLabel's default would guess the format and render a name like "<b>x</b>" in bold.
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(wordWrap);
    return l;
}

QString nameOf(const Json& record) {
    const Json& name = field(record, "name");
    // The number 12 reads "12" and a null reads "null".
    return name.is_string() ? toText(name) : QString::fromStdString(name.dump());
}

}  // namespace norix::purchasing
