#include "app/widgets/scrollable_rail.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTextLayout>
#include <QVBoxLayout>
#include <algorithm>

#include "app/services/app_theme.h"
#include "app/services/display_prefs.h"

namespace norix {

namespace {

// The entries' room: content margins, entry margins, and the pill behind a
// selected icon.
constexpr int kContentMargin = 8;
constexpr int kEntryMargin = 4;
constexpr int kPillWidth = 56;
constexpr int kMinEntryWidth = 72;
constexpr int kMaxEntryWidth = 184;

QString css(const QColor& c) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(c.alpha());
}

QFont labelFont(bool selected) {
    QFont f = QApplication::font();
    f.setWeight(selected ? QFont::DemiBold : QFont::Normal);
    return f;
}

// The narrowest width that shows the label in at most two lines, breaking
// only between words.
int twoLineWidth(const QString& label, const QFontMetrics& fm) {
    const QStringList words = label.split(u' ', Qt::SkipEmptyParts);
    if (words.size() <= 1) return fm.horizontalAdvance(label);
    int best = fm.horizontalAdvance(label);
    for (qsizetype k = 1; k < words.size(); ++k) {
        const int first = fm.horizontalAdvance(words.mid(0, k).join(u' '));
        const int second = fm.horizontalAdvance(words.mid(k).join(u' '));
        best = std::min(best, std::max(first, second));
    }
    return best;
}

}  // namespace

// ---- one entry ----

RailEntry::RailEntry(const RailDestination& destination, int iconSize, QWidget* parent)
    : QAbstractButton(parent), destination_(destination), iconSize_(iconSize) {
    setCheckable(true);
    setText(destination.label);
    setAccessibleName(destination.label);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(kEntryMargin, 6, kEntryMargin, 6);
    col->setSpacing(4);
    icon_ = new QLabel(this);
    icon_->setAlignment(Qt::AlignCenter);
    icon_->setFixedSize(kPillWidth, iconSize_ + 8);
    icon_->setAttribute(Qt::WA_TransparentForMouseEvents);
    col->addWidget(icon_, 0, Qt::AlignHCenter);
    label_ = new QLabel(this);
    label_->setTextFormat(Qt::PlainText);
    label_->setText(destination.label);
    label_->setWordWrap(true);
    label_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    col->addWidget(label_);
}

void RailEntry::showAs(bool selected, const QColor& text, const QColor& accent) {
    setChecked(selected);
    accent_ = accent;
    const QIcon& shown = selected && !destination_.selectedIcon.isNull() ? destination_.selectedIcon
                                                                         : destination_.icon;
    icon_->setPixmap(shown.isNull()
                         ? QPixmap()
                         : shown.pixmap(QSize(iconSize_, iconSize_), devicePixelRatioF()));
    label_->setFont(labelFont(selected));
    QPalette pal = label_->palette();
    pal.setColor(QPalette::WindowText, text);
    label_->setPalette(pal);
    updateGeometry();
    update();
}

void RailEntry::fixLines(int entryWidth) {
    const int width = entryWidth - 2 * kEntryMargin;
    QTextLayout layout(destination_.label, labelFont(true));
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        lines << destination_.label.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    label_->setText(lines.join(u'\n'));
}

QSize RailEntry::sizeHint() const {
    // At a fixed width (the rail gives one) the height of the wrapped label.
    const int w = minimumWidth() == maximumWidth() ? minimumWidth() : layout()->sizeHint().width();
    return QSize(w, heightForWidth(w));
}

int RailEntry::heightForWidth(int width) const {
    return layout()->totalHeightForWidth(width);
}

void RailEntry::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (underMouse() || isDown()) {
        QColor shade = AppTheme::text();
        shade.setAlpha(isDown() ? 36 : 16);
        QPainterPath area;
        area.addRoundedRect(QRectF(rect()), 12, 12);
        p.fillPath(area, shade);
    }
    if (isChecked() && accent_.isValid()) {
        // The selected icon sits on a pill of its own colour.
        QColor pill = accent_;
        pill.setAlphaF(0.18f);
        const QRectF r = icon_->geometry();
        QPainterPath path;
        path.addRoundedRect(r, r.height() / 2, r.height() / 2);
        p.fillPath(path, pill);
    }
}

// ---- the rail ----

ScrollableRail::ScrollableRail(int selectedIndex, std::function<void(int)> onDestinationSelected,
                               QList<RailDestination> destinations, QWidget* trailing,
                               QColor backgroundColor, QColor selectedIconTheme, QWidget* parent)
    : QWidget(parent),
      selectedIndex_(selectedIndex),
      onDestinationSelected_(std::move(onDestinationSelected)),
      destinations_(std::move(destinations)),
      selectedColour_(selectedIconTheme) {
    setObjectName(kRailKey);
    setAttribute(Qt::WA_StyledBackground, true);
    // The rail, the scroll view and its viewport are one surface.
    setStyleSheet(QStringLiteral("#%1, #%1 QScrollArea, #%1 QScrollArea > QWidget > QWidget "
                                 "{ background-color: %2; border: none; }")
                      .arg(kRailKey, css(backgroundColor)));

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(kRailKey + QStringLiteral("-scroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Only when the entries do not fit.
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Resizable content is laid out at its natural height but never lower
    // than the view, so few destinations leave free space above the
    // trailing view and many scroll.
    scroll_->setWidgetResizable(true);

    content_ = new QWidget;
    content_->setObjectName(kRailKey + QStringLiteral("-content"));
    auto* col = new QVBoxLayout(content_);
    col->setContentsMargins(kContentMargin, kContentMargin, kContentMargin, kContentMargin);
    col->setSpacing(2);
    const int iconSize = static_cast<int>(DisplayPrefs::iconSize().value());
    for (int i = 0; i < destinations_.size(); ++i) {
        auto* b = new RailEntry(destinations_[i], iconSize, content_);
        b->setObjectName(kDestinationKeyPrefix + QString::number(i));
        b->label()->setObjectName(b->objectName() + kLabelSuffix);
        connect(b, &QAbstractButton::clicked, this, [this, i] {
            // The rail shows the shell's choice, not the click's.
            refreshSelection();
            if (auto action = onDestinationSelected_) action(i);
        });
        col->addWidget(b, 0, Qt::AlignHCenter);
        buttons_.append(b);
    }
    col->addStretch(1);
    if (trailing) {
        trailing->setParent(content_);
        col->addWidget(trailing, 0, Qt::AlignHCenter);
    }
    scroll_->setWidget(content_);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll_);
    // Every entry as wide as the widest label needs: the labels wrap at
    // that width, never wider than the view.
    entryWidth_ = entryWidth();
    for (RailEntry* b : buttons_) {
        b->setFixedWidth(entryWidth_);
        b->fixLines(entryWidth_);
    }
    refreshSelection();
    fitWidth();
}

void ScrollableRail::setSelectedIndex(int index) {
    selectedIndex_ = index;
    refreshSelection();
}

RailEntry* ScrollableRail::destinationButton(int index) const {
    return index >= 0 && index < buttons_.size() ? buttons_[index] : nullptr;
}

void ScrollableRail::refreshSelection() {
    const QColor normal = AppTheme::text();
    for (int i = 0; i < buttons_.size(); ++i)
        buttons_[i]->showAs(i == selectedIndex_, normal, selectedColour_);
}

int ScrollableRail::entryWidth() const {
    // Measured in the selected (bolder) weight, so choosing an entry never
    // makes its label wrap differently.
    const QFontMetrics fm(labelFont(true));
    int widest = kPillWidth;
    // A little room for the text layout's rounding.
    for (const RailDestination& d : destinations_)
        widest = std::max(widest, twoLineWidth(d.label, fm) + 4);
    return std::clamp(widest + 2 * kEntryMargin, kMinEntryWidth, kMaxEntryWidth);
}

void ScrollableRail::fitWidth() {
    const int inner = entryWidth_ + 2 * kContentMargin;
    QLayout* col = content_->layout();
    const int needed = col->hasHeightForWidth() ? col->totalHeightForWidth(inner)
                                                : col->totalMinimumSize().height();
    // The scroll bar takes its own room, so it never narrows the labels.
    const bool scrolls = height() > 0 && needed > height();
    const int bar = scrolls ? scroll_->verticalScrollBar()->sizeHint().width() : 0;
    setFixedWidth(inner + bar);
}

void ScrollableRail::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitWidth();
}

}  // namespace norix
