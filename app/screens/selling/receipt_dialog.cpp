/*
 * Builds a modal receipt window from one stored record and runs the actions behind its buttons.
 * The constructor makes the layout and calls buildView, which empties that layout and refills it
 * with heading, scrolling paper and buttons, so a rebuild works on the same dialog. Drawing and
 * the sending actions derive a new ReceiptDoc from record_ instead of sharing one. The actions are
 * coroutines started detached from button clicks, and print and share hold a QPointer because the
 * dialog may be destroyed while they wait.
 */
#include "app/screens/selling/receipt_dialog.h"

#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

#include "app/services/app_theme.h"
#include "app/services/lang.h"
#include "app/services/selling/printer_service.h"
#include "app/services/tasks.h"
#include "app/widgets/flow_layout.h"
#include "app/widgets/icons.h"
#include "app/widgets/toast.h"
#include "app/widgets/whatsapp_send.h"

namespace norix {
namespace {

constexpr int kMaxWidth = 400;
constexpr double kMaxHeightShare = 0.85;
// kDarkNavy fills the dialog around the paper in the dark theme. kInk and kSmallGrey are for text
// on the paper and do not follow the theme.
const QColor kDarkNavy(0xFF1A2238u);
const QColor kInk(0xFF1E1E1Eu);
const QColor kSmallGrey(0xFF757575u);

QLabel* plain(const QString& text, QWidget* parent) {
    auto* l = new QLabel(parent);
    // QLabel guesses by default whether a text is rich text. With the plain format, characters
    // such as < in receipt data show as they are.
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    return l;
}

// Bold outranks small for the size, while small alone decides the colour: a line with both flags
// comes out at 16 px, bold and grey.
void styleLine(QLabel* label, const ReceiptLine& line) {
    QFont f = label->font();
    f.setPixelSize(line.bold ? 16 : (line.small ? 12 : 14));
    f.setBold(line.bold);
    label->setFont(f);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, line.small ? kSmallGrey : kInk);
    label->setPalette(p);
}

}  // namespace

ReceiptDialog::ReceiptDialog(ReceiptRecord record, QWidget* parent)
    : QDialog(parent), record_(std::move(record)) {
    setObjectName(QStringLiteral("receipt-dialog"));
    setModal(true);
    // Made once and kept. buildView only empties and refills this layout, so column_ must be set
    // before the first call.
    column_ = new QVBoxLayout(this);
    buildView();
}

// The parent owns the returned widget, and the caller places it in a layout. A divider outranks
// the texts: when it is set, left and right are ignored.
QWidget* ReceiptDialog::line(const ReceiptLine& l, QWidget* parent) {
    if (l.divider) {
        auto* rule = new QFrame(parent);
        rule->setFrameShape(QFrame::HLine);
        rule->setFixedHeight(1);
        rule->setStyleSheet(QStringLiteral("background: #D0D0D0; border: none;"));
        return rule;
    }
    auto* row = new QWidget(parent);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 1, 0, 1);
    auto* left = plain(l.left, row);
    left->setObjectName(QStringLiteral("receipt-line-left"));
    left->setWordWrap(true);
    styleLine(left, l);
    // With two texts the left label takes the spare width and wraps, while the right one keeps its
    // natural width at the edge. The center flag counts only when right is empty.
    if (!l.right.isEmpty()) {
        h->addWidget(left, 1);
        auto* right = plain(l.right, row);
        right->setObjectName(QStringLiteral("receipt-line-right"));
        right->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        styleLine(right, l);
        h->addWidget(right, 0);
    } else {
        left->setAlignment(l.center ? Qt::AlignHCenter : Qt::AlignLeft);
        h->addWidget(left, 1);
    }
    return row;
}

void ReceiptDialog::buildView() {
    // takeAt hands over the layout item but not its widget, which stays a child of the dialog.
    // Both therefore need disposing of: the item at once, the widget later. On the first build the
    // layout is empty and the loop does nothing.
    while (QLayoutItem* item = column_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Gone at once for lookups by key, deleted once its events are done.
            w->setObjectName(QString());
            for (QWidget* child : w->findChildren<QWidget*>()) child->setObjectName(QString());
            // Until the deferred delete runs the old widget is still a child of the dialog, and
            // would show among the new ones if it were not hidden.
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    const ReceiptDoc doc = ReceiptDoc::from(record_);
    const bool dark = AppTheme::dark();
    QPalette pal = palette();
    pal.setColor(QPalette::Window, dark ? kDarkNavy : QColor(Qt::white));
    setPalette(pal);
    setAutoFillBackground(true);
    // The height a person has for the receipt: the window it opens over,
    // within the screen that window is on.
    int room = 0;
    const QWidget* host = parentWidget() ? parentWidget()->window() : nullptr;
    const QScreen* screen =
        host && host->screen() ? host->screen() : QGuiApplication::primaryScreen();
    if (screen) room = screen->availableGeometry().height();
    if (host && host->height() > 0)
        room = room > 0 ? std::min(room, host->height()) : host->height();
    // A room of 0 means that no height is known, and the dialog is then left unbounded. Otherwise
    // the smaller height counts: a window of 800 px on a screen with 1040 px available gives room
    // 800 and a cap of 680.
    const int maxHeight = room > 0 ? static_cast<int>(room * kMaxHeightShare) : QWIDGETSIZE_MAX;
    setMaximumHeight(maxHeight);
    setMaximumWidth(kMaxWidth);
    // As wide as allowed where there is room: the paper reads best so, and
    // its height is reckoned for that width.
    if (host && host->width() > 0) setMinimumWidth(std::min(kMaxWidth, host->width()));

    auto* heading = new QWidget(this);
    auto* hrow = new QHBoxLayout(heading);
    hrow->setContentsMargins(0, 0, 0, 0);
    auto* mark = new QLabel(heading);
    mark->setPixmap(icon(QStringLiteral("receipt_long"), 22, AppTheme::text()).pixmap(22, 22));
    hrow->addWidget(mark);
    auto* title = plain(norix::tr(QStringLiteral("RECEIPT")), heading);
    title->setObjectName(QStringLiteral("receipt-title"));
    QFont tf = title->font();
    tf.setPointSize(18);
    tf.setBold(true);
    title->setFont(tf);
    QPalette tp = title->palette();
    tp.setColor(QPalette::WindowText, AppTheme::text());
    title->setPalette(tp);
    hrow->addWidget(title, 1);
    column_->addWidget(heading);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("receipt-paper"));
    // The content takes the viewport's width, so that long left texts wrap instead of making the
    // paper scroll sideways.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(
        QStringLiteral("QScrollArea#receipt-paper { background: white; border-radius: 12px; }"));
    // Has no parent yet: setWidget below hands it to the scroll area, which then owns it.
    auto* paper = new QWidget();
    paper->setObjectName(QStringLiteral("receipt-paper-content"));
    paper->setAutoFillBackground(true);
    QPalette pp = paper->palette();
    // White in the dark theme too, because the text colours set by styleLine are fixed dark ones.
    pp.setColor(QPalette::Window, Qt::white);
    paper->setPalette(pp);
    auto* lines = new QVBoxLayout(paper);
    lines->setContentsMargins(14, 14, 14, 14);
    lines->setSpacing(2);
    int n = 0;
    for (const ReceiptLine& l : doc.lines()) {
        QWidget* w = line(l, paper);
        w->setObjectName(QStringLiteral("receipt-line-%1").arg(n++));
        lines->addWidget(w);
    }
    // Takes up spare height, so that a short receipt keeps its lines together at the top.
    lines->addStretch(1);
    scroll->setWidget(paper);
    column_->addWidget(scroll, 1);

    // Centred and wrapping: each button as wide as its label ("WhatsApp",
    // the longer Swahili words), a second row when the four do not fit.
    auto* buttons = new QWidget(this);
    auto* brow = new FlowLayout(buttons);
    brow->setContentsMargins(0, 0, 0, 0);
    brow->setCentred(true);
    const auto button = [&](const char* key, const QString& text) {
        auto* b = new QPushButton(text, buttons);
        b->setObjectName(QString::fromLatin1(key));
        // Push buttons inside a QDialog are auto-default, which lets Enter press one of them.
        // Turned off, so that a stray Enter does not print or send.
        b->setAutoDefault(false);
        brow->addWidget(b);
        return b;
    };
    QPushButton* close = button("receipt-close", norix::tr(QStringLiteral("Close")));
    QPushButton* chat = button("receipt-whatsapp", QStringLiteral("WhatsApp"));
    QPushButton* shareButton = button("receipt-share", norix::tr(QStringLiteral("Share")));
    QPushButton* printButton = button("receipt-print", norix::tr(QStringLiteral("Print")));
    column_->addWidget(buttons);

    // A scroll area asks for only a few lines of its content, which would hide
    // the fiscal line and the closing words of even a short receipt: ask for
    // the whole paper, as far as the room allows.
    const QMargins m = column_->contentsMargins();
    // The width left for the content when the dialog is at its widest: with side margins of 11 px,
    // 400 - 22 = 378.
    const int paperWidth = kMaxWidth - m.left() - m.right();
    // Wrapped labels make the height depend on the width, so the plain size hint serves only when
    // nothing in the paper wraps.
    const int paperHeight =
        paper->hasHeightForWidth() ? paper->heightForWidth(paperWidth) : paper->sizeHint().height();
    // The rows the buttons take at the dialog's width, not at their narrowest.
    const int buttonsHeight = brow->heightForWidth(paperWidth);
    buttons->setFixedHeight(buttonsHeight);
    // The height of everything except the paper. The two spacings are the gaps between the three
    // items of column_; a fourth item would add one more.
    const int chrome = heading->sizeHint().height() + buttonsHeight + m.top() + m.bottom() +
                       2 * column_->spacing();
    // With a cap of 680 and a chrome of 130, a paper of 900 asks for 550 and scrolls, while one of
    // 300 asks for its full height. The lower bound of 0 covers a window too small even for the
    // chrome.
    if (maxHeight != QWIDGETSIZE_MAX)
        scroll->setMinimumHeight(std::max(0, std::min(paperHeight, maxHeight - chrome)));
    else
        scroll->setMinimumHeight(paperHeight);

    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    // Each action builds the receipt afresh from the record, as drawing does.
    connect(chat, &QPushButton::clicked, this, [this] {
        startDetached(whatsapp(ReceiptDoc::from(record_)), QStringLiteral("receipt on WhatsApp"));
    });
    connect(shareButton, &QPushButton::clicked, this, [this] {
        startDetached(share(ReceiptDoc::from(record_)), QStringLiteral("share receipt"));
    });
    connect(printButton, &QPushButton::clicked, this, [this] {
        startDetached(print(ReceiptDoc::from(record_)), QStringLiteral("print receipt"));
    });
}

// Takes doc by value so that it lives in the coroutine's frame; a reference to the click handler's
// temporary would dangle after the first wait. A false result and an exception both end in an
// error toast, with different texts.
QCoro::Task<> ReceiptDialog::print(ReceiptDoc doc) {
    const QPointer<ReceiptDialog> self = this;
    try {
        const bool printed = co_await PrinterService::printReceipt(std::move(doc));
        // Printing goes on when the dialog has been closed and destroyed; only the message is
        // dropped.
        if (!self) co_return;
        if (printed)
            toast(self, norix::tr(QStringLiteral("Receipt sent to printer")));
        else
            toast(self, norix::tr(QStringLiteral("Printer not connected")), true);
    } catch (const std::exception& e) {
        if (self)
            toast(self, trf(QStringLiteral("Print error: :v1"), {QString::fromUtf8(e.what())}),
                  true);
    }
}

// Works in two waits, first writing the PDF and then sharing it. Success shows no toast of its
// own; a missing path or an exception does, if the dialog still exists.
QCoro::Task<> ReceiptDialog::share(ReceiptDoc doc) {
    const QPointer<ReceiptDialog> self = this;
    try {
        const auto path = co_await PrinterService::generatePdfReceipt(std::move(doc));
        if (!path) {
            if (self) toast(self, norix::tr(QStringLiteral("Failed to generate PDF")), true);
            co_return;
        }
        // Runs even if the dialog has gone meanwhile, since it needs only the path.
        co_await PrinterService::sharePdfReceipt(*path);
    } catch (const std::exception& e) {
        if (self)
            toast(self, trf(QStringLiteral("Error: :v1"), {QString::fromUtf8(e.what())}), true);
    }
}

// A QCoro task starts running at once, so the phone, title and text are all taken from the dialog
// before the first wait. Without a customer_phone in the record, phone stays empty and is passed
// on as such.
QCoro::Task<> ReceiptDialog::whatsapp(ReceiptDoc doc) {
    std::optional<QString> phone;
    if (isPresent(record_, "customer_phone")) phone = toText(record_, "customer_phone");
    const QString title = norix::tr(QStringLiteral("Send receipt on WhatsApp"));
    const QString text = doc.toText();
    co_await sendViaWhatsApp(this, text, title, phone);
}

}  // namespace norix
