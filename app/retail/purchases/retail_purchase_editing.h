#pragma once

// What the purchase editor is working on, for the whole process: the document the next editor
// is to show (a bill or a purchase order, as a map with an "id" entry), whether it is to be
// copied into a new one, and the bills opened for editing by id (bills get a window each when
// pages open in windows; an entry stays until its window closes).

#include <QHash>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

class RetailPurchaseEditing {
public:
    static RetailPurchaseEditing& instance();

    // Ends the hand-over: no document, not a purchase order, not duplicating, not keeping the
    // date. The open bills stay.
    void clear();
    // Makes `document` current for editing (not duplicating; the kept-date flag is left as it
    // is); a bill (not a purchase order) with an id is also kept by its id and becomes the last
    // opened.
    void open(const QVariantMap& document, bool purchaseOrder = false);
    // Makes `document` current to be copied into a new document; `keepDate` keeps its date.
    void duplicate(const QVariantMap& document, bool purchaseOrder = false, bool keepDate = false);
    void setDuplicating(bool duplicating) { m_duplicating = duplicating; }

    // The current document, or none.
    std::optional<QVariantMap> current() const;
    bool isPurchaseOrder() const { return m_purchaseOrder; }
    bool isDuplicating() const { return m_duplicating; }
    bool keepDate() const { return m_keepDate; }
    // The id of the bill opened last among those still open; none when none is.
    std::optional<QString> lastBillId() const { return m_lastBillId; }

    // The open bill with that id; none for a missing id or one not open.
    std::optional<QVariantMap> billFor(const std::optional<QString>& id) const;
    // Drops a bill; the last opened becomes the last remaining one. When it was current, the
    // last remaining bill becomes current.
    void forgetBill(const QString& id);

    // A document's "id" entry as trimmed text ("" without one).
    static QString idOf(const QVariantMap& document);

private:
    RetailPurchaseEditing() = default;

    std::optional<QVariantMap> m_current;
    bool m_purchaseOrder = false;
    bool m_duplicating = false;
    bool m_keepDate = false;
    QList<QString> m_billOrder;
    QHash<QString, QVariantMap> m_bills;
    std::optional<QString> m_lastBillId;
};
