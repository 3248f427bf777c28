/*
 * Writes the loyalty demo values into JSON that the caller already holds, changing the business
 * object and the contact list in place. The point value and the customer's balance come from the
 * constants in the header, so together they make 120 x 0.05 = 6.00 to redeem.
 */
#include "books_backend/books_demo_loyalty.h"

namespace books {

void addDemoLoyaltyBusiness(QJsonObject& business)
{
    business.insert(QStringLiteral("rp_name"), QStringLiteral("Café points"));
    business.insert(QStringLiteral("redeem_amount_per_unit_rp"), kDemoPointValue);
}

// Stops at the first row with the fixed id and changes only its total_rp, overwriting any earlier
// balance. A second call therefore finds the row again and adds no duplicate.
void addDemoLoyaltyCustomer(QJsonArray& contacts)
{
    for (qsizetype i = 0; i < contacts.size(); ++i) {
        QJsonObject row = contacts.at(i).toObject();
        if (row.value(QStringLiteral("id")).toInt() == kDemoLoyaltyCustomerId) {
            row.insert(QStringLiteral("total_rp"), kDemoLoyaltyPoints);
            // toObject gave a copy, so the changed row has to be written back into the array.
            contacts.replace(i, row);
            return;
        }
    }
    contacts.append(QJsonObject{{QStringLiteral("id"), kDemoLoyaltyCustomerId},
                                {QStringLiteral("business_id"), 1},
                                {QStringLiteral("type"), QStringLiteral("customer")},
                                {QStringLiteral("contact_id"), QStringLiteral("CO9120")},
                                {QStringLiteral("name"), QStringLiteral("Noor Haddad")},
                                {QStringLiteral("first_name"), QStringLiteral("Noor")},
                                {QStringLiteral("last_name"), QStringLiteral("Haddad")},
                                {QStringLiteral("mobile"), QStringLiteral("604-555-0120")},
                                {QStringLiteral("total_rp"), kDemoLoyaltyPoints}});
}

} // namespace books
