#pragma once

// The classic trade invoice: an A4 trade invoice in ruled boxes with the seller's header, the
// customer and invoice details, a nine-column goods table, a tax summary beside the totals, the
// grand total, the payments by tender, terms, signatures around a QR code and bank details.

#include <QByteArray>
#include <QCoroTask>
#include <QJsonObject>
#include <QString>

#include <optional>

class PdfDocument;

// The sale as a classic trade invoice. The QR code holds `hostedUrl` when it is given and not
// empty, else a one-line summary of the invoice. With `into` the pages are added to that
// document and the answer is empty; without it the finished PDF. Logo bytes that are no image
// leave the logo out.
QCoro::Task<QByteArray> buildClassicTradePdf(QJsonObject sale, QString copyLabel = {},
                                             std::optional<QString> hostedUrl = std::nullopt,
                                             PdfDocument* into = nullptr,
                                             std::optional<QByteArray> logo = std::nullopt);
