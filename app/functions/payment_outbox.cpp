#include "functions/payment_outbox.h"

#include "platform/platform_services.h"

#include <QDebug>

bool PaymentOutbox::splitInProgress = false;

namespace {
const bool kOutboxResetHook = [] {
    platform::onReset([] { PaymentOutbox::splitInProgress = false; });
    return true;
}();
} // namespace

QCoro::Task<void> PaymentOutbox::recoverPending()
{
    if (splitInProgress) {
        qInfo().noquote() << QStringLiteral("[PAY_OUTBOX] recovery suspended (split in progress)");
    }
    // No outbox rows are written yet, so there is nothing to replay.
    co_return;
}
