#include "retail/accounting/qb_forms/expense_lines_editor.h"

#include <QVBoxLayout>

const QString ExpenseLinesModel::kAddNewAccountMessage = QStringLiteral(
    "Account created — it is not a type this column takes, so it was not put on the line.");

ExpenseLinesModel::ExpenseLinesModel(ExpenseLines* lines) : m_lines(lines) {}

QJsonObject ExpenseLinesModel::addNewRow()
{
    return QJsonObject{{"id", -1},
                       {"name", QStringLiteral("‹Add New›")},
                       {"gl_code", QString()},
                       {"__add_new_account", true}};
}

bool ExpenseLinesModel::isAddNewRow(const QJsonObject& row)
{
    return row.value("__add_new_account") == QJsonValue(true);
}

QJsonArray ExpenseLinesModel::accountRows(const QJsonArray& offered)
{
    QJsonArray rows{addNewRow()};
    for (const QJsonValue& row : offered) {
        rows.append(row);
    }
    return rows;
}

bool ExpenseLinesModel::offers(const QJsonArray&, qint64) { return false; }
bool ExpenseLinesModel::isBlank(const ExpenseLine&) { return true; }
bool ExpenseLinesModel::_ensureBlank() { return false; }
std::shared_ptr<ExpenseLine> ExpenseLinesModel::_lineForNewAccount() { return {}; }
std::shared_ptr<ExpenseLine> ExpenseLinesModel::insertBlankAt(int) { return {}; }
bool ExpenseLinesModel::removeLine(const std::shared_ptr<ExpenseLine>&) { return false; }
int ExpenseLinesModel::indexOf(const std::shared_ptr<ExpenseLine>& line) const
{
    return m_lines->indexOf(line);
}
bool ExpenseLinesModel::_fillAccountTax(ExpenseLine&, const QJsonObject&,
                                        const QHash<qint64, TaxRateInfo>&)
{
    return false;
}
void ExpenseLinesModel::setAccount(ExpenseLine&, qint64, const QJsonObject&,
                                   const QHash<qint64, TaxRateInfo>&)
{
}
void ExpenseLinesModel::setCustomer(ExpenseLine&, const PickedContact&) {}
QString ExpenseLinesModel::accountFieldLabel(const ExpenseLine&) { return {}; }
bool ExpenseLinesModel::excludeTaxEnabled(const ExpenseLine&) { return false; }
QString ExpenseLinesModel::excludeTaxTooltip(const ExpenseLine&) { return {}; }
bool ExpenseLinesModel::billableEnabled(const ExpenseLine&) { return false; }
bool ExpenseLinesModel::billableChecked(const ExpenseLine&) { return false; }
QString ExpenseLinesModel::billableTooltip(const ExpenseLine&) { return {}; }
bool ExpenseLinesModel::billableColumn(bool showTracking, bool showCustomerJob)
{
    return showTracking && showCustomerJob;
}
bool ExpenseLinesModel::classColumn(bool showTracking, const QList<RetailClass>& classes)
{
    return showTracking && !classes.isEmpty();
}

struct ExpenseLinesEditor::Row {};

ExpenseLinesEditor::ExpenseLinesEditor(Params params, QWidget* parent)
    : QWidget(parent), m_params(std::move(params)), m_model(m_params.lines)
{
    m_rowsLayout = new QVBoxLayout(this);
}

ExpenseLinesEditor::~ExpenseLinesEditor() { *m_alive = false; }

int ExpenseLinesEditor::versionOf(const std::shared_ptr<ExpenseLine>& line) const
{
    return m_versions.value(line.get(), 0);
}
QWidget* ExpenseLinesEditor::rowWidget(int) const { return nullptr; }
QbLineKeys* ExpenseLinesEditor::rowKeys(int) const { return nullptr; }
QLineEdit* ExpenseLinesEditor::amountBox(int) const { return nullptr; }
QLineEdit* ExpenseLinesEditor::memoBox(int) const { return nullptr; }
QCheckBox* ExpenseLinesEditor::excludeTaxBox(int) const { return nullptr; }
QCheckBox* ExpenseLinesEditor::billableBox(int) const { return nullptr; }
QPushButton* ExpenseLinesEditor::deleteButton(int) const { return nullptr; }
QPushButton* ExpenseLinesEditor::customerBox(int) const { return nullptr; }
AccountSearchField* ExpenseLinesEditor::accountField(int) const { return nullptr; }
LineTaxPicker* ExpenseLinesEditor::taxPicker(int) const { return nullptr; }
QWidget* ExpenseLinesEditor::classPicker(int) const { return nullptr; }
QStringList ExpenseLinesEditor::headerTexts() const { return {}; }
void ExpenseLinesEditor::_changed() {}
void ExpenseLinesEditor::_setAccount(const std::shared_ptr<ExpenseLine>&, qint64,
                                     const QJsonObject&)
{
}
QCoro::Task<void> ExpenseLinesEditor::_addNewAccount(std::shared_ptr<ExpenseLine>) { co_return; }
QCoro::Task<void> ExpenseLinesEditor::_pickCustomer(std::shared_ptr<ExpenseLine>) { co_return; }
void ExpenseLinesEditor::insertBefore(const std::shared_ptr<ExpenseLine>&) {}
void ExpenseLinesEditor::deleteLine(const std::shared_ptr<ExpenseLine>&) {}
void ExpenseLinesEditor::rebuild() {}
QWidget* ExpenseLinesEditor::buildHeader() { return nullptr; }
void ExpenseLinesEditor::buildRow(Row&) {}
void ExpenseLinesEditor::updateRow(Row&, int) {}
RetailClassPicker::Inputs ExpenseLinesEditor::classInputs(const std::shared_ptr<ExpenseLine>&)
{
    return {};
}
ChartForPicking& ExpenseLinesEditor::chart() const { return *m_params.chart; }
QCoro::Task<void> ExpenseLinesEditor::refreshAccountTax(std::shared_ptr<ExpenseLine>, qint64)
{
    co_return;
}
QCoro::Task<void> ExpenseLinesEditor::loadClasses() { co_return; }
