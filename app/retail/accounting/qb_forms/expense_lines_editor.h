#pragma once

// The expense grid of the classic transaction forms: one row per expense line with its account,
// amount (typed net or tax-included), tax, memo and, where the form tracks them, customer:job,
// billable flag and class. It edits the owner's list in place, always keeps one blank line at the
// end, fills a line's tax from its account's default tax, and lets the user add an account from
// the grid. The rules live in `ExpenseLinesModel`, which needs no display.

#include "retail/accounting/account_form_dialog.h"
#include "retail/accounting/qb_forms/picked_contact.h"
#include "retail/accounting/qb_forms/qb_form_parts.h"
#include "retail/services/tax_catalog.h"
#include "retail/widgets/class_picker.h"

#include <QCoroTask>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QbLineKeys;
class AccountSearchField;
class LineTaxPicker;

// The editor's rules over the owner's list of lines.
class ExpenseLinesModel {
public:
    // The owner's list; the model adds, inserts and removes lines in this very list.
    explicit ExpenseLinesModel(ExpenseLines* lines);

    ExpenseLines& lines() const { return *m_lines; }

    // The "‹Add New›" row offered first in every account list.
    static QJsonObject addNewRow();
    static bool isAddNewRow(const QJsonObject& row);
    // The Add New row followed by `offered` (the chart's rows for the column).
    static QJsonArray accountRows(const QJsonArray& offered);
    // Whether `offered` holds a row whose id, as text, is `id`.
    static bool offers(const QJsonArray& offered, qint64 id);

    // No account, and the amount box reads as 0.
    static bool isBlank(const ExpenseLine& line);
    // Appends a blank tax-included line unless the last line is blank; true when it appended.
    bool _ensureBlank();
    // After `_ensureBlank`: the first line without an account, else the last line.
    std::shared_ptr<ExpenseLine> _lineForNewAccount();
    // Puts a blank tax-included line at `index` (clamped to the list).
    std::shared_ptr<ExpenseLine> insertBlankAt(int index);
    // Removes and disposes `line` unless it is blank or not listed; true when removed.
    bool removeLine(const std::shared_ptr<ExpenseLine>& line);
    int indexOf(const std::shared_ptr<ExpenseLine>& line) const;

    // The account's default tax onto a line whose tax was not chosen by hand; true when it
    // changed the line.
    static bool _fillAccountTax(ExpenseLine& line, const QJsonObject& row,
                                const QHash<qint64, TaxRateInfo>& rates);
    // Account, label and default tax from a picked row.
    static void setAccount(ExpenseLine& line, qint64 id, const QJsonObject& row,
                           const QHash<qint64, TaxRateInfo>& rates);
    // A picked customer: id 0 clears the customer and billable, any other sets it.
    static void setCustomer(ExpenseLine& line, const PickedContact& picked);

    // What the account field shows: the label, else "#" and the id.
    static QString accountFieldLabel(const ExpenseLine& line);
    static bool excludeTaxEnabled(const ExpenseLine& line);
    static QString excludeTaxTooltip(const ExpenseLine& line);
    static bool billableEnabled(const ExpenseLine& line);
    static bool billableChecked(const ExpenseLine& line);
    static QString billableTooltip(const ExpenseLine& line);

    // Column flags.
    static bool billableColumn(bool showTracking, bool showCustomerJob);
    static bool classColumn(bool showTracking, const QList<RetailClass>& classes);

    static const QString kAddNewAccountMessage;

private:
    ExpenseLines* m_lines;
};

class ExpenseLinesEditor : public QWidget {
    Q_OBJECT
public:
    // Opens the new-account dialog with a preset primary type.
    using AccountFormOpener =
        std::function<QCoro::Task<AccountFormResult>(QWidget* context, QString primaryType)>;
    // Opens the customer picker, with its Clear button when `canClear`.
    using CustomerPicker =
        std::function<QCoro::Task<std::optional<PickedContact>>(QWidget* context, bool canClear)>;

    struct Params {
        ExpenseLines* lines = nullptr;       // the owner's lines, edited in place
        ChartForPicking* chart = nullptr;    // none: the shared chart
        std::function<void()> onChanged;     // after every change
        QString primaryType = QStringLiteral("expenses");
        std::optional<qint64> excludeId;     // an account the column does not offer
        bool showCustomerJob = false;
        bool showTracking = false;
        AccountFormOpener openAccountForm;   // none: `showAccountForm`
        CustomerPicker pickCustomer;         // none: `pickContact`
    };

    explicit ExpenseLinesEditor(Params params, QWidget* parent = nullptr);
    ~ExpenseLinesEditor() override;

    ExpenseLinesModel& model() { return m_model; }
    const QList<RetailClass>& classes() const { return m_classes; }
    bool adding() const { return m_adding; }
    int versionOf(const std::shared_ptr<ExpenseLine>& line) const;

    // The widgets of row `index` (for the owner's focus and for tests); null when absent.
    QWidget* rowWidget(int index) const;
    QbLineKeys* rowKeys(int index) const;
    QLineEdit* amountBox(int index) const;
    QLineEdit* memoBox(int index) const;
    QCheckBox* excludeTaxBox(int index) const;
    QCheckBox* billableBox(int index) const;
    QPushButton* deleteButton(int index) const;
    QPushButton* customerBox(int index) const;
    AccountSearchField* accountField(int index) const;
    LineTaxPicker* taxPicker(int index) const;
    // The class cell (hidden while there are no classes); null without tracking.
    QWidget* classPicker(int index) const;
    QPushButton* addAccountButton() const { return m_addButton; }
    // The header texts of the columns shown, left to right.
    QStringList headerTexts() const;

    void _changed();
    void _setAccount(const std::shared_ptr<ExpenseLine>& line, qint64 id, const QJsonObject& row);
    QCoro::Task<void> _addNewAccount(std::shared_ptr<ExpenseLine> line);
    QCoro::Task<void> _pickCustomer(std::shared_ptr<ExpenseLine> line);
    void insertBefore(const std::shared_ptr<ExpenseLine>& line);
    void deleteLine(const std::shared_ptr<ExpenseLine>& line);

private:
    struct Row;
    void rebuild();
    QWidget* buildHeader();
    void buildRow(Row& row);
    void updateRow(Row& row, int index);
    RetailClassPicker::Inputs classInputs(const std::shared_ptr<ExpenseLine>& line);
    ChartForPicking& chart() const;
    QCoro::Task<void> refreshAccountTax(std::shared_ptr<ExpenseLine> line, qint64 id);
    QCoro::Task<void> loadClasses();

    Params m_params;
    ExpenseLinesModel m_model;
    QList<RetailClass> m_classes;
    QHash<const ExpenseLine*, int> m_versions;
    bool m_adding = false;
    QVBoxLayout* m_rowsLayout = nullptr;
    QWidget* m_header = nullptr;
    QWidget* m_classHeader = nullptr;
    QWidget* m_grid = nullptr;
    QPushButton* m_addButton = nullptr;
    QList<std::shared_ptr<Row>> m_rows; // in the order of the lines
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
