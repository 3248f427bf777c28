/*
 * Parses projects from JSON, keeps one list of them for the whole process and shows the fitting
 * ones in a drop-down row. A load hands the shared loader the cache, the request and the parser.
 * The picker never loads by itself: its host passes the projects in the inputs, and each change of
 * inputs filters them and refills the row.
 */
#include "retail/widgets/project_picker.h"

#include "platform/reset_value.h"
#include "retail/sales/retail_class.h"
#include "retail/services/retail_api.h"
#include "retail/services/tax_values.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

struct ProjectsState {
    std::optional<QList<RetailProject>> cached;
    SharedListLoad<RetailProject> load;
};

ProjectsState& projectsState()
{
    static ResetValue<ProjectsState> state;
    return *state;
}

QCoro::Task<RetailResult<QJsonObject>> askProjects()
{
    RetailResult<QJsonObject> r = co_await RetailApi::instance().accountingProjects();
    co_return r;
}

} // namespace

std::optional<RetailProject> RetailProject::fromJson(const QJsonValue& value)
{
    if (!value.isObject()) {
        return std::nullopt;
    }
    const QJsonObject o = value.toObject();
    const std::optional<qint64> id = taxvalues::idOf(o.value(QStringLiteral("id")));
    if (!id || *id <= 0) {
        return std::nullopt;
    }
    RetailProject p;
    p.id = *id;
    p.name = retailRecordText(o, "name");
    p.code = retailRecordText(o, "code");
    // Optional: a project without a contact is a general one, which the picker offers to every
    // customer.
    p.contactId = taxvalues::idOf(o.value(QStringLiteral("contact_id")));
    p.customer = retailRecordText(o, "supplier_business_name").trimmed();
    // The name is trimmed before this test, so a business name of blanks also falls back to the
    // contact's name.
    if (p.customer.isEmpty()) {
        p.customer = retailRecordText(o, "contact_name").trimmed();
    }
    p.path = retailRecordText(o, "path");
    return p;
}

QString RetailProject::label() const
{
    // With path "A/B", customer "North" and code "J7" the label is "North:A/B  ·  J7"; with a
    // blank path the name takes the place of "A/B".
    QString out = path.trimmed().isEmpty() ? name : path;
    if (!customer.trimmed().isEmpty()) {
        out = customer.trimmed() + QLatin1Char(':') + out;
    }
    const QString c = code.trimmed();
    // A code that reads "null" counts as no code.
    if (!c.isEmpty() && c != QLatin1String("null")) {
        out += QStringLiteral("  ·  ") + code;
    }
    return out;
}

std::optional<QList<RetailProject>>& RetailProjects::cached()
{
    return projectsState().cached;
}

QList<RetailProject> RetailProjects::fromData(const QJsonObject& data)
{
    return readRecords<RetailProject>(data, "projects");
}

QCoro::Task<QList<RetailProject>> RetailProjects::load()
{
    ProjectsState& s = projectsState();
    QList<RetailProject> list =
        co_await s.load.run(&s.cached, askProjects, &RetailProjects::fromData);
    co_return list;
}

RetailProjectPicker::RetailProjectPicker(Inputs inputs, QWidget* parent)
    : PickerRow(QStringLiteral("business"), QStringLiteral("project_picker"), parent),
      m_in(std::move(inputs))
{
    rebuild();
}

void RetailProjectPicker::setInputs(Inputs inputs)
{
    // Replaces everything, the callback and both texts included; a field the host leaves out goes
    // back to its default.
    m_in = std::move(inputs);
    rebuild();
}

QList<RetailProject> RetailProjectPicker::offered(const Inputs& in)
{
    if (!in.contactId) {
        return in.projects;
    }
    QList<RetailProject> out;
    for (const RetailProject& p : in.projects) {
        // The chosen project stays even when it belongs to another customer, so the current choice
        // keeps its entry. For contact 7, projects of no contact and of contact 7 pass, and one of
        // contact 9 passes only if it is the chosen one.
        if (!p.contactId || *p.contactId == *in.contactId || p.id == in.projectId) {
            out.append(p);
        }
    }
    return out;
}

void RetailProjectPicker::rebuild()
{
    QList<PickerEntry> entries;
    for (const RetailProject& p : offered(m_in)) {
        entries.append({p.id, p.label()});
    }
    fill(m_in.noneLabel, m_in.hint, entries, m_in.projectId, m_in.onChanged);
}
