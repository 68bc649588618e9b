// Stands in for a screen that is still to come: a page titled by its route.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>

#include "app/widgets/rebuildable.h"

class QLabel;

namespace norix {

class PageBar;

class PlaceholderScreen : public QWidget, public Rebuildable {
    Q_OBJECT

  public:
    explicit PlaceholderScreen(QString route, QWidget* parent = nullptr);

    QString route() const { return route_; }
    void buildView() override;

    // A route builder that makes the placeholder with no arguments.
    static std::function<QWidget*()> factory(const QString& route);

  private:
    QString route_;
    PageBar* bar_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* note_ = nullptr;
};

}  // namespace norix
