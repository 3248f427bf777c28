#pragma once

#include <QJsonArray>

namespace books {

// A demo customer without a mobile number: a Paytm link cannot be sent to her.
inline constexpr int kDemoNoMobileCustomerId = 9121;
void addDemoNoMobileCustomer(QJsonArray& contacts);

} // namespace books
