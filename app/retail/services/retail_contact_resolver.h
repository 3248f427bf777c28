#pragma once

// Finds the customer or supplier of a transaction record as the backend or the local sale
// store gives it (an embedded contact, a contact id or only a name), and the name to print.

#include "retail/print/invoice_templates/invoice_template_data.h"

#include <QCoroTask>
#include <QString>
#include <QVariantMap>

#include <optional>

// The name to show for a contact: the company name for a company (or when the contact does not
// say) and whenever the person's name is empty; otherwise the person's name.
QString contactDisplayName(const QString& businessName, std::optional<bool> isCompany,
                           const QString& name);

// The record's contact: the embedded `contact` when it has a name, else the local contact of
// its `contact_id` (never the walk-in contact); none when there is none.
QCoro::Task<std::optional<RetailContact>> resolveTxContact(QVariantMap tx);

// The name to print for the record's customer; "Walk-In Customer" when there is none.
QCoro::Task<QString> resolveTxCustomerName(QVariantMap tx);
