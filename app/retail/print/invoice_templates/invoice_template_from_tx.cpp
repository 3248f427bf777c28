/*
 * Turns a sale's JSON into the data that the invoice designs print, and holds the table of those
 * designs with their keys, labels and descriptions. The main path first settles the location and
 * loads taxes, preferences and currencies, then fills in the company, the customer, the lines, the
 * money and the terms in that order, because later steps read what earlier ones loaded.
 * Letterheads are kept per location in one process-wide cache until it is cleared. Failed lookups
 * mostly degrade instead of stopping the build: the company falls back to a local database row,
 * item texts to the sale's own, and the customer's name to a stock wording. The sample invoice
 * takes the same path with a made-up sale.
 */
#include "retail/print/invoice_templates/invoice_template_from_tx.h"

#include "Local_db/local_db.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "retail/print/invoice_doc_totals.h"
#include "retail/print/invoice_pdf.h"
#include "retail/qb/qb_prefs.h"
#include "retail/services/business_currencies.h"
#include "retail/services/retail_api.h"
#include "retail/services/retail_contact_resolver.h"
#include "retail/services/tax_catalog.h"
#include "retail/services/tax_values.h"
#include "utils/money.h"

#include <QBuffer>
#include <QDebug>
#include <QImage>
#include <QJsonArray>
#include <QRegularExpression>
#include <cmath>
#include <exception>

namespace {

struct DesignInfo {
    InvoiceDesign design;
    const char* key;
    const char* label;
    const char* description;
};

// The order of the entries matters: infoOf indexes this table with the enum's numeric value, so
// entry n must describe the enumerator whose value is n. A new design has to be added at the
// matching place, or labels and keys shift to the wrong design.
constexpr DesignInfo kDesigns[] = {
    {InvoiceDesign::taxInvoice, "taxInvoice", "Tax Invoice",
     "Boxed, every figure in a grid; Bill To and Ship To side by side. Today's default."},
    {InvoiceDesign::classicTrade, "classicTrade", "Classic Trade",
     "Ruled like a trade book: serial numbers, item codes, amount in words, bank details."},
    {InvoiceDesign::modern, "modern", "Modern",
     "Open and light: one accent colour, no grid lines, totals in a panel."},
    {InvoiceDesign::professional, "professional", "Professional",
     "Logo and a coloured title, a date box, taxes per line and a highlighted total."},
    {InvoiceDesign::deliveryPacking, "deliveryPacking", "Delivery & Packing",
     "Ship To first, packing and transport details, and the receiver's acknowledgement."},
};

const DesignInfo& infoOf(InvoiceDesign design)
{
    // There is no range check, so the design must be one of the table's enumerators; a value cast
    // from an arbitrary integer would read outside the array.
    return kDesigns[static_cast<int>(design)];
}

} // namespace

QList<InvoiceDesign> invoiceDesigns()
{
    QList<InvoiceDesign> all;
    for (const DesignInfo& d : kDesigns) {
        all.append(d.design);
    }
    return all;
}

QString invoiceDesignKey(InvoiceDesign design)
{
    return QString::fromLatin1(infoOf(design).key);
}

QString invoiceDesignLabel(InvoiceDesign design)
{
    return QString::fromUtf8(infoOf(design).label);
}

QString invoiceDesignDescription(InvoiceDesign design)
{
    return QString::fromUtf8(infoOf(design).description);
}

// Compares the key exactly, case included. An empty or unknown key, such as one left by a design
// that no longer exists, gives the professional design, so callers get a usable value without
// checking.
InvoiceDesign invoiceDesignFromKey(const QString& key)
{
    for (const DesignInfo& d : kDesigns) {
        if (key == QLatin1String(d.key)) {
            return d.design;
        }
    }
    return InvoiceDesign::professional;
}

InvoiceDesign companyInvoiceDesign()
{
    return invoiceDesignFromKey(QbPrefs::str(QStringLiteral("invoice_template")));
}

namespace {

// A logo that could hold anything: only a real image of sane size is printed, re-encoded.
constexpr qsizetype kLogoMaxBytes = 2 * 1024 * 1024;
constexpr int kLogoMaxSide = 4096;
// Ids per IN list, well under SQLite's bound-parameter limit.
constexpr int kIdsPerQuery = 500;

// The cache lives in a function-local static, so it is built on first use and shared by
// letterheadOf, which fills it, and forgetLetterheads, which empties it.
QHash<qint64, QJsonObject>& letterheads()
{
    static QHash<qint64, QJsonObject> cache;
    return cache;
}

QString cleanJson(const QJsonValue& value)
{
    return cleanedText(value.toVariant());
}

// Answers from the cache when it can, else asks the API. A failed or empty answer comes back as an
// empty object and is not cached, so the next invoice tries again.
QCoro::Task<QJsonObject> letterheadOf(qint64 location)
{
    const auto cached = letterheads().constFind(location);
    if (cached != letterheads().constEnd()) {
        co_return *cached;
    }
    const RetailResult<QJsonObject> answer = co_await RetailApi::instance().qbLetterhead(location);
    if (!answer.ok() || !answer.data() || answer.data()->isEmpty()) {
        co_return QJsonObject();
    }
    // The insert looks the location up afresh and does not reuse the iterator from above: while
    // the request was awaited, another coroutine may have changed or cleared the hash.
    letterheads().insert(location, *answer.data());
    co_return *answer.data();
}

// Gives the logo as PNG bytes, or none as soon as one check fails, so a bad logo costs the invoice
// its picture and nothing else.
std::optional<QByteArray> logoOf(const QString& base64)
{
    // The length is checked before decoding, so an oversized text is never expanded in memory.
    // Base64 uses 4 characters for 3 bytes, hence 4/3 of the byte limit, and the extra 8 leave
    // room for padding and rounding: 2097152 bytes allow 2796210 characters.
    if (base64.isEmpty() || base64.size() > kLogoMaxBytes * 4 / 3 + 8) {
        return std::nullopt;
    }
    const QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(
        base64.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty() || decoded.decoded.size() > kLogoMaxBytes) {
        return std::nullopt;
    }
    QImage image;
    if (!image.loadFromData(decoded.decoded) || image.isNull() || image.width() > kLogoMaxSide ||
        image.height() > kLogoMaxSide) {
        return std::nullopt;
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) {
        return std::nullopt;
    }
    return png;
}

QString joinedNotEmpty(const QStringList& parts, const QString& separator)
{
    QStringList kept;
    for (const QString& p : parts) {
        if (!p.isEmpty()) {
            kept << p;
        }
    }
    return kept.join(separator);
}

// A percent as a tax code prints it: whole without decimals, else up to three ("9.975").
QString percentText(double percent)
{
    // Rounding to four places first lets a value with floating-point noise, such as 5.0000000001,
    // count as whole and print as "5". A value like 7.25 becomes "7.250" below and then loses its
    // trailing zero.
    const double rounded = money::roundFour(percent);
    if (rounded == std::floor(rounded)) {
        return QString::number(rounded, 'f', 0);
    }
    QString text = QString::number(rounded, 'f', 3);
    while (text.endsWith(QLatin1Char('0'))) {
        text.chop(1);
    }
    return text;
}

// A text that can't be read as a date gives the current time, so the document has a valid date for
// the due date to build on.
QDateTime documentDate(const QString& text)
{
    return invoiceDateTimeOf(text).value_or(QDateTime::currentDateTime());
}

// The month advanced by `months`, the same day; a day past the month's end rolls on.
QDate monthsLater(const QDate& from, qint64 months)
{
    // Counting months from zero lets the division carry into years: November plus 3 is 10 + 3 =
    // 13, which is one year on and month 13 % 12 + 1 = 2, February. `months` is expected to be
    // positive, as the caller ensures.
    const qint64 index = qint64(from.month()) - 1 + months;
    const int year = from.year() + int(index / 12);
    const int month = int(index % 12) + 1;
    // Starts from the first of the month and adds days, so an impossible day rolls over instead of
    // giving an invalid date: 31 January plus one month is 1 February plus 30 days, which is 3
    // March, or 2 March in a leap year.
    return QDate(year, month, 1).addDays(from.day() - 1);
}

// The ids that the letterhead and the location row are looked up by; 0 means not known.
struct SaleContext {
    qint64 location = 0;
    qint64 business = 0;
};

// Has to be awaited before the rest of the build, since fillLineTax reads the tax catalog and the
// final data the home currency. The sale's own location wins over the one in the preferences. An
// exception is logged and skips the loads still to come, and the invoice is then built with
// whatever is already loaded.
QCoro::Task<SaleContext> prepare(QJsonObject sale)
{
    SaleContext c;
    c.location = taxvalues::idOf(sale.value(QStringLiteral("location_id"))).value_or(0);
    try {
        if (c.location == 0) {
            c.location = platform::preferences().getInt(QStringLiteral("location_id")).value_or(0);
        }
        c.business = platform::preferences().getInt(QStringLiteral("bid")).value_or(0);
        co_await TaxCatalog::instance().load();
        co_await QbPrefs::load();
        co_await BusinessCurrencies::load();
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("[PDF] invoice data setup failed: ") +
                                    QString::fromUtf8(e.what());
    }
    co_return c;
}

// Missing entries become empty texts, so an empty letterhead gives a company without a name, which
// is the caller's sign to try useLocationRow.
InvoiceCompany companyOf(const QJsonObject& letterhead)
{
    InvoiceCompany company;
    company.name = cleanJson(letterhead.value(QStringLiteral("name")));
    company.phone = cleanJson(letterhead.value(QStringLiteral("phone")));
    company.email = cleanJson(letterhead.value(QStringLiteral("email")));
    company.website = cleanJson(letterhead.value(QStringLiteral("website")));
    company.taxNumber = cleanJson(letterhead.value(QStringLiteral("tax_number")));
    for (const QJsonValue& line : letterhead.value(QStringLiteral("address_lines")).toArray()) {
        company.addressLines << cleanJson(line);
    }
    company.logo = logoOf(cleanJson(letterhead.value(QStringLiteral("logo_base64"))));
    return company;
}

// Replaces the name, address, phone and email from the local location row and leaves the website,
// tax number and logo as they are. When the query fails or finds no row, the company stays
// untouched. `company` is written after a suspension, so it must outlive the await; the caller
// keeps it in its own coroutine frame.
QCoro::Task<void> useLocationRow(InvoiceCompany* company, SaleContext context)
{
    LocalDB db;
    const QVariantList args{context.location, context.business};
    const QString sql =
        QStringLiteral("SELECT * FROM business_locations WHERE id = ? AND business_id = ? LIMIT 1");
    const DbResult<DbRows> rows = co_await db.getDataTable(sql, args);
    if (rows.failed || !rows.error.isEmpty() || rows.value.isEmpty()) {
        co_return;
    }
    const QVariantMap row = rows.value.first();
    const auto text = [&row](const char* key) {
        return cleanedText(row.value(QLatin1String(key)));
    };
    company->name = text("name");
    company->addressLines.clear();
    const QString place =
        joinedNotEmpty({text("city"), text("state"), text("zip_code")}, QStringLiteral(", "));
    for (const QString& line : {text("landmark"), place, text("country")}) {
        if (!line.isEmpty()) {
            company->addressLines << line;
        }
    }
    company->phone = text("mobile");
    company->email = text("email");
}

// Both maps are keyed by the variation id as text, the form in which the sale lines are looked up.
struct VariationTexts {
    QHash<QString, QString> names;
    QHash<QString, QString> skus;
};

// Reads the ids in chunks, so 1200 ids take three queries of 500, 500 and 200. If one chunk fails,
// the chunks already read are dropped too and the answer is empty, which leaves callers to their
// own fallback texts.
QCoro::Task<VariationTexts> variationTexts(QStringList ids)
{
    VariationTexts texts;
    LocalDB db;
    for (qsizetype start = 0; start < ids.size(); start += kIdsPerQuery) {
        const QStringList chunk = ids.mid(start, kIdsPerQuery);
        QVariantList args;
        for (const QString& id : chunk) {
            args << id.toLongLong();
        }
        QStringList marks(chunk.size(), QStringLiteral("?"));
        const QString sql =
            QStringLiteral("SELECT v.id AS id, v.name AS name, v.sub_sku AS sub_sku, p.name AS "
                           "product_name FROM variations v JOIN products p ON p.id = v.product_id "
                           "WHERE v.id IN (") +
            marks.join(QLatin1Char(',')) + QLatin1Char(')');
        const DbResult<DbRows> rows = co_await db.getDataTable(sql, args);
        if (rows.failed || !rows.error.isEmpty()) {
            co_return VariationTexts();
        }
        for (const QVariantMap& row : rows.value) {
            const QString id = row.value(QStringLiteral("id")).toString();
            const QString variation = cleanedText(row.value(QStringLiteral("name")));
            const QString product = cleanedText(row.value(QStringLiteral("product_name")));
            // A product without real variants carries a placeholder variation, so a name that is
            // empty, contains "default" or equals "dummy", in any case, is left out. "Shirt" with
            // "Red" gives "Shirt - Red", while "Shirt" with "Default" gives "Shirt".
            const bool plain = variation.isEmpty() ||
                               variation.contains(QLatin1String("default"), Qt::CaseInsensitive) ||
                               variation.compare(QLatin1String("dummy"), Qt::CaseInsensitive) == 0;
            texts.names.insert(id, plain ? product : product + QStringLiteral(" - ") + variation);
            texts.skus.insert(id, cleanedText(row.value(QStringLiteral("sub_sku"))));
        }
    }
    co_return texts;
}

// The name is taken from the contact, then from the sale, then from the walk-in wording, so it is
// never empty. Address, tax number, phone and email need a contact.
InvoiceParty billToOf(const std::optional<RetailContact>& contact, const QJsonObject& sale)
{
    InvoiceParty party;
    if (contact) {
        party.name = contactDisplayName(contact->businessName, contact->isCompany, contact->name);
    }
    if (party.name.isEmpty()) {
        party.name = cleanJson(sale.value(QStringLiteral("contact_name")));
    }
    if (party.name.isEmpty()) {
        party.name = QStringLiteral("Walk-In Customer");
    }
    if (!contact) {
        return party;
    }
    const QString place =
        joinedNotEmpty({contact->city, contact->state, contact->zipCode}, QStringLiteral(", "));
    for (const QString& line :
         {contact->addressLine1, contact->addressLine2, place, contact->country}) {
        if (!line.trimmed().isEmpty()) {
            party.lines << line;
        }
    }
    // The shipping address stands in only when the contact's own address gave no line. This test
    // has to come before the tax number is appended, as that line would make the list look filled.
    if (party.lines.isEmpty() && !contact->shippingAddress.trimmed().isEmpty()) {
        for (const QString& line : contact->shippingAddress.split(QLatin1Char('\n'))) {
            if (!line.trimmed().isEmpty()) {
                party.lines << line.trimmed();
            }
        }
    }
    if (!contact->taxNumber.isEmpty()) {
        party.lines << QStringLiteral("Tax No: ") + contact->taxNumber;
    }
    party.phone = contact->mobile;
    party.email = contact->email;
    return party;
}

// No tax id means "Exempt". An id that the catalog doesn't know leaves the label and rate at their
// defaults, so a tax that can't be named is not passed off as an exemption.
void fillLineTax(InvoiceLine* line, const QJsonObject& saleLine)
{
    const std::optional<qint64> taxId = taxvalues::idOf(saleLine.value(QStringLiteral("tax_id")));
    if (!taxId) {
        line->taxLabel = QStringLiteral("Exempt");
        return;
    }
    const auto found = TaxCatalog::instance().rates().constFind(*taxId);
    if (found == TaxCatalog::instance().rates().constEnd()) {
        return;
    }
    // The rate is added only when the name has no percent sign yet: "GST" at 5 becomes "GST 5%",
    // while "GST 5%" stays as it is.
    line->taxLabel =
        found->name.contains(QLatin1Char('%'))
            ? found->name
            : found->name + QLatin1Char(' ') + percentText(found->percent) + QLatin1Char('%');
    line->taxRate = found->percent;
}

// Takes its amounts from the sale's computed totals, not from the printed lines. Amounts of half a
// cent or less make no row for unsplit tax, surcharge, tip or adjustment.
InvoiceMoney moneyOf(const QJsonObject& sale)
{
    const invoice_doc_totals::InvoiceDocTotals t = invoice_doc_totals::invoiceDocTotals(sale);
    InvoiceMoney m;
    m.subtotal = t.subtotal;
    m.discount = t.discount;
    m.shipping = t.shipping;
    if (t.canSplitTax()) {
        for (const TaxBreakdownRow& row : t.taxRows) {
            m.taxes.append(
                {row.name + QLatin1Char(' ') + percentText(row.percent) + QLatin1Char('%'),
                 row.base, row.tax});
        }
    } else if (t.lineTax + t.shippingTax > 0.005) {
        // When the tax can't be split by rate, one row carries all of it, line and shipping tax
        // together. Its base is what remains after the discount plus shipping: 100 − 10 + 5 gives
        // 95.
        m.taxes.append({QStringLiteral("Tax"), t.subtotal - t.discount + t.shipping,
                        t.lineTax + t.shippingTax});
    }
    if (t.surcharge > 0.005) {
        m.extras.append({QStringLiteral("Surcharge"), t.surcharge});
    }
    if (t.tip > 0.005) {
        m.extras.append({QStringLiteral("Tip"), t.tip});
    }
    // An adjustment can lower the total as well as raise it, so its size is tested without the
    // sign and the row keeps the sign.
    if (std::abs(t.adjustment) > 0.005) {
        m.extras.append({QStringLiteral("Adjustment"), t.adjustment});
    }
    m.total = t.total;
    // Money handed back is taken off, so 100 paid with 20 returned prints as 80 paid.
    m.paid = t.paid - t.returned;
    m.balanceDue = t.balanceDue();
    return m;
}

} // namespace

QStringList addressLinesOf(const QString& text)
{
    // Splits at line breaks, and at a comma only when a capital letter or digit follows: "12 Main
    // St, Toronto, ON" gives three lines, while "Unit 4, rear door" stays one. The lookahead
    // leaves that next character in its part.
    static const QRegularExpression split(QStringLiteral("\\n|,\\s*(?=[A-Z0-9])"));
    QStringList lines;
    for (const QString& part : text.split(split)) {
        if (!part.trimmed().isEmpty()) {
            lines << part.trimmed();
        }
    }
    return lines;
}

// A cached letterhead is otherwise reused for as long as the process runs, so a changed one shows
// on invoices only after this call.
void forgetLetterheads()
{
    letterheads().clear();
}

// Accepts exactly six hex digits, with or without "#". Anything else, a three-digit short form
// included, gives none, and the choice of colour is left to the caller.
std::optional<QColor> companyInvoiceColour()
{
    static const QRegularExpression hex(QStringLiteral("^#?([0-9a-fA-F]{6})$"));
    const QRegularExpressionMatch m =
        hex.match(QbPrefs::str(QStringLiteral("invoice_template_color")));
    if (!m.hasMatch()) {
        return std::nullopt;
    }
    return QColor(QLatin1Char('#') + m.captured(1));
}

// Collects everything a design prints for one sale. The sale and the label are taken by value
// because the coroutine suspends several times and must not depend on the caller's objects.
QCoro::Task<InvoiceTemplateData> invoiceTemplateDataFromTx(QJsonObject sale, QString copyLabel)
{
    const SaleContext context = co_await prepare(sale);
    const QJsonObject letterhead = co_await letterheadOf(context.location);
    InvoiceTemplateData data;
    data.company = companyOf(letterhead);
    if (data.company.name.isEmpty()) {
        co_await useLocationRow(&data.company, context);
    }

    const QVariantMap saleMap = sale.toVariantMap();
    const std::optional<RetailContact> contact = co_await resolveTxContact(saleMap);
    data.billTo = billToOf(contact, sale);
    QString shipping = cleanJson(sale.value(QStringLiteral("shipping_address")));
    if (shipping.isEmpty() && contact) {
        shipping = contact->shippingAddress.trimmed();
    }
    if (!shipping.isEmpty()) {
        // The ship-to party reuses the bill-to name and has no phone or email. It stays unset when
        // neither the sale nor the contact has a shipping address.
        data.shipTo = InvoiceParty{data.billTo.name, addressLinesOf(shipping), {}, {}};
    }

    const QJsonArray saleLines = sale.value(QStringLiteral("sell_lines")).toArray();
    const QStringList ids = invoice_pdf::saleVariationIds(saleLines);
    VariationTexts texts;
    if (!ids.isEmpty()) {
        texts = co_await variationTexts(ids);
    }

    // Set before the loop because the traceability text of each line is worked out against this
    // date.
    data.date = documentDate(cleanJson(sale.value(QStringLiteral("transaction_date"))));
    for (const QJsonValue& v : saleLines) {
        const QJsonObject l = v.toObject();
        // A line with a children_type gets no row of its own, and an entry that isn't an object is
        // skipped. The totals don't depend on this filter, as moneyOf reads the whole sale.
        if (!v.isObject() || !cleanJson(l.value(QStringLiteral("children_type"))).isEmpty()) {
            continue;
        }
        InvoiceLine line;
        line.qty = taxvalues::numberOf(l.value(QStringLiteral("quantity"))).value_or(0);
        line.rate = taxvalues::numberOf(l.value(QStringLiteral("unit_price"))).value_or(0);
        line.name = invoice_pdf::lineItemName(l, texts.names, QStringLiteral("Item"));
        const QString variationId =
            taxvalues::textOf(l.value(QStringLiteral("variation_id"))).value_or(QString());
        line.sku = texts.skus.value(variationId);
        // The local database's SKU comes first; the one stored in the sale line covers a variation
        // that was not found or a failed query.
        if (line.sku.isEmpty()) {
            line.sku = cleanJson(
                l.value(QStringLiteral("variations")).toObject().value(QStringLiteral("sub_sku")));
        }
        line.description = invoice_pdf::traceabilityLinesFor(l, data.date).trimmed();
        line.unit = cleanJson(l.value(QStringLiteral("sub_unit_name")));
        fillLineTax(&line, l);
        data.lines.append(line);
    }
    data.money = moneyOf(sale);

    const qint64 term = taxvalues::idOf(sale.value(QStringLiteral("pay_term_number"))).value_or(0);
    const QString termType = cleanJson(sale.value(QStringLiteral("pay_term_type")));
    // Only terms from 1 to 99999 count, which keeps the date arithmetic in range. A term type
    // other than "months" is read as days: 30 prints "Net 30" and 2 months "Net 2 months". Without
    // a usable term the due date stays unset.
    if (term > 0 && term < 100000) {
        const bool months = termType == QLatin1String("months");
        data.terms = QStringLiteral("Net ") + QString::number(term) +
                     (months ? QStringLiteral(" months") : QString());
        // A term in months falls due at midnight, while one in days keeps the document's time of
        // day. `term` is 64 bits wide, which the product needs: 99999 days are over 8.6 billion
        // seconds.
        data.dueDate = months ? QDateTime(monthsLater(data.date.date(), term), QTime(0, 0))
                              : data.date.addSecs(term * 24 * 3600);
    } else {
        data.terms = QStringLiteral("Due on receipt");
    }

    data.title = cleanJson(sale.value(QStringLiteral("type"))) == QLatin1String("sell_return")
                     ? QStringLiteral("Credit Note")
                     : QStringLiteral("Invoice");
    const QString number = cleanJson(sale.value(QStringLiteral("invoice_no")));
    data.number = number.isEmpty() ? QStringLiteral("-") : number;
    data.poNumber = cleanJson(sale.value(QStringLiteral("custom_field_1")));
    data.shipVia = cleanJson(sale.value(QStringLiteral("shipping_details")));
    data.notes = cleanJson(sale.value(QStringLiteral("additional_notes")));
    data.currency = BusinessCurrencies::home();
    data.copyLabel = copyLabel;
    // The paper size comes from the letterhead even when the company was filled from the location
    // row, so without a letterhead the result is not A4.
    data.isA4 = cleanJson(letterhead.value(QStringLiteral("paper"))) == QLatin1String("a4");
    co_return data;
}

// Runs a made-up sale through the normal path, so the sample shows the real company. The totals
// are fixed texts that must match the lines: 10 × 12.5 + 4 × 30 + 1 × 85 = 330. The lines have no
// tax id and so print as exempt.
QCoro::Task<InvoiceTemplateData> sampleInvoiceTemplateData()
{
    const auto sampleLine = [](const char* name, double qty, double price) {
        const QString p = QString::number(price, 'f', 4);
        return QJsonObject{{"product", QJsonObject{{"name", QString::fromLatin1(name)}}},
                           {"quantity", QString::number(qty, 'f', 4)},
                           {"unit_price", p},
                           {"unit_price_inc_tax", p},
                           {"item_tax", "0"}};
    };
    const QJsonObject sale{{"invoice_no", "SAMPLE"},
                           {"type", "sell"},
                           {"transaction_date", QDateTime::currentDateTime().toString(Qt::ISODate)},
                           {"contact_name", "Sample Customer Ltd."},
                           {"payment_lines", QJsonArray()},
                           {"sell_lines", QJsonArray{sampleLine("Sample item", 10, 12.5),
                                                     sampleLine("Another item", 4, 30),
                                                     sampleLine("A service", 1, 85)}},
                           {"total_before_tax", "330.0000"},
                           {"final_total", "330.0000"}};
    InvoiceTemplateData data = co_await invoiceTemplateDataFromTx(sale);
    co_return data;
}

QString invoicePercentText(double percent)
{
    return percentText(percent);
}

// Maps each variation id found to its display name. The map is empty when a query fails, and ids
// without a row are simply absent.
QCoro::Task<QHash<QString, QString>> invoiceVariationNames(QStringList ids)
{
    const VariationTexts texts = co_await variationTexts(ids);
    co_return texts.names;
}

// Tries the database form with a space first, then ISO, and last the first ten characters as a
// plain day at midnight, so a valid day followed by an unreadable time still counts. Gives none
// when all three fail.
std::optional<QDateTime> invoiceDateTimeOf(const QString& text)
{
    QDateTime d = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!d.isValid()) {
        d = QDateTime::fromString(text, Qt::ISODate);
    }
    if (!d.isValid()) {
        const QDate day = QDate::fromString(text.left(10), Qt::ISODate);
        if (day.isValid()) {
            d = QDateTime(day, QTime(0, 0));
        }
    }
    return d.isValid() ? std::optional<QDateTime>(d) : std::nullopt;
}
