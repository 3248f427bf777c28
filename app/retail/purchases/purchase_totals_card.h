#pragma once

#include "retail/purchases/purchase_totals.h"
#include "retail/widgets/line_tax_picker.h"

#include <QWidget>

#include <functional>

class KitButton;

// "Set tax for all lines": a tax picker with no current rate whose pick goes to every item line.
LineTaxPicker* setTaxForAllPicker(LineTaxPicker::OnChanged onPick, QWidget* parent = nullptr);

// The totals card at the head of the editor's rail: one row per entry of purchaseTotalsRows,
// the tax as its breakdown, and "Set tax for all lines" beside the line-tax note.
class PurchaseTotalsCard : public QWidget {
    Q_OBJECT
public:
    PurchaseTotalsCard(const PurchaseTotals& totals, bool isPo,
                       LineTaxPicker::OnChanged setTaxForAll, QWidget* parent = nullptr);
};

// The amber card over the totals while lines name a rate this till lacks; "Fetch tax rates"
// runs `refetch` and is disabled while a refetch runs.
class UnresolvedTaxCard : public QWidget {
    Q_OBJECT
public:
    UnresolvedTaxCard(int lines, bool refetching, std::function<void()> refetch,
                      QWidget* parent = nullptr);
    KitButton* fetchButton() const { return m_fetch; }

private:
    KitButton* m_fetch = nullptr;
};
