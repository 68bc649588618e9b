/*
 * Edits one person's HR profile in a form redrawn from state_, into which each field writes as it
 * is typed, so a redraw keeps unsaved input. The constructor fills state_ from the stored profile,
 * or leaves its defaults for a new one. save() checks the pay fields, asks for confirmation when
 * salary or commission differs from the stored values, sends body() and, on success, closes the
 * screen with true. The pay fields take part only for a user with the payroll right. acting_,
 * saving and picking_ keep a second save or date picker from starting while one is under way.
 */
#include "app/screens/staff/staff_profile_edit_screen.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <exception>

#include "app/screens/staff/my_leave.h"
#include "app/screens/staff/staff_cards.h"
#include "app/screens/staff/staff_parts.h"
#include "app/services/amounts.h"
#include "app/services/app_theme.h"
#include "app/services/formats.h"
#include "app/services/lang.h"
#include "app/services/session.h"
#include "app/services/staff/hr_api.h"
#include "app/services/tasks.h"
#include "app/widgets/date_pickers.h"
#include "app/widgets/dialogs.h"
#include "app/widgets/icons.h"
#include "app/widgets/navigator.h"
#include "app/widgets/page_scaffold.h"

namespace norix {

namespace {

QString S(const char* text) {
    return QString::fromUtf8(text);
}

QString textOf(const Json& record, std::string_view key) {
    return isPresent(record, key) ? toText(record, key) : QString();
}

// A field of spaces alone is sent as null, and text is sent without the spaces around it.
Json textOrNull(const QString& text) {
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? Json(nullptr) : Json(trimmed.toStdString());
}

// The plain text format matters since names and failure messages are shown here: Qt would
// otherwise guess the format and could read a name with tags as rich text.
QLabel* plain(QWidget* parent, const QString& key, const QString& text, const QColor& colour = {}) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(key);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (colour.isValid()) {
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, colour);
        label->setPalette(pal);
    }
    return label;
}

// buildView(), validatePay(), save() and body() all ask this, so without the right a pay value is
// neither shown, checked nor sent. A pay field added in one of them needs the same condition in
// the others.
bool payManager() {
    return Session::can(S("payroll.manage"));
}

// The typed salary and rate; nothing for an empty or unreadable field.
std::optional<double> salaryOf(const QString& text) {
    return readAmount(text);
}
std::optional<double> rateOf(const QString& text) {
    return readAmountAsTyped(text);
}

}  // namespace

// Gives a stored number as text to edit, without an exponent and rounded to six decimals:
// 1250000.5 becomes 1250000.500000 and is cut back to 1250000.5; 7 becomes 7.000000 and then 7. An
// absent value gives empty text, which keeps it distinct from a stored 0.
QString editableNumber(const Json& record, std::string_view key) {
    if (!isPresent(record, key)) return {};
    const double v = toNum(field(record, key));
    QString text = QString::number(v, 'f', 6);
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0'))) text.chop(1);
        if (text.endsWith(QLatin1Char('.'))) text.chop(1);
    }
    // A tiny negative such as -0.0000001 is rounded to -0.000000 and cut to -0.
    if (text == QLatin1String("-0")) text = S("0");
    return text;
}

StaffProfileEditScreen::StaffProfileEditScreen(qint64 id, QString name, std::optional<Json> profile,
                                               QWidget* parent)
    : QWidget(parent), id_(id), name_(std::move(name)), profile_(std::move(profile)) {
    // A profile that is not an object counts as none: the fields start empty and the title reads
    // New profile.
    if (profile_ && !profile_->is_object()) profile_.reset();
    if (profile_) {
        const Json& p = *profile_;
        state_.employeeNo = textOf(p, "employee_no");
        state_.jobTitle = textOf(p, "job_title");
        state_.nssfNo = textOf(p, "nssf_no");
        state_.tin = textOf(p, "tin");
        state_.basicSalary = editableNumber(p, "basic_salary");
        state_.commissionRate = editableNumber(p, "commission_rate");
        state_.bankName = textOf(p, "bank_name");
        state_.bankAccount = textOf(p, "bank_account");
        if (toText(p, "employment_status") == QLatin1String("terminated"))
            state_.employmentStatus = S("terminated");
        if (isPresent(p, "hire_date")) {
            // A date that does not parse leaves hireDate unset, and body() then sends no
            // hire_date.
            const QDate d = QDate::fromString(dateOnly(field(p, "hire_date")), Qt::ISODate);
            if (d.isValid()) state_.hireDate = d;
        }
    }
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    buildView();
}

void StaffProfileEditScreen::buildView() {
    QVBoxLayout* col = renewPageBody(this, column_, content_, S("profile-edit-screen"));
    // Titles, labels and button texts stay English in both languages.
    auto* bar =
        new PageBar(content_, S("profile-edit"), profile_ ? S("Edit profile") : S("New profile"));
    bar->setBusy([this] { return state_.saving; });
    col->addWidget(bar);

    auto* scroll = new QScrollArea(content_);
    scroll->setObjectName(S("profile-edit-scroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* inner = new QWidget(scroll);
    auto* form = new QVBoxLayout(inner);
    form->setContentsMargins(16, 12, 16, 16);
    form->setSpacing(6);
    scroll->setWidget(inner);
    col->addWidget(scroll, 1);

    auto* heading = plain(inner, S("profile-edit-name"), name_);
    QFont big = heading->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.4);
    heading->setFont(big);
    form->addWidget(heading);

    const bool enabled = !state_.saving;
    // Adds a label and a field for one text member of state_ and returns the field; the key tin
    // gives the object names profile-edit-tin and profile-edit-tin-label.
    auto text = [&](const char* label, const char* key, QString StaffProfileEditScreenState::*value,
                    bool amount = false) {
        const QString k = S("profile-edit-") + S(key);
        form->addWidget(plain(inner, k + S("-label"), S(label), AppTheme::muted()));
        auto* edit = new QLineEdit(state_.*value, inner);
        edit->setObjectName(k);
        edit->setEnabled(enabled);
        if (amount) {
            // A numeric keyboard where there is one; what is typed is judged
            // on save, so a stray sign gets its message.
            edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        }
        // value is captured by copy because the connection outlives this call. textEdited fires
        // for typing, not for text set by code.
        connect(edit, &QLineEdit::textEdited, this,
                [this, value](const QString& typed) { state_.*value = typed; });
        form->addWidget(edit);
        return edit;
    };
    text("Employee number", "employee_no", &StaffProfileEditScreenState::employeeNo);
    text("Job title", "job_title", &StaffProfileEditScreenState::jobTitle);

    auto* hired = new QPushButton(icon(S("calendar_today"), 18, AppTheme::onPrimary()),
                                  state_.hireDate
                                      ? S("Hired ") + LeaveRequestDialogState::fmt(*state_.hireDate)
                                      : S("Date hired"),
                                  inner);
    hired->setObjectName(S("profile-edit-hired"));
    hired->setEnabled(enabled);
    connect(hired, &QPushButton::clicked, this,
            [this] { startDetached(pickHired(), S("profile hire date")); });
    form->addWidget(hired, 0, Qt::AlignLeft);

    form->addWidget(plain(inner, S("profile-edit-status-label"), norix::tr(S("Employment status")),
                          AppTheme::muted()));
    auto* status = new QComboBox(inner);
    status->setObjectName(S("profile-edit-status"));
    status->addItem(norix::tr(S("Active")), S("active"));
    status->addItem(norix::tr(S("Terminated")), S("terminated"));
    status->setCurrentIndex(state_.employmentStatus == QLatin1String("terminated") ? 1 : 0);
    status->setEnabled(enabled);
    // activated fires for a user's choice only, so setCurrentIndex() above cannot start another
    // rebuild. The choice is read before buildView(), which replaces the combo box along with the
    // form; the rebuild makes the note below appear or go.
    connect(status, &QComboBox::activated, this, [this, status](int index) {
        const QString chosen = status->itemData(index).toString();
        state_.employmentStatus = chosen.isEmpty() ? S("active") : chosen;
        buildView();
    });
    form->addWidget(status);
    if (state_.employmentStatus == QLatin1String("terminated"))
        form->addWidget(plain(inner, S("profile-edit-terminated-note"),
                              norix::tr(S("Terminated staff are left out of future payroll runs.")),
                              staff::orange()));

    text("NSSF number", "nssf_no", &StaffProfileEditScreenState::nssfNo);
    text("TIN", "tin", &StaffProfileEditScreenState::tin);

    if (payManager()) {
        auto* pay = plain(inner, S("profile-edit-pay"), norix::tr(S("PAY")), AppTheme::muted());
        QFont bold = pay->font();
        bold.setBold(true);
        pay->setFont(bold);
        form->addSpacing(8);
        form->addWidget(pay);
        text("Basic salary per month (TSh)", "basic_salary",
             &StaffProfileEditScreenState::basicSalary, true);
        QLineEdit* rate = text("Commission (% of net sales)", "commission_rate",
                               &StaffProfileEditScreenState::commissionRate, true);
        rate->setPlaceholderText(S("0 for none"));
        text("Bank", "bank_name", &StaffProfileEditScreenState::bankName);
        text("Account number", "bank_account", &StaffProfileEditScreenState::bankAccount);
    }

    if (state_.error)
        form->addWidget(plain(inner, S("profile-edit-error"), *state_.error, staff::red()));

    auto* save = new QPushButton(state_.saving ? S("Saving…") : S("Save profile"), inner);
    save->setObjectName(S("profile-edit-save"));
    save->setMinimumHeight(44);
    save->setEnabled(enabled);
    connect(save, &QPushButton::clicked, this,
            [this] { startDetached(this->save(), S("profile save")); });
    form->addSpacing(8);
    form->addWidget(save);
    form->addStretch(1);
}

// Gives the message for the first bad pay field, or nothing when save() may go on. An empty field
// passes, as it stands for 0 or for no value. A rate of 100 passes; 100.5 or unreadable text does
// not.
std::optional<QString> StaffProfileEditScreen::validatePay() const {
    if (!payManager()) return std::nullopt;
    // English in both languages.
    if (!state_.basicSalary.trimmed().isEmpty()) {
        const std::optional<double> salary = salaryOf(state_.basicSalary);
        if (!salary || *salary < 0) return S("Basic salary must be a number, zero or more.");
    }
    if (!state_.commissionRate.trimmed().isEmpty()) {
        const std::optional<double> rate = rateOf(state_.commissionRate);
        if (!rate || *rate < 0 || *rate > 100)
            return S("Commission must be between 0 and 100 percent.");
    }
    return std::nullopt;
}

// Lets the user choose a hire date between 1 January 1990 and 365 days from today. A stored
// 1985-03-01 opens the picker at 1990-01-01, but state_ changes only if a date is picked.
QCoro::Task<> StaffProfileEditScreen::pickHired() {
    if (picking_ || state_.saving) co_return;
    picking_ = true;
    const QDate today = QDate::fromString(todayEat(), Qt::ISODate);
    const QDate earliest(1990, 1, 1);
    const QDate latest = today.addDays(365);
    // A stored date outside the picker's range starts it at the nearer end.
    QDate initial = state_.hireDate.value_or(today);
    if (initial < earliest) initial = earliest;
    if (initial > latest) initial = latest;
    DatePick asked{S("profile-hired"), S("Date hired"), initial, earliest, latest};
    auto alive = stillShown(this);
    QCoro::Task<std::optional<QDate>> picking = pickDate(this, std::move(asked));
    const std::optional<QDate> picked = co_await std::move(picking);
    if (!alive) co_return;
    // Cleared before the check for a cancelled pick, so that the button works again after one.
    picking_ = false;
    if (!picked) co_return;
    state_.hireDate = picked;
    buildView();
}

// Builds the request from state_. The four text fields and the status always go along, an emptied
// text as null; hire_date is left out while no date is set.
Json StaffProfileEditScreen::body() const {
    Json b = Json::object();
    b["employee_no"] = textOrNull(state_.employeeNo);
    b["job_title"] = textOrNull(state_.jobTitle);
    b["nssf_no"] = textOrNull(state_.nssfNo);
    b["tin"] = textOrNull(state_.tin);
    b["employment_status"] = state_.employmentStatus.toStdString();
    if (state_.hireDate)
        b["hire_date"] = LeaveRequestDialogState::fmt(*state_.hireDate).toStdString();
    if (payManager()) {
        const Json stored = profile_.value_or(Json::object());
        // An empty field is 0, except where the profile never had the key:
        // then leaving it empty asks for nothing.
        auto amount = [&](const char* key, std::optional<double> typed, const QString& text) {
            // save() runs validatePay() first, so text that is not empty has already been read as
            // a number. A typed 0 is sent also when the profile had no such key, unlike an empty
            // field.
            if (!text.trimmed().isEmpty())
                b[key] = static_cast<double>(typed.value_or(0.0));
            else if (isPresent(stored, key))
                b[key] = 0.0;
        };
        amount("basic_salary", salaryOf(state_.basicSalary), state_.basicSalary);
        amount("commission_rate", rateOf(state_.commissionRate), state_.commissionRate);
        b["bank_name"] = textOrNull(state_.bankName);
        b["bank_account"] = textOrNull(state_.bankAccount);
    }
    return b;
}

// Runs in a fixed order: check, confirm a pay change, send, then close or show the failure.
// acting_ is held from the press to the end, including the confirmation, while saving covers only
// the request and disables the form.
QCoro::Task<> StaffProfileEditScreen::save() {
    if (acting_ || state_.saving) co_return;
    acting_ = true;
    auto alive = stillShown(this);
    if (const std::optional<QString> refusal = validatePay()) {
        state_.error = refusal;
        // A return that leaves the form open has to release acting_, or later presses on the save
        // button would do nothing.
        acting_ = false;
        buildView();
        co_return;
    }
    if (payManager()) {
        const Json stored = profile_.value_or(Json::object());
        const double oldSalary = toNum(stored, "basic_salary");
        const double oldRate = toNum(stored, "commission_rate");
        // An emptied field is a change to 0 when something above 0 was stored.
        const double newSalary = salaryOf(state_.basicSalary).value_or(0.0);
        const double newRate = rateOf(state_.commissionRate).value_or(0.0);
        // Only a difference in amount asks for confirmation: with 500000 stored, an untouched
        // field goes straight on, while 600000 or an emptied field brings up the dialog, the
        // latter as a change to 0.
        const bool salaryChanged = !sameAmount(newSalary, oldSalary);
        const bool rateChanged = !sameAmount(newRate, oldRate);
        if (salaryChanged || rateChanged) {
            QStringList lines;
            if (salaryChanged)
                lines << trf(S("Basic salary: :v1 → :v2"),
                             {tsh(Json(oldSalary)), tsh(Json(newSalary))});
            if (rateChanged)
                lines << trf(S("Commission: :v1% → :v2%"),
                             {percent(Json(oldRate)), percent(Json(newRate))});
            lines << QString()
                  << norix::tr(S(
                         "This applies to the next payroll run and is recorded in the audit log."));
            DialogRequest ask;
            ask.title = trf(S("Change pay for :v1?"), {name_});
            ask.message = lines.join(QLatin1Char('\n'));
            ask.confirmLabel = norix::tr(S("Change pay"));
            ask.cancelLabel = norix::tr(S("Cancel"));
            ask.confirmKey = S("profile-pay-confirm");
            QCoro::Task<bool> asking = confirmRequest(this, ask);
            const bool yes = co_await std::move(asking);
            if (!alive) co_return;
            // Declining sends nothing and keeps what was typed in state_.
            if (!yes) {
                acting_ = false;
                co_return;
            }
        }
    }
    Json sending = body();
    state_.saving = true;
    state_.error.reset();
    buildView();
    std::optional<QString> failure;
    try {
        QCoro::Task<Json> saved = StaffApi::saveProfile(id_, std::move(sending));
        co_await std::move(saved);
    } catch (const std::exception& e) {
        failure = staff::failureText(e);
    }
    if (!alive) co_return;
    state_.saving = false;
    acting_ = false;
    if (!failure) {
        Navigator* nav = Navigator::of(this);
        // Popping only while this screen is the current one keeps a screen opened above it from
        // being closed instead.
        if (nav && nav->currentScreen() == this) {
            nav->pop(true);
            co_return;
        }
    }
    // Reached after a failure, whose text is then shown with the typed values kept, or after a
    // save that did not close the screen; in that case failure is empty and no error shows.
    state_.error = failure;
    buildView();
}

}  // namespace norix
