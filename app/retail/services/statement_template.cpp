/*
 * Finds the settings map for printing a statement. With a usable contact or template id the
 * backend is asked to resolve the template; without one, or when that request fails, the company's
 * own templates supply it. The result is a plain JSON object, empty where no template applies.
 */
#include "retail/services/statement_template.h"

#include "retail/services/qb_form_templates.h"
#include "retail/services/retail_api.h"

#include <QDebug>
#include <QJsonArray>

#include <exception>

namespace {

const QString kStatementForm = QStringLiteral("statement");

QJsonObject settingsOf(const QJsonValue& record)
{
    const QJsonValue settings = record.toObject().value(QStringLiteral("settings"));
    // A template without a settings object yields an empty map instead of an error.
    return settings.isObject() ? settings.toObject() : QJsonObject{};
}

// The company's default statement template, else its first one.
QCoro::Task<QJsonObject> companySettings()
{
    const QJsonArray templates = co_await QbFormTemplates::forType(kStatementForm);
    for (const QJsonValue& t : templates) {
        if (t.toObject().value(QStringLiteral("is_default")).toBool()) {
            co_return settingsOf(t);
        }
    }
    if (!templates.isEmpty()) {
        co_return settingsOf(templates.first());
    }
    co_return QJsonObject{};
}

} // namespace

QCoro::Task<QJsonObject> StatementTemplate::settings(std::optional<qint64> contactId,
                                                     std::optional<qint64> templateId)
{
    if (templateId && *templateId == 0) {
        co_return QJsonObject{};
    }
    // Ids of 0 or below are treated as not given, so they never reach the request.
    const std::optional<qint64> contact =
        contactId && *contactId > 0 ? contactId : std::optional<qint64>();
    const std::optional<qint64> chosen =
        templateId && *templateId > 0 ? templateId : std::optional<qint64>();
    if (contact || chosen) {
        try {
            const std::optional<qint64> noDocument;
            const std::optional<std::chrono::milliseconds> limit = QbFormTemplates::resolveLimit();
            const RetailResult<QJsonObject> resolved =
                co_await RetailApi::instance().resolveQbFormTemplate(kStatementForm, chosen,
                                                                     contact, noDocument, limit);
            if (resolved.ok() && resolved.data()) {
                const QJsonValue record = resolved.data()->value(QStringLiteral("template"));
                // An answer that names no template is final: it returns an empty map and does not
                // fall through to the company's templates.
                co_return record.isObject() ? settingsOf(record) : QJsonObject{};
            }
        } catch (const std::exception& e) {
            qWarning().noquote() << QStringLiteral("[STATEMENT] template resolve failed: ") +
                                        QString::fromUtf8(e.what());
        }
    }
    // Placed after the try block because co_await is not allowed inside a catch handler. An answer
    // that is not ok arrives here too.
    const QJsonObject fallback = co_await companySettings();
    co_return fallback;
}
