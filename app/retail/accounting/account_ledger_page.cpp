/*
 * Shows one account's ledger as a page and decides which document a ledger row leads to. The
 * constructor draws the loading state and then starts _load, which asks RetailApi for the rows,
 * keeps the answer or the error in the page's state and calls build. build replaces the whole
 * frame from that state, so a changed field shows only after another build. The free functions
 * turn one JSON row into cell texts and a target without keeping anything. Both the table and
 * openLedgerRow get the target from ledgerRowTarget, so a row can be clicked only when it has
 * something to open.
 */
#include "retail/accounting/account_ledger_page.h"

#include "diagnostics/safe_run.h"
#include "retail/accounting/accounting_page.h"
#include "retail/accounting/accounting_shared.h"
#include "retail/accounting/journal_entry_open.h"
#include "retail/nav/retail_nav.h"
#include "retail/payments/payment_receipt_page.h"
#include "retail/sales/invoice_open.h"
#include "retail/services/retail_api.h"
#include "retail/services/retail_fmt.h"
#include "retail/widgets/r_data_table_view.h"
#include "retail/widgets/r_kit_style.h"
#include "retail/widgets/r_widgets.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QStringList>
#include <QVBoxLayout>

namespace {

// A value's text form: strings as they are, numbers without a trailing ".0", anything else
// (missing, null, a list or a map) empty.
QString textOf(const QJsonValue& value)
{
    if (value.isString()) {
        return value.toString();
    }
    // Fifteen significant digits hide binary rounding noise: 12.0 reads "12" and 0.1 + 0.2 reads
    // "0.3".
    if (value.isDouble()) {
        return QString::number(value.toDouble(), 'g', 15);
    }
    if (value.isBool()) {
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    }
    return {};
}

// Trimmed text, with "null" counted as empty.
QString usable(const QJsonValue& value)
{
    // Trimming comes before the comparison, so " null " counts as empty too; the match is
    // case-sensitive.
    const QString text = textOf(value).trimmed();
    return text == QLatin1String("null") ? QString() : text;
}

QLabel* styled(const QString& text, const QString& css, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setStyleSheet(css);
    return l;
}

// A tap on a row: its target opens, whatever the answer.
QCoro::Task<void> openRowOf(QPointer<QWidget> page, QJsonObject row)
{
    // Both parameters are taken by value, so the coroutine keeps its own copies when a rebuild
    // destroys the table row that started it. The QPointer turns null if the page is gone by then.
    if (page) {
        co_await openLedgerRow(page.data(), row);
    }
}

} // namespace

QString ledgerRowRef(const QJsonObject& row)
{
    // The order is the priority: with invoice_no blank, ref_no "null" and journal_ref "JE-7", the
    // answer is "JE-7".
    for (const char* key : {"invoice_no", "ref_no", "journal_ref"}) {
        const QString ref = usable(row.value(QLatin1String(key)));
        if (!ref.isEmpty()) {
            return ref;
        }
    }
    return {};
}

QString ledgerRowMemo(const QJsonObject& row)
{
    const QString memo = usable(row.value(QStringLiteral("memo")));
    return memo.isEmpty() ? usable(row.value(QStringLiteral("note"))) : memo;
}

// At most one of the two ids is set. A landed_cost row with landed_onto [{id: 41}, {id: 42}] and
// transaction_id 90 gives transaction 41; with an empty landed_onto it gives 90.
LedgerRowTarget ledgerRowTarget(const QJsonObject& row)
{
    LedgerRowTarget target;
    if (textOf(row.value(QStringLiteral("sub_type"))) == QLatin1String("landed_cost")) {
        const QJsonValue onto = row.value(QStringLiteral("landed_onto"));
        if (onto.isArray() && !onto.toArray().isEmpty() && onto.toArray().first().isObject()) {
            target.transactionId =
                ledgerId(onto.toArray().first().toObject().value(QStringLiteral("id")));
        }
    }
    // Also the way out for a landed cost whose landed_onto is missing, empty or has no id in its
    // first entry.
    if (!target.transactionId) {
        target.transactionId = ledgerId(row.value(QStringLiteral("transaction_id")));
    }
    if (!target.transactionId) {
        target.mappingId = ledgerId(row.value(QStringLiteral("mapping_id")));
    }
    return target;
}

// True means that a screen was asked to open; what became of it is not looked at. A payment id
// counts only beside a transaction: without one, the row goes to its journal or answers false.
QCoro::Task<bool> openLedgerRow(QWidget* context, QJsonObject row, RetailNavState* nav)
{
    const LedgerRowTarget target = ledgerRowTarget(row);
    const std::optional<qint64> paymentId = ledgerId(row.value(QStringLiteral("payment_id")));
    if (!nav && context) {
        nav = RetailNavScope::maybeOf(context);
    }
    // Must come before the plain transaction check, which would also match a payment line and open
    // the document instead of the receipt.
    if (target.transactionId && paymentId) {
        openPaymentReceipt(context, *paymentId, nav);
        co_return true;
    }
    if (target.transactionId) {
        openDocument(context, *target.transactionId, nav);
        co_return true;
    }
    if (target.mappingId) {
        openJournalEntry(context, *target.mappingId, nav);
        co_return true;
    }
    co_return false;
}

// Turns "2024-03-05 14:30:00" into "Mar 5, 2024". The time is dropped without any time-zone
// conversion, so the day shown is the day written in the text.
QString ledgerRowDate(const QJsonObject& row)
{
    const QString raw = textOf(row.value(QStringLiteral("operation_date")));
    if (raw.size() < 10) {
        return raw;
    }
    QString iso = raw;
    const qsizetype space = iso.indexOf(QLatin1Char(' '));
    if (space >= 0) {
        iso[space] = QLatin1Char('T');
    }
    // Each wider format is tried only when the one before gave no valid date.
    QDate date = QDate::fromString(iso, Qt::ISODate);
    if (!date.isValid()) {
        date = QDateTime::fromString(iso, Qt::ISODateWithMs).date();
    }
    if (!date.isValid()) {
        date = QDateTime::fromString(iso, Qt::ISODate).date();
    }
    if (!date.isValid()) {
        return raw.left(10);
    }
    // A fixed English locale keeps the month names the same whatever language the machine uses.
    return QLocale(QLocale::English).toString(date, QStringLiteral("MMM d, yyyy"));
}

// Joins only the parts that have text, so no separator is left dangling: contact "Walk-in",
// sub-type "opening_balance" and memo "first count" give "Walk-in · opening balance · first
// count". The contact's name is read only when the supplier's business name is blank.
QString ledgerRowDetails(const QJsonObject& row)
{
    QStringList parts;
    QString party = textOf(row.value(QStringLiteral("supplier_business_name"))).trimmed();
    if (party.isEmpty()) {
        party = textOf(row.value(QStringLiteral("contact_name"))).trimmed();
    }
    if (!party.isEmpty()) {
        parts << party;
    }
    const QString subType = textOf(row.value(QStringLiteral("sub_type")));
    if (!subType.isEmpty()) {
        parts << QString(subType).replace(QLatin1Char('_'), QLatin1Char(' '));
    }
    const QString memo = ledgerRowMemo(row);
    if (!memo.isEmpty()) {
        parts << memo;
    }
    return parts.isEmpty() ? QStringLiteral("—") : parts.join(QStringLiteral(" · "));
}

// The account and period are const members, so showing another account or period takes another
// page. The layout must exist before build, which adds its frame to it; since loading starts as
// true, that first build shows the spinner.
AccountLedgerPage::AccountLedgerPage(qint64 id, QString name, QString start, QString end,
                                     bool all, QWidget* parent)
    : QWidget(parent), accountId(id), accountName(std::move(name)), startDate(std::move(start)),
      endDate(std::move(end)), allDates(all)
{
    setObjectName(QStringLiteral("AccountLedgerPage"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    build();
    diagnostics::safeRun([this] { return _load(); });
}

AccountLedgerPage::~AccountLedgerPage() = default;

QString AccountLedgerPage::_periodLabel() const
{
    if (allDates) {
        return QStringLiteral("All dates to ") + endDate;
    }
    return startDate + QStringLiteral(" to ") + endDate;
}

// Overlapping calls are settled by number. If a second call starts while the first waits,
// m_sequence is 2 and the first holds 1, so the first answer is dropped even if it comes last, and
// loading stays true until the second one lands.
QCoro::Task<void> AccountLedgerPage::_load()
{
    QPointer<AccountLedgerPage> self(this);
    const quint64 mine = ++m_sequence;
    loading = true;
    // Only the error is cleared; data stays, so the tiles keep showing the former figures during a
    // reload.
    error.reset();
    build();
    // Copies in the coroutine's own frame, which outlive the page if it closes while the request
    // is waiting.
    const qint64 id = accountId;
    const QString end = endDate;
    const QString start = startDate;
    const RetailResult<QJsonObject> r = co_await RetailApi::instance().accountingLedger(id, end, start);
    // A closed page, or a newer load, drops this answer.
    if (!self || mine != m_sequence) {
        co_return;
    }
    // Members may be touched again only from here on, after the check that the page still exists.
    loading = false;
    if (r.ok()) {
        // A success without a body becomes an empty object, which build shows as an empty table.
        data = r.data().value_or(QJsonObject());
    } else {
        // A failure without a message still sets error, to an empty text, so build shows the
        // failure panel and not the table.
        error = r.msg().value_or(QString());
    }
    build();
}

// Remakes every widget of the page, including those behind refreshButton() and content(); pointers
// taken from these are good only until the next build.
void AccountLedgerPage::build()
{
    dropLedgerFrame(m_layout, m_frame);
    m_frame = new QWidget(this);
    auto* column = new QVBoxLayout(m_frame);
    column->setContentsMargins(16, 14, 16, 12);
    column->setSpacing(10);
    // One callback serves both the Refresh button and the failure panel.
    const auto reload = ledgerReload(this, &AccountLedgerPage::_load);

    // Header: the account, the period, and Refresh.
    auto* header = new QWidget(m_frame);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    auto* titles = new QVBoxLayout;
    QLabel* name = styled(accountName,
                          QStringLiteral("font-size:20px; font-weight:700; color:%1;")
                              .arg(r_kit::mainText().name()),
                          header);
    name->setObjectName(QStringLiteral("ledgerAccountName"));
    titles->addWidget(name);
    QLabel* period = styled(_periodLabel(),
                            QStringLiteral("color:%1;").arg(r_kit::mutedText().name()), header);
    period->setObjectName(QStringLiteral("ledgerPeriod"));
    titles->addWidget(period);
    headerRow->addLayout(titles);
    headerRow->addStretch(1);
    m_refresh = new RButton(QStringLiteral("Refresh"), reload,
                            RButton::Options{.icon = QStringLiteral("refresh")}, header);
    m_refresh->setObjectName(QStringLiteral("ledgerRefresh"));
    // Keeps a second load from being started by the button while one is running.
    m_refresh->setEnabled(!loading);
    headerRow->addWidget(m_refresh);
    column->addWidget(header);

    // Three figure tiles; they keep the last answer's figures through a failed read.
    const QJsonValue rowsValue = data.value(QStringLiteral("rows"));
    // Anything but a list counts as no rows, which is also the case before the first answer.
    const QJsonArray rows = rowsValue.isArray() ? rowsValue.toArray() : QJsonArray();
    auto* tiles = new QWidget(m_frame);
    auto* tileRow = new QHBoxLayout(tiles);
    tileRow->setContentsMargins(0, 0, 0, 0);
    tileRow->setSpacing(10);
    const QList<std::pair<QString, QString>> figures = {
        {QStringLiteral("Opening"),
         RetailFmt::money(asNum(data.value(QStringLiteral("opening_balance"))))},
        {QStringLiteral("Movements"), QString::number(rows.size())},
        {QStringLiteral("Closing"),
         RetailFmt::money(asNum(data.value(QStringLiteral("closing_balance"))))},
    };
    for (const auto& [label, value] : figures) {
        RStatTile::Fields fields;
        fields.label = label.toUpper();
        fields.value = value;
        auto* tile = new RStatTile(fields, tiles);
        // The object name keeps the label's own case: "ledgerTileOpening", though the tile shows
        // "OPENING".
        tile->setObjectName(QStringLiteral("ledgerTile") + label);
        tileRow->addWidget(tile, 1);
    }
    column->addWidget(tiles);

    // Spinner, failure panel, or the table.
    if (loading) {
        m_content = ledgerSpinner(m_frame);
    } else if (error) {
        const LedgerErrorPanel e = ledgerErrorPanel(QStringLiteral("the ledger"), *error, reload);
        m_content = e.holder;
        // ledgerErrorPanel is given no parent, so the frame takes the holder here and destroys it
        // along with the rest.
        m_content->setParent(m_frame);
    } else {
        RDataTableOptions options;
        options.columns = {
            RColumn::of(QStringLiteral("Date"), 110),
            RColumn::of(QStringLiteral("Document"), 130),
            RColumn::of(QStringLiteral("Details"), std::nullopt, 2),
            RColumn::of(QStringLiteral("Debit"), 110, 1, true),
            RColumn::of(QStringLiteral("Credit"), 110, 1, true),
            RColumn::of(QStringLiteral("Balance"), 120, 1, true),
        };
        options.emptyText = QStringLiteral("No movements on this account in this period.");
        options.title = QStringLiteral("Ledger - ") + accountName;
        options.subtitle = _periodLabel();
        options.alwaysSearch = true;
        options.autofocusSearch = true;
        for (const QJsonValue& v : rows) {
            if (!v.isObject()) {
                continue;
            }
            const QJsonObject row = v.toObject();
            // Any type other than exactly "debit" lands in the Credit column. A debit of 250 fills
            // Debit, leaves Credit blank and shows the running balance beside them.
            const bool debit = textOf(row.value(QStringLiteral("type"))) == QLatin1String("debit");
            const double amount = asNum(row.value(QStringLiteral("amount")));
            const double balance = asNum(row.value(QStringLiteral("running_balance")));
            const QString ref = ledgerRowRef(row);
            const QString details = ledgerRowDetails(row);
            RRow r;
            r.cells = {
                rCellText(ledgerRowDate(row)),
                rCellCode(ref.isEmpty() ? QStringLiteral("—") : ref),
                rCellText(details),
                rCellNum(debit ? RetailFmt::money(amount) : QString()),
                rCellNum(debit ? QString() : RetailFmt::money(amount)),
                rCellNum(RetailFmt::money(balance), std::nullopt, true),
            };
            // One key per column, in the same order as the cells. Dates sort by their raw text,
            // since "Apr" would come before "Jan" in the shown form; amounts sort as numbers and
            // not as formatted money; the dash for missing details sorts as empty text.
            r.sortKeys = QVariantList{
                textOf(row.value(QStringLiteral("operation_date"))),
                ref.toLower(),
                details == QLatin1String("—") ? QString() : details.toLower(),
                debit ? QVariant(amount) : QVariant(),
                debit ? QVariant() : QVariant(amount),
                balance,
            };
            // Without a target the row gets no handler, so a click has nothing to call.
            if (!ledgerRowTarget(row).empty()) {
                QPointer<AccountLedgerPage> page(this);
                r.onOpen = [page, row] {
                    if (page) {
                        const QPointer<QWidget> context(page.data());
                        // The row's handler holds only guarded pointers and a copy of the row, so
                        // it does not depend on the JSON array that build read.
                        diagnostics::safeRun([context, row] { return openRowOf(context, row); });
                    }
                };
            }
            options.rows.append(r);
        }
        auto* table = new RDataTable(options, m_frame);
        table->setObjectName(QStringLiteral("ledgerTable"));
        m_content = table;
    }
    column->addWidget(m_content, 1);
    m_layout->addWidget(m_frame);
}
