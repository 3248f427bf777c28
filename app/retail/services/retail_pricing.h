#pragma once

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

// What a customer's group changes in the prices they pay: a percentage of the standard price, or
// a price list of tax-inclusive prices.
struct RetailPriceRule {
    QString name;
    double percent = 0;
    std::optional<qint64> priceGroupId;
    bool operator==(const RetailPriceRule&) const = default;

    // "Trade · price list", "Trade · -10%", "VIP · +2.50%".
    QString label() const;
    // Neither a percentage nor a price list.
    bool isEmpty() const;
};

// Customer-group pricing from the local tables. What it remembers belongs to the business it was
// read for: a use under another business reads afresh.
class RetailPricing {
public:
    static RetailPricing& instance();

    // The rule of the contact, or none (none for no contact, the walk-in customer passes none).
    QCoro::Task<std::optional<RetailPriceRule>> ruleForCustomer(std::optional<QString> contactId);
    // Variation id → the price list's tax-inclusive price, for those that have one above 0.
    QCoro::Task<QHash<qint64, double>> groupPrices(qint64 priceGroupId, QList<qint64> variationIds);
    void invalidate();

private:
    RetailPricing() = default;
    struct GroupRule {
        QString name;
        QString calculationType;
        double amount = 0;
        std::optional<qint64> priceGroupId;
    };
    QCoro::Task<std::optional<QHash<qint64, GroupRule>>> readRules();
    void followBusiness();

    std::optional<QHash<qint64, GroupRule>> m_rules;
    QHash<QString, std::optional<qint64>> m_contactGroups;
    std::optional<qint64> m_filledFor;
};
