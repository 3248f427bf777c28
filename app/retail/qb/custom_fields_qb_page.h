#pragma once

#include <QCoroTask>
#include <QString>

class QWidget;

namespace custom_fields_qb_page {

// The custom field values of one record (`kind` "item" or "contact"); completes when the page
// or dialog it opens is shown.
QCoro::Task<void> showCustomFieldValues(QWidget* context, QString kind, qint64 recordId,
                                        QString label, bool vendor = false);

} // namespace custom_fields_qb_page
