#pragma once

// The purchase order and purchase invoice (supplier bill) PDF: one A4 document of one or more
// pages from the map the purchase editor or the purchase actions dialog builds. An order's lines
// may go to several of the business's locations; each line says where, and an order going to two
// or more addresses is marked as split.

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace purchase_order_pdf {

// Where a line is to be delivered.
struct Destination {
    QString address; // landmark, city, state, zip code, country; may be empty
    QString name;
    bool operator==(const Destination&) const = default;
};

// The receiving locations the lines name, by location id text, in the order the database gave.
struct Destinations {
    QStringList ids;
    QHash<QString, Destination> byId;

    int size() const { return int(ids.size()); }
    bool isEmpty() const { return ids.isEmpty(); }
};

// An order when `is_po` is true, 1, "1" or "true"; anything else is a purchase invoice. (A
// flag sent as text or a number must not turn an order into "PURCHASE INVOICE" at the supplier.)
bool isPurchaseOrder(const QJsonValue& flag);

// The business locations (of the signed-in business) the lines' `location_id`s name, looked up
// in one bound query; empty without usable ids or when the lookup fails.
QCoro::Task<Destinations> _loadDestinations(QList<QJsonObject> lines);

// The line's destination: the looked-up location of its id, else its own `location_name` with
// no address, else none.
std::optional<Destination> _lineDest(const QJsonObject& line, const Destinations& destinations);

// The product name, and " - " (or `joiner`) with the variation unless the variation is empty,
// a default one or "dummy".
QString _itemName(const QJsonObject& line, const QString& joiner = QStringLiteral(" - "));

// "Ordered", "Partially received", "Fully received", "Received", "Pending", or the status as
// given.
QString _statusLabel(const QString& status);

// The unit-cost cell: the net unit cost, and under it "<list> less <discount per unit>" when the
// line carries a real discount off a higher list cost (`less` empty otherwise).
struct CostCell {
    QString unit;
    QString less;
};
CostCell _costCell(double lineDiscount, double listCost, double unitCost, double quantity);

// The PDF's bytes; throws std::runtime_error when the PDF writer fails.
QCoro::Task<QByteArray> buildPurchaseOrderPdf(QJsonObject payload);

} // namespace purchase_order_pdf
