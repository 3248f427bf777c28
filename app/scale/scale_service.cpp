#include "scale/scale_service.h"

#include "platform/platform_services.h"
#include "platform/reset_value.h"

#include <QDeadlineTimer>

#include <qcorosignal.h>

#include <cmath>

namespace {

double toGrams(double w, ScaleUnit u)
{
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
    return std::round(v * 10000.0) / 10000.0;
}

} // namespace

ScaleService& ScaleService::instance()
{
    static ScaleService* service = new ScaleService; // lives for the process
    static const bool hooked = [] {
        platform::onReset([] { service->reset(); });
        return true;
    }();
    (void)hooked;
    return *service;
}

void ScaleService::reset()
{
    m_connected = false;
    m_latest = ScaleReading{};
    m_latest.stability = ScaleStability::unknown;
    m_unit = ScaleUnit::kilogram;
}

void ScaleService::setConnected(bool connected)
{
    m_connected = connected;
}

void ScaleService::publish(const ScaleReading& reading)
{
    m_latest = reading;
    emit readingArrived();
}

std::optional<double> ScaleService::inSellingUnit(const ScaleReading& r) const
{
    if (r.stability != ScaleStability::stable) {
        return std::nullopt;
    }
    double w = r.weight;
    if (r.unit != m_unit && r.unit != ScaleUnit::unknown && m_unit != ScaleUnit::unknown) {
        w = round4(toGrams(r.weight, r.unit) / toGrams(1.0, m_unit));
    }
    if (!qtyIsSellable(w)) {
        return std::nullopt;
    }
    return round4(w);
}

QCoro::Task<std::optional<double>> ScaleService::readForSale()
{
    if (!m_connected) {
        co_return std::nullopt;
    }
    const QDeadlineTimer deadline(kSettleLimit);
    std::optional<double> previous = inSellingUnit(m_latest);
    while (!deadline.hasExpired()) {
        const auto left = std::chrono::milliseconds(deadline.remainingTime());
        const auto arrived = co_await qCoro(this, &ScaleService::readingArrived, left);
        if (!arrived || !m_connected) {
            break;
        }
        const std::optional<double> now = inSellingUnit(m_latest);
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
    while (text.contains(QLatin1Char('.')) && (text.endsWith(QLatin1Char('0')))) {
        text.chop(1);
    }
    if (text.endsWith(QLatin1Char('.'))) {
        text.chop(1);
    }
    return text;
}
