// The form template that prints one document, as the books resolve it (GET
// qb/form-template-resolve). Slow or refused answers come from the per-path switches
// (`setAnswer`, `script`).
#include "books_backend/books_backend.h"

#include <QHttpServerRequest>
#include <QJsonArray>
#include <QJsonObject>
#include <QUrlQuery>

namespace books {

namespace {

// Picks the template for a document by trying the most specific source first: the template asked
// for, the choice for the document, the choice for the contact, a demo contact's default, and last
// the company's choice. The first source that gives an id ends the search, and that id is then
// looked up among the demo templates overlaid with the added ones. `addFormTemplate` feeds the
// overlay, while the choices are read from `m_formTemplateChoices`. An id with no template behind
// it gives a null template rather than a try at the next source.
std::optional<qint64> queryId(const QUrlQuery& query, const char* key)
{
    bool ok = false;
    const qint64 id = query.queryItemValue(QLatin1String(key)).toLongLong(&ok);
    return ok && id > 0 ? std::optional<qint64>(id) : std::nullopt;
}

// Olivia Martin (6) gets her statements on template 31.
constexpr qint64 kDemoStatementContact = 6;
// Has to match a key in `demoResolvableTemplates`, or the contact's statements would resolve to
// null.
constexpr qint64 kDemoStatementTemplate = 31;

QJsonObject demoStatementTemplate()
{
    const QJsonObject settings{
        {QStringLiteral("company"),
         QJsonObject{{QStringLiteral("name"), true},
                     {QStringLiteral("address"), true},
                     {QStringLiteral("phone"), false},
                     {QStringLiteral("email"), true}}},
        {QStringLiteral("footer"),
         QJsonObject{{QStringLiteral("long_text"),
                      QStringLiteral("Cheques payable to Northwind Market. Thank you!")}}},
        {QStringLiteral("color"), QStringLiteral("#1E3A5F")},
        {QStringLiteral("title"), QStringLiteral("Account statement")},
        {QStringLiteral("font"), QStringLiteral("helvetica")}};
    return QJsonObject{{QStringLiteral("id"), kDemoStatementTemplate},
                       {QStringLiteral("name"), QStringLiteral("Statement")},
                       {QStringLiteral("form_type"), QStringLiteral("statement")},
                       {QStringLiteral("is_active"), true},
                       {QStringLiteral("settings"), settings}};
}

// The demo's invoice templates: both print in a built-in design.
QHash<qint64, QJsonObject> demoResolvableTemplates()
{
    // Fills in what the invoice templates share, leaving id, name and settings to each entry. The
    // statement has another form type and is built separately.
    const auto record = [](qint64 id, const char* name, const QJsonObject& settings) {
        return QJsonObject{{QStringLiteral("id"), id},
                           {QStringLiteral("name"), QString::fromUtf8(name)},
                           {QStringLiteral("form_type"), QStringLiteral("invoice")},
                           {QStringLiteral("is_active"), true},
                           {QStringLiteral("settings"), settings}};
    };
    return {
        {11, record(11, "Classic invoice",
                    QJsonObject{{QStringLiteral("design"), QStringLiteral("classicTrade")}})},
        {12, record(12, "Packing invoice",
                    QJsonObject{{QStringLiteral("design"), QStringLiteral("deliveryPacking")},
                                {QStringLiteral("color"), QStringLiteral("#1E3A5F")},
                                {QStringLiteral("title"), QStringLiteral("Packing Invoice")}})},
        {kDemoStatementTemplate, demoStatementTemplate()}};
}

// Liam Roy (7) has his invoices printed on the packing invoice unless a choice says otherwise.
constexpr qint64 kDemoTemplateContact = 7;
// Applies to invoices only, and only after the document and contact choices have given nothing.
constexpr qint64 kDemoContactTemplate = 12;

} // namespace

// Going through a variant accepts the id as a number or as text. Adding a template under an
// existing id replaces the earlier one, and an id such as 12 takes the place of the demo's.
void BooksBackend::addFormTemplate(const QJsonObject& record)
{
    m_formTemplates.insert(record.value(QStringLiteral("id")).toVariant().toLongLong(), record);
}

std::optional<Answer> BooksBackend::formResolveAnswer(const QByteArray& method, const QString& path,
                                                      const QHttpServerRequest& request)
{
    if (method != "GET") {
        return std::nullopt;
    }
    const QUrlQuery query = request.query();
    if (path != QStringLiteral("qb/form-template-resolve")) {
        return std::nullopt;
    }
    const QString formType = query.queryItemValue(QStringLiteral("form_type"));
    // Choices are kept under form type and level together, for example "invoice|document:42" or
    // "statement|contact:6", so a choice for invoices does not affect statements.
    const auto choice = [&](const QString& level) -> std::optional<qint64> {
        const auto it = m_formTemplateChoices.constFind(formType + QLatin1Char('|') + level);
        return it == m_formTemplateChoices.cend() ? std::nullopt : std::optional<qint64>(*it);
    };
    // A missing, unreadable, zero or negative id counts as not given, so the search moves on to
    // the next source.
    std::optional<qint64> chosen = queryId(query, "template_id");
    const std::optional<qint64> document = queryId(query, "transaction_id");
    if (!chosen && document) {
        chosen = choice(QStringLiteral("document:") + QString::number(*document));
    }
    std::optional<qint64> contact = queryId(query, "contact_id");
    // The contact in the query wins; the stored sale is asked only when the query names none. With
    // form_type=invoice, transaction_id=42, a stored sale 42 for contact 7 and no choices made,
    // this finds contact 7, whose default is template 12.
    if (!contact && document && m_storedSales.contains(*document)) {
        const QJsonValue id =
            m_storedSales.value(*document).first.value(QStringLiteral("contact_id"));
        const qint64 stored = id.toVariant().toLongLong();
        // A missing or unreadable contact converts to 0 and is left out, so that only the
        // company's choice remains.
        if (stored > 0) {
            contact = stored;
        }
    }
    if (!chosen && contact) {
        chosen = choice(QStringLiteral("contact:") + QString::number(*contact));
        // Demo defaults come after the explicit contact choice, so that choosing a template for
        // contact 7 or 6 overrides them.
        if (!chosen && *contact == kDemoTemplateContact && formType == QLatin1String("invoice")) {
            chosen = kDemoContactTemplate;
        }
        if (!chosen && *contact == kDemoStatementContact &&
            formType == QLatin1String("statement")) {
            chosen = kDemoStatementTemplate;
        }
    }
    // The company's choice is the last resort, and applies to a contact with no choice of its own
    // as well as to a request that names no contact.
    if (!chosen) {
        chosen = choice(QStringLiteral("company"));
    }
    QHash<qint64, QJsonObject> templates = demoResolvableTemplates();
    for (auto it = m_formTemplates.cbegin(); it != m_formTemplates.cend(); ++it) {
        // Added templates go in after the demo's, so for the same id the added one is used.
        templates.insert(it.key(), it.value());
    }
    QJsonValue record = QJsonValue::Null;
    // The answer is a success with a null template both when nothing was chosen and when the
    // chosen id is unknown.
    if (chosen && templates.contains(*chosen)) {
        record = templates.value(*chosen);
    }
    return Answer::json(200, QJsonObject{{QStringLiteral("success"), true},
                                         {QStringLiteral("form_type"), formType},
                                         {QStringLiteral("template"), record},
                                         {QStringLiteral("data"), QJsonArray()},
                                         {QStringLiteral("companies"), QJsonObject()}});
}

} // namespace books
