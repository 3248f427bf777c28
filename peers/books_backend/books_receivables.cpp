// What the receivables screen reads of the open sales: GET sell by payment status answers each
// sale with its customer's name (`contact` {id, name} and `contact_name`, the catalogue's name of
// the contact, "Walk-In Customer" for the default contact), and a switch adds many small due
// invoices so that the open-invoice page comes back full. Failures through setAnswer and script.
#include "books_backend/books_backend.h"
#include "books_backend/books_catalogue.h"
#include "books_backend/books_open_items.h"

#include <QJsonArray>
#include <QJsonObject>

namespace books {

QJsonArray BooksBackend::withContactNames(const QJsonArray& sales)
{
    QJsonArray out;
    for (const QJsonValue& v : sales) {
        QJsonObject sale = v.toObject();
        const int id = sale.value(QStringLiteral("contact_id")).toVariant().toInt();
        const std::optional<QJsonObject> contact = catalogue().contactById(id);
        if (contact) {
            const QString name = contact->value(QStringLiteral("name")).toString();
            sale.insert(QStringLiteral("contact"),
                        QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("name"), name}});
            sale.insert(QStringLiteral("contact_name"), name);
        }
        out.append(sale);
    }
    return out;
}

void BooksBackend::addManyDueInvoices(int count)
{
    openItems().addBulkSales(kManyInvoicesCustomer, count, false);
}

} // namespace books
