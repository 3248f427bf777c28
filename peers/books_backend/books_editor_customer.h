#pragma once

#include <QJsonArray>
#include <QJsonObject>

namespace books {

// A demo customer billed in US dollars (a company in Seattle): picking her on a sales document
// bills it in USD at the day's rate.
inline constexpr int kDemoUsdCustomerId = 9178;
void addDemoUsdCustomer(QJsonArray& contacts);

// A contact as GET `contactapi/<id>` answers it: `currency_code` is always there, null for a
// customer billed in the home currency.
QJsonObject contactWithCurrency(QJsonObject contact);

} // namespace books
