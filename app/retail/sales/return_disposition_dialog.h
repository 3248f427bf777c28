#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

class QWidget;

// Asked when a line that was on the saved invoice is removed during a correction: what happens
// to the goods. "restock" or "damaged"; none when the line stays ("Keep on invoice" or any other
// way of closing).
QCoro::Task<std::optional<QString>> showReturnDispositionDialog(QWidget* context,
                                                                QString lineName);

namespace return_disposition {
QString title(const QString& lineName);
inline const QString kText = QStringLiteral("What happens to the item?");
inline const QString kKeep = QStringLiteral("Keep on invoice");
inline const QString kDamaged = QStringLiteral("Damaged");
inline const QString kRestock = QStringLiteral("Restock — sellable");
} // namespace return_disposition
