#include "retail/contacts/create_customer_sheet.h"

namespace create_customer_sheet {

QString validate(const ContactForm&)
{
    return {};
}

QCoro::Task<SaveResult> createContact(ContactForm)
{
    co_return SaveResult{std::nullopt, QStringLiteral("not ready")};
}

QCoro::Task<SaveResult> updateContact(QString, ContactForm)
{
    co_return SaveResult{std::nullopt, QStringLiteral("not ready")};
}

ContactForm formFromRow(const QVariantMap&)
{
    return {};
}

QCoro::Task<std::optional<RetailCustomer>> showCreateCustomer(QWidget*, std::optional<QString>,
                                                              QString)
{
    co_return std::nullopt;
}

QCoro::Task<std::optional<RetailCustomer>> showEditContactById(QWidget*, QString)
{
    co_return std::nullopt;
}

} // namespace create_customer_sheet
