#pragma once

#include "utils/ordered_json.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class LocalDB;

// A found hold payload, nothing (not found), or the failure that ended the search.
struct HoldLoad {
    std::optional<OrderedJson> payload;
    std::optional<QString> error;
};

// What the catalogue adds to a restored line.
struct EnrichedProduct {
    QString variationName;
    double productTax = 0;
    QString taxType = QStringLiteral("exclusive");
};

// Resumes a held order: finds its stored summary (this till's `hold_sales_local` first, then the
// books backend's hold records), brings it into one shape, and rebuilds the register's cart and
// order keys from it, marking the order as resumed so that paying or holding it again updates
// the same held sale.
//
// The held-order entry is the map a held-order list hands over for the chosen order; read are
// `local_invoice_no` (the hold's `flutter_invoice_no`), `invoice_no`, `order_id` and `is_offline`.
class HoldResumeService {
public:
    static inline const QString kLoadFailedText =
        QStringLiteral("Unable to load hold details for resume");

    explicit HoldResumeService(std::shared_ptr<LocalDB> db);

    // None when the cart and the order keys hold the order; otherwise why not. A failure after
    // the restore began writing leaves no resumed order behind (identity emptied, cart cleared).
    QCoro::Task<std::optional<QString>> resumeOrder(QPointer<QWidget> context, OrderedJson entry);

    // ---- finding the hold ----
    QCoro::Task<HoldLoad> loadHoldPayload(OrderedJson entry);
    QCoro::Task<HoldLoad> loadLocalHoldPayload(OrderedJson entry);
    QCoro::Task<HoldLoad> loadRemoteHoldPayload(OrderedJson entry);
    // The backend rows that claim the order, best first.
    static QList<OrderedJson> rankCandidates(QList<OrderedJson> rows, const OrderedJson& entry);
    static int candidateScore(const OrderedJson& row, const OrderedJson& entry);

    // ---- normalising ----
    // The normalised payload, or the error when `products` or `payments` is not a list of objects.
    static HoldLoad normalizeHoldPayload(const OrderedJson& payload);
    static OrderedJson normalizeProduct(const OrderedJson& product);
    static qint64 numericOrZero(const QString& text);

    // ---- restoring ----
    QCoro::Task<std::optional<QString>> restoreHoldToCart(QPointer<QWidget> context,
                                                          OrderedJson payload, OrderedJson normalised,
                                                          OrderedJson entry);
    QCoro::Task<EnrichedProduct> enrichProduct(OrderedJson product);
    // The legacy cart's line map of normalised product `n` (counting from 1).
    static OrderedJson legacyProductMap(const OrderedJson& product, qint64 n,
                                        const EnrichedProduct& enriched);
    // "1.5, ,2" → "1.50,,2.00"; items that are not numbers stay, trimmed.
    static QString formatCsvDecimals(const QString& text);
    static qint64 currentBusinessId();

    // An entry value as the lookups read it: empty when absent, null or the text "null".
    static QString entryText(const OrderedJson& entry, QStringView key);

private:
    std::shared_ptr<LocalDB> m_db;
};
