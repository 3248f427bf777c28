// The journal editor's line grid: one row per line, typed with the keyboard (the account search,
// amounts that keep a line to one side, the difference put on a line with one press, Tab off the
// last line for a new one, and the classic grids' line keys).
#include "retail/accounting/account_search_field.h"
#include "retail/accounting/journal_entry_editor.h"
#include "retail/accounting/journal_lines.h"
#include "retail/accounting/journal_name_picker.h"
#include "retail/accounting/qb_forms/qb_line_keys.h"
#include "retail/widgets/class_picker.h"
#include "retail/widgets/r_widgets.h"
#include "ui_widgets/asset_icon.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QToolButton>

#include <cmath>

namespace {

constexpr int kGridAmountWidth = 120;
constexpr int kGridNumberWidth = 28;
constexpr int kGridButtonWidth = 28;

// The rows the account fields offer: the chart rows that are maps, in the posting map's order.
QCoro::Task<QJsonArray> gridChartRows(QPointer<JournalEntryEditor> editor)
{
    // The field holds on to this loader, so the editor can be gone by the time the rows are asked
    // for. The QPointer then reads as null and the answer is an empty list.
    QJsonArray rows;
    if (editor) {
        for (const QJsonValue& row : editor->chartRows) {
            if (row.isObject()) {
                rows.append(row);
            }
        }
    }
    co_return rows;
}

QString gridAccountHint(const JournalLineDraft& line)
{
    return line.hasAmount() ? QStringLiteral("Choose an account (needed)")
                            : QStringLiteral("Choose an account");
}

// The name and the class are not looked at, so a line that carries just those still counts as
// blank. refreshRows uses this to decide whether Tab off the last line may start another one.
bool gridLineBlank(const JournalLineDraft& line)
{
    return !line.accountId && !line.hasAmount() && line.noteText.trimmed().isEmpty();
}

QLabel* gridHeading(const QString& text, Qt::Alignment align = Qt::AlignLeft)
{
    auto* l = new QLabel(text);
    l->setAlignment(align | Qt::AlignVCenter);
    QFont f = l->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 0.85);
    l->setFont(f);
    return l;
}

} // namespace

// The widgets of one line, shared between the builders and m_gridRows, where the draft's address
// is the key. `keys` is the outer widget that sits in the layout; being a QPointer it turns null
// once that widget is deleted, which is why refreshRows tests it before touching the cells. The
// draft is held weakly so that a row cannot keep a removed line alive.
struct JournalEntryEditor::GridRow {
    std::weak_ptr<JournalLineDraft> line;
    QPointer<QbLineKeys> keys;
    QLabel* number = nullptr;
    AccountSearchField* account = nullptr;
    QLineEdit* debit = nullptr;
    QLineEdit* credit = nullptr;
    QLineEdit* memo = nullptr;
    QPushButton* name = nullptr;
    QbSkipTab* nameClear = nullptr;
    RetailClassPicker* cls = nullptr;
    QToolButton* balance = nullptr;
    QToolButton* remove = nullptr;
    // Whether the row was built with a class cell; `cls` stays null when it was not.
    // _rebuildStructure compares this with the current class list and builds the row anew when the
    // two disagree.
    bool withClass = false;
};

// Finds a line by identity, not by content, since two blank lines look the same. The row handlers
// ask for the position at the moment of the click because inserting or removing a line shifts the
// ones below it. The answer is -1 for a line no longer in the list, and callers must check for it.
int JournalEntryEditor::indexOf(const JournalLineDraft* line) const
{
    for (int i = 0; i < lines.size(); ++i) {
        if (lines.at(i).get() == line) {
            return i;
        }
    }
    return -1;
}

QString JournalEntryEditor::_label(const QJsonValue& code, const QJsonValue& name)
{
    const auto text = [](const QJsonValue& v) {
        if (v.isString()) {
            return v.toString().trimmed();
        }
        if (v.isDouble()) {
            // Fifteen significant digits keep a numeric code whole: 1234567 comes out as
            // "1234567", where the default of six digits would give "1.23457e+06". Trailing zeros
            // after the point are not written.
            return QString::number(v.toDouble(), 'g', 15).trimmed();
        }
        if (v.isBool()) {
            return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        }
        return QString();
    };
    const QString c = text(code);
    const QString n = text(name);
    return c.isEmpty() ? n : c + QStringLiteral(" · ") + n;
}

// Looks the id up in the chart rows and gives an empty text when there is no id or no row carries
// it. An id may arrive as a JSON number or as a string, so both are brought to a qint64 before
// comparing.
QString JournalEntryEditor::_labelFor(std::optional<qint64> id) const
{
    if (!id) {
        return {};
    }
    for (const QJsonValue& value : chartRows) {
        if (!value.isObject()) {
            continue;
        }
        const QJsonObject row = value.toObject();
        const QJsonValue rowId = row.value(QStringLiteral("id"));
        bool ok = false;
        const qint64 n = rowId.isString() ? rowId.toString().trimmed().toLongLong(&ok)
                                          : static_cast<qint64>(rowId.toDouble());
        // A numeric id counts only when it is whole. The cast above cuts 42.5 to 42, but `ok`
        // stays false, so that row is not taken for account 42. A row without an id reads as 0 and
        // is passed over the same way.
        if (rowId.isDouble() && rowId.toDouble() == std::floor(rowId.toDouble())) {
            ok = true;
        }
        if (ok && n == *id) {
            return _label(row.value(QStringLiteral("gl_code")), row.value(QStringLiteral("name")));
        }
    }
    return {};
}

// ---- heading ----------------------------------------------------------------------------------

QWidget* JournalEntryEditor::_header()
{
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("je-grid-header"));
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    auto* number = gridHeading(QStringLiteral("#"));
    number->setFixedWidth(kGridNumberWidth);
    h->addWidget(number);
    h->addWidget(gridHeading(QStringLiteral("ACCOUNT")), 4);
    const QString suffix =
        _shownForeign() ? QStringLiteral(" (") + _currency() + QStringLiteral(")") : QString();
    auto* debit = gridHeading(QStringLiteral("DEBIT") + suffix, Qt::AlignRight);
    debit->setObjectName(QStringLiteral("je-head-debit"));
    debit->setFixedWidth(kGridAmountWidth);
    h->addWidget(debit);
    auto* credit = gridHeading(QStringLiteral("CREDIT") + suffix, Qt::AlignRight);
    credit->setObjectName(QStringLiteral("je-head-credit"));
    credit->setFixedWidth(kGridAmountWidth);
    h->addWidget(credit);
    h->addWidget(gridHeading(QStringLiteral("MEMO")), 3);
    h->addWidget(gridHeading(QStringLiteral("NAME")), 3);
    if (!classes.isEmpty()) {
        h->addWidget(gridHeading(QStringLiteral("CLASS")), 2);
    }
    // The rows end in two buttons that have no heading. Reserving 2 * 28 + 8 = 64 pixels keeps the
    // stretching columns roughly over their cells.
    h->addSpacing(2 * kGridButtonWidth + 8);
    return row;
}

// Rebuilds the heading when something it shows has changed. Both the currency suffix and the class
// column go into the key, so "/0" is the plain heading without classes and "EUR/1" a foreign one
// with them. Anything new that _header comes to depend on has to join the key, or the old heading
// stays up.
void JournalEntryEditor::refreshHeader()
{
    if (!m_headerHost) {
        return;
    }
    const QString key = (_shownForeign() ? _currency() : QString()) + QLatin1Char('/') +
                        (classes.isEmpty() ? QStringLiteral("0") : QStringLiteral("1"));
    if (m_headerRow && key == m_headerKey) {
        return;
    }
    if (m_headerRow) {
        m_headerRow->deleteLater();
    }
    m_headerKey = key;
    m_headerRow = _header();
    m_headerHost->addWidget(m_headerRow);
}

// ---- rows -------------------------------------------------------------------------------------

QWidget* JournalEntryEditor::_amount(const std::shared_ptr<JournalLineDraft>& line, bool debit)
{
    auto* field = new QLineEdit(debit ? line->debitText : line->creditText);
    field->setObjectName(debit ? QStringLiteral("je-debit") : QStringLiteral("je-credit"));
    field->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    field->setFixedWidth(kGridAmountWidth);
    field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    // Only digits, the point and the comma get in; anything else typed is dropped.
    field->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9.,]*")), field));
    // The field can outlive its line for a moment, because row widgets are deleted later than the
    // draft is dropped. A weak pointer lets the handler notice that and do nothing.
    const std::weak_ptr<JournalLineDraft> weak = line;
    // textEdited fires for typing but not for setText. That lets the code below and refreshRows
    // write into the fields without coming back through this handler.
    connect(field, &QLineEdit::textEdited, this, [this, weak, debit](const QString& text) {
        const std::shared_ptr<JournalLineDraft> l = weak.lock();
        if (!l) {
            return;
        }
        (debit ? l->debitText : l->creditText) = text;
        // Emptying a field does not touch the other side; an actual entry does. With 100 in debit,
        // typing 5 in credit empties the debit text and its field at once.
        if (!text.trimmed().isEmpty()) {
            // A line holds a debit or a credit, never both.
            (debit ? l->creditText : l->debitText).clear();
            // The opposite field is looked up when typing happens, as it may not exist yet when
            // this one is made: _lineRow creates the debit field before the credit field.
            if (const auto row = m_gridRows.value(l.get())) {
                QLineEdit* other = debit ? row->credit : row->debit;
                other->setText(QString());
            }
        }
        _rebuild();
    });
    return field;
}

// Builds the cells of one line and registers them in m_gridRows, but leaves `keys` unset; _line
// wraps the result and fills that in. The index is used just for the first number shown. The
// handlers capture the line weakly and work out its position when they run, so a row stays correct
// after lines above it come or go.
QWidget* JournalEntryEditor::_lineRow(int index, const std::shared_ptr<JournalLineDraft>& line)
{
    auto cells = std::make_shared<GridRow>();
    cells->line = line;
    cells->withClass = !classes.isEmpty();
    const std::weak_ptr<JournalLineDraft> weak = line;
    const QPointer<JournalEntryEditor> self(this);

    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);

    cells->number = new QLabel(QString::number(index + 1));
    cells->number->setObjectName(QStringLiteral("je-number"));
    cells->number->setFixedWidth(kGridNumberWidth);
    h->addWidget(cells->number);

    AccountSearchField::Params params;
    params.loadRows = [self] { return gridChartRows(self); };
    params.value = line->accountId ? QJsonValue(*line->accountId) : QJsonValue();
    params.label = line->accountLabel;
    params.hint = gridAccountHint(*line);
    params.onPicked = [this, weak](qint64 id, const QJsonObject&) {
        const std::shared_ptr<JournalLineDraft> l = weak.lock();
        if (!l) {
            return;
        }
        l->accountId = id;
        l->accountLabel = _labelFor(id);
        _rebuild();
        // A line that gets its account before an amount is offered the amount that closes the
        // entry. With 500.00 already debited to an account on another line, choosing an account
        // here fills in a credit of 500.00. A line that already has an amount keeps it.
        if (!l->hasAmount()) {
            const int at = indexOf(l.get());
            if (at >= 0) {
                _balanceOnto(at);
            }
        }
    };
    params.onCleared = [this, weak] {
        // The amount is left in place, so a line that had one now counts as incomplete until an
        // account is chosen again.
        if (const std::shared_ptr<JournalLineDraft> l = weak.lock()) {
            l->accountId.reset();
            l->accountLabel.clear();
            _rebuild();
        }
    };
    params.autofocus = false;
    cells->account = new AccountSearchField(params);
    cells->account->setObjectName(QStringLiteral("je-account"));
    h->addWidget(cells->account, 4);

    // The casts hold because _amount creates a QLineEdit and merely returns it as a QWidget.
    // Changing what it creates means changing these two lines and the GridRow fields as well.
    cells->debit = static_cast<QLineEdit*>(_amount(line, true));
    cells->credit = static_cast<QLineEdit*>(_amount(line, false));
    h->addWidget(cells->debit);
    h->addWidget(cells->credit);

    cells->memo = new QLineEdit(line->noteText);
    cells->memo->setObjectName(QStringLiteral("je-line-memo"));
    connect(cells->memo, &QLineEdit::textEdited, this, [this, weak](const QString& text) {
        if (const std::shared_ptr<JournalLineDraft> l = weak.lock()) {
            l->noteText = text;
            _rebuild();
        }
    });
    h->addWidget(cells->memo, 3);

    // Name: the cell opens the picker; the small clear button is out of Tab.
    auto* nameBox = new QWidget;
    auto* nameLayout = new QHBoxLayout(nameBox);
    nameLayout->setContentsMargins(0, 0, 0, 0);
    nameLayout->setSpacing(2);
    cells->name = new QPushButton;
    cells->name->setObjectName(QStringLiteral("je-name"));
    cells->name->setFlat(true);
    cells->name->setFocusPolicy(Qt::StrongFocus);
    cells->name->setStyleSheet(QStringLiteral("text-align: left;"));
    connect(cells->name, &QPushButton::clicked, this, [this, weak] {
        if (const std::shared_ptr<JournalLineDraft> l = weak.lock()) {
            const int at = indexOf(l.get());
            if (at >= 0) {
                // The returned task is not kept. _pickName does its own checks for an editor or
                // line that disappears while the picker is open.
                _pickName(at);
            }
        }
    });
    nameLayout->addWidget(cells->name, 1);
    auto* clear = new QToolButton;
    clear->setObjectName(QStringLiteral("je-name-clear"));
    clear->setText(QStringLiteral("✕"));
    clear->setAutoRaise(true);
    connect(clear, &QToolButton::clicked, this, [this, weak] {
        if (const std::shared_ptr<JournalLineDraft> l = weak.lock()) {
            l->contactId.reset();
            l->contactName.clear();
            _rebuild();
        }
    });
    cells->nameClear = new QbSkipTab(clear, true);
    nameLayout->addWidget(cells->nameClear);
    h->addWidget(nameBox, 3);

    // The cell is added under the same condition as the CLASS heading in _header, so the two must
    // change together or the columns no longer line up.
    if (cells->withClass) {
        RetailClassPicker::Inputs in;
        in.classes = classes;
        in.classId = line->classId;
        in.onChanged = [this, weak](std::optional<qint64> id) {
            if (const std::shared_ptr<JournalLineDraft> l = weak.lock()) {
                l->classId = id;
                _rebuild();
            }
        };
        cells->cls = new RetailClassPicker(in);
        cells->cls->setObjectName(QStringLiteral("je-class"));
        h->addWidget(cells->cls, 2);
    }

    auto* buttons = new QWidget;
    auto* b = new QHBoxLayout(buttons);
    b->setContentsMargins(0, 0, 0, 0);
    b->setSpacing(4);
    cells->balance = new QToolButton;
    cells->balance->setObjectName(QStringLiteral("je-balance"));
    cells->balance->setText(QStringLiteral("="));
    cells->balance->setToolTip(QStringLiteral("Put the difference on this line"));
    cells->balance->setFixedWidth(kGridButtonWidth);
    connect(cells->balance, &QToolButton::clicked, this, [this, weak] {
        if (const std::shared_ptr<JournalLineDraft> l = weak.lock()) {
            const int at = indexOf(l.get());
            if (at >= 0) {
                _balanceOnto(at);
            }
        }
    });
    b->addWidget(cells->balance);
    cells->remove = new QToolButton;
    cells->remove->setObjectName(QStringLiteral("je-remove"));
    cells->remove->setText(QStringLiteral("−"));
    cells->remove->setFixedWidth(kGridButtonWidth);
    connect(cells->remove, &QToolButton::clicked, this, [this, weak] {
        if (const std::shared_ptr<JournalLineDraft> l = weak.lock()) {
            const int at = indexOf(l.get());
            if (at >= 0) {
                _removeLine(at);
            }
        }
    });
    b->addWidget(cells->remove);
    h->addWidget(new QbSkipTab(buttons, true));

    // The key is a bare address and says nothing about whether the draft still lives. A change to
    // `lines` must therefore be followed by _rebuildStructure, which drops the entries of lines
    // that are gone; otherwise a new draft placed at a reused address could be matched with an old
    // row.
    m_gridRows.insert(line.get(), cells);
    return row;
}

// Builds the row and wraps it in the widget that handles the line keys, which is also what goes
// into the layout. The first callback inserts at this line's own position, so the new line lands
// above it and this one moves down. The second removes the line.
QWidget* JournalEntryEditor::_line(int index)
{
    const std::shared_ptr<JournalLineDraft> line = lines.at(index);
    const std::weak_ptr<JournalLineDraft> weak = line;
    QWidget* row = _lineRow(index, line);
    auto* keys = new QbLineKeys(
        row,
        [this, weak] {
            if (const auto l = weak.lock()) {
                const int at = indexOf(l.get());
                if (at >= 0) {
                    _insertLine(at);
                }
            }
        },
        [this, weak] {
            if (const auto l = weak.lock()) {
                const int at = indexOf(l.get());
                if (at >= 0) {
                    _removeLine(at);
                }
            }
        });
    // Relies on _lineRow having just registered the row under this line; without that entry the
    // lookup would give a null pointer.
    m_gridRows.value(line.get())->keys = keys;
    return keys;
}

// Brings the row widgets in step with `lines` after lines were added or removed, or the class list
// changed. Rows that still fit are reused, which keeps their cursor and focus, missing ones are
// built, and leftovers are discarded. For lines A, B, C with B removed, the rows of A and C move
// to `kept` and B's row is what remains in m_gridRows at the end.
void JournalEntryEditor::_rebuildStructure()
{
    if (m_jobPicker) {
        RetailProjectPicker::Inputs in;
        in.projects = projects;
        in.projectId = jobId;
        in.noneLabel = QStringLiteral("No job — this entry is not job work");
        in.onChanged = [this](std::optional<qint64> id) {
            jobId = id;
            _rebuild();
        };
        m_jobPicker->setInputs(in);
    }
    if (!m_rows) {
        return;
    }
    while (m_rows->count() > 0) {
        // takeAt hands over the layout item, and deleting that does not delete the widget inside
        // it. The row widgets therefore survive to be added again below.
        delete m_rows->takeAt(0);
    }
    const bool withClass = !classes.isEmpty();
    QHash<const JournalLineDraft*, std::shared_ptr<GridRow>> kept;
    for (int i = 0; i < lines.size(); ++i) {
        const JournalLineDraft* key = lines.at(i).get();
        std::shared_ptr<GridRow> row = m_gridRows.value(key);
        // A row is reused if its widget still exists and it has a class cell exactly when one is
        // wanted now.
        if (row && row->keys && row->withClass == withClass) {
            // Taking matched rows out of the map is what makes the cleanup loop after this one
            // correct: whatever is left there belongs to no current line.
            m_gridRows.remove(key);
        } else {
            if (row && row->keys) {
                row->keys->deleteLater();
            }
            m_gridRows.remove(key);
            _line(i);
            // _line put the new row into m_gridRows; taking it straight out again keeps the
            // cleanup loop from discarding it.
            row = m_gridRows.take(key);
        }
        kept.insert(key, row);
        m_rows->addWidget(row->keys);
    }
    // Rows whose lines are gone.
    for (const auto& row : std::as_const(m_gridRows)) {
        if (row->keys) {
            // deleteLater acts once control is back in the event loop. Hiding first takes the row
            // off the screen right away, even though it is no longer in the layout.
            row->keys->hide();
            row->keys->deleteLater();
        }
    }
    // The new map has to be in place before _rebuild, since lookups by line go through m_gridRows.
    m_gridRows = kept;
    _rebuild();
}

// Copies the state of the drafts into the existing row widgets without creating or deleting any.
// Values are compared before they are set, because setText on the field being typed in would throw
// its cursor to the end. Lines without a live row are skipped.
void JournalEntryEditor::refreshRows(const JournalTotals& totals)
{
    // The difference is already in whole cents, so it is either zero or at least 0.01; 0.005
    // separates the two without comparing doubles for equality.
    const bool canBalance = std::fabs(totals.difference()) >= 0.005;
    for (int i = 0; i < lines.size(); ++i) {
        const std::shared_ptr<JournalLineDraft>& line = lines.at(i);
        const std::shared_ptr<GridRow> row = m_gridRows.value(line.get());
        if (!row || !row->keys) {
            continue;
        }
        // Reused rows may have moved, so the object name and the number are set again from the
        // current position, counting from 1.
        row->keys->setObjectName(QStringLiteral("je-line-%1").arg(i + 1));
        row->number->setText(QString::number(i + 1));
        AccountSearchField::Params params = row->account->params();
        const QJsonValue value = line->accountId ? QJsonValue(*line->accountId) : QJsonValue();
        const QString hint = gridAccountHint(*line);
        if (params.value != value || params.label != line->accountLabel || params.hint != hint) {
            params.value = value;
            params.label = line->accountLabel;
            params.hint = hint;
            row->account->setParams(params);
        }
        if (row->debit->text() != line->debitText) {
            row->debit->setText(line->debitText);
        }
        if (row->credit->text() != line->creditText) {
            row->credit->setText(line->creditText);
        }
        if (row->memo->text() != line->noteText) {
            row->memo->setText(line->noteText);
        }
        const bool named = !line->contactName.isEmpty();
        row->name->setText(named ? line->contactName : QStringLiteral("Optional"));
        row->name->setIcon(named ? QIcon()
                                 : asset_icons::icon(QStringLiteral("person_search"),
                                                     QColor(0x9A, 0xA0, 0xA6), 16));
        row->name->setStyleSheet(named ? QStringLiteral("text-align: left;")
                                       : QStringLiteral("text-align: left; color: #9AA0A6;"));
        row->nameClear->setVisible(named);
        row->balance->setEnabled(canBalance);
        // Follows the rule in _removeLine: above two lines the button takes the line out, at two
        // or fewer it just empties it. Keep the limit the same in both places.
        row->remove->setToolTip(lines.size() > 2 ? QStringLiteral("Remove this line")
                                                 : QStringLiteral("Clear this line"));
        // Tab leads to a new line only from the last line, and only if something was entered
        // there. The fresh line is blank, so a further Tab from it does not add yet another, and
        // the keyboard can leave the grid.
        const bool tabsOut = i == lines.size() - 1 && !gridLineBlank(*line);
        if (tabsOut != row->keys->hasTabOut()) {
            const QPointer<JournalEntryEditor> self(this);
            // The callback is replaced only when the state flips. An empty function takes the
            // Tab-out away from a row that is no longer last or has become blank.
            row->keys->setOnTabOut(tabsOut ? std::function<void()>([self] {
                if (self) {
                    self->_tabOntoNewLine();
                }
            })
                                           : std::function<void()>());
        }
    }
}

// ---- operations -------------------------------------------------------------------------------

void JournalEntryEditor::_addLine()
{
    lines.append(std::make_shared<JournalLineDraft>());
    _rebuildStructure();
}

void JournalEntryEditor::_insertLine(int index)
{
    // An index equal to the size is accepted and appends the line; _removeLine refuses the same
    // value because there is no line at it.
    if (index < 0 || index > lines.size()) {
        return;
    }
    lines.insert(index, std::make_shared<JournalLineDraft>());
    _rebuildStructure();
}

void JournalEntryEditor::_removeLine(int index)
{
    if (index < 0 || index >= lines.size()) {
        return;
    }
    // The grid does not go below two lines this way, the least a journal needs. With three lines
    // one is taken out; with two the chosen line is emptied and stays, keeping its class.
    if (lines.size() > 2) {
        // The list lets go of the draft here. Once the last holder does so too, the weak pointers
        // in the row's handlers come up empty and those handlers do nothing.
        const std::shared_ptr<JournalLineDraft> gone = lines.takeAt(index);
        gone->dispose();
    } else {
        lines.at(index)->clear();
    }
    _rebuildStructure();
}

void JournalEntryEditor::_tabOntoNewLine()
{
    // Noted before the rebuild, so the place Tab was pressed from is known when the delayed step
    // looks for the stop after it. The QPointer covers that widget being deleted in between.
    const QPointer<QWidget> from = QApplication::focusWidget();
    lines.append(std::make_shared<JournalLineDraft>());
    _rebuildStructure();
    const QPointer<JournalEntryEditor> self(this);
    // Moving the focus waits for the next turn of the event loop, when the key press has been
    // dealt with and the new row is in place. The editor may be gone by then, hence the guard.
    QTimer::singleShot(0, this, [self, from] {
        if (!self || !self->m_grid) {
            return;
        }
        const QList<QWidget*> stops = QbLineGrid::tabStops(self->m_grid);
        const int at = from ? static_cast<int>(stops.indexOf(from.data())) : -1;
        // Takes the stop right after the one Tab came from: stop 11 of 18 leads to stop 12. If the
        // old widget is gone, is not a stop or is the last one, the new line's account field is
        // used below.
        QWidget* next = at >= 0 && at + 1 < stops.size() ? stops.at(at + 1) : nullptr;
        if (!next) {
            const auto row = self->m_gridRows.value(self->lines.last().get());
            next = row ? row->account->field() : nullptr;
        }
        if (next) {
            next->setFocus(Qt::TabFocusReason);
        }
    });
}

void JournalEntryEditor::_balanceOnto(int index)
{
    if (index < 0 || index >= lines.size()) {
        return;
    }
    // The difference of the other lines: the line's own amount is what gets replaced, so
    // counting it would leave the entry out by that amount after the press.
    QList<const JournalLineDraft*> others;
    for (int i = 0; i < lines.size(); ++i) {
        if (i != index) {
            others.append(lines.at(i).get());
        }
    }
    // Lines lacking an account or an amount add nothing to this sum. Suppose the others hold
    // 100.00 debit and 60.00 credit and this line has a debit of 25.00: the difference is 40.00,
    // so this line becomes a credit of 40.00. Counting its own 25.00 would have given 65.00.
    const double diff = JournalTotals::of(others).difference();
    // When the other lines already balance, there is nothing to put here and the line keeps
    // whatever amount it has.
    if (std::fabs(diff) < 0.005) {
        return;
    }
    // Too much debit calls for a credit and the other way round. Each setter empties the opposite
    // side, so the line's former amount does not linger there.
    if (diff > 0) {
        lines.at(index)->setCredit(std::fabs(diff));
    } else {
        lines.at(index)->setDebit(std::fabs(diff));
    }
    _rebuild();
}

// Asks for the customer or supplier of a line and writes the answer into it. The picker stays open
// across a suspension, so the line is remembered by weak pointer and not by index: it may have
// moved or been removed before the answer comes.
QCoro::Task<void> JournalEntryEditor::_pickName(int index)
{
    if (index < 0 || index >= lines.size()) {
        co_return;
    }
    const std::weak_ptr<JournalLineDraft> weak = lines.at(index);
    const QPointer<JournalEntryEditor> self(this);
    const std::optional<qint64> current = lines.at(index)->contactId;
    const std::optional<JournalName> picked = co_await showJournalNamePicker(this, current, index + 1);
    const std::shared_ptr<JournalLineDraft> line = weak.lock();
    // `self` is tested first because m_gone belongs to the editor and cannot be read once that is
    // destroyed. No answer means the picker was cancelled, and the line keeps its name.
    if (!self || m_gone || !picked || !line) {
        co_return;
    }
    // An id of 0 is the picker's "Nobody" answer. It clears the name, unlike cancelling, which
    // changes nothing.
    if (picked->id > 0) {
        line->contactId = picked->id;
        line->contactName = picked->name;
    } else {
        line->contactId.reset();
        line->contactName.clear();
    }
    _rebuild();
}
