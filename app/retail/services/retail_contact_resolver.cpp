/*
 * Resolves who a transaction belongs to, working from the cheapest source to the last resort.
 * resolveTxContact tries the embedded contact and then the local contacts table;
 * resolveTxCustomerName builds on it and falls back to the record's own contact_name and then to a
 * fixed text. Failed lookups are logged and treated as no contact, so printing a name goes on.
 */
#include "retail/services/retail_contact_resolver.h"

#include "Local_db/local_db.h"
#include "retail/sales/walk_in_contact.h"

#include <QDebug>

QString contactDisplayName(const QString& businessName, std::optional<bool> isCompany,
                           const QString& name)
{
    const QString company = businessName.trimmed();
    const QString person = name.trimmed();
    // An unset isCompany compares unequal to false, so it counts as a company: "Acme" with "Ann"
    // shows "Acme" when unset and "Ann" only when isCompany is false.
    if (!company.isEmpty() && (isCompany != false || person.isEmpty())) {
        return company;
    }
    return person;
}

QCoro::Task<std::optional<RetailContact>> resolveTxContact(QVariantMap tx)
{
    const QVariant embedded = tx.value(QStringLiteral("contact"));
    // An embedded contact without a name is passed over, and the lookup by contact_id gets its
    // chance.
    if (embedded.typeId() == QMetaType::QVariantMap &&
        !embedded.toMap().value(QStringLiteral("name")).toString().trimmed().isEmpty()) {
        co_return RetailContact::fromRow(embedded.toMap());
    }
    const QVariant rawId = tx.value(QStringLiteral("contact_id"));
    const QString id = rawId.isNull() ? QString() : rawId.toString().trimmed();
    // Awaited before matches is asked, because the walk-in contact has to be loaded for the
    // comparison.
    co_await WalkInContact::load();
    if (id.isEmpty() || id == QLatin1String("null") || WalkInContact::matches(id)) {
        co_return std::nullopt;
    }
    // An id that is not a whole number cannot be a key of the contacts table, so no query is made
    // for it.
    bool whole = false;
    const qint64 contactId = id.toLongLong(&whole);
    if (!whole) {
        co_return std::nullopt;
    }
    LocalDB db;
    const QVariantList args{contactId};
    const DbResult<DbRows> rows = co_await db.getDataTable(
        QStringLiteral("SELECT * FROM contacts WHERE id = ? LIMIT 1"), args);
    if (rows.failed || !rows.error.isEmpty()) {
        qDebug().noquote() << QStringLiteral("[RETAIL] contact lookup failed for tx contact_id=") +
                                  id + QStringLiteral(": ") + rows.error;
        co_return std::nullopt;
    }
    if (rows.value.isEmpty()) {
        co_return std::nullopt;
    }
    const RetailContact contact = RetailContact::fromRow(rows.value.first());
    if (contact.isEmpty()) {
        co_return std::nullopt;
    }
    co_return contact;
}

QCoro::Task<QString> resolveTxCustomerName(QVariantMap tx)
{
    const std::optional<RetailContact> contact = co_await resolveTxContact(tx);
    if (contact) {
        const QString shown =
            contactDisplayName(contact->businessName, contact->isCompany, contact->name);
        // A contact with blank names does not end the search; the record's contact_name is tried
        // next.
        if (!shown.isEmpty()) {
            co_return shown;
        }
    }
    const QVariant rawName = tx.value(QStringLiteral("contact_name"));
    const QString name = rawName.isNull() ? QString() : rawName.toString().trimmed();
    if (!name.isEmpty() && name != QLatin1String("null")) {
        co_return name;
    }
    co_return QStringLiteral("Walk-In Customer");
}
