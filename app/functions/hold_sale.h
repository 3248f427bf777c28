#pragma once

#include "utils/ordered_json.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class LocalDB;

// What a hold answers a caller that asked for it: the order's id and where the hold went
// ("online", "offline", "local_server_primary" or empty).
struct HoldResult {
    QString transNo;
    QString status;

    OrderedJson toMap() const;
};

// How a hold ended. `error` is the failure that ended it (the cashier was told); the order then
// stays on the register, with the identity of whatever was already stored.
struct HoldOutcome {
    std::optional<HoldResult> result;
    std::optional<QString> error;

    bool failed() const { return error.has_value(); }
};

// Holds the register's current order, or updates the hold it was resumed from, on every kind of
// till: the held sale on the books backend, the hold record, the `hold_sales_local` row (in the
// server till's database on a client till) and the kitchen tickets. Card charges already taken
// for the order stay with it as paid legs, and their outbox rows are parked until the order is
// paid or voided.
class HoldSaleClass {
public:
    static constexpr std::chrono::seconds kClientSellLimit{10};
    static constexpr std::chrono::seconds kRequestLimit{30};

    static inline const QString kOnHoldText = QStringLiteral("Order on hold with invoice no ");
    static inline const QString kFailedPrefix = QStringLiteral("Hold failed: ");
    static inline const QString kNotStoredText = QStringLiteral(
        "Hold failed: the order could not be stored. It is still on the register.");
    static inline const QString kNotInCatalogueText =
        QStringLiteral("an item could not be found in the catalogue.");
    static inline const QString kServerErrorText = QStringLiteral("Server error");
    static inline const QString kKotErrorPrefix = QStringLiteral("Error printing KOT: ");
    static inline const QString kMissingFlutterText =
        QStringLiteral("Existing hold update is missing flutter_invoice_no");
    static inline const QString kMissingIdentityText = QStringLiteral(
        "Existing hold update must preserve flutter_invoice_no in offline-generated sync branch");
    static inline const QString kVoidedLabel = QStringLiteral("Voided on the terminal");

    // Runs the given action at once and repaints the caller's screen.
    using Refresh = std::function<void(const std::function<void()>&)>;

    // With a fresh facade of the till's database.
    HoldSaleClass();
    explicit HoldSaleClass(std::shared_ptr<LocalDB> db);

    // `wantResult`: answer with a HoldResult and leave the reset of the order to the caller.
    // `isSplit`: a part-paid split ("staff_note" "split", no kitchen tickets). `saleNote`: the
    // split's state, else empty. `cartProducts`: the register's line maps.
    QCoro::Task<HoldOutcome> holdSaleFunction(bool wantResult, bool isSplit, QString saleNote,
                                              OrderedJson cartProducts, QPointer<QWidget> context,
                                              double payableAmount, Refresh refresh);

    // Run before a held order is deleted: when card payments of its lines (`payments`, each with
    // its "response_id" and "amount") are still parked with it, asks whether they were voided on
    // the terminal. True: go on with the delete (the parked charges are marked voided); false:
    // delete nothing.
    static QCoro::Task<bool> confirmHeldDelete(QPointer<QWidget> context, OrderedJson payments);

    // Turns an accepted online order (already a sale at the books) into a held order of this
    // till: the sale rewritten as a hold, its hold record, on a client till the server till's
    // row, and its table occupied. `products` are the order's lines as the inbox rebuilt them,
    // `variationIds` their variation ids. None when done; otherwise the failure that ended it
    // (nothing is sent when a line or the order id cannot be read).
    QCoro::Task<std::optional<QString>> holdOnlineOrderFunction(
        OrderedJson products, QString orderId, QString invoiceNo, QList<QVariant> variationIds,
        QString contactId, double amount, QString tableId, QString paymentMethod,
        std::optional<QString> paymentStatus = std::nullopt);
    // One hold line of an online order from its cart line and its catalogue row; none with the
    // reason when the line cannot be read.
    static std::optional<OrderedJson> onlineHoldLine(const OrderedJson& line, const QString& productName,
                                                     QString* error);

private:
    std::shared_ptr<LocalDB> m_db;
};
