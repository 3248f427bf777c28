#pragma once

// Drill-through from a report line, figure or alert to what lies behind it: which gesture opens
// a drill, the guard against opening one thing twice, the period a drilled-to report runs and
// the openers of each target. The viewer's members that use these live in report_drill.cpp.

#include "retail/reports/report_info.h"
#include "retail/reports/report_model.h"

#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>

struct ReportRange;
class QWidget;
class RetailNavState;

// What a drill opens: the first of these that the drill sets, in this order.
enum class ReportDrillTarget {
    report,
    variation,
    product,
    contact,
    physicalCount,
    payment,
    document,
    journal,
};

// None for an empty drill.
std::optional<ReportDrillTarget> reportDrillTarget(const ReportDrill& drill);

// The drill's `params` entry `location_id` read as a whole number.
std::optional<qint64> reportDrillLocation(const ReportDrill& drill);

// Only a drill that leads to an item 360 sheet opens on a double click: no report, and a
// variation without a whole-number location, or no variation and a product.
bool reportOpensOnDoubleClick(const ReportDrill& drill);

// The value's text read as an ISO date or date and time; none for anything else.
std::optional<QDate> reportParseYmd(const QJsonValue& value);

// The period of a drilled-to report from the current period and modes and the drill's dates;
// none gives the new viewer its default period. `now` settles a range drill with only a start.
std::optional<ReportRange> reportDrillRange(const ReportRange& current, std::optional<QDate> start,
                                            std::optional<QDate> end, ReportDateMode currentMode,
                                            ReportDateMode targetMode, const QDateTime& now);

// The drill of a cell that has one and shows something: none for a missing, null or blank cell
// and for an amount below 0.0001 either way.
const ReportDrill* reportCellLink(const ReportRow& row, int column);

// A row drill or a cell drill of the report that opens on a double click.
bool reportHasDoubleClickDrill(const Report& report);

// A contact drill opens a vendor's ledger from a payables or purchase report, or from one whose
// id names suppliers; otherwise a customer's.
bool reportDrillsToSupplier(const ReportInfo& info);

// The customer's or vendor's ledger of a contact. The contacts screens install the real sheet;
// until they do, a plain page naming the ledger is shown.
using ContactLedgerOpener =
    std::function<void(QWidget* context, qint64 contactId, const QString& name, bool supplier)>;
void setContactLedgerOpener(ContactLedgerOpener opener);
void showContactLedger(QWidget* context, qint64 contactId, const QString& name, bool supplier);

// The stock take "Physical Count <id>" pushed on `nav` (a window beside `context` without one).
// The stock control screens install the real page; until they do, a plain page is shown.
using PhysicalCountOpener = std::function<void(QWidget* context, qint64 id, RetailNavState* nav)>;
void setPhysicalCountOpener(PhysicalCountOpener opener);
void openPhysicalCount(QWidget* context, qint64 id, RetailNavState* nav);
