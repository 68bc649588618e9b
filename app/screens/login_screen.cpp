/*
 * Shows the sign-in form and runs the sign-in and the password reset as coroutines. The typed
 * texts, the busy flag and the error are kept in the screen itself, so buildView() can discard all
 * widgets and make new ones without losing them; showState() copies busy and error into the
 * widgets. A sign-in goes through ApiService, if needed through the choice of a business and a
 * second request, and then through the optional hook to openHome(). After an await, the screen is
 * checked before its members are used again.
 */
#include "app/screens/login_screen.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <chrono>
#include <exception>

#include "app/main/home_route.h"
#include "app/screens/business_choice_dialog.h"
#include "app/screens/reset_link_dialog.h"
#include "app/services/api_errors.h"
#include "app/services/api_service.h"
#include "app/services/app_theme.h"
#include "app/services/display_prefs.h"
#include "app/services/lang.h"
#include "app/services/session.h"
#include "app/services/tasks.h"
#include "app/widgets/brand_logo.h"
#include "app/widgets/busy_indicator.h"
#include "app/widgets/icons.h"
#include "app/widgets/language_toggle.h"
#include "app/widgets/message_bar.h"
#include "app/widgets/navigator.h"
#include "app/widgets/theme_menu.h"

// The shell and the other home screens, real or still stand-ins.
#include "app/screens/placeholder_screens.h"

namespace norix {

// Shared by all instances and empty unless set elsewhere. login() awaits it after a stored sign-in
// and before the home screen opens.
std::function<QCoro::Task<>()> LoginScreen::onPasswordSignIn;

namespace {

constexpr int kFormWidth = 420;
constexpr int kFieldHeight = 52;
constexpr QRgb kErrorRed = 0xFFF44336;

// Writes the colour as #AARRGGBB, so a translucent one keeps its alpha: white at alpha 128 gives
// "#80ffffff".
QString css(const QColor& c) {
    return c.name(QColor::HexArgb);
}

// An icon at the start of a field, centred on the field's line whatever the
// field's height and the icon size; the text starts after it.
class LeadingIcon : public QObject {
  public:
    // The field is the parent of both this object and the label, so callers create it and keep no
    // pointer.
    LeadingIcon(QLineEdit* field, const QString& name, int size, const QColor& colour)
        : QObject(field), field_(field), label_(new QLabel(field)), size_(size) {
        label_->setObjectName(field->objectName() + QStringLiteral("-icon"));
        label_->setPixmap(iconPixmap(name, size, colour, field->devicePixelRatioF()));
        label_->setFixedSize(size, size);
        label_->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Moves the text clear of the icon: a 24-pixel icon with its gap of 8 takes 32 pixels, on
        // top of the field's own padding.
        field->setTextMargins(size + kIconGap, 0, 0, 0);
        field->installEventFilter(this);
        place();
    }

  protected:
    // Only watches for a new size; returning false leaves each event to the field.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == field_ && event->type() == QEvent::Resize) place();
        return false;
    }

  private:
    // Inside the field's padding, at the start of its text line.
    static constexpr int kIconStart = 12;
    static constexpr int kIconGap = 8;
    // In a field 52 high, a 24-pixel icon sits 14 pixels from the top and a 32-pixel one 10.
    void place() { label_->move(kIconStart, (field_->height() - size_) / 2); }

    QLineEdit* field_;
    QLabel* label_;
    int size_;
};

QLabel* plainLabel(const QString& text, QWidget* parent, const QString& key = {}) {
    auto* l = new QLabel(parent);
    if (!key.isEmpty()) l->setObjectName(key);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setText(text);
    return l;
}

}  // namespace

LoginScreen::LoginScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(kKey);
    // A QWidget subclass paints a style sheet background only with this attribute set.
    setAttribute(Qt::WA_StyledBackground, true);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    buildView();
}

void LoginScreen::buildView() {
    if (content_) {
        // Deletion waits for the event loop, so the old form is hidden first; otherwise it would
        // share the column with the new one until then.
        content_->hide();
        content_->deleteLater();
    }
    setStyleSheet(QStringLiteral("#%1 { background-color: %2; }").arg(kKey, css(AppTheme::bg())));
    content_ = new QWidget(this);
    column_->addWidget(content_);
    auto* col = new QVBoxLayout(content_);
    col->setContentsMargins(0, 8, 8, 0);
    col->setSpacing(0);

    // 1. At the right, the theme menu and the language switch.
    auto* bar = new QHBoxLayout();
    bar->addStretch(1);
    bar->addWidget(new ThemeMenu(content_));
    bar->addWidget(new LanguageToggle(content_));
    col->addLayout(bar);

    auto* scroll = new QScrollArea(content_);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { "
                       "background: transparent; }"));
    auto* page = new QWidget;
    auto* centre = new QHBoxLayout(page);
    centre->setContentsMargins(24, 16, 24, 24);
    auto* form = new QWidget(page);
    form->setObjectName(QStringLiteral("login-form"));
    form->setMaximumWidth(kFormWidth);
    centre->addStretch(1);
    // With a stretch of 100 against 1 on each side, the form takes nearly all the width of a
    // narrow window. Once it reaches its maximum of 420 pixels, the side stretches share the rest
    // and keep it centred.
    centre->addWidget(form, 100, Qt::AlignVCenter);
    centre->addStretch(1);
    auto* f = new QVBoxLayout(form);
    f->setContentsMargins(0, 0, 0, 0);
    f->setSpacing(12);

    // 2, 3. The logo and the tag line.
    f->addWidget(new BrandLogo(64, form), 0, Qt::AlignHCenter);
    auto* tagline = plainLabel(norix::tr(QStringLiteral("Run Smarter. Grow Bigger.")), form,
                               QStringLiteral("login-tagline"));
    tagline->setAlignment(Qt::AlignHCenter);
    tagline->setStyleSheet(QStringLiteral("color: %1;").arg(css(AppTheme::muted())));
    f->addWidget(tagline);
    f->addSpacing(12);

    const int iconPx = static_cast<int>(DisplayPrefs::iconSize().value());
    const QColor iconColour = AppTheme::muted();

    // 4. The sign-in field. It has no submit action: only the button signs in.
    const QString loginLabel = norix::tr(QStringLiteral("Username / Phone Number / Email"));
    f->addWidget(plainLabel(loginLabel, form, QStringLiteral("login-field-label")));
    loginField_ = new QLineEdit(form);
    loginField_->setObjectName(kLoginFieldKey);
    loginField_->setMinimumHeight(kFieldHeight);
    loginField_->setAccessibleName(loginLabel);
    // Brings back what was typed before a rebuild. login() and the reset dialog read the stored
    // text, so the connection below must keep it in step with the field.
    loginField_->setText(loginText_);
    new LeadingIcon(loginField_, QStringLiteral("person"), iconPx, iconColour);
    loginField_->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase |
                                     Qt::ImhNoPredictiveText | Qt::ImhPreferLatin);
    loginField_->setProperty("autofillHint", QStringLiteral("username"));
    connect(loginField_, &QLineEdit::textChanged, this,
            [this](const QString& t) { loginText_ = t; });
    f->addWidget(loginField_);

    // 5. The password field, shown as "•".
    const QString passwordLabel = norix::tr(QStringLiteral("Password"));
    f->addWidget(plainLabel(passwordLabel, form, QStringLiteral("password-field-label")));
    passwordField_ = new QLineEdit(form);
    passwordField_->setObjectName(kPasswordFieldKey);
    passwordField_->setMinimumHeight(kFieldHeight);
    passwordField_->setAccessibleName(passwordLabel);
    passwordField_->setEchoMode(QLineEdit::Password);
    passwordField_->setStyleSheet(
        QStringLiteral("QLineEdit { lineedit-password-character: 8226; }"));
    passwordField_->setText(passwordText_);
    new LeadingIcon(passwordField_, QStringLiteral("lock"), iconPx, iconColour);
    passwordField_->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData |
                                        Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    connect(passwordField_, &QLineEdit::textChanged, this,
            [this](const QString& t) { passwordText_ = t; });
    f->addWidget(passwordField_);

    // 6. The error text, from the server as it came: plain text.
    errorLabel_ = plainLabel(QString(), form, kErrorKey);
    errorLabel_->setStyleSheet(QStringLiteral("color: %1;").arg(css(QColor::fromRgba(kErrorRed))));
    f->addWidget(errorLabel_);

    // 7. LOGIN, full width; a progress indicator in place of its label while busy.
    loginButton_ = new QPushButton(form);
    loginButton_->setObjectName(kLoginButtonKey);
    loginButton_->setAutoDefault(false);
    loginButton_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The indicator lies in a layout inside the button, at the place of the label that showState()
    // empties while busy.
    auto* inButton = new QHBoxLayout(loginButton_);
    inButton->setContentsMargins(0, 0, 0, 0);
    busyIndicator_ = new BusyIndicator(loginButton_);
    busyIndicator_->setObjectName(QStringLiteral("login-busy"));
    busyIndicator_->setFixedSize(24, 24);
    busyIndicator_->setColor(AppTheme::onPrimary());
    inButton->addWidget(busyIndicator_, 0, Qt::AlignCenter);
    connect(loginButton_, &QPushButton::clicked, this, [this] {
        if (!busy_) startDetached(login(), QStringLiteral("sign-in"));
    });
    f->addWidget(loginButton_);

    // 8. "Forgot password?".
    forgotButton_ = new QPushButton(norix::tr(QStringLiteral("Forgot password?")), form);
    forgotButton_->setObjectName(kForgotKey);
    forgotButton_->setProperty("variant", QStringLiteral("text"));
    forgotButton_->setAutoDefault(false);
    connect(forgotButton_, &QPushButton::clicked, this, [this] {
        if (!busy_) startDetached(forgotPassword(), QStringLiteral("password reset"));
    });
    f->addWidget(forgotButton_, 0, Qt::AlignHCenter);

    scroll->setWidget(page);
    col->addWidget(scroll, 1);
    // The new widgets know nothing of the current state; this brings them up to it, so a rebuild
    // during a sign-in still shows it as busy.
    showState();
    // A widget added to a page already on screen would only show later.
    content_->show();
}

void LoginScreen::showState() {
    if (!loginButton_) return;
    loginButton_->setEnabled(!busy_);
    loginButton_->setText(busy_ ? QString() : norix::tr(QStringLiteral("LOGIN")));
    // The visible label is empty while busy, so screen readers get the name from here.
    loginButton_->setAccessibleName(norix::tr(QStringLiteral("LOGIN")));
    busyIndicator_->setVisible(busy_);
    forgotButton_->setEnabled(!busy_);
    errorLabel_->setText(error_.value_or(QString()));
    errorLabel_->setVisible(error_.has_value());
}

// Tries to sign in with the typed texts, and ends in one of three ways: the home screen, the form
// idle again after a dismissed choice, or the form with an error. If the screen goes away
// meanwhile, a sign-in already stored still gets its hook, but the screen is left untouched.
QCoro::Task<> LoginScreen::login() {
    if (busy_) co_return;
    auto alive = stillShown(this);
    busy_ = true;
    error_.reset();
    showState();

    // Exactly as typed: no trimming, and empty fields go to the back-end too.
    const QString identity = loginText_;
    // Copies, because the fields can be edited during the requests and the second one has to carry
    // the same credentials as the first.
    const QString password = passwordText_;
    std::optional<QString> failure;
    try {
        SignInOutcome outcome = co_await ApiService::signIn(identity, password);
        if (isTrue(outcome.answer, "needs_business") && alive) {
            const Json businesses = listOf(outcome.answer, "businesses");
            const std::optional<qint64> tenant = co_await chooseBusiness(businesses);
            if (!alive) co_return;
            if (!tenant) {
                busy_ = false;
                showState();
                co_return;
            }
            // The second request replaces the outcome of the first, so the test of stored below
            // judges whichever came last.
            const std::optional<Json> tenantId = Json(*tenant);
            outcome = co_await ApiService::signIn(identity, password, tenantId);
        }
        // Only a stored sign-in goes on: an answer that carries a token the
        // client did not take in (not status 200) is a refusal like any other.
        if (!outcome.stored) {
            const QString message = toText(outcome.answer, "message");
            // "Login failed" stays English in both languages.
            failure = message.isEmpty() ? QStringLiteral("Login failed") : message;
        } else {
            // The sign-in is done whether or not the screen is still there.
            if (onPasswordSignIn) {
                // A copy keeps the callable alive while its coroutine runs, even if the static is
                // given another function meanwhile.
                const auto hook = onPasswordSignIn;
                co_await hook();
            }
            if (!alive) co_return;
            busy_ = false;
            openHome();
            co_return;
        }
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    // Refusals and exceptions meet here. Up to this point the failure is in a local, so nothing
    // was written to a screen that may be gone.
    if (!alive) co_return;
    error_ = failure;
    busy_ = false;
    showState();
}

void LoginScreen::openHome() {
    QWidget* home = buildSignedInHome();
    Navigator* navigator = Navigator::of(this);
    // The screen's own navigator comes first; the current one serves when the screen is not inside
    // any.
    if (!navigator) navigator = Navigator::current();
    if (!navigator) {
        // No navigator can take the new widget, so it has to be freed here.
        delete home;
        return;
    }
    // The sign-in screen goes: going back does not return to it.
    if (navigator->routeOf(this).isValid())
        navigator->replace(home);
    else
        navigator->push(home);
}

QCoro::Task<std::optional<qint64>> LoginScreen::chooseBusiness(Json businesses) {
    return chooseBusinessDialog(this, std::move(businesses));
}

QCoro::Task<std::optional<QString>> LoginScreen::askResetEmail() {
    return askResetEmailDialog(this, loginText_);
}

// Asks for an address, requests the reset and shows the server's answer in a message bar. A
// failure goes into the error text under the fields, which the next sign-in clears.
QCoro::Task<> LoginScreen::forgotPassword() {
    auto alive = stillShown(this);
    const std::optional<QString> email = co_await askResetEmail();
    // A dismissed dialog and an answer of nothing but spaces both end here in silence.
    if (!email || email->trimmed().isEmpty() || !alive) co_return;
    try {
        const QString address = *email;
        const QString message = co_await ApiService::forgotPassword(address);
        if (!alive) co_return;
        MessageBarOptions options;
        options.duration = std::chrono::milliseconds(kResetMessageMs);
        MessageBarHost::showFor(this, message, options);
    } catch (const ApiException& e) {
        if (!alive) co_return;
        error_ = e.message();
        showState();
    } catch (const NetworkUnavailable&) {
        if (!alive) co_return;
        error_ = norix::tr(QStringLiteral("No connection"));
        showState();
    }
}

}  // namespace norix
