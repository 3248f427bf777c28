#pragma once

#include "utils/ordered_json.h"
#include "widgets/app_modal.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

class ButtonRow;
class QAbstractButton;
class QCheckBox;
class ThemedLabel;

// One choosable entry of a split by items: a product (or one unit of it) and the split, if any,
// that pays for it. `row` is 0 exactly when `isSelected` is false.
struct SelectedProducts {
    QString productName;
    int row = 0;
    bool isSelected = false;

    OrderedJson toJson() const;
    // Needs a text `productName`, an integer `row` and a boolean `isSelected`; none (and why, in
    // `error`) otherwise.
    static std::optional<SelectedProducts> fromJson(const OrderedJson& json, QString* error = nullptr);
    QString toString() const;
    friend bool operator==(const SelectedProducts&, const SelectedProducts&) = default;
};

// The choice of one split, without a display.
namespace split_selection {
// Flips the entry: selected entries belong to `splitNumber`, others to none. A tap on an entry
// another split holds frees it; a second tap gives it to this split.
void toggleProduct(QList<SelectedProducts>& items, int index, int splitNumber);
// Entries selected for any split.
int selectedCount(const QList<SelectedProducts>& items);
// "3 products selected for Split 2"; "1 product selected for Split 2".
QString summary(int count, int splitNumber);
// "Close" while nothing is selected, "Confirm Selection" from one on.
QString confirmLabel(int count);
} // namespace split_selection

// Chooses the products of one split. The caller's list is changed in place, and every way of
// closing (the confirm button, "Cancel", the frame's close button) gives it back.
class SplitSelectProduct : public ResponsiveDialog {
    Q_OBJECT
public:
    SplitSelectProduct(std::shared_ptr<QList<SelectedProducts>> items, int splitNumber, QWidget* parent = nullptr);

    // Opens the chooser; a tap outside does not close it. Answers the (changed) list.
    static QCoro::Task<QList<SelectedProducts>> open(QWidget* context,
                                                     std::shared_ptr<QList<SelectedProducts>> items,
                                                     int splitNumber);

    QList<QAbstractButton*> entries() const { return m_entries; }
    ButtonRow* buttonRow() const { return m_buttons; }
    ThemedLabel* summaryLabel() const { return m_summary; }
    QWidget* listArea() const { return m_list; }
    QRect placeIn(const QSize& area) override;

private:
    void toggle(int index);
    void sync();

    std::shared_ptr<QList<SelectedProducts>> m_items;
    int m_split;
    QList<QAbstractButton*> m_entries;
    QWidget* m_list = nullptr;
    QWidget* m_summaryRow = nullptr;
    ThemedLabel* m_summary = nullptr;
    ButtonRow* m_buttons = nullptr;
};
