/*
 * Turns stored values into the text, table rows and pictures that tickets are made of. Values of
 * mixed type go through the text and number readers first, amounts are then rounded and formatted
 * in one place, and the row builders place the results on a grid of 12 units. Shop settings are
 * read from the preferences at each call. Unreadable or absent input gives a fallback, so a ticket
 * can still be built.
 */
#include "functions/printing/ticket_values.h"

#include "cart/qty.h"
#include "functions/sync_values.h"
#include "retail/services/pooled_http.h"
#include "tab/shell_prefs.h"

#include <QDebug>
#include <QUrl>

#include <cmath>

namespace ticket_values {

escpos::PosStyles lineStyle(bool bold, bool underline, escpos::PosAlign align, int height)
{
    escpos::PosStyles s;
    s.bold = bold;
    s.underline = underline;
    s.align = align;
    s.height = height;
    return s;
}

escpos::PosColumn column(const QString& text, int width, escpos::PosAlign align, bool bold)
{
    escpos::PosColumn c;
    c.text = text;
    c.width = width;
    c.styles.align = align;
    c.styles.bold = bold;
    return c;
}

// Both layouts fill 12 units: 5 + 2 + 2 + 3 on wide paper and 5 + 3 + 4 on narrow. A changed width
// has to be taken from another column.
QByteArray itemHeaderRow(escpos::Generator& g, bool wide)
{
    using escpos::PosAlign;
    if (wide) {
        return g.row({column(QStringLiteral("Product"), 5),
                      column(QStringLiteral("Qty"), 2, PosAlign::Right),
                      column(QStringLiteral("Price"), 2, PosAlign::Right),
                      column(QStringLiteral("Subtotal"), 3, PosAlign::Right)});
    }
    return g.row({column(QStringLiteral("Product"), 5),
                  column(QStringLiteral("Qty"), 3, PosAlign::Right),
                  column(QStringLiteral("Subtotal"), 4, PosAlign::Right)});
}

QByteArray itemRow(escpos::Generator& g, bool wide, const QString& name, double quantity,
                   double unitPrice)
{
    using escpos::PosAlign;
    // The product is rounded once, from the unrounded price. 3 pieces at 0.335 print as 1.01,
    // although the unit price column shows 0.34.
    const QString subtotal = fixed2(quantity * unitPrice);
    if (wide) {
        return g.row({column(name, 5), column(qtyToString(quantity), 2, PosAlign::Right),
                      column(fixed2(unitPrice), 2, PosAlign::Right),
                      column(subtotal, 3, PosAlign::Right)});
    }
    return g.row({column(name, 6), column(qtyToString(quantity), 3, PosAlign::Right),
                  column(subtotal, 3, PosAlign::Right)});
}

QByteArray variationRow(escpos::Generator& g, bool wide, const QString& variation)
{
    // The arrow and the variation share 9 units, 1 + 8 on wide paper and 2 + 7 on narrow. The
    // empty last column takes the other 3, which keeps the variation out of the subtotal's space.
    const int arrow = wide ? 1 : 2;
    return g.row({column(QStringLiteral(" ->"), arrow), column(variation, 9 - arrow),
                  column(QString(), 3, escpos::PosAlign::Right)});
}

// The texts are printed as they come, so the caller has to format the amounts. On narrow paper
// `unitPrice` is ignored and its 2 units go to the name and the quantity.
QByteArray modifierRow(escpos::Generator& g, bool wide, const QString& nameColumn,
                       const QString& quantity, const QString& unitPrice, const QString& total)
{
    using escpos::PosAlign;
    if (wide) {
        return g.row({column(nameColumn, 5), column(quantity, 2, PosAlign::Right),
                      column(unitPrice, 2, PosAlign::Right), column(total, 3, PosAlign::Right)});
    }
    return g.row({column(nameColumn, 6), column(quantity, 3, PosAlign::Right),
                  column(total, 3, PosAlign::Right)});
}

QByteArray terminalLines(escpos::Generator& g, const QJsonObject& e, bool absentAsNull)
{
    const escpos::PosStyles bold = lineStyle(true);
    QByteArray b = g.text(QStringLiteral("AID:") + text(e.value(QStringLiteral("aid"))), bold);
    b += g.text(QStringLiteral("Host Resp:") + text(e.value(QStringLiteral("hostResponse"))), bold);
    b += g.text(QStringLiteral("Trans Type:") + text(e.value(QStringLiteral("transactionType"))),
                bold);
    // The flag matters only for these six. With an absent "tvr" it gives the line "TVR:null",
    // without it no line; a value stored as empty text is dropped either way. The three lines
    // above print "null" when absent, whatever the flag says.
    const std::pair<const char*, const char*> optional[] = {
        {"Bank Ac Type:", "bankAcType"},     {"Sequence:", "sequence"}, {"ISO Resp:", "isoResp"},
        {"Bank Resp Code:", "bankRespCode"}, {"TVR:", "tvr"},           {"TSI:", "tsi"}};
    for (const auto& [label, key] : optional) {
        const QJsonValue v = e.value(QLatin1String(key));
        const QString shown = absentAsNull ? text(v) : textOrEmpty(v);
        if (!shown.isEmpty()) {
            b += g.text(QLatin1String(label) + shown, bold);
        }
    }
    return b;
}

QString text(const QJsonValue& v)
{
    return syncvalues::textForm(v).value_or(QStringLiteral("null"));
}

QString textOrEmpty(const QJsonValue& v)
{
    return syncvalues::textForm(v).value_or(QString());
}

// A JSON number is returned as it is; anything else is read through its text. "1,234.50" gives
// 1234.5, while "12 kg" gives 0. Every comma is removed, so a decimal comma isn't understood:
// "1,5" reads as 15.
double number(const QJsonValue& v)
{
    if (v.isDouble()) {
        return v.toDouble();
    }
    bool ok = false;
    const double d = textOrEmpty(v).remove(QLatin1Char(',')).trimmed().toDouble(&ok);
    // Qt also reads "inf" and "nan" as numbers; the finite check keeps them out of the sums.
    return ok && std::isfinite(d) ? d : 0.0;
}

double round2(double v)
{
    // The small nudge makes up for binary fractions: 1.005 * 100 is held as slightly under 100.5
    // and would round to 100, but with the nudge gives 1.01. It follows the sign, so -1.005 gives
    // -1.01.
    return std::round(v * 100.0 + (v >= 0 ? 1e-9 : -1e-9)) / 100.0;
}

QString fixed2(double v)
{
    const double r = round2(v);
    // Rounding -0.001 leaves a negative zero, which would print as "-0.00"; comparing with 0
    // catches it and prints "0.00".
    return QString::number(r == 0 ? 0.0 : r, 'f', 2);
}

QString preferenceText(const QString& key)
{
    return shell_prefs::readText(key);
}

QString moneyPrefix()
{
    const QString code = preferenceText(QStringLiteral("currencyCode"));
    const QString symbol = preferenceText(QStringLiteral("currency_symbol"));
    // Code "USD" with symbol "$" gives "USD $", and no code gives "$". No blank follows the
    // symbol.
    return (code.isEmpty() ? QString() : code + QLatin1Char(' ')) + symbol;
}

QString vendorName()
{
    const QString name = preferenceText(kVendorNameKey).trimmed();
    // A name of blanks only counts as unset, because it is trimmed before the check.
    return name.isEmpty() ? kDefaultVendorName : name;
}

// Each failure is logged and ends in none, never in an error the caller must handle. The address
// is checked before the call, so another scheme or a missing host costs no network time.
QCoro::Task<std::optional<QImage>> fetchImage(QString url, QString tag)
{
    const QUrl address(url.trimmed());
    const QString scheme = address.scheme().toLower();
    if (!address.isValid() || address.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        qWarning().noquote() << tag + QStringLiteral(" logo left out: not a web address");
        co_return std::nullopt;
    }
    HttpCall call;
    call.verb = "GET";
    call.url = address;
    call.maxAnswerBytes = kLogoLimitBytes;
    const HttpAnswer a = co_await PooledHttp::instance().fetch(call, kLogoTimeout);
    // The outcome is tested before the status, since a status counts only once an answer came. The
    // log names the timeout, the transport error or, for an answer outside 200 to 299, its code.
    if (a.outcome != HttpAnswer::Outcome::Answered || a.status < 200 || a.status > 299) {
        const QString why = a.outcome == HttpAnswer::Outcome::TimedOut ? QStringLiteral("timed out")
                            : a.outcome == HttpAnswer::Outcome::Failed
                                ? a.error
                                : QStringLiteral("HTTP %1").arg(a.status);
        qWarning().noquote() << tag + QStringLiteral(" logo left out: ") + why;
        co_return std::nullopt;
    }
    // The format is recognised from the bytes themselves; an error page sent with status 200 ends
    // as a null image here.
    QImage image = QImage::fromData(a.body);
    if (image.isNull()) {
        qWarning().noquote() << tag + QStringLiteral(" logo left out: the answer is no picture");
        co_return std::nullopt;
    }
    co_return image;
}

} // namespace ticket_values
