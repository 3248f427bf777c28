#pragma once

#include "retail/services/retail_locations.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>

class QLabel;
class QMenu;
class RetailStockService;

// What a document line hands its location chip.
struct LineLocationInputs {
    RetailLocations locations;
    std::optional<qint64> variationId;    // none: the line has no stock item
    std::optional<qint64> lineLocationId; // none: the till's own location
};

namespace line_location {

// The line's location, else the till's own.
qint64 effectiveId(const LineLocationInputs& in);
// The business's locations in name order (without regard to case).
QList<std::pair<qint64, QString>> ordered(const RetailLocations& locations);
// Known stock at 0 or below.
bool outOfStock(std::optional<double> qty);

} // namespace line_location

// The chip in a document line naming the warehouse the line draws its stock from, with the stock
// on hand there; its menu moves the line to another location (`onChanged` gets the location id,
// or none for the till's own). It listens to the stock service while it is shown, which keeps the
// service's periodic refresh running.
class LineLocationPicker : public QWidget {
    Q_OBJECT
public:
    using OnChanged = std::function<void(std::optional<qint64> locationId)>;

    // `stock` is the shared service unless given.
    LineLocationPicker(const LineLocationInputs& inputs, OnChanged onChanged,
                       QWidget* parent = nullptr, RetailStockService* stock = nullptr);
    ~LineLocationPicker() override;

    QString chipName() const;
    QString chipStock() const;
    bool outOfStockHere() const;
    QMenu* buildMenu(QWidget* parent) const;
    void openMenu();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(class QMouseEvent* event) override;

private:
    std::optional<double> qtyAt(qint64 locationId) const;
    void render();
    void refreshMenuFigures();

    LineLocationInputs m_in;
    OnChanged m_onChanged;
    RetailStockService* m_stock;
    bool m_listening = false;
    QWidget* m_chip = nullptr;
    QLabel* m_icon = nullptr;
    QLabel* m_name = nullptr;
    QLabel* m_qty = nullptr;
    QLabel* m_arrow = nullptr;
    QPointer<QMenu> m_menu;
};
