#pragma once

// The data table's two dialogs: a condition on one field, and the name of a saved view.

#include "retail/widgets/r_data_table.h"

#include <QCoroTask>
#include <QPointer>

class QWidget;

// The operators the condition dialog offers for a field type, in order.
QList<RFilterOp> rConditionOps(RFieldType type);

// "Filter by <label>": none when cancelled.
QCoro::Task<std::optional<RFilter>> rConditionDialog(QPointer<QWidget> context, RFilterable field,
                                                    QString label);

// "Save this view": the trimmed name, or none when cancelled.
QCoro::Task<std::optional<QString>> rSaveViewDialog(QPointer<QWidget> context, QStringList captions);
