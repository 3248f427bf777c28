/*
 * Keeps one business's lot, expiry and warranty settings in memory and works out when a warranty
 * ends. load() fetches the settings and then the warranties, stores them and emits changed(). The
 * getters go through followBusiness(), so a change of signed-in business drops the old values
 * before they can be read, and the defaults show until the next load(). The warranty helpers are
 * static and use only their arguments.
 */
#include "retail/services/retail_trace.h"

#include "platform/platform_services.h"
#include "retail/services/books_session.h"
#include "retail/services/retail_api.h"
#include "retail/services/tax_values.h"

#include <QDebug>

RetailTrace& RetailTrace::instance()
{
    // Never deleted, so the pointer captured by the reset callback stays valid; the initialiser
    // runs once, which registers the callback once.
    static RetailTrace* trace = [] {
        auto* t = new RetailTrace();
        platform::onReset([t] { t->reset(); });
        return t;
    }();
    return *trace;
}

void RetailTrace::reset()
{
    m_loaded = false;
    m_lotNumbersOn = false;
    m_productExpiryOn = false;
    m_expiryType = QStringLiteral("add_expiry");
    m_onProductExpiry = QStringLiteral("keep_selling");
    m_warranties = QJsonArray();
    m_filledFor.reset();
}

void RetailTrace::followBusiness()
{
    const std::optional<qint64> bid = BooksSession::businessId();
    // Compares optionals, so going from an id to none also counts as a change. m_filledFor is set
    // after reset(), which empties it.
    if (m_filledFor != bid) {
        reset();
        m_filledFor = bid;
    }
}

QCoro::Task<void> RetailTrace::load()
{
    followBusiness();
    if (m_loaded || m_loading) {
        co_return;
    }
    m_loading = true;
    // Copied before the awaits, since a getter called meanwhile may move m_filledFor on to another
    // business.
    const std::optional<qint64> bid = m_filledFor;
    const RetailResult<QJsonObject> settings = co_await RetailApi::instance().lotSettings();
    const RetailResult<QJsonArray> warranties = co_await RetailApi::instance().warranties();
    m_loading = false;
    if (BooksSession::businessId() != bid) {
        co_return; // read for a business that is no longer signed in
    }
    if (settings.ok() && settings.data()) {
        const QJsonObject s = *settings.data();
        // A missing value gives no text and so counts as off, as does anything but "1".
        const auto isOne = [&s](const char* key) {
            return taxvalues::textOf(s.value(QLatin1String(key))) == QLatin1String("1");
        };
        m_lotNumbersOn = isOne("enable_lot_number");
        m_productExpiryOn = isOne("enable_product_expiry");
        m_expiryType = taxvalues::textOf(s.value(QStringLiteral("expiry_type")))
                           .value_or(QStringLiteral("add_expiry"));
        m_onProductExpiry = taxvalues::textOf(s.value(QStringLiteral("on_product_expiry")))
                                .value_or(QStringLiteral("keep_selling"));
    } else if (!settings.ok()) {
        qDebug().noquote() << QStringLiteral("[RETAIL_TRACE] settings load failed: ") +
                                  settings.msg().value_or(QString());
    }
    if (warranties.ok()) {
        m_warranties = QJsonArray();
        for (const QJsonValue& w : warranties.data().value_or(QJsonArray())) {
            if (w.isObject()) {
                m_warranties.append(w);
            }
        }
    } else {
        qDebug().noquote() << QStringLiteral("[RETAIL_TRACE] warranties load failed: ") +
                                  warranties.msg().value_or(QString());
    }
    m_loaded = true;
    emit changed();
}

bool RetailTrace::loaded()
{
    followBusiness();
    return m_loaded;
}

bool RetailTrace::lotNumbersOn()
{
    followBusiness();
    return m_lotNumbersOn;
}

bool RetailTrace::productExpiryOn()
{
    followBusiness();
    return m_productExpiryOn;
}

QString RetailTrace::expiryType()
{
    followBusiness();
    return m_expiryType;
}

QString RetailTrace::onProductExpiry()
{
    followBusiness();
    return m_onProductExpiry;
}

QJsonArray RetailTrace::warranties()
{
    followBusiness();
    return m_warranties;
}

bool RetailTrace::stopSellingExpired()
{
    return onProductExpiry() == QLatin1String("stop_selling");
}

QString RetailTrace::warrantyDuration(const QJsonObject& warranty)
{
    return taxvalues::textOf(warranty.value(QStringLiteral("duration"))).value_or(QString()) +
           QLatin1Char(' ') +
           taxvalues::textOf(warranty.value(QStringLiteral("duration_type"))).value_or(QString());
}

QDateTime RetailTrace::warrantyEnd(const QJsonObject& warranty, const QDateTime& start)
{
    // A duration without a readable number counts as 0, and a missing unit as years.
    const qint64 count = taxvalues::idOf(warranty.value(QStringLiteral("duration"))).value_or(0);
    const QString unit = taxvalues::textOf(warranty.value(QStringLiteral("duration_type")))
                             .value_or(QStringLiteral("years"));
    if (unit == QLatin1String("days")) {
        // Days are added as elapsed seconds (30 gives 2,592,000) and return here, without the cut
        // to midnight below.
        return start.addSecs(count * 24 * 3600);
    }
    const QDate from = start.date();
    int year = from.year();
    qint64 month = from.month();
    if (unit == QLatin1String("months")) {
        month += count;
    } else {
        year += int(count);
    }
    // Normalise the month, then let a day the month lacks roll into the next month.
    year += int((month - 1) / 12);
    // November plus 3 gives 14: one year is carried and (14 - 1) % 12 + 1 is 2, February.
    month = (month - 1) % 12 + 1;
    // C++ division truncates toward zero, so a negative count can leave 0 here: January minus 1
    // becomes month 12 of the year before.
    if (month < 1) {
        month += 12;
        --year;
    }
    const QDate first(year, int(month), 1);
    // 31 January 2023 plus 1 month starts from 1 February and adds 30 days, giving 3 March.
    // Building 31 February directly would give an invalid date.
    const QDate end = first.addDays(from.day() - 1);
    QDateTime out = start;
    out.setDate(end);
    out.setTime(QTime(0, 0));
    return out;
}
