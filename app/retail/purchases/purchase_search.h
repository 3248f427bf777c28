#pragma once

// The item search of the purchase editor: the local catalogue query behind the search box, its
// result rows with the highlighted one, the keys of the box and the list the rows show in.

#include "retail/accounting/qb_forms/item_lines_editor.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStyledItemDelegate>
#include <QVariantMap>

#include <functional>
#include <optional>

class QLineEdit;
class QListView;
class QPushButton;
class QStandardItemModel;
class _PurchaseEditorScreenState;

namespace purchase_search {

// The most rows one search gives, and the fixed height of a result row (the highlight's
// scrolling counts on it).
constexpr int kMaxRows = item_lines::kMaxResults;
constexpr int kRowHeight = 48;

// The catalogue query for `text` at the till's location: variations of active products whose
// names or SKU hold every typed word, by product name, at most 12; every value bound.
item_lines::ItemSearch query(const QString& text, qint64 locationId);
// Whether the text, trimmed, is long enough to search (two characters or more).
bool searchable(const QString& text);

// The name of a row in the result list and of a new line: the product name, then " — " and the
// variation name unless that is blank, holds "default" in any case or is "dummy".
QString displayName(const QVariantMap& row);

// The scroll offset that brings row `row` into a viewport of `viewport` points scrolled to
// `offset`: the row's top when it lies above, top − viewport + row height when it lies below.
int scrollFor(int row, int offset, int viewport);

} // namespace purchase_search

// The query side of the search: a change of the text searches on the database engine's
// thread, one query at a time. Keys typed while one runs leave their last text to run next, and
// an answer that arrives after a later key (or after `dropRunning`) is dropped, so the rows
// never step back to an older text. Answers go to `apply` (the text trimmed, and its rows, at
// most 12); a text under two characters applies an empty text and no rows at once.
class PurchaseSearch : public QObject {
    Q_OBJECT
public:
    using Run = std::function<QCoro::Task<QList<QVariantMap>>(item_lines::ItemSearch)>;
    using Apply = std::function<void(const QString& forText, QList<QVariantMap> rows)>;

    explicit PurchaseSearch(Apply apply, QObject* parent = nullptr);

    // The local database by default; tests and benchmarks give their own.
    void setRun(Run run) { m_run = std::move(run); }
    // The location bound into every search (else the till's `location_id` preference).
    void setLocationId(std::optional<qint64> id) { m_locationId = id; }

    QCoro::Task<void> search(QString text);
    // Answers of searches still running are dropped (a line was added and the box emptied).
    void dropRunning();

private:
    Apply m_apply;
    Run m_run;
    std::optional<qint64> m_locationId;
    // Counts the changes of the text; an answer whose count is not the last is stale.
    quint64 m_seq = 0;
    bool m_inFlight = false;
    std::optional<QString> m_pending;
};

namespace purchase_search {
// The highlight after an arrow key: held to the rows (from -1 both keys land on the first);
// unchanged without rows.
int movedHighlight(int highlighted, int step, int count);
// The row Enter adds: the highlighted one, else the first; -1 without rows.
int rowToAdd(int highlighted, int count);
// The no-match bar: a finished search for exactly the box's text (trimmed, two characters or
// more) found nothing.
bool offerNewItem(const QString& boxText, const QString& resultsFor, int count);
} // namespace purchase_search

// The keys of the search box: every change of the text searches; Enter adds the row to add; Up
// and Down (press or repeat) move the highlight while there are rows and are consumed; Tab, while
// the document has lines, goes to the last line and is consumed.
class PurchaseSearchKeys : public QObject {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(QString)> search;
        std::function<void()> addHighlighted;
        std::function<void(int)> moveCursor;
        std::function<bool()> hasResults;
        std::function<bool()> hasLines;
        std::function<void()> tabFromSearch;
    };

    PurchaseSearchKeys(QLineEdit* box, Actions actions);

    // Empties the box without starting a search.
    void clearQuietly();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* m_box;
    Actions m_actions;
    bool m_quiet = false;
};

// A result row: the display name (bold while highlighted) over the item's one-line summary in
// its purchase form; the highlighted row is tinted with the primary colour.
class PurchaseResultDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    enum Role { SubtitleRole = Qt::UserRole + 1, HighlightRole };
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The result list under the search box, drawn from the editor's `_results` and `_highlighted`;
// a click on a row adds it. It keeps the highlighted row in view through `_resultsScroll`.
class PurchaseSearchResults : public QWidget {
    Q_OBJECT
public:
    explicit PurchaseSearchResults(_PurchaseEditorScreenState* state, QWidget* parent = nullptr);

    QListView* list() const { return m_list; }
    void refresh();

private:
    QPointer<_PurchaseEditorScreenState> m_state;
    QListView* m_list = nullptr;
    QStandardItemModel* m_model = nullptr;
};

// Binds a search box to the editor: its text is `_searchText` (emptied by the editor without a
// search), its keys are the editor's search keys, and it takes the focus `_searchFocus` asks for.
PurchaseSearchKeys* bindPurchaseSearchBox(QLineEdit* box, _PurchaseEditorScreenState* state);

// The "Grid entry (size / colour)" button beside the search box: it runs the editor's grid entry
// over `context`, and is shown like the search box, on an order and on a bill's Items tab.
QPushButton* makeGridEntryButton(_PurchaseEditorScreenState* state, QWidget* context);
