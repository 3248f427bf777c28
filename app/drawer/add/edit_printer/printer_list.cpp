/*
 * Shows the stored printers as cards and lets the user add, detect, edit, delete or pick a default
 * one. The state object owns the rows and the database work; when it emits changed, the screen
 * throws its cards away and builds new ones from the rows. Each card button carries the position
 * of its row in that list, which ties a card to the list it was drawn from. Adding and detecting
 * happen on pushed pages, and the list is read again when such a page is destroyed, while editing
 * and deleting wait for a dialog first. Work that outlives a click holds QPointers, because screen
 * and state may be gone when it resumes.
 */
#include "drawer/add/edit_printer/printer_list.h"

#include "Local_db/local_db.h"
#include "admin/services/pos_permissions.h"
#include "diagnostics/safe_run.h"
#include "drawer/add/edit_printer/add_printer.h"
#include "drawer/add/edit_printer/edit_printer.h"
#include "drawer/add/edit_printer/printer_rows.h"
#include "drawer/add/edit_printer/select_type_dialog.h"
#include "drawer/add/printer_auto_detect_screen.h"
#include "functions/common_functions.h"
#include "functions/sync_values.h"
#include "navigator.h"
#include "provider/theme_provider.h"
#include "retail/print/document_printer_section.h"
#include "services/app_product_service.h"
#include "utils/retail_pos.h"
#include "tab/tab_navigator.h"
#include "themes/app_themes.h"
#include "themes/theme_style.h"
#include "ui_widgets/app_bar_widget.h"
#include "widgets/app_modal.h"
#include "widgets/kit_widgets.h"
#include "ui_widgets/asset_icon.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

// ---------------------------------------------------------------- the state

AddEditPrinterState::AddEditPrinterState(QObject* parent) : QObject(parent) {}

AddEditPrinterState::~AddEditPrinterState() = default;

// Raises the flag and redraws but starts no read, so a getPrinters call must follow or the loading
// line stays on the screen.
void AddEditPrinterState::setLoading()
{
    m_loading = true;
    emit changed();
}

// Replaces the whole list with the live rows and clears the loading flag. It does not raise that
// flag itself, so a plain reload keeps the old cards visible until the new rows arrive.
QCoro::Task<void> AddEditPrinterState::getPrinters()
{
    QPointer<AddEditPrinterState> self(this);
    LocalDB db;
    const DbRows rows = co_await printer_rows::readLive(db);
    // The wait may outlast the screen, and the state is its child, so the members may be touched
    // only after this test.
    if (!self) {
        co_return;
    }
    m_printers = rows;
    m_loading = false;
    emit changed();
}

// Works as a switch: tapping the default printer leaves no default, tapping another one moves the
// mark to it. The database is changed first, then the rows in memory are brought in line without a
// new read. The statements leave is_offline and updated_at alone, unlike an edit or a delete.
QCoro::Task<void> AddEditPrinterState::toggleDefault(int index)
{
    if (index < 0 || index >= m_printers.size()) {
        co_return;
    }
    QPointer<AddEditPrinterState> self(this);
    // The row is copied before the waits because the list can be replaced while the updates run;
    // the index would then no longer identify the tapped printer.
    const DbRow tapped = m_printers.at(index);
    const qint64 rowid = printer_rows::rowidOf(tapped);
    // A missing or null is_default reads as 0, so such a printer counts as not default.
    const bool wasDefault = tapped.value(QStringLiteral("is_default")).toInt() == 1;
    LocalDB db;
    if (wasDefault) {
        // With no printer to mark afterwards, the clearing has no WHERE and also reaches deleted
        // rows.
        const QString clearAll = QStringLiteral("UPDATE printers SET is_default = 0");
        co_await db.updateTable(clearAll);
    } else {
        const QString clearLive =
            QStringLiteral("UPDATE printers SET is_default = 0 WHERE %1").arg(printer_rows::kLive);
        // The clearing must come before the marking; the other way round it would wipe the mark
        // just set.
        co_await db.updateTable(clearLive);
        const QString markOne = QStringLiteral("UPDATE printers SET is_default = 1 WHERE rowid = ?");
        const QVariantList markArgs{rowid};
        co_await db.updateTable(markOne, markArgs);
    }
    if (!self) {
        co_return;
    }
    // Rows are matched by rowid rather than by position. With rowid 3 as default and 7 tapped, row
    // 3 gets 0 and row 7 gets 1; tapping 3 instead gives every row 0.
    for (DbRow& row : m_printers) {
        const bool on = !wasDefault && printer_rows::rowidOf(row) == rowid;
        row.insert(QStringLiteral("is_default"), on ? 1 : 0);
    }
    emit changed();
}

QString AddEditPrinterState::deleteQuestion(int index) const
{
    // value() returns an empty row for an index out of range, so the question then shows an empty
    // name instead of failing.
    const QString name = printer_rows::text(m_printers.value(index), QStringLiteral("name"));
    return QStringLiteral("Are you sure you want to delete '") + name +
           QStringLiteral("'? This action cannot be undone.");
}

// Runs after the user has agreed. It first looks for kitchen stations that use the printer, then
// marks the row deleted and reads the list again. The result is the notice text, and an empty
// string means that deletePrinter shows none.
QCoro::Task<QString> AddEditPrinterState::deleteConfirmed(int index)
{
    if (index < 0 || index >= m_printers.size()) {
        co_return QString();
    }
    QPointer<AddEditPrinterState> self(this);
    const DbRow printer = m_printers.at(index);
    const QString name = printer_rows::text(printer, QStringLiteral("name"));
    const QString id = printer_rows::text(printer, QStringLiteral("id")).trimmed();
    LocalDB db;
    // A live station names its printer by backend id, and the kitchen routing finds it by name:
    // either keeps the printer.
    const QString mappedSql =
        QStringLiteral("SELECT COUNT(*) AS n FROM kots WHERE COALESCE(is_deleted, 0) <> 1 AND "
                       "((? <> '' AND CAST(printer_id AS TEXT) = ?) OR printer_name = ?)");
    // The id is bound twice: once to switch the id test off when it is empty, once for the
    // comparison. With id "12" and name "Bar", a station counts if its printer_id is 12 or its
    // printer_name is "Bar"; a printer with no backend id is matched by name alone.
    const QVariantList mappedArgs{id, id, name};
    const DbResult<DbRows> mapped = co_await db.getDataTable(mappedSql, mappedArgs);
    // Without a usable count it is unknown whether a station needs the printer, so the row is kept
    // and no notice is given.
    if (mapped.failed || !mapped.error.isEmpty() || mapped.value.isEmpty()) {
        co_return QString();
    }
    if (mapped.value.first().value(QStringLiteral("n")).toLongLong() > 0) {
        co_return kMappedText;
    }
    // The row stays in the table with is_deleted set, and is_offline and a new stamp record the
    // change. Clearing is_default keeps a hidden row from remaining the default. The editor's
    // duplicate test still sees this row, so its name stays taken there.
    const QString deleteSql =
        QStringLiteral("UPDATE printers SET is_offline = 1, is_deleted = 1, is_default = 0, "
                       "updated_at = ? WHERE rowid = ?");
    const QVariantList deleteArgs{syncvalues::nowStamp(), printer_rows::rowidOf(printer)};
    const DbResult<DbNothing> deleted = co_await db.updateTable(deleteSql, deleteArgs);
    if (deleted.failed) {
        co_return QStringLiteral("Could not delete printer: ") + deleted.error;
    }
    // The delete is done even if the state went away meanwhile; only the reload needs it, and the
    // success text is returned either way.
    if (self) {
        co_await self->getPrinters();
    }
    co_return kDeletedText;
}

// ---------------------------------------------------------------- the screen

namespace {

// What a card shows for a connection type: the icon name, the colour of icon and badge, and the
// line under the printer's name.
struct TypeLook {
    QString icon;
    QColor colour;
    QString line;
};

// Matches the stored type exactly. An empty or unfamiliar type still gets a card, with a grey
// printer icon and "Unknown Type".
TypeLook lookOf(const QString& type)
{
    if (type == QLatin1String("usb")) {
        return {QStringLiteral("usb"), QColor(0xEF, 0x6C, 0x00), QStringLiteral("USB Printer")};
    }
    if (type == QLatin1String("bluetooth")) {
        return {QStringLiteral("bluetooth"), QColor(0x15, 0x65, 0xC0), QStringLiteral("Bluetooth Printer")};
    }
    if (type == QLatin1String("network")) {
        return {QStringLiteral("wifi"), QColor(0x2E, 0x7D, 0x32), QStringLiteral("Network Printer")};
    }
    if (type == QLatin1String("windows")) {
        return {QStringLiteral("desktop"), QColor(0x6A, 0x1B, 0x9A), QStringLiteral("Windows Printer")};
    }
    return {QStringLiteral("print"), QColor(0x75, 0x75, 0x75), QStringLiteral("Unknown Type")};
}

// Takes the state rather than the screen, since a reload needs no widget. showLoading swaps the
// cards for the loading line during the read; otherwise they stay until the new rows are in.
QCoro::Task<void> reloadList(QPointer<AddEditPrinterState> state, bool showLoading)
{
    if (!state) {
        co_return;
    }
    if (showLoading) {
        state->setLoading();
    }
    co_await state->getPrinters();
}

// This and the next three are free coroutines whose arguments are copied into the coroutine frame,
// so they do not rely on the lambda of the click. Each does nothing if its target is already gone.
QCoro::Task<void> runAdd(QPointer<AddEditPrinter> screen)
{
    if (screen) {
        co_await screen->askPrinterType();
    }
}

QCoro::Task<void> runEdit(QPointer<AddEditPrinter> screen, int index)
{
    if (screen) {
        co_await screen->editPrinter(index);
    }
}

QCoro::Task<void> runDelete(QPointer<AddEditPrinter> screen, int index)
{
    if (screen) {
        co_await screen->deletePrinter(index);
    }
}

QCoro::Task<void> runToggle(QPointer<AddEditPrinterState> state, int index)
{
    if (state) {
        co_await state->toggleDefault(index);
    }
}

// Pushes a full page over `context`; `closed` runs when the page goes away.
void pushPage(QWidget* context, QWidget* page, std::function<void()> closed)
{
    // The callback hangs on the page's destruction, so it runs however the page is dismissed,
    // provided that destroys it. In the window fallback below, WA_DeleteOnClose turns closing into
    // destruction for this purpose. With context as the receiver, the connection ends if the
    // calling screen goes first.
    QObject::connect(page, &QObject::destroyed, context, [closed] { closed(); });
    Navigator& nav = TabNavigator::nearestNavigator(context);
    if (!nav.push([page] { return page; })) {
        // No navigator (a screen shown on its own): the page becomes a window of its own.
        page->setAttribute(Qt::WA_DeleteOnClose);
        page->resize(context->window()->size());
        page->show();
    }
}

} // namespace

// Only the contents of m_listHost are rebuilt later; the header card and the two document sections
// are made once here and survive every redraw.
AddEditPrinter::AddEditPrinter(QWidget* parent) : QWidget(parent), m_state(new AddEditPrinterState(this))
{
    setObjectName(QStringLiteral("AddEditPrinter"));
    setWindowTitle(QStringLiteral("Printer Management"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    if (AppBarWidget* bar = AppBarWidget::widget(this, QStringLiteral("add_edit_printer"))) {
        col->addWidget(bar);
    }
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget;
    auto* bodyCol = new QVBoxLayout(body);
    bodyCol->setContentsMargins(16, 16, 16, 16);
    bodyCol->setSpacing(12);
    bodyCol->addWidget(headerCard());
    m_sections = new QWidget(body);
    auto* sections = new QVBoxLayout(m_sections);
    sections->setContentsMargins(0, 0, 0, 0);
    sections->addWidget(new DocumentPrinterSection(false, m_sections));
    sections->addWidget(new DocumentPrinterSection(true, m_sections));
    bodyCol->addWidget(m_sections);
    m_listHost = new QWidget(body);
    m_list = new QVBoxLayout(m_listHost);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(10);
    bodyCol->addWidget(m_listHost);
    bodyCol->addStretch(1);
    scroll->setWidget(body);
    col->addWidget(scroll, 1);
    // Connected before the first read starts, so its changed signal is not missed. The render call
    // draws the state as it stands until the rows arrive.
    connect(m_state, &AddEditPrinterState::changed, this, &AddEditPrinter::render);
    render();
    QPointer<AddEditPrinterState> state(m_state);
    diagnostics::safeRun([state] { return reloadList(state, false); });
}

QWidget* AddEditPrinter::headerCard()
{
    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("printerHeader"));
    card->setFrameShape(QFrame::StyledPanel);
    auto* col = new QVBoxLayout(card);
    auto* title = new QLabel(QStringLiteral("Printer Management"), card);
    QFont f = title->font();
    f.setPointSizeF(17);
    f.setBold(true);
    title->setFont(f);
    col->addWidget(title);
    // The retail wording leaves out kitchen printers.
    auto* subtitle = new QLabel(retail_pos::isRetailPos(this)
                                    ? QStringLiteral("Receipt and document printers")
                                    : QStringLiteral("Receipt, kitchen and document printers"),
                                card);
    subtitle->setObjectName(QStringLiteral("printerHeaderSubtitle"));
    col->addWidget(subtitle);
    auto* add = new QPushButton(QStringLiteral("Add New Printer"), card);
    add->setObjectName(QStringLiteral("addNewPrinter"));
    add->setMinimumHeight(44);
    auto* detect = new QPushButton(QStringLiteral("Auto-Detect Printers"), card);
    detect->setObjectName(QStringLiteral("autoDetect"));
    detect->setMinimumHeight(44);
    col->addWidget(add);
    col->addWidget(detect);
    QPointer<AddEditPrinter> self(this);
    // Adding waits for a dialog and so runs as a coroutine under safeRun, while auto-detect only
    // pushes a page and is called directly.
    connect(add, &QPushButton::clicked, this, [self] {
        diagnostics::safeRun([self] { return runAdd(self); });
    });
    connect(detect, &QPushButton::clicked, this, [self] {
        if (self) {
            self->openAutoDetect();
        }
    });
    return card;
}

// Rebuilds the list from nothing on each change, so the index given to each card fits the rows it
// was drawn from. Loading is tested before emptiness, or a list still being read could be
// announced as having no printers.
void AddEditPrinter::render()
{
    while (QLayoutItem* item = m_list->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // takeAt hands over the layout item, which must be deleted here, but its widget is
            // separate. The widget goes through deleteLater because the redraw may have been set
            // off by a button on that very card.
            w->deleteLater();
        }
        delete item;
    }
    if (m_state->loading()) {
        auto* busy = new QLabel(QStringLiteral("Loading…"), m_listHost);
        busy->setObjectName(QStringLiteral("loading"));
        busy->setAlignment(Qt::AlignCenter);
        m_list->addWidget(busy);
        return;
    }
    if (m_state->printers().isEmpty()) {
        m_list->addWidget(emptyState());
        return;
    }
    for (int i = 0; i < m_state->printers().size(); ++i) {
        m_list->addWidget(printerCard(i));
    }
}

QWidget* AddEditPrinter::printerCard(int index)
{
    const AppTheme& theme = ThemeApplier::current();
    const ThemeTextRoles roles = textRoles(theme);
    const DbRow row = m_state->printers().at(index);
    const bool isDefault = row.value(QStringLiteral("is_default")).toInt() == 1;
    const TypeLook look = lookOf(printer_rows::text(row, QStringLiteral("connection_type")));
    auto* card = new QFrame(m_listHost);
    card->setObjectName(QStringLiteral("printerCard"));
    card->setProperty("rowIndex", index);
    // The default printer gets a 2px border in the primary colour, the others 1px in the outline
    // colour. The #printerCard selector keeps the border off the labels inside, which would
    // otherwise inherit it.
    card->setStyleSheet(QStringLiteral("#printerCard { border: %1px solid %2; border-radius: 12px; }")
                            .arg(isDefault ? 2 : 1)
                            .arg(isDefault ? theme.primary.name() : theme.outlineVariant.name()));
    auto* col = new QVBoxLayout(card);
    auto* top = new QHBoxLayout;
    auto* badge = new QLabel(card);
    badge->setFixedSize(44, 44);
    badge->setAlignment(Qt::AlignCenter);
    badge->setPixmap(asset_icons::icon(look.icon, look.colour, 24).pixmap(24, 24));
    // The badge background is the type's colour at alpha 40 of 255. HexArgb is needed because the
    // plain name() drops the alpha; USB orange becomes #28ef6c00.
    QColor tint = look.colour;
    tint.setAlpha(40);
    badge->setStyleSheet(QStringLiteral("background: %1; border-radius: 10px;").arg(tint.name(QColor::HexArgb)));
    top->addWidget(badge);
    auto* texts = new QVBoxLayout;
    auto* nameRow = new QHBoxLayout;
    auto* name = new QLabel(printer_rows::text(row, QStringLiteral("name")), card);
    name->setObjectName(QStringLiteral("printerName"));
    // Plain text shows a stored name exactly as typed; by default a label would render something
    // like <b>Bar</b> as markup. The address line does the same.
    name->setTextFormat(Qt::PlainText);
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    nameRow->addWidget(name);
    if (isDefault) {
        auto* mark = new QLabel(QStringLiteral("DEFAULT"), card);
        mark->setObjectName(QStringLiteral("defaultBadge"));
        mark->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 6px; padding: 1px 6px;")
                                .arg(theme.primary.name(), roles.onPrimary.name()));
        nameRow->addWidget(mark);
    }
    nameRow->addStretch(1);
    texts->addLayout(nameRow);
    auto* type = new QLabel(look.line, card);
    type->setObjectName(QStringLiteral("typeLine"));
    texts->addWidget(type);
    auto* address = new QLabel(printer_rows::formatAddress(printer_rows::text(row, QStringLiteral("address"))), card);
    address->setObjectName(QStringLiteral("addressLine"));
    address->setTextFormat(Qt::PlainText);
    texts->addWidget(address);
    top->addLayout(texts, 1);
    col->addLayout(top);
    auto* actions = new QHBoxLayout;
    auto* star = new QPushButton(isDefault ? QStringLiteral("★ Default") : QStringLiteral("☆ Default"), card);
    star->setObjectName(QStringLiteral("defaultAction"));
    star->setProperty("filled", isDefault);
    auto* edit = new QPushButton(QStringLiteral("Edit"), card);
    edit->setObjectName(QStringLiteral("editAction"));
    auto* remove = new QPushButton(QStringLiteral("Delete"), card);
    remove->setObjectName(QStringLiteral("deleteAction"));
    actions->addWidget(star);
    actions->addWidget(edit);
    actions->addWidget(remove);
    col->addLayout(actions);
    QPointer<AddEditPrinter> self(this);
    QPointer<AddEditPrinterState> state(m_state);
    // The default button needs only the state, whereas edit and delete open dialogs and so need
    // the screen. The index is captured by value and refers to the list as it was drawn.
    connect(star, &QPushButton::clicked, this, [state, index] {
        diagnostics::safeRun([state, index] { return runToggle(state, index); });
    });
    connect(edit, &QPushButton::clicked, this, [self, index] {
        diagnostics::safeRun([self, index] { return runEdit(self, index); });
    });
    connect(remove, &QPushButton::clicked, this, [self, index] {
        diagnostics::safeRun([self, index] { return runDelete(self, index); });
    });
    return card;
}

QWidget* AddEditPrinter::emptyState()
{
    auto* box = new QWidget(m_listHost);
    box->setObjectName(QStringLiteral("emptyState"));
    auto* col = new QVBoxLayout(box);
    auto* title = new QLabel(QStringLiteral("No Printers Found"), box);
    title->setAlignment(Qt::AlignCenter);
    QFont f = title->font();
    f.setBold(true);
    f.setPointSizeF(15);
    title->setFont(f);
    col->addWidget(title);
    QString line;
    // The books test comes first, so it decides the wording even if the retail test would also
    // hold.
    if (AppProductService::isBooks()) {
        line = QStringLiteral("Add your first printer to start printing invoices, statements, cheques and labels");
    } else if (retail_pos::isRetailPos(this)) {
        line = QStringLiteral("Add your first printer to start printing receipts");
    } else {
        line = QStringLiteral("Add your first printer to start printing receipts and KOTs");
    }
    auto* text = new QLabel(line, box);
    text->setObjectName(QStringLiteral("emptyText"));
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    col->addWidget(text);
    auto* add = new QPushButton(QStringLiteral("Add Your First Printer"), box);
    add->setObjectName(QStringLiteral("addFirstPrinter"));
    col->addWidget(add, 0, Qt::AlignHCenter);
    QPointer<AddEditPrinter> self(this);
    connect(add, &QPushButton::clicked, this, [self] {
        diagnostics::safeRun([self] { return runAdd(self); });
    });
    return box;
}

// Asks for a connection type, then opens the add page for it. Dismissing the question just reads
// the list again.
QCoro::Task<void> AddEditPrinter::askPrinterType()
{
    QPointer<AddEditPrinter> self(this);
    const std::optional<QString> type = co_await PrinterType::ask(this);
    if (!self) {
        co_return;
    }
    if (type && !type->isEmpty()) {
        QPointer<AddEditPrinterState> state(m_state);
        // The list is reread when the page is destroyed, not now, since nothing has been added
        // yet. That is why this branch returns without loading.
        pushPage(this, new AddPrinter(*type), [state] {
            diagnostics::safeRun([state] { return reloadList(state, false); });
        });
        co_return;
    }
    co_await m_state->getPrinters();
}

QCoro::Task<void> AddEditPrinter::editPrinter(int index)
{
    if (index < 0 || index >= m_state->printers().size()) {
        co_return;
    }
    QPointer<AddEditPrinter> self(this);
    // A copy is taken because the list may be replaced while the editor is open; the editor saves
    // by the rowid in this copy.
    const DbRow row = m_state->printers().at(index);
    co_await EditPrinter::open(this, row);
    // The outcome of the editor is not reported here, so the list is read again after a cancel as
    // well as after a save.
    if (self) {
        co_await self->m_state->getPrinters();
    }
}

// Asks first and leaves the work to deleteConfirmed, which also reloads the list, so only the
// notice remains to be shown here. A refusal because of a kitchen station arrives by the same
// message.
QCoro::Task<void> AddEditPrinter::deletePrinter(int index)
{
    if (index < 0 || index >= m_state->printers().size()) {
        co_return;
    }
    QPointer<AddEditPrinter> self(this);
    const QString question = m_state->deleteQuestion(index);
    const QString confirmLabel = QStringLiteral("Delete");
    const QIcon warning = asset_icons::icon(QStringLiteral("warning"), QColor(0xC6, 0x28, 0x28), 28);
    const QString title = QStringLiteral("Delete printer?");
    const QString cancelLabel = QStringLiteral("Cancel");
    const bool confirmed =
        co_await showConfirmModal(this, confirmLabel, warning, question, title, cancelLabel, true);
    // The question can stay open for a long time, so the screen is tested again along with the
    // answer.
    if (!confirmed || !self) {
        co_return;
    }
    const QString message = co_await self->m_state->deleteConfirmed(index);
    if (self && !message.isEmpty()) {
        CommonFunctions::toastMsg(message, self);
    }
}

void AddEditPrinter::openAutoDetect()
{
    QPointer<AddEditPrinterState> state(m_state);
    pushPage(this, new PrinterAutoDetectScreen, [state] {
        // Unlike after adding by hand, the cards give way to the loading line while the list is
        // read again.
        diagnostics::safeRun([state] { return reloadList(state, true); });
    });
}

