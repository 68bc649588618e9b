/*
 * Loads the business's details into an editable form, saves them back, and uploads, fetches and
 * removes its logo. The table kFields drives the load, the saved body and the form alike, while
 * typed text lives in state_.fields so that it survives the frequent rebuilds. Each coroutine
 * changes state_, calls buildView(), and after a wait checks that the screen is still there before
 * touching members. Answers to loading, saving, uploading and removing go through takeProfile(),
 * which starts a separate logo download when the logo's version has changed.
 */
#include "app/screens/admin/business_profile_screen.h"

#include <QBuffer>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <exception>

#include "app/services/api_errors.h"
#include "app/services/api_service.h"
#include "app/services/app_theme.h"
#include "app/services/lang.h"
#include "app/services/session.h"
#include "app/services/tasks.h"
#include "app/widgets/busy_indicator.h"
#include "app/widgets/failure_panel.h"
#include "app/widgets/icons.h"
#include "app/widgets/page_scaffold.h"
#include "app/widgets/toast.h"
#include "platform/file_selector.h"
#include "platform/registry.h"

namespace norix {

namespace {

// The key serves three purposes: the name in the server's JSON, the index into state_.fields, and
// the ending of the input's object name, as in "bp-" + "phone".
struct ProfileField {
    const char* key;
    const char* label;
};
// Form inputs appear in this order. A row added here is loaded, shown and sent without further
// code, so its key must be one the server knows.
const ProfileField kFields[] = {{"name", "Business name"},
                                {"email", "Email"},
                                {"phone", "Phone"},
                                {"website", "Website"},
                                {"address", "Address"},
                                {"tin", "TIN (tax number)"},
                                {"vrn", "VRN (VAT registration)"},
                                {"registration_no", "Business registration number"},
                                {"tagline", "Tagline (printed under your name)"}};

// Asked anew at each build, so a change of rights shows at the next rebuild and not before.
bool mayEdit() {
    return Session::can(QStringLiteral("system.settings"));
}

// False while no profile is loaded; otherwise the field has to equal true, so an absent or null
// has_logo counts as no logo.
bool hasLogo(const std::optional<Json>& profile) {
    return profile && field(*profile, "has_logo") == Json(true);
}

}  // namespace

std::optional<QImage> BusinessProfileScreen::decodeLogo(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The limit is in megabytes of decoded image, not of file size: a small file can unpack into a
    // huge bitmap, and the reader then gives a null image instead of taking the memory.
    reader.setAllocationLimit(kLogoAllocationMb);
    QImage image = reader.read();
    if (image.isNull()) return std::nullopt;
    return image;
}

BusinessProfileScreen::BusinessProfileScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(kKey);
    setFocusPolicy(Qt::StrongFocus);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    // Each key exists with an empty text before the first load.
    for (const ProfileField& f : kFields) state_.fields.insert(QString::fromLatin1(f.key), {});
    buildView();
    startDetached(load(), QStringLiteral("business profile load"));
}

void BusinessProfileScreen::keyPressEvent(QKeyEvent* event) {
    // F5 works while there is no profile and no load running. Once the form is up a reload would
    // overwrite what has been typed, so the key goes to the base class.
    if (event->key() == Qt::Key_F5 && !state_.profile && !state_.loading) {
        startDetached(load(), QStringLiteral("business profile reload"));
        return;
    }
    QWidget::keyPressEvent(event);
}

// Stores the profile but does not rebuild, so callers follow it with buildView(). The form's text
// is left alone: after a save or a logo change state_.fields keeps what the user typed.
void BusinessProfileScreen::takeProfile(const Json& profile) {
    state_.profile = profile;
    if (hasLogo(state_.profile)) {
        const QString version = toText(profile, "logo_version");
        // The logo is fetched again when its version differs from the one last asked for, so an
        // ordinary save causes no download. The version is stored before the fetch starts, because
        // fetchLogo() compares against it when it ends; clearing the old image makes the symbol
        // stand in meanwhile.
        if (state_.logoVersion != version) {
            state_.logoVersion = version;
            state_.logo.reset();
            startDetached(fetchLogo(version), QStringLiteral("business logo"));
        }
    }
}

QCoro::Task<> BusinessProfileScreen::load() {
    const int generation = loads_.start();
    state_.loading = true;
    state_.loadError.reset();
    buildView();
    auto alive = stillShown(this);
    std::optional<Json> answer;
    std::optional<QString> failure;
    try {
        answer = co_await ApiService::request(QStringLiteral("GET"), QStringLiteral("/business"));
    } catch (const ApiException& e) {
        failure = e.message();
    } catch (const std::exception&) {
        failure = norix::tr(QStringLiteral("No connection"));
    }
    // alive comes first, since loads_ is a member of a screen that may have been destroyed during
    // the wait. A load overtaken by a newer one changes nothing.
    if (!alive || !loads_.isLatest(generation)) co_return;
    state_.loading = false;
    if (answer) {
        // The one place where server values overwrite the form's text.
        for (const ProfileField& f : kFields)
            state_.fields[QString::fromLatin1(f.key)] = toText(*answer, f.key);
        takeProfile(*answer);
    }
    // Empty after a success, so this also clears an older failure.
    state_.loadError = failure;
    buildView();
}

// The version is taken by value because the coroutine outlives the call: a reference to the
// caller's local string would dangle after the first co_await.
QCoro::Task<> BusinessProfileScreen::fetchLogo(QString version) {
    auto alive = stillShown(this);
    std::optional<QImage> image;
    try {
        // The version is percent-encoded so that its characters cannot alter the query: "a&b" is
        // sent as "a%26b".
        const QUrl address(ApiService::baseUrl() + QStringLiteral("/business/logo?v=") +
                           QString::fromLatin1(QUrl::toPercentEncoding(version)));
        const HttpAnswer answer = co_await ApiService::exchange(
            QStringLiteral("GET"), address, ApiService::headers(), std::nullopt, std::nullopt);
        // exchange() hands back the status with the bytes, so another status than 200 has to be
        // ruled out here before decoding.
        if (answer.status == 200) image = decodeLogo(answer.bytes);
    } catch (const std::exception&) {
        // The grey symbol stands in.
    }
    // If a newer logo was announced during the download, this image is out of date and is dropped;
    // the newer fetch fills state_.logo.
    if (!alive || state_.logoVersion != version) co_return;
    // A failed fetch is stored as a null image, which differs from an empty optional: the first
    // means tried without result, the second still waiting. buildView() shows the symbol for both.
    state_.logo = image.value_or(QImage());
    buildView();
}

QCoro::Task<> BusinessProfileScreen::save() {
    // Guards against a second save or a save during an upload, and against sending an empty form
    // before a profile has been loaded.
    if (state_.busy || !state_.profile) co_return;
    state_.busy = true;
    state_.error.reset();
    Json body = Json::object();
    for (const ProfileField& f : kFields) {
        const QString text = state_.fields.value(QString::fromLatin1(f.key)).trimmed();
        // A cleared field is sent as null, but the name is sent as an empty string: a phone of two
        // spaces becomes null, a name of two spaces becomes "".
        if (text.isEmpty() && QLatin1String(f.key) != QLatin1String("name"))
            body[f.key] = nullptr;
        else
            body[f.key] = text.toStdString();
    }
    // The body is complete by now, so text typed during the request is not part of this save; it
    // stays in state_.fields for the next one.
    buildView();
    auto alive = stillShown(this);
    std::optional<Json> answer;
    std::optional<QString> failure;
    try {
        answer =
            co_await ApiService::request(QStringLiteral("PUT"), QStringLiteral("/business"), body);
    } catch (const ApiException& e) {
        failure = e.message();
    } catch (const std::exception&) {
        // Not shown; the button comes back.
    }
    if (!alive) co_return;
    state_.busy = false;
    if (answer) takeProfile(*answer);
    state_.error = failure;
    // The toast comes after the rebuild, when the buttons are enabled again.
    buildView();
    if (answer) toast(this, norix::tr(QStringLiteral("Saved.")));
}

QCoro::Task<> BusinessProfileScreen::pickLogo() {
    if (state_.busy) co_return;
    // Taken before the file dialog opens, since the screen can be closed while the user is
    // choosing.
    auto alive = stillShown(this);
    platform::FileSelector& picker = platform::Registry::get<platform::FileSelector>();
    const QList<platform::FileTypeFilter> filters = {
        {QStringLiteral("Images"),
         {"jpg", "jpeg", "png", "bmp", "webp", "gif", "tif", "tiff", "apng"}}};
    const std::optional<QString> file = co_await picker.openFile(filters);
    // busy is tested again because it is not set while the dialog is open, so a save may have
    // started meanwhile. A cancelled dialog gives no file and ends here with the state unchanged.
    if (!alive || !file || state_.busy) co_return;
    state_.busy = true;
    state_.error.reset();
    buildView();
    std::optional<Json> answer;
    std::optional<QString> failure;
    try {
        answer = co_await ApiService::uploadFile(QStringLiteral("/business/logo"),
                                                 QStringLiteral("logo"), *file);
    } catch (const ApiException& e) {
        failure = e.message();
    } catch (const std::exception&) {
    }
    if (!alive) co_return;
    state_.busy = false;
    if (answer) takeProfile(*answer);
    state_.error = failure;
    buildView();
}

QCoro::Task<> BusinessProfileScreen::removeLogo() {
    auto alive = stillShown(this);
    std::optional<Json> answer;
    std::optional<QString> failure;
    try {
        answer = co_await ApiService::request(QStringLiteral("DELETE"),
                                              QStringLiteral("/business/logo"));
    } catch (const ApiException& e) {
        failure = e.message();
    } catch (const std::exception&) {
    }
    if (!alive) co_return;
    // The answer is taken as the new profile, so its has_logo decides whether the box turns to "No
    // logo yet" and the remove button goes.
    if (answer) takeProfile(*answer);
    if (failure) state_.error = failure;
    buildView();
}

void BusinessProfileScreen::buildView() {
    QVBoxLayout* page =
        renewPageBody(this, column_, content_, QStringLiteral("business-profile-body"));
    page->addWidget(new PageBar(content_, QStringLiteral("business-profile"),
                                norix::tr(QStringLiteral("Business profile"))));
    // Without a profile there is no form: a spinner while loading, otherwise the failure with a
    // retry. Once a profile is held this branch is not entered again.
    if (!state_.profile) {
        if (state_.loading) {
            auto* busy = new BusyIndicator(content_);
            busy->setObjectName(QStringLiteral("bp-loading"));
            busy->setColor(AppTheme::primary());
            page->addStretch(1);
            page->addWidget(busy, 0, Qt::AlignCenter);
            page->addStretch(1);
            return;
        }
        // Guarded, so a retry that fires after the screen is destroyed does nothing.
        const QPointer<BusinessProfileScreen> self = this;
        page->addWidget(
            failurePanel(content_, QStringLiteral("bp"), state_.loadError.value_or(QString()),
                         [self] {
                             if (self)
                                 startDetached(self->load(),
                                               QStringLiteral("business profile reload"));
                         }),
            1);
        return;
    }

    // Read once per build, so the logo buttons, the inputs and the save button agree with each
    // other.
    const bool edit = mayEdit();
    auto* scroll = new QScrollArea(content_);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* inner = new QWidget(scroll);
    auto* col = new QVBoxLayout(inner);
    col->setContentsMargins(16, 16, 16, 16);
    col->setSpacing(8);
    scroll->setWidget(inner);
    page->addWidget(scroll, 1);
    const QString grey = QStringLiteral("color: %1;").arg(AppTheme::muted().name());

    auto* logoRow = new QHBoxLayout();
    auto* box = new QLabel(inner);
    box->setObjectName(QStringLiteral("bp-logo"));
    box->setFixedSize(96, 96);
    box->setAlignment(Qt::AlignCenter);
    box->setStyleSheet(QStringLiteral("background: #F5F5F5; border-radius: 10px;"));
    // The "shows" property records which of three cases was drawn: "image", "symbol" for a logo
    // still loading or unreadable, and "none".
    if (hasLogo(state_.profile)) {
        if (state_.logo && !state_.logo->isNull()) {
            box->setPixmap(QPixmap::fromImage(
                state_.logo->scaled(88, 88, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
            box->setProperty("shows", QStringLiteral("image"));
        } else {
            box->setPixmap(
                icon(QStringLiteral("storefront"), 40, QColor(0xFF9E9E9Eu)).pixmap(40, 40));
            box->setProperty("shows", QStringLiteral("symbol"));
        }
    } else {
        box->setText(norix::tr(QStringLiteral("No logo yet")));
        box->setStyleSheet(box->styleSheet() + QStringLiteral(" color: #9E9E9E;"));
        box->setProperty("shows", QStringLiteral("none"));
    }
    logoRow->addWidget(box);
    if (edit) {
        auto* buttons = new QVBoxLayout();
        auto* upload = new QPushButton(norix::tr(QStringLiteral("Upload logo")), inner);
        upload->setObjectName(QStringLiteral("bp-upload"));
        upload->setEnabled(!state_.busy);
        connect(upload, &QPushButton::clicked, this,
                [this] { startDetached(pickLogo(), QStringLiteral("business logo upload")); });
        buttons->addWidget(upload);
        if (hasLogo(state_.profile)) {
            auto* remove = new QPushButton(norix::tr(QStringLiteral("Remove logo")), inner);
            remove->setObjectName(QStringLiteral("bp-remove"));
            remove->setEnabled(!state_.busy);
            connect(remove, &QPushButton::clicked, this, [this] {
                startDetached(removeLogo(), QStringLiteral("business logo removal"));
            });
            buttons->addWidget(remove);
        }
        logoRow->addLayout(buttons);
    }
    logoRow->addStretch(1);
    col->addLayout(logoRow);
    auto* note = new QLabel(
        norix::tr(QStringLiteral("PNG, JPG or WebP, up to 2 MB. It appears on your invoices, "
                                 "quotations and receipts and in the menu.")),
        inner);
    note->setObjectName(QStringLiteral("bp-note"));
    note->setWordWrap(true);
    note->setStyleSheet(grey);
    col->addWidget(note);
    if (state_.error) {
        auto* error = new QLabel(*state_.error, inner);
        error->setObjectName(QStringLiteral("bp-form-error"));
        // The message may come from the server, so it is shown as plain text.
        error->setTextFormat(Qt::PlainText);
        error->setWordWrap(true);
        error->setStyleSheet(QStringLiteral("color: #E53935;"));
        col->addWidget(error);
    }
    for (const ProfileField& f : kFields) {
        const QString key = QString::fromLatin1(f.key);
        col->addWidget(new QLabel(norix::tr(QString::fromLatin1(f.label)), inner));
        auto* line = new QLineEdit(inner);
        line->setObjectName(QStringLiteral("bp-") + key);
        line->setText(state_.fields.value(key));
        line->setEnabled(edit);
        // textEdited fires for the user's typing and not for setText(), so filling the input does
        // not write back. Storing each edit at once is what lets a rebuild, for instance when the
        // logo arrives, keep unsaved text.
        connect(line, &QLineEdit::textEdited, this,
                [this, key](const QString& t) { state_.fields[key] = t; });
        col->addWidget(line);
    }
    if (edit) {
        auto* save = new QPushButton(norix::tr(QStringLiteral("Save")), inner);
        save->setObjectName(QStringLiteral("bp-save"));
        save->setEnabled(!state_.busy);
        // The method needs this-> here because the local button has the same name and hides it.
        connect(save, &QPushButton::clicked, this,
                [this] { startDetached(this->save(), QStringLiteral("business profile save")); });
        col->addWidget(save);
    }
    col->addStretch(1);
}

}  // namespace norix
