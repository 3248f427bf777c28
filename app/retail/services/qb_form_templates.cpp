#include "retail/services/qb_form_templates.h"

#include "retail/services/retail_api.h"

QCoro::Task<bool> QbFormTemplates::remember(QString formType, qint64 templateId,
                                            std::optional<qint64> contactId,
                                            std::optional<qint64> transactionId)
{
    co_return false;
}

QCoro::Task<QJsonArray> QbFormTemplates::forType(QString formType)
{
    co_return QJsonArray{};
}

QCoro::Task<QbFormTemplates::Choices> QbFormTemplates::choices(QString formType,
                                                              std::optional<qint64> contactId,
                                                              std::optional<qint64> transactionId)
{
    co_return Choices{};
}

void QbFormTemplates::forget() {}

namespace qb_form_template_choice {

QString qbTemplateName(const QJsonArray& templates, std::optional<qint64> id)
{
    return QStringLiteral("Standard");
}

QCoro::Task<std::optional<qint64>> pickQbTemplate(QWidget* context, std::optional<qint64> current)
{
    co_return std::nullopt;
}

} // namespace qb_form_template_choice
