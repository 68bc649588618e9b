#include "app/widgets/page_scaffold.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/services/app_theme.h"
#include "app/services/lang.h"
#include "app/widgets/floating_clock.h"
#include "app/widgets/icons.h"
#include "app/widgets/navigator.h"

namespace norix {

namespace {

bool isBackKey(const QKeyEvent* key) {
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    if (key->key() == Qt::Key_Escape) return mods == Qt::NoModifier;
    if (key->key() == Qt::Key_Left) return mods == Qt::AltModifier;
    return key->key() == Qt::Key_Back;
}

// A field that an item view opened over one of its cells.
bool isCellEditor(const QWidget* w) {
    for (const QWidget* p = w->parentWidget(); p && !p->isWindow(); p = p->parentWidget())
        if (const auto* view = qobject_cast<const QAbstractItemView*>(p))
            return view->viewport()->isAncestorOf(w);
    return false;
}

}  // namespace

PageBar::PageBar(QWidget* parent, const QString& prefix, const QString& title,
                 const QString& titleKey, const QString& backKey)
    : QWidget(parent) {
    setObjectName(prefix + QStringLiteral("-bar"));
    setProperty("role", QStringLiteral("appbar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(4);

    back_ = new QToolButton(this);
    back_->setObjectName(backKey);
    back_->setAutoRaise(true);
    back_->setIconSize(QSize(24, 24));
    back_->hide();
    restyle();
    connect(back_, &QToolButton::clicked, this, [this] { goBack(); });
    row->addWidget(back_);

    title_ = new QLabel(this);
    title_->setObjectName(titleKey.isEmpty() ? prefix + QStringLiteral("-title") : titleKey);
    title_->setTextFormat(Qt::PlainText);
    title_->setProperty("role", QStringLiteral("title"));
    QFont f = title_->font();
    f.setPointSizeF(AppTheme::textPoints(AppTheme::kBodyPoints * 1.4));
    f.setBold(true);
    title_->setFont(f);
    title_->setText(title);
    row->addWidget(title_, 1);

    // The actions follow the title in the same row; each is marked for the
    // floating clock to keep clear of as it joins the bar.
    actions_ = row;
    // A bar built into a page that is already on the stack (a rebuild) knows
    // its place at once.
    follow();
    showBack();
}

QToolButton* PageBar::addAction(const QString& iconName, const QString& tooltip,
                                const QString& key) {
    auto* b = new QToolButton(this);
    b->setObjectName(key);
    b->setAutoRaise(true);
    b->setIcon(icon(iconName, 24, AppTheme::text()));
    b->setIconSize(QSize(24, 24));
    if (!tooltip.isEmpty()) b->setToolTip(tooltip);
    b->setProperty(FloatingClockLayer::kKeepClear, true);
    actions_->addWidget(b);
    return b;
}

bool PageBar::event(QEvent* event) {
    if (event->type() == QEvent::ChildPolished) {
        QObject* child = static_cast<QChildEvent*>(event)->child();
        if (child->isWidgetType() && child != back_ && child != title_)
            child->setProperty(FloatingClockLayer::kKeepClear, true);
    }
    return QWidget::event(event);
}

void PageBar::setTitle(const QString& text) {
    title_->setText(text);
}

void PageBar::restyle() {
    back_->setIcon(icon(QStringLiteral("arrow_back"), 24, AppTheme::text()));
    back_->setToolTip(norix::tr(QStringLiteral("Back")));
    back_->setAccessibleName(back_->toolTip());
}

bool PageBar::canGoBack() const {
    Navigator* n = Navigator::of(this);
    if (!n) return false;
    const Route route = n->routeOf(this);
    return route.isValid() && n->currentRoute() == route && n->canPop();
}

bool PageBar::goBack() {
    if (!canGoBack()) return false;
    Navigator* n = Navigator::of(this);
    return n && n->pop();
}

void PageBar::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    follow();
    showBack();
}

void PageBar::follow() {
    Navigator* n = Navigator::of(this);
    if (n && n != followed_) {
        if (followed_) disconnect(followed_, nullptr, this, nullptr);
        followed_ = n;
        connect(n, &Navigator::stackChanged, this, [this] { showBack(); });
    }
    QWidget* page = n ? n->routeOf(this).screen() : nullptr;
    if (page != page_) {
        page_ = page;
        // The keys are taken before any view of the page sees them: a text
        // field would use Alt+Left to move its cursor.
        if (page_ && !watching_) {
            qApp->installEventFilter(this);
            watching_ = true;
        }
    }
}

void PageBar::showBack() {
    back_->setVisible(canGoBack());
}

bool PageBar::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || !page_ || !watched->isWidgetType()) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (!isBackKey(key) || !isVisible()) return false;
    auto* target = static_cast<QWidget*>(watched);
    // The page's own views (not a dialog over it), or the window itself when
    // no view has the focus and nothing modal stands over it.
    const bool onPage =
        target == page_ || page_->isAncestorOf(target) ||
        (target == page_->window() && !target->focusWidget() && !QApplication::activeModalWidget());
    if (!onPage || !canGoBack()) return false;
    // Escape in a list's cell editor ends the edit, not the page.
    if (key->key() == Qt::Key_Escape && isCellEditor(target)) return false;
    // A busy money action keeps its page: the key is taken and dropped.
    if (!busy()) goBack();
    return true;
}

QVBoxLayout* renewPageBody(QWidget* owner, QVBoxLayout* column, QWidget*& content,
                           const QString& key) {
    if (content) {
        content->hide();
        content->deleteLater();
    }
    content = new QWidget(owner);
    content->setObjectName(key);
    column->addWidget(content);
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    return col;
}

}  // namespace norix
