#pragma once

#include "cart/models/cart_state.h"
#include "database_helper/db_result.h"
#include "utils/ordered_json.h"

#include <QCoroTask>
#include <QHash>
#include <QString>

#include <memory>
#include <optional>

class LocalDB;

// The sale lines and tax ids of the backend `sell` request; callers send them unchanged.
struct SellPayload {
    OrderedJson products = OrderedJson::array(); // one sale line per cart line, in cart order
    QString taxRateIds; // each line's tax id, or null for an untaxed line, joined by ","
};

// Turns the canonical cart into sale lines. Unit prices go out exclusive of tax; a cart price
// that matches the catalogue figure (default price, customer group, category discount) to 4
// decimals is replaced by that figure's full precision, any other is sent as it stands. Every
// lookup is guarded: a failed one is logged and the line falls back to the cart's figures.
class SellPayloadBuilder {
public:
    // Reads through `localDB` (a new facade when none is given).
    explicit SellPayloadBuilder(std::shared_ptr<LocalDB> localDB = nullptr);
    ~SellPayloadBuilder();

    QCoro::Task<SellPayload> build(CartState state);

    // The customer group's price change.
    struct GroupAdjustment {
        double amount = 0;
        bool isPercentage = false;
    };

private:
    QCoro::Task<QHash<qint64, DbRow>> loadProductMeta(QList<CartLine> lines, qint64 businessId);
    QCoro::Task<std::optional<GroupAdjustment>> loadCustomerGroupAdjustment(qint64 businessId,
                                                                            QString customerId);
    QCoro::Task<OrderedJson> buildLine(CartLine line, qint64 businessId,
                                       std::optional<DbRow> meta,
                                       std::optional<GroupAdjustment> adjustment);
    QCoro::Task<double> applyCategoryDiscount(qint64 variationId, qint64 businessId, double price);

    std::shared_ptr<LocalDB> m_db;
};
