#pragma once

// The cells of the purchase line table that are more than a text: the quantity and cost fields,
// the serial chip and the lot row, with the texts they show worked out without a display.

#include "retail/purchases/purchase_line.h"

#include <QDate>
#include <QPointer>
#include <QString>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <memory>

class QLineEdit;

namespace purchase_cells {

// The unit cost after the line's discount (a percentage held to 100, a fixed amount to the
// cost; an empty type or a value not above 0 is no discount).
double netCost(const _PLine& line);
// The line's amount: quantity × net cost, before tax.
double amount(const _PLine& line);

// Whether the line has a discount that takes something off.
bool hasDiscount(const _PLine& line);
// "10%", "$1.01", or "—" without a discount.
QString discountText(const _PLine& line);
// "Vendor discount on this item — $2.00 off each unit. The tax follows the discounted price.",
// or the offer to give one.
QString discountTooltip(const _PLine& line);

// The price hint under the item's description: the SKU and " · ", then the last price paid (its
// date in brackets) or the catalogue cost, with " — tap to use"; the price a tap writes (none
// when there is nothing to use).
struct CostHint {
    QString text;
    std::optional<double> price;
    bool lastPaid = false;
};
CostHint costHint(const _PLine& line);

// The units the serial chip counts: the quantity rounded, halves away from zero.
int serialUnits(const _PLine& line);
// "SERIALS 0/3"; complete when the units are above 0 and as many serials are held.
QString serialChipText(const _PLine& line);
bool serialsComplete(const _PLine& line);

// An expiry date is past when its day is before today (a date of today is still good).
bool expiryPast(const QDate& expiry, const QDate& today = QDate::currentDate());
// "Mar 5, 2027", or the chip's placeholder.
QString dateChipText(const std::optional<QDate>& date, bool expiry);
// The range and start of the date picker: from 1 January ten years back to 1 January 25 years
// ahead; an expiry starts a year from today, a manufacturing date today.
QDate datePickerFirst(const QDate& today = QDate::currentDate());
QDate datePickerLast(const QDate& today = QDate::currentDate());
QDate datePickerInitial(const std::optional<QDate>& present, bool expiry,
                        const QDate& today = QDate::currentDate());

} // namespace purchase_cells

// The QTY and COST fields, open on every row. A field shows its line's edit text and writes every
// change back into it (`onEdited` then rebuilds the editor); Enter runs `onEnter`, Tab `onTab`. A
// field that has focus keeps what is being typed when the table repaints.
class PurchaseFieldDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    enum Role { LineRole = Qt::UserRole + 40, PrefixRole };
    struct Hooks {
        std::function<std::shared_ptr<_PLine>(const QModelIndex&)> lineAt;
        // The listed line behind a cell's pointer; none once it left the list.
        std::function<std::shared_ptr<_PLine>(const _PLine*)> share;
        std::function<void(const std::shared_ptr<_PLine>&, bool qty)> onEdited;
        std::function<void(const std::shared_ptr<_PLine>&, bool qty)> onEnter;
        std::function<void(const std::shared_ptr<_PLine>&, bool qty)> onTab;
    };

    PurchaseFieldDelegate(int qtyColumn, Hooks hooks, QObject* parent = nullptr);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const override {}
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex&) const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::shared_ptr<_PLine> lineOf(const QLineEdit* edit) const;

    int m_qtyColumn;
    Hooks m_hooks;
};

// The SERIALS chip of a serial-tracked line on a received bill: green with a check once every
// unit has its serial, amber otherwise; a tap (while the units are above 0) runs `onTap`.
class PurchaseSerialChip : public QToolButton {
    Q_OBJECT
public:
    PurchaseSerialChip(const _PLine& line, std::function<void()> onTap, QWidget* parent = nullptr);
    bool complete() const { return m_complete; }

private:
    bool m_complete = false;
};

// The lot row: the batch / lot number field when lot numbers are on, and with expiry on the
// manufacturing-date chip (expiry type "add_manufacturing") and the expiry-date chip.
class PurchaseLotRow : public QWidget {
    Q_OBJECT
public:
    struct Hooks {
        std::function<void(bool expiry)> pickDate;
        std::function<void(bool expiry)> clearDate;
    };
    // The lot field writes into the line's lot text as it is typed.
    PurchaseLotRow(std::shared_ptr<_PLine> line, bool lotsOn, bool expiryOn, bool withMfg,
                   Hooks hooks, QWidget* parent = nullptr);

    QLineEdit* lotField() const { return m_lot; }
    QToolButton* mfgChip() const { return m_mfg; }
    QToolButton* expiryChip() const { return m_exp; }

private:
    QToolButton* dateChip(const std::optional<QDate>& date, bool expiry, const Hooks& hooks);

    std::shared_ptr<_PLine> m_line;
    QLineEdit* m_lot = nullptr;
    QToolButton* m_mfg = nullptr;
    QToolButton* m_exp = nullptr;
};
