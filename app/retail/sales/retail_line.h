#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QMap>
#include <QString>

#include <optional>

// One line of the live sales document, read from the register's cart.
struct RetailLine {
    qint64 serial = -1;
    QString name;
    QString variationName;
    std::optional<qint64> variationId;
    std::optional<qint64> productId;
    std::optional<qint64> classId;
    double quantity = 0;
    bool weighed = false;
    double unitPrice = 0;
    double netUnitPrice = 0;
    double taxPercent = 0;
    std::optional<qint64> taxId;
    std::optional<qint64> lineLocationId;
    QString taxName;
    bool taxNameMissing = false;
    bool taxInclusive = false;
    double lineTotal = 0;
};

// The unit price of a legacy line map after its line discount, plus its modifier prices (the
// discount never touches the modifiers).
double retailNetUnitPrice(double unitPrice, const QJsonObject& lineMap);

// The new pricing of one line when amounts switch between including and excluding tax.
struct LineRate {
    bool inclusive = false;
    double unitPrice = 0;
    std::optional<QString> discountType;
    std::optional<QString> discountAmount;
};

// Whether a company's document amounts include tax, and the re-pricing of lines when it changes.
class AmountsIncludeTax {
public:
    static bool companyDefault();
    static QCoro::Task<void> rememberDefault(bool on);
    // a / b × 100 clamped to 0..100; 0 when b is not above 0.
    static double percentOf(double a, double b);
    static double _four(double x);
    static QString _key(qint64 bid);
};
