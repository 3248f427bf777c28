// "Back-office tables" of the gallery: a list of 2,000 invoices with month headings, subtotals,
// voids, status pills and row buttons under a period bar and a facet bar, with its menus and
// dialogs, each saved as a PNG.

#include "back_office_tables.h"

#include "Local_db/local_db.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "retail/reports/report_email_dialog.h"
#include "retail/services/books_access.h"
#include "retail/services/books_session.h"
#include "retail/widgets/r_data_table_dialogs.h"
#include "retail/widgets/r_data_table_view.h"
#include "retail/widgets/r_date_field.h"
#include "retail/widgets/r_date_range_grid.h"
#include "retail/widgets/r_export_button.h"
#include "retail/widgets/r_filter_bar.h"
#include "retail/widgets/r_period_bar.h"
#include "retail/widgets/r_period_picker.h"
#include "widgets/app_modal.h"
#include "widgets/overlay_layer.h"

#include <QApplication>
#include <QCoroTask>
#include <QDir>
#include <QLocale>
#include <QMenu>
#include <QTableView>
#include <QVBoxLayout>

#include <cstdio>

namespace {

// Builds the table from arithmetic on the row index and fixed dates, with nothing random, so each
// run gives the same rows. Other code here addresses the columns by position: 1 is "No." and 4 is
// "Amount".
RDataTableOptions invoices()
{
    RDataTableOptions o;
    o.title = QStringLiteral("Invoices");
    o.subtitle = QStringLiteral("1 Jan 2026 \u2013 31 Dec 2026");
    o.memoryKey = QStringLiteral("gallery-invoices");
    // A column without a width, as Customer has, is left for the table to size. The key is
    // optional as well; the status key is the one the rows fill in below.
    const auto col = [](const QString& label, std::optional<double> width, bool numeric = false,
                        std::optional<QString> key = std::nullopt) {
        RColumn c;
        c.label = label;
        c.width = width;
        c.numeric = numeric;
        c.key = key;
        return c;
    };
    o.columns = {col(QStringLiteral("Date"), 120), col(QStringLiteral("No."), 110),
                 col(QStringLiteral("Customer"), std::nullopt, false, QStringLiteral("customer")),
                 col(QStringLiteral("Status"), 110, false, QStringLiteral("status")),
                 col(QStringLiteral("Amount"), 120, true), RColumn::actions()};
    const QStringList customers{"Acme Ltd", "Beta Foods", "Cedar Hardware", "Delta Cafe", "Echo Books",
                                "Fjord Outfitters", "Granite Dental"};
    const QStringList statuses{"Paid", "Open", "Partial", "Overdue"};
    // Runs parallel to the statuses: the same index picks the name and its colour, so both lists
    // must keep the same length and order.
    const QList<QColor> colours{QColor(0x15, 0x80, 0x3D), QColor(0x2C, 0x3A, 0xA8), QColor(0xB4, 0x53, 0x09),
                                QColor(0xDC, 0x26, 0x26)};
    // Fixed locales for amounts and dates keep the system's settings out of the pictures. This one
    // groups thousands, as in 1,013.00.
    const QLocale en(QLocale::English, QLocale::UnitedStates);
    int month = 0;
    double subtotal = 0;
    for (int i = 0; i < 2000; ++i) {
        // Integer division spreads the invoices over the year in rising order, five or six to a
        // day: index 0 falls on 1 January and index 1999 on day offset 363, 30 December. The month
        // test below relies on that order.
        const QDate d = QDate(2026, 1, 1).addDays(i * 364 / 2000);
        if (d.month() != month) {
            // The first invoice of a new month closes the month before it. Month 0 stands for
            // "none yet", so no subtotal appears above the January heading.
            if (month != 0) {
                RRow total;
                total.fullWidth = true;
                total.content = rCellNum(QStringLiteral("Subtotal  ") + en.toString(subtotal, 'f', 2), std::nullopt, true);
                o.rows.append(total);
            }
            month = d.month();
            subtotal = 0;
            RRow heading;
            heading.fullWidth = true;
            heading.content = rCellText(QLocale::c().toString(d, QStringLiteral("MMMM yyyy")), true);
            o.rows.append(heading);
        }
        // Scatters the amounts between 40.00 and 1,706.33 in a repeatable way. For index 1, 7919 %
        // 5000 is 2919, a third of that is 973, and the amount is 1,013.00.
        const double amount = 40 + (i * 7919 % 5000) / 3.0;
        // One row in 23 is void, starting with INV-1005 and INV-1028. It keeps its amount in the
        // list but stays out of the subtotal.
        const bool isVoid = i % 23 == 5;
        if (!isVoid) {
            subtotal += amount;
        }
        RRow r;
        const int s = i % statuses.size();
        // The cells follow the order of the columns above, one for each, with the button under the
        // actions column.
        r.cells = {rCellText(QLocale::c().toString(d, QStringLiteral("MMM d, yyyy"))),
                   rCellCode(QStringLiteral("INV-%1").arg(1000 + i)),
                   rCellText(customers.at(i % customers.size())),
                   isVoid ? RCell::pill(QStringLiteral("Void"), QColor(0x6B, 0x72, 0x80))
                          : RCell::pill(statuses.at(s), colours.at(s)),
                   rCellNum(en.toString(amount, 'f', 2)),
                   RCell::button(QStringLiteral("Open"), [] {})};
        // The plain status under the same key as the Status column and the status facet. A void
        // row says "Void" here too, in line with its pill.
        r.values = QVariantMap{{QStringLiteral("status"), isVoid ? QStringLiteral("Void") : statuses.at(s)}};
        r.dimmed = isVoid;
        o.rows.append(r);
    }
    return o;
}

// A bookkeeper whose role may export reports, in the local role tables the rights are read
// from, so the tables show their export and e-mail buttons.
QCoro::Task<bool> signInBookkeeper()
{
    // The rows form a chain: user 41 has role 41, and that role has permissions 41 to 43, the
    // export right and the two view rights. Changing an id means changing it in every statement
    // that links to it, and in the user id stored below.
    LocalDB db;
    const QStringList rows{
        QStringLiteral("INSERT INTO users (id, username, email) VALUES (41, 'books@demo.test', 'books@demo.test')"),
        QStringLiteral("INSERT INTO roles (id, name) VALUES (41, 'Bookkeeper#1')"),
        QStringLiteral("INSERT INTO model_has_roles (model_id, role_id) VALUES (41, 41)"),
        QStringLiteral("INSERT INTO permissions (id, name) VALUES (41, 'books.reports.report_centre.export.allow'), "
                       "(42, 'books.reports.view'), (43, 'books.reports.report_centre.view')"),
        QStringLiteral("INSERT INTO role_has_permissions (role_id, permission_id) VALUES (41, 41), (41, 42), (41, 43)")};
    for (const QString& sql : rows) {
        const QVariantList none;
        const auto written = co_await db.updateTable(sql, none);
        // The first statement that fails ends the sign-in with false. The rows written before it
        // stay in the tables.
        if (written.failed) {
            std::fprintf(stderr, "demo rights: %s\n", qPrintable(written.error));
            co_return false;
        }
    }
    const QString key = QStringLiteral("user_id");
    const QString login = QStringLiteral("books@demo.test");
    co_await platform::preferences().setString(key, login);
    // The rights are read for the user id the sign-in stored.
    co_await platform::preferences().setInt(BooksSession::kUserIdKey, 41);
    // Rights read earlier are dropped first, so that load() works from the rows and the user id
    // just written. The final check reports whether the export right really arrived.
    BooksAccess::instance().invalidate();
    co_await BooksAccess::instance().load();
    co_return BooksAccess::instance().canView(kReportExportRight);
}

// The window is held by value and owns the three widgets, which are created as its children. The
// pointers are only for reaching them and must not be deleted or used after the Page is gone.
struct Page {
    QWidget window;
    RDataTable* table = nullptr;
    RFilterBar* facets = nullptr;
    RPeriodBar* period = nullptr;
};

// Puts the two bars and the table together in one window; no connection between them is made here.
// It is returned by pointer because a QWidget can be neither copied nor moved.
std::unique_ptr<Page> page()
{
    auto p = std::make_unique<Page>();
    p->window.resize(1280, 800);
    p->window.setAttribute(Qt::WA_DontShowOnScreen);
    p->window.setStyleSheet(QStringLiteral("background:#F5F6FA;"));
    auto* v = new QVBoxLayout(&p->window);
    // A fixed day in place of today keeps the periods the same in every run. The list must not be
    // empty, as its last entry is taken.
    const QList<ReportPeriod> presets = ReportPeriods::quickPresets(1, QDate(2026, 3, 18));
    p->period = new RPeriodBar(presets.last(), {}, QStringLiteral("gallery"), false, &p->window);
    v->addWidget(p->period, 0, Qt::AlignLeft);
    RFacet status{QStringLiteral("status"), QStringLiteral("Status"),
                  {QStringLiteral("Paid"), QStringLiteral("Open"), QStringLiteral("Partial"),
                   QStringLiteral("Overdue"), QStringLiteral("Void")}, QStringLiteral("filter")};
    // Offers nine customers, while the invoices use seven: Harbor Print and Iris Florals have no
    // rows.
    RFacet customer{QStringLiteral("customer"), QStringLiteral("Customer"),
                    {"Acme Ltd", "Beta Foods", "Cedar Hardware", "Delta Cafe", "Echo Books",
                     "Fjord Outfitters", "Granite Dental", "Harbor Print", "Iris Florals"},
                    QStringLiteral("person")};
    p->facets = new RFilterBar({status, customer}, {{QStringLiteral("status"), {QStringLiteral("Open"), QStringLiteral("Overdue")}}},
                               {}, &p->window);
    v->addWidget(p->facets);
    p->table = new RDataTable(invoices(), &p->window);
    v->addWidget(p->table, 1);
    p->window.show();
    QApplication::processEvents();
    return p;
}

bool save(QWidget* w, const QString& folder, const QString& name)
{
    // The second call handles what the first one set off, such as a layout request posted while
    // widgets were being updated.
    QApplication::processEvents();
    QApplication::processEvents();
    return w->grab().save(QDir(folder).filePath(name));
}

} // namespace

int renderBackOfficeTables(const QString& folder)
{
    int failures = 0;
    // Counts as one failure, but the pictures are still taken, so the result can be higher than
    // the number of pictures that failed.
    if (!QCoro::waitFor(signInBookkeeper())) {
        std::fprintf(stderr, "the bookkeeper's rights did not load: no export buttons\n");
        ++failures;
    }
    {
        auto p = page();
        // Toggled twice on the Amount column, so the picture shows the state after the second
        // click on the heading. The selection follows the sorting.
        p->table->_toggleSort(4);
        p->table->_toggleSort(4);
        p->table->select(2);
        failures += !save(&p->window, folder, QStringLiteral("tables_invoices.png"));
    }
    {
        auto p = page();
        // Taken before anything is touched, so the rows stand in the order invoices() built them,
        // under their month headings.
        failures += !save(&p->window, folder, QStringLiteral("tables_invoices_screen_order.png"));
        p->table->_addFacet(RFilter(QStringLiteral("customer"), QStringLiteral("Customer"), RFilterOp::contains,
                                    QStringLiteral("acme"), RFieldType::text));
        // "inv-1" is the lower-case start of INV-1000 to INV-1999; the numbers run on to INV-2999.
        p->table->_addFacet(RFilter::freeText(QStringLiteral("inv-1")));
        p->table->saveView(QStringLiteral("Acme"));
        failures += !save(&p->window, folder, QStringLiteral("tables_invoices_chips.png"));
        // The menu belongs to this block. Being declared after the page, it is deleted before it,
        // while the table that built it still exists. As it is never popped up, adjustSize() gives
        // it its size for the picture.
        std::unique_ptr<QMenu> filters(p->table->buildFiltersMenu());
        filters->adjustSize();
        failures += !save(filters.get(), folder, QStringLiteral("tables_filters_menu.png"));
        // Switches the "No." column before the columns menu is built, so that the menu is made
        // from the changed state.
        p->table->toggleColumn(1);
        std::unique_ptr<QMenu> columns(p->table->buildColumnsMenu());
        columns->adjustSize();
        failures += !save(columns.get(), folder, QStringLiteral("tables_columns_menu.png"));
        // No menu means no picture here, and that is not counted as a failure.
        if (QMenu* exportMenu = p->table->exportButton()->buildMenu()) {
            std::unique_ptr<QMenu> owned(exportMenu);
            owned->adjustSize();
            failures += !save(owned.get(), folder, QStringLiteral("tables_export_menu.png"));
        }
        std::unique_ptr<QMenu> periods(p->period->buildMenu());
        periods->adjustSize();
        failures += !save(periods.get(), folder, QStringLiteral("tables_period_menu.png"));
        // Comes last in this block, because the open facet stays over the page.
        p->facets->openFacet(QStringLiteral("customer"));
        failures += !save(&p->window, folder, QStringLiteral("tables_facet_menu.png"));
    }
    // Gives each dialog a page of its own, so nothing carries over from the one before. The dialog
    // is closed and its events are handled while the page still exists. Failures add to the same
    // count as the pictures above.
    const auto dialog = [&](const QString& name, const std::function<void(QWidget*)>& open) {
        auto p = page();
        open(&p->window);
        failures += !save(&p->window, folder, name);
        OverlayLayer::of(&p->window)->closeAll();
        QApplication::processEvents();
    };
    dialog(QStringLiteral("tables_condition_dialog.png"), [](QWidget* w) {
        // Index 4 is the Amount column, hence the number type.
        rConditionDialog(w, RFilterable{4, QStringLiteral("#4"), RFieldType::number}, QStringLiteral("Amount"));
    });
    dialog(QStringLiteral("tables_save_view_dialog.png"), [](QWidget* w) {
        rSaveViewDialog(w, {QStringLiteral("Customer contains acme"), QStringLiteral("Status is overdue")});
    });
    dialog(QStringLiteral("tables_range_grid.png"), [](QWidget* w) {
        showDateRangeGrid(w, QDate(2018, 1, 1), RDateRange{QDate(2026, 1, 10), QDate(2026, 1, 20)},
                          QDate(2027, 12, 31), QStringLiteral("Custom range"));
    });
    dialog(QStringLiteral("tables_date_picker.png"), [](QWidget* w) {
        showOverlayDialog(w, new RDatePickerDialog(QDate(2026, 3, 18), QDate(2016, 1, 1), QDate(2031, 1, 1),
                                                   QStringLiteral("Due date")));
    });
    dialog(QStringLiteral("tables_period_picker.png"), [](QWidget* w) {
        auto* d = new RPeriodPickerDialog(std::nullopt, QStringLiteral("Choose a period"), 4);
        showOverlayDialog(w, d);
    });
    dialog(QStringLiteral("tables_email_dialog.png"), [](QWidget* w) {
        RetailExportTable t;
        t.title = QStringLiteral("Invoices");
        t.subtitle = QStringLiteral("March 2026");
        // The cells of each row follow these columns, so a column added here needs a value in
        // every row.
        t.columns = {QStringLiteral("No."), QStringLiteral("Amount")};
        t.rows = {{QStringLiteral("INV-1001"), QStringLiteral("120.00")}};
        showOverlayDialog(w, new ReportEmailDialog(QString(), QString(), t));
    });
    return failures;
}
