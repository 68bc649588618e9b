/*
 * Keeps a stack of screens in a stacked layout and reports the end of each route to those waiting
 * on it. The operations follow one order: makeRoute() checks and registers the new screen, stack_
 * is changed, showRoute() shows the top, takeOff() removes old screens, and finish() signals and
 * completes. Completion comes last because waiting code may run at once and use the navigator
 * again. Route handles share the state, so a result stays readable after the screen is deleted. A
 * screen deleted from outside goes through screenDestroyed(), which repairs the stack in the same
 * order.
 */
#include "app/widgets/navigator.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QStackedLayout>
#include <QTimer>
#include <algorithm>

namespace norix {

namespace {
Q_LOGGING_CATEGORY(lcNav, "norix.nav")
}  // namespace

namespace {
// The QPointer turns null by itself if the navigator is deleted, so current() does not return a
// dangling pointer.
QPointer<Navigator>& currentNavigator() {
    static QPointer<Navigator> nav;
    return nav;
}

// A free coroutine taking the state by value: the frame keeps it alive, so result() can be awaited
// on a temporary Route. As a member coroutine it would hold only a pointer to that handle.
QCoro::Task<QVariant> awaitRoute(std::shared_ptr<detail::RouteState> state) {
    if (!state) co_return QVariant();
    co_return co_await state->completion->wait();
}
}  // namespace

// ---- Route ----

QString Route::name() const {
    return state_ ? state_->name : QString();
}

QWidget* Route::screen() const {
    return state_ ? state_->screen.data() : nullptr;
}

bool Route::isCompleted() const {
    return !state_ || state_->completion->isDone();
}

QVariant Route::completedValue() const {
    return state_ ? state_->completion->value() : QVariant();
}

void Route::onCompleted(std::function<void(const QVariant&)> callback) const {
    if (!state_) {
        if (callback) callback(QVariant());
        return;
    }
    state_->completion->onDone(std::move(callback));
}

QCoro::Task<QVariant> Route::result() const {
    return awaitRoute(state_);
}

// ---- Navigator ----

Navigator::Navigator(QWidget* parent) : QWidget(parent), layout_(new QStackedLayout(this)) {
    setObjectName(QStringLiteral("navigator"));
    layout_->setContentsMargins(0, 0, 0, 0);
}

Navigator::~Navigator() {
    if (currentNavigator() == this) currentNavigator() = nullptr;
    auto left = std::move(stack_);
    stack_.clear();
    for (auto& r : left) {
        // The base class destructor deletes the remaining screens after this body; without the
        // disconnect their destroyed signals would call screenDestroyed() on a navigator already
        // torn down.
        if (r->destroyedConnection) QObject::disconnect(r->destroyedConnection);
    }
    if (left.empty()) return;
    // Whoever awaits these routes resumes on the next turn of the event loop,
    // not inside this destructor, where they could reach a half-gone navigator.
    QTimer::singleShot(0, QCoreApplication::instance(), [left = std::move(left)] {
        for (const auto& r : left) r->completion->complete(QVariant());
    });
}

void Navigator::setRoutes(QMap<QString, Factory> routes) {
    routes_ = std::move(routes);
}

void Navigator::setRoute(const QString& name, Factory factory) {
    routes_.insert(name, std::move(factory));
}

bool Navigator::hasRoute(const QString& name) const {
    return routes_.contains(name);
}

// An unknown name or an empty factory gives null, which makeRoute() turns down. The named variants
// therefore return an invalid Route and leave the stack as it was.
QWidget* Navigator::build(const QString& name) const {
    const auto it = routes_.constFind(name);
    if (it == routes_.constEnd() || !it.value()) {
        qCWarning(lcNav).noquote() << "no route named" << name;
        return nullptr;
    }
    return it.value()();
}

std::shared_ptr<detail::RouteState> Navigator::makeRoute(QWidget* screen, const QString& name) {
    if (!screen) return nullptr;
    // The same widget twice would give two routes one screen, and taking off the first would
    // delete the screen of the second.
    for (const auto& r : stack_) {
        if (r->screen == screen) {
            qCWarning(lcNav) << "screen is already on the stack";
            return nullptr;
        }
    }
    auto state = std::make_shared<detail::RouteState>();
    state->name = name;
    state->screen = screen;
    // The handler holds the state weakly, so the connection does not keep a finished route alive.
    std::weak_ptr<detail::RouteState> weak = state;
    state->destroyedConnection = connect(screen, &QObject::destroyed, this, [this, weak] {
        if (auto s = weak.lock()) screenDestroyed(s);
    });
    // Adding the screen to the layout also makes the navigator its parent, and so its owner.
    layout_->addWidget(screen);
    return state;
}

void Navigator::showRoute(const std::shared_ptr<detail::RouteState>& top) {
    if (top && top->screen) layout_->setCurrentWidget(top->screen);
}

void Navigator::takeOff(const std::shared_ptr<detail::RouteState>& route) {
    // Detached before the deletion is scheduled: from here the caller completes the route, with
    // its own value.
    if (route->destroyedConnection) QObject::disconnect(route->destroyedConnection);
    QWidget* w = route->screen;
    if (!w) return;
    layout_->removeWidget(w);
    w->hide();
    // Out of the window at once: a screen that has left the stack is no
    // longer on screen, even before its deletion has run.
    w->setParent(nullptr);
    // Deferred, because pop() is often called from a slot of the very screen being removed, which
    // must return before its object goes.
    w->deleteLater();
}

// Call only once the stack and the layout are settled, as slots and waiters may push or pop from
// inside it. The routes are passed by value, so such a nested call cannot invalidate the list
// being walked. A plain push passes an empty list and only emits the signal.
void Navigator::finish(std::vector<std::pair<std::shared_ptr<detail::RouteState>, QVariant>> done) {
    Q_EMIT stackChanged();
    for (auto& [route, value] : done) route->completion->complete(std::move(value));
}

Route Navigator::push(QWidget* screen, const QString& name) {
    auto state = makeRoute(screen, name);
    if (!state) return Route();
    stack_.push_back(state);
    showRoute(state);
    finish({});
    return Route(state);
}

Route Navigator::pushNamed(const QString& name) {
    return push(build(name), name);
}

Route Navigator::replace(QWidget* screen, const QString& name) {
    // With nothing to replace this is a plain push, and no route completes.
    if (stack_.empty()) return push(screen, name);
    auto state = makeRoute(screen, name);
    if (!state) return Route();
    auto old = stack_.back();
    stack_.back() = state;
    showRoute(state);
    takeOff(old);
    finish({{old, QVariant()}});
    return Route(state);
}

Route Navigator::replaceNamed(const QString& name) {
    return replace(build(name), name);
}

Route Navigator::pushAndRemoveAll(QWidget* screen, const QString& name) {
    auto state = makeRoute(screen, name);
    // Checked before the old stack is emptied, so a refused screen does not leave the window
    // without any.
    if (!state) return Route();
    auto old = std::move(stack_);
    stack_.clear();
    stack_.push_back(state);
    showRoute(state);
    std::vector<std::pair<std::shared_ptr<detail::RouteState>, QVariant>> done;
    // The top one completes first, as if each had been popped in turn.
    for (auto it = old.rbegin(); it != old.rend(); ++it) {
        takeOff(*it);
        done.emplace_back(*it, QVariant());
    }
    finish(std::move(done));
    return Route(state);
}

Route Navigator::pushNamedAndRemoveAll(const QString& name) {
    return pushAndRemoveAll(build(name), name);
}

bool Navigator::canPop() const {
    return stack_.size() > 1;
}

// With main, list and edit on the stack, pop(5) shows list, completes edit with 5 and returns
// true. With only main left it returns false and the result is discarded.
bool Navigator::pop(const QVariant& result) {
    if (!canPop()) return false;
    auto top = stack_.back();
    stack_.pop_back();
    showRoute(stack_.back());
    takeOff(top);
    finish({{top, result}});
    return true;
}

void Navigator::screenDestroyed(const std::shared_ptr<detail::RouteState>& route) {
    // Looks for the state, not the widget, since the QPointer to a screen being destroyed may
    // already be null.
    const auto it = std::find(stack_.begin(), stack_.end(), route);
    if (it == stack_.end()) return;
    // Worked out before erase(), which invalidates the iterator. Unlike pop(), this path can empty
    // the stack, hence the check before back() is used.
    const bool wasTop = (it + 1 == stack_.end());
    stack_.erase(it);
    if (wasTop && !stack_.empty()) showRoute(stack_.back());
    finish({{route, QVariant()}});
}

QWidget* Navigator::currentScreen() const {
    return stack_.empty() ? nullptr : stack_.back()->screen.data();
}

Route Navigator::currentRoute() const {
    return stack_.empty() ? Route() : Route(stack_.back());
}

Route Navigator::routeOf(const QWidget* widget) const {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        for (const auto& r : stack_) {
            if (r->screen == w) return Route(r);
        }
        // Stops at this navigator, as its screens can only be below it in the parent chain.
        if (w == this) break;
    }
    return Route();
}

int Navigator::depth() const {
    return static_cast<int>(stack_.size());
}

QList<QWidget*> Navigator::screens() const {
    QList<QWidget*> out;
    for (const auto& r : stack_) out.append(r->screen.data());
    return out;
}

QStringList Navigator::routeNames() const {
    QStringList out;
    for (const auto& r : stack_) out.append(r->name);
    return out;
}

Navigator* Navigator::current() {
    return currentNavigator().data();
}

void Navigator::setCurrent(Navigator* navigator) {
    currentNavigator() = navigator;
}

Navigator* Navigator::of(const QWidget* widget) {
    // The search starts at the parent, so passing a navigator gives the one around it, or null,
    // not itself.
    for (QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto* nav = qobject_cast<Navigator*>(w)) return nav;
    }
    return nullptr;
}

}  // namespace norix
