// Billable time and costs: GET accounting/billables (`status` "unbilled" (the default),
// "billed" or "all"; `contact_id`) answering {success: 1, data: {migrated: true, billables: [...]}}.
// A recorded sale (not a draft, not a held sale) that carries `billable_ids` bills them.

#include "books_backend/books_backend.h"

#include <QHttpServerRequest>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QUrlQuery>

namespace books {

// The rows and the billed ids are kept apart: billing a sale touches only the id set, so a stored
// billable is sent back just as it was added.
struct BooksBackend::BillableBook {
    QList<std::pair<int, QJsonObject>> rows; // business, billable
    // Ids stand here without their business, so a billable id has to be unique across businesses.
    QSet<qint64> billed;
};

// Creates the book on first use, so the other methods here can call it without any set-up step.
BooksBackend::BillableBook& BooksBackend::billableBook()
{
    if (!m_billableBook) {
        m_billableBook = std::make_shared<BillableBook>();
    }
    return *m_billableBook;
}

// Nothing checks for an id already present; adding the same one twice lists it twice.
void BooksBackend::addBillable(int business, const QJsonObject& billable)
{
    billableBook().rows.append({business, billable});
}

// Being const, it does not create the book: before the first use it returns an empty set. The
// caller gets a copy of the set.
QSet<qint64> BooksBackend::billedBillables() const
{
    return m_billableBook ? m_billableBook->billed : QSet<qint64>();
}

void BooksBackend::addDemoBillables()
{
    // Avery Chen's unbilled time and costs: two entries on the café's first item, one whose
    // service item this till does not sell, and a cost with no service item set.
    const QJsonValue none = QJsonValue::Null;
    const QJsonObject rows[] = {
        {{"id", 501}, {"contact_id", 2}, {"variation_id", 1}, {"product_id", 1},
         {"description", "Menu consultation"}, {"kind", "time"}, {"entry_date", "2025-03-03"},
         {"hours", 1.5}, {"project_name", "Kitchen refit"}, {"amount", 60.0}},
        {{"id", 502}, {"contact_id", 2}, {"variation_id", 1}, {"product_id", 1},
         {"description", ""}, {"kind", "time"}, {"entry_date", "2025-03-05"}, {"hours", 1},
         {"project_name", "Kitchen refit"}, {"amount", 40.0}},
        {{"id", 503}, {"contact_id", 2}, {"variation_id", 999901}, {"product_id", 999901},
         {"description", "Delivery van hire"}, {"kind", "expense"}, {"entry_date", "2025-03-06"},
         {"hours", none}, {"project_name", none}, {"amount", 85.0}},
        {{"id", 504}, {"contact_id", 2}, {"variation_id", none}, {"product_id", none},
         {"description", "Parking"}, {"kind", "expense"}, {"entry_date", "2025-03-06"},
         {"hours", none}, {"project_name", "Kitchen refit"}, {"amount", 12.5}},
    };
    for (const QJsonObject& row : rows) {
        addBillable(1, row);
    }
}

// Marks ids without looking at what kind of sale this is, so the caller must leave out drafts and
// held sales. An id that matches no row is stored too, and a repeated id changes nothing.
void BooksBackend::billBillables(const QJsonObject& sale)
{
    const QJsonValue ids = sale.value(QStringLiteral("billable_ids"));
    if (!ids.isArray()) {
        return;
    }
    for (const QJsonValue& id : ids.toArray()) {
        // JSON numbers arrive as doubles; an id sent as text, such as "501", is skipped.
        if (id.isDouble()) {
            billableBook().billed.insert(qint64(id.toDouble()));
        }
    }
}

// nullopt means the request is for another handler.
std::optional<Answer> BooksBackend::billablesAnswer(const QByteArray& method, const QString& path,
                                                    const QHttpServerRequest& request, int business)
{
    if (method != "GET" || path != QStringLiteral("accounting/billables")) {
        return std::nullopt;
    }
    const QUrlQuery query(request.url());
    QString status = query.queryItemValue(QStringLiteral("status"));
    if (status.isEmpty()) {
        status = QStringLiteral("unbilled");
    }
    const QString contact = query.queryItemValue(QStringLiteral("contact_id"));
    const BillableBook& book = billableBook();
    QJsonArray list;
    for (const auto& [owner, row] : book.rows) {
        if (owner != business) {
            continue;
        }
        // The ids are compared as text, so contact_id=2 matches contact 2 but contact_id=02
        // matches nobody.
        if (!contact.isEmpty() &&
            QString::number(row.value(QStringLiteral("contact_id")).toInt()) != contact) {
            continue;
        }
        const bool billed = book.billed.contains(qint64(row.value(QStringLiteral("id")).toDouble()));
        // Only these two words filter. "all", like any other value, passes both tests and lists
        // every row left for the contact.
        if ((status == QLatin1String("unbilled") && billed) ||
            (status == QLatin1String("billed") && !billed)) {
            continue;
        }
        list.append(row);
    }
    return Answer::json(200, QJsonObject{{QStringLiteral("success"), 1},
                                         {QStringLiteral("data"),
                                          QJsonObject{{QStringLiteral("migrated"), true},
                                                      {QStringLiteral("billables"), list}}}});
}

} // namespace books
