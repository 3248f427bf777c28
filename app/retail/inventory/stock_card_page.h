#pragma once

// An item's stock card at one location or at all of them: what is on the shelf, what the
// documents account for, the difference nothing explains, and every movement oldest first with
// its running balance. A movement opens the purchase or sale behind it.

#include "retail/inventory/product_list_screen.h"
#include "retail/services/retail_api.h"
#include "retail/widgets/r_data_table.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QVBoxLayout;
class RetailNavState;

namespace stock_card {

// A movement's text: trimmed; missing and "null" give empty text.
QString _s(const QJsonObject& movement, const QString& key);
// Differences smaller than this are rounding, not stock.
constexpr double kUnexplainedTolerance = 0.0001;
// Red from the tolerance up, green below it.
bool unexplainedIsRed(double unexplained);
// The amber note naming the three figures; none when the difference is within the tolerance.
std::optional<QString> unexplainedNote(const RetailApi::StockCard& card);
// What opening a movement does, for the movement's "type".
enum class MovementTarget { purchase, sale, none };
MovementTarget movementTarget(const QString& type);
// "Stock take SA-3 has no document view yet."
QString noDocumentViewText(const QJsonObject& movement);

// Puts the real stock card behind openStockCard.
void install();

} // namespace stock_card

// The stock card page's state and its screen.
class _StockCardPageState : public QWidget {
    Q_OBJECT
public:
    // `nav` is where a movement's document opens; none takes the one around the page.
    explicit _StockCardPageState(StockCardPage page, RetailNavState* nav = nullptr,
                                 QWidget* parent = nullptr);

    const StockCardPage& page() const { return m_page; }
    // "All locations" when the opener named none.
    QString locationLabel() const;

    bool loading = true;
    // Why the last load failed; none once a card arrived.
    std::optional<QString> error;
    RetailApi::StockCard card;

    QCoro::Task<void> _load();
    // Opens the movement's document (Enter or a double click on its row).
    void _open(const QJsonObject& movement);
    RDataTableOptions _table() const;

    RDataTable* table() const { return m_table; }

signals:
    void changed();

private:
    void initState();
    void build();
    QWidget* header();
    QWidget* tiles();

    RetailNavState* nav() const;

    StockCardPage m_page;
    QPointer<RetailNavState> m_nav;
    int m_loadNumber = 0;
    QVBoxLayout* m_slot = nullptr;
    QWidget* m_body = nullptr;
    RDataTable* m_table = nullptr;
};
