/*
 * Lists, opens and answers help requests through the /support/tickets endpoints. The three screens
 * keep what they show in state_ and redraw by rebuilding their body from it, while the input
 * fields write each edit back so that a rebuild does not lose it. The list pushes the other two as
 * routes and waits for their result: the form pops with the new request's id, which the list then
 * opens. Calls to the back-end are coroutines that take a stillShown() guard before they suspend
 * and test it before they touch the widget again.
 */
#include "app/screens/admin/support_screens.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>

#include "app/services/api_errors.h"
#include "app/services/api_service.h"
#include "app/services/app_theme.h"
#include "app/services/lang.h"
#include "app/services/readable_colours.h"
#include "app/services/tasks.h"
#include "app/widgets/busy_indicator.h"
#include "app/widgets/floating_clock.h"
#include "app/widgets/navigator.h"
#include "app/widgets/page_scaffold.h"
#include "app/widgets/toast.h"

namespace norix {

namespace {

// The format is fixed to plain text before the text goes in, because a QLabel otherwise guesses: a
// subject such as "<b>till</b>" would be drawn as markup instead of as typed.
QLabel* plain(QWidget* parent, const QString& key, const QString& text) {
    auto* l = new QLabel(parent);
    l->setObjectName(key);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setText(text);
    return l;
}

// "closed" and any status not listed fall through to the plain grey, the one colour not passed
// through readableTone().
QColor statusColour(const QString& status) {
    if (status == QLatin1String("open")) return readableTone(QColor(0xFF2196F3u));
    if (status == QLatin1String("pending")) return readableTone(QColor(0xFFFFB300u));
    if (status == QLatin1String("resolved")) return readableTone(QColor(0xFF4ECCA3u));
    return QColor(0xFF9E9E9Eu);
}

// Equal stretches above and below hold the widget at mid-height. Callers make this the last thing
// they add to the page, and as it returns void they can end with "return centred(...)".
void centred(QVBoxLayout* page, QWidget* w) {
    page->addStretch(1);
    page->addWidget(w, 0, Qt::AlignCenter);
    page->addStretch(1);
}

QWidget* spinner(QWidget* parent, const QString& key) {
    auto* busy = new BusyIndicator(parent);
    busy->setObjectName(key);
    busy->setColor(AppTheme::primary());
    return busy;
}

// A frame that works as one large button. Its plain labels ignore mouse events, which Qt then
// hands up to the card, so a tap on the text counts as well.
class TapCard : public QFrame {
  public:
    TapCard(QWidget* parent, std::function<void()> onTap)
        : QFrame(parent), onTap_(std::move(onTap)) {
        setCursor(Qt::PointingHandCursor);
    }

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // The release must land inside the card, so a press can be cancelled by dragging off it.
        // The base handler still runs on this card after onTap_(), so the callback must not delete
        // the card before it returns.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            onTap_();
        QFrame::mouseReleaseEvent(event);
    }

  private:
    std::function<void()> onTap_;
};

// The key is what the back-end is sent and what state_.category holds; the label is the English
// text handed to norix::tr() for display.
struct Category {
    const char* key;
    const char* label;
};
// The combo box lists these in this order. "technical" has to stay among the keys, as the form's
// state starts with it and looks it up here; without a match no entry would be selected.
const Category kCategories[] = {{"technical", "Something is not working"},
                                {"how_to", "How do I...?"},
                                {"billing", "Billing & plan"},
                                {"account", "Account & sign-in"},
                                {"feature_request", "Suggestion"},
                                {"other", "Other"}};

}  // namespace

// Only the four known words go through translation. Another status, say "on_hold", is shown
// exactly as it was sent.
QString statusWord(const QString& status) {
    for (const char* known : {"open", "pending", "resolved", "closed"})
        if (status == QLatin1String(known)) return norix::tr(status);
    return status;
}

// --- The list ---

SupportScreen::SupportScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(kKey);
    // Lets the screen itself take the keyboard focus, so that F5 reaches keyPressEvent() even when
    // no child widget has it.
    setFocusPolicy(Qt::StrongFocus);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    // The column must exist by now, since buildView() hands it to renewPageBody(). busy starts as
    // true, so this first draw shows the spinner and not the "ask for help" text.
    buildView();
    startDetached(load(), QStringLiteral("support list"));
}

void SupportScreen::keyPressEvent(QKeyEvent* event) {
    // Returning without the base call keeps F5 here; other keys go to QWidget's handler, which
    // lets them travel on to the parent.
    if (event->key() == Qt::Key_F5) {
        startDetached(load(), QStringLiteral("support list"));
        return;
    }
    QWidget::keyPressEvent(event);
}

// Draws the spinner, asks for the list and draws the outcome. It runs at start, on F5 and after a
// pushed screen closes, so several loads can be under way at once.
QCoro::Task<> SupportScreen::load() {
    // Numbers this load. If F5 starts a second one and the first answers last, the first no longer
    // holds the latest number and its answer is dropped below.
    const int generation = loads_.start();
    state_.busy = true;
    state_.error.reset();
    buildView();
    // Taken before the co_await because the screen can be closed while the request runs;
    // afterwards only this guard can tell whether "this" may still be used.
    auto alive = stillShown(this);
    std::optional<Json> answer;
    std::optional<QString> failure;
    try {
        answer =
            co_await ApiService::request(QStringLiteral("GET"), QStringLiteral("/support/tickets"));
    } catch (const ApiException& e) {
        // The text is only kept here, as the screen may be gone by now; it reaches state_ after
        // the check below.
        failure = e.message();
    } catch (const std::exception&) {
        // Not the empty list: the list is unknown.
        failure = norix::tr(QStringLiteral("No connection"));
    }
    // alive has to be tested first: loads_ is a member and must not be read once the screen is
    // gone. A superseded load leaves busy alone, since the newer one will clear it.
    if (!alive || !loads_.isLatest(generation)) co_return;
    // A failed load keeps the earlier rows in state_, but buildView() tests the error first and so
    // does not draw them.
    if (answer) state_.requests = listOf(*answer, "data");
    state_.error = failure;
    state_.busy = false;
    buildView();
}

// Shows one request and stays suspended until that screen is closed. With no Navigator around the
// list it does nothing.
QCoro::Task<> SupportScreen::openTicket(qint64 id) {
    Navigator* nav = Navigator::of(this);
    if (!nav) co_return;
    auto alive = stillShown(this);
    const Route route = nav->push(new TicketScreen(id));
    co_await route.result();
    // A reply or a close on that screen may have changed the status shown on the card, so the list
    // is fetched again.
    if (alive) co_await load();
}

// Opens the form, and if it comes back with an id goes straight on to that request's conversation.
QCoro::Task<> SupportScreen::newRequest() {
    Navigator* nav = Navigator::of(this);
    if (!nav) co_return;
    auto alive = stillShown(this);
    const Route route = nav->push(new NewTicketScreen());
    const QVariant id = co_await route.result();
    if (!alive) co_return;
    // Detached, so the list refreshes behind the conversation that opens next rather than delaying
    // it.
    startDetached(load(), QStringLiteral("support list"));
    // The form pops an invalid QVariant when the answer held no usable id; the refreshed list is
    // then all the user gets.
    if (id.isValid() && !id.isNull()) co_await openTicket(id.toLongLong());
}

// Rebuilds the whole page from state_. The bar comes first, so "New request" stays available while
// loading and after an error.
void SupportScreen::buildView() {
    QVBoxLayout* page = renewPageBody(this, column_, content_, QStringLiteral("support-body"));
    auto* bar = new PageBar(content_, QStringLiteral("support"),
                            norix::tr(QStringLiteral("Help & support")));
    auto* add = new QPushButton(norix::tr(QStringLiteral("New request")), bar);
    add->setObjectName(QStringLiteral("support-new"));
    add->setProperty(FloatingClockLayer::kKeepClear, true);
    connect(add, &QPushButton::clicked, this,
            [this] { startDetached(newRequest(), QStringLiteral("support new")); });
    bar->actions()->addWidget(add);
    page->addWidget(bar);

    // The order of these tests matters: busy comes before the error and the error before the empty
    // list, so that neither a running nor a failed load is shown as "no requests".
    if (state_.busy) return centred(page, spinner(content_, QStringLiteral("support-loading")));
    if (state_.error) {
        auto* l = plain(content_, QStringLiteral("support-error"), *state_.error);
        l->setAlignment(Qt::AlignCenter);
        return centred(page, l);
    }
    if (state_.requests.empty()) {
        auto* l = plain(content_, QStringLiteral("support-empty"),
                        norix::tr(QStringLiteral("Ask the NORIX team for help. We reply here, "
                                                 "and you get a notification.")));
        l->setAlignment(Qt::AlignCenter);
        return centred(page, l);
    }
    auto* scroll = new QScrollArea(content_);
    // Makes the inner widget follow the width of the view, so that long subjects wrap instead of
    // running out sideways.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* inner = new QWidget(scroll);
    auto* col = new QVBoxLayout(inner);
    col->setContentsMargins(16, 12, 16, 16);
    scroll->setWidget(inner);
    page->addWidget(scroll, 1);
    for (const Json& r : state_.requests) {
        // Captured by value in the tap handler, because r points into state_.requests, which the
        // next load replaces. A row without a whole id still gets its card, but tapping it does
        // nothing.
        const auto id = wholeId(r, "id");
        auto* card = new TapCard(inner, [this, id] {
            if (id) startDetached(openTicket(*id), QStringLiteral("support open"));
        });
        card->setObjectName(QStringLiteral("ticket-") + toText(r, "id"));
        card->setStyleSheet(
            QStringLiteral("background: %1; border-radius: 8px;").arg(AppTheme::panel().name()));
        auto* row = new QHBoxLayout(card);
        auto* texts = new QVBoxLayout();
        auto* subject = plain(card, QStringLiteral("ticket-subject"), toText(r, "subject"));
        QFont f = subject->font();
        f.setBold(true);
        subject->setFont(f);
        texts->addWidget(subject);
        auto* number = plain(card, QStringLiteral("ticket-number"), toText(r, "number"));
        number->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::muted().name()));
        texts->addWidget(number);
        row->addLayout(texts, 1);
        const QString status = toText(r, "status");
        auto* word = plain(card, QStringLiteral("ticket-status"), statusWord(status));
        word->setStyleSheet(QStringLiteral("color: %1;").arg(statusColour(status).name()));
        row->addWidget(word);
        col->addWidget(card);
    }
    // Takes up the spare height, so a few cards stay at the top instead of spreading over the
    // page.
    col->addStretch(1);
}

// --- A new request ---

NewTicketScreen::NewTicketScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(kKey);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    buildView();
}

// Checks the form, posts it and closes the screen with the new id. When that fails the form stays
// open with everything the user typed.
QCoro::Task<> NewTicketScreen::send() {
    // The button is disabled while sending, but a send already queued would still arrive here;
    // this stops it from creating a second request.
    if (state_.sending) co_return;
    const QString subject = state_.subject.trimmed();
    const QString body = state_.description.trimmed();
    // Lengths count after trimming: "  help  " leaves 4 characters and is refused, "help!" has 5
    // and passes.
    if (subject.isEmpty() || body.size() < 5) {
        toast(this, norix::tr(QStringLiteral("Write a subject and tell us what happened.")));
        co_return;
    }
    state_.sending = true;
    // Redraws with the button disabled. The fields are new widgets, filled again from state_.
    buildView();
    auto alive = stillShown(this);
    std::optional<Json> answer;
    std::optional<QString> failure;
    try {
        const Json sent = {{"subject", subject.toStdString()},
                           {"body", body.toStdString()},
                           {"category", state_.category.toStdString()}};
        answer = co_await ApiService::request(QStringLiteral("POST"),
                                              QStringLiteral("/support/tickets"), sent);
    } catch (const ApiException& e) {
        failure = e.message();
    } catch (const std::exception&) {
        // Not shown; the button comes back.
    }
    if (!alive) co_return;
    if (answer) {
        const auto id = wholeId(*answer, "id");
        // sending stays true on this path, as the screen is on its way out, and nothing here is
        // touched after pop(). Without a Navigator the code falls through and makes the form
        // usable again.
        if (Navigator* nav = Navigator::of(this)) {
            nav->pop(id ? QVariant(*id) : QVariant());
            co_return;
        }
    }
    state_.sending = false;
    buildView();
    if (failure) toast(this, *failure);
}

void NewTicketScreen::buildView() {
    QVBoxLayout* page =
        renewPageBody(this, column_, content_, QStringLiteral("new-ticket-body-page"));
    page->addWidget(new PageBar(content_, QStringLiteral("new-ticket"),
                                norix::tr(QStringLiteral("New request"))));
    auto* inner = new QWidget(content_);
    auto* col = new QVBoxLayout(inner);
    col->setContentsMargins(16, 12, 16, 16);
    page->addWidget(inner, 1);
    col->addWidget(new QLabel(norix::tr(QStringLiteral("What do you need help with?")), inner));
    auto* category = new QComboBox(inner);
    category->setObjectName(QStringLiteral("new-ticket-category"));
    for (const Category& c : kCategories)
        category->addItem(norix::tr(QString::fromLatin1(c.label)), QString::fromLatin1(c.key));
    // Selects the stored choice again after a rebuild. The activated signal fires only when the
    // user picks an entry, so this does not write back to state_.
    category->setCurrentIndex(category->findData(state_.category));
    connect(category, &QComboBox::activated, this, [this, category](int i) {
        state_.category = i < 0 ? QStringLiteral("other") : category->itemData(i).toString();
    });
    col->addWidget(category);
    auto* subject = new QLineEdit(inner);
    subject->setObjectName(QStringLiteral("new-ticket-subject"));
    subject->setPlaceholderText(norix::tr(QStringLiteral("Subject")));
    subject->setText(state_.subject);
    connect(subject, &QLineEdit::textEdited, this,
            [this](const QString& t) { state_.subject = t; });
    col->addWidget(subject);
    auto* body = new QPlainTextEdit(inner);
    body->setObjectName(QStringLiteral("new-ticket-body"));
    body->setPlaceholderText(norix::tr(QStringLiteral("Tell us what happened")));
    // textChanged also fires when code sets the text, so the field is filled before the signal is
    // connected. The subject field uses textEdited, which reports only the user's own edits.
    body->setPlainText(state_.description);
    // Room for six lines plus 16 pixels for the frame and margins: a line spacing of 20 gives 136.
    body->setFixedHeight(body->fontMetrics().lineSpacing() * 6 + 16);
    connect(body, &QPlainTextEdit::textChanged, this,
            [this, body] { state_.description = body->toPlainText(); });
    col->addWidget(body);
    auto* send = new QPushButton(norix::tr(QStringLiteral("Send request")), inner);
    send->setObjectName(QStringLiteral("new-ticket-send"));
    send->setEnabled(!state_.sending);
    // The local button hides the method of the same name, which is why the handler says
    // this->send().
    connect(send, &QPushButton::clicked, this,
            [this] { startDetached(this->send(), QStringLiteral("support send")); });
    col->addWidget(send);
    col->addStretch(1);
}

// --- One request ---

TicketScreen::TicketScreen(qint64 id, QWidget* parent) : QWidget(parent), id_(id) {
    setObjectName(kKey);
    setFocusPolicy(Qt::StrongFocus);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    buildView();
    startDetached(load(), QStringLiteral("support request"));
}

void TicketScreen::keyPressEvent(QKeyEvent* event) {
    // F5 loads only while no request is held, that is during the first load or after it failed.
    // Once the conversation is there, the key is passed on.
    if (event->key() == Qt::Key_F5 && !state_.request) {
        startDetached(load(), QStringLiteral("support request"));
        return;
    }
    QWidget::keyPressEvent(event);
}

// Works like SupportScreen::load(), with the same guard and load number, but for the single
// request id_.
QCoro::Task<> TicketScreen::load() {
    const int generation = loads_.start();
    state_.loading = true;
    state_.error.reset();
    buildView();
    auto alive = stillShown(this);
    std::optional<Json> answer;
    std::optional<QString> failure;
    try {
        answer = co_await ApiService::request(QStringLiteral("GET"),
                                              QStringLiteral("/support/tickets/%1").arg(id_));
    } catch (const ApiException& e) {
        failure = e.message();
    } catch (const std::exception&) {
        failure = norix::tr(QStringLiteral("No connection"));
    }
    if (!alive || !loads_.isLatest(generation)) co_return;
    // buildView() does not read this flag: it shows the spinner as long as there is neither a
    // request nor an error. Callers can see the flag through state().
    state_.loading = false;
    if (answer) state_.request = *answer;
    state_.error = failure;
    buildView();
}

// Posts the reply and redraws from the answer, so no separate load is needed to show the new
// message.
QCoro::Task<> TicketScreen::sendReply() {
    const QString text = state_.reply.trimmed();
    // A reply that is too short is ignored without a message: "ok" is sent, "k " trims to one
    // character and is not.
    if (state_.sending || text.size() < 2) co_return;
    state_.sending = true;
    buildView();
    auto alive = stillShown(this);
    std::optional<Json> answer;
    std::optional<QString> failure;
    try {
        const Json sent = {{"body", text.toStdString()}};
        answer = co_await ApiService::request(
            QStringLiteral("POST"), QStringLiteral("/support/tickets/%1/reply").arg(id_), sent);
    } catch (const ApiException& e) {
        failure = e.message();
    } catch (const std::exception&) {
    }
    if (!alive) co_return;
    state_.sending = false;
    // The answer takes the place of the whole request. The reply text is cleared only here, before
    // the rebuild, so after a failure it is still in the field to send again.
    if (answer) {
        state_.request = *answer;
        state_.reply.clear();
    }
    buildView();
    if (failure) toast(this, *failure);
}

// Asks the back-end to close the request and takes over its answer. Once the status in it is
// "closed", the rebuild leaves out both the close button and the reply field.
QCoro::Task<> TicketScreen::closeRequest() {
    auto alive = stillShown(this);
    std::optional<Json> answer;
    std::optional<QString> failure;
    try {
        answer = co_await ApiService::request(QStringLiteral("POST"),
                                              QStringLiteral("/support/tickets/%1/close").arg(id_));
    } catch (const ApiException& e) {
        failure = e.message();
    } catch (const std::exception&) {
    }
    if (!alive) co_return;
    if (answer) state_.request = *answer;
    buildView();
    if (failure) toast(this, *failure);
}

void TicketScreen::buildView() {
    QVBoxLayout* page = renewPageBody(this, column_, content_, QStringLiteral("ticket-body-page"));
    const QString number = state_.request ? toText(*state_.request, "number") : QString();
    auto* bar = new PageBar(content_, QStringLiteral("ticket"),
                            number.isEmpty() ? norix::tr(QStringLiteral("Request")) : number);
    // Everything but "closed" counts as open, so a "resolved" request can still be answered or
    // closed. Before the request has arrived this is false.
    const bool open =
        state_.request && toText(*state_.request, "status") != QLatin1String("closed");
    if (open) {
        auto* close = new QPushButton(norix::tr(QStringLiteral("Close request")), bar);
        close->setObjectName(QStringLiteral("ticket-close"));
        close->setFlat(true);
        close->setProperty(FloatingClockLayer::kKeepClear, true);
        connect(close, &QPushButton::clicked, this,
                [this] { startDetached(closeRequest(), QStringLiteral("support close")); });
        bar->actions()->addWidget(close);
    }
    page->addWidget(bar);
    // Tested before the missing request, because a failed first load leaves the request empty too
    // and would otherwise show the spinner for good.
    if (state_.error) {
        auto* l = plain(content_, QStringLiteral("ticket-error"), *state_.error);
        l->setAlignment(Qt::AlignCenter);
        return centred(page, l);
    }
    if (!state_.request) return centred(page, spinner(content_, QStringLiteral("ticket-loading")));

    auto* scroll = new QScrollArea(content_);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* inner = new QWidget(scroll);
    auto* col = new QVBoxLayout(inner);
    col->setContentsMargins(16, 12, 16, 16);
    scroll->setWidget(inner);
    page->addWidget(scroll, 1);
    auto* heading =
        plain(inner, QStringLiteral("ticket-heading"), toText(*state_.request, "subject"));
    QFont f = heading->font();
    f.setBold(true);
    heading->setFont(f);
    col->addWidget(heading);
    int n = 0;
    QColor tint(0xFF2196F3u);
    // Set separately because QColor's constructor from a number ignores the alpha byte. 30 of 255
    // is about 12 percent, a light wash over the background.
    tint.setAlpha(30);
    for (const Json& m : listOf(*state_.request, "messages")) {
        // Numbers the messages from 0 in the order received. The key is also the selector in the
        // card's style, so it must differ from card to card.
        const QString key = QStringLiteral("ticket-message-%1").arg(n++);
        auto* card = new QFrame(inner);
        card->setObjectName(key);
        const bool mine = toText(m, "from") == QLatin1String("you");
        // The "#key" selector limits the background to the card itself; without it the labels
        // inside would paint the see-through tint a second time. HexArgb keeps the alpha, giving
        // "#1e2196f3", where name() alone would drop it.
        card->setStyleSheet(
            QStringLiteral("#%1 { background: %2; border-radius: 8px; }")
                .arg(key, mine ? AppTheme::panel().name() : tint.name(QColor::HexArgb)));
        auto* c = new QVBoxLayout(card);
        auto* name = plain(card, key + QStringLiteral("-name"), toText(m, "name"));
        name->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::muted().name()));
        c->addWidget(name);
        c->addWidget(plain(card, key + QStringLiteral("-body"), toText(m, "body")));
        col->addWidget(card);
    }
    col->addStretch(1);
    // A closed request ends here and can only be read.
    if (!open) return;
    auto* replyRow = new QHBoxLayout();
    auto* reply = new QPlainTextEdit(content_);
    reply->setObjectName(QStringLiteral("ticket-reply"));
    reply->setPlaceholderText(norix::tr(QStringLiteral("Write a reply...")));
    // Filled before the connection below, as in the new request form, so that restoring the text
    // does not count as an edit.
    reply->setPlainText(state_.reply);
    reply->setFixedHeight(reply->fontMetrics().lineSpacing() * 4 + 16);
    connect(reply, &QPlainTextEdit::textChanged, this,
            [this, reply] { state_.reply = reply->toPlainText(); });
    replyRow->addWidget(reply, 1);
    auto* send = new QToolButton(content_);
    send->setObjectName(QStringLiteral("ticket-send"));
    send->setText(QStringLiteral("\u27A4"));
    send->setEnabled(!state_.sending);
    connect(send, &QToolButton::clicked, this,
            [this] { startDetached(sendReply(), QStringLiteral("support reply")); });
    replyRow->addWidget(send);
    replyRow->setContentsMargins(16, 4, 16, 12);
    // The row goes on the page and not into the scroll area, so the reply field stays in view
    // below a long conversation.
    page->addLayout(replyRow);
}

}  // namespace norix
