/*
 * Shows one charge and asks the server for its status at each tick of a timer until it is no
 * longer pending. check starts a poll, poll merges the answer into c_, and refresh redraws the
 * widgets from c_ and error_. A generation number ties each answer to the check that asked for it,
 * so one that comes after the time limit is dropped. run opens the dialog and gives its caller the
 * last known status, which may still be pending.
 */
#include "app/screens/selling/lipa_namba_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <optional>

#include "app/screens/selling/till_colours.h"
#include "app/services/api_service.h"
#include "app/services/formats.h"
#include "app/services/lang.h"
#include "app/services/tasks.h"
#include "app/services/whatsapp.h"
#include "app/widgets/busy_indicator.h"
#include "app/widgets/dialogs.h"
#include "app/widgets/icons.h"
#include "app/widgets/whatsapp_send.h"
#include "platform/registry.h"
#include "platform/url_launcher.h"

namespace norix {

namespace {
// Plain text keeps codes and server values from being read as markup, and word wrap lets the
// longer messages fit the dialog's width.
QLabel* keyed(const char* key, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(key));
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    return l;
}
}  // namespace

LipaNambaDialog::LipaNambaDialog(LipaCharge charge, std::chrono::milliseconds interval,
                                 QWidget* parent)
    : QDialog(parent), c_(std::move(charge)) {
    setObjectName(QStringLiteral("lipa-dialog"));
    auto* column = new QVBoxLayout(this);
    setMinimumWidth(380);
    title_ = keyed("lipa-title", this);
    QFont titleFont = title_->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
    title_->setFont(titleFont);
    amount_ = keyed("lipa-amount", this);
    amount_->setAlignment(Qt::AlignCenter);
    QFont amountFont = amount_->font();
    amountFont.setBold(true);
    amountFont.setPointSizeF(amountFont.pointSizeF() * 2.2);
    amount_->setFont(amountFont);
    codeCaption_ = keyed("pay-code-label", this);
    codeCaption_->setText(norix::tr("Pay code"));
    codeCaption_->setAlignment(Qt::AlignCenter);
    code_ = keyed("pay-code", this);
    // Lets the pay code be selected with the mouse and copied.
    code_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    code_->setAlignment(Qt::AlignCenter);
    QFont codeFont = code_->font();
    codeFont.setBold(true);
    codeFont.setLetterSpacing(QFont::AbsoluteSpacing, 3);
    codeFont.setPointSizeF(codeFont.pointSizeF() * 1.6);
    code_->setFont(codeFont);
    info_ = keyed("lipa-outcome", this);
    // Both link buttons sit in one widget, so refresh can hide them together when there is no link
    // or the wait is over.
    linkRow_ = new QWidget(this);
    auto* links = new QHBoxLayout(linkRow_);
    links->setContentsMargins(0, 0, 0, 0);
    auto* open = new QPushButton(icon(QStringLiteral("open_in_new"), 18, AppTheme::onPrimary()),
                                 norix::tr("Open pay link"), linkRow_);
    open->setObjectName(QStringLiteral("lipa-open-link"));
    auto* send = new QPushButton(icon(QStringLiteral("chat"), 18, AppTheme::onPrimary()),
                                 norix::tr("Send link on WhatsApp"), linkRow_);
    send->setObjectName(QStringLiteral("lipa-send-link"));
    links->addWidget(open);
    links->addWidget(send);
    connect(open, &QPushButton::clicked, this,
            [this] { startDetached(openLink(), QStringLiteral("Lipa Namba pay link")); });
    connect(send, &QPushButton::clicked, this,
            [this] { startDetached(sendLink(), QStringLiteral("Lipa Namba link by chat")); });
    auto* progress = new BusyIndicator(this);
    progress->setObjectName(QStringLiteral("lipa-progress"));
    progress->setFixedSize(28, 28);
    progress_ = progress;
    errorLabel_ = keyed("lipa-error", this);
    errorLabel_->setStyleSheet(QStringLiteral("color: %1;").arg(till::warning().name()));
    warning_ = keyed("lipa-warning", this);
    warning_->setStyleSheet(
        QStringLiteral("color: %1; font-weight: bold;").arg(till::warning().name()));
    checkNow_ = new QPushButton(norix::tr("Check now"), this);
    checkNow_->setObjectName(QStringLiteral("lipa-check"));
    close_ = new QPushButton(this);
    close_->setObjectName(QStringLiteral("lipa-close"));
    // The order of this list is the order on screen, from top to bottom. The casts are there
    // because the braces need one common pointer type.
    for (QWidget* w : {static_cast<QWidget*>(title_), static_cast<QWidget*>(amount_),
                       static_cast<QWidget*>(codeCaption_), static_cast<QWidget*>(code_),
                       static_cast<QWidget*>(info_), linkRow_, progress_,
                       static_cast<QWidget*>(errorLabel_), static_cast<QWidget*>(warning_),
                       static_cast<QWidget*>(checkNow_), static_cast<QWidget*>(close_)})
        column->addWidget(w);
    column->setAlignment(progress_, Qt::AlignHCenter);
    // Enter, the end of a code scanned meanwhile, presses nothing here.
    for (QPushButton* b : {open, send, checkNow_, close_}) b->setAutoDefault(false);
    connect(checkNow_, &QPushButton::clicked, this, &LipaNambaDialog::check);
    connect(close_, &QPushButton::clicked, this, &QDialog::accept);
    timer_ = new QTimer(this);
    timer_->setInterval(interval);
    connect(timer_, &QTimer::timeout, this, &LipaNambaDialog::check);
    // The first poll comes one interval after opening. Until then refresh shows the charge as the
    // caller passed it in.
    timer_->start();
    refresh();
}

// Waits for the dialog and returns the charge's status. The caller must handle "pending" too,
// since the dialog can be closed while the payment is still open.
QCoro::Task<QString> LipaNambaDialog::run(QWidget* parent, LipaCharge charge,
                                          std::chrono::milliseconds interval) {
    auto* dialog = new LipaNambaDialog(std::move(charge), interval, parent);
    QString status = QStringLiteral("pending");
    // Copies the status out of the dialog while it still exists, so nothing reads the dialog after
    // the wait. The reference to status holds because this coroutine's frame lives across the
    // await.
    auto read = [dialog, &status](int) { status = dialog->status(); };
    co_await awaitDialog(dialog, read);
    co_return status;
}

// Closing goes through the buttons, which give the status; Escape and a click
// outside do nothing.
void LipaNambaDialog::reject() {}

// A charge without a status counts as pending, so polling goes on and nothing is taken as paid.
QString LipaNambaDialog::status() const {
    const QString s = toText(c_, "status");
    return s.isEmpty() ? QStringLiteral("pending") : s;
}

// Both the timer and "Check now" come here. While one poll is out further calls return at once, so
// ticks don't pile up on a slow connection.
void LipaNambaDialog::check() {
    if (checking_ || status() != QLatin1String("pending")) return;
    checking_ = true;
    // Says which check an answer belongs to. If check 4 stalls, the limit below moves the number
    // to 5, the late answer for 4 no longer matches, and the next check runs as 6.
    const quint64 generation = ++generation_;
    QPointer<LipaNambaDialog> self(this);
    QTimer::singleShot(kPollLimit, this, [self, generation] {
        // Acts only if this very check is still waiting. When it has finished, or a newer one has
        // begun, the shot does nothing.
        if (self && self->checking_ && self->generation_ == generation) {
            // The stalled answer is dropped when it comes.
            ++self->generation_;
            self->pollFailed();
        }
    });
    startDetached(poll(generation), QStringLiteral("Lipa Namba status"));
}

// Every failure to get an answer ends in pollFailed, whether the request threw or the answer was
// no object.
QCoro::Task<> LipaNambaDialog::poll(quint64 generation) {
    QPointer<LipaNambaDialog> self(this);
    std::optional<Json> answer;
    try {
        answer = co_await ApiService::getChargeStatus(QString::number(toInt(c_, "id")));
    } catch (const std::exception&) {
    }
    // self is tested first, because generation_ belongs to a dialog that may be gone after the
    // await. A mismatch leaves checking_ alone, since it may by now belong to a newer check.
    if (!self || generation_ != generation) co_return;
    if (!answer || !answer->is_object()) {
        pollFailed();
        co_return;
    }
    // Merged key by key and not replaced, so what the answer leaves out, such as "pay_code" or
    // "amount", keeps its earlier value.
    for (auto it = answer->begin(); it != answer->end(); ++it) c_[it.key()] = it.value();
    checking_ = false;
    // Once the charge is settled there is nothing left to ask, and check refuses to start as well.
    if (status() != QLatin1String("pending")) timer_->stop();
    refresh();
}

// Clearing checking_ is what lets the next tick try again. The timer is left running and the
// status unchanged, so a failed check is never shown as a failed payment.
void LipaNambaDialog::pollFailed() {
    checking_ = false;
    error_ = norix::tr("Could not check. Trying again.");
    refresh();
}

// Sets the text and visibility of everything that depends on the charge, so it can run after any
// change to c_ or error_ without knowing what changed.
void LipaNambaDialog::refresh() {
    const QString s = status();
    const bool paid = s == QLatin1String("confirmed");
    const bool failed = s == QLatin1String("failed");
    // Only "confirmed" shows as paid. Whatever is neither that nor "failed" is drawn as waiting,
    // with the warning about the goods.
    const bool pending = !paid && !failed;
    title_->setText(paid     ? norix::tr("Paid")
                    : failed ? norix::tr("Not paid")
                             : norix::tr("Waiting for payment"));
    title_->setStyleSheet(paid     ? QStringLiteral("color: %1;").arg(till::success().name())
                          : failed ? QStringLiteral("color: %1;").arg(till::danger().name())
                                   : QString());
    amount_->setText(tsh(field(c_, "amount")));
    const QString code = toText(c_, "pay_code");
    // Caption and code hide together when there is no code to give or the wait is over.
    code_->setVisible(pending && !code.isEmpty());
    codeCaption_->setVisible(pending && !code.isEmpty());
    code_->setText(code);
    if (paid)
        info_->setText(norix::tr("The provider confirmed this payment."));
    else if (failed)
        info_->setText(
            norix::tr("The payment was cancelled or refused. Take another kind of payment, or void "
                      "this sale."));
    else if (toText(c_, "provider") == QLatin1String("azampay"))
        info_->setText(norix::tr(
            "A payment request was sent to the customer's phone. Ask them to approve it."));
    else
        info_->setText(norix::tr("Ask the customer to pay with this code, or open the link."));
    linkRow_->setVisible(pending && !toText(c_, "pay_url").isEmpty());
    progress_->setVisible(pending);
    errorLabel_->setVisible(pending && !error_.isEmpty());
    errorLabel_->setText(error_);
    warning_->setVisible(pending);
    warning_->setText(norix::tr("Do not hand over the goods until this says Paid."));
    checkNow_->setVisible(pending);
    // The label tells the user that closing early does not end the payment, only this view of it.
    close_->setText(pending ? norix::tr("Close and keep waiting") : norix::tr("Done"));
}

}  // namespace norix

namespace norix {

QCoro::Task<> LipaNambaDialog::openLink() {
    // The link comes from the back-end: only a web address is handed on.
    const std::optional<QUrl> url = webLinkOf(toText(c_, "pay_url"));
    // webLinkOf gives nothing for text it doesn't accept as a web link, and then nothing is
    // opened.
    if (!url) co_return;
    // If no browser can be opened the dialog stays as it is, and the code and the other buttons
    // can still be used.
    try {
        co_await platform::Registry::get<platform::UrlLauncher>().openExternal(*url);
    } catch (const std::exception&) {
    }
}

QCoro::Task<> LipaNambaDialog::sendLink() {
    const QString phone = toText(c_, "phone");
    // Left unset when the charge has no phone, so that an empty text isn't passed on as a number.
    std::optional<QString> number;
    if (!phone.isEmpty()) number = phone;
    const QString text = norix::tr("Please pay") + QLatin1Char(' ') + tsh(field(c_, "amount")) +
                         QStringLiteral(": ") + toText(c_, "pay_url");
    co_await openWhatsApp(this, number, text);
}

}  // namespace norix
