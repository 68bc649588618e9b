#include "app/widgets/outcome_report.h"

#include <QApplication>
#include <QDialog>
#include <QWidget>

#include "app/widgets/message_bar.h"
#include "app/widgets/navigator.h"

namespace norix {

namespace {

// The window under every dialog and sheet the view may sit in.
QWidget* bottomWindow(QWidget* view) {
    if (!view) return nullptr;
    QWidget* w = view->window();
    while (w && w->parentWidget()) w = w->parentWidget()->window();
    return w;
}

QWidget* navigatorWindow() {
    if (Navigator* nav = Navigator::current()) return nav->window();
    return nullptr;
}

// Without a navigator (a screen shown on its own), the window on screen that
// is not a dialog stands in for the main window.
QWidget* plainWindowOnScreen() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && !qobject_cast<QDialog*>(w)) return w;
    return nullptr;
}

}  // namespace

OutcomeReport::OutcomeReport(QWidget* view) : view_(view), window_(bottomWindow(view)) {
    if (!window_) window_ = navigatorWindow();
    // A dialog is never the main window: it may close before the outcome.
    if (!window_ && !qobject_cast<QDialog*>(QApplication::activeWindow()))
        window_ = QApplication::activeWindow();
    if (!window_) window_ = plainWindowOnScreen();
}

QWidget* OutcomeReport::mainWindow() const {
    if (window_) return window_;
    if (QWidget* nav = navigatorWindow()) return nav;
    return plainWindowOnScreen();
}

QWidget* OutcomeReport::window() const {
    if (view_ && view_->window() && view_->window()->isVisible()) return view_->window();
    return mainWindow();
}

void OutcomeReport::show(const QString& text, bool error) const {
    MessageBarOptions options;
    options.error = error;
    if (view_ && MessageBarHost::showFor(view_, text, options)) return;
    showOnMainWindow(text, error);
}

void OutcomeReport::showOnMainWindow(const QString& text, bool error) const {
    QWidget* window = mainWindow();
    if (!window) return;
    MessageBarOptions options;
    options.error = error;
    if (MessageBarHost* host = MessageBarHost::forWindow(window)) host->show(text, options);
}

}  // namespace norix
