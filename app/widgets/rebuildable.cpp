#include "app/widgets/rebuildable.h"

#include <QPointer>
#include <QWidget>

namespace norix {

void rebuildViews(QWidget* root) {
    if (!root) return;
    if (auto* r = dynamic_cast<Rebuildable*>(root)) {
        r->buildView();
        return;
    }
    // buildView() may replace children, so walk a guarded copy.
    QList<QPointer<QWidget>> children;
    for (auto* c : root->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) children.append(c);
    for (const auto& c : children) {
        if (c) rebuildViews(c);
    }
}

}  // namespace norix
