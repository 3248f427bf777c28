#pragma once

#include "retail/sales/place_of_supply.h"

#include <QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

#include <memory>
#include <optional>

// The tax a category carries in a region: a rate and its percent, or no rate (nothing charged).
struct DestinationTaxCell {
    std::optional<qint64> rateId;
    double percent = 0;
    bool operator==(const DestinationTaxCell&) const = default;
};

// A document line as the planners hand it in.
struct DestinationTaxLine {
    std::optional<qint64> productId;
    qint64 serial = 0;
    std::optional<qint64> taxId;
};

// The new tax of the line with that serial; no rate id means no tax.
struct DestinationTaxChange {
    double percent = 0;
    std::optional<qint64> rateId;
    qint64 serial = 0;
    bool operator==(const DestinationTaxChange&) const = default;
};

struct PlaceOfSupplyPlan {
    PlaceOfSupply place;
    QList<DestinationTaxChange> changes;
};

// The business's tax mode and destination-tax matrix (category × region → rate), loaded from
// the books backend and kept in the local tables for offline use. Everything it holds belongs to
// the business it was loaded for: a use under another business starts afresh.
class DestinationTax {
public:
    static DestinationTax& instance();

    // Does nothing when loaded; else the backend, then the local copy. Overlapping loads share one.
    QCoro::Task<void> load();
    // Forgets the mode, matrix, percents and home region (not the books country).
    void invalidate();

    bool isDestinationBased() const { return m_mode == QLatin1String("destination"); }
    bool isLoaded() const { return m_loaded; }
    QString mode() const { return m_mode; }
    QString booksCountry() const { return m_booksCountry; }
    std::optional<qint64> defaultCategoryId() const { return m_defaultCategoryId; }
    const QMap<qint64, QMap<QString, std::optional<qint64>>>& matrix() const { return m_matrix; }

    QCoro::Task<std::optional<QString>> homeRegion();
    std::optional<DestinationTaxCell>
    cellFor(const QString& regionCode,
            std::optional<qint64> productCategoryId = std::nullopt) const;
    // Each product's tax category (none when it has none); empty in "local" mode.
    QCoro::Task<QHash<qint64, std::optional<qint64>>> categoriesFor(QList<qint64> productIds);

    static std::optional<QString> normaliseRegion(const std::optional<QString>& state,
                                                  const std::optional<QString>& country,
                                                  const QString& booksCountry);

    // How long the `destination-tax` request may take.
    static constexpr int kFetchTimeoutMs = 12000;

private:
    DestinationTax() = default;
    QCoro::Task<void> runLoad();
    QCoro::Task<bool> loadFromServer(qint64 bid);
    QCoro::Task<bool> loadFromLocal(qint64 bid);
    QCoro::Task<bool> localPass(qint64 bid);
    QCoro::Task<bool> repairMatrixFromServer(qint64 bid);
    QCoro::Task<bool> persistMatrix(qint64 bid, QJsonObject payload);
    void fillMatrix(const QJsonValue& rules);
    // Forgets everything when the signed-in business is not the one the state was filled for.
    void followBusiness();

    QString m_booksCountry = QStringLiteral("CA");
    QString m_mode = QStringLiteral("local");
    bool m_loaded = false;
    QMap<qint64, QMap<QString, std::optional<qint64>>> m_matrix;
    QHash<qint64, double> m_ratePercents;
    std::optional<qint64> m_defaultCategoryId;
    bool m_repairTried = false;
    std::optional<QString> m_homeRegionCode;
    bool m_homeLooked = false;
    std::optional<qint64> m_filledFor; // the business the state belongs to
    struct Flight;
    std::shared_ptr<Flight> m_flight;
};
