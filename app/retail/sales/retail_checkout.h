#pragma once

#include <QCoroTask>

#include <optional>

// The open sales documents over the register's cart. Only the default sales tax lookup lives
// here so far.
class RetailCheckout {
public:
    struct DefaultTax {
        std::optional<qint64> id;
        double pct = 0;
    };

    static RetailCheckout& instance();

    // The business's default sales tax rate from the local tables (`business.default_sales_tax`
    // joined to `tax_rates`); (none, 0) when there is none or the read fails.
    QCoro::Task<DefaultTax> defaultSalesTax();

private:
    RetailCheckout() = default;
};
