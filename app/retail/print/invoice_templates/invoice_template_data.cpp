/*
 * Turns stored contact rows into RetailContact values, works out an invoice's rounded sums, and
 * writes numbers, dates and amounts as text. Money, quantities and sums pass through
 * money::roundCents before they are returned or printed, so a sign or a zero is judged on the
 * value the reader sees. The number and date formatters share one fixed locale, and the amount in
 * words is built by two recursive helpers that split the number into groups of three digits.
 */
#include "retail/print/invoice_templates/invoice_template_data.h"

#include "utils/money.h"

#include <QLocale>

#include <cmath>

QString cleanedText(const QVariant& value)
{
    if (!value.isValid() || value.isNull()) {
        return {};
    }
    const QString text = value.toString().trimmed();
    // The comparison comes after trimming and is case-sensitive: " null " becomes empty, while
    // "NULL" stays as text.
    return text == QLatin1String("null") ? QString() : text;
}

RetailContact RetailContact::fromRow(const QVariantMap& row)
{
    const auto text = [&row](const char* column) {
        return cleanedText(row.value(QLatin1String(column)));
    };
    RetailContact c;
    c.name = text("name");
    c.businessName = text("supplier_business_name");
    c.mobile = text("mobile");
    c.email = text("email");
    c.addressLine1 = text("address_line_1");
    c.addressLine2 = text("address_line_2");
    c.city = text("city");
    c.state = text("state");
    c.zipCode = text("zip_code");
    c.country = text("country");
    c.shippingAddress = text("shipping_address");
    c.taxNumber = text("tax_number");
    // Read apart from the text columns, because an absent value must stay unknown and not turn
    // into false. A true bool needs its own test since its text is "true"; the number 1 and the
    // text "1" both match the second test.
    const QVariant company = row.value(QStringLiteral("is_company"));
    if (row.contains(QStringLiteral("is_company")) && company.isValid() && !company.isNull()) {
        c.isCompany = (company.typeId() == QMetaType::Bool && company.toBool()) ||
                      company.toString() == QLatin1String("1");
    }
    return c;
}

double InvoiceLine::amount() const
{
    // Rounding happens per line: 3 × 1.333 = 3.999 gives 4.00.
    return money::roundCents(qty * rate);
}

bool InvoicePacking::isEmpty() const
{
    // packageUnit is left out because its default "cartons" would make an untouched value look
    // filled.
    return packages == 0 && grossWeight == 0 && netWeight.isEmpty() && dimensions.isEmpty() &&
           transporter.isEmpty() && vehicleNo.isEmpty() && trackingNo.isEmpty();
}

double InvoiceTemplateData::taxTotal() const
{
    double sum = 0;
    for (const InvoiceTax& t : money.taxes) {
        // Here money is the member; in money::roundCents below, the name before :: can only be a
        // namespace or type, so the two do not clash.
        sum += t.amount;
    }
    return money::roundCents(sum);
}

double InvoiceTemplateData::untaxed() const
{
    // The discount is held as a positive number: 100 less 10 plus 5 of shipping gives 95.
    return money::roundCents(money.subtotal - money.discount + money.shipping);
}

namespace {

// Numbers print the same wherever the program runs.
const QLocale& numberLocale()
{
    static const QLocale locale(QLocale::English, QLocale::Canada);
    return locale;
}

// Needs n from 0 to 999, as n indexes the tables directly. Zero gives empty text, and 342 gives
// "three hundred forty-two".
QString wordsBelowThousand(qint64 n)
{
    static const char* const units[] = {"",        "one",     "two",       "three",    "four",
                                        "five",    "six",     "seven",     "eight",    "nine",
                                        "ten",     "eleven",  "twelve",    "thirteen", "fourteen",
                                        "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};
    // The two empty entries keep the index equal to the tens digit; values below 20 never reach
    // this table.
    static const char* const tens[] = {"",      "",      "twenty",  "thirty", "forty",
                                       "fifty", "sixty", "seventy", "eighty", "ninety"};
    if (n < 20) {
        return QString::fromLatin1(units[n]);
    }
    if (n < 100) {
        QString w = QString::fromLatin1(tens[n / 10]);
        if (n % 10 != 0) {
            w += QLatin1Char('-') + QString::fromLatin1(units[n % 10]);
        }
        return w;
    }
    QString w = QString::fromLatin1(units[n / 100]) + QStringLiteral(" hundred");
    if (n % 100 != 0) {
        w += QLatin1Char(' ') + wordsBelowThousand(n % 100);
    }
    return w;
}

// Lower-case words of a whole number; 0 gives the empty text.
QString words(qint64 n)
{
    if (n < 1000) {
        return wordsBelowThousand(n);
    }
    // Largest first, because the first scale that fits is taken; with thousand in front, a million
    // would read "one thousand thousand".
    static const struct {
        qint64 size;
        const char* name;
    } scales[] = {{1000000000, "billion"}, {1000000, "million"}, {1000, "thousand"}};
    for (const auto& scale : scales) {
        if (n >= scale.size) {
            // Quotient and remainder are worded by the same function: 1,250,075 gives "one
            // million", then 250,075 gives "two hundred fifty thousand seventy-five".
            QString w = words(n / scale.size) + QLatin1Char(' ') + QString::fromLatin1(scale.name);
            if (n % scale.size != 0) {
                w += QLatin1Char(' ') + words(n % scale.size);
            }
            return w;
        }
    }
    return {};
}

} // namespace

QString tplMoney(double value, bool sign)
{
    const double cents = money::roundCents(value);
    QString text = cents < 0 ? QStringLiteral("-") : QString();
    if (sign) {
        text += QLatin1Char('$');
    }
    // The minus is already in front of the dollar sign, so the digits are printed without one:
    // -12.5 gives "-$12.50".
    return text + numberLocale().toString(std::abs(cents), 'f', 2);
}

QString tplQty(double value)
{
    QString text = numberLocale().toString(money::roundCents(value), 'f', 2);
    const QChar point = numberLocale().decimalPoint().at(0);
    if (text.contains(point)) {
        // Stripping stops at the decimal point, so "1,500.00" loses its decimals but keeps the
        // zeros of 1,500.
        while (text.endsWith(QLatin1Char('0'))) {
            text.chop(1);
        }
        if (text.endsWith(point)) {
            text.chop(1);
        }
    }
    return text;
}

QString tplDate(const QDateTime& date)
{
    if (!date.isValid()) {
        return {};
    }
    return numberLocale().toString(date.date(), QStringLiteral("MMM d, yyyy"));
}

QString tplDate(const std::optional<QDateTime>& date)
{
    return date ? tplDate(*date) : QString();
}

QString tplAmountInWords(double amount)
{
    // Whole cents first, so that 1.999 is two dollars and never "and 100/100".
    const qint64 allCents = std::llround(std::abs(money::roundCents(amount)) * 100);
    // For 1234.05, allCents is 123405, which splits into 1234 dollars and 5 cents.
    const qint64 whole = allCents / 100;
    const qint64 cents = allCents % 100;
    // words() gives empty text for 0, and the next line needs a first character to capitalise.
    QString text = whole == 0 ? QStringLiteral("zero") : words(whole);
    text[0] = text[0].toUpper();
    text += QStringLiteral(" dollars");
    if (cents != 0) {
        text += QStringLiteral(" and ") + QStringLiteral("%1").arg(cents, 2, 10, QLatin1Char('0')) +
                QStringLiteral("/100");
    } else {
        text += QStringLiteral(" only");
    }
    if (allCents != 0 && money::roundCents(amount) < 0) {
        text[0] = text[0].toLower();
        text = QStringLiteral("Minus ") + text;
    }
    return text;
}
