#pragma once

#include "retail/nav/retail_nav.h"
#include "retail/services/retail_stock_service.h"
#include "retail/widgets/line_trace_controls.h"
#include "retail/windows/r_windows.h"

#include <QCoroTask>
#include <QDate>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>

// What the item 360 sheet of one variation is opened with.
struct ProductDrillSheet {
    qint64 variationId = 0;
    QString displayName;
    QString sku;
    QString category;
    double priceBeforeTax = 0;
    std::optional<double> priceIncTax;
    QString taxLabel;
    qint64 locationId = 0;
    QString locationName;
    std::optional<qint64> productId;
    QPointer<RetailNavState> nav;
};

// The sheet's name of a variation: the product name, then " — " and the variation name unless
// that is blank, holds "default" in any case or is "dummy".
QString product360DisplayName(const QString& productName, const QString& variationName);
// "—" when the rate is not above 0; the rate's name; else the amount as a decimal and "%".
QString product360TaxLabel(const QString& taxName, double amount);

// The cost tile's purchase figures from a last purchase (may be absent): (purchase price plus
// landed cost a unit, rounded to 4 decimals; the landed cost), or (the default purchase price, 0)
// when there is no purchase price above 0.
std::pair<double, double> productCostTile(const std::optional<QJsonObject>& lastPurchase,
                                          double defaultPurchasePrice);

// The record of a variation read from the local database; none when the variation is unknown.
QCoro::Task<std::optional<ProductDrillSheet>> productDrillSheetFor(qint64 variationId,
                                                                   QPointer<RetailNavState> nav);

// The in-app window the sheet opens in: id "product:<variation id>", titled "Product 360".
RWindows::ToolWindow product360Window(const ProductDrillSheet& sheet, QWidget* content);

// One figure tile of the sheet: its label, its value, an optional sub-line, red when `alert`.
struct Product360Tile {
    Product360Tile(QString l, QString v) : label(std::move(l)), value(std::move(v)) {}
    QString label;
    QString value;
    std::optional<QString> sub;
    bool alert = false;
};

// The 30 daily revenue buckets of `daily_30d`, oldest first: bucket i is the calendar day
// today − 29 + i. Rows whose `day` does not parse or falls outside those days are left out;
// counting calendar days keeps a clock change from moving a sale to another bar.
QList<double> product360SalesBuckets(const QJsonArray& daily, const QDate& today);

// What the item 360 sheet knows and shows: its loads, and every figure and text it draws, so the
// widget only lays them out. Results apply only while the state lives.
class _ProductDrillSheetState : public QObject {
    Q_OBJECT
public:
    // `stock` defaults to the process's stock service.
    explicit _ProductDrillSheetState(ProductDrillSheet sheet, QObject* parent = nullptr,
                                     RetailStockService* stock = nullptr);

    ProductDrillSheet sheet;
    RetailStockService* stockService;
    QMap<qint64, QString> locationNames;
    std::optional<QJsonObject> p360;
    bool p360Loading = true;
    std::optional<QString> p360Error;
    bool canViewCost = false;
    QList<RetailLot> lots;
    bool lotsLoading = true;
    std::optional<bool> inactive;
    // Lot numbers or expiry dates are switched on for the business.
    bool lotsShown = false;

    // Starts every load at once; each announces `changed` when it lands.
    void initState();
    QCoro::Task<void> _loadLocations();
    QCoro::Task<void> _loadP360();
    QCoro::Task<void> _loadActive();
    QCoro::Task<void> _loadCostRight();
    QCoro::Task<void> _loadTrace();
    QCoro::Task<void> _loadLots();

    // The stock rows at locations that exist here, in the service's order.
    QList<StockRow> keptRows() const;
    // The sum of the kept rows; the quantity on hand the actions name (0 without rows).
    double onHand() const;
    std::optional<double> tillQty() const;

    std::optional<QJsonObject> _sold30() const;
    std::optional<QJsonObject> _lastPurchase() const;
    std::optional<QJsonObject> _fba() const;

    QList<Product360Tile> firstKpiRow() const;
    QList<Product360Tile> _kpiBand2() const;
    // The stock section's trailing text, and whether it is the amber "stale" one.
    std::pair<QString, bool> stockTitleTrailing() const;
    // The last line of the sheet, and whether it is amber.
    std::pair<QString, bool> statusLine() const;

signals:
    void changed();
};

// The sheet itself: the action column and the body drawn from its state.
class ProductDrillSheetView : public QWidget {
    Q_OBJECT
public:
    explicit ProductDrillSheetView(ProductDrillSheet sheet, QWidget* parent = nullptr);
    ~ProductDrillSheetView() override;
    const ProductDrillSheet& sheet() const { return m_state->sheet; }
    _ProductDrillSheetState* state() const { return m_state; }

    // The actions of the column, callable by tests as by the rows.
    QCoro::Task<void> _editProduct();
    QCoro::Task<void> _deleteProduct();
    QCoro::Task<void> _toggleActive();
    QCoro::Task<void> _customFields();
    void _openHistory(bool purchases);
    void _openItemLedger();
    void _openStockCard(qint64 locationId, const QString& locationName);

private:
    void rebuild();
    QWidget* _withActionColumn(QWidget* body);
    QWidget* body();
    QWidget* _salesTrendCard();
    QWidget* _lotsCard();
    QWidget* _priceLevelsCard();
    QWidget* _lastPurchaseCard();
    QWidget* _fbaSection();
    QWidget* stockSection();
    void _leaveNoteToComeBack(RetailNavState* nav);
    // Leaves the come-back note, opens the page through `open`, then steps the sheet aside.
    void _openBehind(const std::function<void(RetailNavState*)>& open);

    _ProductDrillSheetState* m_state;
    QWidget* m_content = nullptr;
    int m_actionScroll = 0;
};

// Opens (or brings forward) the item 360 sheet of a variation; `nav` is taken from the screen's
// workspace when not given. Nothing opens for an unknown variation or a closed screen; completes
// when the sheet closes.
QCoro::Task<void> showProduct360ForVariation(QWidget* screen, qint64 variationId,
                                             RetailNavState* nav = nullptr);
