#pragma once

// The built-in invoice designs and the company's choice among them.

#include <QList>
#include <QString>

// In index order; the value names are the keys stored in the company preference
// `invoice_template`.
enum class InvoiceDesign { taxInvoice, classicTrade, modern, professional, deliveryPacking };

// Every design, in index order.
QList<InvoiceDesign> invoiceDesigns();
// The stored key: "taxInvoice", "classicTrade", "modern", "professional", "deliveryPacking".
QString invoiceDesignKey(InvoiceDesign design);
// "Tax Invoice", "Classic Trade", "Modern", "Professional", "Delivery & Packing".
QString invoiceDesignLabel(InvoiceDesign design);
// The one-sentence description of the template list.
QString invoiceDesignDescription(InvoiceDesign design);
// The design stored under exactly `key`; professional for anything else (also another case).
InvoiceDesign invoiceDesignFromKey(const QString& key);

// The company's design from its preferences as they are held now (professional while they are
// not loaded).
InvoiceDesign companyInvoiceDesign();
