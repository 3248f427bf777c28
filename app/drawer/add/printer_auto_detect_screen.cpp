/*
 * Scans for printers over USB, Bluetooth and the network, lists what is found and saves the ones
 * the user adds. The state object owns the current discovery service, keeps its latest progress
 * and the keys already added, and emits `changed` on each update; the page answers by rebuilding
 * its status row and list from that state. Adding runs from the row's button through a sheet for
 * name and width to `savePrinter`, which writes the row and returns the text for a toast. The page
 * or its state may be destroyed while a coroutine waits, so both are held through QPointer and
 * tested again after each wait that precedes their use.
 */
#include "drawer/add/printer_auto_detect_screen.h"

#include "Local_db/local_db.h"
#include "diagnostics/safe_run.h"
#include "drawer/add/edit_printer/printer_rows.h"
#include "functions/common_functions.h"
#include "navigator.h"
#include "tab/tab_navigator.h"
#include "widgets/app_modal.h"
#include "widgets/overlay_layer.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

PrinterAutoDetectState::PrinterAutoDetectState(QObject* parent) : QObject(parent) {}

// The service is a child of this state, so it is disposed of here, before QObject's destructor
// deletes it.
PrinterAutoDetectState::~PrinterAutoDetectState()
{
    if (m_discovery) {
        m_discovery->dispose();
    }
}

// Replaces any earlier discovery with a new one. `m_latest` is left as it was, so printers from
// the last scan stay listed until the new service reports.
void PrinterAutoDetectState::startScan()
{
    if (m_discovery) {
        m_discovery->dispose();
        m_discovery->deleteLater();
    }
    // The "Added" marks belong to one scan. After a rescan a saved printer offers Add again, and
    // the duplicate check in `savePrinter` then catches it.
    m_added.clear();
    auto* discovery = new PrinterDiscoveryService(this);
    m_discovery = discovery;
    m_streamOpen = true;
    connect(discovery, &PrinterDiscoveryService::progress, this, [this, discovery](const DiscoveryProgress& p) {
        // A replaced service lives on until the event loop deletes it and could still signal.
        // Comparing it with the current one keeps its late progress from overwriting the new
        // scan's.
        if (m_discovery != discovery) {
            return;
        }
        m_latest = p;
        emit changed();
    });
    connect(discovery, &PrinterDiscoveryService::closed, this, [this, discovery] {
        if (m_discovery != discovery) {
            return;
        }
        // Only the flag changes: the last progress is kept, so the found printers stay on the page
        // after the scan ends.
        m_streamOpen = false;
        emit changed();
    });
    emit changed();
    // Started last, with both signals connected, so that progress sent at once is not lost.
    discovery->discover();
}

QList<DiscoveredPrinter> PrinterAutoDetectState::printers() const
{
    return m_latest ? m_latest->printers : QList<DiscoveredPrinter>{};
}

bool PrinterAutoDetectState::scanning() const
{
    // No progress yet counts as scanning, so a newly opened page says it is scanning rather than
    // that nothing was found.
    return !m_latest || m_latest->anyScanning();
}

// Checks for a duplicate, decides the default mark, then inserts. The arguments are taken by value
// and the database is local, so all of them live in the coroutine's frame and the save can finish
// even if this state is destroyed meanwhile; only `m_added` and the signal need `self`.
QCoro::Task<QString> PrinterAutoDetectState::savePrinter(DiscoveredPrinter printer, QString name, QString width)
{
    QPointer<PrinterAutoDetectState> self(this);
    if (name.isEmpty()) {
        name = printer.label;
    }
    // Any type other than the two named is stored as "usb", and the choice of extra column below
    // follows this value, not the one the service reported.
    const QString type = printer.type == QLatin1String("network") || printer.type == QLatin1String("bluetooth")
                             ? printer.type
                             : QStringLiteral("usb");
    LocalDB db;
    co_await db.getDB();
    // The name and address tests share one bracket, so the OR cannot reach past the live and type
    // conditions. A network printer "Kitchen" clashes with a live network printer of that name or
    // of the same address, but not with a USB printer called "Kitchen".
    QString dupSql = QStringLiteral("SELECT COUNT(*) AS n FROM printers WHERE %1 AND connection_type = ? AND (name = ?")
                         .arg(printer_rows::kLive);
    QVariantList dupArgs{type, name};
    // An empty address is left out of the test; otherwise two printers of one type without an
    // address would count as the same.
    if (!printer.address.isEmpty()) {
        dupSql += QStringLiteral(" OR address = ?");
        dupArgs << printer.address;
    }
    dupSql += QLatin1Char(')');
    const DbResult<DbRows> dup = co_await db.getDataTable(dupSql, dupArgs);
    if (!dup.value.isEmpty() && dup.value.first().value(QStringLiteral("n")).toLongLong() > 0) {
        if (self) {
            // The till already has this printer, so its row shows "Added" just as after a save.
            m_added.insert(printer.key());
            emit changed();
        }
        co_return kAlreadyText;
    }
    // Only a count that was read and gave none makes the new printer the default: a failed read
    // must not give the till a second default.
    const std::optional<qint64> live = co_await printer_rows::liveCount(db);
    // Counted before the insert, so the new row is not included: 0 makes this printer the default,
    // while 2 or an unreadable count leaves the mark off.
    const bool makeDefault = live && *live == 0;
    printer_rows::NewPrinter p;
    p.name = name;
    p.connectionType = type;
    p.paper = width;
    p.address = printer.address;
    p.isDefault = makeDefault;
    // Each type fills its own optional field; the unset ones stay out of the INSERT altogether.
    if (type == QLatin1String("network")) {
        p.port = static_cast<int>(printer.port);
    } else if (type == QLatin1String("bluetooth")) {
        p.capabilityProfile = QStringLiteral("ESC-POS");
    } else {
        p.path = printer.extra;
    }
    const DbResult<std::optional<qint64>> inserted = co_await printer_rows::insertNew(db, p);
    // Returns before the key is recorded, so the row keeps its Add button and the user can try
    // again.
    if (inserted.failed) {
        co_return QStringLiteral("Could not save printer: ") + inserted.error;
    }
    if (self) {
        m_added.insert(printer.key());
        emit changed();
    }
    co_return makeDefault ? QStringLiteral("Printer saved (set as default)") : QStringLiteral("Printer saved");
}

// ---------------------------------------------------------------- the page

namespace {

// A free coroutine with value parameters, because those are copied into its frame. Were the
// button's lambda itself the coroutine, its captures would live in the lambda object and might be
// gone after the first suspension.
QCoro::Task<void> runConfirmAndAdd(QPointer<PrinterAutoDetectScreen> page, DiscoveredPrinter printer)
{
    if (page) {
        co_await page->confirmAndAdd(printer);
    }
}

QWidget* channelChip(const QString& label, bool running, QWidget* parent)
{
    auto* chip = new QLabel((running ? QStringLiteral("⟳ ") : QStringLiteral("✓ ")) + label, parent);
    chip->setObjectName(QStringLiteral("chip"));
    chip->setProperty("running", running);
    // The mark tells running from done; the text keeps the page's own colour.
    chip->setStyleSheet(running ? QStringLiteral("padding: 2px 8px; border: 1px solid #9E9E9E; border-radius: 10px;")
                                : QStringLiteral("padding: 2px 8px; border: 1px solid #2E7D32; border-radius: 10px;"));
    return chip;
}

} // namespace

// Builds the fixed frame once; the contents of `m_status` and `m_body` are left to `render`.
PrinterAutoDetectScreen::PrinterAutoDetectScreen(QWidget* parent)
    : QWidget(parent), m_state(new PrinterAutoDetectState(this))
{
    setObjectName(QStringLiteral("PrinterAutoDetectScreen"));
    setWindowTitle(QStringLiteral("Auto-Detect Printers"));
    auto* col = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    auto* back = new QToolButton(this);
    back->setObjectName(QStringLiteral("backButton"));
    back->setText(QStringLiteral("←"));
    bar->addWidget(back);
    auto* title = new QLabel(QStringLiteral("Auto-Detect Printers"), this);
    QFont f = title->font();
    f.setBold(true);
    f.setPointSizeF(16);
    title->setFont(f);
    bar->addWidget(title, 1);
    m_rescan = new QToolButton(this);
    m_rescan->setObjectName(QStringLiteral("scanAgain"));
    m_rescan->setText(QStringLiteral("⟳"));
    m_rescan->setToolTip(QStringLiteral("Scan again"));
    bar->addWidget(m_rescan);
    col->addLayout(bar);
    m_status = new QWidget(this);
    m_statusRow = new QVBoxLayout(m_status);
    m_statusRow->setContentsMargins(0, 0, 0, 0);
    col->addWidget(m_status);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    m_body = new QWidget;
    m_bodyCol = new QVBoxLayout(m_body);
    // The scroll area takes ownership of `m_body`, which was created without a parent.
    scroll->setWidget(m_body);
    col->addWidget(scroll, 1);
    QPointer<PrinterAutoDetectScreen> self(this);
    connect(back, &QToolButton::clicked, this, [self] {
        if (!self) {
            return;
        }
        Navigator& nav = TabNavigator::nearestNavigator(self);
        // Pops only while this page is on top, so that a different screen is not removed by
        // mistake. A page shown as its own window is closed instead.
        if (nav.currentScreen() == self.data()) {
            nav.pop();
        } else if (self->isWindow()) {
            self->close();
        }
    });
    connect(m_rescan, &QToolButton::clicked, this, [self] {
        if (self) {
            self->m_state->startScan();
        }
    });
    // Connected before the first scan starts, so that the `changed` it emits draws the page for
    // the first time. The layouts that `render` fills must exist by then.
    connect(m_state, &PrinterAutoDetectState::changed, this, &PrinterAutoDetectScreen::render);
    m_state->startScan();
}

// Throws away all status and list widgets and builds them anew from the state, so nothing that
// must survive an update may be kept in them.
void PrinterAutoDetectScreen::render()
{
    const bool scanning = m_state->scanning();
    m_rescan->setEnabled(!scanning);
    for (QLayout* l : {static_cast<QLayout*>(m_statusRow), static_cast<QLayout*>(m_bodyCol)}) {
        while (QLayoutItem* item = l->takeAt(0)) {
            if (QWidget* w = item->widget()) {
                // `deleteLater` lets a button whose click is still being handled outlive the
                // rebuild. Deleting the layout item below does not delete its widget, so both
                // steps are needed.
                w->deleteLater();
            }
            delete item;
        }
    }
    if (scanning) {
        auto* line = new QProgressBar(m_status);
        line->setObjectName(QStringLiteral("progressLine"));
        // An equal minimum and maximum of 0 makes Qt show a moving busy bar instead of a
        // percentage.
        line->setRange(0, 0);
        line->setFixedHeight(3);
        line->setTextVisible(false);
        m_statusRow->addWidget(line);
    }
    // Before the first progress there are no counts to show, so the chips are left out.
    if (const std::optional<DiscoveryProgress>& p = m_state->latest()) {
        auto* chips = new QWidget(m_status);
        auto* row = new QHBoxLayout(chips);
        row->addWidget(channelChip(QStringLiteral("USB"), p->usbScanning, chips));
        row->addWidget(channelChip(QStringLiteral("Bluetooth"), p->bluetoothScanning, chips));
        // With 40 of 254 probed the chip reads "Wi-Fi (40/254)". While the total is still 0, and
        // once the network scan is over, it is just "Wi-Fi".
        const QString wifi = p->networkScanning && p->total > 0
                                 ? QStringLiteral("Wi-Fi (%1/%2)").arg(p->probed).arg(p->total)
                                 : QStringLiteral("Wi-Fi");
        row->addWidget(channelChip(wifi, p->networkScanning, chips));
        row->addStretch(1);
        auto* count = new QLabel(QStringLiteral("<b>%1 found</b>").arg(p->printers.size()), chips);
        count->setObjectName(QStringLiteral("foundCount"));
        row->addWidget(count);
        m_statusRow->addWidget(chips);
    }
    const QList<DiscoveredPrinter> printers = m_state->printers();
    if (printers.isEmpty()) {
        auto* empty = new QLabel(scanning ? QStringLiteral("Scanning for printers…")
                                          : QStringLiteral("No printers found.\n\nMake sure the printer is powered "
                                                           "on and on the same Wi-Fi network (for network printers), "
                                                           "paired (for Bluetooth), or plugged in (for USB), then scan "
                                                           "again."),
                                 m_body);
        empty->setObjectName(QStringLiteral("emptyText"));
        empty->setAlignment(Qt::AlignCenter);
        empty->setWordWrap(true);
        m_bodyCol->addWidget(empty);
        m_bodyCol->addStretch(1);
        return;
    }
    QPointer<PrinterAutoDetectScreen> self(this);
    for (const DiscoveredPrinter& printer : printers) {
        auto* row = new QWidget(m_body);
        row->setObjectName(QStringLiteral("printerRow"));
        auto* h = new QHBoxLayout(row);
        auto* texts = new QVBoxLayout;
        auto* label = new QLabel(printer.label, row);
        label->setObjectName(QStringLiteral("label"));
        // The label comes from the found device; plain text stops QLabel from reading a name that
        // looks like markup as rich text.
        label->setTextFormat(Qt::PlainText);
        texts->addWidget(label);
        auto* sub = new QLabel(printer.subtitle(), row);
        sub->setObjectName(QStringLiteral("subtitle"));
        sub->setTextFormat(Qt::PlainText);
        texts->addWidget(sub);
        h->addLayout(texts, 1);
        // The key is the same one `savePrinter` records, so its `changed` signal turns the button
        // into the chip on the next rebuild.
        if (m_state->isAdded(printer.key())) {
            auto* added = new QLabel(QStringLiteral("✓ Added"), row);
            added->setObjectName(QStringLiteral("addedChip"));
            h->addWidget(added);
        } else {
            auto* add = new QPushButton(QStringLiteral("+ Add"), row);
            add->setObjectName(QStringLiteral("addButton"));
            h->addWidget(add);
            // The printer is captured by value, as the list this loop walks is gone by the time of
            // the click.
            connect(add, &QPushButton::clicked, this, [self, printer] {
                diagnostics::safeRun([self, printer] { return runConfirmAndAdd(self, printer); });
            });
        }
        m_bodyCol->addWidget(row);
    }
    m_bodyCol->addStretch(1);
}

namespace {

// The sheet of one printer: a name and a paper width.
class AddDetectedSheet final : public QWidget {
public:
    // Closes with a list of exactly two texts, name then width, which `confirmAndAdd` reads by
    // position.
    AddDetectedSheet(const DiscoveredPrinter& printer, QWidget* parent = nullptr) : QWidget(parent)
    {
        setObjectName(QStringLiteral("kb_add_detected_printer"));
        auto* col = new QVBoxLayout(this);
        auto* title = new QLabel(QStringLiteral("Add Printer"), this);
        QFont f = title->font();
        f.setBold(true);
        title->setFont(f);
        col->addWidget(title);
        auto* sub = new QLabel(printer.subtitle(), this);
        sub->setTextFormat(Qt::PlainText);
        col->addWidget(sub);
        col->addWidget(new QLabel(QStringLiteral("Printer name"), this));
        name = new QLineEdit(printer.label, this);
        name->setObjectName(QStringLiteral("name"));
        col->addWidget(name);
        col->addWidget(new QLabel(QStringLiteral("Paper width"), this));
        auto* chips = new QHBoxLayout;
        auto* group = new QButtonGroup(this);
        for (const QString& w : {QStringLiteral("58mm"), QStringLiteral("72mm"), QStringLiteral("80mm")}) {
            auto* chip = new QPushButton(w, this);
            chip->setObjectName(QStringLiteral("width_") + w);
            chip->setCheckable(true);
            // `width` already holds its initial "80mm", since member initializers run before the
            // constructor's body, so that chip starts checked. The button group is exclusive by
            // default and keeps one chip checked after that.
            chip->setChecked(w == width);
            group->addButton(chip);
            chips->addWidget(chip);
            connect(chip, &QPushButton::clicked, this, [this, w] { width = w; });
        }
        col->addLayout(chips);
        auto* save = new QPushButton(QStringLiteral("Save Printer"), this);
        save->setObjectName(QStringLiteral("savePrinter"));
        col->addWidget(save);
        connect(save, &QPushButton::clicked, this, [this] {
            if (ModalRoute* route = ModalRoute::of(this)) {
                // A name of blanks only is trimmed to empty, and `savePrinter` then falls back to
                // the printer's own label.
                route->pop(QStringList{name->text().trimmed(), width});
            }
        });
    }
    QLineEdit* name = nullptr;
    QString width = QStringLiteral("80mm");
};

} // namespace

// Waits for the sheet, then for the save, and shows the resulting message. Dismissing the sheet
// without an answer writes nothing.
QCoro::Task<void> PrinterAutoDetectScreen::confirmAndAdd(DiscoveredPrinter printer)
{
    QPointer<PrinterAutoDetectScreen> self(this);
    std::function<QWidget*()> builder = [printer] {
        return new ResponsiveDialog(new AddDetectedSheet(printer), std::nullopt, 460.0, false);
    };
    const std::optional<QStringList> answer = co_await showResponsiveModal<QStringList>(this, builder, true);
    if (!self || !answer || answer->size() != 2) {
        co_return;
    }
    const QString message = co_await m_state->savePrinter(printer, answer->at(0), answer->at(1));
    // The page may have been closed during the save; the printer is still written then, and only
    // the toast is dropped.
    if (self && !message.isEmpty()) {
        CommonFunctions::toastMsg(message, self);
    }
}
