/*
 * Draws the printer settings page and runs its actions as coroutines. What the page shows is kept
 * in fields, and buildView() throws the old widgets away and draws new ones from those fields, so
 * an action changes the fields first and rebuilds afterwards. load() fills the fields from the
 * printer service and the preferences; choose(), test() and network() raise the busy flag around
 * their work, which disables the buttons that would start another. The member coroutines hold a
 * QPointer to the screen and test it after waiting, because the screen may have been closed
 * meanwhile.
 */
#include "app/screens/selling/printer_settings_screen.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/services/app_theme.h"
#include "app/services/lang.h"
#include "app/services/preferences.h"
#include "app/services/selling/bluetooth_printer.h"
#include "app/services/selling/printer_service.h"
#include "app/services/tasks.h"
#include "app/widgets/icons.h"
#include "app/widgets/navigator.h"
#include "app/widgets/page_scaffold.h"
#include "app/widgets/toast.h"

namespace norix {
namespace {

const QColor kTeal(0xFF009688u);
const QColor kOrange(0xFFEF6C00u);
// The constructor and load() read these keys; network() writes them once a connection has
// succeeded.
const QString kIpKey = QStringLiteral("net_printer_ip");
const QString kPortKey = QStringLiteral("net_printer_port");

// A free function, because inside a QObject class a bare tr() would find QObject::tr instead of
// the app's own lookup.
QString T(const char* text) {
    return norix::tr(QString::fromUtf8(text));
}

// The format is fixed as plain text before the text is set, so a device name containing markup is
// shown literally instead of being rendered.
QLabel* plain(const QString& text, QWidget* parent, bool wrap = true) {
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(wrap);
    l->setText(text);
    return l;
}

QLabel* iconLabel(const QString& name, const QColor& colour, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setPixmap(icon(name, 24, colour).pixmap(24, 24));
    return l;
}

// Scales the label's own font, so a 10 pt base gives an 11.5 pt heading.
QLabel* heading(const QString& text, QWidget* parent) {
    auto* l = plain(text, parent);
    QFont f = l->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.15);
    l->setFont(f);
    return l;
}

QLabel* note(const QString& text, const char* key, QWidget* parent) {
    auto* l = plain(text, parent);
    l->setObjectName(QString::fromLatin1(key));
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, kOrange);
    l->setPalette(p);
    return l;
}

}  // namespace

// column_ has to exist before buildView(), which empties it and refills it. The stored address and
// port are read first so that the first drawing already has them; the printer details appear when
// the detached load() finishes and rebuilds.
PrinterSettingsScreen::PrinterSettingsScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("printer-settings"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    if (const auto ip = Prefs::getString(kIpKey)) hostText_ = *ip;
    if (const auto port = Prefs::getString(kPortKey)) portText_ = *port;
    buildView();
    startDetached(load(), QStringLiteral("printer settings"));
}

int PrinterSettingsScreen::portFrom(const QString& text) {
    bool ok = false;
    // toInt() clears ok for blank text, letters and numbers too large for an int. "0" and "70000"
    // do parse and are turned away by the range test, so both give the default, while " 9101 "
    // gives 9101.
    const int port = text.trimmed().toInt(&ok);
    return ok && port >= 1 && port <= 65535 ? port : kDefaultPort;
}

// Buttons read busy_ only when they are built, so a change needs a rebuild to show. An unchanged
// value returns early and spares the page a pointless redraw.
void PrinterSettingsScreen::setBusy(bool busy) {
    if (busy_ == busy) return;
    busy_ = busy;
    buildView();
}

// May run inside the click handler of a button it is about to replace: a click on a device card
// reaches choose(), which calls setBusy() and so comes here before the handler has returned.
// Deleting the old widgets directly would destroy the sender during its own signal.
void PrinterSettingsScreen::buildView() {
    while (QLayoutItem* item = column_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Gone at once for lookups by key, deleted once its events are done.
            w->setObjectName(QString());
            for (QWidget* child : w->findChildren<QWidget*>()) child->setObjectName(QString());
            w->hide();
            w->deleteLater();
        }
        // takeAt() hands the layout item to the caller; deleting it leaves the widget alone, which
        // is why the widget is dealt with separately above.
        delete item;
    }
    const QPointer<PrinterSettingsScreen> self = this;

    // App bar.
    auto* bar = new PageBar(this, QStringLiteral("printer"), T("Printer Settings"), {},
                            QStringLiteral("printer-back"));
    back_ = bar->backButton();
    QToolButton* refresh =
        bar->addAction(QStringLiteral("refresh"), T("Refresh"), QStringLiteral("printer-refresh"));
    refresh->setShortcut(QKeySequence::Refresh);
    connect(refresh, &QToolButton::clicked, this, [self] {
        if (self) startDetached(self->load(), QStringLiteral("printer settings"));
    });
    column_->addWidget(bar);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget();
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(16, 8, 16, 16);

    col->addWidget(heading(T("Bluetooth Printer"), content));

    auto* saved = new QFrame(content);
    saved->setObjectName(QStringLiteral("printer-saved"));
    saved->setFrameShape(QFrame::StyledPanel);
    auto* savedRow = new QHBoxLayout(saved);
    savedRow->addWidget(
        iconLabel(QStringLiteral("bluetooth"), mac_ ? kTeal : AppTheme::muted(), saved));
    auto* savedText = new QVBoxLayout();
    auto* savedName = plain(name_ ? *name_ : T("No printer chosen"), saved);
    savedName->setObjectName(QStringLiteral("printer-saved-name"));
    auto* savedAddress =
        plain(mac_ ? *mac_
                   : T("Pair the printer in your phone's Bluetooth settings first, then choose "
                       "it below."),
              saved);
    savedAddress->setObjectName(QStringLiteral("printer-saved-address"));
    savedText->addWidget(savedName);
    savedText->addWidget(savedAddress);
    savedRow->addLayout(savedText, 1);
    if (mac_) {
        auto* forgetButton = new QPushButton(T("Forget"), saved);
        forgetButton->setObjectName(QStringLiteral("printer-forget"));
        connect(forgetButton, &QPushButton::clicked, this, [self] {
            if (self) startDetached(self->forget(), QStringLiteral("forget printer"));
        });
        savedRow->addWidget(forgetButton);
    }
    col->addWidget(saved);

    // The order of these tests matters. load() asks for paired devices only when Bluetooth is on,
    // so an empty list means "none paired" only after the first two cases are ruled out.
    if (!linkAvailable_) {
        // Not "off": there is nothing here to switch on.
        col->addWidget(note(T("Bluetooth printing is not available on this computer. Use a "
                              "network printer below."),
                            "printer-bt-unavailable", content));
    } else if (!bluetoothOn_) {
        col->addWidget(note(T("Bluetooth is off. Switch it on, then press Refresh."),
                            "printer-bt-off", content));
    } else if (paired_.isEmpty()) {
        col->addWidget(note(T("No paired printers found. Pair the printer in Bluetooth settings, "
                              "allow \"Nearby devices\" for this app, then press Refresh."),
                            "printer-none-paired", content));
    }
    for (const platform::BluetoothDevice& device : paired_) {
        auto* card = new QPushButton(content);
        card->setObjectName(QStringLiteral("printer-") + device.address);
        card->setEnabled(!busy_);
        // A push button takes its size hint from its own text and icon, not from a layout placed
        // inside it, so the two lines of text need an explicit minimum height.
        card->setMinimumHeight(56);
        auto* row = new QHBoxLayout(card);
        row->addWidget(iconLabel(QStringLiteral("print"), AppTheme::text(), card));
        auto* texts = new QVBoxLayout();
        auto* title = plain(device.name, card, false);
        title->setObjectName(QStringLiteral("printer-device-name"));
        texts->addWidget(title);
        texts->addWidget(plain(device.address, card, false));
        row->addLayout(texts, 1);
        if (mac_ && *mac_ == device.address) {
            auto* check = iconLabel(QStringLiteral("check_circle"), kTeal, card);
            check->setObjectName(QStringLiteral("printer-check"));
            row->addWidget(check);
        }
        // The device is captured by value, since load() replaces paired_ and a reference into the
        // list would not outlive that.
        connect(card, &QPushButton::clicked, this, [self, device] {
            if (self && !self->busy_)
                startDetached(self->choose(device), QStringLiteral("printer"));
        });
        col->addWidget(card);
    }

    col->addWidget(plain(T("Paper width"), content));
    auto* paperBox = new QWidget(content);
    auto* paperRow = new QHBoxLayout(paperBox);
    paperRow->setContentsMargins(0, 0, 0, 0);
    auto* group = new QButtonGroup(paperBox);
    group->setExclusive(true);
    for (const int width : {58, 80}) {
        auto* b = new QPushButton(QStringLiteral("%1 mm").arg(width), paperBox);
        b->setObjectName(QStringLiteral("paper-%1").arg(width));
        b->setCheckable(true);
        // The theme's segmented choice: the chosen width filled.
        b->setProperty("segment", true);
        b->setChecked(paper_ == width);
        // The width doubles as the button's id, so idClicked delivers 58 or 80 directly. That
        // signal comes from user clicks, not from setChecked(), so rebuilding the page does not
        // save the width again.
        group->addButton(b, width);
        paperRow->addWidget(b);
    }
    connect(group, &QButtonGroup::idClicked, this, [self](int width) {
        if (!self) return;
        // The lambda captures nothing and takes its state as parameters, because parameters are
        // copied into the coroutine's frame. Captures would live in the lambda object, which is
        // gone once this handler returns while the coroutine may still be waiting.
        auto run = [](QPointer<PrinterSettingsScreen> s, int w) -> QCoro::Task<> {
            co_await BluetoothPrinter::setPaper(w);
            if (!s) co_return;
            s->paper_ = (co_await BluetoothPrinter::saved()).paper;
            if (s) s->buildView();
        };
        startDetached(run(self, width), QStringLiteral("paper width"));
    });
    col->addWidget(paperBox);

    auto* autoPrint = new QCheckBox(T("Print the receipt after every sale"), content);
    autoPrint->setObjectName(QStringLiteral("print-after-sale"));
    // Set before the signal is connected: toggled also fires for changes made in code, so the
    // other order would write the setting back whenever a ticked box is rebuilt.
    autoPrint->setChecked(autoPrint_);
    connect(autoPrint, &QCheckBox::toggled, this, [self](bool on) {
        if (!self) return;
        auto run = [](QPointer<PrinterSettingsScreen> s, bool value) -> QCoro::Task<> {
            co_await BluetoothPrinter::setAutoPrint(value);
            // No rebuild is needed, as the box already shows the new value; the field is kept in
            // step for the next one.
            if (s) s->autoPrint_ = value;
        };
        startDetached(run(self, on), QStringLiteral("print after sale"));
    });
    col->addWidget(autoPrint);

    auto* testButton = new QPushButton(T("Print a test receipt"), content);
    testButton->setObjectName(QStringLiteral("test-print"));
    testButton->setEnabled(!busy_);
    connect(testButton, &QPushButton::clicked, this, [self] {
        if (self && !self->busy_) startDetached(self->test(), QStringLiteral("test print"));
    });
    col->addWidget(testButton);

    auto* divider = new QFrame(content);
    divider->setFrameShape(QFrame::HLine);
    col->addWidget(divider);
    col->addWidget(heading(T("Network Printer"), content));
    auto* netRow = new QHBoxLayout();
    auto* hostBox = new QVBoxLayout();
    hostBox->addWidget(plain(T("Printer address"), content));
    auto* host = new QLineEdit(hostText_, content);
    host->setObjectName(QStringLiteral("net-printer-ip"));
    host->setInputMethodHints(Qt::ImhPreferNumbers);
    // Typing is copied into the field at once, so the text survives the rebuilds that setBusy()
    // causes.
    connect(host, &QLineEdit::textChanged, this, [self](const QString& t) {
        if (self) self->hostText_ = t;
    });
    hostBox->addWidget(host);
    auto* portBox = new QVBoxLayout();
    portBox->addWidget(plain(T("Port"), content));
    auto* port = new QLineEdit(portText_, content);
    port->setObjectName(QStringLiteral("net-printer-port"));
    // Only a hint to on-screen keyboards; other characters can still be entered, and portFrom()
    // deals with them.
    port->setInputMethodHints(Qt::ImhDigitsOnly);
    connect(port, &QLineEdit::textChanged, this, [self](const QString& t) {
        if (self) self->portText_ = t;
    });
    portBox->addWidget(port);
    netRow->addLayout(hostBox, 3);
    netRow->addLayout(portBox, 1);
    col->addLayout(netRow);
    auto* connectButton = new QPushButton(T("Connect"), content);
    connectButton->setObjectName(QStringLiteral("net-connect"));
    connectButton->setEnabled(!busy_);
    connect(connectButton, &QPushButton::clicked, this, [self] {
        if (self && !self->busy_) startDetached(self->network(), QStringLiteral("network printer"));
    });
    col->addWidget(connectButton);
    col->addStretch(1);

    // The scroll area takes ownership of the content here; until this call it has no parent.
    scroll->setWidget(content);
    column_->addWidget(scroll, 1);
}

// Collects everything in locals and assigns the fields together after the last wait, so a rebuild
// in between never shows a mix of old and new values.
QCoro::Task<> PrinterSettingsScreen::load() {
    const QPointer<PrinterSettingsScreen> self = this;
    // Numbers this run so that only the newest one is applied. If Refresh is pressed while run 1
    // waits, loads_ becomes 2, and run 1 finds 1 != 2 and leaves without touching the fields.
    const int generation = ++loads_;
    const SavedPrinter saved = co_await BluetoothPrinter::saved();
    const bool autoPrint = co_await BluetoothPrinter::autoPrint();
    const bool on = co_await BluetoothPrinter::bluetoothOn();
    QList<platform::BluetoothDevice> paired;
    if (on) paired = co_await BluetoothPrinter::pairedPrinters();
    if (!self || generation != self->loads_) co_return;
    name_ = saved.name;
    mac_ = saved.mac;
    paper_ = saved.paper;
    autoPrint_ = autoPrint;
    bluetoothOn_ = on;
    linkAvailable_ = BluetoothPrinter::linkAvailable();
    paired_ = paired;
    // With nothing stored, the fields keep their present text, which is the built-in default or
    // whatever has been typed.
    if (const auto ip = Prefs::getString(kIpKey)) hostText_ = *ip;
    if (const auto port = Prefs::getString(kPortKey)) portText_ = *port;
    buildView();
}

QCoro::Task<> PrinterSettingsScreen::choose(platform::BluetoothDevice device) {
    const QPointer<PrinterSettingsScreen> self = this;
    setBusy(true);
    const bool ok = co_await BluetoothPrinter::connect(device.address);
    // Done before the screen is tested, so a printer that connected is remembered even if the page
    // was closed during the wait.
    if (ok) co_await BluetoothPrinter::save(device.address, device.name);
    if (!self) co_return;
    // Set ahead of the rebuild so that the saved card and the tick move to the new printer. After
    // a failure both stay with the previous one.
    if (ok) {
        name_ = device.name;
        mac_ = device.address;
    }
    busy_ = false;
    buildView();
    if (ok)
        toast(this, trf(QStringLiteral("Connected to :v1"), {device.name}));
    else
        toast(this, T("Could not connect. Switch the printer on and keep it close."), true);
}

QCoro::Task<> PrinterSettingsScreen::test() {
    const QPointer<PrinterSettingsScreen> self = this;
    setBusy(true);
    const bool ok = co_await PrinterService::testPrint();
    if (!self) co_return;
    setBusy(false);
    if (ok)
        toast(this, T("Test receipt sent"));
    else
        toast(this, T("Could not print. Check the printer is on and connected."), true);
}

QCoro::Task<> PrinterSettingsScreen::network() {
    const QPointer<PrinterSettingsScreen> self = this;
    setBusy(true);
    // Copied before the wait because the two boxes stay editable while busy; what gets stored is
    // then exactly what was connected to.
    const QString host = hostText_.trimmed();
    const QString portText = portText_.trimmed();
    const bool ok = co_await PrinterService::connectNetwork(host, portFrom(portText));
    if (ok) {
        Prefs::setString(kIpKey, host);
        // Stores the trimmed text rather than the number used: a blank port connects on 9100, is
        // stored blank, and is read as 9100 again next time.
        Prefs::setString(kPortKey, portText);
    }
    if (!self) co_return;
    setBusy(false);
    if (ok)
        toast(this, T("Printer connected"));
    else
        toast(this, T("Connection failed"), true);
}

QCoro::Task<> PrinterSettingsScreen::forget() {
    const QPointer<PrinterSettingsScreen> self = this;
    co_await BluetoothPrinter::forget();
    if (!self) co_return;
    co_await load();
    if (!self) co_return;
    // load() returns without assigning anything when a newer load has overtaken it, so the name
    // and address are cleared here as well and the page is redrawn without them.
    name_.reset();
    mac_.reset();
    buildView();
}

}  // namespace norix
