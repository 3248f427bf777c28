#pragma once

#include "retail/inventory/product_list_screen.h"

#include <QList>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class RFilterChip;
class QVBoxLayout;
class RDataTable;
class StockLevelsRules;
struct RDataTableOptions;

// Stock levels: every variation with its quantity here and at all locations, live from the stock
// service, searchable and narrowed to what is low. A listener of the stock service while shown.
class StockLevelsScreen : public QWidget {
    Q_OBJECT
public:
    explicit StockLevelsScreen(QWidget* parent = nullptr);
    ~StockLevelsScreen() override;

    _StockLevelsScreenState* state() const { return m_state; }
    RDataTable* table() const { return m_table; }
    QLineEdit* searchBox() const { return m_search; }
    const QList<int>& shownRows() const { return m_shown; }
    StockLevelsRules rules() const;
    RDataTableOptions tableOptions() const;

private:
    void rebuild();
    QWidget* header();
    void updateHeader();

    _StockLevelsScreenState* m_state = nullptr;
    QList<int> m_shown;
    QLineEdit* m_search = nullptr;
    QVBoxLayout* m_headSlot = nullptr;
    QVBoxLayout* m_bodySlot = nullptr;
    QLabel* m_status = nullptr;
    QHBoxLayout* m_chipSlot = nullptr;
    RFilterChip* m_chip = nullptr;
    QWidget* m_body = nullptr;
    RDataTable* m_table = nullptr;
};
