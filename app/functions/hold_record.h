#pragma once

#include "database_helper/db_result.h"
#include "utils/ordered_json.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

class PreferenceStore;
struct CartItem;

// The data of a held order: the line made for each cart line, the sells request, the hold's own
// summary, the hold record's body and the kitchen lines of an update. Pure builders over the
// order blackboard as read once at the start of a hold.
namespace hold_record {

// A stored value as text whatever its type (a number as JSON writes it); none when absent.
std::optional<QString> heldText(const PreferenceStore& prefs, const QString& key);

// A new hold and the update of a resumed hold differ in key order and in a few values.
enum class Form { New, Update };

inline const QString kWalkInName = QStringLiteral("Walk-In Customer");

// The order blackboard as a hold reads it. Missing keys stay absent (none) so that each form
// can apply its own default.
struct Blackboard {
    OrderedJson::Array paymentLines;
    qint64 bid = 1;
    qint64 locationId = 0;
    std::optional<QStringList> variation;
    std::optional<qint64> tableId;
    QString customerId; // empty: the walk-in customer
    QString customerName;
    std::optional<qint64> selectedWaiterId;
    std::optional<qint64> loggedUserId;
    QString selectedWaiter;
    std::optional<QString> discountType;
    std::optional<double> discount;
    OrderedJson tip;                   // the stored number as it was stored, 0 when missing
    std::optional<QString> redeemedPoints;
    std::optional<double> redeemedAmount;
    std::optional<double> shipping;
    OrderedJson shippingJson;          // `Shipping` as stored, 0 when missing
    OrderedJson packingJson;           // `packing_charge` as stored, 0 when missing
    std::optional<qint64> serviceId;
    QString address;

    static Blackboard read(const PreferenceStore& prefs);

    // The contact of the order: 1 for the walk-in customer; none when the stored id is not a
    // whole number.
    std::optional<qint64> contactId() const;
    // The contact as text: the stored id, "1" when empty.
    QString contactText() const;
    QString customerNameOrWalkIn() const;
};

// The first map of `products` whose "product_sr_no", as text, equals `serial`; null when none.
const OrderedJson* findProductMeta(const OrderedJson& products, const QString& serial);

// The line's variation id: the metadata's "var_id" unless empty or "0", else entry `index` of
// the stored variation list. None when there is none, it is not a whole number or it is 0.
std::optional<qint64> variationIdFor(const OrderedJson* meta,
                                     const std::optional<QStringList>& variation, int index);

// The variation row of a line (columns variation_id, variation_name, product_id, product_name,
// sell_price_inc_tax, tax_id): the statement and its values.
QString variationRowSql();

// One held line from the cart line, its metadata and its variation row (either may be missing,
// not both).
OrderedJson holdLine(Form form, const CartItem& item, const OrderedJson* meta, qint64 variationId,
                     const DbRow* row);

// The lines' "tax_rate_id" values joined with ",".
QString taxIdList(const OrderedJson& lines);

// {"sells": [the hold]}; `flutterInvoiceNo` is left out of an update.
OrderedJson sellsBody(Form form, const Blackboard& b, const OrderedJson& lines,
                      const QString& flutterInvoiceNo, bool isSplit, const QString& saleNote,
                      double payableAmount);
// The hold's own summary, shaped as one sale so that it can be posted later; the sale note
// (a split's state) rides along last.
OrderedJson holdJson(Form form, const Blackboard& b, const OrderedJson& lines,
                     double payableAmount, const QString& saleNote);

// What the hold record names besides the blackboard.
struct StoreFields {
    QString flutterInvoiceNo;
    qint64 orderId = 0;
    qint64 invoiceNo = 0;
    // The online update sends table and contact as integers, the other paths as text.
    bool integerIds = false;
};
OrderedJson storeBody(const Blackboard& b, const OrderedJson& holdJson, const StoreFields& f,
                      const QDateTime& now);
// "2024-05-01 13:07:09.042": local date and time with milliseconds.
QString storeTimestamp(const QDateTime& now);

// The held quantities handed to the kitchen tickets: {"prod_id", "updated_qty"} per held line.
OrderedJson heldQuantities(const OrderedJson& holdProducts);
// What an update sends to the kitchen: lines not held before in full, grown lines by their
// increase; every line when nothing is known of the held quantities.
OrderedJson kitchenLines(const OrderedJson& lines, const OrderedJson& holdProducts);

// The payment status and suspend flag of a hold with these payment lines.
QString paymentStatusFor(const OrderedJson::Array& paymentLines);

// A split record of paid legs and an unpaid leg for what is left of `payableAmount`.
OrderedJson splitRecord(const OrderedJson::Array& paidLines, double payableAmount);

} // namespace hold_record
