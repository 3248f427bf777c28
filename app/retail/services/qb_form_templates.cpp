#include "retail/services/qb_form_templates.h"

#include "platform/clock.h"
#include "platform/platform_services.h"
#include "platform/reset_value.h"
#include "retail/services/retail_api.h"
#include "retail/services/tax_values.h"
#include "retail/widgets/r_alert_dialog.h"
#include "retail/widgets/r_confirm.h"
#include "widgets/app_modal.h"

#include <QColor>
#include <QHash>
#include <QJsonObject>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

namespace {

struct KeptList {
    QJsonArray templates;
    qint64 keptAtMs = 0; // monotonic
};

// How long a form type's list is served without asking again.
constexpr qint64 kKeepMs = 60 * 1000;

QHash<QString, KeptList>& keptLists()
{
    static ResetValue<QHash<QString, KeptList>> kept;
    return *kept;
}


} // namespace

QCoro::Task<bool> QbFormTemplates::remember(QString formType, qint64 templateId,
                                            std::optional<qint64> contactId,
                                            std::optional<qint64> transactionId)
{
    const RetailResult<bool> result = co_await RetailApi::instance().saveQbFormTemplateChoice(
        formType, templateId, contactId, transactionId);
    co_return result.ok();
}

QCoro::Task<QJsonArray> QbFormTemplates::forType(QString formType)
{
    const qint64 now = platform::clock().monotonicMs();
    const auto found = keptLists().constFind(formType);
    if (found != keptLists().constEnd() && now - found->keptAtMs < kKeepMs) {
        co_return found->templates;
    }
    const RetailResult<QJsonArray> result = co_await RetailApi::instance().qbFormTemplates(formType);
    if (!result.ok() || !result.data()) {
        co_return QJsonArray{};
    }
    keptLists().insert(formType, KeptList{*result.data(), platform::clock().monotonicMs()});
    const QJsonArray list = *result.data();
    co_return list;
}

QCoro::Task<QbFormTemplates::Choices> QbFormTemplates::choices(QString formType,
                                                              std::optional<qint64> contactId,
                                                              std::optional<qint64> transactionId)
{
    const RetailResult<QJsonObject> result =
        co_await RetailApi::instance().qbFormTemplateChoice(formType, contactId, transactionId);
    Choices out;
    if (!result.ok() || !result.data()) {
        co_return out;
    }
    const QJsonObject d = *result.data();
    out.company = taxvalues::idOf(d.value(QStringLiteral("company")));
    out.contact = taxvalues::idOf(d.value(QStringLiteral("contact")));
    out.document = taxvalues::idOf(d.value(QStringLiteral("document")));
    co_return out;
}

void QbFormTemplates::forget()
{
    keptLists().clear();
}

namespace qb_form_template_choice {

QString qbTemplateName(const QJsonArray& templates, std::optional<qint64> id)
{
    if (!id || *id == 0) {
        return QStringLiteral("Standard");
    }
    for (const QJsonValue& v : templates) {
        const QJsonObject t = v.toObject();
        if (taxvalues::idOf(t.value(QStringLiteral("id"))) == id) {
            return t.value(QStringLiteral("name")).toString();
        }
    }
    return QStringLiteral("Standard");
}

QCoro::Task<std::optional<qint64>> pickQbTemplate(QWidget* context, std::optional<qint64> current)
{
    QPointer<QWidget> screen(context);
    const QJsonArray templates = co_await QbFormTemplates::forType(QStringLiteral("invoice"));
    if (!screen) {
        co_return std::nullopt;
    }
    const qint64 chosen = current.value_or(0);
    auto* list = new QWidget;
    auto* col = new QVBoxLayout(list);
    col->setContentsMargins(0, 0, 0, 0);
    const auto addChoice = [&](qint64 id, const QString& name) {
        // The current template is marked.
        const QString label = (id == chosen ? QStringLiteral("✓ ") : QString()) + name;
        KitButton* b = rPopButton(label, KitButton::Variant::Text, KitButton::Tone::Primary,
                                  QVariant::fromValue(id));
        b->setObjectName(QStringLiteral("template-") + QString::number(id));
        col->addWidget(b);
    };
    addChoice(0, QStringLiteral("Standard"));
    for (const QJsonValue& v : templates) {
        const QJsonObject t = v.toObject();
        if (const std::optional<qint64> id = taxvalues::idOf(t.value(QStringLiteral("id")))) {
            addChoice(*id, t.value(QStringLiteral("name")).toString());
        }
    }
    RAlertDialog::Fields f;
    f.title = rAlertTitle(QStringLiteral("Template"));
    f.content = list;
    f.scrollable = true;
    f.actions = {rPopButton(QStringLiteral("Cancel"), KitButton::Variant::Text,
                            KitButton::Tone::Primary, QVariant())};
    f.backgroundColor = QColor(Qt::white);
    f.radius = 14;
    const ModalOptions options;
    const QVariant v = co_await showOverlayDialog(screen, new RAlertDialog(f), options);
    if (!screen || v.typeId() != QMetaType::LongLong) {
        co_return std::nullopt;
    }
    const std::optional<qint64> picked = v.toLongLong();
    co_return picked;
}

} // namespace qb_form_template_choice
