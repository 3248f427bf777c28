/*
 * Holds one program-wide state for the accounting classes and shows such classes in a drop-down
 * row. The request, the reader of its answer and the slot for the list are handed together to the
 * shared loader, which runs them. The picker never loads anything itself: its owner passes the
 * classes in, and new inputs refill the whole row.
 */
#include "retail/widgets/class_picker.h"

#include "platform/reset_value.h"
#include "retail/services/retail_api.h"

#include <QJsonArray>

namespace {

struct ClassesState {
    std::optional<QList<RetailClass>> cached;
    SharedListLoad<RetailClass> load;
};

ClassesState& classesState()
{
    static ResetValue<ClassesState> state;
    return *state;
}

QCoro::Task<RetailResult<QJsonObject>> askClasses()
{
    RetailResult<QJsonObject> r = co_await RetailApi::instance().accountingClasses();
    co_return r;
}

} // namespace

std::optional<QList<RetailClass>>& RetailClasses::cached()
{
    return classesState().cached;
}

QList<RetailClass> RetailClasses::fromData(const QJsonObject& data)
{
    return readRecords<RetailClass>(data, "classes");
}

QCoro::Task<QList<RetailClass>> RetailClasses::load()
{
    ClassesState& s = classesState();
    // The loader gets the address of the very slot that cached() hands out, so both work on one
    // list.
    QList<RetailClass> list = co_await s.load.run(&s.cached, askClasses, &RetailClasses::fromData);
    co_return list;
}

RetailClassPicker::RetailClassPicker(Inputs inputs, QWidget* parent)
    : PickerRow(QStringLiteral("category"), QStringLiteral("class_picker"), parent),
      m_in(std::move(inputs))
{
    rebuild();
}

void RetailClassPicker::setInputs(Inputs inputs)
{
    m_in = std::move(inputs);
    rebuild();
}

void RetailClassPicker::rebuild()
{
    QList<PickerEntry> entries;
    for (const RetailClass& c : m_in.classes) {
        entries.append({c.id, c.label()});
    }
    fill(m_in.noneLabel, m_in.hint, entries, m_in.classId, m_in.onChanged);
}
