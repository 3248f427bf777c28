/*
 * Runs the item search of the purchase editor, from a key in the search box to a new line. The
 * box's text goes through PurchaseSearchKeys to the state, whose PurchaseSearch engine queries one
 * text at a time and hands back rows with the text they answer. The state stores both and resets
 * the highlight; on its changed signal the result list redraws and the box takes over the state's
 * text and focus request. Arrows, Enter and clicks then work on the stored rows, so the state, not
 * the widgets, holds the truth.
 */
#include "retail/purchases/purchase_search.h"

#include "diagnostics/safe_run.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "retail/inventory/product_drill_sheet.h"
#include "retail/purchases/purchase_editor_state.h"
#include "retail/services/tax_values.h"
#include "retail/theme/retail_theme.h"
#include "retail/widgets/item_option_line.h"

#include <QEvent>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <algorithm>

namespace purchase_search {

item_lines::ItemSearch query(const QString& text, qint64 locationId)
{
    return item_lines::searchQuery(text, locationId);
}

// Both the engine and the new item offer use this test, so an item is never offered for a text
// that would not be searched.
bool searchable(const QString& text)
{
    return item_lines::searchable(text);
}

// A missing product or variation name is passed on as an empty string.
QString displayName(const QVariantMap& row)
{
    return product360DisplayName(
        taxvalues::textOf(row.value(QStringLiteral("pname"))).value_or(QString()),
        taxvalues::textOf(row.value(QStringLiteral("var_name"))).value_or(QString()));
}

// Smallest scroll change that brings a row fully into view, in pixels. If rows were 40 high, row 7
// starts at 280; with offset 0 and a viewport of 240 the last fitting start is 200, so the result
// is 280 - 240 + 40 = 80 and the row ends at the lower edge. A row above the view is put at the
// top, and a visible one leaves the offset alone.
int scrollFor(int row, int offset, int viewport)
{
    const int top = row * kRowHeight;
    if (top < offset) {
        return top;
    }
    if (top > offset + viewport - kRowHeight) {
        return top - viewport + kRowHeight;
    }
    return offset;
}

} // namespace purchase_search

namespace purchase_search {

// Stops at both ends instead of wrapping. From -1, no highlight, either arrow lands on row 0; from
// row 4 of 5, Down stays on 4. An empty list returns early because std::clamp must not get an
// upper bound below the lower one.
int movedHighlight(int highlighted, int step, int count)
{
    return count <= 0 ? highlighted : std::clamp(highlighted + step, 0, count - 1);
}

// With no valid highlight the first result is taken, so Enter right after typing adds row 0. Only
// an empty list gives -1.
int rowToAdd(int highlighted, int count)
{
    if (count <= 0) {
        return -1;
    }
    return highlighted >= 0 && highlighted < count ? highlighted : 0;
}

// Zero rows count as "not found" only when they answer the text now in the box. While a query for
// newer text is still running, resultsFor holds the older text and nothing is offered. The trim
// matches the trimmed text that the engine reports.
bool offerNewItem(const QString& boxText, const QString& resultsFor, int count)
{
    const QString t = boxText.trimmed();
    return searchable(t) && t == resultsFor && count == 0;
}

} // namespace purchase_search

PurchaseSearch::PurchaseSearch(Apply apply, QObject* parent)
    : QObject(parent), m_apply(std::move(apply)), m_run(item_lines::searchLocalDb)
{
}

// Allows one query at a time and keeps only the newest waiting text. If "bo" is running while
// "bol" and then "bolt" are typed, "bolt" replaces "bol" in m_pending and is the next query; "bol"
// is never run.
QCoro::Task<void> PurchaseSearch::search(QString text)
{
    // Raised even for a text too poor to search, so that rows still on their way for the previous
    // text are dropped and can't refill a list that was just emptied.
    ++m_seq;
    QString trimmed = text.trimmed();
    if (!purchase_search::searchable(trimmed)) {
        // m_inFlight is left alone here: an earlier query may still be running and will clear it
        // itself.
        m_pending.reset();
        if (m_apply) {
            m_apply(QString(), {});
        }
        co_return;
    }
    if (m_inFlight) {
        // The running query's answer will be stale: this text runs as soon as it is back.
        m_pending = trimmed;
        co_return;
    }
    m_inFlight = true;
    // The engine may be destroyed while the query is awaited, so no member may be touched
    // afterwards until this pointer has been tested.
    QPointer<PurchaseSearch> self(this);
    while (true) {
        // Read anew on each pass, so a waiting text runs under the number of the latest call and
        // is not taken for stale.
        const quint64 seq = m_seq;
        // An explicit location wins; otherwise the stored preference is read for each query, with
        // 0 when it is not set.
        const qint64 location =
            m_locationId
                ? *m_locationId
                : platform::preferences().getInt(QStringLiteral("location_id")).value_or(0);
        const item_lines::ItemSearch q = purchase_search::query(trimmed, location);
        QList<QVariantMap> rows = co_await m_run(q);
        if (!self) {
            co_return;
        }
        // The rows just received are thrown away and the loop goes on with the waiting text.
        // m_inFlight stays true throughout, so calls made meanwhile still only queue.
        if (m_pending) {
            trimmed = *m_pending;
            m_pending.reset();
            continue;
        }
        // Must be cleared before the stale test: if that return left it true, every later text
        // would wait for a query that no longer runs.
        m_inFlight = false;
        // A later key (or an added line) came after this query started: its rows are for an
        // older text and would overwrite the newer state.
        if (seq != m_seq) {
            co_return;
        }
        if (rows.size() > purchase_search::kMaxRows) {
            rows = rows.mid(0, purchase_search::kMaxRows);
        }
        if (m_apply) {
            // The text goes along with the rows so the receiver can tell which input they answer.
            m_apply(trimmed, std::move(rows));
        }
        co_return;
    }
}

// Does not stop the query, it only makes its answer worthless: the number no longer matches, so
// m_apply is not called. m_inFlight stays set until the query returns, and a text typed before
// then waits in m_pending.
void PurchaseSearch::dropRunning()
{
    ++m_seq;
    m_pending.reset();
}

// Owned by the box it watches, so filter and connections end with it. Typing and Enter come from
// the box's signals, arrows and Tab from the event filter.
PurchaseSearchKeys::PurchaseSearchKeys(QLineEdit* box, Actions actions)
    : QObject(box), m_box(box), m_actions(std::move(actions))
{
    box->installEventFilter(this);
    connect(box, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (!m_quiet && m_actions.search) {
            m_actions.search(text);
        }
    });
    connect(box, &QLineEdit::returnPressed, this, [this] {
        if (m_actions.addHighlighted) {
            m_actions.addHighlighted();
        }
    });
}

// clear() emits textChanged before it returns, so the flag covers just that signal and the
// emptying starts no search.
void PurchaseSearchKeys::clearQuietly()
{
    m_quiet = true;
    m_box->clear();
    m_quiet = false;
}

// Returning true swallows the key, false leaves it to the box. A key is swallowed only when its
// action was carried out, so arrows without results and Tab without lines keep their normal
// effect.
bool PurchaseSearchKeys::eventFilter(QObject* watched, QEvent* event)
{
    // Tab arrives as ShortcutOverride / KeyPress before the focus chain sees it.
    if (watched != m_box || event->type() != QEvent::KeyPress) {
        return QObject::eventFilter(watched, event);
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    // Arrow keys can carry the keypad modifier without the user holding anything, so it counts as
    // plain. Shift, Ctrl and Alt do not.
    const bool plain = key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier;
    if ((key->key() == Qt::Key_Down || key->key() == Qt::Key_Up) && plain) {
        if (m_actions.hasResults && m_actions.hasResults() && m_actions.moveCursor) {
            m_actions.moveCursor(key->key() == Qt::Key_Down ? 1 : -1);
            return true;
        }
        return false;
    }
    // Repeats from a held Tab are ignored, so one press jumps once.
    if (key->key() == Qt::Key_Tab && key->modifiers() == Qt::NoModifier && !key->isAutoRepeat()) {
        if (m_actions.hasLines && m_actions.hasLines() && m_actions.tabFromSearch) {
            m_actions.tabFromSearch();
            return true;
        }
    }
    return false;
}

void PurchaseResultDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const
{
    painter->save();
    const QRect r = option.rect;
    const bool lit = index.data(HighlightRole).toBool();
    // The highlight wins over the hover tint, so the row under the mouse can't be mistaken for the
    // chosen one.
    if (lit) {
        QColor tint = RetailTheme::primary();
        tint.setAlphaF(0.10);
        painter->fillRect(r, tint);
    } else if (option.state & QStyle::State_MouseOver) {
        painter->fillRect(r, RetailTheme::hover());
    }
    QFont title = option.font;
    title.setBold(lit);
    painter->setFont(title);
    painter->setPen(RetailTheme::mainText());
    // The title takes the upper half and the subtitle the lower, each inset 12 pixels at both
    // sides. In a row 48 high, the title gets 21 pixels starting at 5 and the subtitle 19 starting
    // at 24.
    const QRect top(r.left() + 12, r.top() + 5, r.width() - 24, r.height() / 2 - 3);
    painter->drawText(top, Qt::AlignLeft | Qt::AlignVCenter,
                      painter->fontMetrics().elidedText(index.data(Qt::DisplayRole).toString(),
                                                        Qt::ElideRight, top.width()));
    QFont small = option.font;
    // One point smaller than the list's font but not below 7. A font sized in pixels reports -1
    // here, and the floor also keeps that case valid.
    small.setPointSizeF(std::max(7.0, small.pointSizeF() - 1));
    painter->setFont(small);
    painter->setPen(RetailTheme::mutedText());
    const QRect bottom(r.left() + 12, r.top() + r.height() / 2, r.width() - 24, r.height() / 2 - 5);
    painter->drawText(bottom, Qt::AlignLeft | Qt::AlignVCenter,
                      painter->fontMetrics().elidedText(index.data(SubtitleRole).toString(),
                                                        Qt::ElideRight, bottom.width()));
    painter->restore();
}

QSize PurchaseResultDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    // The height must stay kRowHeight, because scrollFor computes row positions from it.
    return {option.rect.width(), purchase_search::kRowHeight};
}

PurchaseSearchResults::PurchaseSearchResults(_PurchaseEditorScreenState* state, QWidget* parent)
    : QWidget(parent), m_state(state)
{
    setObjectName(QStringLiteral("pe-search-results"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    m_list = new QListView(this);
    m_list->setObjectName(QStringLiteral("pe-results"));
    m_list->setUniformItemSizes(true);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The list never takes the focus, so typing and the arrow keys stay with the search box.
    // Selection is off as well: the lit row comes from the state through HighlightRole.
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    // Scroll bar values are then pixels, the unit scrollFor works in.
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setMouseTracking(true);
    m_list->setItemDelegate(new PurchaseResultDelegate(m_list));
    m_model = new QStandardItemModel(this);
    m_list->setModel(m_model);
    m_list->setMaximumHeight(purchase_search::kRowHeight * 6 + 4);
    col->addWidget(m_list);
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex& at) {
        // The row is checked against the state's current results, which may have become shorter
        // since the list was last filled. It is then copied, so a later change of the results
        // can't alter what is added.
        if (m_state && !m_state->_gone() && at.row() < m_state->_results.size()) {
            const QVariantMap row = m_state->_results.at(at.row());
            QPointer<_PurchaseEditorScreenState> state(m_state);
            diagnostics::safeRun([state, row] { return state->_addLine(row, false, {}); });
        }
    });
    if (state) {
        connect(state, &_PurchaseEditorScreenState::changed, this, &PurchaseSearchResults::refresh);
    }
    refresh();
}

// Copies the state's rows and highlight into the model, then records visibility, viewport height
// and offset in _resultsScroll for _moveCursor to use.
void PurchaseSearchResults::refresh()
{
    if (!m_state || m_state->_gone()) {
        return;
    }
    const QList<QVariantMap>& rows = m_state->_results;
    const int lit = m_state->_highlighted;
    // Existing items are reused. Only a changed count resizes the model, and rows added that way
    // have no item yet, so the loop creates one.
    if (m_model->rowCount() != rows.size()) {
        m_model->setRowCount(int(rows.size()));
    }
    for (int i = 0; i < rows.size(); ++i) {
        QStandardItem* item = m_model->item(i);
        if (!item) {
            item = new QStandardItem;
            m_model->setItem(i, item);
        }
        item->setText(purchase_search::displayName(rows[i]));
        item->setData(itemOptionLine(QJsonObject::fromVariantMap(rows[i]), true),
                      PurchaseResultDelegate::SubtitleRole);
        item->setData(i == lit, PurchaseResultDelegate::HighlightRole);
    }
    setVisible(!rows.isEmpty());
    PScroll& scroll = m_state->_resultsScroll;
    // isVisible() is also false while a parent is hidden, so the list counts as attached only when
    // it is really shown.
    scroll.attached = isVisible();
    scroll.viewport = m_list->viewport()->height();
    // Without a highlight the scroll position is left as it is.
    if (lit >= 0) {
        QScrollBar* bar = m_list->verticalScrollBar();
        bar->setValue(purchase_search::scrollFor(lit, bar->value(), m_list->viewport()->height()));
        scroll.offset = bar->value();
    }
}

// Ties box and state in both directions: keys become calls on the state, and its changed signal
// brings text and focus back to the box. The returned object belongs to the box.
PurchaseSearchKeys* bindPurchaseSearchBox(QLineEdit* box, _PurchaseEditorScreenState* state)
{
    QPointer<_PurchaseEditorScreenState> s(state);
    PurchaseSearchKeys::Actions a;
    a.search = [s](const QString& text) {
        if (s && !s->_gone()) {
            // Stored before the search starts, so a changed signal finds box and state equal and
            // does not rewrite the text under the user's cursor.
            s->_searchText.text = text;
            diagnostics::safeRun([s, text] { return s->_search(text); });
        }
    };
    a.addHighlighted = [s] {
        if (s && !s->_gone()) {
            diagnostics::safeRun([s] { return s->_addHighlighted(); });
        }
    };
    a.moveCursor = [s](int step) {
        if (s) {
            s->_moveCursor(step);
        }
    };
    a.hasResults = [s] { return s && !s->_results.isEmpty(); };
    a.hasLines = [s] { return s && !s->_lines.isEmpty(); };
    a.tabFromSearch = [s] {
        if (s) {
            s->_tabFromSearch();
        }
    };
    auto* keys = new PurchaseSearchKeys(box, std::move(a));
    QPointer<QLineEdit> field(box);
    QObject::connect(state, &_PurchaseEditorScreenState::changed, keys, [s, field, keys] {
        if (!s || !field || s->_gone()) {
            return;
        }
        // The box is written only when it differs. An emptied state text clears it without a
        // search, while a non-empty one is set with the signal active and so is searched like
        // typed text.
        if (field->text() != s->_searchText.text) {
            keys->clearQuietly();
            if (!s->_searchText.text.isEmpty()) {
                field->setText(s->_searchText.text);
            }
        }
        if (s->_searchFocus.requested) {
            // A request is used up once; left set, every later change would pull the focus back to
            // the search box.
            s->_searchFocus.requested = false;
            field->setFocus(Qt::OtherFocusReason);
        }
    });
    return keys;
}

QPushButton* makeGridEntryButton(_PurchaseEditorScreenState* state, QWidget* context)
{
    auto* button = new QPushButton(QStringLiteral("Grid entry (size / colour)"), context);
    button->setObjectName(QStringLiteral("pe-grid-entry"));
    QPointer<_PurchaseEditorScreenState> s(state);
    QPointer<QWidget> where(context);
    QObject::connect(button, &QPushButton::clicked, button, [s, where] {
        if (s && where && !s->_gone() && !s->_busy) {
            diagnostics::safeRun([s, where] { return s->_addFromMatrix(where.data()); });
        }
    });
    // Hidden only when _onExpenses is set and _isPo() is false; with _isPo() true it shows either
    // way.
    const auto follow = [s, button] {
        if (s && !s->_gone()) {
            button->setVisible(s->_isPo() || !s->_onExpenses);
        }
    };
    QObject::connect(state, &_PurchaseEditorScreenState::changed, button, follow);
    // Called once by hand, since the signal only reports later changes.
    follow();
    return button;
}

// ---- the editor's search members ---------------------------------------------------------------

PurchaseSearch* _PurchaseEditorScreenState::_itemSearchEngine()
{
    // Created on first use and owned by the state; later calls share it, which the one-query rule
    // and the numbering depend on.
    if (!_itemSearch) {
        QPointer<_PurchaseEditorScreenState> self(this);
        _itemSearch = new PurchaseSearch(
            [self](const QString& forText, QList<QVariantMap> rows) {
                if (!self || self->_gone()) {
                    return;
                }
                // Rows, their text and the highlight change in one step, so no listener sees new
                // rows with the old text. The highlight goes back to -1 because its index belonged
                // to the previous rows.
                self->_setState([&] {
                    self->_results = std::move(rows);
                    self->_resultsFor = forText;
                    self->_highlighted = -1;
                });
            },
            this);
    }
    return _itemSearch;
}

QCoro::Task<void> _PurchaseEditorScreenState::_search(QString text)
{
    PurchaseSearch* engine = _itemSearchEngine();
    co_await engine->search(text);
}

void _PurchaseEditorScreenState::_moveCursor(int step)
{
    if (_results.isEmpty()) {
        return;
    }
    _setState([&] {
        _highlighted = purchase_search::movedHighlight(_highlighted, step, int(_results.size()));
    });
    // Works from the sizes the list last recorded. If the offset already shows the row, scrollFor
    // returns it unchanged.
    if (_resultsScroll.attached) {
        _resultsScroll.offset = purchase_search::scrollFor(_highlighted, int(_resultsScroll.offset),
                                                           int(_resultsScroll.viewport));
    }
}

// Adds the highlighted result, or the first one when none is lit; with no results it does nothing.
// The row is copied first because the results may be replaced while the line is being added.
QCoro::Task<void> _PurchaseEditorScreenState::_addHighlighted()
{
    const int at = purchase_search::rowToAdd(_highlighted, int(_results.size()));
    if (at < 0) {
        co_return;
    }
    const QVariantMap row = _results.at(at);
    // The box empties: whatever search is still running answers for a text that is gone.
    _itemSearchEngine()->dropRunning();
    const bool separate = false;
    const std::function<void(_PLine&)> noHook;
    co_await _addLine(row, separate, noHook);
}

// Jumps to the quantity of the last line in the list. Its text is selected before the focus is
// requested, so the next digit typed replaces the old quantity.
void _PurchaseEditorScreenState::_tabFromSearch()
{
    if (_lines.isEmpty()) {
        return;
    }
    const std::shared_ptr<_PLine> last = _lines.last();
    _setState([&] {
        last->qtyCtrl.selectAll();
        last->qtyFocus.request();
    });
}

// Compares the live box text with the text of the stored results, so the answer turns false as
// soon as the user types on.
bool _PurchaseEditorScreenState::_offerNewItem() const
{
    return purchase_search::offerNewItem(_searchText.text, _resultsFor, int(_results.size()));
}
