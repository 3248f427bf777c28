/*
 * Lets the user edit a form's expense lines in place, with ExpenseLinesModel changing the owner's
 * list and ExpenseLinesEditor showing one row of widgets per line. A cell's edit writes to its
 * ExpenseLine and then calls _changed, which restores the trailing blank line, rebuilds the rows
 * and tells the owner; memo text goes to the owner directly. Rows are matched to lines by pointer
 * and version, so an unchanged row keeps its widgets and focus. Work that waits (account form,
 * chart, customer, classes) runs in coroutines that hold a copy of m_alive and test it after
 * waiting, before they touch the editor.
 */
#include "retail/accounting/qb_forms/expense_lines_editor.h"

#include "diagnostics/safe_run.h"
#include "retail/accounting/account_search_field.h"
#include "retail/accounting/qb_forms/qb_form_parts.h"
#include "retail/accounting/qb_forms/qb_line_keys.h"
#include "retail/accounting/qb_forms/qb_name_dialogs.h"
#include "retail/widgets/class_picker.h"
#include "retail/widgets/line_number_cell.h"
#include "retail/widgets/line_tax_picker.h"
#include "widgets/overlay_layer.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPen>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Gives an id the same text whether the JSON holds it as a number or a string: 42 and "42" both
// give "42". A missing id gives empty text, which matches no wanted id.
QString rowIdText(const QJsonValue& id)
{
    return id.isDouble() ? QString::number(qint64(id.toDouble())) : id.toVariant().toString();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The rules

const QString ExpenseLinesModel::kAddNewAccountMessage = QStringLiteral(
    "Account created — it is not a type this column takes, so it was not put on the line.");

ExpenseLinesModel::ExpenseLinesModel(ExpenseLines* lines) : m_lines(lines) {}

// The flag marks this row, not the id of -1: isAddNewRow looks at the flag alone, so the key has
// to stay the same in both places.
QJsonObject ExpenseLinesModel::addNewRow()
{
    return QJsonObject{{"id", -1},
                       {"name", QStringLiteral("‹Add New›")},
                       {"gl_code", QString()},
                       {"__add_new_account", true}};
}

// A row without the key yields an undefined value, which is not equal to true, so ordinary account
// rows answer false.
bool ExpenseLinesModel::isAddNewRow(const QJsonObject& row)
{
    return row.value("__add_new_account") == QJsonValue(true);
}

// The Add New row comes first even when nothing is offered, so a new account can be made from an
// empty list.
QJsonArray ExpenseLinesModel::accountRows(const QJsonArray& offered)
{
    QJsonArray rows{addNewRow()};
    for (const QJsonValue& row : offered) {
        rows.append(row);
    }
    return rows;
}

// Compares ids as text through rowIdText, so a row matches whichever JSON type its id has.
bool ExpenseLinesModel::offers(const QJsonArray& offered, qint64 id)
{
    const QString wanted = QString::number(id);
    for (const QJsonValue& row : offered) {
        if (rowIdText(row.toObject().value("id")) == wanted) {
            return true;
        }
    }
    return false;
}

// Only the account and the amount count. A line that holds just a memo, a tax or a customer is
// still blank, so removeLine refuses it and _ensureBlank accepts it as the trailing line.
bool ExpenseLinesModel::isBlank(const ExpenseLine& line)
{
    return !line.accountId && _num(line.amountText) == 0;
}

// Looks at the last line alone, so blank lines inserted higher up stay where they are. Answers
// true when it had to append one, as it does for an empty list.
bool ExpenseLinesModel::_ensureBlank()
{
    if (!m_lines->isEmpty() && isBlank(*m_lines->last())) {
        return false;
    }
    m_lines->append(std::make_shared<ExpenseLine>(true));
    return true;
}

// Takes the first line without an account, which may already have an amount: with lines (rent,
// 50), (none, 20) and a blank one, the new account goes to the second.
std::shared_ptr<ExpenseLine> ExpenseLinesModel::_lineForNewAccount()
{
    _ensureBlank();
    for (const auto& line : *m_lines) {
        if (!line->accountId) {
            return line;
        }
    }
    return m_lines->last();
}

// An index out of range is pulled to the nearest end: -3 inserts at the front, and 9 in a list of
// two appends.
std::shared_ptr<ExpenseLine> ExpenseLinesModel::insertBlankAt(int index)
{
    auto line = std::make_shared<ExpenseLine>(true);
    m_lines->insert(std::clamp(index, 0, int(m_lines->size())), line);
    return line;
}

// Answers false for a null line, a blank line or one that is no longer in the list, and then
// changes nothing. The line is disposed only after the list has let it go.
bool ExpenseLinesModel::removeLine(const std::shared_ptr<ExpenseLine>& line)
{
    if (!line || isBlank(*line) || !m_lines->removeOne(line)) {
        return false;
    }
    line->dispose();
    return true;
}

// Compares pointers, not contents, and gives -1 once the line has left the list; the editor uses
// that after a wait to see whether its line still exists.
int ExpenseLinesModel::indexOf(const std::shared_ptr<ExpenseLine>& line) const
{
    return m_lines->indexOf(line);
}

// Puts the account's default tax on the line unless the user has chosen one. Answers true only
// when the tax was set, which lets refreshAccountTax skip a rebuild. An account without a known
// default rate leaves the line's present tax alone.
bool ExpenseLinesModel::_fillAccountTax(ExpenseLine& line, const QJsonObject& row,
                                        const QHash<qint64, TaxRateInfo>& rates)
{
    if (line.taxChosen) {
        return false;
    }
    // Text that is not a number leaves rateId at 0, so the lookup's result counts only together
    // with isId.
    bool isId = false;
    const qint64 rateId = rowIdText(row.value("default_tax_rate_id")).trimmed().toLongLong(&isId);
    const auto rate = rates.constFind(rateId);
    if (!isId || rate == rates.constEnd()) {
        return false;
    }
    // The percent is compared as well as the id, so a changed rate is taken over: a line at rate 3
    // with 13 percent is set again when the catalog now has 15 for rate 3.
    if (line.taxId == rateId && line.taxPct == rate->percent) {
        return false;
    }
    line.setTax(rateId, rate->percent, rate->name);
    return true;
}

// Changes the line only; the blank line, the rows and the owner's callback are left to the caller.
void ExpenseLinesModel::setAccount(ExpenseLine& line, qint64 id, const QJsonObject& row,
                                   const QHash<qint64, TaxRateInfo>& rates)
{
    line.accountId = id;
    line.accountLabel = accountLabelOf(row);
    _fillAccountTax(line, row, rates);
}

// An id of 0 means "remove the customer". It clears billable too, because a cost without a
// customer has nobody to be charged to. Switching from one customer to another keeps the billable
// mark.
void ExpenseLinesModel::setCustomer(ExpenseLine& line, const PickedContact& picked)
{
    if (picked.id == 0) {
        line.contactId.reset();
        line.contactName.clear();
        line.billable = false;
    } else {
        line.contactId = picked.id;
        line.contactName = picked.name;
    }
}

// Falls back to the id when no label is known, so account 42 shows as "#42" and does not look like
// an empty field.
QString ExpenseLinesModel::accountFieldLabel(const ExpenseLine& line)
{
    if (line.accountLabel.isEmpty() && line.accountId) {
        return QStringLiteral("#") + QString::number(*line.accountId);
    }
    return line.accountLabel;
}

// With a tax of 0 percent the net and the gross amount are the same, so the choice has no effect
// and the box is off.
bool ExpenseLinesModel::excludeTaxEnabled(const ExpenseLine& line) { return line.taxPct != 0; }

QString ExpenseLinesModel::excludeTaxTooltip(const ExpenseLine& line)
{
    if (line.taxPct == 0) {
        return QStringLiteral("Choose a tax first");
    }
    return line.taxIncluded ? QStringLiteral("An amount typed here INCLUDES the tax — it is turned "
                                             "into the net when you leave the box")
                            : QStringLiteral("Tax is added on top of an amount typed here");
}

bool ExpenseLinesModel::billableEnabled(const ExpenseLine& line)
{
    return line.contactId.has_value();
}

// Needs the customer as well as the stored flag, so a line loaded with billable set but no
// customer shows an unticked box.
bool ExpenseLinesModel::billableChecked(const ExpenseLine& line)
{
    return line.billable && line.contactId.has_value();
}

QString ExpenseLinesModel::billableTooltip(const ExpenseLine& line)
{
    return line.contactId ? QStringLiteral("Re-charge this cost to ") + line.contactName
                          : QStringLiteral("Choose the Customer:Job first");
}

// Billable depends on a customer, so the column needs the customer column as well as tracking.
bool ExpenseLinesModel::billableColumn(bool showTracking, bool showCustomerJob)
{
    return showTracking && showCustomerJob;
}

// Stays hidden while the class list is empty, which includes the time before loadClasses has its
// answer.
bool ExpenseLinesModel::classColumn(bool showTracking, const QList<RetailClass>& classes)
{
    return showTracking && !classes.isEmpty();
}

// ---------------------------------------------------------------------------------------------
// The grid

namespace {

// The header and the rows both take their fixed widths from these constants; that keeps the titles
// above their cells.
constexpr int kAmountWidth = 120;
constexpr int kTaxWidth = 110;
constexpr int kExclTaxWidth = 62;
constexpr int kBillableWidth = 64;
constexpr int kDeleteWidth = 36;
constexpr int kCellSpacing = 4;

// A flex column's cell: its share of the row comes from its stretch alone, so the header and
// every row divide the room alike.
template <typename W>
W* flex(W* widget)
{
    widget->setSizePolicy(QSizePolicy::Ignored, widget->sizePolicy().verticalPolicy());
    widget->setMinimumWidth(0);
    return widget;
}

QIcon plusIcon()
{
    QPixmap pixmap(16, 16);
    // A new pixmap has undefined contents, so it is cleared before anything is drawn.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x1F, 0x5F, 0xBF), 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(8, 3), QPointF(8, 13));
    p.drawLine(QPointF(3, 8), QPointF(13, 8));
    return QIcon(pixmap);
}

QLabel* headerLabel(const QString& text, Qt::Alignment align, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setAlignment(align | Qt::AlignVCenter);
    label->setObjectName(QStringLiteral("expense-lines-header-cell"));
    return label;
}

// Takes focus by mouse click but not by Tab, so keyboard entry passes over the box.
QCheckBox* compactCheckBox(QWidget* parent)
{
    auto* box = new QCheckBox(parent);
    box->setFocusPolicy(Qt::ClickFocus);
    return box;
}

// A cell of fixed width whose content sits in the middle.
QWidget* centred(QWidget* content, int width, QWidget* parent)
{
    auto* holder = new QWidget(parent);
    holder->setFixedWidth(width);
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content, 0, Qt::AlignCenter);
    return holder;
}

// A rate counts as unknown only once the catalog holds some rates; an empty catalog says nothing
// about whether the line's rate exists.
LineTaxInputs taxInputsOf(const ExpenseLine& line)
{
    const QHash<qint64, TaxRateInfo>& rates = TaxCatalog::instance().rates();
    LineTaxInputs in;
    in.taxId = line.taxId;
    in.taxName = line.taxName;
    in.taxPct = line.taxPct;
    in.unknownRate = line.taxId && !rates.isEmpty() && !rates.contains(*line.taxId);
    return in;
}

// The Add New row, then the chart's rows for the column. Everything it needs is copied into the
// coroutine, so a field rebuilt while it waits leaves nothing dangling.
QCoro::Task<QJsonArray> offeredAccountRows(ChartForPicking* chart, std::optional<qint64> excludeId)
{
    const QJsonArray offered = co_await chart->forExpenses(excludeId);
    const QJsonArray rows = ExpenseLinesModel::accountRows(offered);
    co_return rows;
}

// Compares the fields that taxInputsOf fills in. A field added there must be added here too, or
// updateRow would keep a picker showing the old value.
bool sameTax(const LineTaxInputs& a, const LineTaxInputs& b)
{
    return a.taxId == b.taxId && a.taxName == b.taxName && a.taxPct == b.taxPct
        && a.unknownRate == b.unknownRate;
}

} // namespace

// The widgets of one line. Pointers for columns the params switch off stay null, so code that uses
// customer, billable, classPicker or classCell has to test them first.
struct ExpenseLinesEditor::Row {
    std::shared_ptr<ExpenseLine> line;
    // The line's version when the row was built; rebuild throws the row away when versionOf gives
    // another number.
    int version = 0;
    // The row's outer widget: this is what goes into m_rowsLayout and what is hidden and deleted
    // with the row.
    QbLineKeys* keys = nullptr;
    QWidget* cells = nullptr;
    QHBoxLayout* layout = nullptr;
    LineNumberCell* number = nullptr;
    AccountSearchField* account = nullptr;
    QLineEdit* amount = nullptr;
    LineTaxPicker* tax = nullptr;
    // The values the present tax picker was made from, kept to decide whether it must be replaced.
    LineTaxInputs taxShown;
    QCheckBox* exclTax = nullptr;
    QLineEdit* memo = nullptr;
    QPushButton* customer = nullptr;
    QCheckBox* billable = nullptr;
    RetailClassPicker* classPicker = nullptr;
    QWidget* classCell = nullptr;
    QPushButton* del = nullptr;
};

// The model is built from m_params and not from params, which has already been moved from at that
// point. This relies on m_params being initialised before m_model.
ExpenseLinesEditor::ExpenseLinesEditor(Params params, QWidget* parent)
    : QWidget(parent), m_params(std::move(params)), m_model(m_params.lines)
{
    // A caller may supply its own form; without one the standard account form opens for a new
    // account.
    if (!m_params.openAccountForm) {
        m_params.openAccountForm = [](QWidget* context, QString primaryType) {
            return showAccountForm(context, std::nullopt, primaryType);
        };
    }
    if (!m_params.pickCustomer) {
        m_params.pickCustomer = [](QWidget* context, bool canClear) {
            return qb_name_dialogs::pickContact(context, canClear);
        };
    }
    // Classes that are already cached show from the first build on; otherwise the column appears
    // when loadClasses finishes.
    m_classes = RetailClasses::cached().value_or(QList<RetailClass>());

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(4);
    m_header = buildHeader();
    outer->addWidget(m_header);
    auto* column = new QWidget(this);
    m_rowsLayout = new QVBoxLayout(column);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(2);
    m_grid = new QbLineGrid(column, this);
    outer->addWidget(m_grid);
    m_addButton = new QPushButton(plusIcon(), QStringLiteral("Add New Account…"), this);
    m_addButton->setFlat(true);
    m_addButton->setObjectName(QStringLiteral("expense-lines-add-account"));
    connect(m_addButton, &QPushButton::clicked, this, [this] {
        // The target line is chosen at the click, from the list as it is then.
        diagnostics::safeRun([this]() { return _addNewAccount(m_model._lineForNewAccount()); });
    });
    outer->addWidget(m_addButton, 0, Qt::AlignLeft);
    outer->addStretch(1);

    // The owner's list has its blank line before the first paint.
    m_model._ensureBlank();
    // Calls rebuild and not _changed, so the owner's onChanged does not run while its editor is
    // still being constructed.
    rebuild();
    if (m_params.showTracking) {
        diagnostics::safeRun([this]() { return loadClasses(); });
    }
}

// Coroutines that are still waiting share this flag by shared_ptr, so they can read it after the
// editor is gone and stop.
ExpenseLinesEditor::~ExpenseLinesEditor() { *m_alive = false; }

// A line that was never bumped has version 0. Raising the number is how _addNewAccount forces a
// fresh row for a line.
int ExpenseLinesEditor::versionOf(const std::shared_ptr<ExpenseLine>& line) const
{
    return m_versions.value(line.get(), 0);
}

ChartForPicking& ExpenseLinesEditor::chart() const
{
    return m_params.chart ? *m_params.chart : ChartForPicking::shared();
}

// The order of columns, the fixed widths and the stretches (account 4, memo 4, customer 3, class
// 2) must match buildRow. With all four flexible columns showing, the account gets 4/13 of the
// room the fixed cells leave.
QWidget* ExpenseLinesEditor::buildHeader()
{
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("expense-lines-header"));
    auto* h = new QHBoxLayout(header);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(kCellSpacing);
    h->addWidget(new LineNumberCell(true, 0, header));
    h->addWidget(flex(headerLabel(QStringLiteral("ACCOUNT"), Qt::AlignLeft, header)), 4);
    auto fixed = [&](const QString& text, Qt::Alignment align, int width) {
        QLabel* label = headerLabel(text, align, header);
        label->setFixedWidth(width);
        h->addWidget(label);
        return label;
    };
    fixed(QStringLiteral("AMOUNT"), Qt::AlignRight, kAmountWidth);
    fixed(QStringLiteral("TAX"), Qt::AlignRight, kTaxWidth);
    fixed(QStringLiteral("EXCL. TAX"), Qt::AlignHCenter, kExclTaxWidth);
    h->addWidget(flex(headerLabel(QStringLiteral("MEMO"), Qt::AlignLeft, header)), 4);
    if (m_params.showCustomerJob) {
        h->addWidget(flex(headerLabel(QStringLiteral("CUSTOMER:JOB"), Qt::AlignLeft, header)), 3);
    }
    if (ExpenseLinesModel::billableColumn(m_params.showTracking, m_params.showCustomerJob)) {
        fixed(QStringLiteral("BILLABLE"), Qt::AlignHCenter, kBillableWidth);
    }
    // The title is made whenever tracking is on, even without classes; rebuild shows or hides it
    // along with the cells.
    if (m_params.showTracking) {
        m_classHeader = flex(headerLabel(QStringLiteral("CLASS"), Qt::AlignLeft, header));
        h->addWidget(m_classHeader, 2);
    }
    // An empty title holds the place above the delete buttons, and headerTexts leaves it out.
    fixed(QString(), Qt::AlignLeft, kDeleteWidth);
    return header;
}

QStringList ExpenseLinesEditor::headerTexts() const
{
    QStringList texts;
    const auto* layout = m_header->layout();
    for (int i = 0; i < layout->count(); ++i) {
        auto* label = qobject_cast<QLabel*>(layout->itemAt(i)->widget());
        // isHidden tells whether the label itself was hidden, so the answer is right even before
        // the window is shown; isVisible would be false for the whole header then.
        if (label && !label->isHidden() && !label->text().isEmpty()) {
            texts << label->text();
        }
    }
    return texts;
}

// The order matters: the blank line is added first so that rebuild gives it a row, and the owner
// is told last, when list and rows agree.
void ExpenseLinesEditor::_changed()
{
    m_model._ensureBlank();
    rebuild();
    if (m_params.onChanged) {
        m_params.onChanged();
    }
}

// Makes the rows follow the list while reusing the ones that still fit. Inserting X before B in A,
// B, C keeps the three rows, builds one for X and renumbers them A 1, X 2, B 3, C 4. Reuse is what
// lets the user go on typing in a box whose edits cause a rebuild.
void ExpenseLinesEditor::rebuild()
{
    const ExpenseLines& lines = m_model.lines();
    // Rows of lines that left the list go; rows follow their lines.
    QList<std::shared_ptr<Row>> kept;
    for (const auto& row : std::as_const(m_rows)) {
        if (lines.contains(row->line) && row->version == versionOf(row->line)) {
            kept.append(row);
        } else {
            m_rowsLayout->removeWidget(row->keys);
            row->keys->hide();
            // The deletion is put off because rebuild can run inside a signal from this very row,
            // such as a click on its delete button.
            row->keys->deleteLater();
        }
    }
    QList<std::shared_ptr<Row>> ordered;
    for (int i = 0; i < lines.size(); ++i) {
        std::shared_ptr<Row> row;
        for (const auto& candidate : std::as_const(kept)) {
            if (candidate->line == lines[i]) {
                row = candidate;
                break;
            }
        }
        if (!row) {
            row = std::make_shared<Row>();
            row->line = lines[i];
            row->version = versionOf(lines[i]);
            buildRow(*row);
        }
        ordered.append(row);
    }
    m_rows = ordered;
    for (int i = 0; i < m_rows.size(); ++i) {
        // Taking the widget out of the layout does not destroy it; putting it back at i brings
        // reused and new rows into the list's order.
        m_rowsLayout->removeWidget(m_rows[i]->keys);
        m_rowsLayout->insertWidget(i, m_rows[i]->keys);
        updateRow(*m_rows[i], i);
    }
    const bool classCol = ExpenseLinesModel::classColumn(m_params.showTracking, m_classes);
    if (m_classHeader) {
        m_classHeader->setVisible(classCol);
    }
    // A rebuild can happen while the account form is open, so the button follows m_adding.
    m_addButton->setEnabled(!m_adding);
    // Comes last, when the rows are in their final order and the class cells have been shown or
    // hidden.
    static_cast<QbLineGrid*>(m_grid)->rechain();
}

// Makes the widgets and their handlers once per row; what depends on the line's changing state is
// left to updateRow. The handlers hold the line weakly, so a row waiting for its deletion does not
// keep a removed line alive, and a late signal does nothing.
void ExpenseLinesEditor::buildRow(Row& row)
{
    const std::shared_ptr<ExpenseLine> line = row.line;
    const std::weak_ptr<ExpenseLine> weak = line;
    row.cells = new QWidget;
    row.layout = new QHBoxLayout(row.cells);
    row.layout->setContentsMargins(0, 0, 0, 0);
    row.layout->setSpacing(kCellSpacing);

    row.number = new LineNumberCell(false, 1, row.cells);
    row.layout->addWidget(row.number);

    AccountSearchField::Params account;
    // Captures the chart and the excluded id but not the editor, so a read in progress does not
    // depend on the editor.
    account.loadRows = [chart = &chart(), excludeId = m_params.excludeId]() {
        return offeredAccountRows(chart, excludeId);
    };
    account.value = line->accountId ? QJsonValue(*line->accountId) : QJsonValue();
    account.label = ExpenseLinesModel::accountFieldLabel(*line);
    account.hint = QStringLiteral("Choose account…");
    account.onPicked = [this, weak](qint64 id, const QJsonObject& picked) {
        if (auto l = weak.lock()) {
            _setAccount(l, id, picked);
        }
    };
    account.onCleared = [this, weak]() {
        auto l = weak.lock();
        // Clearing a field that has no account is not a change, so the owner is not told. The
        // line's tax stays when the account goes.
        if (l && l->accountId) {
            l->accountId.reset();
            l->accountLabel.clear();
            _changed();
        }
    };
    row.account = flex(new AccountSearchField(account, row.cells));
    row.layout->addWidget(row.account, 4);

    row.amount = new QLineEdit(line->amountText, row.cells);
    row.amount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row.amount->setPlaceholderText(QStringLiteral("0.00"));
    row.amount->setFixedWidth(kAmountWidth);
    row.amount->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    // Limits the characters, not their order: "1-2" can still be typed, and so can an empty text.
    row.amount->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9.,\\-]*")), row.amount));
    // textEdited fires for the user's typing only, not for setText, so updateRow can write to the
    // box without starting this again.
    connect(row.amount, &QLineEdit::textEdited, this, [this, weak](const QString& text) {
        if (auto l = weak.lock()) {
            l->amountText = text;
            l->markTyped();
            _changed();
        }
    });
    connect(row.amount, &QLineEdit::editingFinished, this, [this, weak]() {
        auto l = weak.lock();
        // Leaving the box causes a rebuild only when commitTyped reports true, so tabbing through
        // untouched amounts costs nothing.
        if (l && l->commitTyped()) {
            _changed();
        }
    });
    row.layout->addWidget(row.amount);

    row.tax = nullptr; // made by updateRow
    row.exclTax = compactCheckBox(row.cells);
    // clicked is not sent by setChecked, so updateRow can set the box without a loop. The box says
    // "excluded" while the line stores "included", hence the negation.
    connect(row.exclTax, &QCheckBox::clicked, this, [this, weak](bool checked) {
        if (auto l = weak.lock()) {
            l->setTaxIncluded(!checked);
            _changed();
        }
    });
    row.layout->addWidget(new QbSkipTab(centred(row.exclTax, kExclTaxWidth, nullptr), true,
                                        row.cells));

    row.memo = flex(new QLineEdit(line->memoText, row.cells));
    row.memo->setPlaceholderText(QStringLiteral("Memo"));
    connect(row.memo, &QLineEdit::textEdited, this, [this, weak](const QString& text) {
        if (auto l = weak.lock()) {
            l->memoText = text;
            // No rebuild here: the memo has no part in isBlank and no other cell depends on it, so
            // the owner is told directly.
            if (m_params.onChanged) {
                m_params.onChanged();
            }
        }
    });
    row.layout->addWidget(row.memo, 4);

    if (m_params.showCustomerJob) {
        row.customer = flex(new QPushButton(row.cells));
        row.customer->setObjectName(QStringLiteral("expense-line-customer"));
        row.customer->setFocusPolicy(Qt::StrongFocus);
        row.customer->setStyleSheet(QStringLiteral(
            "QPushButton { text-align: left; border: 1px solid #C9CEDA; border-radius: 4px;"
            " padding: 3px 6px; background: white; }"));
        connect(row.customer, &QPushButton::clicked, this, [this, weak]() {
            if (auto l = weak.lock()) {
                diagnostics::safeRun([this, l]() { return _pickCustomer(l); });
            }
        });
        row.layout->addWidget(row.customer, 3);
    }
    if (ExpenseLinesModel::billableColumn(m_params.showTracking, m_params.showCustomerJob)) {
        row.billable = compactCheckBox(row.cells);
        connect(row.billable, &QCheckBox::clicked, this, [this, weak](bool checked) {
            if (auto l = weak.lock()) {
                l->billable = checked;
                _changed();
            }
        });
        row.layout->addWidget(new QbSkipTab(centred(row.billable, kBillableWidth, nullptr), true,
                                            row.cells));
    }
    if (m_params.showTracking) {
        // The cell is made even while there are no classes, and updateRow hides it, so a row need
        // not be rebuilt when the classes arrive.
        row.classCell = flex(new QWidget(row.cells));
        auto* classLayout = new QHBoxLayout(row.classCell);
        classLayout->setContentsMargins(0, 0, 0, 0);
        row.classPicker = new RetailClassPicker(classInputs(line), row.classCell);
        classLayout->addWidget(row.classPicker);
        row.layout->addWidget(row.classCell, 2);
    }

    row.del = new QPushButton(QStringLiteral("✕"));
    row.del->setFlat(true);
    row.del->setToolTip(QStringLiteral("Delete line (Ctrl+Del)"));
    row.del->setObjectName(QStringLiteral("expense-line-delete"));
    connect(row.del, &QPushButton::clicked, this, [this, weak]() {
        if (auto l = weak.lock()) {
            deleteLine(l);
        }
    });
    row.layout->addWidget(new QbSkipTab(centred(row.del, kDeleteWidth, nullptr), true, row.cells));

    // Inserting works for any row, so its handler is given here; deleting depends on whether the
    // line is blank, so updateRow sets that one.
    row.keys = new QbLineKeys(
        row.cells,
        [this, weak]() {
            if (auto l = weak.lock()) {
                insertBefore(l);
            }
        },
        {}, {});
}

// Made afresh at each row update, so the picker gets the classes and the choice as they are now.
RetailClassPicker::Inputs ExpenseLinesEditor::classInputs(const std::shared_ptr<ExpenseLine>& line)
{
    RetailClassPicker::Inputs in;
    in.classes = m_classes;
    in.classId = line->classId;
    in.hint = QStringLiteral("—");
    in.noneLabel = QStringLiteral("No class");
    const std::weak_ptr<ExpenseLine> weak = line;
    in.onChanged = [this, weak](std::optional<qint64> id) {
        if (auto l = weak.lock()) {
            l->classId = id;
            _changed();
        }
    };
    return in;
}

// Brings a new or reused row in line with its ExpenseLine. It runs after each keystroke in the
// amount, so text is written only where it differs; setting it regardless would move the cursor to
// the end while the user types.
void ExpenseLinesEditor::updateRow(Row& row, int index)
{
    ExpenseLine& line = *row.line;
    const bool blank = ExpenseLinesModel::isBlank(line);
    row.number->setText(QString::number(index + 1));

    const QJsonValue value = line.accountId ? QJsonValue(*line.accountId) : QJsonValue();
    const QString label = ExpenseLinesModel::accountFieldLabel(line);
    if (row.account->params().value != value || row.account->params().label != label) {
        row.account->setChoice(value, label);
    }
    if (row.amount->text() != line.amountText) {
        row.amount->setText(line.amountText);
    }

    const LineTaxInputs taxIn = taxInputsOf(line);
    // The tax picker is replaced, not updated, when its inputs differ. The old one is hidden and
    // deleted later because its own callback may be what led here.
    if (!row.tax || !sameTax(taxIn, row.taxShown)) {
        const std::weak_ptr<ExpenseLine> weak = row.line;
        auto* picker = new LineTaxPicker(
            taxIn,
            [this, weak](std::optional<qint64> taxId, double percent) {
                if (auto l = weak.lock()) {
                    l->setTax(taxId, percent);
                    // Marks the tax as the user's own, including a choice of no tax, so
                    // _fillAccountTax will not overwrite it with an account's default.
                    l->taxChosen = true;
                    _changed();
                }
            },
            row.cells);
        picker->setFixedWidth(kTaxWidth);
        if (row.tax) {
            row.layout->replaceWidget(row.tax, picker);
            row.tax->hide();
            row.tax->deleteLater();
        } else {
            // The first picker goes right after the amount, which is the tax column's place in the
            // header; later ones take over the same slot through replaceWidget.
            row.layout->insertWidget(row.layout->indexOf(row.amount) + 1, picker);
        }
        row.tax = picker;
        row.taxShown = taxIn;
    }

    row.exclTax->setChecked(!line.taxIncluded);
    row.exclTax->setEnabled(ExpenseLinesModel::excludeTaxEnabled(line));
    row.exclTax->setToolTip(ExpenseLinesModel::excludeTaxTooltip(line));

    if (row.memo->text() != line.memoText) {
        row.memo->setText(line.memoText);
    }
    if (row.customer) {
        const QString name = line.contactId ? line.contactName : QString();
        const QString shown = name.isEmpty() ? QStringLiteral("—") : name;
        // The 14 pixels are the style's 6 of padding and 1 of border on both sides, so a 200 pixel
        // button leaves 186 for text. The floor of 80 covers a button that has no real width yet.
        const int room = std::max(row.customer->width() - 14, 80);
        row.customer->setText(row.customer->fontMetrics().elidedText(shown, Qt::ElideRight, room));
        // The tooltip has the full name, since the button's text may be shortened.
        row.customer->setToolTip(name);
        row.customer->setProperty("hint", name.isEmpty());
    }
    if (row.billable) {
        row.billable->setChecked(ExpenseLinesModel::billableChecked(line));
        row.billable->setEnabled(ExpenseLinesModel::billableEnabled(line));
        row.billable->setToolTip(ExpenseLinesModel::billableTooltip(line));
    }
    if (row.classPicker) {
        row.classPicker->setInputs(classInputs(row.line));
        row.classCell->setVisible(ExpenseLinesModel::classColumn(m_params.showTracking, m_classes));
    }

    row.del->setVisible(!blank);
    const std::weak_ptr<ExpenseLine> weak = row.line;
    // A blank line gets an empty handler, so the keyboard follows the same rule as the hidden
    // delete button. It is set at every update because typing an amount ends the blank state.
    row.keys->setOnDelete(blank ? std::function<void()>() : [this, weak]() {
        if (auto l = weak.lock()) {
            deleteLine(l);
        }
    });
}

// The new line takes this line's index and pushes it down one. A line that has already left the
// list is ignored.
void ExpenseLinesEditor::insertBefore(const std::shared_ptr<ExpenseLine>& line)
{
    const int index = m_model.indexOf(line);
    if (index < 0) {
        return;
    }
    m_model.insertBlankAt(index);
    _changed();
}

void ExpenseLinesEditor::deleteLine(const std::shared_ptr<ExpenseLine>& line)
{
    if (m_model.removeLine(line)) {
        _changed();
    }
}

// Fills the line in two steps: at once from what the chart already holds, then through
// refreshAccountTax from a fresh read. Choosing Add New opens the account form instead and leaves
// the line as it was.
void ExpenseLinesEditor::_setAccount(const std::shared_ptr<ExpenseLine>& line, qint64 id,
                                     const QJsonObject& row)
{
    if (ExpenseLinesModel::isAddNewRow(row)) {
        diagnostics::safeRun([this, line]() { return _addNewAccount(line); });
        return;
    }
    // The chart's own row is preferred for the default tax; the picked row serves when the chart
    // has none for this id. The label comes from the picked row either way.
    const QJsonObject known = chart().rowFor(id).value_or(row);
    line->accountId = id;
    line->accountLabel = accountLabelOf(row);
    ExpenseLinesModel::_fillAccountTax(*line, known, TaxCatalog::instance().rates());
    _changed();
    diagnostics::safeRun([this, line, id]() { return refreshAccountTax(line, id); });
}

// Applies the account's default tax again from fresh data. The line is passed by value, so it
// stays alive during the waits even if the user deletes it.
QCoro::Task<void> ExpenseLinesEditor::refreshAccountTax(std::shared_ptr<ExpenseLine> line, qint64 id)
{
    const std::shared_ptr<bool> alive = m_alive;
    // Without any rates _fillAccountTax can find nothing, so an empty catalog is loaded first.
    if (TaxCatalog::instance().rates().isEmpty()) {
        co_await TaxCatalog::instance().load();
        if (!*alive) {
            co_return;
        }
    }
    const QJsonArray rows = co_await chart().fresh();
    // Drops an answer that came too late: if the user picks account 12 and then 15, the pass for
    // 12 finds 15 on the line and ends. A cleared account or a deleted line ends it too.
    if (!*alive || line->accountId != id || m_model.indexOf(line) < 0) {
        co_return;
    }
    const QString wanted = QString::number(id);
    for (const QJsonValue& v : rows) {
        const QJsonObject row = v.toObject();
        if (rowIdText(row.value("id")) == wanted) {
            if (ExpenseLinesModel::_fillAccountTax(*line, row, TaxCatalog::instance().rates())) {
                _changed();
            }
            co_return;
        }
    }
}

// Opens the account form for this line and puts the saved account on it if the column takes that
// type. m_adding keeps a second form from opening meanwhile, whether from the button or from
// another row's Add New entry.
QCoro::Task<void> ExpenseLinesEditor::_addNewAccount(std::shared_ptr<ExpenseLine> line)
{
    if (m_adding || !line) {
        co_return;
    }
    const std::shared_ptr<bool> alive = m_alive;
    m_adding = true;
    m_addButton->setEnabled(false);
    // The flag is cleared however this ends, while the editor is still there.
    struct Clear {
        ExpenseLinesEditor* self;
        std::shared_ptr<bool> alive;
        ~Clear()
        {
            // The flag is tested before self is used, because this also runs when the editor was
            // destroyed during a wait.
            if (*alive) {
                self->m_adding = false;
                self->m_addButton->setEnabled(true);
            }
        }
    } clear{this, alive};

    const QString primaryType = m_params.primaryType;
    const AccountFormResult saved = co_await m_params.openAccountForm(this, primaryType);
    if (!*alive) {
        co_return;
    }
    // The account put on the line is the one the user saved, never merely the newest.
    std::optional<QJsonObject> made;
    bool fits = false;
    if (saved.saved && saved.accountId) {
        // The held rows are dropped and read again first, so that rowFor and forExpenses below can
        // find the account just made.
        chart().forget();
        co_await chart().fresh();
        if (!*alive) {
            co_return;
        }
        const QJsonArray offered = co_await chart().forExpenses(m_params.excludeId);
        if (!*alive) {
            co_return;
        }
        made = chart().rowFor(*saved.accountId);
        fits = ExpenseLinesModel::offers(offered, *saved.accountId);
    }
    // Raises the version even when the form was cancelled, so the row is rebuilt and its account
    // field shows what the line really holds instead of the Add New entry.
    m_versions[line.get()] = versionOf(line) + 1;
    rebuild();
    // The account is set only if it was found, is offered for this column and the line is still
    // listed. A saved account that is not offered gets the message instead, and a cancelled form
    // ends with just the rebuilt row.
    if (made && fits && m_model.indexOf(line) >= 0) {
        _setAccount(line, *saved.accountId, *made);
        co_return;
    }
    if (saved.saved && saved.accountId && !fits) {
        showSnackBar(this, ExpenseLinesModel::kAddNewAccountMessage, std::chrono::seconds(4));
    }
}

// No answer means the user backed out and the line stays as it is; an answer with id 0 removes the
// customer. Removal is offered only when the line has one.
QCoro::Task<void> ExpenseLinesEditor::_pickCustomer(std::shared_ptr<ExpenseLine> line)
{
    const std::shared_ptr<bool> alive = m_alive;
    const bool canClear = line->contactId.has_value();
    const std::optional<PickedContact> picked = co_await m_params.pickCustomer(this, canClear);
    if (!*alive || !picked) {
        co_return;
    }
    ExpenseLinesModel::setCustomer(*line, *picked);
    _changed();
}

QCoro::Task<void> ExpenseLinesEditor::loadClasses()
{
    const std::shared_ptr<bool> alive = m_alive;
    const QList<RetailClass> classes = co_await RetailClasses::load();
    // An empty answer leaves the cached classes in use.
    if (!*alive || classes.isEmpty()) {
        co_return;
    }
    m_classes = classes;
    // Only the display changes here, so the owner's onChanged is not called.
    rebuild();
}

// Row accessors.
#define ROW_PART(member) \
    (index >= 0 && index < m_rows.size() ? m_rows[index]->member : nullptr)
// These answer null for an index out of range, and also for a column that is switched off, such as
// customerBox without the customer column. The pointers last only until a rebuild replaces the
// row, or in the tax picker's case until its inputs change.
QWidget* ExpenseLinesEditor::rowWidget(int index) const { return ROW_PART(keys); }
QbLineKeys* ExpenseLinesEditor::rowKeys(int index) const { return ROW_PART(keys); }
QLineEdit* ExpenseLinesEditor::amountBox(int index) const { return ROW_PART(amount); }
QLineEdit* ExpenseLinesEditor::memoBox(int index) const { return ROW_PART(memo); }
QCheckBox* ExpenseLinesEditor::excludeTaxBox(int index) const { return ROW_PART(exclTax); }
QCheckBox* ExpenseLinesEditor::billableBox(int index) const { return ROW_PART(billable); }
QPushButton* ExpenseLinesEditor::deleteButton(int index) const { return ROW_PART(del); }
QPushButton* ExpenseLinesEditor::customerBox(int index) const { return ROW_PART(customer); }
AccountSearchField* ExpenseLinesEditor::accountField(int index) const { return ROW_PART(account); }
LineTaxPicker* ExpenseLinesEditor::taxPicker(int index) const { return ROW_PART(tax); }
// Gives the cell around the picker, since that is the widget updateRow shows and hides.
QWidget* ExpenseLinesEditor::classPicker(int index) const { return ROW_PART(classCell); }
#undef ROW_PART
