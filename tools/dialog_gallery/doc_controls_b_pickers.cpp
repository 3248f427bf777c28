// "Document controls B": the document stamp, the line tax and location pickers, the location
// scope chip and the related transactions dialog, over the books stand-in's demo invoice.

#include "doc_controls_b_pickers.h"
#include "back_office_forms.h"

#include "Local_db/local_db.h"
#include "books_backend/books_backend.h"
#include "diagnostics/safe_run.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "retail/services/permitted_locations.h"
#include "retail/services/retail_locations.h"
#include "retail/services/retail_stock_service.h"
#include "retail/services/tax_catalog.h"
#include "retail/widgets/document_stamp.h"
#include "retail/widgets/line_location_picker.h"
#include "retail/widgets/line_number_cell.h"
#include "retail/widgets/line_tax_picker.h"
#include "retail/widgets/location_picker.h"
#include "retail/widgets/related_transactions.h"
#include "widgets/overlay_layer.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QJsonArray>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QThread>
#include <QVBoxLayout>

#include <functional>
#include <memory>

namespace {

// A frame fills the page and may hand back a menu to draw over it where it opened.
struct PickerFrame {
    QString name;
    // A null result means there is no menu, and the grabbed page is used as it is.
    std::function<QMenu*(QWidget* page)> open;
};

// Keeps events running for about 400 ms, sleeping 10 ms between rounds. Frames with a menu call it
// before opening it, and the render loop calls it again before the grab.
void settleB()
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 400) {
        QApplication::processEvents();
        QThread::msleep(10);
    }
}

// Installs the column as the page's layout, so a frame can call it once per page.
QVBoxLayout* padded(QWidget* page)
{
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(40, 40, 40, 40);
    col->setSpacing(14);
    return col;
}

QLabel* caption(const QString& text)
{
    auto* l = new QLabel(text);
    l->setStyleSheet(QStringLiteral("color:#6B7490;font-size:12px;"));
    return l;
}

// A menu shown beside `anchor` on the page (menus are windows of their own, so the picture
// draws them in).
QMenu* menuBelow(QWidget* anchor, QMenu* menu)
{
    // The point (0, height) is the anchor's lower left corner. popup() returns at once, unlike
    // exec(), so the frame can go on and be grabbed with the menu open.
    menu->popup(anchor->mapToGlobal(QPoint(0, anchor->height())));
    return menu;
}

// The names for the location chips, with location 1 as the till's own. The ids match the rows
// written by seedScope and seedStock, so names and stock agree between the frames.
RetailLocations demoLocations()
{
    RetailLocations l;
    l.names = {{1, QStringLiteral("Harbour Bean Café")},
               {2, QStringLiteral("Airport kiosk")},
               {3, QStringLiteral("Warehouse")}};
    l.tillLocationId = 1;
    return l;
}

QList<PickerFrame> pickerFrames()
{
    return {
        {QStringLiteral("stamp_states"),
         [](QWidget* page) -> QMenu* {
             QVBoxLayout* col = padded(page);
             col->addWidget(caption(QStringLiteral("Un-audited, the bookkeeper may mark it")));
             // 1043 and 1044 differ in their audit data: renderDocControlsBPickers adds 1044 as an
             // audited document before any frame runs.
             col->addWidget(new DocumentStamp(1043));
             col->addWidget(caption(QStringLiteral("Audited")));
             col->addWidget(new DocumentStamp(1044));
             col->addStretch(1);
             return nullptr;
         }},
        {QStringLiteral("tax_picker_colours"),
         [](QWidget* page) -> QMenu* {
             QVBoxLayout* col = padded(page);
             auto* grid = new QGridLayout;
             // Shared by the three pickers; a changed tax is ignored, because nothing is picked
             // here.
             const auto none = [](std::optional<qint64>, double) {};
             grid->addWidget(new LineNumberCell(true, 0), 0, 0);
             grid->addWidget(caption(QStringLiteral("Line")), 0, 1);
             grid->addWidget(caption(QStringLiteral("Tax")), 0, 2);
             const struct {
                 const char* line;
                 LineTaxInputs in;
             } rows[] = {{"A synced rate (grey)", {1, QString(), 5, false}},
                         {"A rate this till has not synced (red)", {99, QString(), 8, true}},
                         {"No rate beside taxable ones (amber)", {std::nullopt, QString(), 0, false}}};
             // Row 0 of the grid holds the headings, so the lines start at 1, and the same number
             // is shown in the line number cell.
             int r = 1;
             for (const auto& row : rows) {
                 LineTaxInputs in = row.in;
                 // Only a known rate is looked up. Id 1 gets its name and percentage from the
                 // catalogue, replacing the 5 given above. Id 99 is marked unknown and keeps its
                 // own 8 with an empty name, and the line without an id is left at 0.
                 if (in.taxId && !in.unknownRate) {
                     in.taxName = TaxCatalog::instance().rates().value(*in.taxId).name;
                     in.taxPct = TaxCatalog::instance().rates().value(*in.taxId).percent;
                 }
                 grid->addWidget(new LineNumberCell(false, r), r, 0);
                 grid->addWidget(new QLabel(QString::fromUtf8(row.line)), r, 1);
                 auto* cell = new LineTaxPicker(in, none);
                 cell->setFixedWidth(110);
                 cell->setToolTip(cell->toolTip());
                 grid->addWidget(cell, r, 2);
                 ++r;
             }
             col->addLayout(grid);
             col->addStretch(1);
             return nullptr;
         }},
        {QStringLiteral("tax_picker_menu"),
         [](QWidget* page) -> QMenu* {
             QVBoxLayout* col = padded(page);
             // value(0) gives a default TaxRateInfo when the list is empty, where first() or an
             // index would fail.
             const TaxRateInfo first = line_tax::sortedRates(TaxCatalog::instance().rates())
                                           .value(0);
             auto* cell = new LineTaxPicker({first.id, first.name, first.percent, false},
                                            [](std::optional<qint64>, double) {});
             cell->setFixedWidth(110);
             col->addWidget(cell);
             col->addStretch(1);
             // The cell needs its final position before menuBelow maps it to the screen.
             settleB();
             return menuBelow(cell, cell->buildMenu(page));
         }},
        {QStringLiteral("location_chips"),
         [](QWidget* page) -> QMenu* {
             QVBoxLayout* col = padded(page);
             const auto none = [](std::optional<qint64>) {};
             col->addWidget(caption(QStringLiteral("Drawn from this till, in stock")));
             // Item 1 with no location chosen falls to the till's location 1, where seedStock puts
             // 5. The next chip chooses location 2, which has 0.
             col->addWidget(new LineLocationPicker({demoLocations(), 1, std::nullopt}, none),
                            0, Qt::AlignLeft);
             col->addWidget(caption(QStringLiteral("Drawn from a location without stock")));
             col->addWidget(new LineLocationPicker({demoLocations(), 1, 2}, none), 0,
                            Qt::AlignLeft);
             col->addWidget(caption(QStringLiteral("A service line")));
             // No item is given here, so there is no stock to look up, although location 3 is set.
             col->addWidget(new LineLocationPicker({demoLocations(), std::nullopt, 3}, none), 0,
                            Qt::AlignLeft);
             col->addStretch(1);
             return nullptr;
         }},
        {QStringLiteral("location_menu"),
         [](QWidget* page) -> QMenu* {
             QVBoxLayout* col = padded(page);
             auto* chip = new LineLocationPicker({demoLocations(), 1, std::nullopt},
                                                 [](std::optional<qint64>) {});
             col->addWidget(chip, 0, Qt::AlignLeft);
             col->addStretch(1);
             settleB();
             return menuBelow(chip, chip->buildMenu(page));
         }},
        {QStringLiteral("scope_menu"),
         [](QWidget* page) -> QMenu* {
             // The page has no layout in this frame, so the bar and the chip are placed by hand.
             auto* bar = new QWidget(page);
             bar->setAttribute(Qt::WA_StyledBackground);
             bar->setStyleSheet(QStringLiteral("background:#1F2A44;"));
             bar->setGeometry(0, 0, page->width(), 52);
             auto* chip = new RetailLocationPicker(bar);
             // The chip is 30 high and the bar 52, so starting at 11 leaves 11 above and below it.
             chip->move(24, 11);
             chip->resize(200, 30);
             // A child added to a page that is already visible stays hidden until it is shown, so
             // this is done explicitly.
             bar->show();
             settleB();
             QMenu* menu = chip->buildMenu(page);
             // The chip is 30 high, so 34 leaves a gap of 4 between it and the menu.
             menu->popup(chip->mapToGlobal(QPoint(0, 34)));
             return menu;
         }},
        {QStringLiteral("related_dialog"),
         [](QWidget* page) -> QMenu* {
             // The dialog is left waiting and there is no menu to return; the render loop closes
             // it through the page's overlay layer.
             diagnostics::safeRun([page]() -> QCoro::Task<void> {
                 co_await showRelatedTransactions(page, 1043, false);
             });
             return nullptr;
         }},
    };
}

// The demo company's three locations in the till's own tables, for the location scope.
void seedScope()
{
    LocalDB db;
    const QVariantList none;
    // The old rows go first, so the fixed ids 1 to 3 cannot clash with rows already there and no
    // other location shows up in the scope.
    QCoro::waitFor(db.updateTable(QStringLiteral("DELETE FROM business_locations"), none));
    QCoro::waitFor(db.updateTable(
        QStringLiteral("INSERT INTO business_locations (id, business_id, name, location_id) "
                       "VALUES (1, 1, 'Harbour Bean Café', 'BL0001'), (2, 1, 'Airport kiosk', "
                       "'BL0002'), (3, 1, 'Warehouse', '')"),
        none));
    // Makes location 1 the current one and the user an administrator, before the scope is loaded
    // from these settings.
    PreferenceStore& prefs = platform::preferences();
    QCoro::waitFor(prefs.setInt(QStringLiteral("location_id"), 1));
    QCoro::waitFor(prefs.setBool(QStringLiteral("is_admin"), true));
    // The cached permissions and the scope are dropped after the tables and preferences are
    // written. Loading last makes the scope read the new values and not ones kept from before.
    PermittedLocations::clear();
    RetailLocationScope::instance().reset();
    QCoro::waitFor(RetailLocationScope::instance().load());
}

// The stock the location chips show: 5 at the café, none at the kiosk.
void seedStock(books::BooksBackend& backend)
{
    const QJsonArray rows{
        QJsonObject{{QStringLiteral("variation_id"), 1}, {QStringLiteral("location_id"), 1},
                    {QStringLiteral("qty_available"), 5}},
        QJsonObject{{QStringLiteral("variation_id"), 1}, {QStringLiteral("location_id"), 2},
                    {QStringLiteral("qty_available"), 0}},
        QJsonObject{{QStringLiteral("variation_id"), 1}, {QStringLiteral("location_id"), 3},
                    {QStringLiteral("qty_available"), 40}}};
    // The answer has to be in place before the refresh below asks for it. The rows are wrapped as
    // an array holding one object with a `result` list.
    backend.setAnswer(QStringLiteral("variation-locations-details-all"),
                      books::Answer::json(200, QJsonArray{QJsonObject{
                                                   {QStringLiteral("result"), rows}}}));
    RetailStockService& stock = RetailStockService::instance();
    // The service is shared, so earlier stock is dropped first; waiting for the refresh means the
    // chips find their quantities when they are built.
    stock.reset();
    QCoro::waitFor(stock.refresh(true));
}

} // namespace

// Prepares the backend, the tax rates, the locations and the stock, and then draws the frames in
// turn. Returns the number of pictures that were not saved, or 1 if the backend does not start and
// no frame is tried.
int renderDocControlsBPickers(const QString& folder)
{
    books::BooksBackend backend;
    if (backend.start() == 0) {
        std::fprintf(stderr, "the books stand-in did not start: no stamps or related rows\n");
        return 1;
    }
    gallery_forms::signInTo(backend);
    // Needed for the first stamp in stamp_states, which shows a document the signed-in user may
    // mark as audited.
    backend.allowAuditMark(QStringLiteral("Bearer gallery"), true);
    QJsonObject audited{{QStringLiteral("created_by"), QStringLiteral("Cleo")},
                        {QStringLiteral("created_at"), QStringLiteral("2026-12-01 09:12:00")},
                        {QStringLiteral("audited"), true},
                        {QStringLiteral("audited_by"), QStringLiteral("Bea")},
                        {QStringLiteral("audited_at"), QStringLiteral("2026-12-03 17:40:00")}};
    backend.addDocument(1044, audited, {});
    // The rates are loaded and waited for here because the tax frames read the catalogue directly,
    // without waiting themselves. Signing in comes first so the request can be answered.
    TaxCatalog::instance().reset();
    QCoro::waitFor(TaxCatalog::instance().load());
    seedScope();
    seedStock(backend);
    int failures = 0;
    for (const PickerFrame& frame : pickerFrames()) {
        const std::unique_ptr<QWidget> page = gallery_forms::backOfficePage(false);
        QMenu* menu = frame.open(page.get());
        settleB();
        QPixmap picture = page->grab();
        // A menu is not part of the page's own grab. Its screen position is mapped into the page,
        // and it is painted there while it is still open.
        if (menu) {
            QPainter p(&picture);
            p.drawPixmap(page->mapFromGlobal(menu->pos()), menu->grab());
            p.end();
            // Closed after its picture has been taken and before the page is destroyed.
            menu->close();
        }
        failures += !picture.save(
            QDir(folder).filePath(QStringLiteral("docb_%1.png").arg(frame.name)));
        // Closes any dialog still waiting, then runs events so that its coroutine can end while
        // the page it points to exists.
        OverlayLayer::of(page.get())->closeAll();
        QApplication::processEvents();
    }
    // The scope is shared by the whole process, so the demo locations are dropped from it before
    // returning.
    RetailLocationScope::instance().reset();
    return failures;
}
