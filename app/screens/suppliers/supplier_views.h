// Small views the supplier screens share: the page bar with its back button
// and plain-text labels. (Their row lists are the shared RowList,
// app/widgets/row_list.h.)
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>
#include <optional>

#include "app/widgets/page_scaffold.h"
#include "app/widgets/row_list.h"

class QHBoxLayout;
class QLabel;
class QToolButton;

namespace norix::suppliers {

// A plain-text label with an element key (none when empty).
QLabel* plainLabel(QWidget* parent, const QString& key, const QString& text, qreal points = 0,
                   bool bold = false, std::optional<QColor> colour = std::nullopt);

// The bar at the top of a supplier page: the one page bar, its title keyed
// as the supplier pages have always keyed it.
class PageBar : public norix::PageBar {
    Q_OBJECT
  public:
    PageBar(QWidget* parent, const QString& title, const QString& titleKey);
};

}  // namespace norix::suppliers
