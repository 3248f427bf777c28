#pragma once

#include <QJsonArray>
#include <QJsonObject>

namespace books {

// The demo business's loyalty programme, so the register's points column and the redeem dialog
// have something to show: a point is worth 0.05, and one regular customer holds 120 points.
inline constexpr int kDemoLoyaltyCustomerId = 9120;
inline constexpr double kDemoPointValue = 0.05;
inline constexpr int kDemoLoyaltyPoints = 120;

// Sets the value of a point on the business object the sync paths send (`business-details`).
void addDemoLoyaltyBusiness(QJsonObject& business);
// Gives the customer with the fixed id 120 points, adding the customer when the list lacks it
// (`contact-json` rows).
void addDemoLoyaltyCustomer(QJsonArray& contacts);

} // namespace books
