/*
 * Sets names on buttons and labels, passing each through shownText so that a very long one is cut
 * first.
 */
#include "app/widgets/shown_name.h"

#include <QAbstractButton>
#include <QLabel>

#include "app/widgets/shown_text.h"

namespace norix {

QString buttonTextFor(const QString& name) {
    // Cutting comes before doubling, so the limit can't split a "&&"; the result may be longer
    // than the limit.
    return shownText(name).replace(u'&', QStringLiteral("&&"));
}

void showName(QAbstractButton* button, const QString& name) {
    button->setText(buttonTextFor(name));
    button->setAccessibleName(shownText(name));
}

void showName(QLabel* label, const QString& name) {
    label->setTextFormat(Qt::PlainText);
    label->setText(shownText(name));
}

}  // namespace norix
