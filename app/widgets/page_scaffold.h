// The one bar every page is built with, and the body it renews in place.
//
// The bar shows the page's title, a back arrow while a page lies below this
// one in its navigator, and the page's actions, which the floating clock keeps
// clear of. Escape and Alt+Left reach the page below as the back arrow does,
// except while the page says a money or stock action is busy: then the keys
// do nothing, so a post cannot be left half-way by a stray key.
//
// Element keys: the back arrow is "page-back" unless the page names its own;
// the title is the prefix + "-title", the bar the prefix + "-bar".
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

class QHBoxLayout;
class QLabel;
class QToolButton;
class QVBoxLayout;

namespace norix {

class Navigator;

class PageBar : public QWidget {
    Q_OBJECT
  public:
    static inline const QString kBackKey = QStringLiteral("page-back");

    PageBar(QWidget* parent, const QString& prefix, const QString& title,
            const QString& titleKey = {}, const QString& backKey = kBackKey);

    // The row the page's actions go in, after the title; the floating clock
    // keeps clear of every view added to it.
    QHBoxLayout* actions() const { return actions_; }
    // An icon button added to the actions.
    QToolButton* addAction(const QString& iconName, const QString& tooltip, const QString& key);
    QLabel* title() const { return title_; }
    QToolButton* backButton() const { return back_; }
    void setTitle(const QString& text);
    // Draws the back arrow and its tooltip again (theme, language), for a bar
    // that outlives its page's rebuilds.
    void restyle();

    // While this answers true, Escape and Alt+Left do nothing.
    void setBusy(std::function<bool()> busy) { busy_ = std::move(busy); }
    bool busy() const { return busy_ && busy_(); }

    // Whether a page lies below this bar's page in its navigator.
    bool canGoBack() const;
    // Goes to the page below, as the back arrow does; false when there is none.
    bool goBack();

  protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void follow();
    void showBack();

    QToolButton* back_;
    QLabel* title_;
    QHBoxLayout* actions_;
    std::function<bool()> busy_;
    QPointer<Navigator> followed_;
    QPointer<QWidget> page_;
    bool watching_ = false;
};

// Puts a new, empty page body named `key` in place of `content` (the old one
// is hidden at once and deleted later) and gives its column, without margins:
// a rebuild renews the page in place and keeps the screen and its state.
QVBoxLayout* renewPageBody(QWidget* owner, QVBoxLayout* column, QWidget*& content,
                           const QString& key);

}  // namespace norix
