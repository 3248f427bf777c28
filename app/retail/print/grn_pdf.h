#pragma once

// The goods received note: a supplier's delivery as it was checked at the door, per line the
// quantity ordered, accepted, rejected and still short, with lots, expiry dates, serials and
// rejection reasons. When anything was rejected the note says so in red.

#include <QByteArray>
#include <QCoroTask>
#include <QJsonObject>
#include <QString>

namespace grn_pdf {

// The receiving location's address: `address`, else landmark, city, state and zip code.
QString _addressOf(const QJsonObject& header);

// The note's bytes from the map of the goods-receiving screen or the backend's note object; throws
// std::runtime_error when the PDF writer fails.
QCoro::Task<QByteArray> buildGrnPdf(QJsonObject payload);

} // namespace grn_pdf
