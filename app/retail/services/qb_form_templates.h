#pragma once

// The books' printable form templates for invoices and other forms, and which one the company,
// a contact or one document chose.

#include <QCoroTask>
#include <QJsonArray>
#include <QString>

#include <optional>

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
};

namespace qb_form_template_choice {
// "Standard" for none or 0, else the name of the template with that id ("Standard" when none).
QString qbTemplateName(const QJsonArray& templates, std::optional<qint64> id);
// Loads the invoice templates and asks for one in the dialog "Template": "Standard" (id 0), then
// each by name, the current one marked. The chosen id; none when dismissed or the screen is gone.
QCoro::Task<std::optional<qint64>> pickQbTemplate(QWidget* context, std::optional<qint64> current);
} // namespace qb_form_template_choice
