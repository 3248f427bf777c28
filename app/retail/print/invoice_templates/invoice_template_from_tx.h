#pragma once

// The built-in invoice designs and the company's choice among them.

#include "retail/print/invoice_templates/invoice_template_data.h"

#include <QColor>
#include <QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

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

// The values the built-in designs print for the saved sale `sale`: the seller from the letterhead
// of the sale's location (else the local location row), the customer, the printed lines with
// their names, SKUs, traceability and tax codes, terms, and the money figures of the document
// totals. Local lookups that fail leave what is known; a failing contact lookup or totals fail
// the whole.
QCoro::Task<InvoiceTemplateData> invoiceTemplateDataFromTx(QJsonObject sale,
                                                           QString copyLabel = {});
// The design preview's sale: three untaxed lines for "Sample Customer Ltd.", 330.00 due.
QCoro::Task<InvoiceTemplateData> sampleInvoiceTemplateData();
// The company's accent colour (`invoice_template_color`: six hex digits, the hash optional);
// none when unset or malformed.
std::optional<QColor> companyInvoiceColour();
// Empties the letterheads kept by location (the company logo changed).
void forgetLetterheads();

// A free-text address as printed lines: split at newlines and at commas that start a new part
// (followed by a capital or a digit), each trimmed, blank ones dropped.
QStringList addressLinesOf(const QString& text);

// What the dedicated invoice builders share with the template data.
// A percent as a tax label prints it: whole without decimals, else up to three ("9.975").
QString invoicePercentText(double percent);
// Variation id text to its printed name (the product's, and " - " and the variation's unless it
// is blank, a default or "dummy"), read in bound chunks; empty when the read fails.
QCoro::Task<QHash<QString, QString>> invoiceVariationNames(QStringList ids);
// A sale's date-time text ("yyyy-MM-dd HH:mm:ss", ISO, or a bare date at midnight); none when
// it does not read.
std::optional<QDateTime> invoiceDateTimeOf(const QString& text);
