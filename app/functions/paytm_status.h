#pragma once

#include <QPointer>
#include <QTimer>

// The status poll of a Paytm QR sale while one runs (set by the Paytm sale); the register reset
// stops it.
namespace paytm {
QPointer<QTimer>& paytmStatusTimer();
} // namespace paytm
