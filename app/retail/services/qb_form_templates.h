#pragma once

// The books' printable form templates for invoices and other forms, and which one the company,
// a contact or one document chose.

#include <QByteArray>
#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <chrono>
#include <optional>

class PdfDocument;
class QWidget;

class QbFormTemplates {
public:
    // The template ids chosen at each level; none where unset (all none after a failure).
    struct Choices {
        std::optional<qint64> company;
        std::optional<qint64> contact;
        std::optional<qint64> document;
    };

    // Stores the choice (PUT qb/form-template-choice); true when the books accepted it.
    static QCoro::Task<bool> remember(QString formType, qint64 templateId,
                                      std::optional<qint64> contactId = std::nullopt,
                                      std::optional<qint64> transactionId = std::nullopt);
    // The templates of one form type (maps with `id` and `name`); a successful answer is kept
    // for 60 s and reused. A failure answers an empty list and keeps nothing.
    static QCoro::Task<QJsonArray> forType(QString formType);
    static QCoro::Task<Choices> choices(QString formType, std::optional<qint64> contactId,
                                        std::optional<qint64> transactionId = std::nullopt);
    // Forgets the kept lists (a sign-out, tests).
    static void forget();

    // The form type a sales transaction prints as: "credit_memo" for a return (`type`
    // "sell_return"), "sales_order", "estimate" for a quotation (`is_quotation` "1" or true),
    // else "invoice".
    static QString formTypeOfTx(const QJsonObject& tx);
    // The PDF of the document from the form template the books resolve for it (`templateId`
    // when given, else the document's, its customer's or the company's choice), or none: no
    // document id above 0 (nothing is asked), no answer within the resolve limit, a refusal, or
    // no template. An invoice or sales receipt whose template names a built-in design is drawn
    // in that design from `tx` with the template's settings; with `into` the pages go there and
    // the answer is empty bytes. Templates drawn by the form layout itself are not printed here
    // yet: they answer none, so the caller prints its own layout. Network trouble never throws.
    static QCoro::Task<std::optional<QByteArray>>
    pdfFor(QString formType, std::optional<qint64> documentId, QString copyLabel = {},
           PdfDocument* into = nullptr, std::optional<qint64> templateId = std::nullopt,
           std::optional<QJsonObject> tx = std::nullopt);
    // How long pdfFor waits for the books to resolve a template (8 s; tests shorten it).
    static std::chrono::milliseconds resolveLimit();
    static void setResolveLimit(std::chrono::milliseconds limit);
};

namespace qb_form_template_choice {
// "Standard" for none or 0, else the name of the template with that id ("Standard" when none).
QString qbTemplateName(const QJsonArray& templates, std::optional<qint64> id);
// Loads the invoice templates and asks for one in the dialog "Template": "Standard" (id 0), then
// each by name, the current one marked. The chosen id; none when dismissed or the screen is gone.
QCoro::Task<std::optional<qint64>> pickQbTemplate(QWidget* context, std::optional<qint64> current);
} // namespace qb_form_template_choice
