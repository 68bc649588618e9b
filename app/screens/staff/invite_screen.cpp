/*
 * Draws the invitation form from an options object, sends what was entered and shows how the
 * invitation was delivered. Inputs write straight into state_, and the page is drawn from state_
 * and options_, so buildView() can replace the body whenever the role, the channels, the busy flag
 * or the error changes. send() copies the state into a request, waits for the reply, shows it in a
 * dialog and then pops the screen with true. A failed send returns to the same form with its
 * message above the button.
 */
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <exception>

#include "app/screens/staff/users_screen.h"
#include "app/services/app_theme.h"
#include "app/services/failure_text.h"
#include "app/services/lang.h"
#include "app/services/staff/users_api.h"
#include "app/services/tasks.h"
#include "app/services/whatsapp.h"
#include "app/widgets/busy_indicator.h"
#include "app/widgets/dialogs.h"
#include "app/widgets/navigator.h"
#include "app/widgets/page_scaffold.h"
#include "platform/registry.h"
#include "platform/url_launcher.h"

namespace norix {

namespace {

QString S(const char* text) {
    return QString::fromUtf8(text);
}

// Plain text format keeps names, links and error messages from being read as markup. The muted
// variant changes the palette rather than a style sheet.
QLabel* plain(QWidget* parent, const QString& key, const QString& text, bool muted = false) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(key);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (muted) {
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, AppTheme::muted());
        label->setPalette(p);
    }
    return label;
}

struct Channel {
    const char* key;
    const char* label;
};
constexpr Channel kChannels[] = {{"email", "E-mail"}, {"whatsapp", "WhatsApp"}};

// Takes the link by value: the coroutine keeps its own copy while it waits, whatever happens to
// the button that started it.
QCoro::Task<> openLink(QUrl url) {
    try {
        auto& launcher = platform::Registry::get<platform::UrlLauncher>();
        QCoro::Task<bool> opening = launcher.openExternal(url);
        co_await std::move(opening);
    } catch (const std::exception&) {
        // Nothing on this machine takes the link; the dialog stays as it was.
    }
}

}  // namespace

// The starting role has to be in state_ before the first buildView(), which uses it to select the
// row and to decide which extra fields appear.
InviteScreen::InviteScreen(Json options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)) {
    setObjectName(S("InviteScreen"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    initState();
    buildView();
}

InviteScreen::~InviteScreen() = default;

void InviteScreen::initState() {
    state_.role = startingRole(options_);
}

const Json& InviteScreen::roles() const {
    return listOf(options_, "roles");
}

// Returns a reference, so the case without a role needs an object that outlives the call; the
// static empty one serves scope() and the supplier check alike.
const Json& InviteScreen::roleDef() const {
    static const Json none = Json::object();
    return state_.role ? roleDefOf(options_, *state_.role) : none;
}

QString InviteScreen::scope() const {
    return roleScope(roleDef());
}

// The contains check keeps a channel from being listed twice. The rebuild is needed because the
// send button is enabled only while the list has an entry.
void InviteScreen::setChannel(const QString& key, bool on) {
    if (on) {
        if (!state_.channels.contains(key)) state_.channels.append(key);
    } else {
        state_.channels.removeAll(key);
    }
    buildView();
}

void InviteScreen::buildView() {
    QVBoxLayout* col = renewPageBody(this, column_, content_, S("invite-screen"));
    // The guard shows the new body when the function ends, after its children have been added. Qt
    // leaves a child hidden when it is added to a parent that is already visible, so a rebuild
    // would otherwise show nothing.
    struct ShowAtEnd {
        QWidget* view;
        ~ShowAtEnd() { view->show(); }
    } const showAtEnd{content_};
    auto* bar = new PageBar(content_, S("invite"), norix::tr(S("Invite someone")));
    col->addWidget(bar);

    auto* scroll = new QScrollArea(content_);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* inner = new QWidget(scroll);
    auto* form = new QVBoxLayout(inner);
    form->setContentsMargins(16, 12, 16, 16);
    form->setSpacing(6);
    scroll->setWidget(inner);
    col->addWidget(scroll, 1);

    form->addWidget(plain(inner, S("invite-note"),
                          norix::tr(S("They get a link to choose their own password. You decide "
                                      "the role; they cannot change it.")),
                          true));
    // The member pointer lets one lambda serve several text fields. textEdited fires for typing
    // only, and storing each edit in state_ is what carries the text over a rebuild. The label is
    // shown as given, without translation.
    auto text = [&](const QString& label, const QString& key, QString InviteScreenState::*value) {
        form->addWidget(plain(inner, key + S("-label"), label, true));
        auto* edit = new QLineEdit(state_.*value, inner);
        edit->setObjectName(key);
        connect(edit, &QLineEdit::textEdited, this,
                [this, value](const QString& typed) { state_.*value = typed; });
        form->addWidget(edit);
        return edit;
    };
    // These three labels are English in both languages.
    text(S("Name (optional)"), S("invite-name"), &InviteScreenState::name);
    text(S("E-mail"), S("invite-email"), &InviteScreenState::email);
    text(S("Phone (for WhatsApp)"), S("invite-phone"), &InviteScreenState::phone);

    form->addWidget(plain(inner, S("invite-send-by"), norix::tr(S("Send by")), true));
    auto* chips = new QHBoxLayout;
    for (const Channel& c : kChannels) {
        const QString key = S(c.key);
        auto* chip = new QPushButton(
            key == QLatin1String("email") ? S(c.label) : norix::tr(S(c.label)), inner);
        chip->setObjectName(S("invite-channel-") + key);
        chip->setCheckable(true);
        chip->setChecked(state_.channels.contains(key));
        // clicked passes the state after the click, so setChannel() gets the new value rather than
        // the one the chip was built with.
        connect(chip, &QPushButton::clicked, this, [this, key](bool on) { setChannel(key, on); });
        chips->addWidget(chip);
    }
    chips->addStretch(1);
    form->addLayout(chips);

    // Translates the label itself, so its callers pass the English text, whereas text() expects a
    // label that is ready to show.
    auto combo = [&](const QString& label, const QString& key) {
        form->addWidget(plain(inner, key + S("-label"), norix::tr(label), true));
        auto* box = new QComboBox(inner);
        box->setObjectName(key);
        form->addWidget(box);
        return box;
    };
    QComboBox* role = combo(S("Role"), S("invite-role"));
    for (const Json& def : roles()) {
        role->addItem(roleEntryLabel(def), toText(def, "key"));
        if (state_.role && toText(def, "key") == *state_.role)
            role->setCurrentIndex(role->count() - 1);
    }
    // activated fires on a user's choice only. The setCurrentIndex() calls made while filling the
    // box therefore do not start another rebuild.
    connect(role, &QComboBox::activated, this, [this, role](int i) {
        state_.role = role->itemData(i).toString();
        // The role decides whether the shop, region and supplier fields exist. Values entered for
        // an earlier role stay in state_ and are still passed to invitationBody(), together with
        // the new role's definition.
        buildView();
    });
    const QString sc = scope();
    auto idChoice = [&](const QString& label, const QString& key, const Json& list, bool withCode,
                        std::optional<qint64> InviteScreenState::*chosen) {
        QComboBox* box = combo(label, key);
        for (const Json& item : listOf(list)) {
            // An entry without a whole-number id is still listed but carries an invalid QVariant,
            // so choosing it clears the stored choice instead of storing a made-up id.
            const std::optional<qint64> id = wholeId(item, "id");
            QString shown = toText(item, "name");
            if (withCode) shown += S(" (") + toText(item, "code") + S(")");
            box->addItem(shown, id ? QVariant(*id) : QVariant());
        }
        // Qt selects the first entry of a box as it is filled. Index -1 undoes that, so the box
        // does not show a choice state_ does not hold; findData() also gives -1 when the stored id
        // is not in the list.
        box->setCurrentIndex(state_.*chosen ? box->findData(QVariant(*(state_.*chosen))) : -1);
        connect(box, &QComboBox::activated, this, [this, box, chosen](int i) {
            const QVariant v = box->itemData(i);
            state_.*chosen = v.isValid() ? std::optional<qint64>(v.toLongLong()) : std::nullopt;
        });
    };
    if (scopeIsShop(sc))
        idChoice(S("Shop they work in"), S("invite-shop"), field(options_, "branches"), false,
                 &InviteScreenState::branchId);
    else if (sc == QLatin1String("region"))
        text(norix::tr(S("Region they cover")), S("invite-region"), &InviteScreenState::region);
    // Checked apart from the scope, so a role can ask for a supplier in addition to a shop or a
    // region.
    if (roleNeedsSupplier(roleDef()))
        idChoice(S("Supplier they work for"), S("invite-supplier"), field(options_, "suppliers"),
                 true, &InviteScreenState::supplierId);

    if (state_.error) {
        QLabel* error = plain(inner, S("invite-error"), *state_.error);
        QPalette p = error->palette();
        p.setColor(QPalette::WindowText, QColor(0xFFF44336u));
        error->setPalette(p);
        form->addWidget(error);
    }
    // While busy the caption is empty and the indicator takes its place inside the button.
    auto* sendButton =
        new QPushButton(state_.busy ? QString() : norix::tr(S("Send invitation")), inner);
    sendButton->setObjectName(S("invite-send"));
    sendButton->setMinimumHeight(40);
    sendButton->setEnabled(!state_.busy && !state_.channels.isEmpty());
    if (state_.busy) {
        auto* l = new QHBoxLayout(sendButton);
        auto* busy = new BusyIndicator(sendButton);
        busy->setObjectName(S("invite-busy"));
        l->addWidget(busy, 0, Qt::AlignCenter);
    }
    connect(sendButton, &QPushButton::clicked, this,
            [this] { startDetached(send(), S("invite send")); });
    form->addWidget(sendButton);
    form->addStretch(1);
}

// Runs one invitation from the form to the closing of the screen. The busy flag spans both the
// request and the result dialog, so a second click cannot send the same invitation again while
// either is open.
QCoro::Task<> InviteScreen::send() {
    if (state_.busy || state_.channels.isEmpty()) co_return;
    auto alive = stillShown(this);
    state_.busy = true;
    state_.error.reset();
    // Redrawn before the wait, so the button is disabled and the message of an earlier attempt is
    // gone while the request runs.
    buildView();
    // Copied out of state_ before the wait: the text fields stay editable meanwhile, and an edit
    // made then changes the form but not this request.
    InvitationInput in;
    in.name = state_.name;
    in.email = state_.email;
    in.phone = state_.phone;
    in.role = state_.role;
    in.roleDef = roleDef();
    in.branchId = state_.branchId;
    in.region = state_.region;
    in.supplierId = state_.supplierId;
    in.channels = state_.channels;
    std::optional<Json> reply;
    try {
        QCoro::Task<Json> sending = UsersApi::invite(invitationBody(in));
        reply = co_await std::move(sending);
    } catch (const std::exception& e) {
        state_.error = failureText(e, norix::tr(S("No connection")));
    }
    if (!alive) co_return;
    // No reply means the request threw and the catch block has set the message. Clearing busy
    // before the rebuild gives the user an enabled button to try again with the same entries.
    if (!reply) {
        state_.busy = false;
        buildView();
        co_return;
    }
    QCoro::Task<> showing = showResult(*reply);
    co_await std::move(showing);
    if (!alive) co_return;
    state_.busy = false;
    Navigator* nav = Navigator::of(this);
    // Popping is right only while this screen is the current one; otherwise pop() would act on a
    // different screen. In that case the form is rebuilt with its button enabled again.
    if (nav && nav->currentScreen() == this) {
        nav->pop(true);
        co_return;
    }
    buildView();
}

// Owns its copy of the reply, because delivery is a reference into it and the coroutine waits for
// the dialog before it ends.
QCoro::Task<> InviteScreen::showResult(Json reply) {
    auto* dialog = new QDialog(this);
    dialog->setObjectName(S("invite-result"));
    dialog->setWindowTitle(norix::tr(S("Invitation")));
    auto* v = new QVBoxLayout(dialog);
    QLabel* title = plain(dialog, S("invite-result-title"), norix::tr(S("Invitation")));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    v->addWidget(title);
    const Json& delivery = objectOf(fieldAt(reply, {"invitation", "delivery"}));
    // One line for each channel the reply reports, not for each one ticked in the form. The
    // channel name becomes part of the element key: "email" gives "invite-line-email".
    for (auto it = delivery.begin(); it != delivery.end(); ++it) {
        const QString channel = QString::fromStdString(it.key());
        v->addWidget(plain(dialog, S("invite-line-") + channel, deliveryLine(channel, it.value())));
    }
    const QString link = toText(reply, "url");
    QLabel* linkLabel = plain(dialog, S("invite-link"), link, true);
    // Lets the link be marked and copied by hand as well as through the button.
    linkLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    v->addWidget(linkLabel);
    auto* buttons = new QHBoxLayout;
    auto* copy = new QPushButton(norix::tr(S("Copy link")), dialog);
    copy->setObjectName(S("invite-copy"));
    connect(copy, &QPushButton::clicked, dialog,
            [link] { QGuiApplication::clipboard()->setText(link); });
    buttons->addWidget(copy);
    // Only a web link goes to the launcher; any other scheme gets no button.
    if (const std::optional<QUrl> chat = webLinkOf(toText(reply, "whatsapp_url"))) {
        auto* chatButton = new QPushButton(norix::tr(S("Send on WhatsApp")), dialog);
        chatButton->setObjectName(S("invite-whatsapp"));
        const QUrl url = *chat;
        connect(chatButton, &QPushButton::clicked, dialog,
                [url] { startDetached(openLink(url), S("invitation chat link")); });
        buttons->addWidget(chatButton);
    }
    buttons->addStretch(1);
    auto* done = new QPushButton(norix::tr(S("Done")), dialog);
    done->setObjectName(S("invite-done"));
    connect(done, &QPushButton::clicked, dialog, &QDialog::accept);
    buttons->addWidget(done);
    v->addLayout(buttons);
    // The result code is ignored: closing the dialog by Done or in another way leads send() to the
    // same next step.
    QCoro::Task<int> waiting = awaitDialog(dialog);
    co_await std::move(waiting);
}

}  // namespace norix
