/*
 * Gathers a customer's account statement from the accounting service and the local database, then
 * renders it as a PDF or as short plain text. loadStatementData fills one StatementData, which
 * buildStatementPdf and statementSummaryText read without fetching the figures again, so both show
 * the same amounts. The kind chosen at load decides which list is filled and printed: entries with
 * a running balance for all transactions, rows for open invoices. Balances come from the service
 * and are not recalculated here. Template settings change the PDF's look, not its figures.
 */
#include "retail/print/statement_pdf.h"

#include "Local_db/local_db.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "retail/print/pdf_chrome.h"
#include "retail/print/pdf_doc_read.h"
#include "retail/print/pdf_flow.h"
#include "retail/services/location_pay_methods.h"
#include "retail/services/retail_api.h"
#include "retail/services/retail_contact_resolver.h"
#include "retail/services/retail_fmt.h"
#include "retail/services/statement_template.h"
#include "utils/money.h"

#include <QColor>
#include <QDebug>
#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <exception>

const QString kStatementUnreachable =
    QStringLiteral("Could not build the statement — server unreachable.");

namespace {

const QString kDot = QStringLiteral(" · ");

qint64 sessionId(const QString& key)
{
    // An id that was never stored reads as 0, so the queries below run with 0 and do not stop
    // here.
    return platform::preferences().getInt(key).value_or(0);
}

QString column(const DbRow& row, const char* name)
{
    // Goes through QJsonValue so that database values follow the same text rules as the service's
    // JSON.
    return pdf_read::text(QJsonValue::fromVariant(row.value(QString::fromLatin1(name))));
}

// Same month and day a year earlier, at midnight; 29 February rolls on to 1 March.
QDateTime yearBefore(const QDateTime& to)
{
    const QDate day = to.date();
    // Counts on from the first of the month, because a date built directly as 29 February would be
    // invalid in a common year. 29 February 2024 gives 1 February 2023 plus 28 days, 1 March 2023;
    // 15 May 2024 gives 1 May 2023 plus 14 days, 15 May 2023.
    const QDate start = QDate(day.year() - 1, day.month(), 1).addDays(day.day() - 1);
    return QDateTime(start, QTime(0, 0));
}

QDateTime dateOr(const QJsonValue& v, const QDateTime& fallback)
{
    return pdf_read::date(v).value_or(fallback);
}

StatementEntry entryOf(const QJsonObject& row, const QDateTime& loaded)
{
    StatementEntry e;
    e.date = dateOr(row.value(QStringLiteral("date")), loaded);
    const QString method = pdf_read::text(row.value(QStringLiteral("method")));
    // Empty parts are left out of the join. Label "Payment", reference "R-12" and a method that
    // payMethodName calls "Card" give "Payment R-12 (Card)"; without a method the brackets go as
    // well, where an empty pair would otherwise print.
    e.description =
        pdf_read::joinNonEmpty(
            {pdf_read::plain(row.value(QStringLiteral("label"))).trimmed(),
             pdf_read::text(row.value(QStringLiteral("reference"))),
             method.isEmpty() ? QString()
                              : QStringLiteral("(") + payMethodName(method) + QStringLiteral(")")},
            QStringLiteral(" "))
            .trimmed();
    e.memo = pdf_read::text(row.value(QStringLiteral("memo")));
    e.charge = pdf_read::number(row.value(QStringLiteral("charge")));
    e.credit = pdf_read::number(row.value(QStringLiteral("credit")));
    // The running balance is the service's own for this row, which is why entries must stay in the
    // order received.
    e.balance = pdf_read::number(row.value(QStringLiteral("balance")));
    return e;
}

StatementRow rowOf(const QJsonObject& row, const QDateTime& loaded)
{
    StatementRow r;
    r.reference =
        pdf_read::joinNonEmpty({pdf_read::plain(row.value(QStringLiteral("label"))).trimmed(),
                                pdf_read::text(row.value(QStringLiteral("reference")))},
                               QStringLiteral(" "))
            .trimmed();
    r.date = dateOr(row.value(QStringLiteral("date")), loaded);
    r.total = pdf_read::number(row.value(QStringLiteral("total")));
    r.paid = pdf_read::number(row.value(QStringLiteral("paid")));
    // What is still due comes from the key `amount`; `total` and `paid` are separate figures and
    // are not subtracted here.
    r.due = pdf_read::number(row.value(QStringLiteral("amount")));
    // llround rounds halves away from zero: 30.5 is 31, -0.5 is -1.
    const double days = pdf_read::number(row.value(QStringLiteral("days_overdue")));
    // NaN and infinity are caught first, because llround has no specified result for them; such a
    // row counts as 0 days overdue.
    r.daysOverdue = std::isfinite(days) ? std::llround(days) : 0;
    return r;
}

// The till's location: name, address and contact line.
QCoro::Task<void> readBusiness(StatementData& data)
{
    const qint64 location = sessionId(QStringLiteral("location_id"));
    const qint64 business = sessionId(QStringLiteral("bid"));
    LocalDB db;
    const QString sql = QStringLiteral(
        "SELECT name, mobile, email, city, state, zip_code, country FROM business_locations "
        "WHERE id = ? AND business_id = ? LIMIT 1");
    const QVariantList args{location, business};
    const DbResult<DbRows> r = co_await db.getDataTable(sql, args);
    // A failed query or a missing location does not stop the statement: the business fields stay
    // as they were and the load goes on.
    if (r.failed || r.value.isEmpty()) {
        co_return;
    }
    const DbRow& row = r.value.first();
    data.businessName = column(row, "name");
    data.businessAddress = pdf_read::joinNonEmpty({column(row, "city"), column(row, "state"),
                                                   column(row, "zip_code"), column(row, "country")},
                                                  QStringLiteral(", "));
    data.businessContact =
        pdf_read::joinNonEmpty({column(row, "mobile"), column(row, "email")}, kDot);
}

// The local contact: its display name (replacing the caller's) and its contact line.
QCoro::Task<void> readContact(StatementData& data, qint64 contactId)
{
    const qint64 business = sessionId(QStringLiteral("bid"));
    LocalDB db;
    const QString sql =
        QStringLiteral("SELECT name, supplier_business_name, is_company, mobile, email "
                       "FROM contacts WHERE business_id = ? AND id = ? LIMIT 1");
    // Bound by position in the order of the question marks. The business comes first here, while
    // readBusiness binds it second.
    const QVariantList args{business, contactId};
    const DbResult<DbRows> r = co_await db.getDataTable(sql, args);
    // As in readBusiness, a failure is not passed on; the caller's name and an unfilled contact
    // line remain.
    if (r.failed || r.value.isEmpty()) {
        co_return;
    }
    const DbRow& row = r.value.first();
    const QString flag = column(row, "is_company").toLower();
    std::optional<bool> company;
    // An empty flag stays unset instead of becoming false, so that contactDisplayName can tell
    // "not stated" from "a person".
    if (!flag.isEmpty()) {
        company = flag == QLatin1String("1") || flag == QLatin1String("true");
    }
    const QString name =
        contactDisplayName(column(row, "supplier_business_name"), company, column(row, "name"));
    // An empty result must not wipe out the name the caller passed in.
    if (!name.isEmpty()) {
        data.contactName = name;
    }
    data.contactLine = pdf_read::joinNonEmpty({column(row, "mobile"), column(row, "email")}, kDot);
}

} // namespace

QCoro::Task<RetailResult<StatementData>> loadStatementData(QString contactId, QString name,
                                                           StatementLoadOptions options)
{
    StatementData data;
    data.kind = options.kind;
    data.contactId = contactId;
    data.contactName = name;
    const bool all = options.kind == StatementKind::allTransactions;
    // An explicit choice wins over the stored preference. The preference is asked only for all
    // transactions, because the table of open invoices prints no memos.
    if (options.showDetails) {
        data.showDetails = *options.showDetails;
    } else if (all) {
        data.showDetails = platform::preferences()
                               .getBool(QStringLiteral("statement_show_details"))
                               .value_or(false);
    }
    bool whole = false;
    const qint64 id = contactId.toLongLong(&whole);
    // The whole text has to be a number: "12a" or an empty id ends here, before any request is
    // sent.
    if (!whole) {
        co_return RetailResult<StatementData>();
    }
    const QDateTime to = options.to.value_or(QDateTime::currentDateTime());
    // Worked out for both kinds but used only for all transactions, as the start date sent to the
    // service and as the period printed.
    const QDateTime from = options.from.value_or(yearBefore(to));
    const QString endDate = to.date().toString(QStringLiteral("yyyy-MM-dd"));
    // The service's word for the kind. "balance_forward" is sent with a start date, "open_item"
    // without one.
    const QString shape = all ? QStringLiteral("balance_forward") : QStringLiteral("open_item");
    const std::optional<QString> startDate =
        all ? std::optional<QString>(from.date().toString(QStringLiteral("yyyy-MM-dd")))
            : std::nullopt;
    const RetailResult<QJsonObject> answer =
        co_await RetailApi::instance().accountingStatement(id, endDate, shape, startDate);
    if (!answer.ok()) {
        // A refusal says why; only a request that reached no server gets the general text.
        const QString why =
            answer.status() ? answer.msg().value_or(QString()) : kStatementUnreachable;
        // Returns before the local queries, so a refused statement costs no database work. A
        // refusal that has a status but no message gives an empty text, not the unreachable one.
        co_return RetailResult<StatementData>::failure(why, answer.status());
    }
    const QJsonObject statement = answer.data().value_or(QJsonObject());

    // The contact's name is settled in layers: the caller's, then the local contact's, then the
    // one inside the statement further down. Each replaces the one before only when it is not
    // empty, so this order decides which wins.
    co_await readBusiness(data);
    co_await readContact(data, id);

    // Taken once, so that rows without a readable date all share the same fallback and sort
    // together.
    const QDateTime loaded = QDateTime::currentDateTime();
    for (const QJsonObject& row : pdf_read::maps(statement.value(QStringLiteral("rows")))) {
        // Only the list that belongs to the kind is filled; the other stays empty, and the
        // renderers choose by kind in the same way.
        if (all) {
            data.entries.append(entryOf(row, loaded));
        } else {
            data.rows.append(rowOf(row, loaded));
        }
    }
    const QJsonObject ageing = pdf_read::map(statement.value(QStringLiteral("ageing")));
    const auto bucket = [&ageing](const char* key) {
        return pdf_read::number(ageing.value(QLatin1String(key)));
    };
    // The service's five buckets become four, with `current` and `1_30` sharing the first: 100 and
    // 50 give 150 there. The order has to match kAgeingLabels.
    data.ageing = {bucket("current") + bucket("1_30"), bucket("31_60"), bucket("61_90"),
                   bucket("over_90")};
    // Rounded once here, so the PDF and the text start from the same whole-cent amount. The other
    // figures are kept as read.
    data.amountDue =
        money::roundCents(pdf_read::number(statement.value(QStringLiteral("closing_balance"))));
    const QString booksName =
        pdf_read::plain(
            pdf_read::map(statement.value(QStringLiteral("contact"))).value(QStringLiteral("name")))
            .trimmed();
    if (!booksName.isEmpty()) {
        data.contactName = booksName;
    }
    // Stable, so invoices with the same date keep the service's order. Entries are not sorted, as
    // their running balances make sense only in the order received.
    std::stable_sort(data.rows.begin(), data.rows.end(),
                     [](const StatementRow& a, const StatementRow& b) { return a.date < b.date; });
    // Left unset for open invoices, which is why readers of `from` fall back to `to`.
    if (all) {
        data.from = from;
    }
    data.openingBalance = pdf_read::number(statement.value(QStringLiteral("opening_balance")));
    // The statement is dated as asked, for both kinds: its figures are the books' of that day.
    data.to = to;
    const RetailResult<StatementData> result = RetailResult<StatementData>::success(data);
    co_return result;
}

// ---- PDF ---------------------------------------------------------------------------------

namespace {

// The shared document inks, and red for what is long overdue.
namespace palette {
// References to the shared inks, not copies, so a change of colour there reaches the statement as
// well.
const QColor& ink = pdfcolour::ink;
const QColor& muted = pdfcolour::muted;
const QColor& line = pdfcolour::rule;
const QColor& panel = pdfcolour::shade;
const QColor& accent = pdfcolour::accent;
const QColor alert{0xC2, 0x2F, 0x2F};
} // namespace palette

// Matched to StatementData::ageing by index. The strip in the PDF and the plain text both loop
// over these four, so labels and buckets must change together.
const QStringList kAgeingLabels{QStringLiteral("0–30 days"), QStringLiteral("31–60 days"),
                                QStringLiteral("61–90 days"), QStringLiteral("Over 90")};

QString longDate(const QDateTime& at)
{
    return pdf_read::dateText(at, QStringLiteral("MMM d, yyyy"));
}

// Leaves out the year to keep the summary's lines short; the table in the PDF uses longDate.
QString shortDate(const QDateTime& at)
{
    return pdf_read::dateText(at, QStringLiteral("MMM d"));
}

// Signs of money compare whole cents, so a rounding crumb is neither a credit nor a charge.
bool isCredit(double amount)
{
    // -0.01 is a credit, while -0.004 comes to zero cents and is not.
    return money::cents(amount) < 0;
}

bool aboveZero(double amount)
{
    return money::cents(amount) > 0;
}

// Separate bits, so that they can be combined with |. `strong` has no effect together with `head`,
// as header cells are bold already.
enum CellFlag { plainCell = 0, head = 1, right = 2, strong = 4 };

// One table cell: a header cell (8 bold muted, spaced) or a body cell (9.5 ink, bold when
// strong); `colour` replaces the colour.
PdfText cell(const QString& text, int flags = plainCell, std::optional<QColor> colour = {})
{
    PdfText t(text);
    if (flags & head) {
        t.size(8).bold().colour(palette::muted).letterSpacing(0.6);
    } else {
        t.size(9.5).colour(palette::ink).bold((flags & strong) != 0);
    }
    // Set after the base style, since the later colour is the one that counts.
    if (colour) {
        t.colour(*colour);
    }
    t.align((flags & right) ? Qt::AlignRight : Qt::AlignLeft);
    return t;
}

PdfTable ruledTable(QList<PdfWidth> widths)
{
    PdfTable table(std::move(widths));
    table.rowRules(0.5, palette::line).cellPadding(6, 5);
    return table;
}

PdfTableRow headerRow(const QStringList& labels, int firstRight)
{
    PdfTableRow row;
    // Columns from index `firstRight` on are aligned right. Both tables pass 2, which leaves the
    // first two headings on the left above their text and puts the others above their figures.
    for (int i = 0; i < labels.size(); ++i) {
        row.cell(cell(labels[i], head | (i >= firstRight ? right : plainCell)));
    }
    row.fill(palette::panel);
    return row;
}

PdfTable allTransactionsTable(const StatementData& data)
{
    PdfTable table = ruledTable({PdfWidth::flex(1.6), PdfWidth::flex(3.6), PdfWidth::flex(1.5),
                                 PdfWidth::flex(1.5), PdfWidth::flex(1.6)});
    table.header(
        headerRow({QStringLiteral("DATE"), QStringLiteral("TRANSACTION"), QStringLiteral("AMOUNT"),
                   QStringLiteral("PAYMENTS / CREDITS"), QStringLiteral("BALANCE")},
                  2),
        /*repeat=*/false);
    // The balance brought forward comes first, so the balance column can be followed from it down
    // through the entries. It has no amount or payment of its own, hence the two empty cells.
    table.row(PdfTableRow({cell(longDate(data.from.value_or(data.to))),
                           cell(QStringLiteral("Balance forward"), strong), cell(QString()),
                           cell(QString()),
                           cell(RetailFmt::money(data.openingBalance), right | strong)}));
    for (const StatementEntry& e : data.entries) {
        QString description = e.description;
        // The memo goes on a second line of the same cell, so that an entry remains one row.
        if (data.showDetails && !e.memo.isEmpty()) {
            description += QLatin1Char('\n') + e.memo;
        }
        // A charge or credit of zero leaves its cell blank. An entry with charge 50, credit 0 and
        // balance 150 prints 50, nothing and 150, in money format.
        table.row(PdfTableRow({cell(longDate(e.date)), cell(description),
                               cell(e.charge == 0 ? QString() : RetailFmt::money(e.charge), right),
                               cell(e.credit == 0 ? QString() : RetailFmt::money(e.credit), right),
                               cell(RetailFmt::money(e.balance), right | strong)}));
    }
    return table;
}

PdfTable openInvoicesTable(const StatementData& data)
{
    PdfTable table = ruledTable({PdfWidth::flex(2.2), PdfWidth::flex(2.0), PdfWidth::flex(1.2),
                                 PdfWidth::flex(1.6), PdfWidth::flex(1.6), PdfWidth::flex(1.6)});
    table.header(
        headerRow({QStringLiteral("INVOICE"), QStringLiteral("DATE"), QStringLiteral("AGE"),
                   QStringLiteral("TOTAL"), QStringLiteral("PAID"), QStringLiteral("DUE")},
                  2),
        /*repeat=*/false);
    for (const StatementRow& r : data.rows) {
        // Strictly more than 90, in step with the "Over 90" bucket: an invoice 90 days late keeps
        // the normal colours, and at 91 days its age and amount due turn red.
        const bool late = r.daysOverdue > 90;
        // A paid amount below one cent prints a dash, so that an unpaid invoice stands out from
        // one with a small payment.
        table.row(PdfTableRow(
            {cell(r.reference, strong), cell(longDate(r.date)),
             cell(QString::number(r.daysOverdue) + QLatin1Char('d'), right,
                  late ? palette::alert : palette::muted),
             cell(RetailFmt::money(r.total), right),
             cell(aboveZero(r.paid) ? RetailFmt::money(r.paid) : QStringLiteral("—"), right),
             cell(RetailFmt::money(r.due), right | strong, late ? palette::alert : palette::ink)}));
    }
    return table;
}

// What the statement template may change.
struct Look {
    // The values here apply when there is no template, or when a setting cannot be used; lookOf
    // replaces only what it can read.
    bool showName = true;
    bool showAddress = true;
    bool showPhone = true;
    bool showEmail = true;
    QString footer;
    QColor accent = palette::accent;
    QString title = QStringLiteral("STATEMENT OF ACCOUNT");
    QString font = QStringLiteral("pt_sans");
};

Look lookOf(const QJsonObject& settings)
{
    Look look;
    const QJsonValue company = settings.value(QStringLiteral("company"));
    // Without a `company` object the four details keep their defaults and are shown.
    if (company.isObject()) {
        const QJsonObject flags = company.toObject();
        // Only the boolean false hides a detail.
        const auto shown = [&flags](const char* key) {
            // A missing key, the number 0 and the text "false" are all different from the JSON
            // value false, so they leave the detail visible.
            return flags.value(QLatin1String(key)) != QJsonValue(false);
        };
        look.showName = shown("name");
        look.showAddress = shown("address");
        look.showPhone = shown("phone");
        look.showEmail = shown("email");
    }
    const QJsonValue footer = settings.value(QStringLiteral("footer"));
    if (footer.isObject()) {
        look.footer =
            pdf_read::plain(footer.toObject().value(QStringLiteral("long_text"))).trimmed();
    }
    // Exactly six hex digits after the #: "#1A2B3C" is taken, while "#abc" or a colour name keeps
    // the default accent.
    static const QRegularExpression kColour(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
    const QString colour = pdf_read::plain(settings.value(QStringLiteral("color")));
    if (kColour.match(colour).hasMatch()) {
        look.accent = QColor(colour);
    }
    const QString title = pdf_read::plain(settings.value(QStringLiteral("title"))).trimmed();
    if (!title.isEmpty()) {
        // Upper-cased to match the built-in title, so "Account summary" prints as "ACCOUNT
        // SUMMARY". A title of nothing but spaces was trimmed to empty and keeps the default.
        look.title = title.toUpper();
    }
    const QString font = pdf_read::plain(settings.value(QStringLiteral("font"))).trimmed();
    // Only checked for being empty; the name goes on to pdfTheme as it stands.
    if (!font.isEmpty()) {
        look.font = font;
    }
    return look;
}

PdfItem headerBlock(const StatementData& data, const Look& look)
{
    PdfColumn left;
    if (look.showName) {
        left.add(PdfText(data.businessName).raw().size(18).bold().colour(look.accent));
    }
    if (!data.businessAddress.isEmpty() && look.showAddress) {
        left.add(PdfText(data.businessAddress).raw().size(9).colour(palette::muted));
    }
    if (!data.businessContact.isEmpty() && (look.showPhone || look.showEmail)) {
        left.add(PdfText(data.businessContact).raw().size(9).colour(palette::muted));
    }
    // The wording follows the kind: a range for all transactions, a single day for open invoices.
    // These are the same dates that were sent to the service.
    const QString period = data.kind == StatementKind::allTransactions
                               ? QStringLiteral("All transactions, ") +
                                     longDate(data.from.value_or(data.to)) +
                                     QStringLiteral(" to ") + longDate(data.to)
                               : QStringLiteral("As of ") + longDate(data.to);
    PdfColumn right;
    right.add(PdfText(look.title)
                  .size(13)
                  .bold()
                  .colour(palette::ink)
                  .letterSpacing(1.2)
                  .align(Qt::AlignRight));
    right.add(PdfText(period).size(9).colour(palette::muted).align(Qt::AlignRight));
    // The title column takes its natural width, and the business details get what is left after a
    // gap of 12.
    return PdfRow().flex(1, left).gap(12).natural(right);
}

PdfItem customerBand(const StatementData& data, const Look& look)
{
    PdfColumn left;
    left.add(
        PdfText("STATEMENT FOR").raw().size(7.5).bold().colour(palette::muted).letterSpacing(1.0));
    left.add(PdfText(data.contactName).raw().size(12).bold().colour(palette::ink));
    if (!data.contactLine.isEmpty()) {
        left.add(PdfText(data.contactLine).raw().size(9).colour(palette::muted));
    }
    PdfColumn due;
    due.add(PdfText("AMOUNT DUE")
                .raw()
                .size(7.5)
                .bold()
                .colour(palette::muted)
                .letterSpacing(1.0)
                .align(Qt::AlignRight));
    due.add(PdfText(RetailFmt::money(data.amountDue))
                .raw()
                .size(18)
                .bold()
                .colour(look.accent)
                .align(Qt::AlignRight));
    // Tested in whole cents, so -20.00 gets the mark and a balance of zero does not.
    if (isCredit(data.amountDue)) {
        due.add(PdfText("(credit)").raw().size(8).colour(palette::muted).align(Qt::AlignRight));
    }
    // The box is as wide as its content, so a long amount widens it and narrows the customer's
    // column beside it.
    const PdfBox box =
        PdfBox(due).fill(palette::panel).border(1, palette::line).radius(6).padding(12, 8);
    return PdfRow().flex(1, left).gap(12).natural(box);
}

PdfItem ageingStrip(const StatementData& data)
{
    PdfRow strip;
    strip.spacing(8).stretch();
    for (int i = 0; i < 4; ++i) {
        // Only the last bucket can turn red, and only from one cent up, so an account with nothing
        // that old keeps four plain boxes.
        const bool late = i == 3 && aboveZero(data.ageing[3]);
        PdfColumn inside;
        inside.add(PdfText(kAgeingLabels[i].toUpper())
                       .size(7)
                       .bold()
                       .colour(palette::muted)
                       .letterSpacing(0.6));
        inside.space(3);
        inside.add(PdfText(RetailFmt::money(data.ageing[i]))
                       .raw()
                       .size(11)
                       .bold()
                       .colour(late ? palette::alert : palette::ink));
        // Equal shares keep the four boxes the same width whatever their amounts.
        strip.flex(
            1,
            PdfBox(inside).fill(palette::panel).border(1, palette::line).radius(5).padding(10, 8));
    }
    return strip;
}

} // namespace

QCoro::Task<QByteArray> buildStatementPdf(StatementData data, StatementPdfOptions options)
{
    QJsonObject settings;
    // The template only affects appearance, so a std::exception here is logged and not passed on.
    // The empty object then makes lookOf return its defaults, and the statement is still produced.
    try {
        bool whole = false;
        const qint64 id = data.contactId.toLongLong(&whole);
        // An id that is not a whole number is passed as no contact, not as the 0 that toLongLong
        // gives on failure.
        const std::optional<qint64> contact = whole ? std::optional<qint64>(id) : std::nullopt;
        const std::optional<qint64> templateId = options.templateId;
        settings = co_await StatementTemplate::settings(contact, templateId);
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("[STATEMENT] template settings failed: ") +
                                    QString::fromUtf8(e.what());
        settings = QJsonObject{};
    }
    const Look look = lookOf(settings);
    const QString font = look.font;
    // Has to follow lookOf, because the template may name another font.
    const std::optional<PdfTheme> theme = co_await pdfTheme(font);

    // The margins are in the order left, top, right, bottom, so it is the top one that is 36.
    PdfFlow flow(theme, PdfPage::a4().withMargins(QMarginsF(40, 36, 40, 40)));
    flow.title(QStringLiteral("Statement — ") + data.contactName);
    // Given as a function because page number and page count belong to each page and are not known
    // while the blocks are being added.
    flow.footer([](const PdfPageInfo& page) {
        return PdfItem(pdfFooter({page.number, page.count}));
    });
    flow.add(headerBlock(data, look));
    flow.space(10);
    flow.add(PdfRule(1, palette::line));
    flow.space(12);
    flow.add(customerBand(data, look));
    flow.space(16);
    if (data.kind == StatementKind::allTransactions) {
        flow.add(allTransactionsTable(data));
    } else {
        flow.add(openInvoicesTable(data));
    }
    flow.space(16);
    flow.add(ageingStrip(data));
    // The space is added only together with the text, so a template without a footer leaves no
    // double gap.
    if (!look.footer.isEmpty()) {
        flow.space(12);
        flow.add(PdfText(look.footer).size(9.5).colour(palette::ink));
    }
    flow.space(12);
    flow.add(PdfText("Please use the invoice number as reference when making payments. Amounts "
                     "shown are as of the statement date; payments received later are not "
                     "reflected.")
                 .raw()
                 .size(8)
                 .colour(palette::muted));
    const QByteArray bytes = flow.finish();
    co_return bytes;
}

// ---- plain text --------------------------------------------------------------------------

QString statementSummaryText(const StatementData& data)
{
    // Uses the same data and money format as the PDF but reads no template settings, so the title
    // is fixed and no detail is hidden. The empty strings added along the way become blank lines
    // between the blocks.
    QStringList lines;
    lines << QStringLiteral("Statement of Account — ") + data.businessName;
    lines << data.contactName + QStringLiteral(" · as of ") + longDate(data.to);
    lines << QStringLiteral("Amount due: ") + RetailFmt::money(data.amountDue) +
                 (isCredit(data.amountDue) ? QStringLiteral(" (credit)") : QString());
    lines << QString();
    for (int i = 0; i < 4; ++i) {
        // Buckets without a positive amount are left out, unlike in the PDF, where the strip shows
        // all four.
        if (aboveZero(data.ageing[i])) {
            lines << kAgeingLabels[i] + QStringLiteral(": ") + RetailFmt::money(data.ageing[i]);
        }
    }
    lines << QString();
    if (data.kind == StatementKind::allTransactions) {
        // Gives the opening balance first, so that the balances after the arrows can be followed
        // from it.
        lines << QStringLiteral("Balance forward ") + longDate(data.from.value_or(data.to)) +
                     QStringLiteral(": ") + RetailFmt::money(data.openingBalance);
        for (const StatementEntry& e : data.entries) {
            // One figure per line where the PDF has two columns: the charge when there is one,
            // otherwise the credit behind a minus sign. A charge of 50 prints as 50; charge 0 with
            // credit 20 prints as minus 20.
            const QString amount = e.charge != 0
                                       ? RetailFmt::money(e.charge)
                                       : QStringLiteral("\u2212") + RetailFmt::money(e.credit);
            lines << shortDate(e.date) + QLatin1Char(' ') + e.description + QLatin1Char(' ') +
                         amount + QStringLiteral(" → ") + RetailFmt::money(e.balance);
        }
    } else {
        lines << QStringLiteral("Open invoices:");
        // loadStatementData has already sorted these by date, oldest first, so they are listed as
        // they stand.
        for (const StatementRow& r : data.rows) {
            lines << r.reference + QStringLiteral(" (") + shortDate(r.date) +
                         QStringLiteral(") — due ") + RetailFmt::money(r.due);
        }
    }
    lines << QString();
    lines << QStringLiteral("Please use the invoice number as reference when paying.");
    // The join puts newlines only between the lines; the extra one ends the last line as well.
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}
