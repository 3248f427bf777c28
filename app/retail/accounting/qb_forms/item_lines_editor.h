#pragma once

#include "retail/accounting/qb_forms/qb_form_parts.h"
#include "retail/services/retail_result.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLineEdit;
class QListWidget;
class QLabel;
class QVBoxLayout;
class NoItemMatchBar;
class MasterDataNotice;
class QbLineGrid;

// The item grid's rules that need no display: the catalogue search, how a found row becomes a
// line, and the price a new line takes from the item's 360 data.
namespace item_lines {

// The most rows one search shows.
constexpr int kMaxResults = 12;

// One search of the till's catalogue: the SQL and the values bound to its "?" in order. The
// typed words and the location are always bound, never written into the SQL.
struct ItemSearch {
    QString sql;
    QVariantList args;
};

// Whether the text, trimmed, is long enough to search (two characters or more).
bool searchable(const QString& text);
// The search for `text` (trimmed) at the till's location. Its rows also carry `enable_sr_no`
// (0 when null), which the purchase editor's search reads.
ItemSearch searchQuery(const QString& text, qint64 locationId);

// The rows of one search of the till's local database (run on the database engine's own thread,
// or by the server till); none when the read fails.
QCoro::Task<QList<QVariantMap>> searchLocalDb(ItemSearch search);

// A result's title: product and variation names, trimmed, without empty, "null" or "DUMMY"
// parts, joined by " — ".
QString resultTitle(const QVariantMap& row);

// What a picked row puts on a new line; none when its product or variation id is no integer.
struct NewItem {
    QString name;
    qint64 productId = 0;
    qint64 variationId = 0;
    QString sku;
    bool tracksStock = true;
};
std::optional<NewItem> newItemOf(const QVariantMap& row);

// The price a new line takes from a 360 answer's data: the default sell price when selling;
// else the last purchase price, or the default purchase price when there is none. 0 when
// nothing parses.
double priceFrom360(const QJsonObject& data, bool selling);

// The U/M cell's text for a unit's short name: "—" when it has none.
QString unitText(const QString& shortName);

} // namespace item_lines

// The state of the item grid without its widgets: the owner's lines, the last search's rows, the
// no-match text and the creating flag, with the search, add and create steps. The widget shows
// this state and repaints on `rebuilt`; the owner hears `changed`.
class ItemLinesModel : public QObject {
    Q_OBJECT
public:
    // Runs a search of the local catalogue; the rows it found.
    using Search = std::function<QCoro::Task<QList<QVariantMap>>(item_lines::ItemSearch)>;
    // Reads an item's 360 data by variation id.
    using Fetch360 = std::function<QCoro::Task<RetailResult<QJsonObject>>(QString)>;
    // Turns the catalogue price into the rate put in the box.
    using RateFor = std::function<QCoro::Task<double>(std::shared_ptr<ItemLine>, double)>;
    // Creates a product from the unmatched text; the owner adds its line itself.
    using OnCreate = std::function<QCoro::Task<void>(QString)>;

    ItemLinesModel(ItemLines* lines, bool selling, RateFor rateFor = {}, OnCreate onCreate = {},
                   QObject* parent = nullptr);

    // The local database and RetailApi::product360 by default; tests give their own.
    void setSearch(Search search) { m_search = std::move(search); }
    void setFetch360(Fetch360 fetch) { m_fetch360 = std::move(fetch); }
    // The location bound into every search (else the till's `location_id` preference).
    void setLocationId(qint64 id) { m_locationId = id; }

    ItemLines* lines() const { return m_lines; }
    bool selling() const { return m_selling; }
    bool canCreate() const { return bool(m_onCreate); }

    // The search box's text as the widget holds it.
    QString boxText() const { return m_boxText; }
    void setBoxText(const QString& text) { m_boxText = text; }

    const QList<QVariantMap>& results() const { return m_results; }
    QString noMatch() const { return m_noMatch; }
    bool creating() const { return m_creating; }

    // Searches for `text` (the box's text when it ran); the rows show only when the box still
    // holds exactly that text once they arrive.
    QCoro::Task<void> find(QString text);
    // Adds the row as a new line, clears the search, then fills the line's cost from the
    // item's 360 data unless the user typed one meanwhile.
    QCoro::Task<void> add(QVariantMap row);
    // The first result row, added; nothing without results.
    QCoro::Task<void> addFirst();
    // The New product action: runs `onCreate` with the no-match text, then clears the search.
    QCoro::Task<void> createFromSearch();
    // Removes the line from the list and disposes of it.
    void remove(const std::shared_ptr<ItemLine>& line);
    // A box of a line changed.
    void lineEdited();

signals:
    // The state changed: repaint.
    void rebuilt();
    // The owner's lines changed.
    void changed();
    // The search box is to be emptied.
    void clearBox();

private:
    ItemLines* m_lines;
    bool m_selling;
    RateFor m_rateFor;
    OnCreate m_onCreate;
    Search m_search;
    Fetch360 m_fetch360;
    std::optional<qint64> m_locationId;
    QString m_boxText;
    QList<QVariantMap> m_results;
    QString m_noMatch;
    bool m_creating = false;
};

// The item grid of the classic forms: a search box over the till's catalogue, the results, and
// one row per line with item, quantity, unit, cost (or rate), tax and amount.
class ItemLinesEditor : public QWidget {
    Q_OBJECT
public:
    ItemLinesEditor(ItemLines* lines, std::function<void()> onChanged, bool selling,
                    ItemLinesModel::RateFor rateFor = {}, ItemLinesModel::OnCreate onCreate = {},
                    QWidget* parent = nullptr);
    ~ItemLinesEditor() override;

    ItemLinesModel* model() const { return m_model; }
    QLineEdit* searchBox() const { return m_search; }
    QListWidget* resultList() const { return m_results; }
    NoItemMatchBar* noMatchBar() const { return m_noMatchBar; }
    MasterDataNotice* masterDataNotice() const { return m_notice; }
    // Every row's widget, in the order of the lines.
    QList<QWidget*> rowWidgets() const { return m_rowWidgets; }

    // Repaints from the model.
    void rebuild();

private:
    void rebuildResults();
    void rebuildRows();
    QWidget* makeRow(int index, const std::shared_ptr<ItemLine>& line, bool last);

    std::function<void()> m_onChanged;
    ItemLinesModel* m_model;
    QLineEdit* m_search = nullptr;
    QWidget* m_searchHolder = nullptr;
    QVBoxLayout* m_topLayout = nullptr;
    QWidget* m_noticeHolder = nullptr;
    QWidget* m_noticeArea = nullptr;
    NoItemMatchBar* m_noMatchBar = nullptr;
    MasterDataNotice* m_notice = nullptr;
    QListWidget* m_results = nullptr;
    QWidget* m_header = nullptr;
    QLabel* m_empty = nullptr;
    QbLineGrid* m_grid = nullptr;
    QVBoxLayout* m_gridLayout = nullptr;
    QList<QWidget*> m_rowWidgets;
    // The lines as the rows show them; a repaint that would show the same keeps the rows.
    QString m_shownSignature;
};
