#pragma once

#include "retail/sales/retail_class.h"

#include <QCoroTask>
#include <QList>
#include <QWidget>

#include <optional>

// The class of one sales line: "Class for this line", 420 wide, with the class picker (its
// no-class entry "Follow the invoice") and "Cancel". Picking closes at once.
QWidget* buildLineClassDialog(const QList<RetailClass>& classes, std::optional<qint64> classId);
// The picked class, or an inner none for "Follow the invoice"; an outer none for "Cancel" or a
// dismissal.
QCoro::Task<std::optional<std::optional<qint64>>> showLineClassDialog(QWidget* context,
                                                                     QList<RetailClass> classes,
                                                                     std::optional<qint64> classId);
