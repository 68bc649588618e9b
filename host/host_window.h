// The main window that the host owns and the application code fills.
#pragma once

#include <QMainWindow>
#include <functional>

namespace norix::host {

class HostWindow : public QMainWindow {
  public:
    // Titled "NORIX POS", 1280 x 720 at (10, 10) in logical units, hidden.
    explicit HostWindow(QWidget* parent = nullptr);

    // The application code calls this once its first view is in the window.
    // The window is shown in its normal state the first time only, and from
    // the event loop: a start that fails before the loop runs never shows it.
    std::function<void()> firstFrameCallback();

  protected:
    // Closing the main window ends the run, whatever other windows are open.
    void closeEvent(QCloseEvent* event) override;
};

}  // namespace norix::host
