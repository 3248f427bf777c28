/*
 * Builds the two cards that show a purchase document's totals and its missing tax rates.
 * PurchaseTotalsCard asks purchaseTotalsRows which rows to show and maps each row kind to a
 * widget, so the choice and order of rows are settled there and not here. UnresolvedTaxCard shows
 * a warning with a refetch button. Both cards are filled once in their constructors and have no
 * method for new figures, so a change of totals calls for a new card.
 */
#include "retail/purchases/purchase_totals_card.h"

#include "retail/purchases/purchase_money_dialogs.h"
#include "retail/widgets/tax_breakdown_view.h"
#include "widgets/kit_widgets.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

QWidget* railRow(const QString& label, const QString& value, bool grand = false)
{
    // Created without a parent: the layout the row is added to hands it to the card, which then
    // owns and deletes it.
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 2, 0, 2);
    auto* name = new QLabel(label);
    auto* amount = new QLabel(value);
    amount->setObjectName(QStringLiteral("pe-total-value"));
    QFont bold = amount->font();
    bold.setBold(true);
    // The amount is bold in every row; the grand row also enlarges it and gives its name the same
    // font, so a 10 point font becomes 14.
    if (grand) {
        bold.setPointSizeF(bold.pointSizeF() * 1.4);
        name->setFont(bold);
    }
    amount->setFont(bold);
    amount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    h->addWidget(name);
    h->addStretch(1);
    h->addWidget(amount);
    return row;
}

QLabel* smallNote(const QString& text)
{
    auto* note = new QLabel(text);
    note->setWordWrap(true);
    QFont f = note->font();
    f.setPointSizeF(f.pointSizeF() * 0.9);
    note->setFont(f);
    return note;
}

} // namespace

LineTaxPicker* setTaxForAllPicker(LineTaxPicker::OnChanged onPick, QWidget* parent)
{
    LineTaxInputs none; // no current rate, editable
    auto* face = new QLabel(QStringLiteral("% Set tax for all lines"));
    auto* picker = new LineTaxPicker(none, std::move(onPick), parent, face);
    picker->setObjectName(QStringLiteral("pe-tax-all"));
    return picker;
}

PurchaseTotalsCard::PurchaseTotalsCard(const PurchaseTotals& totals, bool isPo,
                                       LineTaxPicker::OnChanged setTaxForAll, QWidget* parent)
    : QWidget(parent)
{
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(12, 10, 12, 10);
    col->setSpacing(2);
    using Kind = PurchaseTotalsRow::Kind;
    for (const PurchaseTotalsRow& r : purchaseTotalsRows(totals, isPo)) {
        switch (r.kind) {
        case Kind::Plain:
            col->addWidget(railRow(r.label, r.value));
            break;
        case Kind::TaxBreakdown:
            // The view gets the tax rows and the unrounded total straight from `totals`; the row's
            // own formatted value is not used.
            col->addWidget(new TaxBreakdownView(totals.taxRows, totals.tax));
            break;
        case Kind::LineTaxNote: {
            auto* row = new QWidget;
            auto* h = new QHBoxLayout(row);
            h->setContentsMargins(0, 2, 0, 2);
            h->addWidget(smallNote(r.label), 1);
            // The callback is copied and not moved, because this runs inside the loop and a
            // moved-from callback could be empty on a later pass.
            h->addWidget(setTaxForAllPicker(setTaxForAll));
            col->addWidget(row);
            break;
        }
        case Kind::Note:
            col->addWidget(smallNote(r.label));
            break;
        case Kind::Divider: {
            auto* line = new QFrame;
            line->setFrameShape(QFrame::HLine);
            col->addWidget(line);
            break;
        }
        case Kind::Grand:
            col->addWidget(railRow(r.label, r.value, true));
            break;
        }
    }
}

// `refetching` is read once, here. The card does not follow the refetch itself, so the owner has
// to replace the card or reach the button through fetchButton when that state changes.
UnresolvedTaxCard::UnresolvedTaxCard(int lines, bool refetching, std::function<void()> refetch,
                                     QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("pe-unresolved-tax"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(12, 10, 12, 10);
    auto* heading = new QLabel(QStringLiteral("TAX RATES ARE BEHIND"));
    heading->setStyleSheet(QStringLiteral("color:#B26A00; font-weight:700;"));
    col->addWidget(heading);
    col->addWidget(smallNote(purchase_money::unresolvedTaxText(lines)));
    // Kept as a member so fetchButton can hand it out; the layout makes this card its owner.
    m_fetch = new KitButton(QStringLiteral("Fetch tax rates"), KitButton::Variant::Outlined,
                            KitButton::Tone::Primary);
    m_fetch->setObjectName(QStringLiteral("pe-fetch-tax-rates"));
    // An empty action disables the button: one refetch at a time.
    m_fetch->setAction(refetching ? std::function<void()>() : std::move(refetch));
    col->addWidget(m_fetch);
}
