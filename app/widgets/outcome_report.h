// Where the outcome of a money or stock action is told. Made when the action
// starts, it keeps the view and the main window under it: the outcome shows
// on the view's window while the view is on screen, else on the main
// window's message bar, so an action that ends after its screen closed, or
// an answer that comes after the wait for it ended, is still told.
#pragma once

#include <QPointer>
#include <QString>

class QWidget;

namespace norix {

class OutcomeReport {
  public:
    explicit OutcomeReport(QWidget* view);

    // On the view's window while the view is on screen, else on the main
    // window.
    void show(const QString& text, bool error = false) const;
    // On the main window, whatever became of the view.
    void showOnMainWindow(const QString& text, bool error = false) const;
    // The main window the view was shown in when the action started (or, when
    // that has gone, the navigator's, else any plain window on screen); null
    // when there is none.
    QWidget* mainWindow() const;
    // Where show() tells: the view's window while the view is on screen, else
    // the main window. A result that needs more than the message bar opens
    // its dialog over it.
    QWidget* window() const;

  private:
    QPointer<QWidget> view_;
    QPointer<QWidget> window_;
};

}  // namespace norix
