/*
 * Reads one person's user record and HR profile and lays them out as a page of sections, with a
 * way into the editor. buildView() draws from state_, so load() and edit() first change state_ and
 * then call it to replace the page body. Both are coroutines, and the screen can go away while
 * they wait, so they check that it is still shown before touching a member again. loads_ numbers
 * the reads, which lets a later start() make an earlier answer stale.
 */
#include "app/screens/staff/staff_profile_screen.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>

#include "app/screens/staff/staff_cards.h"
#include "app/screens/staff/staff_parts.h"
#include "app/screens/staff/staff_profile_edit_screen.h"
#include "app/services/app_theme.h"
#include "app/services/formats.h"
#include "app/services/lang.h"
#include "app/services/session.h"
#include "app/services/staff/hr_api.h"
#include "app/services/tasks.h"
#include "app/widgets/busy_indicator.h"
#include "app/widgets/failure_panel.h"
#include "app/widgets/navigator.h"
#include "app/widgets/page_scaffold.h"
#include "app/widgets/section_box.h"
#include "app/widgets/status_chip.h"
#include "app/widgets/toast.h"

namespace norix {

namespace {

QString S(const char* text) {
    return QString::fromUtf8(text);
}

// A value as text; empty for absent, null or empty.
QString valueOf(const Json& record, std::string_view key) {
    return isPresent(record, key) ? toText(record, key) : QString();
}

QLabel* plain(QWidget* parent, const QString& key, const QString& text, const QColor& colour = {}) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(key);
    // Without this QLabel guesses the format, and a stored value that looks like HTML would be
    // rendered instead of shown as typed.
    label->setTextFormat(Qt::PlainText);
    // The default colour is invalid, which leaves the label with the palette it inherits.
    if (colour.isValid()) {
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, colour);
        label->setPalette(pal);
    }
    return label;
}

// Matches the one exact word; a profile with another status is shown as "Active" further down.
bool terminated(const Json& profile) {
    return toText(profile, "employment_status") == QLatin1String("terminated");
}

}  // namespace

StaffProfileScreen::StaffProfileScreen(qint64 id, QWidget* parent) : QWidget(parent), id_(id) {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    staff::addRefreshKey(this, [this] { startDetached(load(), S("staff profile load")); });
    // state_.busy starts as true, so this draws the loading indicator while the load below runs.
    // column_ must be set by now, because the redraw works on it.
    buildView();
    startDetached(load(), S("staff profile load"));
}

// Replaces user and profile together. A user that is not an object becomes an empty object, not an
// unset one, so buildView() still goes on to the sections. A profile that is not an object is
// cleared, so one from an earlier answer cannot linger and the page offers "Create profile"
// instead.
void StaffProfileScreen::take(const Json& answer) {
    const Json& user = field(answer, "user");
    state_.user = user.is_object() ? user : Json::object();
    const Json& profile = field(answer, "profile");
    if (profile.is_object())
        state_.profile = profile;
    else
        state_.profile.reset();
}

// Draws one of three pages: the indicator while busy, the failure panel, or the sections. The two
// early returns guarantee that the code after them has a user to read.
void StaffProfileScreen::buildView() {
    QVBoxLayout* col = renewPageBody(this, column_, content_, S("staff-profile-screen"));
    // A failed reload keeps the earlier user next to the new error, so a set user alone does not
    // mean the content is on show.
    const bool shown = state_.user && !state_.busy && !state_.error;
    // The title is the person's name once loaded; the heading stays English.
    auto* bar = new PageBar(content_, S("staff-profile"),
                            shown ? toText(*state_.user, "name") : S("Staff profile"));
    col->addWidget(bar);
    const bool manage = Session::can(S("staff.manage"));
    if (shown && manage) {
        QToolButton* edit =
            bar->addAction(S("edit"), norix::tr(S("Edit")), S("staff-profile-edit"));
        edit->setEnabled(!state_.editing);
        // The local button named edit hides the method of the same name, hence this->edit().
        connect(edit, &QToolButton::clicked, this,
                [this] { startDetached(this->edit(), S("staff profile edit")); });
    }
    if (state_.busy) {
        auto* busy = new BusyIndicator(content_);
        busy->setObjectName(S("staff-profile-loading"));
        busy->setColor(AppTheme::primary());
        col->addStretch(1);
        col->addWidget(busy, 0, Qt::AlignCenter);
        col->addStretch(1);
        return;
    }
    if (state_.error || !state_.user) {
        col->addWidget(
            failurePanel(content_, S("staff-profile-failure"), state_.error.value_or(QString()),
                         [this] { startDetached(load(), S("staff profile load")); }),
            1);
        return;
    }
    const Json& user = *state_.user;

    auto* scroll = new QScrollArea(content_);
    scroll->setObjectName(S("staff-profile-scroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* inner = new QWidget(scroll);
    auto* body = new QVBoxLayout(inner);
    body->setContentsMargins(16, 12, 16, 16);
    body->setSpacing(12);
    scroll->setWidget(inner);
    col->addWidget(scroll, 1);

    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    auto* role =
        plain(inner, S("staff-profile-role"), roleLabel(field(user, "role")), staff::green());
    QFont bold = role->font();
    bold.setBold(true);
    role->setFont(bold);
    top->addWidget(role);
    // The two chips are independent: this one follows the user record, the next one the profile,
    // and both can show at once.
    if (isFalseFlag(field(user, "is_active"))) {
        QLabel* chip = statusChip(S("INACTIVE"), staff::grey(), inner);
        chip->setObjectName(S("staff-profile-inactive"));
        top->addWidget(chip);
    }
    if (state_.profile && terminated(*state_.profile)) {
        QLabel* chip = statusChip(S("TERMINATED"), staff::red(), inner);
        chip->setObjectName(S("staff-profile-terminated"));
        top->addWidget(chip);
    }
    top->addStretch(1);
    body->addLayout(top);

    // Section titles and line labels stay English in both languages.
    auto* contact = new SectionBox(inner, S("staff-profile-contact"), S("Contact"));
    contact->addLine(S("staff-profile-email"), S("Email"), valueOf(user, "email"));
    contact->addLine(S("staff-profile-phone"), S("Phone"), valueOf(user, "phone"));
    // The name in a nested branch object comes first, then the bare id, so branch_id 4 without an
    // object shows as "#4". With neither, the line is still added with empty text, unlike the
    // region line, which is left out.
    QString branch;
    if (field(user, "branch").is_object())
        branch = valueOf(field(user, "branch"), "name");
    else if (isPresent(user, "branch_id"))
        branch = S("#") + toText(user, "branch_id");
    contact->addLine(S("staff-profile-branch"), S("Branch"), branch);
    if (isPresent(user, "region"))
        contact->addLine(S("staff-profile-region"), S("Region"), valueOf(user, "region"));
    body->addWidget(contact);

    auto* employment = new SectionBox(inner, S("staff-profile-employment"), S("Employment"));
    if (state_.profile) {
        const Json& p = *state_.profile;
        employment->addLine(S("staff-profile-employee-no"), S("Employee no."),
                            valueOf(p, "employee_no"));
        employment->addLine(S("staff-profile-job-title"), S("Job title"), valueOf(p, "job_title"));
        employment->addLine(
            S("staff-profile-hired"), S("Hired"),
            isPresent(p, "hire_date") ? dateOnly(field(p, "hire_date")) : QString());
        employment->addLine(S("staff-profile-status"), S("Status"),
                            terminated(p) ? S("Terminated") : S("Active"));
        body->addWidget(employment);

        auto* statutory = new SectionBox(inner, S("staff-profile-statutory"), S("Statutory"));
        statutory->addLine(S("staff-profile-nssf-no"), S("NSSF no."), valueOf(p, "nssf_no"));
        statutory->addLine(S("staff-profile-tin"), S("TIN"), valueOf(p, "tin"));
        body->addWidget(statutory);

        // Either the salary or the bank account brings up the box. Inside it, salary and
        // commission get a line only when present, while the bank and account lines are added even
        // when empty.
        if (isPresent(p, "basic_salary") || isPresent(p, "bank_account")) {
            auto* pay = new SectionBox(inner, S("staff-profile-pay"), S("Pay"));
            if (isPresent(p, "basic_salary"))
                pay->addLine(S("staff-profile-salary"), S("Basic salary"),
                             tsh(field(p, "basic_salary")) + S(" / month"));
            if (isPresent(p, "commission_rate"))
                pay->addLine(S("staff-profile-commission"), S("Commission"),
                             percent(field(p, "commission_rate")) + S("% of net sales"));
            pay->addLine(S("staff-profile-bank"), S("Bank"), valueOf(p, "bank_name"));
            pay->addLine(S("staff-profile-account"), S("Account"), valueOf(p, "bank_account"));
            auto* note = plain(pay, S("staff-profile-pay-note"),
                               norix::tr(S("Changes to pay terms are recorded in the audit log.")),
                               AppTheme::muted());
            QFont small = note->font();
            // Scaled from the label's own font, so the note follows the application's text size:
            // 10 pt becomes 8.5 pt.
            small.setPointSizeF(small.pointSizeF() * 0.85);
            note->setFont(small);
            note->setWordWrap(true);
            pay->column()->addWidget(note);
            body->addWidget(pay);
        }
    } else {
        auto* none = plain(employment, S("staff-profile-none"), norix::tr(S("No profile yet.")),
                           AppTheme::muted());
        employment->column()->addWidget(none);
        // Creating runs the same edit() as the title bar's button; the editor is then simply
        // handed an unset profile.
        if (manage) {
            auto* create = new QPushButton(norix::tr(S("Create profile")), employment);
            create->setObjectName(S("staff-profile-create"));
            create->setEnabled(!state_.editing);
            connect(create, &QPushButton::clicked, this,
                    [this] { startDetached(this->edit(), S("staff profile edit")); });
            employment->column()->addWidget(create, 0, Qt::AlignLeft);
        }
        body->addWidget(employment);
    }
    // Takes up the spare height, so that short content stays at the top instead of spreading out.
    body->addStretch(1);
}

// Reads the person again and redraws once the answer or failure is in. A failure leaves the stored
// user and profile alone but sets the error, which buildView() puts before them; the next success
// clears it.
QCoro::Task<> StaffProfileScreen::load() {
    // A reload keeps the old content until its answer.
    const int generation = loads_.start();
    auto alive = stillShown(this);
    Json answer;
    std::optional<QString> failure;
    try {
        answer = co_await StaffApi::profile(id_);
    } catch (const std::exception& e) {
        // Only noted here, so that success and failure both pass the check below before they
        // change state_.
        failure = staff::failureText(e);
    }
    // alive has to be tested first, since loads_ is itself a member of the screen that may be
    // gone.
    if (!alive || !loads_.isLatest(generation)) co_return;
    state_.busy = false;
    if (failure) {
        state_.error = failure;
    } else {
        take(answer);
        state_.error.reset();
    }
    buildView();
}

// Holds state_.editing from the press until the editor closes. Each return after it is set, while
// the screen is still shown, must clear it and redraw, or the "Edit" and "Create profile" buttons
// stay disabled.
QCoro::Task<> StaffProfileScreen::edit() {
    // Stops a second press from opening a second editor, and an edit before any user has been
    // read, whose name is needed below.
    if (state_.editing || !state_.user) co_return;
    state_.editing = true;
    buildView();
    auto alive = stillShown(this);
    // The editor starts from the profile as it stands now, never from what
    // this screen read before someone else saved a change.
    std::optional<Json> fresh;
    try {
        fresh = co_await StaffApi::profile(id_);
    } catch (const std::exception& e) {
        // This runs before the common check below, so it needs its own test before using the
        // screen as the toast's parent.
        if (alive) toast(this, staff::failureText(e), true);
    }
    if (!alive) co_return;
    if (!fresh) {
        state_.editing = false;
        buildView();
        co_return;
    }
    loads_.start();  // a load still under way must not bring older values back
    take(*fresh);
    state_.busy = false;
    // A reload may have failed during the read above and left its error; the fresh answer replaces
    // it, and the redraw shows the content again.
    state_.error.reset();
    buildView();
    Navigator* nav = Navigator::of(this);
    if (!nav) nav = Navigator::current();
    if (!nav) {
        state_.editing = false;
        buildView();
        co_return;
    }
    // The editor takes name and profile by value, so a reload of this screen underneath does not
    // alter what is being edited.
    const Route route =
        nav->push(new StaffProfileEditScreen(id_, toText(*state_.user, "name"), state_.profile));
    // Waits for as long as the editor is open. A result that is invalid or converts to false
    // counts as not saved.
    const QVariant saved = co_await route.result();
    if (!alive) co_return;
    state_.editing = false;
    if (saved.isValid() && saved.toBool()) {
        toast(this, norix::tr(S("Profile saved")));
        // load() ends with its own redraw, which enables the buttons again because editing is
        // already cleared; only the other branch has to redraw itself.
        co_await load();
    } else {
        buildView();
    }
}

}  // namespace norix
