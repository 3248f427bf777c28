#pragma once

#include "functions/payment_functions.h"

struct SellPayload;

// Paying an order that was resumed from a hold: the held sale on the books backend is updated
// (PUT sell/<resumed_order_id>) instead of a second sale being made; offline, the queued copy
// names that sale so the uploader updates it too. Once the payment is durable the order's held
// rows go, so neither the held-order lists nor the hold upload bring it back.
class ResumedOrderPayment {
public:
    // Makes PaySellClass::createSell take this road for a resumed order.
    static void install();

    static QCoro::Task<SellResult> pay(SellArgs args, SellPayload payload);

    // {"sells": [sale]} of the payment; none when the amount or change text is not a number.
    static std::optional<OrderedJson> buildPaymentRecord(const PreferenceStore& prefs,
                                                         const SellArgs& args,
                                                         const SellPayload& payload,
                                                         std::optional<qint64> serviceId,
                                                         const CardReading& card);
    // The hold summary sent with the paid order's hold record.
    static OrderedJson onlineHoldJson(const PreferenceStore& prefs, const OrderedJson& products,
                                      double cartTotal);
};
