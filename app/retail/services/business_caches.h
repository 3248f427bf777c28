#pragma once

#include <QCoroTask>

// Forgets what the tax, pricing, currency, pay-method, warehouse, lot, payment-account and
// classic-menu preference services hold for the signed-in business, so nothing of it reaches the
// next company (a sign-out step).
QCoro::Task<void> forgetBusinessCaches();
