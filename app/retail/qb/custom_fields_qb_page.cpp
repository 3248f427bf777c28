#include "retail/qb/custom_fields_qb_page.h"

namespace custom_fields_qb_page {

QCoro::Task<void> showCustomFieldValues(QWidget* context, QString kind, qint64 recordId,
                                        QString label, bool vendor)
{
    Q_UNUSED(context);
    Q_UNUSED(kind);
    Q_UNUSED(recordId);
    Q_UNUSED(label);
    Q_UNUSED(vendor);
    co_return;
}

} // namespace custom_fields_qb_page
