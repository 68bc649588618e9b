// Message bars: one brief text at a time, floating at the bottom of the
// window; a bar asked for while another shows waits for it to go. The text is
// plain text (it may come from a server), never rich text.
#pragma once

#include <QColor>
#include <QFrame>
#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <deque>

class QLabel;
class QTimer;

namespace norix {

struct MessageBarOptions {
    bool error = false;
    // Zero means the default (4 s, see MessageBarHost::setDefaultDuration).
    std::chrono::milliseconds duration{0};
    // Takes the showing bar down first instead of waiting behind it.
    bool replaceShowing = false;
};

class MessageBar : public QFrame {
    Q_OBJECT
    Q_PROPERTY(QColor background READ background)
    Q_PROPERTY(bool error READ isError)

  public:
    MessageBar(const QString& text, bool error, QWidget* parent);

    QColor background() const { return background_; }
    bool isError() const { return error_; }
    QString text() const;

    static constexpr int kRadius = 10;
    static QColor normalColor() { return QColor(0xFF323232u); }
    static QColor errorColor() { return QColor(0xFFF44336u); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QLabel* label_;
    bool error_;
    QColor background_;
};

class MessageBarHost : public QObject {
    Q_OBJECT

  public:
    // The host of the window that holds `view`; a view in a dialog reports in
    // the main window under it. Null for a null view.
    static MessageBarHost* forView(QWidget* view);
    static MessageBarHost* forWindow(QWidget* window);

    // Shows (or queues) a bar unless the asking view is gone or no longer on
    // screen; false when nothing was shown or queued.
    static bool showFor(QWidget* view, const QString& text, const MessageBarOptions& options = {});

    void show(const QString& text, const MessageBarOptions& options = {});
    // Takes the showing bar down now; the next queued one comes up.
    void dismissCurrent();
    MessageBar* currentBar() const { return current_; }
    int queuedCount() const { return static_cast<int>(queue_.size()); }

    // While held (a lock covers the application), bars wait in their queues
    // and a showing bar goes back to the head of its queue; releasing shows
    // what waits.
    static void setHeld(bool held);
    static bool isHeld();

    static std::chrono::milliseconds defaultDuration();
    static void setDefaultDuration(std::chrono::milliseconds duration);

    static constexpr int kSideMargin = 15;
    static constexpr int kBottomMargin = 10;

  Q_SIGNALS:
    void barShown(const QString& text);
    void barGone();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    explicit MessageBarHost(QWidget* window);

    struct Pending {
        QString text;
        bool error;
        std::chrono::milliseconds duration;
    };

    void showNext();
    void place();

    QPointer<QWidget> window_;
    QPointer<MessageBar> current_;
    QTimer* timer_;
    std::deque<Pending> queue_;
    std::chrono::milliseconds shownFor_{0};
};

// The view is on screen when it still exists and its window is showing; a
// screen taken off the navigator has left its window at once.
bool isOnScreen(const QWidget* view);

}  // namespace norix
