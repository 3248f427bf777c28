#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>

#include <chrono>
#include <optional>

enum class ScaleStability { unknown, stable, unstable, stableZero, overload, underZero };
enum class ScaleUnit { milligram, gram, kilogram, ounce, pound, unknown };

// One reading of the till's scale: its value (`weight`), unit, stability, when it came and the
// raw text of its frame.
struct ScaleReading {
    double weight = 0;
    ScaleUnit unit = ScaleUnit::kilogram;
    ScaleStability stability = ScaleStability::unknown;
    QDateTime time;
    QString raw;

    // The value in `target` (1 lb = 0.45359237 kg, 1 oz = 1/16 lb, 1 kg = 1000 g = 1000000 mg),
    // rounded to 4 decimals; a reading or target of unknown unit keeps the value as it is.
    double quantityIn(ScaleUnit target) const;
    // Stable and above 0 once rounded to 4 decimals.
    bool isSellable() const;
};

// The till's one scale. No scale driver is attached yet: the service is disconnected until a
// reading source connects it and publishes readings through `publish`.
class ScaleService : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kSettleLimit{3'000};

    static ScaleService& instance();

    // Whether the active business (the preference `bid`) has the weighing scale switched on in
    // its `pos_settings`; false without a business, a row or on any failure.
    static QCoro::Task<bool> isEnabledForBusiness();

    bool isConnected() const { return m_connected; }
    void setConnected(bool connected);
    const ScaleReading& latest() const { return m_latest; }
    // The unit readings are sold in: kilogram unless the scale settings say otherwise.
    ScaleUnit sellingUnit() const { return m_unit; }
    void setSellingUnit(ScaleUnit unit) { m_unit = unit; }
    // The settings' stored form ("mg", "g", "kg", "oz", "lb", any case); none for other text.
    static std::optional<ScaleUnit> unitFromText(const QString& text);

    // A new reading from the scale: kept as the latest and sent to every listener of
    // `readings`.
    void publish(const ScaleReading& reading);

    // A settled weight in the selling unit: two consecutive stable, sellable and equal readings
    // (the latest counts as the first), waited for at most 3 s. None when the scale is not
    // connected or nothing settles.
    QCoro::Task<std::optional<double>> readForSale();

    // The short name of a unit: "mg", "g", "kg", "oz", "lb"; empty for unknown.
    static QString unitText(ScaleUnit unit);
    // Rounded to 4 decimals and above 0.
    static bool qtyIsSellable(double quantity);
    // A quantity as text with at most 4 decimals, no trailing zeros.
    static QString qtyToString(double quantity);

    // Back to a disconnected scale with no reading (between tests).
    void reset();

signals:
    void readingArrived();
    // Every reading of the connected scale, as it comes.
    void readings(const ScaleReading& reading);

private:
    ScaleService() = default;
    std::optional<double> inSellingUnit(const ScaleReading& r) const;

    bool m_connected = false;
    ScaleReading m_latest;
    ScaleUnit m_unit = ScaleUnit::kilogram;
};
