#pragma once

#include "functions/cart_write_queue.h"
#include "utils/ordered_json.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

// What CartManager::addOrUpdate decided.
struct CartAddResult {
    bool isNewRow = false; // a new line was opened
    qint64 serial = 0;     // the line that received the product
    // The cart was cleared before the call finished writing; the caller must not save the line.
    bool dropped = false;
    QString error; // why the call failed; empty on success
    // With `deferFlush`: the writes of `products`, `total` and `last_cart_serial_number`, set
    // but not yet on disk; the caller awaits them with its own writes (one flush for all).
    std::shared_ptr<std::vector<QCoro::Task<bool>>> pendingWrites;
    bool ok() const { return error.isEmpty() && !dropped; }
};

// The one place that hands out line serial numbers and decides whether an add merges into a
// line already in the cart or opens a new one. Calls run one at a time, in order.
class CartManager {
public:
    static CartManager& instance();

    // `line` is the legacy line map of the product (product_sr_no 0). `opensModifierSheet`: the
    // caller opens the modifier sheet after the add; `quickServiceMode`: the quick-service layout
    // is active; `source` names the caller in the error log; `unitPrice` is the line's base unit
    // price. With `alwaysNew` the add never merges. With `guardGeneration` taken before a clear,
    // nothing is written. With `deferFlush` the call returns once its keys are set, leaving
    // their writes in `pendingWrites` (a caller that saves the cart next shares the flush).
    QCoro::Task<CartAddResult> addOrUpdate(bool opensModifierSheet, bool quickServiceMode,
                                           OrderedJson line, QString productName, QString source,
                                           double unitPrice, bool alwaysNew = false,
                                           std::optional<qint64> guardGeneration = std::nullopt,
                                           bool deferFlush = false);

    // The last serial this manager handed out; it only grows, also across clears.
    qint64 lastIssuedSerial() const { return m_lastIssuedSerial; }
    // Start-up: no serial at or below one already in use is handed out.
    void raiseLastIssuedSerial(qint64 atLeast);

    // "modifier|note|discount type|discount amount|return mark": equal for lines that may merge.
    static QString customizationSignature(const OrderedJson& line);

private:
    CartManager() = default;
    QCoro::Task<CartAddResult> doAddOrUpdate(bool opensModifierSheet, bool quickServiceMode,
                                             OrderedJson line, QString productName,
                                             double unitPrice, bool alwaysNew,
                                             std::optional<qint64> guardGeneration,
                                             bool deferFlush);
    qint64 nextSerial(const OrderedJson& list) const;
    void reset();

    CartWriteQueue m_queue;
    qint64 m_lastIssuedSerial = 0;
};
