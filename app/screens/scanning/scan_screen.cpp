/*
 * Gathers photographed or chosen pages into one document, lets the user order, turn and filter
 * them, and hands the finished bytes to ScanQueue. The pages and choices live in state_; an edit
 * changes them and then calls buildView(), which makes the widgets again from them. While
 * state_.busy is set, changes to the pages are turned away, so the list shown stays the list being
 * saved. save() takes a SaveCopy and starts runSave(), which reads and edits the pages on workers,
 * queues them, starts an upload run and reports to finishSave(). Coroutines here can outlive the
 * screen, so they check that it still exists before touching it after a co_await.
 */
#include "app/screens/scanning/scan_screen.h"

#include <qcoro/qcorofuture.h>

#include <QComboBox>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTransform>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>
#include <exception>
#include <functional>
#include <stdexcept>

#include "app/screens/scanning/scan_labels.h"
#include "app/services/api_service.h"
#include "app/services/app_theme.h"
#include "app/services/lang.h"
#include "app/services/readable_colours.h"
#include "app/services/scanning/document_capture.h"
#include "app/services/scanning/scan_queue.h"
#include "app/services/session.h"
#include "app/services/tasks.h"
#include "app/widgets/busy_indicator.h"
#include "app/widgets/icons.h"
#include "app/widgets/navigator.h"
#include "app/widgets/outcome_report.h"
#include "app/widgets/page_scaffold.h"
#include "platform/file_selector.h"
#include "platform/platform_error.h"
#include "platform/registry.h"

namespace norix {

namespace {

QString S(const char* text) {
    return QString::fromUtf8(text);
}

// The order here is the order in each card's filter box. The texts are English keys that pass
// through norix::tr when shown.
const std::vector<std::pair<ScanFilter, const char*>>& filterChoices() {
    static const std::vector<std::pair<ScanFilter, const char*>> f = {
        {ScanFilter::enhanced, "Enhanced"},
        {ScanFilter::original, "Original"},
        {ScanFilter::color, "Color"},
        {ScanFilter::grayscale, "Grayscale"},
        {ScanFilter::blackWhite, "Black and white"},
    };
    return f;
}

// Plain text format keeps markup in a provider name or an error from being rendered. An invalid
// colour, the default, leaves the label's palette as it is.
QLabel* label(QWidget* parent, const QString& key, const QString& text, const QColor& colour = {},
              bool small = false) {
    auto* l = new QLabel(parent);
    l->setObjectName(key);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setText(text);
    if (colour.isValid()) {
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, colour);
        l->setPalette(p);
    }
    if (small) {
        QFont f = l->font();
        f.setPointSizeF(AppTheme::textPoints(11.0));
        l->setFont(f);
    }
    return l;
}

QPushButton* button(QWidget* parent, const QString& key, const QString& text, bool enabled) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(key);
    b->setEnabled(enabled);
    return b;
}

// A picture file made small for its card, with its orientation mark applied;
// null when it cannot be read.
QImage decodeThumbnail(const QString& path) {
    QImageReader reader(path);
    // The orientation mark is applied after the scaling asked for below. The square 144 limit fits
    // either way: a 4000 by 3000 photo is read at 144 by 108, and a quarter turn makes it 108 by
    // 144.
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // The size comes from the file's header, so an oversized picture is turned away before memory
    // is spent on its pixels. A side of exactly 20000 still passes.
    if (size.isValid() && (size.width() > 20000 || size.height() > 20000)) return {};
    if (size.isValid()) reader.setScaledSize(size.scaled(144, 144, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull()) return {};
    // Catches formats that give no size in advance: those were read at full size and are made
    // small here.
    if (image.width() > 144 || image.height() > 144)
        image = image.scaled(144, 144, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

// The bytes of a file, read on a worker; nothing when it cannot be read.
std::optional<QByteArray> readWhole(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    QByteArray bytes = f.readAll();
    // readAll() returns whatever it got before a failure, so only the error state tells a partial
    // read from a whole one. An empty file gives an empty array, not nullopt.
    if (f.error() != QFileDevice::NoError) return std::nullopt;
    return bytes;
}

// A page that is not a readable picture stops the save with its own message.
class UnreadablePage : public std::runtime_error {
  public:
    UnreadablePage() : std::runtime_error("unreadable page") {}
};

}  // namespace

// What a save needs, taken when the button is pressed. runSave() holds it by value, so leaving the
// screen or a change of session during the save alters neither the pages nor the tenant and
// warehouse they are queued under.
struct ScanScreen::SaveCopy {
    QList<ScanPageItem> pages;
    QString docType;
    QString clientRef;
    std::optional<qint64> warehouseId;
    QString tenant;
};

ScanScreen::ScanScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ScanScreen"));
    // Made once for the screen, so a save tried again after a failure hands the queue the same
    // reference.
    state_.clientRef = ScanQueue::newRef();
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    // The first build runs without settings and so shows no notice about reading; loadSettings()
    // builds again when the answer arrives. column_ must exist by now, because buildView() puts
    // the content into it.
    buildView();
    startDetached(loadSettings(), QStringLiteral("scan settings"));
}

ScanScreen::~ScanScreen() = default;

QCoro::Task<> ScanScreen::loadSettings() {
    auto alive = stillShown(this);
    Json answer;
    try {
        answer = co_await ApiService::request(S("GET"), S("/scans/settings"));
    } catch (const std::exception&) {
        co_return;  // no notice; everything else works
    }
    if (!alive) co_return;
    state_.settings = answer;
    buildView();
}

// Makes the widgets anew from state_ and the thumbnail cache. Nothing is updated in place, so a
// change to either shows only after another call.
void ScanScreen::buildView() {
    QVBoxLayout* outer = renewPageBody(this, column_, content_, S("scan-screen"));
    outer->addWidget(new PageBar(content_, S("scan"), norix::tr(S("Scan Document"))));

    auto* scroll = new QScrollArea(content_);
    scroll->setObjectName(S("scan-scroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget(scroll);
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(16, 8, 16, 16);
    col->setSpacing(10);
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);

    if (state_.error)
        col->addWidget(
            label(body, S("scan-error"), *state_.error, readableTone(QColor(0xF4, 0x43, 0x36))));

    // Three outcomes: no notice while settings are unknown or reading is not external, a muted one
    // once consent is given, and an orange one while it is not.
    if (state_.settings && isTrue(*state_.settings, "external")) {
        const QString provider = toText(*state_.settings, "provider_name");
        if (isTrue(*state_.settings, "consented")) {
            QString text = norix::tr(S("Pages are sent to :provider only to read this document."));
            // The name goes in after translation, so a translated text must keep the :provider
            // mark.
            text.replace(S(":provider"), provider);
            text +=
                S(" ") + norix::tr(S("Nothing reaches your sales, stock or accounts until a person "
                                     "approves it."));
            col->addWidget(label(body, S("scan-disclosure"), text, AppTheme::muted()));
        } else {
            QString text = norix::tr(
                S("AI reading is off until the business owner agrees to documents being sent to "
                  ":provider. Documents you upload are kept here and are not sent anywhere."));
            text.replace(S(":provider"), provider);
            col->addWidget(
                label(body, S("scan-disclosure"), text, readableTone(QColor(0xFF, 0x98, 0x00))));
        }
    }
    col->addWidget(label(body, S("scan-hint"),
                         norix::tr(S("Take a clear photo of each page. You will check everything "
                                     "before anything is saved.")),
                         AppTheme::muted()));

    auto* typeRow = new QHBoxLayout;
    typeRow->addWidget(label(body, S("scan-type-label"), norix::tr(S("Document type"))));
    auto* type = new QComboBox(body);
    type->setObjectName(S("scan-type"));
    for (const auto& [key, text] : scanDocumentTypes()) {
        type->addItem(norix::tr(text), key);
        if (key == state_.docType) type->setCurrentIndex(type->count() - 1);
    }
    type->setEnabled(!state_.busy);
    // activated fires on the user's choice and not on setCurrentIndex(), so preselecting the
    // current type during a build does not call setDocType() and start another build.
    connect(type, &QComboBox::activated, this, [this, type](int index) {
        const QVariant v = type->itemData(index);
        setDocType(v.isValid() ? v.toString() : S("auto"));
    });
    typeRow->addWidget(type, 1);
    col->addLayout(typeRow);

    auto* sources = new QHBoxLayout;
    auto* camera = button(body, S("scan-camera"), norix::tr(S("Take photo")), canAdd());
    auto* gallery = button(body, S("scan-gallery"), norix::tr(S("Choose files")), canAdd());
    auto* pdf = button(body, S("scan-pdf"), S("PDF"), canAdd());
    camera->setIcon(icon(S("photo_camera"), 18, AppTheme::text()));
    gallery->setIcon(icon(S("photo_library"), 18, AppTheme::text()));
    pdf->setIcon(icon(S("picture_as_pdf"), 18, AppTheme::text()));
    connect(camera, &QPushButton::clicked, this,
            [this] { startDetached(takePhoto(), QStringLiteral("scan photo")); });
    connect(gallery, &QPushButton::clicked, this,
            [this] { startDetached(chooseFiles(), QStringLiteral("scan files")); });
    connect(pdf, &QPushButton::clicked, this,
            [this] { startDetached(choosePdf(), QStringLiteral("scan pdf")); });
    sources->addWidget(camera);
    sources->addWidget(gallery);
    sources->addWidget(pdf);
    sources->addStretch(1);
    col->addLayout(sources);

    for (int i = 0; i < state_.pages.size(); ++i) col->addWidget(pageCard(body, i));

    auto* go = button(body, S("scan-go"), state_.busy ? QString() : norix::tr(S("Save document")),
                      !state_.busy && !state_.pages.isEmpty());
    go->setMinimumHeight(40);
    // The button's text was left empty above while busy, so the spinner laid over it has the space
    // to itself.
    if (state_.busy) {
        auto* spin = new BusyIndicator(go);
        spin->setObjectName(S("scan-saving"));
        spin->setColor(AppTheme::primary());
        spin->setFixedSize(24, 24);
        auto* l = new QHBoxLayout(go);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(spin, 0, Qt::AlignCenter);
    }
    connect(go, &QPushButton::clicked, this, [this] { save(); });
    col->addWidget(go);
    col->addWidget(label(body, S("scan-note"),
                         norix::tr(S("Saved safely on this phone, and sent when there is a "
                                     "connection.")),
                         AppTheme::muted(), true));
    col->addStretch(1);
    content_->show();
}

// The card belongs to a position, not to a file: object names and click handlers carry the index.
// That holds because moving, removing or adding a page rebuilds the cards. The page reference
// serves only during the build and must not be captured by a handler.
QWidget* ScanScreen::pageCard(QWidget* parent, int index) {
    const ScanPageItem& page = state_.pages.at(index);
    const QString n = QString::number(index);
    auto* card = new QFrame(parent);
    card->setObjectName(S("scan-page-") + n);
    card->setFrameShape(QFrame::StyledPanel);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(10, 8, 10, 8);

    auto* thumb = new QLabel(card);
    thumb->setObjectName(S("scan-thumb-") + n);
    thumb->setFixedSize(56, 72);
    thumb->setAlignment(Qt::AlignCenter);
    if (page.isPdf) {
        thumb->setPixmap(icon(S("picture_as_pdf"), 36, AppTheme::muted()).pixmap(36, 36));
    } else {
        // The cache has three states by path: no entry means never asked, a null image means still
        // decoding or unreadable, and anything else is the picture. Only the first starts a
        // decode.
        const auto it = thumbnails_.find(page.path);
        if (it == thumbnails_.end()) {
            startDetached(loadThumbnail(page.path), QStringLiteral("scan thumbnail"));
        } else if (it->second.isNull()) {
            thumb->setPixmap(icon(S("description"), 36, AppTheme::muted()).pixmap(36, 36));
        } else {
            // The cached picture stays unturned, so rotating needs no new decode. Turning comes
            // before fitting: 144 by 108 with one quarter turn becomes 108 by 144, then 54 by 72
            // inside the 56 by 72 label. This affects the card only; the saved page is turned
            // through its PageEdit.
            QTransform turn;
            turn.rotate(90.0 * page.quarterTurns);
            const QImage turned = it->second.transformed(turn);
            thumb->setPixmap(QPixmap::fromImage(
                turned.scaled(56, 72, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        }
    }
    row->addWidget(thumb);

    auto* middle = new QVBoxLayout;
    auto* title = label(card, S("scan-page-title-") + n,
                        norix::tr(S("Page")) + S(" ") + QString::number(index + 1));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    middle->addWidget(title);
    // runSave() passes a PDF on unedited, so its card offers no filter here and no rotation below.
    if (!page.isPdf) {
        auto* filter = new QComboBox(card);
        filter->setObjectName(S("scan-filter-") + n);
        for (const auto& [value, text] : filterChoices()) {
            filter->addItem(norix::tr(S(text)), static_cast<int>(value));
            if (value == page.filter) filter->setCurrentIndex(filter->count() - 1);
        }
        filter->setEnabled(!state_.busy);
        // The filter travels as an int in the item data and is cast back here; an item without
        // data falls back to enhanced.
        connect(filter, &QComboBox::activated, this, [this, filter, index](int i) {
            const QVariant v = filter->itemData(i);
            setFilter(index,
                      v.isValid() ? static_cast<ScanFilter>(v.toInt()) : ScanFilter::enhanced);
        });
        middle->addWidget(filter);
    }
    auto* buttons = new QHBoxLayout;
    const bool enabled = !state_.busy;
    // The first page cannot go earlier and the last cannot go later, so a single page gets neither
    // button.
    if (index > 0) {
        auto* b = button(card, S("scan-earlier-") + n, norix::tr(S("Move earlier")), enabled);
        connect(b, &QPushButton::clicked, this, [this, index] { movePage(index, -1); });
        buttons->addWidget(b);
    }
    if (index < state_.pages.size() - 1) {
        auto* b = button(card, S("scan-later-") + n, norix::tr(S("Move later")), enabled);
        connect(b, &QPushButton::clicked, this, [this, index] { movePage(index, 1); });
        buttons->addWidget(b);
    }
    if (!page.isPdf) {
        auto* b = button(card, S("scan-rotate-") + n, norix::tr(S("Rotate")), enabled);
        connect(b, &QPushButton::clicked, this, [this, index] { rotatePage(index); });
        buttons->addWidget(b);
    }
    auto* remove = button(card, S("scan-remove-") + n, norix::tr(S("Remove")), enabled);
    connect(remove, &QPushButton::clicked, this, [this, index] { removePage(index); });
    buttons->addWidget(remove);
    buttons->addStretch(1);
    middle->addLayout(buttons);
    row->addLayout(middle, 1);
    return card;
}

// The path is taken by value because the coroutine outlasts the call, and a reference into
// state_.pages could dangle after a removal. The null entry must be stored before the first
// co_await; otherwise every rebuild during the decode would start another one. An unreadable file
// keeps its null entry and is not tried again.
QCoro::Task<> ScanScreen::loadThumbnail(QString path) {
    thumbnails_.emplace(path, QImage());  // asked once, shown as a document sign until it comes
    auto alive = stillShown(this);
    // The worker has its own copy of the path and touches no member; the cache is written only
    // after the coroutine resumes.
    std::function<QImage()> work = [path] { return decodeThumbnail(path); };
    QFuture<QImage> decoding = QtConcurrent::run(std::move(work));
    const QImage image = co_await decoding;
    if (!alive) co_return;
    thumbnails_[path] = image;
    // A failed decode leaves the entry null as before, so there is nothing new to draw.
    if (!image.isNull()) buildView();
}

// Pages beyond kMaxPages are dropped without a message. It does not look at busy itself:
// takePhoto() and chooseFiles() check that before calling.
void ScanScreen::addPictures(const QStringList& paths) {
    for (const QString& p : paths) {
        if (state_.pages.size() >= kMaxPages) break;
        state_.pages.append({p, false, ScanFilter::enhanced, 0});
    }
    buildView();
}

QCoro::Task<> ScanScreen::takePhoto() {
    if (!canAdd()) co_return;
    auto alive = stillShown(this);
    // The camera is told how many pages still fit.
    const int room = kMaxPages - static_cast<int>(state_.pages.size());
    QStringList paths;
    try {
        paths = co_await DocumentCapture::scan(room);
    } catch (const platform::PlatformError& e) {
        if (!alive) co_return;
        // Only an error code containing camera_access points the user to the phone settings; other
        // platform errors get the general message. Any other exception leaves the screen
        // unchanged.
        state_.error = e.code().contains(S("camera_access"))
                           ? norix::tr(S("Camera permission is off. Allow the camera for NORIX in "
                                         "your phone settings."))
                           : norix::tr(S("The camera could not be opened."));
        buildView();
        co_return;
    } catch (const std::exception&) {
        co_return;
    }
    if (!alive || state_.busy) co_return;
    // The room is counted again because the list may have grown while the camera was open. If five
    // pages fitted at first and one was added meanwhile, only the first four are kept.
    addPictures(paths.mid(0, kMaxPages - static_cast<int>(state_.pages.size())));
}

QCoro::Task<> ScanScreen::chooseFiles() {
    if (!canAdd()) co_return;
    const auto selector = platform::Registry::find<platform::FileSelector>();
    if (!selector) co_return;
    auto alive = stillShown(this);
    QList<platform::FileTypeFilter> filters;
    filters.append(DocumentCapture::imagesFilter());
    const QStringList chosen = co_await selector->openFiles(filters);
    if (!alive || state_.busy) co_return;
    addPictures(chosen.mid(0, kMaxPages - static_cast<int>(state_.pages.size())));
}

QCoro::Task<> ScanScreen::choosePdf() {
    if (!canAdd()) co_return;
    const auto selector = platform::Registry::find<platform::FileSelector>();
    if (!selector) co_return;
    auto alive = stillShown(this);
    QList<platform::FileTypeFilter> filters;
    filters.append({S("PDF"), {S("pdf")}});
    const std::optional<QString> chosen = co_await selector->openFile(filters);
    // An empty answer means no file was chosen. canAdd() is asked again because the state may have
    // changed while the dialog was open.
    if (!alive || !chosen || !canAdd()) co_return;
    // A PDF takes one place in the list, however many pages it holds.
    state_.pages.append({*chosen, true, ScanFilter::original, 0});
    buildView();
}

void ScanScreen::movePage(int index, int by) {
    // Both ends are checked: index 0 moved by -1 gives -1 and is ignored, while index 2 moved by
    // -1 swaps with index 1.
    const int to = index + by;
    if (state_.busy || index < 0 || to < 0 || index >= state_.pages.size() ||
        to >= state_.pages.size())
        return;
    state_.pages.move(index, to);
    buildView();
}

void ScanScreen::rotatePage(int index) {
    if (state_.busy || index < 0 || index >= state_.pages.size()) return;
    ScanPageItem& p = state_.pages[index];
    if (p.isPdf) return;
    // Stays within 0 to 3: three presses give 270 degrees and the fourth returns to 0.
    p.quarterTurns = (p.quarterTurns + 1) % 4;
    buildView();
}

void ScanScreen::removePage(int index) {
    if (state_.busy || index < 0 || index >= state_.pages.size()) return;
    // The picture stays in thumbnails_ under its path, so adding the same file again needs no new
    // decode.
    state_.pages.removeAt(index);
    buildView();
}

void ScanScreen::setFilter(int index, ScanFilter filter) {
    if (state_.busy || index < 0 || index >= state_.pages.size()) return;
    state_.pages[index].filter = filter;
    buildView();
}

void ScanScreen::setDocType(const QString& key) {
    if (state_.busy) return;
    state_.docType = key;
    buildView();
}

void ScanScreen::save() {
    if (state_.busy || state_.pages.isEmpty()) return;
    SaveCopy copy;
    copy.pages = state_.pages;
    copy.docType = state_.docType;
    copy.clientRef = state_.clientRef;
    const Json& branch = field(Session::user().value(), "branch_id");
    // The branch may come as a number or as text, and fractions are cut off, so 7.9 gives 7. A
    // missing, null or blank value leaves warehouseId empty.
    if (branch.is_number())
        copy.warehouseId = static_cast<qint64>(std::trunc(toNum(branch)));
    else if (branch.is_string() && !toText(branch).trimmed().isEmpty())
        copy.warehouseId = static_cast<qint64>(std::trunc(toNum(branch)));
    copy.tenant = ScanQueue::tenantText();
    // Set before the coroutine starts, so a second press finds it and returns. finishSave() clears
    // it.
    state_.busy = true;
    // Page edits leave an earlier error standing; a new save removes it.
    state_.error.reset();
    buildView();
    startDetached(runSave(std::move(copy), this), QStringLiteral("scan save"));
}

// Works from its copy and reaches the screen only through the QPointer, which turns null when the
// widget is destroyed. The save therefore runs to its end even if the user leaves.
QCoro::Task<> ScanScreen::runSave(SaveCopy copy, ScanScreen* screen) {
    const QPointer<ScanScreen> alive(screen);
    // Made before the first co_await, while the screen still exists, so that the outcome can be
    // told without it later.
    const OutcomeReport report(screen);
    std::optional<QString> failure;
    try {
        QList<ScanPage> pages;
        // Pages are handled one at a time, which keeps their order and limits decoding to one
        // picture at once. A page that fails throws before enqueue() is reached, so a document
        // with a missing page is never queued.
        for (const ScanPageItem& page : copy.pages) {
            const QString path = page.path;
            std::function<std::optional<QByteArray>()> read = [path] { return readWhole(path); };
            QFuture<std::optional<QByteArray>> reading = QtConcurrent::run(std::move(read));
            std::optional<QByteArray> bytes = co_await reading;
            if (!bytes) throw std::runtime_error("page file unreadable");
            if (page.isPdf) {
                pages.append({*bytes, S("pdf")});
                continue;
            }
            // The edit holds its own values for the worker; copying a QByteArray shares the bytes
            // instead of duplicating them.
            const PageEdit edit{*bytes, page.filter, page.quarterTurns};
            std::function<std::optional<QByteArray>()> work = [edit] {
                return applyPageEdit(edit);
            };
            QFuture<std::optional<QByteArray>> editing = QtConcurrent::run(std::move(work));
            std::optional<QByteArray> jpeg = co_await editing;
            if (!jpeg) throw UnreadablePage();
            pages.append({*jpeg, S("jpg")});
        }
        co_await ScanQueue::enqueue(std::move(pages), copy.clientRef, copy.docType,
                                    copy.warehouseId, copy.tenant);
    } catch (const UnreadablePage&) {
        // This handler must stand before the general one, since UnreadablePage is also a
        // std::exception and would otherwise get the message below.
        failure = norix::tr(S("A page is not a readable picture."));
    } catch (const std::exception&) {
        // Covers a file that cannot be read as well as a failure while queuing.
        failure = norix::tr(S("Could not save the document on this phone."));
    }
    // Started only once the document is queued, and not waited for: the save counts as done
    // whatever becomes of the upload.
    if (!failure) startDetached(ScanQueue::sync(), QStringLiteral("scan upload run"));
    if (alive) {
        alive->finishSave(!failure, failure);
        co_return;
    }
    // The screen was left during the save: the main window tells how it ended.
    if (failure)
        report.showOnMainWindow(*failure, true);
    else
        report.showOnMainWindow(
            norix::tr(S("Saved safely on this phone, and sent when there is a connection.")));
}

void ScanScreen::finishSave(bool saved, std::optional<QString> error) {
    // Cleared first, so that either rebuild below shows working buttons again.
    state_.busy = false;
    if (saved) {
        Navigator* nav = Navigator::of(this);
        // Pops only when this screen is the current one, so a screen opened above it is not closed
        // by mistake. After a successful pop nothing here is touched; if there was no pop, the
        // screen is rebuilt and stays.
        if (nav && nav->currentScreen() == this && nav->pop(true)) return;
        buildView();
        return;
    }
    // Pages, filters and turns are kept, so the user can remove the bad page or simply save again.
    state_.error = std::move(error);
    buildView();
}

}  // namespace norix
