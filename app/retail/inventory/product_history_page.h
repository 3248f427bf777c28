#pragma once

// An item's purchase or sales history: every line of the last 90 days, the last year or all
// time, with the documents, units and value they add up to; a line opens its document. The page
// also sets the item's cost price by hand.

#include "retail/inventory/product_list_screen.h"
#include "retail/widgets/r_data_table.h"

#include <QCoroTask>
#include <QDate>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class KitButton;
class RStatTile;
class RetailNavState;
class QVBoxLayout;
class RDataTable;

namespace product_history {

// A member read leniently as a number: missing or unreadable is 0.
double _num(const QJsonValue& v);
// "Mar 5, 2024" from "2024-03-05 10:15:00"; a text under 10 characters unchanged; an unreadable
// longer text its first 10 characters.
QString _date(const QJsonObject& row);
// The supplier's business name, else the supplier (or customer) name, else "Walk-in".
QString _party(const QJsonObject& row, bool purchases);
// The quantity, and " (−<returned>)" when some came back.
QString quantityText(const QJsonObject& row);

struct Totals {
    int documents = 0; // distinct transaction ids; rows without one count as one together
    double units = 0;
    double value = 0;
};
// Rows that are not objects are skipped.
Totals totalsOf(const QJsonArray& rows);

// The start and end dates sent for a range of `days` ending `today` (none for 0: all time).
std::optional<std::pair<QString, QString>> rangeDates(int days, const QDate& today);

// A backend date or date-time text ("2024-03-05 10:15:00", ISO forms); none when unreadable.
std::optional<QDateTime> readDateTime(const QString& text);

// The typed cost, or none when it is not a number of 0 or more.
std::optional<double> readCost(const QString& typed);

// Opens a purchase's document on `nav`: a drill page "Purchase <ref>" loading it.
void openPurchaseLine(RetailNavState* nav, qint64 transactionId, const QString& ref);

// A figure tile of the item pages, named `name`.
RStatTile* figureTile(const QString& label, const QString& value, const QString& name);

// Puts the real history page behind openProductHistory.
void install();

} // namespace product_history

// The history page's state and its screen.
class _ProductHistoryPageState : public QWidget {
    Q_OBJECT
public:
    // `nav` is where a line's document opens; none takes the one around the page.
    explicit _ProductHistoryPageState(ProductHistoryPage page, RetailNavState* nav = nullptr,
                                      QWidget* parent = nullptr);

    const ProductHistoryPage& page() const { return m_page; }

    bool loading = true;
    std::optional<QString> error;
    int rangeDays = 90; // 365 for a year, 0 for all time
    QJsonArray rows;    // the last rows loaded successfully
    // Whether the purchase history may show what the lines cost; closed until the right is known.
    bool canViewCost = false;

    QCoro::Task<void> _load();
    QCoro::Task<void> _loadCostRight();
    QCoro::Task<void> _editCost();
    // Chooses a range (the current one too) and loads it.
    void _rangeChip(int days);
    // The table's options for the rows as they stand.
    RDataTableOptions tableOptions() const;

    RDataTable* table() const { return m_table; }
    KitButton* refreshButton() const { return m_refresh; }

signals:
    void changed();

private:
    void initState();
    void build();
    QWidget* header();
    QWidget* tiles();
    QWidget* body();
    RRow _row(const QJsonObject& row) const;
    bool showsCost() const { return !m_page.purchases || canViewCost; }

    RetailNavState* nav() const;

    ProductHistoryPage m_page;
    QPointer<RetailNavState> m_nav;
    int m_loadNumber = 0;
    QVBoxLayout* m_headSlot = nullptr;
    QVBoxLayout* m_tileSlot = nullptr;
    QVBoxLayout* m_bodySlot = nullptr;
    QWidget* m_head = nullptr;
    QWidget* m_tiles = nullptr;
    QWidget* m_body = nullptr;
    RDataTable* m_table = nullptr;
    KitButton* m_refresh = nullptr;
};
