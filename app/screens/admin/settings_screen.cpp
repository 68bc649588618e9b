/*
 * Edits the business, system and printer settings as one form that is loaded and saved whole.
 * loadSettings copies the answer into state_, buildView draws the fields from state_, and each
 * edit is written straight back there, so a rebuild loses no typing. body turns state_ into the
 * request that saveSettings sends. The flags loading, loaded, saving and testing decide which
 * controls exist or are enabled, and the coroutines redraw after changing them. A new field has to
 * be added to loading, body and buildView alike.
 */
#include "app/screens/admin/settings_screen.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>
#include <stdexcept>

#include "app/services/amounts.h"
#include "app/services/api_service.h"
#include "app/services/app_theme.h"
#include "app/services/lang.h"
#include "app/services/selling/printer_service.h"
#include "app/services/tasks.h"
#include "app/widgets/busy_indicator.h"
#include "app/widgets/failure_panel.h"
#include "app/widgets/floating_clock.h"
#include "app/widgets/page_scaffold.h"
#include "app/widgets/toast.h"

namespace norix {

namespace {

// The keys of state_.texts. The constructor and loadSettings walk this list, while body and
// buildView name their keys one by one. A text key left out here would show blank and be sent as
// empty text, even where the back-end holds a value.
const QStringList kTextKeys = {
    "business_name",    "email",          "phone",          "tax_id",         "address", "tax_rate",
    "default_discount", "invoice_prefix", "receipt_footer", "printer_address"};

// The failure as the older operations describe it ("Exception: Failed to
// load: 500").
QString description(const std::exception& e) {
    return QString::fromUtf8(e.what());
}

// A text key's value as loaded; numbers show as their text.
QString loadedText(const Json& record, const char* key, const QString& missing = {}) {
    // Only null gives way to the default: a tax rate of 18 becomes "18", and an empty string stays
    // empty.
    const Json& value = field(record, key);
    if (value.is_null()) return missing;
    return toText(value);
}

QString loadedChoice(const Json& record, const char* key, const QString& missing) {
    const Json& value = field(record, key);
    // Stricter than loadedText: a value of any type but string falls back to the default, because
    // the drop-downs work with strings.
    return value.is_string() ? toText(value) : missing;
}

}  // namespace

SettingsScreen::SettingsScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(kKey);
    // Lets the screen itself hold the keyboard focus, so F5 can reach keyPressEvent when no field
    // has it.
    setFocusPolicy(Qt::StrongFocus);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    for (const QString& key : kTextKeys) state_.texts.insert(key, QString());
    buildView();
    startDetached(loadSettings(), QStringLiteral("settings load"));
}

void SettingsScreen::keyPressEvent(QKeyEvent* event) {
    // A reload replaces the fields with the back-end's values, so unsaved edits are lost. During a
    // load or a save the key goes on to QWidget instead, and the form is not overwritten halfway
    // through a save.
    if (event->key() == Qt::Key_F5 && !state_.loading && !state_.saving) {
        startDetached(loadSettings(), QStringLiteral("settings reload"));
        return;
    }
    QWidget::keyPressEvent(event);
}

// Fetches the record and fills state_ from it. Success replaces every field; failure clears
// loaded, which makes saveSettings return at once until a later load succeeds.
QCoro::Task<> SettingsScreen::loadSettings() {
    const int generation = loads_.start();
    state_.loading = true;
    state_.error.reset();
    buildView();
    auto alive = stillShown(this);
    std::optional<Json> record;
    std::optional<QString> failure;
    try {
        Json answer = co_await ApiService::get(QStringLiteral("/settings"));
        // Only a record is a load: anything else would fill the form with
        // defaults that a save would then send.
        if (!answer.is_object())
            throw PlainFailure(QStringLiteral("The settings could not be read"));
        record = std::move(answer);
    } catch (const std::exception& e) {
        failure = description(e);
    }
    // alive comes first because loads_ belongs to the screen. An overtaken load leaves without
    // clearing loading, since the newer one is still running and clears it itself.
    if (!alive || !loads_.isLatest(generation)) co_return;
    state_.loading = false;
    if (!record) {
        state_.loaded = false;
        state_.error = failure;
        buildView();
        co_return;
    }
    state_.record = *record;
    state_.loaded = true;
    const Json& r = state_.record;
    for (const QString& key : kTextKeys) {
        const std::string k = key.toStdString();
        // The defaults stand in for null and go back with the next save, so a record without
        // invoice_prefix is shown and then stored with INV. The two rates must read as numbers in
        // body, hence their 0.
        QString missing;
        if (key == QLatin1String("invoice_prefix")) missing = QStringLiteral("INV");
        if (key == QLatin1String("tax_rate") || key == QLatin1String("default_discount"))
            missing = QStringLiteral("0");
        state_.texts[key] = loadedText(r, k.c_str(), missing);
    }
    state_.currency = loadedChoice(r, "currency", QStringLiteral("TZS"));
    state_.timezone = loadedChoice(r, "timezone", QStringLiteral("Africa/Dar_es_Salaam"));
    state_.language = loadedChoice(r, "language", QStringLiteral("en"));
    const Json& enabled = field(r, "printer_enabled");
    // Anything but a JSON boolean, null included, counts as enabled.
    state_.printerEnabled = enabled.is_boolean() ? enabled.get<bool>() : true;
    state_.printerType = loadedChoice(r, "printer_type", QStringLiteral("network"));
    buildView();
}

// Builds the request from state_, or returns nullopt after telling the user which rate is not a
// number. The check stops at the first bad one, so with both wrong only the tax rate is named.
std::optional<Json> SettingsScreen::body() {
    struct Number {
        const char* key;
        const char* label;
        double value = 0;
    };
    // The order matters: further down, numbers[0] is sent as the tax rate and numbers[1] as the
    // discount.
    Number numbers[] = {{"tax_rate", "Tax Rate (%)"}, {"default_discount", "Default Discount (%)"}};
    for (Number& n : numbers) {
        // Read as typed: "18,5" is no number here, and is refused rather
        // than sent as 185 or 0.
        const auto read = readAmountAsTyped(state_.texts.value(QString::fromLatin1(n.key)));
        if (!read) {
            toast(this,
                  norix::trf(QStringLiteral(":v1: enter a number."),
                             {norix::tr(QString::fromLatin1(n.label))}),
                  true);
            return std::nullopt;
        }
        n.value = *read;
    }
    auto text = [this](const char* key) {
        // An unknown key gives an empty string without an error, so the names here must match
        // kTextKeys exactly.
        return state_.texts.value(QString::fromLatin1(key)).toStdString();
    };
    Json b = Json::object();
    b["business_name"] = text("business_name");
    b["email"] = text("email");
    b["phone"] = text("phone");
    b["tax_id"] = text("tax_id");
    b["address"] = text("address");
    b["currency"] = state_.currency.toStdString();
    b["tax_rate"] = numbers[0].value;
    b["default_discount"] = numbers[1].value;
    b["invoice_prefix"] = text("invoice_prefix");
    b["timezone"] = state_.timezone.toStdString();
    b["language"] = state_.language.toStdString();
    b["receipt_footer"] = text("receipt_footer");
    // The printer values are sent even while the printer is off and their fields are hidden, so
    // the type and address survive being switched off and saved.
    b["printer_enabled"] = state_.printerEnabled;
    b["printer_type"] = state_.printerType.toStdString();
    b["printer_address"] = text("printer_address");
    return b;
}

QCoro::Task<> SettingsScreen::saveSettings() {
    // Without a loaded record the form would send defaults over the real settings; during a load
    // the fields are about to be replaced; and a second save must not start while one runs.
    if (!state_.loaded || state_.loading || state_.saving) co_return;
    // Built before saving is set, so a refused number leaves the form as it was. It is also a
    // snapshot: edits made during the wait stay in state_ and go out with the next save.
    const std::optional<Json> sent = body();
    if (!sent) co_return;
    state_.saving = true;
    buildView();
    auto alive = stillShown(this);
    std::optional<QString> failure;
    try {
        co_await ApiService::post(*sent);
    } catch (const std::exception& e) {
        failure = description(e);
    }
    if (!alive) co_return;
    // Cleared on success and failure alike, so the save button returns. After a failure the edits
    // are still in state_ and can be sent again.
    state_.saving = false;
    buildView();
    if (failure)
        toast(this, norix::trf(QStringLiteral("Error: :v1"), {*failure}), true);
    else
        toast(this, norix::tr(QStringLiteral("Settings saved successfully")));
}

// The testing flag keeps a second test from starting before the first has ended, so no generation
// count is needed. An exception, a false and a true each get their own message.
QCoro::Task<> SettingsScreen::testPrinter() {
    if (state_.testing) co_return;
    state_.testing = true;
    buildView();
    auto alive = stillShown(this);
    std::optional<bool> printed;
    std::optional<QString> failure;
    try {
        printed = co_await PrinterService::testPrint();
    } catch (const std::exception& e) {
        failure = description(e);
    }
    if (!alive) co_return;
    state_.testing = false;
    buildView();
    // Tested first because printed has a value only when nothing was thrown; the dereference below
    // relies on that.
    if (failure)
        toast(this, norix::trf(QStringLiteral("Printer error: :v1"), {*failure}), true);
    else if (*printed)
        toast(this, norix::tr(QStringLiteral("Test print sent")));
    else
        toast(this,
              norix::tr(QStringLiteral("Could not print. Check the printer is on and connected.")));
}

// col must already be installed on a widget, since col->parentWidget() becomes the parent of the
// label. The same holds for buildTextField and buildDropdown.
void SettingsScreen::buildSection(QVBoxLayout* col, const QString& heading) {
    auto* label = new QLabel(heading, col->parentWidget());
    label->setTextFormat(Qt::PlainText);
    QFont f = label->font();
    f.setBold(true);
    // Relative to the font in use: 10 points become 11.5.
    f.setPointSizeF(f.pointSizeF() * 1.15);
    label->setFont(f);
    label->setStyleSheet(
        QStringLiteral("color: %1; padding-top: 12px;").arg(AppTheme::primary().name()));
    col->addWidget(label);
}

// Adds a caption and an editor tied to state_.texts[key]: one line by default, a taller box when
// maxLines is above 1. An edit writes to state_ but does not call buildView, so the editor and its
// cursor stay in place while the user types.
void SettingsScreen::buildTextField(QVBoxLayout* col, const QString& label, const QString& key,
                                    const QString& hint, int maxLines) {
    QWidget* parent = col->parentWidget();
    auto* caption = new QLabel(label, parent);
    caption->setTextFormat(Qt::PlainText);
    col->addWidget(caption);
    const QString name = QStringLiteral("settings-") + key;
    if (maxLines > 1) {
        auto* edit = new QPlainTextEdit(parent);
        edit->setObjectName(name);
        edit->setPlainText(state_.texts.value(key));
        // With a line spacing of 17 pixels, three lines give 3 * 17 + 16 = 67; the extra 16 leaves
        // room for the frame and margins.
        edit->setFixedHeight(edit->fontMetrics().lineSpacing() * maxLines + 16);
        // Connected after setPlainText, which emits textChanged itself, so filling the box is not
        // taken for an edit.
        connect(edit, &QPlainTextEdit::textChanged, this,
                [this, key, edit] { state_.texts[key] = edit->toPlainText(); });
        col->addWidget(edit);
        return;
    }
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setText(state_.texts.value(key));
    if (!hint.isEmpty()) edit->setPlaceholderText(hint);
    // textEdited reports typing by the user and not setText, so the connection could stand before
    // or after the fill.
    connect(edit, &QLineEdit::textEdited, this,
            [this, key](const QString& text) { state_.texts[key] = text; });
    col->addWidget(edit);
}

// The lambda keeps current for as long as the box lives, so it has to point at a member such as
// state_.currency and not at a local variable.
void SettingsScreen::buildDropdown(QVBoxLayout* col, const QString& label, const QString& key,
                                   QString* current, const QStringList& values,
                                   const QMap<QString, QString>& displayMap) {
    QWidget* parent = col->parentWidget();
    auto* caption = new QLabel(label, parent);
    caption->setTextFormat(Qt::PlainText);
    col->addWidget(caption);
    auto* box = new QComboBox(parent);
    box->setObjectName(QStringLiteral("settings-") + key);
    QStringList all = values;
    // A value the back-end holds that is not among the choices stays, shown
    // as it is, and goes back unchanged unless another is chosen.
    if (!all.contains(*current)) all.append(*current);
    // The user sees the translated name, or the value itself if displayMap has none, while the
    // item data keeps the raw value. Choosing "Swahili" therefore stores sw.
    for (const QString& v : all) box->addItem(norix::tr(displayMap.value(v, v)), v);
    // The append above guarantees a match, so the index is not -1. A stored currency of EUR would
    // come after the four offered and be selected at index 4.
    box->setCurrentIndex(int(all.indexOf(*current)));
    // activated fires when the user picks an entry and not on setCurrentIndex, so building the box
    // writes nothing to state_.
    connect(box, &QComboBox::activated, this,
            [current, box](int index) { *current = box->itemData(index).toString(); });
    col->addWidget(box);
}

// Draws the bar and then one of three bodies: the loading indicator, the failure panel or the
// form. A save keeps the form on screen and only puts an indicator where the save button was.
void SettingsScreen::buildView() {
    QVBoxLayout* page = renewPageBody(this, column_, content_, QStringLiteral("settings-body"));
    auto* bar =
        new PageBar(content_, QStringLiteral("settings"), norix::tr(QStringLiteral("Settings")));
    if (state_.saving) {
        auto* busy = new BusyIndicator(bar);
        busy->setObjectName(QStringLiteral("settings-saving"));
        busy->setColor(AppTheme::primary());
        busy->setFixedSize(24, 24);
        busy->setProperty(FloatingClockLayer::kKeepClear, true);
        bar->actions()->addWidget(busy);
    } else {
        QToolButton* save =
            bar->addAction(QStringLiteral("save"), {}, QStringLiteral("settings-save"));
        // Mirrors the check at the start of saveSettings, so the button is not offered when a save
        // would return without doing anything.
        save->setEnabled(state_.loaded && !state_.loading);
        connect(save, &QToolButton::clicked, this,
                [this] { startDetached(saveSettings(), QStringLiteral("settings save")); });
    }
    page->addWidget(bar);

    if (state_.loading) {
        auto* busy = new BusyIndicator(content_);
        busy->setObjectName(QStringLiteral("settings-loading"));
        busy->setColor(AppTheme::primary());
        page->addStretch(1);
        page->addWidget(busy, 0, Qt::AlignCenter);
        page->addStretch(1);
        return;
    }
    if (state_.error) {
        // The retry runs only if the screen still exists. loadSettings clears the error first, so
        // the panel gives way to the loading indicator.
        const QPointer<SettingsScreen> self = this;
        page->addWidget(failurePanel(content_, QStringLiteral("settings"),
                                     norix::trf(QStringLiteral("Error: :v1"), {*state_.error}),
                                     [self] {
                                         if (self)
                                             startDetached(self->loadSettings(),
                                                           QStringLiteral("settings reload"));
                                     }),
                        1);
        return;
    }

    auto* scroll = new QScrollArea(content_);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* inner = new QWidget(scroll);
    auto* col = new QVBoxLayout(inner);
    col->setContentsMargins(16, 8, 16, 16);
    col->setSpacing(6);
    scroll->setWidget(inner);
    page->addWidget(scroll, 1);

    // Reads the literals as Latin-1, so a character outside that set would come out wrong in a
    // label.
    const auto S = [](const char* s) { return QString::fromLatin1(s); };
    buildSection(col, S("Business Information"));
    buildTextField(col, S("Business Name"), S("business_name"));
    buildTextField(col, S("Email"), S("email"));
    buildTextField(col, S("Phone"), S("phone"));
    buildTextField(col, S("Tax ID"), S("tax_id"));
    buildTextField(col, S("Address"), S("address"), {}, 3);

    buildSection(col, S("System Settings"));
    buildDropdown(col, S("Currency"), S("currency"), &state_.currency,
                  {S("TZS"), S("USD"), S("KES"), S("UGX")});
    buildTextField(col, S("Tax Rate (%)"), S("tax_rate"));
    buildTextField(col, S("Default Discount (%)"), S("default_discount"));
    buildTextField(col, S("Invoice Prefix"), S("invoice_prefix"));
    buildDropdown(col, S("Timezone"), S("timezone"), &state_.timezone,
                  {S("Africa/Dar_es_Salaam"), S("Africa/Nairobi"), S("Africa/Kampala")});
    buildDropdown(col, S("Language"), S("language"), &state_.language, {S("en"), S("sw")},
                  {{S("en"), S("English")}, {S("sw"), S("Swahili")}});
    buildTextField(col, S("Receipt Footer"), S("receipt_footer"), {}, 2);

    buildSection(col, S("Printer Settings"));
    auto* enabled = new QCheckBox(norix::tr(S("Enable Printer")), inner);
    enabled->setObjectName(S("settings-printer_enabled"));
    // Set before the connection is made. The other way round, checking a new box would emit
    // toggled, whose handler calls buildView, which would make and check another box without end.
    enabled->setChecked(state_.printerEnabled);
    connect(enabled, &QCheckBox::toggled, this, [this](bool on) {
        state_.printerEnabled = on;
        // Rebuilds to show or hide the printer fields; their values wait in state_ meanwhile.
        buildView();
    });
    col->addWidget(enabled);
    auto* autoLine = new QLabel(norix::tr(S("Auto-print receipts")), inner);
    autoLine->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::muted().name()));
    col->addWidget(autoLine);
    if (state_.printerEnabled) {
        buildDropdown(col, S("Printer Type"), S("printer_type"), &state_.printerType,
                      {S("network"), S("usb"), S("bluetooth")},
                      {{S("network"), S("Network (WiFi/LAN)")},
                       {S("usb"), S("USB")},
                       {S("bluetooth"), S("Bluetooth")}});
        buildTextField(col, S("Printer Address"), S("printer_address"), S("192.168.1.100:9100"));
        auto* test = new QPushButton(norix::tr(S("Test Print")), inner);
        test->setObjectName(S("settings-test-print"));
        // Goes with the check in testPrinter; the rebuilds at the start and end of a test switch
        // the button off and on.
        test->setEnabled(!state_.testing);
        connect(test, &QPushButton::clicked, this,
                [this] { startDetached(testPrinter(), QStringLiteral("settings test print")); });
        col->addWidget(test, 0, Qt::AlignLeft);
    }

    buildSection(col, S("About"));
    // Fixed text that does not depend on the loaded record and is not part of what body sends.
    for (const auto& [label, value] :
         {std::pair{S("Version"), S("1.0.0")}, std::pair{S("Build"), S("2024.06.16")}}) {
        auto* row = new QHBoxLayout();
        row->addWidget(new QLabel(norix::tr(label), inner));
        row->addStretch(1);
        row->addWidget(new QLabel(norix::tr(value), inner));
        col->addLayout(row);
    }
    // Takes up the height left over, so the fields stay together at the top of a tall window.
    col->addStretch(1);
}

}  // namespace norix
