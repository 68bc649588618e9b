/*
 * Shows the form that adds a user account or edits an existing one, and sends it to the server.
 * initState fills state_ from the record and the options, buildView draws the widgets from state_,
 * and the widgets write edits straight back, so a rebuild loses nothing typed. Choosing a role
 * rebuilds the form, because the role decides which place fields and permission ticks are shown.
 * save turns state_ into a request through saveBody, then either leaves the page or rebuilds it
 * with the error.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>

#include "app/screens/staff/users_screen.h"
#include "app/services/api_service.h"
#include "app/services/app_theme.h"
#include "app/services/failure_text.h"
#include "app/services/lang.h"
#include "app/services/session.h"
#include "app/services/staff/users_api.h"
#include "app/services/tasks.h"
#include "app/widgets/busy_indicator.h"
#include "app/widgets/navigator.h"
#include "app/widgets/page_scaffold.h"

namespace norix {

namespace {

QString S(const char* text) {
    return QString::fromUtf8(text);
}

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

}  // namespace

UserFormScreen::UserFormScreen(Json options, std::optional<Json> record, QWidget* parent)
    : QWidget(parent), options_(std::move(options)), record_(std::move(record)) {
    setObjectName(S("UserFormScreen"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    initState();
    buildView();
}

UserFormScreen::~UserFormScreen() = default;

// True only when editing one's own account; a new account, or a missing id on either side, counts
// as someone else's. When true, the form leaves out the role, Active and permission controls, and
// saveBody sends the recorded active flag.
bool UserFormScreen::self() const {
    if (!record_) return false;
    const std::optional<qint64> mine = wholeId(Session::user().value(), "id");
    const std::optional<qint64> theirs = userId(*record_);
    return mine && theirs && *mine == *theirs;
}

const Json& UserFormScreen::roles() const {
    return listOf(options_, "roles");
}

const Json& UserFormScreen::roleDef() const {
    // Static because the method returns a reference: an empty object local to the call would be
    // gone when the caller reads it.
    static const Json none = Json::object();
    return state_.role ? roleDefOf(options_, *state_.role) : none;
}

QString UserFormScreen::scope() const {
    return roleScope(roleDef());
}

bool UserFormScreen::needsSupplier() const {
    return roleNeedsSupplier(roleDef());
}

QStringList UserFormScreen::defaultsFor(const QString& role) const {
    return roleDefaults(options_, role);
}

// True when the account being edited still has its recorded role and the options do not offer that
// role. A record with role "owner" and options listing just "cashier" gives true, until chooseRole
// sets "cashier". While it is true, saveBody hands the record over as recordedPlaces.
bool UserFormScreen::keepsRecordedRole() const {
    if (!record_ || !state_.role) return false;
    const Json& recorded = field(*record_, "role");
    return recorded.is_string() && toText(recorded) == *state_.role &&
           !isOffered(options_, *state_.role);
}

// Also decides what is sent: where this is false, saveBody leaves the permissions unset, so ticks
// that were not shown are not saved.
bool UserFormScreen::showsPermissions() const {
    return !self() && !listOf(options_, "catalogue").empty() && !needsSupplier();
}

void UserFormScreen::initState() {
    if (record_) {
        const Json& r = *record_;
        state_.supplierId = wholeId(r, "supplier_id");
        state_.name = toText(r, "name");
        state_.email = toText(r, "email");
        state_.phone = toText(r, "phone");
        state_.region = toText(r, "region");
        if (isPresent(r, "role")) state_.role = toText(r, "role");
        state_.branchId = wholeId(r, "branch_id");
        state_.active = userIsActive(r);
    }
    // A recorded role stays even when the options do not offer it (the
    // owner's own, a retired one): only an account without a role starts at
    // the usual one.
    if (!state_.role) state_.role = startingRole(options_);
    // Remembered because state_.ticks looks the same either way: with a list in the record the
    // ticks are the person's recorded rights, without one they are the role's defaults. An empty
    // list still counts as a list and gives no ticks.
    recordHasPermissions_ = record_ && field(*record_, "effective_permissions").is_array();
    if (recordHasPermissions_)
        state_.ticks = distinctTexts(field(*record_, "effective_permissions"));
    else if (state_.role)
        state_.ticks = defaultsFor(*state_.role);
}

// Replaces the ticks with the new role's defaults, dropping single changes made before.
// ticksTouched makes saveBody send them even for a record that came without its list. The rebuild
// is needed since the shop, region, supplier and permission sections depend on the role.
void UserFormScreen::chooseRole(const QString& role) {
    state_.role = role;
    state_.ticks = defaultsFor(role);
    state_.ticksTouched = true;
    buildView();
}

void UserFormScreen::setTick(const QString& key, bool on) {
    state_.ticksTouched = true;
    if (on) {
        if (!state_.ticks.contains(key)) state_.ticks.append(key);
    } else {
        state_.ticks.removeAll(key);
    }
}

Json UserFormScreen::saveBody() const {
    UserSaveInput in;
    in.name = state_.name;
    in.email = state_.email;
    in.phone = state_.phone;
    in.role = state_.role;
    in.roleDef = roleDef();
    in.branchId = state_.branchId;
    in.region = state_.region;
    in.supplierId = state_.supplierId;
    if (keepsRecordedRole()) in.recordedPlaces = *record_;
    // A new account starts active. One's own account has no Active box, so the recorded value is
    // sent; for others the box decides.
    in.active = !record_ ? true : self() ? userIsActive(*record_) : state_.active;
    in.password = state_.password;
    in.pin = state_.pin;
    // A record without its permissions list keeps the person's rights unless
    // a role was chosen or a tick changed: fixing a name takes nothing away.
    const bool ticksKnown = !record_ || recordHasPermissions_ || state_.ticksTouched;
    // For example, a record without the list where just the phone was changed fails all three
    // conditions, and permissions stay unset. One press of a tick sets ticksTouched, and then the
    // whole set is sent, not the single change.
    if (showsPermissions() && ticksKnown) in.permissions = state_.ticks;
    return userSaveBody(in);
}

void UserFormScreen::buildView() {
    QVBoxLayout* col = renewPageBody(this, column_, content_, S("user-form"));
    // The destructor runs when buildView ends, after the last widget is added, so the new body
    // shows complete.
    struct ShowAtEnd {
        QWidget* view;
        ~ShowAtEnd() { view->show(); }
    } const showAtEnd{content_};
    auto* bar = new PageBar(content_, S("user-form"),
                            norix::tr(editing() ? S("Edit user") : S("Add user")));
    bar->setBusy([this] { return state_.busy; });
    col->addWidget(bar);

    auto* scroll = new QScrollArea(content_);
    scroll->setObjectName(S("user-form-scroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* inner = new QWidget(scroll);
    auto* form = new QVBoxLayout(inner);
    form->setContentsMargins(16, 12, 16, 16);
    form->setSpacing(6);
    scroll->setWidget(inner);
    col->addWidget(scroll, 1);

    // Makes a label and an edit bound to one member of state_. The pointer to member is copied
    // into the handler, which runs long after this lambda has gone. textEdited fires for the
    // user's typing, not for setText.
    auto text = [&](const QString& label, const QString& key, QString UserFormScreenState::*value,
                    bool secret = false) {
        form->addWidget(plain(inner, key + S("-label"), norix::tr(label), true));
        auto* edit = new QLineEdit(state_.*value, inner);
        edit->setObjectName(key);
        if (secret) edit->setEchoMode(QLineEdit::Password);
        connect(edit, &QLineEdit::textEdited, this,
                [this, value](const QString& typed) { state_.*value = typed; });
        form->addWidget(edit);
        return edit;
    };
    auto combo = [&](const QString& label, const QString& key) {
        form->addWidget(plain(inner, key + S("-label"), norix::tr(label), true));
        auto* box = new QComboBox(inner);
        box->setObjectName(key);
        form->addWidget(box);
        return box;
    };

    text(S("Name"), S("user-name"), &UserFormScreenState::name);
    text(S("Email (they sign in with this)"), S("user-email"), &UserFormScreenState::email);
    QLineEdit* phone = text(S("Phone"), S("user-phone"), &UserFormScreenState::phone);
    phone->setPlaceholderText(S("0712 345 678"));
    text(
        editing() ? S("New password (leave empty to keep)") : S("Password (at least 8 characters)"),
        S("user-password"), &UserFormScreenState::password, true);

    if (!self()) {
        QComboBox* role = combo(S("Role"), S("user-role"));
        for (const Json& def : roles()) {
            role->addItem(roleEntryLabel(def), toText(def, "key"));
            if (state_.role && toText(def, "key") == *state_.role)
                role->setCurrentIndex(role->count() - 1);
        }
        // QComboBox selects its first item by itself once one is added. Without this reset, an
        // unset or unoffered role would look like the first role in the list while state_.role
        // said something else.
        if (!state_.role || !isOffered(options_, *state_.role)) role->setCurrentIndex(-1);
        // activated fires for a choice by the user, not for setCurrentIndex, so the calls above
        // cannot start chooseRole and a further rebuild. It also fires when the same role is
        // picked again, which resets the ticks.
        connect(role, &QComboBox::activated, this,
                [this, role](int i) { chooseRole(role->itemData(i).toString()); });
    }
    const QString sc = scope();
    if (scopeIsShop(sc)) {
        QComboBox* shop = combo(S("Shop they work in"), S("user-shop"));
        for (const Json& b : listOf(options_, "branches")) {
            const std::optional<qint64> id = wholeId(b, "id");
            // An entry without a whole id is listed with an invalid QVariant; choosing it clears
            // branchId in the handler below.
            shop->addItem(toText(b, "name"), id ? QVariant(*id) : QVariant());
            if (id && state_.branchId == id) shop->setCurrentIndex(shop->count() - 1);
        }
        // A shop that is unset or not in the list must show as no selection, but state_.branchId
        // is kept. With 7 recorded and only 3 and 5 listed the box is blank, yet 7 goes into the
        // save input until another shop is picked. The supplier box below follows the same rule.
        if (!state_.branchId || shop->findData(QVariant(*state_.branchId)) < 0)
            shop->setCurrentIndex(-1);
        connect(shop, &QComboBox::activated, this, [this, shop](int i) {
            const QVariant v = shop->itemData(i);
            state_.branchId = v.isValid() ? std::optional<qint64>(v.toLongLong()) : std::nullopt;
        });
    } else if (sc == QLatin1String("region")) {
        text(S("Region they cover"), S("user-region"), &UserFormScreenState::region);
    }
    if (needsSupplier()) {
        QComboBox* supplier = combo(S("Supplier they work for"), S("user-supplier"));
        for (const Json& s : listOf(options_, "suppliers")) {
            const std::optional<qint64> id = wholeId(s, "id");
            supplier->addItem(toText(s, "name") + S(" (") + toText(s, "code") + S(")"),
                              id ? QVariant(*id) : QVariant());
            if (id && state_.supplierId == id) supplier->setCurrentIndex(supplier->count() - 1);
        }
        if (!state_.supplierId || supplier->findData(QVariant(*state_.supplierId)) < 0)
            supplier->setCurrentIndex(-1);
        connect(supplier, &QComboBox::activated, this, [this, supplier](int i) {
            const QVariant v = supplier->itemData(i);
            state_.supplierId = v.isValid() ? std::optional<qint64>(v.toLongLong()) : std::nullopt;
        });
        QLabel* help = plain(inner, S("user-supplier-help"),
                             norix::tr(S("A supplier account only sees the supplier portal: the "
                                         "orders, bills and payments of this supplier.")),
                             true);
        form->addWidget(help);
    }
    // The approval PIN is a secret like the password.
    QLineEdit* pin = text(S("Approval PIN, 4 to 6 digits (optional)"), S("user-pin"),
                          &UserFormScreenState::pin, true);
    pin->setMaxLength(6);
    // setInputMethodHints replaces the hints as a whole, including those set by the password echo
    // mode, so ImhHiddenText is named again beside the digits hint.
    pin->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhHiddenText);
    form->addWidget(plain(inner, S("user-pin-help"),
                          norix::tr(S("For people who approve discounts and voids")), true));

    if (editing() && !self()) {
        auto* active = new QCheckBox(norix::tr(S("Active (can sign in)")), inner);
        active->setObjectName(S("user-active"));
        active->setChecked(state_.active);
        connect(active, &QCheckBox::toggled, this, [this](bool on) { state_.active = on; });
        form->addWidget(active);
    }

    if (showsPermissions()) {
        auto* toggle = new QToolButton(inner);
        toggle->setObjectName(S("user-permissions"));
        toggle->setCheckable(true);
        toggle->setChecked(state_.panelOpen);
        toggle->setToolButtonStyle(Qt::ToolButtonTextOnly);
        toggle->setArrowType(state_.panelOpen ? Qt::DownArrow : Qt::RightArrow);
        toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        toggle->setText(norix::tr(S("Fine-tune permissions")));
        form->addWidget(toggle);
        form->addWidget(plain(inner, S("user-permissions-note"),
                              norix::tr(S("Untick to take a right away from this person, or tick "
                                          "to give one more. Changing the role resets the ticks "
                                          "to that role.")),
                              true));
        auto* panel = new QWidget(inner);
        panel->setObjectName(S("user-permissions-panel"));
        auto* pc = new QVBoxLayout(panel);
        pc->setContentsMargins(8, 0, 0, 0);
        pc->setSpacing(2);
        // The boxes cover just the keys in the catalogue. A key in state_.ticks without a box here
        // stays in the set and is sent with it, since setTick touches one key at a time.
        for (const Json& group : listOf(options_, "catalogue")) {
            QLabel* heading =
                plain(panel, S("perm-group"), norix::tr(toText(group, "label")).toUpper(), true);
            QFont f = heading->font();
            f.setLetterSpacing(QFont::PercentageSpacing, 110);
            f.setPointSizeF(f.pointSizeF() * 0.85);
            heading->setFont(f);
            pc->addWidget(heading);
            for (const Json& entry : listOf(group, "permissions")) {
                const QString key = toText(entry, "key");
                auto* rowBox = new QWidget(panel);
                auto* row = new QHBoxLayout(rowBox);
                row->setContentsMargins(0, 0, 0, 0);
                auto* tick = new QCheckBox(norix::tr(toText(entry, "label")), rowBox);
                tick->setObjectName(S("perm-") + key);
                // Must come before the connect: toggled would otherwise fire for each preset tick,
                // and setTick would mark the ticks as touched, making saveBody send permissions
                // nobody changed.
                tick->setChecked(state_.ticks.contains(key));
                // A tick changes the set only: the form is not rebuilt.
                connect(tick, &QCheckBox::toggled, this,
                        [this, key](bool on) { setTick(key, on); });
                row->addWidget(tick, 1);
                row->addWidget(plain(rowBox, S("perm-action"),
                                     norix::tr(toText(entry, "action").toUpper()), true));
                pc->addWidget(rowBox);
            }
        }
        panel->setVisible(state_.panelOpen);
        form->addWidget(panel);
        // Opens the panel in place, without a rebuild; panelOpen keeps the choice for the next
        // one, such as after a role change.
        connect(toggle, &QToolButton::toggled, this, [this, toggle, panel](bool open) {
            state_.panelOpen = open;
            toggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
            panel->setVisible(open);
        });
    }

    if (state_.error) {
        QLabel* error = plain(inner, S("user-form-error"), *state_.error);
        QPalette p = error->palette();
        p.setColor(QPalette::WindowText, QColor(0xFFF44336u));
        error->setPalette(p);
        form->addWidget(error);
    }
    auto* save = new QPushButton(inner);
    save->setObjectName(S("user-save"));
    save->setText(state_.busy ? QString() : norix::tr(S("Save")));
    save->setEnabled(!state_.busy);
    save->setMinimumHeight(40);
    if (state_.busy) {
        auto* busy = new BusyIndicator(save);
        busy->setObjectName(S("user-save-busy"));
        auto* l = new QHBoxLayout(save);
        l->addWidget(busy, 0, Qt::AlignCenter);
    }
    // Here this-> is needed: inside buildView, save names the button and not the method.
    connect(save, &QPushButton::clicked, this,
            [this] { startDetached(this->save(), S("user save")); });
    form->addWidget(save);
    form->addStretch(1);
}

QCoro::Task<> UserFormScreen::save() {
    if (state_.busy) co_return;
    // Taken before the wait and checked after it: the page may be gone by then, and its members
    // with it.
    auto alive = stillShown(this);
    state_.busy = true;
    state_.error.reset();
    buildView();
    // Built before the wait, so the request holds the values at the press of Save; typing during
    // the wait goes to state_ alone.
    Json body = saveBody();
    std::optional<QString> failure;
    try {
        if (editing()) {
            const std::optional<qint64> id = userId(*record_);
            QCoro::Task<Json> sending = UsersApi::update(id ? *id : 0, std::move(body));
            co_await std::move(sending);
        } else {
            QCoro::Task<Json> sending = UsersApi::create(std::move(body));
            co_await std::move(sending);
        }
    } catch (const std::exception& e) {
        failure = failureText(e, norix::tr(S("No connection")));
    }
    if (!alive) co_return;
    state_.busy = false;
    if (!failure) {
        // The page pops only while it is the current screen, so that it does not close another one
        // opened over it.
        Navigator* nav = Navigator::of(this);
        if (nav && nav->currentScreen() == this) {
            nav->pop(true);
            co_return;
        }
    }
    // On success failure is empty, so a page that was not popped is rebuilt without an error and
    // with Save enabled. After a failure the typed texts are still in state_ and are shown again.
    state_.error = failure;
    buildView();
}

}  // namespace norix
