/*
 * Keeps the latest scale reading and turns the stream of readings into a weight that can be sold.
 * `publish` stores a reading and then signals it; `readForSale` sleeps on that signal and compares
 * successive readings in the selling unit until two agree. Weights are rounded to 4 decimals
 * before they are compared, tested or printed, so these steps agree on what counts as zero or
 * equal. Whether a business weighs at all is a separate lookup in its stored settings.
 */
#include "scale/scale_service.h"

#include "Local_db/local_db.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "platform/reset_value.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>

#include <qcorosignal.h>

#include <cmath>

namespace {

double toGrams(double w, ScaleUnit u)
{
    // Grams are the common step between any two units, so a new unit needs one factor here, plus
    // its name in `unitText` and its place in the list of `unitFromText`.
    switch (u) {
    case ScaleUnit::milligram:
        return w / 1000.0;
    case ScaleUnit::gram:
        return w;
    case ScaleUnit::kilogram:
        return w * 1000.0;
    case ScaleUnit::ounce:
        return w * 28.349523125;
    case ScaleUnit::pound:
        return w * 453.59237;
    case ScaleUnit::unknown:
        break;
    }
    return w;
}

double round4(double v)
{
    // For example 1.23456 becomes 12345.6, then 12346, then 1.2346; halves round away from zero.
    return std::round(v * 10000.0) / 10000.0;
}

} // namespace

ScaleService& ScaleService::instance()
{
    static ScaleService* service = new ScaleService; // lives for the process
    // The static initialiser runs once, so repeated calls of `instance` do not register the reset
    // hook again. It must come after `service`, which the hook uses.
    static const bool hooked = [] {
        platform::onReset([] { service->reset(); });
        return true;
    }();
    (void)hooked;
    return *service;
}

void ScaleService::reset()
{
    // No signal is sent here, so a `readForSale` in progress notices the lost connection at the
    // next reading or when its time runs out.
    m_connected = false;
    m_latest = ScaleReading{};
    m_latest.stability = ScaleStability::unknown;
    m_unit = ScaleUnit::kilogram;
}

void ScaleService::setConnected(bool connected)
{
    m_connected = connected;
}

double ScaleReading::quantityIn(ScaleUnit target) const
{
    if (unit == target || unit == ScaleUnit::unknown || target == ScaleUnit::unknown) {
        return round4(weight);
    }
    // 500 g asked in kg gives 500 / 1000 = 0.5; 2 lb asked in oz gives 907.18474 / 28.349523125 =
    // 32.
    return round4(toGrams(weight, unit) / toGrams(1.0, target));
}

bool ScaleReading::isSellable() const
{
    // Judged in the reading's own unit: a stable 0.00004 rounds to 0 and is refused.
    return stability == ScaleStability::stable && round4(weight) > 0;
}

std::optional<ScaleUnit> ScaleService::unitFromText(const QString& text)
{
    const QString t = text.trimmed().toLower();
    // The unknown unit is left out of the list because its name is empty, and an empty text would
    // otherwise match it. Trimming and lower case let " KG " match "kg".
    for (const ScaleUnit u : {ScaleUnit::milligram, ScaleUnit::gram, ScaleUnit::kilogram,
                              ScaleUnit::ounce, ScaleUnit::pound}) {
        if (t == unitText(u)) {
            return u;
        }
    }
    return std::nullopt;
}

void ScaleService::publish(const ScaleReading& reading)
{
    m_latest = reading;
    if (!m_latest.time.isValid()) {
        m_latest.time = QDateTime::currentDateTimeUtc();
    }
    // A copy, because a listener of `readingArrived` may publish again or reset the service, and
    // the listeners of `readings` must still get this reading.
    const ScaleReading sent = m_latest;
    emit readingArrived();
    emit readings(sent);
}

std::optional<double> ScaleService::inSellingUnit(const ScaleReading& r) const
{
    if (r.stability != ScaleStability::stable) {
        return std::nullopt;
    }
    // Tested after the conversion: a stable 20 mg is 0.00002 kg, which rounds to 0, so it has no
    // sellable weight in kilograms.
    const double w = r.quantityIn(m_unit);
    if (!qtyIsSellable(w)) {
        return std::nullopt;
    }
    return w;
}

QCoro::Task<std::optional<double>> ScaleService::readForSale()
{
    if (!m_connected) {
        co_return std::nullopt;
    }
    const QDeadlineTimer deadline(kSettleLimit);
    // The reading already on hand can be the first of the pair, so one more equal reading is
    // enough to finish.
    std::optional<double> previous = inSellingUnit(m_latest);
    while (!deadline.hasExpired()) {
        // Each wait gets what is left of the limit, so a stream of changing readings cannot
        // stretch the total beyond it.
        const auto left = std::chrono::milliseconds(deadline.remainingTime());
        const auto arrived = co_await qCoro(this, &ScaleService::readingArrived, left);
        if (!arrived || !m_connected) {
            break;
        }
        const std::optional<double> now = inSellingUnit(m_latest);
        // Exact comparison works since both values were rounded the same way. After 1.25, an
        // unstable reading, 1.25 and 1.25 the last two match; the unstable one cleared `previous`,
        // so the first 1.25 does not count.
        if (now && previous && *now == *previous) {
            co_return now;
        }
        previous = now;
    }
    co_return std::nullopt;
}

QString ScaleService::unitText(ScaleUnit unit)
{
    switch (unit) {
    case ScaleUnit::milligram:
        return QStringLiteral("mg");
    case ScaleUnit::gram:
        return QStringLiteral("g");
    case ScaleUnit::kilogram:
        return QStringLiteral("kg");
    case ScaleUnit::ounce:
        return QStringLiteral("oz");
    case ScaleUnit::pound:
        return QStringLiteral("lb");
    case ScaleUnit::unknown:
        break;
    }
    return QString();
}

bool ScaleService::qtyIsSellable(double quantity)
{
    return round4(quantity) > 0;
}

QString ScaleService::qtyToString(double quantity)
{
    QString text = QString::number(round4(quantity), 'f', 4);
    // Stops at the point, so whole tens survive: 10 goes "10.0000", "10.", "10", and 1.5 goes
    // "1.5000", "1.5".
    while (text.contains(QLatin1Char('.')) && (text.endsWith(QLatin1Char('0')))) {
        text.chop(1);
    }
    if (text.endsWith(QLatin1Char('.'))) {
        text.chop(1);
    }
    return text;
}

QCoro::Task<bool> ScaleService::isEnabledForBusiness()
{
    const std::optional<qint64> business = platform::preferences().getInt(QStringLiteral("bid"));
    // Without a usable business id the database is not asked.
    if (!business || *business < 1) {
        co_return false;
    }
    LocalDB db;
    const QVariantList args{*business};
    const DbResult<DbRows> rows = co_await db.getDataTable(
        QStringLiteral("SELECT pos_settings FROM business WHERE id = ? LIMIT 1"), args);
    if (rows.failed) {
        qWarning().noquote() << QStringLiteral(
                                    "[SCALE] enable_weighing_scale lookup failed, weighing off: ") +
                                    rows.error;
        co_return false;
    }
    if (rows.value.isEmpty()) {
        co_return false;
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(
        rows.value.first().value(QStringLiteral("pos_settings")).toString().toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        co_return false;
    }
    // The flag may be stored as text, boolean or number: " TRUE ", true and 1 all switch weighing
    // on, while false, 0, null or a missing member leave it off.
    const QJsonValue flag = doc.object().value(QStringLiteral("enable_weighing_scale"));
    const QString text = flag.isString()   ? flag.toString().trimmed().toLower()
                         : flag.isBool()   ? (flag.toBool() ? QStringLiteral("true") : QString())
                         : flag.isDouble() ? QString::number(flag.toDouble())
                                           : QString();
    co_return text == QLatin1String("1") || text == QLatin1String("true");
}
