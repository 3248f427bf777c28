#pragma once

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

class QJsonValue;

// How a rate is classified for the tax return.
enum class TaxClassification { standard, zeroRated, exempt, unknown };

namespace TaxClassifications {
// The classification of a backend value: the named forms, else by the percent.
TaxClassification parse(const QJsonValue& value, double percent);
} // namespace TaxClassifications

// One rate or group of the business.
struct TaxRateInfo {
    qint64 id = 0;
    QString name;
    double percent = 0;
    bool isGroup = false;
    TaxClassification classification = TaxClassification::unknown;
    QList<TaxRateInfo> members; // a group's member rates, in the order listed
};

// One member rate of a tax, as the planners and the federal-part rule pass it.
struct TaxMember {
    qint64 id = 0;
    QString name;
    double percent = 0;
    bool operator==(const TaxMember&) const = default;
};

// The tax a federal-part question is asked about.
struct TaxSubject {
    qint64 id = 0;
    bool isGroup = false;
    QString name;
    double percent = 0;
};

enum class TaxModel { hst, gstQst, gstPst, gstOnly, unknown };

// How sales tax is built in a Canadian province or territory.
struct TaxRegion {
    QString code;
    TaxModel model = TaxModel::unknown;
    double federalPercent = 0;

    static TaxRegion resolve(const QString& country, const QString& province);
    // The tax that replaces `tax` for a buyer who pays only the federal part, or none when
    // nothing changes. A negative id means: no tax rate.
    std::optional<TaxMember> federalHalfOf(const QList<TaxMember>& members,
                                           const TaxSubject& tax) const;
};

// The business's tax rates and groups by id, from the books backend with the local tables as
// fallback. Loads that overlap share one.
class TaxCatalog {
public:
    static TaxCatalog& instance();

    QCoro::Task<void> load(bool force = false);

    const QHash<qint64, TaxRateInfo>& rates() const { return m_rates; }
    bool loaded() const { return m_loaded; }
    std::optional<qint64> businessId() const { return m_businessId; }

    // Empty and not loaded.
    void reset();

private:
    TaxCatalog() = default;
    QCoro::Task<void> runLoad(bool force);

    QHash<qint64, TaxRateInfo> m_rates;
    bool m_loaded = false;
    std::optional<qint64> m_businessId;
    struct Flight;
    std::shared_ptr<Flight> m_flight;
};
