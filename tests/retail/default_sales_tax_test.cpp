// The open document's default sales tax, read from the local tables.
#include "Local_db/local_db.h"
#include "harness.h"
#include "retail/sales/retail_checkout.h"

#include <gtest/gtest.h>

namespace {

void run(const QString& sql)
{
    // A new LocalDB object is made for each statement, yet the rows are there for the checkout to
    // read, so the data lives outside the object.
    LocalDB db;
    const auto r = kbtest::wait(db.updateTable(sql));
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
}

TEST(DefaultSalesTax, TheBusinessRateJoinedToItsPercent)
{
    RetailCheckout& checkout = RetailCheckout::instance();
    RetailCheckout::DefaultTax none = kbtest::wait(checkout.defaultSalesTax());
    EXPECT_FALSE(none.id.has_value());
    EXPECT_EQ(none.pct, 0);

    // The amount is stored as the text '13' and must come back as the number 13;
    // business.default_sales_tax holds the rate's id, 4.
    run(QStringLiteral("INSERT INTO tax_rates (id, name, amount) VALUES (4, 'HST ON', '13')"));
    run(QStringLiteral("INSERT INTO business (id, name, default_sales_tax) VALUES (1, 'Cafe', 4)"));
    const RetailCheckout::DefaultTax hst = kbtest::wait(checkout.defaultSalesTax());
    EXPECT_EQ(hst.id, 4);
    EXPECT_EQ(hst.pct, 13);

    // A default that names no rate is no default.
    run(QStringLiteral("UPDATE business SET default_sales_tax = 9"));
    EXPECT_FALSE(kbtest::wait(checkout.defaultSalesTax()).id.has_value());

    // With the table gone the query itself fails. The result must look the same as having no
    // default, and the log line tells the two apart.
    run(QStringLiteral("DROP TABLE tax_rates"));
    const RetailCheckout::DefaultTax failed = kbtest::wait(checkout.defaultSalesTax());
    EXPECT_FALSE(failed.id.has_value());
    EXPECT_EQ(failed.pct, 0);
    EXPECT_TRUE(kbtest::loggedContaining(QStringLiteral("[RETAIL] default sales tax lookup failed: ")));
}

} // namespace
