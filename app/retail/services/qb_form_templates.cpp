/*
 * Fetches the QuickBooks form templates and the choices made among them from the retail API, and
 * turns a transaction into a PDF in the chosen design. Lists are kept for a minute per form type
 * and serve the template picker as well. For a PDF, pdfFor lets the API resolve the template, then
 * reads design, font and colour from its settings; whenever a step cannot be met it returns no
 * value instead of a document.
 */
#include "retail/services/qb_form_templates.h"

#include "retail/print/invoice_templates/invoice_template_designs.h"
#include "retail/print/pdf_chrome.h"
#include "retail/print/pdf_flow.h"

#include "platform/clock.h"
#include "platform/platform_services.h"
#include "platform/reset_value.h"
#include "retail/services/retail_api.h"
#include "retail/services/tax_values.h"
#include "retail/widgets/r_alert_dialog.h"
#include "retail/widgets/r_confirm.h"
#include "widgets/app_modal.h"

#include <QColor>
#include <QDebug>
#include <QHash>
#include <QJsonObject>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

#include <exception>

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
    // The parameters are taken by value, so they outlive the caller's arguments when pdfFor starts
    // this without waiting for it.
    const RetailResult<bool> result = co_await RetailApi::instance().saveQbFormTemplateChoice(
        formType, templateId, contactId, transactionId);
    co_return result.ok();
}

// Serves the kept list while it is younger than kKeepMs: at 59999 ms it is reused, at 60000 ms the
// API is asked again. A failed request returns an empty list and is not kept, so the next call
// tries again, and an older kept list stays where it was.
QCoro::Task<QJsonArray> QbFormTemplates::forType(QString formType)
{
    const qint64 now = platform::clock().monotonicMs();
    const auto found = keptLists().constFind(formType);
    // `found` is used only before the await; other code may change the hash while this coroutine
    // is suspended.
    if (found != keptLists().constEnd() && now - found->keptAtMs < kKeepMs) {
        co_return found->templates;
    }
    const RetailResult<QJsonArray> result =
        co_await RetailApi::instance().qbFormTemplates(formType);
    if (!result.ok() || !result.data()) {
        co_return QJsonArray{};
    }
    // Stamped with the time of the answer, not of the question, so a slow request does not shorten
    // the minute.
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
    // On failure the caller gets Choices as default-made, which looks the same as an answer with
    // no choice in it.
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
    // Drops every form type, so the next forType asks the API whatever the age of its list.
    keptLists().clear();
}

namespace {

// Returns a reference to the one shared value, so setResolveLimit changes it for later pdfFor
// calls; 8 seconds until then.
std::chrono::milliseconds& resolveLimitValue()
{
    static std::chrono::milliseconds limit{std::chrono::seconds(8)};
    return limit;
}

// A template's accent colour: six hexadecimal digits, hashes ignored; #2C3AA8 otherwise.
QColor templateColour(const QJsonObject& settings)
{
    QString text = taxvalues::textOf(settings.value(QStringLiteral("color"))).value_or(QString());
    text.remove(QLatin1Char('#'));
    bool ok = false;
    const uint rgb = text.toUInt(&ok, 16);
    // The length is checked as well, since "fff" parses as a number but is not a full colour.
    if (!ok || text.size() != 6) {
        return QColor(0x2C, 0x3A, 0xA8);
    }
    // Takes the bytes from the top: "#1A2B3C" gives red 0x1A (26), green 0x2B (43) and blue 0x3C
    // (60).
    return QColor::fromRgb((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

// The name must equal a design's key exactly, letter case included, once outer spaces are trimmed.
// An unknown or absent name gives no design, and pdfFor then makes no PDF.
std::optional<InvoiceDesign> templateDesign(const QJsonObject& settings)
{
    const QString name =
        taxvalues::textOf(settings.value(QStringLiteral("design"))).value_or(QString()).trimmed();
    for (const InvoiceDesign design : invoiceDesigns()) {
        if (name == invoiceDesignKey(design)) {
            return design;
        }
    }
    return std::nullopt;
}

} // namespace

std::chrono::milliseconds QbFormTemplates::resolveLimit()
{
    return resolveLimitValue();
}

void QbFormTemplates::setResolveLimit(std::chrono::milliseconds limit)
{
    resolveLimitValue() = limit;
}

// The type is tested before the quotation flag, so a return or a sales order keeps its own form
// even when `is_quotation` is set. Whatever matches nothing is an invoice.
QString QbFormTemplates::formTypeOfTx(const QJsonObject& tx)
{
    const QString type = taxvalues::textOf(tx.value(QStringLiteral("type"))).value_or(QString());
    if (type == QLatin1String("sell_return")) {
        return QStringLiteral("credit_memo");
    }
    if (type == QLatin1String("sales_order")) {
        return QStringLiteral("sales_order");
    }
    const QJsonValue quotation = tx.value(QStringLiteral("is_quotation"));
    // The flag is taken either as JSON true or as a value whose text is "1".
    if (quotation == QJsonValue(true) ||
        taxvalues::textOf(quotation).value_or(QString()) == QLatin1String("1")) {
        return QStringLiteral("estimate");
    }
    return QStringLiteral("invoice");
}

// Returns no value when the document id is missing or not positive, the template cannot be
// resolved, its settings or design are unusable, `tx` is absent, or the form is neither an invoice
// nor a sales receipt. Callers must be ready for that answer. The API call is bounded by
// resolveLimit, so printing is not held up by a slow server.
QCoro::Task<std::optional<QByteArray>> QbFormTemplates::pdfFor(QString formType,
                                                               std::optional<qint64> documentId,
                                                               QString copyLabel, PdfDocument* into,
                                                               std::optional<qint64> templateId,
                                                               std::optional<QJsonObject> tx)
{
    if (!documentId || *documentId <= 0) {
        co_return std::nullopt;
    }
    QJsonObject answer;
    // Covers only the resolve step; an exception while the PDF is being built goes on to the
    // caller.
    try {
        const std::optional<qint64> noContact;
        const std::optional<std::chrono::milliseconds> limit = resolveLimit();
        const RetailResult<QJsonObject> resolved =
            co_await RetailApi::instance().resolveQbFormTemplate(formType, templateId, noContact,
                                                                 documentId, limit);
        if (!resolved.ok() || !resolved.data()) {
            co_return std::nullopt;
        }
        answer = *resolved.data();
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("[QB_FORMS] template resolve failed: ") +
                                    QString::fromUtf8(e.what());
        co_return std::nullopt;
    }
    const QString answered =
        taxvalues::textOf(answer.value(QStringLiteral("form_type"))).value_or(QString()).trimmed();
    // The form type named in the answer wins over the one asked for, and is used both for the
    // remembered choice and for the invoice test below.
    const QString effective = answered.isEmpty() ? formType : answered;
    // Done before the checks below, so an explicit choice is stored even when no PDF comes of it.
    if (templateId) {
        // The explicit choice becomes the document's; printing does not wait for it.
        remember(effective, *templateId, std::nullopt, documentId);
    }
    const QJsonValue record = answer.value(QStringLiteral("template"));
    if (!record.isObject() || !record.toObject().value(QStringLiteral("settings")).isObject()) {
        co_return std::nullopt;
    }
    const QJsonObject settings = record.toObject().value(QStringLiteral("settings")).toObject();
    const std::optional<InvoiceDesign> design = templateDesign(settings);
    // A sales receipt is drawn with the invoice designs too; other forms end here, even with a
    // valid design.
    const bool invoiceForm =
        effective == QLatin1String("invoice") || effective == QLatin1String("sales_receipt");
    if (!design || !tx || !invoiceForm) {
        co_return std::nullopt;
    }
    const InvoiceTemplateData data = co_await invoiceTemplateDataFromTx(*tx, copyLabel);
    QString font = taxvalues::textOf(settings.value(QStringLiteral("font"))).value_or(QString());
    if (font.isEmpty()) {
        font = QStringLiteral("pt_sans");
    }
    const std::optional<PdfTheme> theme = co_await pdfTheme(font);
    const std::optional<QColor> colour = templateColour(settings);
    const std::optional<InvoiceDesignOptions> options =
        InvoiceDesignOptions(settings.toVariantMap());
    const QByteArray bytes =
        co_await buildInvoiceTemplate(*design, data, colour, theme, into, options);
    co_return std::optional<QByteArray>(bytes);
}

namespace qb_form_template_choice {

// Falls back to "Standard" for no id, for 0, and for an id that is not in the list, such as that
// of a template since removed.
QString qbTemplateName(const QJsonArray& templates, std::optional<qint64> id)
{
    if (!id || *id == 0) {
        return QStringLiteral("Standard");
    }
    for (const QJsonValue& v : templates) {
        const QJsonObject t = v.toObject();
        // Compares two optionals: an entry without a usable id is empty and cannot equal `id`,
        // which is set at this point.
        if (taxvalues::idOf(t.value(QStringLiteral("id"))) == id) {
            return t.value(QStringLiteral("name")).toString();
        }
    }
    return QStringLiteral("Standard");
}

// Tells two results apart that look alike: 0 means the user picked "Standard", no value means
// nothing was picked or the screen went away. Callers must not treat them as the same.
QCoro::Task<std::optional<qint64>> pickQbTemplate(QWidget* context, std::optional<qint64> current)
{
    // The screen can be closed during either await, so it is checked after each one before it is
    // used.
    QPointer<QWidget> screen(context);
    const QJsonArray templates = co_await QbFormTemplates::forType(QStringLiteral("invoice"));
    if (!screen) {
        co_return std::nullopt;
    }
    const qint64 chosen = current.value_or(0);
    // Made only after the check above, since it has no parent until the dialog takes it as
    // content.
    auto* list = new QWidget;
    auto* col = new QVBoxLayout(list);
    col->setContentsMargins(0, 0, 0, 0);
    const auto addChoice = [&](qint64 id, const QString& name) {
        // The current template is marked.
        const QString label = (id == chosen ? QStringLiteral("✓ ") : QString()) + name;
        // The button's id becomes the dialog's result as a qint64, which is the type tested after
        // the dialog closes.
        KitButton* b = rPopButton(label, KitButton::Variant::Text, KitButton::Tone::Primary,
                                  QVariant::fromValue(id));
        b->setObjectName(QStringLiteral("template-") + QString::number(id));
        col->addWidget(b);
    };
    // The id 0 stands for the standard template, the same meaning qbTemplateName gives it.
    addChoice(0, QStringLiteral("Standard"));
    for (const QJsonValue& v : templates) {
        const QJsonObject t = v.toObject();
        // Entries without an id are left out, as choosing one could not be reported back.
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
    // Cancel returns an invalid QVariant, so testing the type tells it from "Standard", whose 0 is
    // a real value; converting without the test would turn both into 0.
    if (!screen || v.typeId() != QMetaType::LongLong) {
        co_return std::nullopt;
    }
    const std::optional<qint64> picked = v.toLongLong();
    co_return picked;
}

} // namespace qb_form_template_choice
