/*
 * Turns a customer record into two address cards and a typed currency into a decision, keeping no
 * document state between calls. The compact helpers work on a finished card, so its fallback and
 * note must be set first. On the currency side an unreadable rate becomes 0 in parseRate, which
 * currencyRequest then refuses. A rate counts home money per unit of foreign money: stored prices
 * and totals are in home money and are divided by the rate to show the foreign amount.
 */
#include "retail/sales/invoice_customer_rules.h"

#include "retail/services/retail_fmt.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>

namespace customer_block {

namespace {
bool blank(const QString& text)
{
    return text.trimmed().isEmpty();
}
} // namespace

AddressCard billingCard(const RetailCustomer& customer)
{
    AddressCard card;
    card.title = QStringLiteral("BILLING ADDRESS");
    card.text = customer.billingLine();
    if (customer.isWalkIn()) {
        card.fallback = QStringLiteral("Walk-in — no account");
    } else {
        card.fallback = QStringLiteral("No address on file");
        card.note = QStringLiteral("Tax is charged for this address");
    }
    return card;
}

AddressCard shippingCard(const RetailCustomer& customer)
{
    AddressCard card;
    card.title = QStringLiteral("SHIPPING ADDRESS");
    // Trimmed and case-blind, so "12 High St" and "12 HIGH ST " count as the same address. A
    // differing line is flagged only when the customer also has a ship-to of their own.
    const bool differs =
        customer.hasOwnShipTo() &&
        customer.shippingLine().trimmed().toLower() != customer.billingLine().trimmed().toLower();
    if (customer.isWalkIn()) {
        card.fallback = QStringLiteral("Collected at the counter");
    } else {
        card.text = customer.shippingLine();
        card.fallback = QStringLiteral("Same as billing");
    }
    if (differs) {
        card.note = QStringLiteral("Different from billing");
        card.accent = true;
    }
    return card;
}

QString compactLine(const AddressCard& card)
{
    if (blank(card.text)) {
        return card.fallback;
    }
    QString line = card.text;
    // The two-character break goes first; replacing "\n" alone would leave a stray "\r" before
    // each comma.
    line.replace(QStringLiteral("\r\n"), QStringLiteral(", "));
    line.replace(QLatin1Char('\n'), QStringLiteral(", "));
    return line;
}

QString compactTooltip(const AddressCard& card)
{
    QString tip = compactLine(card);
    if (card.note) {
        tip += QLatin1Char('\n') + *card.note;
    }
    return tip;
}

QString compactTitle(const AddressCard& card)
{
    QString title = card.title;
    title.remove(QStringLiteral(" ADDRESS"));
    return title;
}

QString identityTooltip(const RetailCustomer& customer)
{
    if (customer.isWalkIn()) {
        return QStringLiteral("Click to choose the customer");
    }
    return QStringLiteral("Click to change customer · double-click to edit ") + customer.name;
}

CurrencyRequest currencyRequest(const QString& code, double rate)
{
    CurrencyRequest r;
    r.code = code.trimmed().toUpper();
    if (r.code.isEmpty()) {
        r.kind = CurrencyRequest::Kind::home;
        return r;
    }
    static const QRegularExpression threeLetters(QStringLiteral("^[A-Z]{3}$"));
    // Written as !(rate > 0) so that NaN is refused along with zero and negatives; isfinite then
    // stops infinity. The code was upper-cased above, so "eur" passes.
    if (!threeLetters.match(r.code).hasMatch() || !(rate > 0) || !std::isfinite(rate)) {
        r.kind = CurrencyRequest::Kind::refused;
        return r;
    }
    r.kind = CurrencyRequest::Kind::foreign;
    r.rate = rate;
    return r;
}

// Commas count as grouping only: "1,250.5" reads as 1250.5.
double parseRate(const QString& text)
{
    QString t = text;
    t.remove(QLatin1Char(','));
    bool ok = false;
    const double v = t.trimmed().toDouble(&ok);
    return ok && std::isfinite(v) ? v : 0;
}

QString rateShown(double rate)
{
    // The 'g' form can switch to an exponent, as in "1e-05"; the second pass writes that as
    // "0.00001". A whole 2 becomes "2.0".
    QString text = QString::number(rate, 'g', QLocale::FloatingPointShortest);
    if (text.contains(QLatin1Char('e')) || text.contains(QLatin1Char('E'))) {
        text = QString::number(rate, 'f', QLocale::FloatingPointShortest);
    }
    if (!text.contains(QLatin1Char('.'))) {
        text += QStringLiteral(".0");
    }
    return text;
}

bool rescales(bool wasForeign, double oldRate, double newRate)
{
    // The oldRate test also protects the division in rescaledPrice, and the tiny tolerance keeps
    // rounding noise from counting as a new rate.
    return wasForeign && oldRate > 0 && std::abs(oldRate - newRate) > 0.000000001;
}

double rescaledPrice(double unitPrice, double oldRate, double newRate)
{
    // Keeps the foreign price steady: 135 stored at 1.35 is 100 foreign, so at 1.40 it becomes
    // 140.
    return unitPrice / oldRate * newRate;
}

QString foreignTotal(const QString& code, double grandTotal, double rate)
{
    // The rate must be above 0. For example, 108 at 1.35 gives "80.00" after the code.
    return code + QLatin1Char(' ') + QString::number(grandTotal / rate, 'f', 2);
}

QString foreignNote(const QString& code, double grandTotal, double rate)
{
    return QStringLiteral("Prices are entered in ") + code +
           QStringLiteral(". The books carry ") + RetailFmt::money(grandTotal) +
           QStringLiteral(" at ") + rateShown(rate) +
           QStringLiteral("; a payment at another rate books the exchange gain or loss.");
}

QString customerCurrency(const QVariant& currencyCode)
{
    const QString code = retail_customer::clean(currencyCode).toUpper();
    if (code.size() != 3 || code == QStringLiteral("NUL")) {
        return {};
    }
    return code;
}

} // namespace customer_block
