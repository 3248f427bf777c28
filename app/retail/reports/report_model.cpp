/*
 * Reads the JSON object of a report run into the in-memory report, and writes a reduced copy of it
 * back out as JSON. Report::fromJson drives the reading: alerts, columns, rows, the subject and
 * the chart go to their own fromJson, which turn loose values into text, whole numbers and cells
 * through shared helpers. Unreadable single values fall back to a default or are skipped, while a
 * list key holding something else ends the whole reading. Part readers that take an error
 * therefore have two kinds of none: with no error text the part is simply absent, with one the
 * report fails. The names toSnapshot writes are the ones the reading side matches, so both must
 * change together.
 */
#include "retail/reports/report_model.h"

#include "retail/reports/report_info.h"
#include "services/app_product_service.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {

// A key that must hold a list: missing or null is an empty list, a list is itself, anything else
// fails the reading.
bool listAt(const QJsonValue& value, const char* what, QJsonArray* out, QString* error)
{
    if (value.isUndefined() || value.isNull()) {
        *out = {};
        return true;
    }
    // On failure `out` keeps what it held, so a caller must return without using it. The reason is
    // written only when the caller passed somewhere to put it.
    if (!value.isArray()) {
        if (error) {
            *error = QStringLiteral("%1 is not a list").arg(QLatin1String(what));
        }
        return false;
    }
    *out = value.toArray();
    return true;
}

// The fallback stands in for a missing value only. A JSON null comes back as the text "null", so a
// field where null must mean "not set" goes through presentText instead.
QString textOr(const QJsonValue& value, const QString& fallback)
{
    return reportValueText(value).value_or(fallback);
}

// The value as text, none for null as well as for missing.
std::optional<QString> presentText(const QJsonValue& value)
{
    // Has to come before reportValueText, which would turn the null into the four letters "null"
    // and make the optional look set.
    if (value.isNull()) {
        return std::nullopt;
    }
    return reportValueText(value);
}

// The whole text must be a number that fits 64 bits: "12" gives 12, while "", "null", "12.5" and a
// number too large give none. Callers rely on this to turn missing and null values into none
// without testing for them.
std::optional<qint64> wholeNumberOf(const QString& text)
{
    bool ok = false;
    const qint64 n = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

// An alert item's amount: the JSON number itself, else the trimmed text read as a whole number,
// then as a fractional one.
std::optional<QVariant> amountOf(const QJsonValue& value)
{
    // cellOf keeps the kind of number apart: 12 stays a qint64 and 12.5 a double, the two types an
    // amount may hold.
    if (value.isDouble()) {
        return ReportRow::cellOf(value);
    }
    const QString text = textOr(value, QString()).trimmed();
    // Whole numbers are tried first so that long ones keep every digit; a double is exact only up
    // to 2^53. " 12 " gives the qint64 12 and "12.50" falls through to the double 12.5.
    if (const auto whole = wholeNumberOf(text)) {
        return QVariant(*whole);
    }
    bool ok = false;
    const double d = text.toDouble(&ok);
    if (ok && std::isfinite(d)) {
        return QVariant(d);
    }
    return std::nullopt;
}

} // namespace

RFormat reportFormatOf(const std::optional<QString>& text)
{
    // The match is exact and case-sensitive: "Money" reads as text. An unknown name never fails
    // the report; its column is just treated as text.
    if (!text) {
        return RFormat::text;
    }
    if (*text == QLatin1String("money")) {
        return RFormat::money;
    }
    if (*text == QLatin1String("qty")) {
        return RFormat::qty;
    }
    if (*text == QLatin1String("pct")) {
        return RFormat::pct;
    }
    if (*text == QLatin1String("date")) {
        return RFormat::date;
    }
    if (*text == QLatin1String("int")) {
        return RFormat::integer;
    }
    return RFormat::text;
}

QString reportFormatName(RFormat format)
{
    // Each name must be the one reportFormatOf accepts, or a column would come back from a
    // snapshot as text. The integer member is the odd one out, written as "int".
    switch (format) {
    case RFormat::money:
        return QStringLiteral("money");
    case RFormat::qty:
        return QStringLiteral("qty");
    case RFormat::pct:
        return QStringLiteral("pct");
    case RFormat::date:
        return QStringLiteral("date");
    case RFormat::integer:
        return QStringLiteral("int");
    case RFormat::text:
        break;
    }
    return QStringLiteral("text");
}

bool isNumericFormat(RFormat format)
{
    return format == RFormat::money || format == RFormat::qty || format == RFormat::pct ||
           format == RFormat::integer;
}

RRowKind reportRowKindOf(const std::optional<QString>& text)
{
    // Unknown kinds become detail rows, so they stay visible and are counted by detailRowCount. A
    // JSON null arrives here as the text "null" and ends up the same way.
    if (!text) {
        return RRowKind::detail;
    }
    if (*text == QLatin1String("section")) {
        return RRowKind::section;
    }
    if (*text == QLatin1String("subtotal")) {
        return RRowKind::subtotal;
    }
    if (*text == QLatin1String("total")) {
        return RRowKind::total;
    }
    if (*text == QLatin1String("grand_total")) {
        return RRowKind::grandTotal;
    }
    if (*text == QLatin1String("blank")) {
        return RRowKind::blank;
    }
    return RRowKind::detail;
}

QString reportRowKindName(RRowKind kind)
{
    switch (kind) {
    case RRowKind::section:
        return QStringLiteral("section");
    case RRowKind::subtotal:
        return QStringLiteral("subtotal");
    case RRowKind::total:
        return QStringLiteral("total");
    case RRowKind::grandTotal:
        return QStringLiteral("grand_total");
    case RRowKind::blank:
        return QStringLiteral("blank");
    case RRowKind::detail:
        break;
    }
    return QStringLiteral("detail");
}

std::optional<QString> reportValueText(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Undefined:
        return std::nullopt;
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        const QVariant v = value.toVariant();
        // A whole number is printed from its 64-bit form. Through the double form below, a large
        // one could lose digits or come out with an exponent, as 1000000 would as "1e+06", and
        // wholeNumberOf would then refuse it.
        if (v.typeId() == QMetaType::LongLong) {
            return QString::number(v.toLongLong());
        }
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    }
    // A list or object sent where a text was expected becomes its compact JSON, such as [1,2],
    // rather than an error.
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        break;
    }
    return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
}

std::optional<qint64> reportWholeNumber(const QJsonValue& value)
{
    if (value.isUndefined() || value.isNull()) {
        return std::nullopt;
    }
    // Going by way of text lets the backend send an id as 12 or as "12". A fractional 12.5 becomes
    // "12.5" and gives none.
    return wholeNumberOf(textOr(value, QString()));
}

bool ReportDrill::isEmpty() const
{
    // Tests whether the members are set, not what they hold: an id of 0 or an empty report name
    // still counts as a target.
    return !report && !document && !product && !variation && !contact && !journal &&
           !physicalCount && !payment;
}

std::optional<ReportDrill> ReportDrill::fromJson(const QJsonValue& value)
{
    if (!value.isObject()) {
        return std::nullopt;
    }
    const QJsonObject o = value.toObject();
    ReportDrill d;
    // presentText matters here: with a null read as the text "null", the drill would seem to lead
    // to a report of that name and would not be empty.
    d.report = presentText(o.value(QStringLiteral("report")));
    // Params of any other type are left unset and do not spoil the drill.
    if (const QJsonValue p = o.value(QStringLiteral("params")); p.isObject()) {
        d.params = p.toObject();
    }
    d.document = reportWholeNumber(o.value(QStringLiteral("document")));
    d.product = reportWholeNumber(o.value(QStringLiteral("product")));
    d.variation = reportWholeNumber(o.value(QStringLiteral("variation")));
    d.contact = reportWholeNumber(o.value(QStringLiteral("contact")));
    d.journal = reportWholeNumber(o.value(QStringLiteral("journal")));
    d.physicalCount = reportWholeNumber(o.value(QStringLiteral("physical_count")));
    d.payment = reportWholeNumber(o.value(QStringLiteral("payment")));
    // Unreadable ids were left unset above, so a drill whose only target was, say, "abc" also ends
    // here as none.
    if (d.isEmpty()) {
        return std::nullopt;
    }
    return d;
}

ReportColumn ReportColumn::fromJson(const QJsonObject& map)
{
    ReportColumn c;
    c.key = textOr(map.value(QStringLiteral("key")), QString());
    // Rewording a label a second time changes nothing, since the new words no longer match, so a
    // column read back from a snapshot keeps its label.
    c.label = reportWords(textOr(map.value(QStringLiteral("label")), QString()));
    c.format = reportFormatOf(reportValueText(map.value(QStringLiteral("format"))));
    c.alignRight = textOr(map.value(QStringLiteral("align")), QStringLiteral("left")) ==
                   QLatin1String("right");
    return c;
}

QVariant ReportRow::cellOf(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Double: {
        // Whole numbers stay whole (Qt reads 3.0 as one too); others are fractional.
        const QVariant v = value.toVariant();
        if (v.typeId() == QMetaType::LongLong) {
            return v;
        }
        return value.toDouble();
    }
    default:
        break;
    }
    // Null, and anything a cell should not hold, reads as an empty cell.
    return QVariant();
}

QJsonValue ReportRow::cellJson(const QVariant& cell)
{
    // The counterpart of the empty cell cellOf makes: it is written as null, which holds its place
    // in the list so that later cells stay under their columns.
    if (!cell.isValid() || cell.isNull()) {
        return QJsonValue(QJsonValue::Null);
    }
    switch (cell.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
        return QJsonValue(cell.toLongLong());
    case QMetaType::Double:
        return QJsonValue(cell.toDouble());
    case QMetaType::Bool:
        return QJsonValue(cell.toBool());
    default:
        break;
    }
    return QJsonValue(cell.toString());
}

ReportRow ReportRow::fromJson(const QJsonObject& map)
{
    ReportRow r;
    r.kind = reportRowKindOf(reportValueText(map.value(QStringLiteral("kind"))));
    // 2 and "2" both give depth 2; a missing, null or fractional depth gives 0. The number is
    // otherwise taken as sent, with no lower limit.
    r.depth = int(wholeNumberOf(textOr(map.value(QStringLiteral("depth")), QString())).value_or(0));
    if (const QJsonValue cells = map.value(QStringLiteral("cells")); cells.isArray()) {
        const QJsonArray list = cells.toArray();
        r.cells.reserve(list.size());
        for (const QJsonValue& c : list) {
            // Every entry is appended, even one cellOf reads as empty, because a cell's position
            // is its column index.
            r.cells.append(cellOf(c));
        }
    }
    r.drill = ReportDrill::fromJson(map.value(QStringLiteral("drill")));
    const QJsonValue cellDrills = map.value(QStringLiteral("cell_drills"));
    // Cell drills come in two shapes. An object is keyed by the column index as text, so {"2":
    // {...}} puts a drill on column 2; entries whose key is not a whole number, or whose drill
    // leads nowhere, are dropped.
    if (cellDrills.isObject()) {
        const QJsonObject o = cellDrills.toObject();
        for (auto it = o.begin(); it != o.end(); ++it) {
            const auto index = wholeNumberOf(it.key());
            const auto drill = ReportDrill::fromJson(it.value());
            if (index && drill) {
                r.cellDrills.insert(int(*index), *drill);
            }
        }
    } else if (cellDrills.isArray()) {
        // In a list the position is the column index. [null, {...}] gives column 1 a drill and
        // column 0 none, so skipped entries must still advance the index.
        const QJsonArray list = cellDrills.toArray();
        for (int i = 0; i < list.size(); ++i) {
            if (const auto drill = ReportDrill::fromJson(list.at(i))) {
                r.cellDrills.insert(i, *drill);
            }
        }
    }
    return r;
}

ReportRow ReportRow::of(RRowKind kind, int depth, QVariantList cells)
{
    ReportRow r;
    r.kind = kind;
    r.depth = depth;
    r.cells = std::move(cells);
    return r;
}

ReportRow ReportRow::atDepth(int newDepth) const
{
    ReportRow copy = *this;
    copy.depth = newDepth;
    return copy;
}

std::optional<ReportAlert> ReportAlert::fromJson(const QJsonValue& value, QString* error)
{
    // A value that is not an object turns into an empty one here; it then has no title and is
    // dropped below without an error.
    const QJsonObject o = value.toObject();
    QJsonArray items;
    // Checked before the title, so a malformed list of items fails the reading even when the alert
    // itself would have been dropped for a blank title.
    if (!listAt(o.value(QStringLiteral("items")), "an alert's items", &items, error)) {
        return std::nullopt;
    }
    ReportAlert a;
    a.title = textOr(o.value(QStringLiteral("title")), QString()).trimmed();
    if (a.title.isEmpty()) {
        return std::nullopt;
    }
    const QString level = textOr(o.value(QStringLiteral("level")), QString());
    // Only the exact names "error" and "info" are recognised; a missing or unknown level is shown
    // as a warning.
    a.level = level == QLatin1String("error")  ? ReportAlertLevel::error
              : level == QLatin1String("info") ? ReportAlertLevel::info
                                               : ReportAlertLevel::warning;
    a.body = textOr(o.value(QStringLiteral("body")), QString());
    for (const QJsonValue& v : items) {
        if (!v.isObject()) {
            continue;
        }
        const QJsonObject item = v.toObject();
        const QString label = textOr(item.value(QStringLiteral("label")), QString());
        if (label.isEmpty()) {
            continue;
        }
        // An amount that cannot be read stays none and the item is still listed by its label.
        a.items.append(ReportAlertItem{label, amountOf(item.value(QStringLiteral("amount"))),
                                       ReportDrill::fromJson(item.value(QStringLiteral("drill")))});
    }
    if (const QJsonValue action = o.value(QStringLiteral("action")); action.isObject()) {
        const QJsonObject act = action.toObject();
        if (act.contains(QStringLiteral("label"))) {
            a.actionLabel = reportValueText(act.value(QStringLiteral("label")));
        }
        a.actionDrill = ReportDrill::fromJson(act.value(QStringLiteral("drill")));
    }
    return a;
}

std::optional<ReportChart> ReportChart::fromJson(const QJsonValue& value, QString* error)
{
    if (!value.isObject()) {
        return std::nullopt;
    }
    const QJsonObject o = value.toObject();
    QJsonArray series;
    if (!listAt(o.value(QStringLiteral("series")), "a chart's series", &series, error)) {
        return std::nullopt;
    }
    const auto label = reportWholeNumber(o.value(QStringLiteral("label")));
    ReportChart c;
    for (const QJsonValue& v : series) {
        // Unreadable entries are skipped one by one: [1, "x", "3"] gives the columns 1 and 3.
        if (const auto index = reportWholeNumber(v)) {
            c.seriesColumns.append(int(*index));
        }
    }
    // A chart needs a label column and at least one series. Without them there is no chart, and
    // since `error` stays empty the report itself still loads.
    if (!label || c.seriesColumns.isEmpty()) {
        return std::nullopt;
    }
    c.labelColumn = int(*label);
    return c;
}

std::optional<ReportSubject> ReportSubject::fromJson(const QJsonValue& value, QString* error)
{
    if (!value.isObject()) {
        return std::nullopt;
    }
    const QJsonObject o = value.toObject();
    QJsonArray lines;
    // As with an alert, the list is checked first: a malformed one fails the reading even when the
    // subject has no name.
    if (!listAt(o.value(QStringLiteral("lines")), "a subject's lines", &lines, error)) {
        return std::nullopt;
    }
    ReportSubject s;
    s.name = textOr(o.value(QStringLiteral("name")), QString());
    if (s.name.isEmpty()) {
        return std::nullopt;
    }
    s.label = reportWords(textOr(o.value(QStringLiteral("label")), QStringLiteral("For")));
    for (const QJsonValue& v : lines) {
        const QString line = textOr(v, QString());
        // Trimming is only for the test; the line is kept with the spacing it was sent with.
        if (!line.trimmed().isEmpty()) {
            s.lines.append(line);
        }
    }
    return s;
}

int Report::detailRowCount() const
{
    return int(std::count_if(rows.begin(), rows.end(),
                             [](const ReportRow& r) { return r.kind == RRowKind::detail; }));
}

std::optional<Report> Report::fromJson(const QJsonObject& data, QString* error)
{
    const QJsonValue metaValue = data.value(QStringLiteral("meta"));
    // A missing or malformed meta acts as an empty one, so the report loads without alerts, notes
    // or flags.
    const QJsonObject meta = metaValue.isObject() ? metaValue.toObject() : QJsonObject();
    Report r;
    QJsonArray alerts;
    if (!listAt(meta.value(QStringLiteral("alerts")), "meta.alerts", &alerts, error)) {
        return std::nullopt;
    }
    for (const QJsonValue& v : alerts) {
        QString why;
        auto alert = ReportAlert::fromJson(v, &why);
        // None alone is ambiguous: a blank alert is skipped, a malformed one fails the report. A
        // fresh `why` for each alert tells the two apart, and works even when the caller passed no
        // `error`.
        if (!why.isEmpty()) {
            if (error) {
                *error = why;
            }
            return std::nullopt;
        }
        if (alert) {
            r.alerts.append(std::move(*alert));
        }
    }
    // The backend repeats its alerts as the first notes, for older programs; they are shown once.
    qint64 alertsInNotes = 0;
    // Notes are dropped only when at least one alert was read. If every alert was blank and
    // skipped, the repeated texts in the notes are all that is left of them, and they stay.
    if (!r.alerts.isEmpty()) {
        alertsInNotes = wholeNumberOf(textOr(meta.value(QStringLiteral("alerts_in_notes")),
                                             QStringLiteral("0")))
                            .value_or(0);
    }
    QJsonArray notes;
    if (!listAt(meta.value(QStringLiteral("notes")), "meta.notes", &notes, error)) {
        return std::nullopt;
    }
    for (const QJsonValue& v : notes) {
        // No note is skipped, not even an empty one, because the leading ones are removed by count
        // further down.
        r.notes.append(textOr(v, QString()));
    }
    r.id = textOr(data.value(QStringLiteral("id")), QString());
    r.title = reportWords(textOr(data.value(QStringLiteral("title")), QStringLiteral("Report")));
    r.subtitle = presentText(data.value(QStringLiteral("subtitle")));
    QJsonArray columns;
    QJsonArray rows;
    if (!listAt(data.value(QStringLiteral("columns")), "columns", &columns, error) ||
        !listAt(data.value(QStringLiteral("rows")), "rows", &rows, error)) {
        return std::nullopt;
    }
    for (const QJsonValue& v : columns) {
        if (v.isObject()) {
            r.columns.append(ReportColumn::fromJson(v.toObject()));
        }
    }
    r.rows.reserve(rows.size());
    for (const QJsonValue& v : rows) {
        if (v.isObject()) {
            r.rows.append(ReportRow::fromJson(v.toObject()));
        }
    }
    // The count comes from the backend, so it is held to the notes that exist: with 5 notes, 2
    // drops the first two, 9 drops all five and -1 drops none.
    const qint64 dropped = std::clamp<qint64>(alertsInNotes, 0, r.notes.size());
    r.notes.remove(0, dropped);
    // Only the JSON boolean true counts; 1 or "true" leaves the flag off.
    r.truncated = meta.value(QStringLiteral("truncated")) == QJsonValue(true);
    // Three states: a missing key leaves `balances` unset, meaning nothing is claimed, while a key
    // that is present gives true for the boolean true and false for anything else.
    if (meta.contains(QStringLiteral("balances"))) {
        r.balances = meta.value(QStringLiteral("balances")) == QJsonValue(true);
    }
    // One `why` serves both the subject and the chart. That works because a non-empty one returns
    // at once, so it is still empty when the chart is read.
    QString why;
    r.subject = ReportSubject::fromJson(meta.value(QStringLiteral("subject")), &why);
    if (!why.isEmpty()) {
        if (error) {
            *error = why;
        }
        return std::nullopt;
    }
    r.basis = presentText(meta.value(QStringLiteral("basis")));
    r.generatedAt = presentText(meta.value(QStringLiteral("generated_at")));
    r.signedTotals = meta.value(QStringLiteral("signed_totals")) == QJsonValue(true);
    r.chart = ReportChart::fromJson(meta.value(QStringLiteral("chart")), &why);
    if (!why.isEmpty()) {
        if (error) {
            *error = why;
        }
        return std::nullopt;
    }
    return r;
}

// The meta written here has no alerts, so reading it back drops no notes; the repeated ones were
// already removed when the report was first read. The subject, `truncated`, `balances` and
// `signedTotals` are not written either and come back as their defaults.
QJsonObject Report::toSnapshot() const
{
    QJsonArray cols;
    for (const ReportColumn& c : columns) {
        cols.append(QJsonObject{{QStringLiteral("key"), c.key},
                                {QStringLiteral("label"), c.label},
                                {QStringLiteral("format"), reportFormatName(c.format)},
                                {QStringLiteral("align"),
                                 c.alignRight ? QStringLiteral("right") : QStringLiteral("left")}});
    }
    QJsonArray rowList;
    for (const ReportRow& r : rows) {
        QJsonArray cells;
        for (const QVariant& c : r.cells) {
            cells.append(ReportRow::cellJson(c));
        }
        rowList.append(QJsonObject{{QStringLiteral("kind"), reportRowKindName(r.kind)},
                                   {QStringLiteral("depth"), r.depth},
                                   {QStringLiteral("cells"), cells}});
    }
    QJsonObject meta{{QStringLiteral("notes"), QJsonArray::fromStringList(notes)}};
    // Left out when unset rather than written as null; presentText reads both as none.
    if (basis) {
        meta.insert(QStringLiteral("basis"), *basis);
    }
    if (generatedAt) {
        meta.insert(QStringLiteral("generated_at"), *generatedAt);
    }
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("title"), title},
                       {QStringLiteral("subtitle"),
                        subtitle ? QJsonValue(*subtitle) : QJsonValue(QJsonValue::Null)},
                       {QStringLiteral("columns"), cols},
                       {QStringLiteral("rows"), rowList},
                       {QStringLiteral("meta"), meta}};
}

QString vendorWords(const QString& text)
{
    // The word boundaries keep longer words such as "Suppliership" out, and the two captures carry
    // the capital and the plural over. Being static, the pattern is built once.
    static const QRegularExpression word(QStringLiteral("\\b([Ss])upplier(s?)\\b"));
    // A cheap test that spares most texts the pattern. It leaves out the first letter so that one
    // search covers both "Supplier" and "supplier".
    if (!text.contains(QLatin1String("upplier"))) {
        return text;
    }
    QString out;
    qsizetype last = 0;
    auto it = word.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        // Copies the text between the previous match and this one. Offsets refer to the original
        // text, not to `out`, whose length differs. "Top Suppliers due" is built as "Top ",
        // "Vendor", "s", and then " due" after the loop.
        out += QStringView(text).mid(last, m.capturedStart() - last);
        out += m.captured(1) == QLatin1String("S") ? QStringLiteral("Vendor")
                                                   : QStringLiteral("vendor");
        out += m.captured(2);
        last = m.capturedEnd();
    }
    // Without this the text after the last match would be lost; when nothing matched, `last` is 0
    // and the whole text is copied.
    out += QStringView(text).mid(last);
    return out;
}

QString reportWords(const QString& text)
{
    return vendorWords(text);
}

bool reportOfferedHere(const ReportInfo& info)
{
    return !(AppProductService::current() == AppProduct::kavroBooks &&
             info.id == QLatin1String("register_closing_summary"));
}
