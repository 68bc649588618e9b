/*
 * Lets the user change this device's text scale and icon size and shows a sample list entry at the
 * chosen sizes. A click on a segment calls a DisplayPrefs setter; the observables there hold the
 * values, and the rows and the sample redraw from them, so control never goes from the buttons to
 * the preview directly. buildView() makes everything below the permanent outer column and can run
 * again, replacing the earlier content.
 */
#include "app/screens/display_settings_screen.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/services/app_theme.h"
#include "app/services/display_prefs.h"
#include "app/services/lang.h"
#include "app/services/tasks.h"
#include "app/widgets/icons.h"
#include "app/widgets/navigator.h"
#include "app/widgets/page_scaffold.h"
#include "app/widgets/segmented_row.h"

namespace norix {

namespace {

// The value is a factor for the text sizes and a pixel size for the icons.
struct SizeChoice {
    const char* label;
    double value;
};
constexpr SizeChoice kTextSegments[] = {{"A-", 0.9}, {"A", 1.0}, {"A+", 1.15}, {"A++", 1.3}};
// These three labels are translated; the text-size ones are not.
constexpr SizeChoice kIconSegments[] = {{"Normal", 24}, {"Large", 28}, {"Extra large", 32}};

constexpr qreal kBodyPoints = AppTheme::kBodyPoints;

// The size is worked out at the time of the call, so a font made earlier does not change with the
// settings; drawPreview sets its fonts anew for this reason.
QFont scaledFont(qreal points, bool bold = false) {
    QFont f;
    f.setPointSizeF(AppTheme::textPoints(points));
    if (bold) f.setWeight(QFont::Bold);
    return f;
}

QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setText(text);
    return l;
}

// One size control: the segment of the observable's value is chosen; a
// click asks the setter and the row then follows the value, not the click.
template <std::size_t N>
SegmentedRow* sizeRow(const SizeChoice (&choices)[N], bool translate, QString (*key)(double),
                      Observable<double>& value, QCoro::Task<> (*choose)(double), QWidget* parent) {
    QList<Segment> segments;
    for (const SizeChoice& c : choices) {
        const QString label = QString::fromLatin1(c.label);
        // For "A+" this holds the untranslated label, the key "text-scale-1.15" and the value
        // 1.15.
        segments.append({translate ? norix::tr(label) : label, key(c.value), c.value});
    }
    auto* row = new SegmentedRow(segments, parent);
    row->follow(value);
    // Only the function pointer is captured, so the handler does not depend on this call's locals.
    // The setter is a coroutine, and startDetached runs it because a click handler cannot await.
    row->onChoose = [choose](double v) {
        startDetached(choose(v), QStringLiteral("display size"));
    };
    return row;
}

}  // namespace

// The outer column has to exist before buildView() runs, which puts the content into it.
DisplaySettingsScreen::DisplaySettingsScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("display-settings"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    buildView();
}

// QString::number drops trailing zeros: 1.0 gives "text-scale-1" and 1.15 gives "text-scale-1.15".
QString DisplaySettingsScreen::textScaleKey(double scale) {
    return QStringLiteral("text-scale-") + QString::number(scale);
}

QString DisplaySettingsScreen::iconSizeKey(double size) {
    return QStringLiteral("icon-size-") + QString::number(size);
}

// On a rebuild the old content is deleted later, not at once, since the call may come from a
// handler of one of its own widgets. Everything made here hangs under content_, so that one
// deletion clears it all.
void DisplaySettingsScreen::buildView() {
    if (content_) content_->deleteLater();
    content_ = new QWidget(this);
    column_->addWidget(content_);
    auto* col = new QVBoxLayout(content_);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    // The bar: back and title, and the note under it.
    auto* bar = new PageBar(content_, QStringLiteral("display"),
                            norix::tr(QStringLiteral("Text and icon size")),
                            QStringLiteral("display-title"), QStringLiteral("display-back"));
    back_ = bar->backButton();
    col->addWidget(bar);
    auto* note = plainLabel(
        norix::tr(QStringLiteral("Optional. Makes text and icons bigger on this device only.")),
        content_);
    note->setObjectName(QStringLiteral("display-note"));
    note->setProperty("role", QStringLiteral("muted"));
    note->setFont(scaledFont(12));
    note->setContentsMargins(16, 0, 16, 4);
    col->addWidget(note);

    auto* scroll = new QScrollArea(content_);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // Has no parent yet; the scroll area takes ownership in setWidget() below.
    auto* page = new QWidget;
    auto* list = new QVBoxLayout(page);
    list->setContentsMargins(16, 16, 16, 16);
    list->setSpacing(12);

    auto* textTitle = plainLabel(norix::tr(QStringLiteral("Text size")), page);
    textTitle->setFont(scaledFont(kBodyPoints, true));
    list->addWidget(textTitle);
    list->addWidget(sizeRow(kTextSegments, false, textScaleKey, DisplayPrefs::textScale(),
                            DisplayPrefs::setText, page));

    auto* iconTitle = plainLabel(norix::tr(QStringLiteral("Icon size")), page);
    iconTitle->setFont(scaledFont(kBodyPoints, true));
    list->addWidget(iconTitle);
    list->addWidget(sizeRow(kIconSegments, true, iconSizeKey, DisplayPrefs::iconSize(),
                            DisplayPrefs::setIcon, page));

    // The preview: a list entry at the current sizes. It does nothing.
    auto* card = new QFrame(page);
    card->setObjectName(QStringLiteral("display-preview"));
    card->setProperty("role", QStringLiteral("card"));
    auto* cardRow = new QHBoxLayout(card);
    cardRow->setContentsMargins(16, 8, 16, 8);
    cardRow->setSpacing(16);
    auto* cart = new QLabel(card);
    cart->setObjectName(QStringLiteral("display-preview-icon"));
    cardRow->addWidget(cart);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    auto* previewTitle = plainLabel(norix::tr(QStringLiteral("Record Purchase")), card);
    previewTitle->setObjectName(QStringLiteral("display-preview-title"));
    texts->addWidget(previewTitle);
    auto* previewSub =
        plainLabel(norix::tr(QStringLiteral("I bought stock: add it to the shop")), card);
    previewSub->setObjectName(QStringLiteral("display-preview-subtitle"));
    previewSub->setProperty("role", QStringLiteral("muted"));
    texts->addWidget(previewSub);
    cardRow->addLayout(texts, 1);
    auto* chevron = new QLabel(card);
    cardRow->addWidget(chevron);
    list->addWidget(card);
    // Copies the label pointers, so it may run only while the card and its labels exist.
    const auto drawPreview = [cart, chevron, previewTitle, previewSub] {
        const int size = static_cast<int>(DisplayPrefs::iconSize().value());
        // The pixmap is made for the screen's pixel density, while the label keeps the logical
        // size: 24 stays 24 at a ratio of 2.
        const qreal dpr = cart->devicePixelRatioF();
        cart->setPixmap(
            iconPixmap(QStringLiteral("shopping_cart"), size, AppTheme::primary(), dpr));
        cart->setFixedSize(size, size);
        chevron->setPixmap(
            iconPixmap(QStringLiteral("chevron_right"), size, AppTheme::muted(), dpr));
        chevron->setFixedSize(size, size);
        previewTitle->setFont(scaledFont(kBodyPoints));
        previewSub->setFont(scaledFont(kBodyPoints - 1));
    };
    // The first drawing uses the values as they are now; the subscriptions redraw after changes.
    // They are given the card, the parent of all four labels the lambda draws on.
    drawPreview();
    DisplayPrefs::textScale().subscribe(card, [drawPreview](double) { drawPreview(); });
    DisplayPrefs::iconSize().subscribe(card, [drawPreview](double) { drawPreview(); });

    auto* reset = new QPushButton(norix::tr(QStringLiteral("Back to the usual size")), page);
    reset->setObjectName(QStringLiteral("display-reset"));
    reset->setProperty("variant", QStringLiteral("outlined"));
    // Nothing is redrawn from here: the rows and the preview follow the values once they are
    // reset.
    connect(reset, &QPushButton::clicked, this,
            [] { startDetached(DisplayPrefs::reset(), QStringLiteral("display sizes reset")); });
    list->addWidget(reset);
    // Keeps the controls together at the top when the window is taller than they are.
    list->addStretch(1);

    scroll->setWidget(page);
    col->addWidget(scroll, 1);
    // A widget added to a page already on screen would only show later.
    content_->show();
}

}  // namespace norix
