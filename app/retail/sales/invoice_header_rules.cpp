/*
 * Works out what an invoice's header shows and what its navigator may do, from the values passed
 * in and with no state kept between calls. The status pill and the band's pay line both go through
 * payStateOf, so they share one set of thresholds. For stepping, steppableInvoices filters the
 * list first and adjacentIndex then looks for the neighbour, so its result is an index into the
 * filtered list, not the original one. Values from the books are read leniently: missing or
 * unreadable ones become none, zero or a fallback text.
 */
#include "retail/sales/invoice_header_rules.h"

#include "retail/services/retail_fmt.h"

#include <QJsonValue>
#include <QVariantList>

// Tries the text as it stands, then with the character after the ten-character date turned into
// "T", and last as a bare day, which becomes the first moment of that day in local time. Each
// later reading runs only if the earlier ones failed.
std::optional<QDateTime> documentDateOf(const QVariantMap& transaction)
{
    const QVariant raw = transaction.value(QStringLiteral("transaction_date"));
    const QString text = raw.isNull() ? QString() : raw.toString().trimmed();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    QDateTime at = QDateTime::fromString(text, Qt::ISODate);
    if (!at.isValid()) {
        // The books also write "yyyy-MM-dd HH:mm:ss" with a space.
        at = QDateTime::fromString(QString(text).replace(10, 1, QLatin1Char('T')), Qt::ISODate);
    }
    if (!at.isValid()) {
        const QDate day = QDate::fromString(text, Qt::ISODate);
        if (day.isValid()) {
            at = day.startOfDay();
        }
    }
    if (!at.isValid()) {
        return std::nullopt;
    }
    return at;
}

namespace InvoiceHeaderRules {

namespace {
// Half a cent: the slack that keeps binary rounding from changing a pay state.
constexpr double kCent = 0.005;
}

// With a total of 100, a paid sum of 0.004 is still Due, 99.99 is Partial because 99.995 is below
// 100, and 99.996 is Paid. The Due test comes first, so a zero total with nothing paid is Due, not
// Paid.
PayState payStateOf(double paid, double finalTotal)
{
    if (paid <= kCent) {
        return PayState::Due;
    }
    if (paid + kCent < finalTotal) {
        return PayState::Partial;
    }
    return PayState::Paid;
}

double finalTotalOf(const QVariantMap& transaction)
{
    bool ok = false;
    // Going through text accepts both a number and a numeric string. The conversion follows the C
    // locale, so a text with a thousands separator does not read and gives 0.
    const double total = transaction.value(QStringLiteral("final_total")).toString().toDouble(&ok);
    return ok ? total : 0;
}

// For a document that is not a saved invoice, a resumed held sale wins over a revised estimate,
// and Draft is what remains. For a saved invoice those two flags are ignored and only the amounts
// count.
DocumentStatus documentStatus(const StatusInput& in)
{
    if (!in.editedInvoice) {
        if (in.resumedHeldSale) {
            return {QStringLiteral("Held"), RPillKind::neutral};
        }
        if (!in.revisingEstimate) {
            return {QStringLiteral("Draft"), RPillKind::draft};
        }
        return {QStringLiteral("Revising estimate"), RPillKind::info};
    }
    switch (payStateOf(in.paid, in.finalTotal)) {
    case PayState::Due:
        return {QStringLiteral("Unpaid"), RPillKind::unpaid};
    case PayState::Partial:
        return {QStringLiteral("Partly paid"), RPillKind::partial};
    case PayState::Paid:
        break;
    }
    return {QStringLiteral("Paid"), RPillKind::paid};
}

bool showsNumberBox(const NumberBoxInput& in)
{
    return !in.editedInvoice && !in.nonPosting && !in.quotationFlag && !in.salesOrderFlag;
}

QString numberHint(const std::optional<QString>& nextInvoiceNo)
{
    return nextInvoiceNo ? *nextInvoiceNo : QStringLiteral("On saving");
}

std::optional<QString> savedInvoiceNo(const QVariantMap& transaction)
{
    const QVariant raw = transaction.value(QStringLiteral("invoice_no"));
    const QString text = raw.isNull() ? QString() : raw.toString();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    return text;
}

// A text `next` is passed on as it is, so a prefix or leading zeros survive.
std::optional<QString> nextNumberOf(const QJsonValue& body)
{
    if (!body.isObject()) {
        return std::nullopt;
    }
    const QJsonValue next = body.toObject().value(QStringLiteral("next"));
    if (next.isUndefined() || next.isNull()) {
        return std::nullopt;
    }
    if (next.isDouble()) {
        const double n = next.toDouble();
        // Whole numbers are printed as integers because QString::number(double) keeps only six
        // significant digits: 1234567 would come out as 1.23457e+06.
        if (n == double(qint64(n))) {
            return QString::number(qint64(n));
        }
        return QString::number(n);
    }
    return next.toVariant().toString();
}

// Both parts must match, so a late answer is dropped when another slot is current or the same slot
// has moved on to a new revision.
bool keepsNextNumberAnswer(const AskTicket& asked, const AskTicket& now)
{
    return asked.slot == now.slot && asked.revision == now.revision;
}

namespace {
// Lets fields that arrive as a number or as text be compared alike: 1 and "1" both give "1". A
// missing field gives an empty text.
QString textOf(const QJsonValue& value)
{
    if (value.isDouble()) {
        const double n = value.toDouble();
        return n == double(qint64(n)) ? QString::number(qint64(n)) : QString::number(n);
    }
    return value.toVariant().toString();
}
} // namespace

// A missing quotation or suspend flag counts as not set, but a missing status drops the row, since
// it must equal "final".
QList<QJsonObject> steppableInvoices(const QJsonArray& list)
{
    QList<QJsonObject> kept;
    for (const QJsonValue& row : list) {
        if (!row.isObject()) {
            continue;
        }
        const QJsonObject sale = row.toObject();
        if (textOf(sale.value(QStringLiteral("is_quotation"))) == QLatin1String("1") ||
            textOf(sale.value(QStringLiteral("is_suspend"))) == QLatin1String("1") ||
            textOf(sale.value(QStringLiteral("status"))) != QLatin1String("final")) {
            continue;
        }
        kept.append(sale);
    }
    return kept;
}

// With three invoices and the current one at index 0, step +1 gives 1, while step -1 gives -1,
// which is outside the list and so none. The first row with the id decides.
std::optional<int> adjacentIndex(const QList<QJsonObject>& kept, const QString& currentId, int step)
{
    for (int i = 0; i < kept.size(); ++i) {
        if (textOf(kept.at(i).value(QStringLiteral("id"))) != currentId) {
            continue;
        }
        const int target = i + step;
        if (target < 0 || target >= kept.size()) {
            return std::nullopt;
        }
        return target;
    }
    return std::nullopt;
}

// An open invoice is judged by its grand total alone, and only against a base read from that same
// invoice; without such a base there is no question. Both totals are rounded to ten-thousandths,
// so the limit of 50 is 0.005: 10.005 against 10.00 gives 100050 - 100000 = 50 and asks.
std::optional<QString> stepGuardDetail(const StepGuardInput& in)
{
    if (!in.editedInvoice) {
        if (in.lineCount > 0) {
            return QStringLiteral("Opening another invoice discards this one.");
        }
        return std::nullopt;
    }
    // Totals are compared in cents so that 0.005 counts whatever the binary rounding.
    if (in.baseIsThisInvoice && in.editBaseTotal &&
        qAbs(qRound64(in.grandTotal * 1e4) - qRound64(*in.editBaseTotal * 1e4)) >= 50) {
        return QStringLiteral("Your changes to this invoice have not been saved. Opening another "
                              "one discards them.");
    }
    return std::nullopt;
}

// The total comes from the transaction itself, and `paymentsSummary` is used only in the Paid
// wording.
QString payStateLine(double paid, const QVariantMap& transaction, const QString& paymentsSummary)
{
    const double total = finalTotalOf(transaction);
    switch (payStateOf(paid, total)) {
    case PayState::Due:
        return QStringLiteral("Unpaid — edit freely, only the balance due changes.");
    case PayState::Partial:
        return QStringLiteral("Paid ") + RetailFmt::money(paid) + QStringLiteral(" of ") +
               RetailFmt::money(total) +
               QStringLiteral(" — edits adjust the balance; money moves only if the total drops "
                              "below what was paid.");
    case PayState::Paid:
        break;
    }
    return QStringLiteral("Paid ") + RetailFmt::money(paid) + QStringLiteral(" — ") +
           paymentsSummary + QStringLiteral(" · only the difference moves.");
}

// An empty text, one with other characters such as "12a", and a number beyond 64 bits all fail.
bool isIntegerId(const QString& id)
{
    bool ok = false;
    id.toLongLong(&ok);
    return ok;
}

// A contact that is missing or not a map yields an empty name and so falls back to "Invoice".
// Trimming removes the trailing space left by an empty `ref`.
QString memorizeName(const QVariantMap& transaction, const QString& ref)
{
    const QVariant contact = transaction.value(QStringLiteral("contact"));
    QString name = contact.toMap().value(QStringLiteral("name")).toString();
    if (name.isEmpty()) {
        name = QStringLiteral("Invoice");
    }
    return (name + QLatin1Char(' ') + ref).trimmed();
}

bool hasPaymentLines(const QVariantMap& transaction)
{
    const QVariant lines = transaction.value(QStringLiteral("payment_lines"));
    // The exact type check matters because other types, such as a string list, can also convert to
    // a variant list.
    return lines.canConvert<QVariantList>() && lines.typeId() == QMetaType::QVariantList &&
           !lines.toList().isEmpty();
}

// Tested from the widest down, so 820 to 1179 gives two rows and anything less is narrow.
HeaderLayout headerLayoutFor(int width)
{
    if (width >= 1180) {
        return HeaderLayout::OneRow;
    }
    if (width >= 820) {
        return HeaderLayout::TwoRows;
    }
    return HeaderLayout::Narrow;
}

} // namespace InvoiceHeaderRules
