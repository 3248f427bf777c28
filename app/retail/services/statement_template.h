#pragma once

// The settings of the statement form template that prints a customer's statement (title,
// accent colour, font, footer text, which business details show).

#include <QCoroTask>
#include <QJsonObject>

#include <optional>

class StatementTemplate {
public:
    // The `settings` map of the template that applies. A template id of 0 means none: an empty
    // map at once. With a template id or a contact id above 0 the books resolve form type
    // "statement" for them within QbFormTemplates::resolveLimit() (8 s): the template's settings,
    // or an empty map when they name no template. Without either id, or when the books fail or
    // are too slow: the company's statement template marked `is_default`, else the first one,
    // else an empty map (the list is kept 60 s; saving a template clears it with
    // QbFormTemplates::forget()). Never fails.
    static QCoro::Task<QJsonObject> settings(std::optional<qint64> contactId,
                                             std::optional<qint64> templateId);
};
