#pragma once

#include "retail/sales/retail_customer.h"

#include <QCoroTask>
#include <QString>

#include <optional>

class QWidget;

namespace create_customer_sheet {

// The fields the create and edit sheets ask for.
struct ContactForm {
    QString name;
    QString businessName;
    QString mobile;
    QString email;
    QString addressLine1;
    QString city;
    QString state;
    QString zipCode;
    QString country;
    QString type = QStringLiteral("customer"); // "customer" or "supplier"
};

// The error that keeps the form from saving ("" when it may be saved).
QString validate(const ContactForm& form);

// Creates the contact on the books backend (POST `contactapi`) and keeps a local copy; the saved
// contact or an error text.
struct SaveResult {
    std::optional<RetailCustomer> customer;
    QString error;
};
QCoro::Task<SaveResult> createContact(ContactForm form);
// Updates contact `id` (PUT `contactapi/<id>`) and its local copy.
QCoro::Task<SaveResult> updateContact(QString id, ContactForm form);
// The form filled from a contact row.
ContactForm formFromRow(const QVariantMap& row);

// The sheet's form (fields contactName, contactBusiness, contactMobile, contactEmail,
// contactAddress, contactCity, contactState, contactZip, contactCountry; buttons contactSave and
// contactCancel; the error line contactError) for `id` (none: a new contact), and what it holds.
QWidget* buildContactForm(const ContactForm& form, std::optional<QString> id = std::nullopt);
ContactForm readContactForm(const QWidget* form);

// The create-contact dialog (a click outside does not close it); the saved contact, or none
// when closed without saving.
QCoro::Task<std::optional<RetailCustomer>> showCreateCustomer(
    QWidget* context, std::optional<QString> initialName = std::nullopt,
    QString type = QStringLiteral("customer"));

// Loads contact `id` and opens the editing sheet on it; the saved contact, or none when there is
// no such contact, the screen is gone or the sheet is cancelled.
QCoro::Task<std::optional<RetailCustomer>> showEditContactById(QWidget* context, QString id);

} // namespace create_customer_sheet
