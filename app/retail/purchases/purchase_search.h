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
class QStandardItemModel;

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

// The search's state: the rows of the last finished search (`results`), the text they were found
// for (`resultsFor`) and the highlighted row (`highlighted`, -1 for none). A change of the text
// searches on the database engine's thread, one query at a time: keys typed while one runs leave
// their last text to run next, and an answer that arrives after a later key is dropped, so the
// rows never step back to an older text.
class PurchaseSearch : public QObject {
    Q_OBJECT
public:
    using Run = std::function<QCoro::Task<QList<QVariantMap>>(item_lines::ItemSearch)>;

    explicit PurchaseSearch(QObject* parent = nullptr);

    // The local database by default; tests and benchmarks give their own.
    void setRun(Run run) { m_run = std::move(run); }
    // The location bound into every search (else the till's `location_id` preference).
    void setLocationId(std::optional<qint64> id) { m_locationId = id; }

    const QList<QVariantMap>& results() const { return m_results; }
    QString resultsFor() const { return m_resultsFor; }
    int highlighted() const { return m_highlighted; }

    // Runs the search for the typed text. Under two characters the results empty at once.
    QCoro::Task<void> search(QString text);
    // Moves the highlight by `step`, held to the rows (from -1 both keys land on the first).
    void moveCursor(int step);
    // The row Enter adds: the highlighted one, else the first; none without rows.
    std::optional<QVariantMap> rowToAdd() const;
    // Whether the no-match bar is offered for the box's text: a finished search for exactly that
    // text (trimmed, two characters or more) found nothing.
    bool offerNewItem(const QString& boxText) const;
    // Empties the results and drops every search still running (a line was added).
    void clear();

signals:
    // The rows or the highlight changed.
    void changed();

private:
    Run m_run;
    std::optional<qint64> m_locationId;
    QList<QVariantMap> m_results;
    QString m_resultsFor;
    int m_highlighted = -1;
    // Counts the changes of the text; an answer whose count is not the last is stale.
    quint64 m_seq = 0;
    // One query runs at a time; keys typed meanwhile leave only their last text to run next.
    bool m_inFlight = false;
    std::optional<QString> m_pending;
};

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

// The result list under the search box, drawn from a `PurchaseSearch`; a click on a row hands it
// to `onPick`.
class PurchaseSearchResults : public QWidget {
    Q_OBJECT
public:
    PurchaseSearchResults(PurchaseSearch* search, std::function<void(QVariantMap)> onPick,
                          QWidget* parent = nullptr);

    QListView* list() const { return m_list; }
    // Repaints from the search and keeps the highlighted row in view.
    void refresh();

private:
    QPointer<PurchaseSearch> m_search;
    std::function<void(QVariantMap)> m_onPick;
    QListView* m_list = nullptr;
    QStandardItemModel* m_model = nullptr;
};
