#pragma once

#include <QCoroTask>
#include <QString>

// The business's display name without a network call: the `business_name` preference, else the
// local `business` row of the signed-in business, else the current location's name. Empty when
// none is known or the database cannot be read.
QCoro::Task<QString> localBusinessName();
