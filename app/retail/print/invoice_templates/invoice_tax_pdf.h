#pragma once

// The dedicated tax invoice: one A4 PDF of a saved sale drawn straight from the sale map, with
// the business location, the customer, the items padded to eight rows, payments, notes,
// signatures and a totals box with a row per tax rate. A sale billed in a foreign currency is
// printed in that currency, with a line giving the home-currency equivalent.

#include "retail/print/pdf_flow.h"

#include <QByteArray>
#include <QCoroTask>
#include <QJsonObject>
#include <QString>

#include <optional>

// Without `into` the saved PDF (titled "Invoice <number>", authored by the business); with it
// the pages are added to that document, whose title is left alone, and the answer is empty. A
// `logo` that is not a picture is left out.
QCoro::Task<QByteArray> buildTaxInvoicePdf(QJsonObject sale, QString copyLabel = {},
                                           PdfDocument* into = nullptr,
                                           std::optional<QByteArray> logo = std::nullopt);
