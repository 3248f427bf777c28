// The customer side of the sales document editor: every contact answers its billing currency,
// and one demo customer is billed in US dollars.
#include "books_backend/books_editor_customer.h"

namespace books {

// Appends one fixed US-dollar contact to a contact list and fills in the currency field on a
// contact that lacks it. The two functions hold no state and do not call each other: the first
// changes the caller's array in place, the second works on its own copy and hands that back. The
// append does not look for an existing entry, so each call on the same array adds the contact once
// more.
void addDemoUsdCustomer(QJsonArray& contacts)
{
    contacts.append(QJsonObject{{QStringLiteral("id"), kDemoUsdCustomerId},
                                {QStringLiteral("business_id"), 1},
                                {QStringLiteral("type"), QStringLiteral("customer")},
                                {QStringLiteral("contact_id"), QStringLiteral("CO9178")},
                                {QStringLiteral("name"), QStringLiteral("Dana Whitfield")},
                                {QStringLiteral("first_name"), QStringLiteral("Dana")},
                                {QStringLiteral("last_name"), QStringLiteral("Whitfield")},
                                {QStringLiteral("supplier_business_name"),
                                 QStringLiteral("Harbourline Imports")},
                                {QStringLiteral("is_company"), 1},
                                {QStringLiteral("email"),
                                 QStringLiteral("dana@harbourline.example.test")},
                                {QStringLiteral("mobile"), QStringLiteral("206-555-0178")},
                                {QStringLiteral("address_line_1"),
                                 QStringLiteral("1800 Alaskan Way")},
                                {QStringLiteral("city"), QStringLiteral("Seattle")},
                                {QStringLiteral("state"), QStringLiteral("Washington")},
                                {QStringLiteral("zip_code"), QStringLiteral("98101")},
                                {QStringLiteral("country"), QStringLiteral("United States")},
                                {QStringLiteral("currency_code"), QStringLiteral("USD")},
                                {QStringLiteral("is_default"), 0},
                                {QStringLiteral("balance"), QStringLiteral("0.0000")},
                                {QStringLiteral("deleted_at"), QJsonValue::Null}});
}

// Taking the contact by value lets the field be added without touching the caller's object.
QJsonObject contactWithCurrency(QJsonObject contact)
{
    // The test is for the key, not its value: a contact that already has "USD", or an explicit
    // null, passes through unchanged. Only a missing key becomes null, so a reader can tell the
    // home currency from the value alone.
    if (!contact.contains(QStringLiteral("currency_code"))) {
        contact.insert(QStringLiteral("currency_code"), QJsonValue::Null);
    }
    return contact;
}

} // namespace books
