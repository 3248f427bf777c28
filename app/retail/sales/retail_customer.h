#pragma once

#include <QCoroTask>
#include <QMetaType>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

// The customer of a sales document as the sales screens show it: built from a row of the local
// contacts table or from the books backend. The walk-in customer has the empty id.
struct RetailCustomer {
    QString id;
    std::optional<bool> isCompany;
    bool pstExempt = false;
    QString name;
    QString mobile;
    QString email;
    QString groupName;
    std::optional<double> creditLimit;
    QString businessName;
    QString state;
    QString country;
    QString addressLine1;
    QString addressLine2;
    QString city;
    QString zipCode;
    QString shippingAddress;

    static inline const QString kWalkInName = QStringLiteral("Walk-In Customer");
    static RetailCustomer walkIn();

    bool isWalkIn() const;
    // The name the display name does not show already (see contactDisplayName).
    QString otherName() const;
    QString billingLine() const;
    QString shippingLine() const;
    bool hasOwnShipTo() const;

    // The address, contact and tax fields that copyWith may replace; id, name, group and credit
    // limit always stay.
    struct Changes {
        std::optional<std::optional<bool>> isCompany;
        std::optional<bool> pstExempt;
        std::optional<QString> mobile;
        std::optional<QString> email;
        std::optional<QString> businessName;
        std::optional<QString> state;
        std::optional<QString> country;
        std::optional<QString> addressLine1;
        std::optional<QString> addressLine2;
        std::optional<QString> city;
        std::optional<QString> zipCode;
        std::optional<QString> shippingAddress;
    };
    RetailCustomer copyWith(const Changes& changes) const;

    // A stored yes/no: "1"/"true" true, "0"/"false" false (trimmed, any case), else none.
    static std::optional<bool> flag(const QVariant& value);

    bool operator==(const RetailCustomer&) const = default;
};

Q_DECLARE_METATYPE(RetailCustomer)

// The row reading shared by the picker, the hydrate and the sales editor's inline search.
namespace retail_customer {

// The text form of a value (empty for none), trimmed; the text "null" reads as empty.
QString clean(const QVariant& value);
// A local or remote contact row.
RetailCustomer fromRow(const QVariantMap& row);
// A server row (`contactapi/<id>`) read for a contact that is not local yet.
RetailCustomer fromServerRow(const QString& id, const QVariantMap& row, const QString& fallbackName);
// A local contact row read for a stored id.
RetailCustomer fromLocalRow(const QVariantMap& row, const QString& fallbackName);
// The server's address, contact and tax fields laid over the record.
RetailCustomer merge(const RetailCustomer& customer, const QVariantMap& serverRow);

// The SELECT ... FROM of the local contact reads (the columns and the group join), before WHERE.
QString contactSelect();
// The business's active customers from the local database, by name ignoring case.
QCoro::Task<QList<QVariantMap>> customerRows();

// Writes the choice into the live cart and completes it from the books backend (the walk-in
// customer writes "" to both keys and fetches nothing). The write runs as guarded work of the
// document `slotKey` (none: the one in front); when that document is no longer in front the
// write is refused and logged, and the record comes back as it was.
QCoro::Task<RetailCustomer> finishPick(RetailCustomer customer,
                                       std::optional<QString> slotKey = std::nullopt);

} // namespace retail_customer

// The full record of a stored contact id: the walk-in customer, the local row, or the books
// backend's row for a contact not copied yet; the id and fallback name alone on any failure.
QCoro::Task<RetailCustomer> hydrateRetailCustomer(QString id, QString fallbackName);
