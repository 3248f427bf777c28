#pragma once

#include "retail/nav/retail_nav.h"
#include "retail/windows/r_windows.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>
#include <utility>

class QLabel;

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

// The sheet's frame until the catalogue's own screens draw its content: the record's item, its
// price, tax and location.
class ProductDrillSheetView : public QWidget {
    Q_OBJECT
public:
    explicit ProductDrillSheetView(ProductDrillSheet sheet, QWidget* parent = nullptr);
    const ProductDrillSheet& sheet() const { return m_sheet; }

private:
    ProductDrillSheet m_sheet;
};

// Opens (or brings forward) the item 360 sheet of a variation; `nav` is taken from the screen's
// workspace when not given. Nothing opens for an unknown variation or a closed screen; completes
// when the sheet closes.
QCoro::Task<void> showProduct360ForVariation(QWidget* screen, qint64 variationId,
                                             RetailNavState* nav = nullptr);
