// The one stack of screens of the application. Screens are plain widgets;
// the navigator owns the ones on its stack and deletes the ones it takes off.
// Every route completes exactly once: with the value given to pop(), or with
// nothing (an invalid QVariant) when it is replaced, removed or the navigator
// goes away.
#pragma once

#include <qcoro/qcorotask.h>

#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "app/widgets/completion.h"

class QStackedLayout;

namespace norix {

namespace detail {
struct RouteState {
    QString name;
    QPointer<QWidget> screen;
    QMetaObject::Connection destroyedConnection;
    std::shared_ptr<Completion<QVariant>> completion = Completion<QVariant>::create();
};
}  // namespace detail

// A handle on one pushed route; cheap to copy. An invalid handle (an unknown
// route name, a null screen) counts as already completed with nothing.
class Route {
  public:
    Route() = default;

    bool isValid() const { return static_cast<bool>(state_); }
    QString name() const;
    // Null once the screen has been deleted.
    QWidget* screen() const;
    bool isCompleted() const;
    // The value the route was popped with; invalid when there is none (yet).
    QVariant completedValue() const;

    // Runs when the route completes; at once when it already has.
    void onCompleted(std::function<void(const QVariant&)> callback) const;
    // Completes with the pop value, or an invalid QVariant when the route was
    // replaced or removed.
    QCoro::Task<QVariant> result() const;

    bool operator==(const Route& other) const { return state_ == other.state_; }

  private:
    friend class Navigator;
    explicit Route(std::shared_ptr<detail::RouteState> s) : state_(std::move(s)) {}
    std::shared_ptr<detail::RouteState> state_;
};

class Navigator : public QWidget {
    Q_OBJECT

  public:
    using Factory = std::function<QWidget*()>;

    explicit Navigator(QWidget* parent = nullptr);
    ~Navigator() override;

    void setRoutes(QMap<QString, Factory> routes);
    void setRoute(const QString& name, Factory factory);
    bool hasRoute(const QString& name) const;

    Route push(QWidget* screen, const QString& name = {});
    Route pushNamed(const QString& name);
    // Puts the new route in place of the top one, which completes with nothing.
    Route replace(QWidget* screen, const QString& name = {});
    Route replaceNamed(const QString& name);
    // Pushes the new route and removes every route below it.
    Route pushAndRemoveAll(QWidget* screen, const QString& name = {});
    Route pushNamedAndRemoveAll(const QString& name);
    // Takes the top route off and completes it with the value. The last
    // route stays: an empty window has nowhere to go back to.
    bool pop(const QVariant& result = {});
    bool canPop() const;

    QWidget* currentScreen() const;
    Route currentRoute() const;
    // The route whose screen is, or holds, the given widget.
    Route routeOf(const QWidget* widget) const;
    int depth() const;
    // Bottom first.
    QList<QWidget*> screens() const;
    QStringList routeNames() const;

    // The navigator of the root view (the application's navigator key); null
    // until the root view exists and after it is gone.
    static Navigator* current();
    static void setCurrent(Navigator* navigator);
    // The nearest navigator holding the widget.
    static Navigator* of(const QWidget* widget);

  Q_SIGNALS:
    void stackChanged();

  private:
    std::shared_ptr<detail::RouteState> makeRoute(QWidget* screen, const QString& name);
    QWidget* build(const QString& name) const;
    void showRoute(const std::shared_ptr<detail::RouteState>& top);
    void takeOff(const std::shared_ptr<detail::RouteState>& route);
    void finish(std::vector<std::pair<std::shared_ptr<detail::RouteState>, QVariant>> done);
    void screenDestroyed(const std::shared_ptr<detail::RouteState>& route);

    QStackedLayout* layout_;
    QMap<QString, Factory> routes_;
    std::vector<std::shared_ptr<detail::RouteState>> stack_;
};

}  // namespace norix
