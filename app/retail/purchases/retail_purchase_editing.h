#pragma once

// What the purchase editor is working on, for the whole process: the current document (a bill or
// a purchase order, as a map with an "id" entry), whether it is being duplicated, and the bills
// opened so far by id (bills get a window each when pages open in windows).

#include <QHash>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

class RetailPurchaseEditing {
public:
    static RetailPurchaseEditing& instance();

    // Forgets everything: no document, not a purchase order, not duplicating.
    void clear();
    // Makes `document` current; a bill (not a purchase order) is also kept by its id.
    void open(const QVariantMap& document, bool purchaseOrder = false);
    void setDuplicating(bool duplicating) { m_duplicating = duplicating; }

    // The current document, or none.
    std::optional<QVariantMap> current() const;
    bool isPurchaseOrder() const { return m_purchaseOrder; }
    bool isDuplicating() const { return m_duplicating; }

    // The open bill with that id; none for a missing id or one not open.
    std::optional<QVariantMap> billFor(const std::optional<QString>& id) const;
    // Drops a bill; when it was current, the last remaining bill becomes current.
    void forgetBill(const QString& id);

    // A document's "id" entry as text ("" without one).
    static QString idOf(const QVariantMap& document);

private:
    RetailPurchaseEditing() = default;

    std::optional<QVariantMap> m_current;
    bool m_purchaseOrder = false;
    bool m_duplicating = false;
    QList<QString> m_billOrder;
    QHash<QString, QVariantMap> m_bills;
};
