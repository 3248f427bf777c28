#include "retail/qb/custom_fields_qb_page.h"

#include "retail/nav/plain_target_page.h"

#include <QWidget>

namespace custom_fields_qb_page {

QCoro::Task<void> showCustomFieldValues(QWidget* context, QString kind, qint64 recordId,
                                        QString label, bool vendor)
{
    Q_UNUSED(vendor);
    if (!context || recordId < 1) {
        co_return;
    }
    // The custom fields list comes with the classic lists; until then a page names the record.
    const QString what =
        kind == QLatin1String("contact") ? QStringLiteral("contact") : QStringLiteral("item");
    showPlainTargetPage(
        context, QStringLiteral("Custom Fields"),
        QStringLiteral("The custom fields of ") + label + QStringLiteral(" (") + what +
            QStringLiteral(" ") + QString::number(recordId) +
            QStringLiteral(") are filled in here once custom fields are in place."));
    co_return;
}

} // namespace custom_fields_qb_page
