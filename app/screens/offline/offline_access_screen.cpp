/*
 * Builds the security page as a throwaway widget tree and runs each change on it as a coroutine.
 * buildView draws everything from the static state of OfflineAccess and DevicePolicy, plus the one
 * answer held here, whether biometrics are available. Its click handlers start the PIN, biometric
 * and auto-lock coroutines, which await OfflineAccess and then call buildView again, so the
 * controls follow the stored values and not the last click. Those coroutines outlive the click
 * that began them, so each takes a stillShown guard first and checks it after a wait before
 * touching the screen.
 */
#include "app/screens/offline/offline_access_screen.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>

#include "app/services/app_theme.h"
#include "app/services/lang.h"
#include "app/services/offline/device_policy.h"
#include "app/services/offline/offline_access.h"
#include "app/services/tasks.h"
#include "app/widgets/dialogs.h"
#include "app/widgets/icons.h"
#include "app/widgets/navigator.h"
#include "app/widgets/page_scaffold.h"
#include "app/widgets/toast.h"

namespace norix {

namespace {

// Inside the screen's members a bare tr would find Qt's own QObject::tr, so the app's translation
// is named in full here. The literal is read as UTF-8 and serves as the lookup text.
QString T(const char* text) {
    return norix::tr(QString::fromUtf8(text));
}

// Plain text is forced because a QLabel otherwise guesses, and would render text that looks like
// markup. The key becomes the object name by which the element is found.
QLabel* plainLabel(const QString& text, const char* key, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(key));
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setText(text);
    return l;
}

QLabel* mutedLabel(const QString& text, const char* key, QWidget* parent) {
    QLabel* l = plainLabel(text, key, parent);
    l->setProperty("role", QStringLiteral("muted"));
    return l;
}

QFont boldFont() {
    QFont f;
    f.setWeight(QFont::DemiBold);
    return f;
}

// Hands back two things: the frame as the result and its layout through inner, which callers fill
// afterwards. They reach the frame again through inner->parentWidget(), so inner must be the
// frame's own top layout.
QFrame* card(QWidget* parent, QVBoxLayout*& inner) {
    auto* c = new QFrame(parent);
    c->setProperty("role", QStringLiteral("card"));
    inner = new QVBoxLayout(c);
    inner->setContentsMargins(16, 12, 16, 12);
    inner->setSpacing(10);
    return c;
}

// A row that acts as one button: a title and, optionally, a second line.
QPushButton* tapRow(const QString& title, const QString& subtitle, const char* key,
                    QWidget* parent) {
    auto* row = new QPushButton(parent);
    row->setObjectName(QString::fromLatin1(key));
    row->setProperty("variant", QStringLiteral("text"));
    auto* texts = new QVBoxLayout(row);
    texts->setContentsMargins(4, 6, 4, 6);
    texts->setSpacing(2);
    const QString k = QString::fromLatin1(key);
    auto* t = new QLabel(title, row);
    // The PIN row is the exception to the naming: "offline-pin-row" gives "offline-pin-title", not
    // "offline-pin-row-title", while "offline-remove-pin" gives "offline-remove-pin-title". The
    // subtitle below follows the same split.
    t->setObjectName(k == QLatin1String("offline-pin-row") ? QStringLiteral("offline-pin-title")
                                                           : k + QStringLiteral("-title"));
    t->setTextFormat(Qt::PlainText);
    t->setFont(boldFont());
    // Lets the mouse through to the button underneath, so pressing the words counts as pressing
    // the row.
    t->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(t);
    if (!subtitle.isEmpty()) {
        auto* s = new QLabel(subtitle, row);
        s->setObjectName(k == QLatin1String("offline-pin-row")
                             ? QStringLiteral("offline-pin-subtitle")
                             : k + QStringLiteral("-subtitle"));
        s->setTextFormat(Qt::PlainText);
        s->setWordWrap(true);
        s->setProperty("role", QStringLiteral("muted"));
        s->setAttribute(Qt::WA_TransparentForMouseEvents);
        texts->addWidget(s);
    }
    // QPushButton takes its size from its own text and icon, which are empty here, and not from a
    // layout placed inside it. Without this minimum the two lines of text could be squeezed or cut
    // off.
    row->setMinimumHeight(texts->sizeHint().height());
    return row;
}

// Pads with a zero on the left: 7 gives "07" and 12 stays "12".
QString twoDigits(int v) {
    return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0'));
}

}  // namespace

// column_ has no initial value, so it must be set before buildView adds to it. The first build
// runs with biometricAvailable_ still false and so has no biometric switch; askBiometric rebuilds
// the page when the answer arrives.
OfflineAccessScreen::OfflineAccessScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("OfflineAccessScreen"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    buildView();
    startDetached(askBiometric(), QStringLiteral("biometric availability"));
}

QCoro::Task<> OfflineAccessScreen::askBiometric() {
    // The user may leave the screen during the wait, and the members written below would then
    // belong to a destroyed widget.
    auto alive = stillShown(this);
    const bool available = co_await OfflineAccess::biometricAvailable();
    if (!alive) co_return;
    biometricAvailable_ = available;
    buildView();
}

void OfflineAccessScreen::say(const QString& text) {
    toast(this, text);
}

// Replaces the whole body instead of updating widgets in place. Pointers to widgets from an
// earlier build must not be kept across a call; back_ is set again each time for that reason.
void OfflineAccessScreen::buildView() {
    if (content_) {
        // A rebuild can come from a signal of a widget inside the old body, so that body is
        // deleted later, from the event loop, and not under its own sender. Hiding it at once
        // takes it out of the layout, so old and new never share the space.
        content_->hide();
        content_->deleteLater();
    }
    content_ = new QWidget(this);
    column_->addWidget(content_);
    auto* col = new QVBoxLayout(content_);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto* bar = new PageBar(content_, QStringLiteral("offline"), T("Offline access and security"),
                            QStringLiteral("offline-title"), QStringLiteral("offline-back"));
    back_ = bar->backButton();
    col->addWidget(bar);

    auto* scroll = new QScrollArea(content_);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // Made without a parent because the scroll area takes ownership in setWidget, once the page is
    // filled.
    auto* page = new QWidget;
    auto* list = new QVBoxLayout(page);
    list->setContentsMargins(16, 16, 16, 16);
    list->setSpacing(12);

    list->addWidget(mutedLabel(T("Set a PIN so the app can be reopened without internet, and "
                                 "nobody else can open it."),
                               "offline-note", page));

    // Security.
    const bool pin = OfflineAccess::hasPin;
    QVBoxLayout* security = nullptr;
    // card fills in security during this call, so the next line can ask the layout for the frame
    // it sits in.
    list->addWidget(card(page, security));
    QWidget* securityCard = security->parentWidget();
    QPushButton* pinRow = tapRow(pin ? T("Change PIN") : T("Set a PIN"),
                                 pin ? T("The app asks for it when it opens.")
                                     : T("Not set: anyone holding this phone can open the app."),
                                 "offline-pin-row", securityCard);
    connect(pinRow, &QPushButton::clicked, this,
            [this] { startDetached(setPin(), QStringLiteral("set the offline PIN")); });
    security->addWidget(pinRow);
    // Removal, biometric unlock and auto-lock are offered just while a PIN is set; without one the
    // card holds the single "Set a PIN" row.
    if (pin) {
        QPushButton* remove = tapRow(T("Remove PIN"), {}, "offline-remove-pin", securityCard);
        connect(remove, &QPushButton::clicked, this,
                [this] { startDetached(removePin(), QStringLiteral("remove the offline PIN")); });
        security->addWidget(remove);
    }
    if (pin && biometricAvailable_) {
        auto* bio = new QCheckBox(T("Fingerprint or face unlock"), securityCard);
        bio->setObjectName(QStringLiteral("offline-biometric"));
        // Set before the signal is connected: toggled also fires for changes made in code, so the
        // other order would write the setting back on each build where it is on.
        bio->setChecked(OfflineAccess::biometricOn);
        connect(bio, &QCheckBox::toggled, this, [this](bool on) {
            startDetached(chooseBiometric(on), QStringLiteral("biometric unlock setting"));
        });
        security->addWidget(bio);
    }
    if (pin) {
        auto* lockRow = new QHBoxLayout();
        lockRow->addWidget(
            plainLabel(T("Lock after being away for"), "offline-autolock-label", securityCard), 1);
        auto* choice = new QComboBox(securityCard);
        choice->setObjectName(QStringLiteral("offline-autolock"));
        // Stays in force when the stored time is not among the choices. A stored 30 selects index
        // 3, while a stored 10 matches nothing and the box shows 5 minutes.
        int shown = 1;  // the index of 5 minutes
        for (int i = 0; i < int(std::size(kAutoLockChoices)); ++i) {
            const int minutes = kAutoLockChoices[i];
            choice->addItem(QString::number(minutes) + u' ' + T("min"), minutes);
            if (minutes == OfflineAccess::autoLockMinutes) shown = i;
        }
        choice->setCurrentIndex(shown);
        // activated fires for a choice made by the user and not for setCurrentIndex, so building
        // the page does not write the setting. The minutes travel as item data, which keeps the
        // handler independent of the translated label.
        connect(choice, &QComboBox::activated, this, [this, choice](int index) {
            const QVariant item = choice->itemData(index);
            const int minutes = item.isValid() ? item.toInt() : 5;
            startDetached(chooseAutoLock(minutes), QStringLiteral("auto-lock setting"));
        });
        lockRow->addWidget(choice);
        security->addLayout(lockRow);
    }

    // The offline time limit.
    QVBoxLayout* limit = nullptr;
    list->addWidget(card(page, limit));
    QWidget* limitCard = limit->parentWidget();
    auto* heading = plainLabel(T("Offline time limit"), "offline-limit-heading", limitCard);
    heading->setFont(boldFont());
    limit->addWidget(heading);
    limit->addWidget(plainLabel(T("Your business lets this phone work without internet for") +
                                    u' ' + QString::number(DevicePolicy::maxHours) + u' ' +
                                    T("hours") + u'.',
                                "offline-limit-text", limitCard));
    // The line is left out when no connection time is known. The parts are joined by hand, so the
    // result has the same form in either language, for example "2025-03-07 09:05".
    if (const std::optional<QDateTime> last = DevicePolicy::lastOnline()) {
        const QDate d = last->date();
        const QTime t = last->time();
        const QString when = QString::number(d.year()).rightJustified(4, u'0') + u'-' +
                             twoDigits(d.month()) + u'-' + twoDigits(d.day()) + u' ' +
                             twoDigits(t.hour()) + u':' + twoDigits(t.minute());
        limit->addWidget(mutedLabel(T("Last connected") + QStringLiteral(": ") + when,
                                    "offline-last-connected", limitCard));
    }
    if (const std::optional<double> left = OfflineAccess::hoursLeft()) {
        // Rounded down so the screen does not promise more time than is left: 5.9 hours reads as
        // 5, and half an hour as 0.
        const auto whole = static_cast<qint64>(std::floor(*left));
        limit->addWidget(mutedLabel(T("Time left offline") + QStringLiteral(": ") +
                                        QString::number(whole) + u' ' + T("hours"),
                                    "offline-time-left", limitCard));
    }
    limit->addWidget(mutedLabel(T("When the limit passes, the app asks for a connection once, to "
                                  "check the account and its access."),
                                "offline-limit-note", limitCard));
    list->addStretch(1);

    scroll->setWidget(page);
    col->addWidget(scroll, 1);
    // A widget added to a page already on screen would only show later.
    content_->show();
}

// The prompt is taken by value because the coroutine goes on after the caller's expression has
// ended. Pressing OK on an empty field returns an empty string, which is not the same as the
// nullopt of a cancelled dialog; setPin leaves judging the text to validPin.
QCoro::Task<std::optional<QString>> OfflineAccessScreen::askPin(QString prompt) {
    auto* dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("pin-dialog"));
    dialog->setWindowTitle(prompt);
    dialog->setMinimumWidth(300);
    auto* col = new QVBoxLayout(dialog);
    col->setContentsMargins(24, 20, 24, 16);
    col->setSpacing(12);
    auto* title = plainLabel(prompt, "pin-dialog-title", dialog);
    QFont f = title->font();
    f.setPointSizeF(f.pointSizeF() * 1.2);
    f.setWeight(QFont::DemiBold);
    title->setFont(f);
    col->addWidget(title);
    auto* input = new QLineEdit(dialog);
    input->setObjectName(QStringLiteral("pin-dialog-input"));
    input->setEchoMode(QLineEdit::Password);
    // "•" for each typed character, whatever the style's own mask.
    input->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 8226; }"));
    input->setMaxLength(6);
    // These are hints to an on-screen keyboard and do not stop letters from a physical one. The
    // length limit holds for both, but the digits still have to be checked by whoever uses the
    // answer.
    input->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    col->addWidget(input);
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    auto* cancel = new QPushButton(T("Cancel"), dialog);
    cancel->setObjectName(QStringLiteral("pin-dialog-cancel"));
    // Push buttons in a dialog are auto-default, so Enter would press Cancel while it has the
    // focus. With this off, OK remains the button that Enter presses.
    cancel->setAutoDefault(false);
    auto* ok = new QPushButton(T("OK"), dialog);
    ok->setObjectName(QStringLiteral("pin-dialog-ok"));
    ok->setDefault(true);
    row->addWidget(cancel);
    row->addWidget(ok);
    col->addLayout(row);
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    input->setFocus();

    // The dialog is gone once the wait ends: its text is read as it closes.
    auto typed = std::make_shared<std::optional<QString>>();
    std::function<void(int)> readTyped = [typed, input](int result) {
        if (result == QDialog::Accepted) *typed = input->text();
    };
    co_await awaitDialog(dialog, readTyped);
    std::optional<QString> answer = *typed;
    co_return answer;
}

// Asks for up to three PINs in turn: the current one if a PIN is set, the new one, and the new one
// again. Cancelling either of the first two ends the flow without a message, and nothing is
// written until both entries of the new PIN agree.
QCoro::Task<> OfflineAccessScreen::setPin() {
    auto alive = stillShown(this);
    if (OfflineAccess::hasPin) {
        const std::optional<QString> current = co_await askPin(T("Current PIN"));
        if (!alive || !current) co_return;
        const PinCheck check = co_await OfflineAccess::verifyPin(*current);
        if (!alive) co_return;
        // An unreadable store is told apart from a wrong PIN, so the user is not blamed for a
        // storage failure. The page is rebuilt because what it shows may no longer match what is
        // held.
        if (check == PinCheck::unreadable) {
            buildView();
            say(norix::tr(kCouldNotSave));
            co_return;
        }
        if (check == PinCheck::wrong) {
            say(T("That PIN is not right."));
            co_return;
        }
    }
    const std::optional<QString> fresh = co_await askPin(T("New PIN (4 to 6 digits)"));
    if (!alive || !fresh) co_return;
    // Checked before the repeat is asked for, so a PIN of the wrong form is not typed twice.
    if (!OfflineAccess::validPin(*fresh)) {
        say(T("A PIN is 4 to 6 digits."));
        co_return;
    }
    const std::optional<QString> again = co_await askPin(T("Type the new PIN again"));
    if (!alive) co_return;
    if (!again || *again != *fresh) {
        say(T("The two PINs are not the same."));
        co_return;
    }
    bool saved = false;
    try {
        co_await OfflineAccess::setPin(*fresh);
        saved = true;
    } catch (const std::invalid_argument&) {
        if (alive) say(T("A PIN is 4 to 6 digits."));
        // Any other failure leaves saved false and falls through to the shared ending, which
        // redraws the page and picks the message.
        co_return;
    } catch (const std::exception&) {
    }
    if (!alive) co_return;
    buildView();
    say(saved ? T("PIN saved.") : norix::tr(kCouldNotSave));
}

// The typed PIN goes straight to OfflineAccess::removePin, which does the checking, so there is no
// verifyPin step as in setPin. The handlers just record an outcome; the reporting waits until the
// guard has been checked.
QCoro::Task<> OfflineAccessScreen::removePin() {
    auto alive = stillShown(this);
    const std::optional<QString> current = co_await askPin(T("Current PIN"));
    if (!alive || !current) co_return;
    enum class Outcome { removed, wrong, storage } outcome = Outcome::storage;
    try {
        co_await OfflineAccess::removePin(*current);
        outcome = Outcome::removed;
    } catch (const OfflineStateError&) {
        outcome = Outcome::wrong;
    } catch (const std::exception&) {
        outcome = Outcome::storage;
    }
    if (!alive) co_return;
    if (outcome == Outcome::wrong) {
        say(T("That PIN is not right."));
        co_return;
    }
    // Reached after a removal and after a failed write. In the first case the rebuild drops the
    // rows that need a PIN; in the second it shows what is still held.
    buildView();
    say(outcome == Outcome::removed ? T("PIN removed.") : norix::tr(kCouldNotSave));
}

// The checkbox has already flipped when this runs. If the write fails, the rebuild makes a new one
// from OfflineAccess::biometricOn, which puts the switch back to the stored value.
QCoro::Task<> OfflineAccessScreen::chooseBiometric(bool on) {
    auto alive = stillShown(this);
    bool saved = true;
    try {
        co_await OfflineAccess::setBiometric(on);
    } catch (const std::exception&) {
        saved = false;
    }
    if (!alive) co_return;
    buildView();
    if (!saved) say(norix::tr(kCouldNotSave));
}

// Works like chooseBiometric: after a failed write the rebuilt drop-down returns to the stored
// time, and the message explains why.
QCoro::Task<> OfflineAccessScreen::chooseAutoLock(int minutes) {
    auto alive = stillShown(this);
    bool saved = true;
    try {
        co_await OfflineAccess::setAutoLockMinutes(minutes);
    } catch (const std::exception&) {
        saved = false;
    }
    if (!alive) co_return;
    buildView();
    if (!saved) say(norix::tr(kCouldNotSave));
}

}  // namespace norix
