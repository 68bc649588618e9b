/*
 * Keeps a property in step with whether the box has a current entry, and polishes the box again
 * when it flips, because a style sheet does not notice a changed property by itself.
 */
#include "app/widgets/combo_placeholder.h"

#include <QComboBox>
#include <QStyle>

namespace norix {

namespace {

void mark(QComboBox* box) {
    const bool shown = box->currentIndex() < 0;
    // Going from one entry to another stops here, so only a real flip pays for a restyle.
    if (box->property("placeholderShown").toBool() == shown) return;
    box->setProperty("placeholderShown", shown);
    if (!box->testAttribute(Qt::WA_WState_Polished)) return;
    box->style()->unpolish(box);
    box->style()->polish(box);
    box->update();
}

}  // namespace

void setComboPlaceholder(QComboBox* box, const QString& hint) {
    box->setPlaceholderText(hint);
    box->setProperty("placeholderShown", box->currentIndex() < 0);
    QObject::connect(box, &QComboBox::currentIndexChanged, box, [box] { mark(box); });
}

}  // namespace norix
