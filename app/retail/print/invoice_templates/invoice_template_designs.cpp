/*
 * Reads the user's template settings and builds an invoice PDF in the chosen design.
 * buildInvoiceTemplate picks the page format and the document, then hands both to one design
 * function; three of the designs first have hidden values removed by _withOptions. The designs
 * share the small helpers here for labels, switches, logo, copy mark and tax rows, and these fall
 * back to the design's own defaults when there are no options. The page format is shared state:
 * each build sets it before drawing, and currentPage reads it.
 */
#include "retail/print/invoice_templates/invoice_template_designs.h"

#include "utils/money.h"

#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

// ---- options ------------------------------------------------------------------------------

namespace {

// A settings value as text: none gives empty text, a number its decimal text.
QString valueText(const QVariant& value)
{
    if (!value.isValid() || value.isNull()) {
        return {};
    }
    return value.toString().trimmed();
}

// A switch is off only when it holds a real bool false. A missing value, the number 0 or the text
// "false" all count as on, so incomplete settings hide nothing.
bool isFalse(const QVariant& value)
{
    return value.typeId() == QMetaType::Bool && !value.toBool();
}

// A value of another type gives an empty map, so nested lookups can be chained without checks and
// end at the defaults.
QVariantMap asMap(const QVariant& value)
{
    return value.typeId() == QMetaType::QVariantMap ? value.toMap() : QVariantMap();
}

} // namespace

QVariantMap InvoiceDesignOptions::section(const QString& name) const
{
    return asMap(m_settings.value(name));
}

std::optional<QString> InvoiceDesignOptions::stockLabel(const QString& key)
{
    // Labels that count as "not changed by the user". Keys are the section and the key joined by a
    // dot, except the title, which stands alone.
    static const QHash<QString, QString> stock = {
        {QStringLiteral("fields.date"), QStringLiteral("Date")},
        {QStringLiteral("fields.number"), QStringLiteral("Invoice #")},
        {QStringLiteral("fields.bill_to"), QStringLiteral("Bill To")},
        {QStringLiteral("fields.ship_to"), QStringLiteral("Ship To")},
        {QStringLiteral("fields.terms"), QStringLiteral("Terms")},
        {QStringLiteral("fields.due_date"), QStringLiteral("Due Date")},
        {QStringLiteral("fields.rep"), QStringLiteral("Rep")},
        {QStringLiteral("fields.ship_via"), QStringLiteral("Ship Via")},
        {QStringLiteral("fields.po_number"), QStringLiteral("P.O. No.")},
        {QStringLiteral("fields.expected_date"), QStringLiteral("Expected Date")},
        {QStringLiteral("fields.project"), QStringLiteral("Project")},
        {QStringLiteral("fields.fob"), QStringLiteral("FOB")},
        {QStringLiteral("title"), QStringLiteral("Invoice")},
        {QStringLiteral("columns.item"), QStringLiteral("Item")},
        {QStringLiteral("columns.description"), QStringLiteral("Description")},
        {QStringLiteral("columns.qty"), QStringLiteral("Quantity")},
        {QStringLiteral("columns.unit"), QStringLiteral("U/M")},
        {QStringLiteral("columns.rate"), QStringLiteral("Rate")},
        {QStringLiteral("columns.amount"), QStringLiteral("Amount")},
        {QStringLiteral("columns.tax"), QStringLiteral("Tax")},
        {QStringLiteral("columns.class"), QStringLiteral("Class")},
        {QStringLiteral("footer.total_label"), QStringLiteral("Total")},
        {QStringLiteral("footer.payments_label"), QStringLiteral("Payments/Credits")},
        {QStringLiteral("footer.balance_label"), QStringLiteral("Balance Due")},
        {QStringLiteral("footer.subtotal_label"), QStringLiteral("Subtotal")},
        {QStringLiteral("footer.message_label"), QStringLiteral("Note")},
    };
    const auto it = stock.constFind(key);
    return it == stock.constEnd() ? std::nullopt : std::optional<QString>(*it);
}

// Gives the user's own label, or none when the design should use its word. Missing, blank and
// stock labels all give none.
std::optional<QString> InvoiceDesignOptions::renamed(const QString& sectionName,
                                                     const QString& key) const
{
    QVariant raw;
    // The label sits in three different places: the title is a plain top-level value and ignores
    // the key, footer labels are direct values of the footer section, and other sections nest
    // theirs under "label" in the entry's map.
    if (sectionName == QLatin1String("title")) {
        raw = m_settings.value(QStringLiteral("title"));
    } else if (sectionName == QLatin1String("footer")) {
        raw = section(sectionName).value(key);
    } else {
        raw = asMap(section(sectionName).value(key)).value(QStringLiteral("label"));
    }
    if (raw.typeId() == QMetaType::QVariantMap || raw.typeId() == QMetaType::QVariantList) {
        return std::nullopt;
    }
    const QString text = valueText(raw);
    if (text.isEmpty()) {
        return std::nullopt;
    }
    const QString stockKey =
        sectionName == QLatin1String("title") ? sectionName : sectionName + QLatin1Char('.') + key;
    // A saved "Bill To" gives none, so a design can keep its own "BILL TO". The comparison is
    // exact, so "Bill to" counts as renamed. Keys missing from the stock list, such as tax_label,
    // have nothing to match, so whatever text they hold is used.
    if (stockLabel(stockKey) == text) {
        return std::nullopt;
    }
    return text;
}

bool InvoiceDesignOptions::field(const QString& key) const
{
    const QVariant entry = section(QStringLiteral("fields")).value(key);
    return !isFalse(asMap(entry).value(QStringLiteral("print")));
}

bool InvoiceDesignOptions::column(const QString& key) const
{
    // The line amount prints whatever the settings say.
    if (key == QLatin1String("amount")) {
        return true;
    }
    const QVariant entry = section(QStringLiteral("columns")).value(key);
    return !isFalse(asMap(entry).value(QStringLiteral("print")));
}

bool InvoiceDesignOptions::footer(const QString& key) const
{
    // Footer switches are direct values of the section, not nested under "print" as for fields and
    // columns.
    return !isFalse(section(QStringLiteral("footer")).value(key));
}

bool InvoiceDesignOptions::company(const QString& key) const
{
    return !isFalse(section(QStringLiteral("company")).value(key));
}

QString InvoiceDesignOptions::fob() const
{
    const QVariant entry = section(QStringLiteral("fields")).value(QStringLiteral("fob"));
    return valueText(asMap(entry).value(QStringLiteral("value")));
}

QString InvoiceDesignOptions::longText() const
{
    return valueText(section(QStringLiteral("footer")).value(QStringLiteral("long_text")));
}

QColor tintOf(const QColor& colour, qreal factor)
{
    const auto channel = [factor](qreal c) { return 1 - (1 - c) * factor; };
    return QColor::fromRgbF(float(channel(colour.redF())), float(channel(colour.greenF())),
                            float(channel(colour.blueF())), 1.0F)
        .toRgb();
}

// ---- the frame ----------------------------------------------------------------------------

namespace invoice_design {

namespace {

// The page format of the latest build; US Letter before the first.
PdfPage& pageFormat()
{
    static PdfPage page = PdfPage::letter(0);
    return page;
}

} // namespace

PdfPage currentPage()
{
    return pageFormat();
}

// Upper-casing applies to the user's label alone; the fallback is returned as written, so a design
// that wants capitals passes it in capitals.
QString _l(const Options& options, const QString& section, const QString& key,
           const QString& fallback, bool upper)
{
    if (options) {
        if (const std::optional<QString> label = options->renamed(section, key)) {
            return upper ? label->toUpper() : *label;
        }
    }
    return fallback;
}

bool _field(const Options& options, const QString& key)
{
    return !options || options->field(key);
}

bool _footer(const Options& options, const QString& key)
{
    return !options || options->footer(key);
}

PdfItem _logo(const Options& options, const InvoiceCompany& company, const QColor& colour,
              qreal size)
{
    if (options && !options->company(QStringLiteral("logo"))) {
        return PdfSpace(0);
    }
    return invoice_kit::logoSlot(company, colour, size);
}

PdfItem _copy(const InvoiceTemplateData& data, const QColor& colour)
{
    // An empty item stands in for a missing label, so callers can place the result without a
    // check.
    if (data.copyLabel.isEmpty()) {
        return PdfSpace(0);
    }
    return PdfText(data.copyLabel.toUpper()).size(8).bold().colour(colour);
}

// A renamed tax label replaces the separate tax rows with a single one holding their sum: taxes of
// 5.00 and 7.00 become one row of $12.00, and withBase has no effect. Without a rename or without
// taxes, the usual rows are used.
QList<invoice_kit::TaxRow> _taxRows(const Options& options, const InvoiceTemplateData& data,
                                    bool withBase)
{
    if (options && !data.money.taxes.isEmpty()) {
        const std::optional<QString> label =
            options->renamed(QStringLiteral("footer"), QStringLiteral("tax_label"));
        if (label) {
            return {{*label, tplMoney(data.taxTotal())}};
        }
    }
    return invoice_kit::taxLines(data, withBase);
}

// Gives a design a copy in which switched-off values are empty, so that it can print what it
// finds.
InvoiceTemplateData _withOptions(const Options& options, const InvoiceTemplateData& data)
{
    if (!options) {
        return data;
    }
    const InvoiceDesignOptions& o = *options;
    // Starts from the defaults and copies chosen members, so anything not named here is lost once
    // options exist. A new member of InvoiceTemplateData must be added here to reach the designs
    // that use this copy.
    InvoiceTemplateData copy;
    copy.title = data.title;
    copy.number = data.number;
    copy.date = data.date;
    copy.billTo = data.billTo;
    copy.lines = data.lines;
    copy.money = data.money;
    copy.copyLabel = data.copyLabel;
    copy.isA4 = data.isA4;
    if (o.field(QStringLiteral("due_date"))) {
        copy.dueDate = data.dueDate;
    }
    if (o.field(QStringLiteral("terms"))) {
        copy.terms = data.terms;
    }
    if (o.field(QStringLiteral("po_number"))) {
        copy.poNumber = data.poNumber;
    }
    if (o.field(QStringLiteral("ship_via"))) {
        copy.shipVia = data.shipVia;
    }
    if (o.field(QStringLiteral("ship_to"))) {
        copy.shipTo = data.shipTo;
    }
    if (o.footer(QStringLiteral("message"))) {
        copy.notes = data.notes;
    }
    const QString longText = o.longText();
    // The user's long text replaces the invoice's footer text and is not added to it.
    copy.footerText = longText.isEmpty() ? data.footerText : longText;
    copy.signatures.authorised =
        o.renamed(QStringLiteral("footer"), QStringLiteral("signature_label"))
            .value_or(data.signatures.authorised);
    // The template names the currency only through its own settings; keep the data's code.
    copy.currency = data.currency;
    const InvoiceCompany& c = data.company;
    const auto shown = [&o](const char* key) { return o.company(QLatin1String(key)); };
    copy.company.name = shown("name") ? c.name : QString();
    copy.company.addressLines = shown("address") ? c.addressLines : QStringList();
    copy.company.phone = shown("phone") ? c.phone : QString();
    copy.company.email = shown("email") ? c.email : QString();
    copy.company.website = shown("website") ? c.website : QString();
    copy.company.taxNumber = shown("tax_number") ? c.taxNumber : QString();
    // Copied without a check; _logo applies the logo setting when drawing.
    copy.company.logo = c.logo;
    return copy;
}

// A design's own word replaces just the plain "Invoice" or an empty title; "Credit Note" passes
// through unchanged.
QString defaultTitle(const InvoiceTemplateData& data, const QString& designWord)
{
    return data.title.isEmpty() || data.title == QLatin1String("Invoice") ? designWord : data.title;
}

} // namespace invoice_design

// Draws into the caller's document when one is given and returns empty bytes; otherwise makes its
// own and returns the finished PDF. The data and settings are taken by value, so the coroutine
// owns them, but the document behind the pointer must stay alive until the task is done.
QCoro::Task<QByteArray> buildInvoiceTemplate(InvoiceDesign design, InvoiceTemplateData data,
                                             std::optional<QColor> color,
                                             std::optional<PdfTheme> theme, PdfDocument* into,
                                             std::optional<InvoiceDesignOptions> options)
{
    using namespace invoice_design;
    std::unique_ptr<PdfDocument> own;
    if (!into) {
        own = std::make_unique<PdfDocument>(data.title + QLatin1Char(' ') + data.number);
    }
    PdfDocument& document = into ? *into : *own;
    // Set before the design runs, so that currentPage already answers for this build.
    pageFormat() = data.isA4 ? PdfPage::a4(0) : PdfPage::letter(0);
    const PdfPage page = pageFormat();

    switch (design) {
    case InvoiceDesign::taxInvoice:
        // This design and classicTrade get the unfiltered data and must apply the options
        // themselves; the other three get the copy from _withOptions. classicTrade also takes no
        // colour.
        _taxInvoice(document, data, color, theme, options, page);
        break;
    case InvoiceDesign::classicTrade:
        _classicTrade(document, data, theme, options, page);
        break;
    case InvoiceDesign::professional:
        _professional(document, _withOptions(options, data), color, theme, options, page);
        break;
    case InvoiceDesign::modern:
        _modern(document, _withOptions(options, data), color, theme, options, page);
        break;
    case InvoiceDesign::deliveryPacking:
        _deliveryPacking(document, _withOptions(options, data), color, theme, options, page);
        break;
    }
    // The caller's document is left unfinished, so more can be drawn into it.
    if (into) {
        co_return QByteArray();
    }
    co_return own->finish();
}
