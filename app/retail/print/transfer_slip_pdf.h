#pragma once

// The transfer slip that travels with stock moved between two of the business's locations: who
// sends, who receives, and a numbered list of the items with their codes, batches and quantities,
// each with a tick box for the receiver. It shows no prices.

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// One line of the slip.
struct TransferSlipLine {
    QString code; // SKU or variation id, as the caller has it
    QString name;
    double qty = 0;
    std::optional<QString> batch; // none or empty: no batch
};

namespace transfer_slip_pdf {

// The slip's bytes; throws std::runtime_error when the PDF writer fails.
QCoro::Task<QByteArray> buildTransferSlipPdf(std::optional<QDateTime> at, QString fromAddress,
                                             QString fromName, QList<TransferSlipLine> lines,
                                             QString notes, QString reference, QString status,
                                             QString toAddress, QString toName);

} // namespace transfer_slip_pdf
