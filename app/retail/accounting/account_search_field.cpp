/*
 * Holds the rules and the widget of a type-ahead over ledger account rows. The free functions
 * decide label, search state and matches; the widget hands them its text, params, rows and
 * `m_justPicked` through the callbacks it gives the autocomplete. Rows load asynchronously in
 * `readRows`, and `bump` passes on a new revision number when rows or `m_justPicked` have changed.
 * A pick writes the label first and then tells the owner, who must answer with `setParams` or
 * `setChoice`, because losing focus puts `m_params.label` back. The shared `m_alive` flag guards
 * work that may outlast the widget.
 */
#include "retail/accounting/account_search_field.h"

#include "retail/accounting/account_types.h"
#include "retail/accounting/accounting_shared.h"
#include "retail/services/search_match.h"
#include "retail/theme/retail_theme.h"
#include "retail/widgets/contact_option_tile.h"
#include "retail/widgets/enter_moves_focus.h"
#include "retail/widgets/r_wide_autocomplete.h"
#include "retail/widgets/search_list_size.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace account_search {

namespace {

// Ids are compared as trimmed text, so the chosen value and a row's id need not have the same JSON
// type.
QString idText(const QJsonValue& value)
{
    return accountFieldText(value).trimmed();
}

} // namespace

QString _code(const QJsonObject& row)
{
    const QString code = accountFieldText(row.value(QStringLiteral("gl_code"))).trimmed();
    // Without this a row whose code is the text "null" would be labelled "null · Cash" instead of
    // "Cash".
    return code == QLatin1String("null") ? QString() : code;
}

QString _labelOf(const QJsonObject& row)
{
    const QString code = _code(row);
    const QString name = accountFieldText(row.value(QStringLiteral("name"))).trimmed();
    return code.isEmpty() ? name : code + QStringLiteral(" · ") + name;
}

// With the label "1000 · Cash", the text " 1000 · cash " is no search, while "cash" is one.
bool _searching(const QString& text, const QString& label)
{
    const QString typed = text.trimmed().toLower();
    return !typed.isEmpty() && typed != label.trimmed().toLower();
}

bool hasValue(const QJsonValue& value)
{
    return !value.isNull() && !value.isUndefined() && !idText(value).isEmpty();
}

// Text equal to the label is not treated as a query, so a settled field offers the whole list with
// the chosen account on top. If the chosen account is the 100th of 200 rows, the first pass lifts
// it to the front and the second adds 79 others, which makes `kMaxRows` (80). Blank text under a
// non-blank label is a different case: the chosen account is not lifted.
QList<QJsonObject> options(const QString& text, const QString& label, const QJsonValue& value,
                           bool justPicked, const QJsonArray& rows)
{
    const QString typed = text.trimmed().toLower();
    const bool sameAsLabel = typed == label.trimmed().toLower();
    // Only the combination gives an empty list: typing anything that differs from the label
    // searches again even while `justPicked` is still set.
    if (sameAsLabel && justPicked) {
        return {};
    }
    const QString chosen = hasValue(value) ? idText(value) : QString();
    QList<QJsonObject> out;
    if (sameAsLabel && !chosen.isEmpty()) {
        for (const QJsonValue& v : rows) {
            const QJsonObject row = v.toObject();
            if (v.isObject() && idText(row.value(QStringLiteral("id"))) == chosen) {
                out.append(row);
                break;
            }
        }
    }
    const QStringList words = searchWords(sameAsLabel ? QString() : typed);
    const QStringList compact = compactWords(words);
    for (const QJsonValue& v : rows) {
        if (out.size() >= kMaxRows) {
            break;
        }
        if (!v.isObject()) {
            continue;
        }
        const QJsonObject row = v.toObject();
        // The chosen account is already at the front. Skipping by id, not by position, also keeps
        // a repeated id from showing it twice.
        if (sameAsLabel && !chosen.isEmpty() &&
            idText(row.value(QStringLiteral("id"))) == chosen) {
            continue;
        }
        if (!words.isEmpty()) {
            // The code goes through `_code`, so a "null" code cannot be found by typing "null".
            const QVariantList fields{accountFieldText(row.value(QStringLiteral("name"))),
                                      _code(row), classicAccountType(row)};
            if (!matchesHaystack(words, compact, searchHaystack(fields))) {
                continue;
            }
        }
        out.append(row);
    }
    return out;
}

} // namespace account_search

namespace {

// The small drop-down arrow at the field's right end.
QIcon dropArrow()
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(RetailTheme::mutedText());
    const QPointF tri[3] = {QPointF(4, 6), QPointF(12, 6), QPointF(8, 11)};
    p.drawPolygon(tri, 3);
    return QIcon(pm);
}

// The builder captures `row` and `highlighted` by reference, so it must run before this function
// returns. `pick` is moved in and has to own whatever it needs later.
QWidget* optionRow(const QJsonObject& row, bool highlighted, std::function<void()> pick)
{
    return new PickOnMouseDown(std::move(pick), [&](std::function<void()>) {
        auto* w = new QWidget;
        w->setObjectName(QStringLiteral("account_option"));
        auto* h = new QHBoxLayout(w);
        h->setContentsMargins(10, 6, 10, 6);
        h->setSpacing(8);
        const QString small =
            QStringLiteral("color: %1; font-size: 11px;").arg(RetailTheme::mutedText().name());
        auto* code = new QLabel(account_search::_code(row));
        code->setTextFormat(Qt::PlainText);
        code->setFixedWidth(64);
        code->setStyleSheet(small);
        h->addWidget(code);
        const QString nameText = accountFieldText(row.value(QStringLiteral("name"))).trimmed();
        auto* name = new QLabel;
        name->setTextFormat(Qt::PlainText);
        name->setToolTip(nameText);
        name->setMinimumWidth(40);
        // Ignoring the width hint lets a long name shrink to the space left between code and type,
        // instead of widening the row; the minimum of 40 keeps part of it visible.
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        name->setText(nameText);
        h->addWidget(name, 1);
        auto* type = new QLabel(classicAccountType(row));
        type->setTextFormat(Qt::PlainText);
        type->setStyleSheet(small);
        h->addSpacing(8);
        h->addWidget(type);
        if (highlighted) {
            QColor fill = RetailTheme::primary();
            fill.setAlphaF(0.10f);
            w->setAttribute(Qt::WA_StyledBackground);
            // The selector limits the fill to the row itself, not its labels. `HexArgb` is needed
            // because the plain colour name would drop the 10% alpha.
            w->setStyleSheet(QStringLiteral("#account_option { background: %1; }")
                                 .arg(fill.name(QColor::HexArgb)));
        }
        // The name is cut with an ellipsis to the room the row leaves it.
        QPointer<QLabel> cut(name);
        // The label has no final width until the layout has run, so the cut waits for the next
        // turn of the event loop. It starts from the full `nameText`, which the tooltip also
        // keeps.
        QTimer::singleShot(0, name, [cut, nameText] {
            if (cut) {
                cut->setText(cut->fontMetrics().elidedText(nameText, Qt::ElideRight,
                                                           cut->width()));
            }
        });
        return w;
    });
}

// The next control of the form after `from` that takes focus by Tab.
void focusNextAfter(QWidget* from)
{
    // The focus chain is a ring, so coming back to `from` means no other control qualifies; the
    // field then just gives up focus, which still triggers its focus-out handling.
    for (QWidget* w = from->nextInFocusChain(); w && w != from; w = w->nextInFocusChain()) {
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled() &&
            w->window() == from->window()) {
            w->setFocus(Qt::TabFocusReason);
            return;
        }
    }
    from->clearFocus();
}

// Tells the field of focus changes. Watching from before the autocomplete's own filter, it hears
// of them after the autocomplete has opened or closed its list for the change.
class FocusWatcher : public QObject {
public:
    FocusWatcher(std::function<void(bool)> onFocus, QObject* parent)
        : QObject(parent), m_onFocus(std::move(onFocus))
    {
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
            m_onFocus(event->type() == QEvent::FocusIn);
        }
        // The watcher only listens; returning true would keep the focus event from the line edit.
        return false;
    }

private:
    std::function<void(bool)> m_onFocus;
};

} // namespace

AccountSearchField::AccountSearchField(Params params, QWidget* parent)
    : QWidget(parent), m_params(std::move(params))
{
    setObjectName(QStringLiteral("account_search_field"));
    m_field = new QLineEdit;
    m_field->setObjectName(QStringLiteral("account_search"));
    m_field->setPlaceholderText(m_params.hint.value_or(QString()));
    m_field->addAction(dropArrow(), QLineEdit::TrailingPosition);
    m_field->setTextMargins(0, 0, 0, 0);
    // The lambda holds its own share of the flag, because a focus event during teardown could
    // arrive when the members of this object are already gone.
    m_field->installEventFilter(new FocusWatcher(
        [this, alive = m_alive](bool gained) {
            if (*alive) {
                _onFocus(gained);
            }
        },
        this));

    RWideAutocomplete::Inputs in;
    in.labelOf = [](const QJsonObject& row) { return account_search::_labelOf(row); };
    in.findOptions = [this](const QString& text,
                            std::function<void(RWideAutocomplete::Options)> answer) {
        // Answers at once from the rows already held and never waits for a load; rows that arrive
        // later reach the list through `bump`.
        answer(account_search::options(text, m_params.label, m_params.value, m_justPicked,
                                       m_rows));
    };
    in.buildOptions = [](const RWideAutocomplete::Pick& pick,
                         const RWideAutocomplete::Options& options, int highlighted) {
        auto* inner = new QWidget;
        auto* col = new QVBoxLayout(inner);
        col->setContentsMargins(0, 4, 0, 4);
        col->setSpacing(0);
        for (int i = 0; i < options.size(); ++i) {
            const QJsonObject row = options.at(i);
            // `pick` and `row` are captured by value, since the click comes long after this loop
            // has ended.
            col->addWidget(optionRow(row, i == highlighted, [pick, row] { pick(row); }));
        }
        col->addStretch(1);
        auto* scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidget(inner);
        return new ResizableSearchList(SearchListSize::accounts(), scroll);
    };
    in.onPicked = [this](const QJsonObject& row) { _pick(row); };
    // The same size object that `ResizableSearchList` receives above, so list and popup share one
    // width.
    in.listWidth = &SearchListSize::accounts();
    in.openDirection = RWideAutocomplete::OpenDirection::Down;
    in.tabSelectsWhen = [this] {
        return account_search::_searching(m_field->text(), m_params.label);
    };
    m_auto = new RWideAutocomplete(m_field, std::move(in), this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Enter belongs to the field: the form's Enter-moves-focus leaves it alone.
    layout->addWidget(new KeepsEnter(m_auto));
    setFocusProxy(m_field);

    m_field->setText(m_params.label);
    showLabelStart();
    // Installed after the autocomplete's own filter, so this one sees keys and clicks first.
    m_field->installEventFilter(this);
    // The returned task is dropped on purpose of no one awaiting it: a QCoro task starts at once
    // and runs on without its handle, so `readRows` must check for itself that the field still
    // exists.
    readRows();

    if (m_params.autofocus) {
        QPointer<AccountSearchField> self(this);
        QTimer::singleShot(0, this, [self] {
            if (!self) {
                return;
            }
            // The list stays closed until the user types or clicks.
            self->m_justPicked = true;
            // The flag has to be set before this call, because gaining focus bumps the revision
            // and reads the rows, and both ask for options again.
            self->m_field->setFocus(Qt::OtherFocusReason);
            self->m_field->selectAll();
        });
    }
}

// The flag goes down first, so a `readRows` still waiting for its loader returns without touching
// this object.
AccountSearchField::~AccountSearchField()
{
    *m_alive = false;
    m_field->removeEventFilter(this);
}

// If the user has typed "ban" over "1000 · Cash" when the owner sends a new label, "ban" stays
// until focus leaves. After a pick the text is already the new label, so it is left alone too.
void AccountSearchField::setParams(Params params)
{
    const QJsonValue oldValue = m_params.value;
    const QString oldLabel = m_params.label;
    m_params = std::move(params);
    m_field->setPlaceholderText(m_params.hint.value_or(QString()));
    const bool changed = m_params.value != oldValue || m_params.label != oldLabel;
    if (changed) {
        const bool focused = m_field->hasFocus();
        const QString text = m_field->text();
        // Someone typing something else keeps the typed text.
        if (!focused || text == oldLabel || text.isEmpty()) {
            m_field->setText(m_params.label);
            showLabelStart();
            if (focused) {
                m_field->selectAll();
            }
        }
    }
    // With value and label unchanged, a new loader is not run here once rows have been loaded; it
    // is first used at the next focus.
    if (changed || !m_loaded) {
        readRows();
    }
}

// Starts from a copy of the current parameters so that loader, hint and callbacks carry over.
void AccountSearchField::setChoice(QJsonValue value, QString label)
{
    Params next = m_params;
    next.value = std::move(value);
    next.label = std::move(label);
    setParams(std::move(next));
}

// The option list depends on `m_rows` and `m_justPicked`, which the autocomplete cannot see, so a
// change to either needs a new revision to take effect.
void AccountSearchField::bump()
{
    ++m_generation;
    m_auto->setOptionsRevision(m_generation);
}

QCoro::Task<void> AccountSearchField::readRows()
{
    if (!m_params.loadRows) {
        co_return;
    }
    const std::shared_ptr<bool> alive = m_alive;
    // The copy lives in the coroutine's frame. `setParams` may replace `m_params.loadRows` during
    // the wait, and a coroutine lambda's captures die with its function object.
    const LoadRows load = m_params.loadRows;
    const QJsonArray rows = co_await load();
    if (!*alive) {
        co_return;
    }
    // A loader that answers nothing leaves the rows as they were.
    if (rows.isEmpty()) {
        // `m_loaded` also stays as it was, so after a first empty answer the next `setParams`
        // tries again.
        co_return;
    }
    m_rows = rows;
    m_loaded = true;
    bump();
}

void AccountSearchField::_pick(const QJsonObject& picked)
{
    // A copy: `picked` may stand in the autocomplete's list, which the pick rebuilds.
    const QJsonObject row = picked;
    // A row without a usable id changes nothing: text, flag and owner are left as they were.
    const std::optional<qint64> id = ledgerId(row.value(QStringLiteral("id")));
    if (!id) {
        return;
    }
    m_field->setText(account_search::_labelOf(row));
    m_justPicked = true;
    bump(); // the list closes: the text is the label of the account just picked
    const std::shared_ptr<bool> alive = m_alive;
    if (m_params.onPicked) {
        // Copied because the owner may call `setParams` from inside the callback, replacing the
        // function while it runs. It may also destroy this field, hence the flag check afterwards.
        const OnPicked onPicked = m_params.onPicked;
        onPicked(*id, row);
    }
    // Moving on fires the focus-out handling, which compares the text with `m_params.label`; an
    // owner that has not set the new label by now sees the old one return.
    if (*alive && m_field->hasFocus()) {
        focusNextAfter(m_field);
    }
}

bool AccountSearchField::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_field) {
        return QWidget::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        // A click is what reopens the list after a pick; neither typing nor refocusing resets the
        // flag. The event is passed on, so the click still places the cursor.
        if (m_justPicked) {
            m_justPicked = false;
            bump();
        }
        break;
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        // Enter on the numeric keypad carries `KeypadModifier`, which must not count as a modifier
        // here.
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            mods == Qt::NoModifier && m_field->text().trimmed().isEmpty()) {
            // An empty field does not pick: Enter goes on to the next control.
            focusNextAfter(m_field);
            // The key is consumed so that nothing else acts on it. The focus change just made is
            // also what reports an emptied field to the owner.
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

// Leaving the field ends in one of two ways. Blank text over a chosen account calls `onCleared` if
// the owner gave one; in the other cases the text returns to the label, so without `onCleared` an
// emptied "1000 · Cash" reappears.
void AccountSearchField::_onFocus(bool gained)
{
    if (gained) {
        selectAllAfterFocus(m_field);
        bump();
        readRows();
        return;
    }
    if (m_field->text().trimmed().isEmpty() && account_search::hasValue(m_params.value) &&
        m_params.onCleared) {
        const std::function<void()> onCleared = m_params.onCleared;
        // Called through a copy and followed by a return, since the owner may replace the
        // parameters or destroy the field in response.
        onCleared();
        return;
    }
    // Typed text that was not picked is dropped.
    if (m_field->text() != m_params.label) {
        m_field->setText(m_params.label);
    }
    showLabelStart();
}

void AccountSearchField::showLabelStart()
{
    // A long label in a narrow box shows its code and the start of its name, not its end.
    if (!m_field->hasFocus()) {
        // Skipped while the field has focus, so the user's cursor and selection are not disturbed.
        m_field->setCursorPosition(0);
    }
}
