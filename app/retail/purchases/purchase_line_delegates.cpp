/*
 * Works out the texts and numbers of the purchase table's special cells and builds the widgets
 * that show them. The functions in purchase_cells read a line and change nothing; the serial chip
 * and lot row call them while being built, so a changed line needs new ones. The delegate's fields
 * stay live: createEditor wires a field, setEditorData ties it to a line by storing the line's
 * address, and later edits, keys and focus changes go through lineOf to turn that address back
 * into a held line before using it.
 */
#include "retail/purchases/purchase_line_delegates.h"

#include "retail/purchases/purchase_discount.h"

#include "retail/services/retail_fmt.h"
#include "retail/theme/retail_theme.h"
#include "ui_widgets/asset_icon.h"

#include <QEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace {

const QColor kChipGreen(0x0B, 0x8A, 0x5C);
const QColor kChipAmber(0xB4, 0x53, 0x09);
const QColor kChipRed(0xC2, 0x2F, 0x2F);

QString chipStyle(const QColor& tone)
{
    QColor tint = tone;
    tint.setAlphaF(0.10);
    // %1 appears twice and takes the tone both times. The tint needs the HexArgb form, because
    // plain name() drops the alpha and the background would be the full tone.
    return QStringLiteral("QToolButton { color: %1; border: 1px solid %1; border-radius: 6px;"
                          " background: %2; padding: 2px 8px; font-weight: 600; }")
        .arg(tone.name(), tint.name(QColor::HexArgb));
}

} // namespace

namespace purchase_cells {

double netCost(const _PLine& line)
{
    // An empty type means no discount, whatever the value says.
    if (line.discount.type.isEmpty()) {
        return line.cost();
    }
    return purchase_discount::netUnitCost(line.discount.type, line.discount.amount, line.cost());
}

double amount(const _PLine& line)
{
    // A quantity of 3 at 10.00 with 10 percent off gives 3 × 9.00 = 27.00. An unreadable quantity
    // or cost counts as 0, and nothing is rounded here.
    return line.qty() * netCost(line);
}

bool hasDiscount(const _PLine& line)
{
    // The saving is measured, not assumed: 10 percent of a cost of 0 takes nothing off, so such a
    // line shows the dash although a discount is set. The 0.0001 margin keeps floating-point
    // residue from counting as a saving.
    return !line.discount.type.isEmpty() && line.discount.amount > 0 &&
           line.cost() - netCost(line) > 0.0001;
}

QString discountText(const _PLine& line)
{
    if (!hasDiscount(line)) {
        return QStringLiteral("—");
    }
    // Only this exact type prints as a percent; any other non-empty type prints as money.
    if (line.discount.type == QStringLiteral("percentage")) {
        return RetailFmt::qty(line.discount.amount) + QLatin1Char('%');
    }
    return RetailFmt::money(line.discount.amount);
}

QString discountTooltip(const _PLine& line)
{
    if (!hasDiscount(line)) {
        return QStringLiteral("No discount on this item — tap to give one");
    }
    // The text names the saving in money for both kinds of discount: 10 percent off 20.00 reads as
    // 2.00.
    return QStringLiteral("Vendor discount on this item — ") +
           RetailFmt::money(line.cost() - netCost(line)) +
           QStringLiteral(" off each unit. The tax follows the discounted price.");
}

CostHint costHint(const _PLine& line)
{
    CostHint hint;
    if (!line.sku.isEmpty()) {
        hint.text = line.sku + QStringLiteral(" · ");
    }
    // The last price wins over the catalogue cost, and `lastPaid` tells the caller which one it
    // got. With neither, `price` stays empty.
    if (line.lastPaid) {
        hint.text += QStringLiteral("last paid ") + RetailFmt::money(*line.lastPaid);
        if (line.lastPaidOn && !line.lastPaidOn->isEmpty()) {
            hint.text += QStringLiteral(" (") + *line.lastPaidOn + QLatin1Char(')');
        }
        hint.text += QStringLiteral(" — tap to use");
        hint.price = *line.lastPaid;
        hint.lastPaid = true;
    } else if (line.catalogueCost) {
        hint.text += QStringLiteral("catalogue cost ") + RetailFmt::money(*line.catalogueCost) +
                     QStringLiteral(" — tap to use");
        hint.price = *line.catalogueCost;
    } else if (!hint.text.isEmpty()) {
        // No price followed the SKU, so the three characters of the separator come off again.
        hint.text.chop(3);
    }
    return hint;
}

int serialUnits(const _PLine& line)
{
    // 2.5 counts as 3 units and 0.4 as none.
    return int(std::round(line.qty()));
}

QString serialChipText(const _PLine& line)
{
    return QStringLiteral("SERIALS %1/%2").arg(line.serials.size()).arg(serialUnits(line));
}

bool serialsComplete(const _PLine& line)
{
    const int units = serialUnits(line);
    // The counts must match exactly: with a quantity of 3, two serials or four leave the line
    // incomplete, so changing the quantity afterwards can undo completeness. Without the test for
    // units above 0, an empty line would pass with 0 of 0.
    return units > 0 && units == line.serials.size();
}

bool expiryPast(const QDate& expiry, const QDate& today)
{
    // Validity is tested first because an invalid QDate sorts before every valid one and would
    // pass as expired.
    return expiry.isValid() && expiry < today;
}

QString dateChipText(const std::optional<QDate>& date, bool expiry)
{
    if (!date || !date->isValid()) {
        return expiry ? QStringLiteral("Expiry date") : QStringLiteral("Mfg date");
    }
    // The locale is fixed, so month names don't follow the machine's language.
    return QLocale(QLocale::English).toString(*date, QStringLiteral("MMM d, yyyy"));
}

QDate datePickerFirst(const QDate& today)
{
    return QDate(today.year() - 10, 1, 1);
}

QDate datePickerLast(const QDate& today)
{
    return QDate(today.year() + 25, 1, 1);
}

QDate datePickerInitial(const std::optional<QDate>& present, bool expiry, const QDate& today)
{
    if (present && present->isValid()) {
        return *present;
    }
    // From 29 February, addYears falls back to 28 February when the next year has no such day.
    return expiry ? today.addYears(1) : today;
}

} // namespace purchase_cells

PurchaseFieldDelegate::PurchaseFieldDelegate(int qtyColumn, Hooks hooks, QObject* parent)
    : QStyledItemDelegate(parent), m_qtyColumn(qtyColumn), m_hooks(std::move(hooks))
{
}

// Builds the field without tying it to a line. Until setEditorData has stored the line's address,
// lineOf finds none and an edit goes nowhere.
QWidget* PurchaseFieldDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                             const QModelIndex& index) const
{
    const bool qty = index.column() == m_qtyColumn;
    auto* cell = new QWidget(parent);
    cell->setObjectName(qty ? QStringLiteral("pe-qty-cell") : QStringLiteral("pe-cost-cell"));
    auto* row = new QHBoxLayout(cell);
    row->setContentsMargins(2, 4, 2, 4);
    row->setSpacing(2);
    auto* edit = new QLineEdit(cell);
    edit->setObjectName(qty ? QStringLiteral("pe-qty") : QStringLiteral("pe-cost"));
    edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Kept on the widget because the edit handler and the event filter get no model index. It also
    // marks the field as one of this delegate's.
    edit->setProperty("peQty", qty);
    edit->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid %1; border-radius: 4px;"
                                       " background: %2; padding: 2px 4px; }"
                                       " QLineEdit:focus { border: 2px solid %3; }")
                            .arg(RetailTheme::line().name(), RetailTheme::bg().name(),
                                 RetailTheme::primary().name()));
    // The view receives the outer cell as its editor, so the inner field's keys and focus are
    // watched separately. The cast is needed because createEditor is const while an event filter
    // must be a mutable object.
    edit->installEventFilter(const_cast<PurchaseFieldDelegate*>(this));
    // Focus given to the cell lands in the text field.
    cell->setFocusProxy(edit);
    if (!qty) {
        auto* prefix = new QLabel(cell);
        prefix->setObjectName(QStringLiteral("pe-cost-prefix"));
        row->addWidget(prefix);
    }
    row->addWidget(edit, 1);
    // Every change goes into the line's text at once, so the amount and totals follow.
    QPointer<QLineEdit> field(edit);
    // textEdited fires for the user's typing but not for setText, so loading a text in
    // setEditorData does not come back as an edit.
    QObject::connect(edit, &QLineEdit::textEdited, cell, [this, field](const QString& text) {
        const std::shared_ptr<_PLine> line = field ? lineOf(field) : nullptr;
        if (!line) {
            return;
        }
        const bool isQty = field->property("peQty").toBool();
        (isQty ? line->qtyCtrl : line->costCtrl).text = text;
        if (m_hooks.onEdited) {
            m_hooks.onEdited(line, isQty);
        }
    });
    return cell;
}

void PurchaseFieldDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    auto* edit = editor->findChild<QLineEdit*>();
    const std::shared_ptr<_PLine> line = m_hooks.lineAt ? m_hooks.lineAt(index) : nullptr;
    if (!edit || !line) {
        return;
    }
    // The cell belongs to a line by position: a cell handed another line shows that line.
    const bool sameLine =
        edit->property("peLine").value<quintptr>() == reinterpret_cast<quintptr>(line.get());
    // Written after `sameLine` is worked out, since that test needs the line the field showed
    // until now.
    edit->setProperty("peLine", QVariant::fromValue(reinterpret_cast<quintptr>(line.get())));
    if (auto* prefix = editor->findChild<QLabel*>(QStringLiteral("pe-cost-prefix"))) {
        const QString p = index.data(PrefixRole).toString();
        prefix->setText(p);
        prefix->setVisible(!p.isEmpty());
    }
    const bool qty = index.column() == m_qtyColumn;
    const PText& text = qty ? line->qtyCtrl : line->costCtrl;
    // Leaving here keeps the caret and selection of a field being typed in. All three tests
    // matter: a field handed another line, or whose text was changed from code, must still be
    // loaded.
    if (edit->hasFocus() && sameLine && edit->text() == text.text) {
        return;
    }
    if (edit->text() != text.text) {
        edit->setText(text.text);
    }
    const PFocus& focus = qty ? line->qtyFocus : line->costFocus;
    if (focus.focused || edit->hasFocus()) {
        // Qt wants a start and a length while PText holds a start and an end, hence the
        // subtraction.
        edit->setSelection(text.selectionStart, text.selectionEnd - text.selectionStart);
    }
}

void PurchaseFieldDelegate::updateEditorGeometry(QWidget* editor,
                                                 const QStyleOptionViewItem& option,
                                                 const QModelIndex&) const
{
    // The base class would fit the editor to the item's text area; here it takes the whole cell.
    editor->setGeometry(option.rect);
}

std::shared_ptr<_PLine> PurchaseFieldDelegate::lineOf(const QLineEdit* edit) const
{
    // The address is not followed here. It goes to the `share` hook, which returns an owning
    // pointer for a listed line, so the address of a removed line yields null. A disposed line
    // counts as gone too.
    auto* raw = reinterpret_cast<const _PLine*>(edit->property("peLine").value<quintptr>());
    std::shared_ptr<_PLine> line = raw && m_hooks.share ? m_hooks.share(raw) : nullptr;
    return line && !line->disposed() ? line : nullptr;
}

bool PurchaseFieldDelegate::eventFilter(QObject* watched, QEvent* event)
{
    auto* edit = qobject_cast<QLineEdit*>(watched);
    // Objects without the mark, such as the outer cell, keep the base delegate's handling.
    if (!edit || !edit->property("peQty").isValid()) {
        return QStyledItemDelegate::eventFilter(watched, event);
    }
    const bool qty = edit->property("peQty").toBool();
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (const auto line = lineOf(edit); line && m_hooks.onEnter) {
                m_hooks.onEnter(line, qty);
            }
            // Enter is consumed even when the line is gone, so it does not travel on to the field
            // or the table.
            return true;
        }
        // Only plain Tab is taken over. Shift+Tab arrives as Key_Backtab and keeps Qt's own focus
        // movement.
        if (key->key() == Qt::Key_Tab && key->modifiers() == Qt::NoModifier && m_hooks.onTab) {
            if (const auto line = lineOf(edit)) {
                m_hooks.onTab(line, qty);
            }
            return true;
        }
    }
    // The line is updated first because gaining focus selects its whole text; the field then
    // copies that range. For "12" it runs from 0 to 2.
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
        if (const auto line = lineOf(edit)) {
            const bool in = event->type() == QEvent::FocusIn;
            if (qty) {
                line->setQtyFocused(in);
            } else {
                line->setCostFocused(in);
            }
            if (in) {
                const PText& text = qty ? line->qtyCtrl : line->costCtrl;
                edit->setSelection(text.selectionStart, text.selectionEnd - text.selectionStart);
            }
        }
    }
    // Returning false lets the field process the event as well. The base filter is passed over on
    // purpose of staying open: on losing focus it would commit and close the editor.
    return false;
}

PurchaseSerialChip::PurchaseSerialChip(const _PLine& line, std::function<void()> onTap,
                                       QWidget* parent)
    : QToolButton(parent), m_complete(purchase_cells::serialsComplete(line))
{
    setObjectName(QStringLiteral("pe-serials"));
    setText(purchase_cells::serialChipText(line));
    const QColor tone = m_complete ? kChipGreen : kChipAmber;
    setIcon(asset_icons::icon(m_complete ? QStringLiteral("check") : QStringLiteral("qr_scan"),
                              tone, 14));
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setStyleSheet(chipStyle(tone));
    // Keeps a tap from taking the keyboard focus out of a field being typed in.
    setFocusPolicy(Qt::NoFocus);
    // With no units there is nothing to hold serials for, so the chip is shown but gets neither
    // the hand cursor nor a click handler.
    const bool canOpen = purchase_cells::serialUnits(line) > 0;
    setCursor(canOpen ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (canOpen && onTap) {
        connect(this, &QToolButton::clicked, this, std::move(onTap));
    }
}

PurchaseLotRow::PurchaseLotRow(std::shared_ptr<_PLine> line, bool lotsOn, bool expiryOn,
                               bool withMfg, Hooks hooks, QWidget* parent)
    : QWidget(parent), m_line(std::move(line))
{
    setObjectName(QStringLiteral("pe-lot-row"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 2, 0, 2);
    row->setSpacing(6);
    if (lotsOn) {
        m_lot = new QLineEdit(this);
        m_lot->setObjectName(QStringLiteral("pe-lot"));
        m_lot->setFixedSize(150, 30);
        m_lot->setPlaceholderText(QStringLiteral("Batch / Lot no."));
        m_lot->addAction(asset_icons::icon(QStringLiteral("box"), RetailTheme::mutedText(), 14),
                         QLineEdit::LeadingPosition);
        m_lot->setText(m_line->lotCtrl.text);
        // m_line keeps the line alive as long as the row exists, so disposed() is the test that
        // stops typing from reaching a removed line. The weak pointer keeps the handler from
        // becoming another owner.
        std::weak_ptr<_PLine> weak = m_line;
        connect(m_lot, &QLineEdit::textEdited, this, [weak](const QString& text) {
            if (const auto l = weak.lock(); l && !l->disposed()) {
                l->lotCtrl.text = text;
            }
        });
        row->addWidget(m_lot);
    }
    // Lots and expiry switch independently, but the manufacturing chip needs both `expiryOn` and
    // `withMfg`. Parts left out stay null, and so do their accessors.
    if (expiryOn) {
        if (withMfg) {
            m_mfg = dateChip(m_line->mfgDate, false, hooks);
            row->addWidget(m_mfg);
        }
        m_exp = dateChip(m_line->expDate, true, hooks);
        row->addWidget(m_exp);
    }
    row->addStretch(1);
}

QToolButton* PurchaseLotRow::dateChip(const std::optional<QDate>& date, bool expiry,
                                      const Hooks& hooks)
{
    auto* chip = new QToolButton(this);
    chip->setObjectName(expiry ? QStringLiteral("pe-exp-date") : QStringLiteral("pe-mfg-date"));
    chip->setText(purchase_cells::dateChipText(date, expiry));
    // Only an expiry can be past in this sense; an old manufacturing date is normal. The day is
    // compared once, while the chip is built.
    const bool past = expiry && date && purchase_cells::expiryPast(*date);
    const QColor tone =
        past ? kChipRed : (date ? RetailTheme::bodyText() : RetailTheme::mutedText());
    chip->setIcon(asset_icons::icon(QStringLiteral("calendar"), tone, 14));
    chip->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    chip->setProperty("pePast", past);
    chip->setStyleSheet(past ? chipStyle(kChipRed)
                             : QStringLiteral("QToolButton { color: %1; border: 1px solid %2;"
                                              " border-radius: 6px; padding: 2px 8px; }")
                                   .arg(tone.name(), RetailTheme::line().name()));
    if (hooks.pickDate) {
        // The hook is copied because `hooks` is a reference to a constructor argument that is gone
        // by the time of a click.
        const auto pick = hooks.pickDate;
        connect(chip, &QToolButton::clicked, chip, [pick, expiry] { pick(expiry); });
    }
    if (date && hooks.clearDate) {
        // The small close mark puts the date back to none.
        auto* clear = new QAction(asset_icons::icon(QStringLiteral("close"), tone, 12),
                                  QStringLiteral("Clear"), chip);
        chip->setPopupMode(QToolButton::DelayedPopup);
        const auto clearDate = hooks.clearDate;
        connect(clear, &QAction::triggered, chip, [clearDate, expiry] { clearDate(expiry); });
        chip->addAction(clear);
        // A plain click still opens the picker; the clear action comes up on a right click or,
        // through the delayed popup, on a long press.
        chip->setContextMenuPolicy(Qt::ActionsContextMenu);
    }
    return chip;
}
