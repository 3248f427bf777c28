/*
 * Composes the texts, links and e-mail contents that accompany an invoice, from values passed in
 * by the caller. A link starts from the web app's base address, gets the invoice token appended
 * and is dropped if it does not pass the link check. The messages and e-mail options then take the
 * finished link, with one variant for a sale just made and one for a stored transaction. Apart
 * from the base address, which is read from the preferences or the books server, the functions
 * work on their arguments alone and show nothing themselves.
 */
#include "retail/sales/invoice_outputs_rules.h"

#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "retail/sales/retail_line.h"
#include "retail/services/retail_fmt.h"
#include "retail/services/tax_values.h"
#include "services/books_server.h"

#include <QJsonArray>
#include <QDateTime>
#include <QLocale>
#include <QUrl>

namespace outputs_rules {

namespace {

const QString kCta = QStringLiteral("View or download invoice");
const QString kClosing = QStringLiteral("Please keep this email for your records.");

// The C locale keeps month names in English whatever language the system runs in, matching the
// English text around them.
QString longDate(const QDate& d)
{
    return QLocale::c().toString(d, QStringLiteral("MMMM d, yyyy"));
}

QString shortDate(const QDate& d)
{
    return QLocale::c().toString(d, QStringLiteral("MMM d, yyyy"));
}

// A value that cannot be read as a number counts as 0, so a damaged line shows a zero amount
// rather than stopping the e-mail.
double num(const QJsonValue& v)
{
    return taxvalues::numberOf(v).value_or(0);
}

QString text(const QJsonValue& v)
{
    const QString t = v.toVariant().toString().trimmed();
    // The word "null" sent as a string counts as missing, so it does not end up in a message or
    // pass for a contact detail.
    return t == QStringLiteral("null") ? QString() : t;
}

} // namespace

QString webAppBaseUrl()
{
    QString base = platform::preferences().getString(kWebAppBaseKey).value_or(QString()).trimmed();
    // Without a stored address the books server's is reduced to scheme and authority, which keeps
    // a port but drops any path.
    if (base.isEmpty()) {
        const QUrl books(BooksServer::baseUrl());
        base = books.scheme() + QStringLiteral("://") + books.authority();
    }
    // All trailing slashes go, not just one, because the link path appended later begins with its
    // own.
    while (base.endsWith(QLatin1Char('/'))) {
        base.chop(1);
    }
    return base;
}

bool isOpenableLink(const QString& link)
{
    // Strict parsing refuses malformed text instead of repairing it. The link must also be
    // absolute, name a host and carry no user name or password, and `BooksServer` has the last say
    // on the address.
    const QUrl url(link.trimmed(), QUrl::StrictMode);
    return url.isValid() && !url.isRelative() && !url.host().isEmpty() &&
           url.userInfo().isEmpty() && BooksServer::isSafeAddress(url);
}

std::optional<QString> tokenLink(const QString& base, const QString& token)
{
    const QString t = token.trimmed();
    // A blank token, or the word "null" as text, means there is no public page to link to.
    if (t.isEmpty() || t == QStringLiteral("null")) {
        return std::nullopt;
    }
    // Trimmed again here because the base is a parameter and need not come from `webAppBaseUrl`.
    // An empty base leaves a relative link, which the check below turns into no result.
    QString root = base.trimmed();
    while (root.endsWith(QLatin1Char('/'))) {
        root.chop(1);
    }
    // Encoding keeps the token a single path segment: "a/b" becomes "a%2Fb" instead of adding a
    // level to the path.
    const QString link =
        root + QStringLiteral("/invoice/") + QString::fromLatin1(QUrl::toPercentEncoding(t));
    if (!isOpenableLink(link)) {
        return std::nullopt;
    }
    return link;
}

QString waSentMessage(const QString& number, bool freeform)
{
    // A freeform message is reported only as queued, since its delivery depends on the customer
    // having written recently; the other wording states that it was sent.
    if (freeform) {
        return QStringLiteral("Queued to ") + number +
               QStringLiteral(". WhatsApp only delivers freeform messages to customers who "
                              "messaged you in the last 24h — set up an approved template for "
                              "guaranteed delivery.");
    }
    return QStringLiteral("WhatsApp sent to ") + number + QStringLiteral(" — logged on the server.");
}

QString newSaleMessage(const QString& number, double total, const QString& link)
{
    return QStringLiteral("Thank you for your purchase! Invoice ") + number +
           QStringLiteral(" — total ") + RetailFmt::money(total) +
           QStringLiteral(". View or download it here: ") + link;
}

QString openInvoiceMessage(const QString& ref, double total, const std::optional<QString>& link)
{
    QString out = QStringLiteral("Invoice ") + ref + QStringLiteral(" — total ") +
                  RetailFmt::money(total) + QStringLiteral(".");
    // Without a link the message ends after the total, so it never offers a download that has no
    // address.
    if (link && !link->isEmpty()) {
        out += QStringLiteral(" View or download: ") + *link;
    }
    return out;
}

RetailEmailOptions newSaleEmailOptions(const NewSaleEmail& in)
{
    RetailEmailOptions o;
    // A sale without a number gets the file name "Invoice-document.pdf", and the "Invoice number"
    // row further down is left out.
    o.filename = QStringLiteral("Invoice-") +
                 (in.number.isEmpty() ? QStringLiteral("document") : in.number) +
                 QStringLiteral(".pdf");
    o.heading = QStringLiteral("Invoice ") + in.number;
    o.subheading = longDate(in.today);
    o.greeting = in.walkIn ? QStringLiteral("Thank you for your purchase.")
                           : QStringLiteral("Hi ") + in.customerName +
                                 QStringLiteral(", thank you for your purchase.");
    // This label is fixed for a new sale, whereas `openInvoiceEmailOptions` chooses it by the
    // balance due.
    o.totalLabel = QStringLiteral("Amount paid");
    o.totalFormatted = RetailFmt::money(in.total);
    o.url = in.link;
    o.ctaLabel = kCta;
    o.closing = kClosing;
    for (const RetailLine& line : in.lines) {
        QString name = line.name;
        // A variation is appended to the name, as in "Shirt - Large"; one of blanks only is
        // ignored, so no dangling dash appears.
        if (!line.variationName.trimmed().isEmpty()) {
            name += QStringLiteral(" - ") + line.variationName;
        }
        // The line total is taken as the sale holds it and not worked out again from quantity and
        // price.
        o.items.append({name, RetailFmt::qty(line.quantity), RetailFmt::money(line.lineTotal)});
    }
    if (!in.number.isEmpty()) {
        o.rows.append({QStringLiteral("Invoice number"), in.number});
    }
    o.rows.append({QStringLiteral("Date"), shortDate(in.today)});
    o.rows.append({QStringLiteral("Payment"), in.methodLabel});
    return o;
}

QDate transactionDate(const QJsonObject& tx, const QDate& today)
{
    const QString raw = text(tx.value(QStringLiteral("transaction_date")));
    // The first ten characters are enough for a date followed by a time, whatever separates the
    // two. Only if they do not parse is the whole text tried as ISO, and a missing or unreadable
    // date ends as `today`.
    QDate d = QDate::fromString(raw.left(10), QStringLiteral("yyyy-MM-dd"));
    if (!d.isValid()) {
        d = QDateTime::fromString(raw, Qt::ISODate).date();
    }
    return d.isValid() ? d : today;
}

RetailEmailOptions openInvoiceEmailOptions(const OpenInvoiceEmail& in)
{
    const invoice_doc_totals::InvoiceDocTotals totals = invoice_doc_totals::invoiceDocTotals(in.tx);
    const double due = totals.balanceDue();
    const QDate date = transactionDate(in.tx, in.today);
    RetailEmailOptions o;
    o.filename = QStringLiteral("Invoice-") + in.ref + QStringLiteral(".pdf");
    o.transactionId = in.transactionId;
    o.heading = QStringLiteral("Invoice ") + in.ref;
    o.subheading = longDate(date);
    o.greeting = QStringLiteral("Thank you for your business.");
    // Half a cent is the limit, so rounding residue in the balance does not count as debt. A due
    // of 0.004 reads "Amount paid" with no note; a due of 12.50 reads "Invoice total" and adds the
    // outstanding amount.
    o.totalLabel = due > 0.005 ? QStringLiteral("Invoice total") : QStringLiteral("Amount paid");
    o.totalFormatted = RetailFmt::money(totals.total);
    if (due > 0.005) {
        o.dueNote = RetailFmt::money(due) + QStringLiteral(" outstanding");
    }
    // A missing link becomes an empty address in the options.
    o.url = in.link.value_or(QString());
    o.ctaLabel = kCta;
    o.closing = kClosing;
    for (const QJsonValue& v : in.tx.value(QStringLiteral("sell_lines")).toArray()) {
        const QJsonObject line = v.toObject();
        // Lines with a `children_type` are left out of the item list; the totals above were
        // computed from the whole transaction and are not affected.
        if (!text(line.value(QStringLiteral("children_type"))).isEmpty()) {
            continue;
        }
        const double qty = num(line.value(QStringLiteral("quantity")));
        const double unit = num(line.value(QStringLiteral("unit_price_inc_tax")));
        // The amount is worked out here from the price including tax: 3 at 4.50 gives 13.50. The
        // naming function is optional, and without it the item name stays empty.
        o.items.append({in.lineName ? in.lineName(line) : QString(), RetailFmt::qty(qty),
                        RetailFmt::money(qty * unit)});
    }
    o.rows.append({QStringLiteral("Invoice number"), in.ref});
    o.rows.append({QStringLiteral("Date"), shortDate(date)});
    // Amounts up to half a cent, and negative ones, get no row, so an invoice without discount or
    // shipping does not list zeros. The sign is only text put before the amount.
    const auto row = [&o](const QString& label, double amount, const QString& sign = {}) {
        if (amount > 0.005) {
            o.rows.append({label, sign + RetailFmt::money(amount)});
        }
    };
    row(QStringLiteral("Discount"), totals.discount, QStringLiteral("-"));
    row(QStringLiteral("Shipping"), totals.shipping);
    // Tax on the lines and on shipping share one row: 6.50 and 0.65 show as 7.15.
    row(QStringLiteral("Tax"), totals.lineTax + totals.shippingTax);
    row(QStringLiteral("Paid"), totals.paid);
    return o;
}

std::optional<QString> printOutcomeText(const QString& number,
                                        const retail_pdf_open::RetailPrintResult& result,
                                        const QString& document)
{
    using retail_pdf_open::RetailPrintOutcome;
    const QString name = document + QLatin1Char(' ') + number;
    // A printed result names its target from `detail`, as in "Invoice 1042 sent to Front desk." A
    // skipped one gives no text, so the caller has nothing to show. A failed one leaves the switch
    // for the last line, where `detail` holds the reason.
    switch (result.outcome) {
    case RetailPrintOutcome::printed:
        return name + QStringLiteral(" sent to ") + result.detail + QStringLiteral(".");
    case RetailPrintOutcome::opened:
        return name + QStringLiteral(" opened.");
    case RetailPrintOutcome::skipped:
        return std::nullopt;
    case RetailPrintOutcome::failed:
        break;
    }
    return name + QStringLiteral(" did not print — ") + result.detail;
}

QString templateKey(const QString& customerId, const QVariant& invoiceId)
{
    bool ok = false;
    // The id is normalised through a number, so 42 and " 42 " give the same key: customer "7"
    // yields "7|42". An id that is missing or not a whole number leaves the part after the bar
    // empty, "7|".
    const qint64 id = invoiceId.toString().trimmed().toLongLong(&ok);
    return customerId + QLatin1Char('|') + (ok ? QString::number(id) : QString());
}

QString contactDetail(const QJsonObject& tx, const QString& key)
{
    // A transaction without a contact object, or a contact without this key, gives an empty text.
    return text(tx.value(QStringLiteral("contact")).toObject().value(key));
}

} // namespace outputs_rules
