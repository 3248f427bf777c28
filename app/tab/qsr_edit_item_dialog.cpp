/*
 * Edits one cart line in a dialog: price or discount, return flag, note and modifiers. The widgets
 * write straight into a shared form object, and refresh() draws labels, chips and button states
 * back from it. The product's options are read in a separate coroutine, whose success or failure
 * is reported to the form. A save waits its turn in the cart write queue, loads the cart afresh,
 * finds the line by serial number, rebuilds it and hands the full list of lines to the cart
 * service. Coroutines hold the form by shared_ptr and the dialog by QPointer, so a save can finish
 * after the dialog is gone.
 */
#include "tab/qsr_edit_item_dialog.h"

#include "cart/repository/legacy_products_store.h"
#include "cart/services/cart_runtime.h"
#include "cart/services/cart_service.h"
#include "diagnostics/safe_run.h"
#include "dialog/edit_item.h"
#include "dialog/line_dialog_parts.h"
#include "functions/cart_mutation_helpers.h"
#include "functions/cart_write_queue.h"
#include "helpers/legacy_cart.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "utils/ordered_json.h"
#include "widgets/dialog_components.h"
#include "themes/app_themes.h"
#include "themes/theme_style.h"
#include "widgets/kit_widgets.h"

#include <QApplication>

#include <QComboBox>
#include <QDebug>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Goes through text so that a map value may be a number or a string; empty or unreadable text
// gives the fallback.
double numberFrom(const QVariant& v, double fallback)
{
    bool ok = false;
    const double d = v.toString().trimmed().toDouble(&ok);
    return ok ? d : fallback;
}

// Returns an empty string on success and the text to show otherwise. Must run inside the queue
// turn taken by save(), because it reads the cart and writes it back with waits in between.
QCoro::Task<QString> writeEditedLine(std::shared_ptr<QsrEditItemForm> form)
{
    // Taken before the first wait, so that the write and its error check refer to the cart as it
    // was when this read began.
    const qint64 generation = CartRuntime::generation();
    const CartState state = co_await CartRuntime::service().loadState();
    const qint64 serial = form->serialNumber();
    QList<CartLine> lines = state.lines;
    // The line is looked up by serial number, not by the row index the dialog was opened with,
    // since rows can move or vanish while the dialog is open. The iterator points into the local
    // copy, which must not grow or shrink before the line is assigned below.
    const auto line = std::find_if(lines.begin(), lines.end(),
                                   [serial](const CartLine& l) { return l.cartLineId == serial; });
    if (line == lines.end()) {
        co_return QStringLiteral("The line is no longer in the cart");
    }
    const double quantity = line->quantity;
    // The base price comes from the freshly loaded line; it only matters when both the price and
    // the discount field are empty.
    const std::optional<QsrEditItemForm::Pricing> p = form->pricing(line->baseUnitPrice);
    if (!p) {
        co_return QsrEditItemForm::kInvalidPriceText;
    }

    // The legacy entry of the line, changed as the dialog says; the canonical line is made from it.
    OrderedJson entry = OrderedJson::object();
    const OrderedJson products = LegacyProductsStore::read();
    // If no stored entry carries this serial number, the entry starts as an empty object and holds
    // only the keys set below.
    for (const OrderedJson& e : products.items()) {
        if (e.isObject() && e.value(u"product_sr_no").text() == QString::number(serial)) {
            entry = e;
            break;
        }
    }
    entry.insert(QStringLiteral("note"), form->noteText);
    entry.insert(QStringLiteral("discount_type"), p->storedType);
    entry.insert(QStringLiteral("discount_amount"), p->storedText);
    // With a discount, this is the price before it while the total uses the price after it. For an
    // original price of 10.00, 15 percent off and quantity 2, the entry gets unit_price 10 and
    // total 17.
    entry.insert(QStringLiteral("unit_price"), p->entryUnitPrice);
    entry.insert(QStringLiteral("total"), p->unitPrice * quantity);
    if (form->isReturn) {
        entry.insert(QStringLiteral("isReturn"), true);
    } else {
        // A line that is not a return has no such key at all, so an old true value has to be
        // removed rather than left behind.
        entry.remove(u"isReturn");
    }
    const QList<Modifiers>& chosen = form->selected();
    // Must be tested before the empty selection: a failed read also clears the selection, and
    // would otherwise be taken for "no modifiers chosen" and erase the line's own.
    if (form->keepsLineOptions()) {
        // The options could not be read: the line's own stay as they are.
    } else if (chosen.isEmpty()) {
        // Every option key goes together, so that no stale name, price or id survives once the
        // last modifier is deselected.
        for (const char16_t* key : {u"modifier_name", u"modifier", u"modifier_set_id", u"modifier_price",
                                    u"modifier_quantity", u"item_id", u"item_sr_no"}) {
            entry.remove(QStringView(key));
        }
    } else {
        // These lists run in parallel: position n in each describes the same modifier, so every
        // pass must append to all of them. Two modifiers give, for example, names "Oat,Shot" and
        // quantities "1.0,1.0".
        QStringList names, ids, sets, prices, quantities;
        for (const Modifiers& m : chosen) {
            names << m.name;
            ids << QString::number(m.modID);
            sets << QString::number(m.pid);
            prices << doubleText(m.sellPrice);
            quantities << QStringLiteral("1.0");
        }
        const QString comma = QStringLiteral(",");
        entry.insert(QStringLiteral("modifier_name"), names.join(comma));
        entry.insert(QStringLiteral("modifier"), ids.join(comma));
        entry.insert(QStringLiteral("modifier_set_id"), sets.join(comma));
        entry.insert(QStringLiteral("modifier_price"), prices.join(comma));
        entry.insert(QStringLiteral("modifier_quantity"), quantities.join(comma));
        entry.insert(QStringLiteral("item_id"), form->productId().toLongLong());
        entry.insert(QStringLiteral("item_sr_no"), serial);
    }

    // The overrides carry the exact prices, the quantity and the return flag as typed values next
    // to the entry. The quantity is the line's own, as this dialog does not change it.
    LegacyItemOverrides overrides;
    overrides.effectiveUnitPrice = p->unitPrice;
    overrides.baseUnitPrice = p->baseUnitPrice;
    overrides.quantity = quantity;
    overrides.isReturn = form->isReturn;
    *line = CartMutationHelpers::updateLineFromLegacyItem(*line, entry, overrides);
    // The cart service rewrites `products`, `modifiers` and the per-serial keys from every line,
    // so the other lines keep their options.
    const std::optional<qint64> guard = generation;
    // The whole list is written, with the edited line in its old position. The guard ties the
    // write to the generation read at the start.
    const CartChange change =
        co_await CartRuntime::service().replaceLines(lines, state.lastCartSerialNumber, guard);
    if (const QString error = EditItemForm::replacedLinesError(change, generation); !error.isEmpty()) {
        co_return error;
    }
    qInfo().noquote() << QStringLiteral("[QSR_EDIT] line %1 saved").arg(serial);
    co_return QString();
}

// Takes the product id by value because the dialog may be destroyed during the read; the shared
// selection likewise stays alive across the wait.
QCoro::Task<void> loadEditOptions(QPointer<QsrEditItemDialog> dlg, QString productId)
{
    auto selection = std::make_shared<ModifierSelection>(productId, QString());
    const bool loaded = co_await ModifierSelection::load(selection);
    if (dlg) {
        // A failed read shows no options, and the save leaves the line's own as they are.
        if (loaded) {
            dlg->takeOptions(selection->options());
        } else {
            dlg->optionsFailed();
        }
    }
}

// Runs the save and then reports to the dialog, if it still exists. Whether the line is stored
// does not depend on the dialog, only on the form.
QCoro::Task<void> runEditSave(QPointer<QsrEditItemDialog> dlg, std::shared_ptr<QsrEditItemForm> form)
{
    const QString error = co_await QsrEditItemForm::save(form);
    if (!dlg) {
        co_return;
    }
    // Comes before the error cases, since the form has stopped saving by now: on a failure the
    // dialog stays open and its buttons must be usable again.
    dlg->refresh();
    // A refused price is the user's to correct and is shown as it is; other errors get the
    // save-failed prefix.
    if (error == QsrEditItemForm::kInvalidPriceText) {
        showSnackBar(dlg.data(), error);
        co_return;
    }
    if (!error.isEmpty()) {
        showSnackBar(dlg.data(), QsrEditItemForm::kSaveErrorPrefix + error);
        co_return;
    }
    linedlg::closeDialog(dlg.data());
}

} // namespace

// ---- the form ----

QsrEditItemForm::QsrEditItemForm(int itemIndex, QVariantMap productMap, QString productName)
    : m_itemIndex(itemIndex), m_productMap(std::move(productMap)), m_productName(std::move(productName))
{
    // The price that discounts are taken from; it is 0 when the map has none.
    m_originalPrice = numberFrom(m_productMap.value(QStringLiteral("for_inline_discount_calculation")), 0);
    m_serialNumber = m_productMap.value(QStringLiteral("product_sr_no")).toString().trimmed().toLongLong();
    m_productId = m_productMap.value(QStringLiteral("pid")).toString();
    const QVariant ret = m_productMap.value(QStringLiteral("isReturn"));
    // Only a real boolean true counts; a text or number in the map leaves the flag off.
    isReturn = ret.typeId() == QMetaType::Bool && ret.toBool();
    const QString type = m_productMap.value(QStringLiteral("discount_type")).toString();
    // An empty type leaves the form's default in place.
    if (!type.isEmpty()) {
        discountType = type;
    }
    const QString amount = m_productMap.value(QStringLiteral("discount_amount")).toString();
    // A stored "0" means no discount, so the field starts empty and shows its placeholder.
    // pricing() stores that same "0" when a price is typed.
    if (!amount.isEmpty() && amount != QLatin1String("0")) {
        discountText = amount;
    }
    noteText = m_productMap.value(QStringLiteral("note")).toString();
    // Splits the comma list into trimmed names and drops empty parts, so " Oat , ,Shot" gives
    // "Oat" and "Shot". setOptions() uses them later to preselect the line's modifiers.
    for (const QString& part : m_productMap.value(QStringLiteral("modifier_name")).toString().split(',')) {
        if (!part.trimmed().isEmpty()) {
            m_lineNames << part.trimmed();
        }
    }
}

// Works out the text after one key press without touching the form. A key that may not act returns
// the text unchanged, which tapKey() reads as "nothing happened".
QString QsrEditItemForm::keyTap(const QString& text, const QString& key)
{
    if (key == QStringLiteral("⌫")) {
        return text.left(std::max<qsizetype>(0, text.size() - 1));
    }
    if (key == QStringLiteral("C")) {
        return QString();
    }
    if (key == QStringLiteral(".")) {
        if (text.contains('.')) {
            return text;
        }
        // A leading point becomes "0.", and a second point is ignored by the check above.
        return text.isEmpty() ? QStringLiteral("0.") : text + '.';
    }
    const qsizetype dot = text.indexOf('.');
    if (dot >= 0) {
        const qsizetype next = text.indexOf('.', dot + 1);
        // Counts the digits after the first point, up to a second one if the text was typed by
        // keyboard. For "12.34" the point is at 2 and the size is 5, so 5 - 2 - 1 = 2 decimals and
        // a further digit is refused.
        const qsizetype decimals = (next < 0 ? text.size() : next) - dot - 1;
        if (decimals >= 2) {
            return text;
        }
    }
    return text + key;
}

// Applies the key to whichever field is the keypad's target and returns true only if the text
// changed. The caller then copies the text into the line edit.
bool QsrEditItemForm::tapKey(const QString& key)
{
    QString& t = active == Target::Price ? priceText : discountText;
    const QString next = keyTap(t, key);
    if (next == t) {
        return false;
    }
    t = next;
    return true;
}

QString QsrEditItemForm::priceHint() const
{
    return QString::number(numberFrom(m_productMap.value(QStringLiteral("price_inc_tax")), 0), 'f', 2);
}

// Starts from an empty selection, so calling it again does not add a modifier twice. The
// preselection goes by name, because names are what the constructor kept from the line.
void QsrEditItemForm::setOptions(QList<Modifiers> options)
{
    m_options = std::move(options);
    m_selected.clear();
    for (const Modifiers& m : m_options) {
        if (m_lineNames.contains(m.name)) {
            m_selected << m;
        }
    }
    m_optionsLoaded = true;
}

void QsrEditItemForm::setOptionsFailed()
{
    m_options.clear();
    m_selected.clear();
    // Tells the save to leave the line's modifier keys alone, as the empty selection here says
    // nothing about what the line has.
    m_keepLineOptions = true;
    // A failed read still counts as finished, so the form does not stay in its loading state; with
    // no options, the section stays hidden.
    m_optionsLoaded = true;
}

// Options are the same when their modID matches; names and prices are not compared.
bool QsrEditItemForm::isSelected(const Modifiers& m) const
{
    return std::any_of(m_selected.cbegin(), m_selected.cend(),
                       [&m](const Modifiers& s) { return s.modID == m.modID; });
}

void QsrEditItemForm::toggle(const Modifiers& m)
{
    // The save reads the selection only after several waits, so taps during a save are ignored to
    // keep it from changing midway.
    if (m_saving) {
        return;
    }
    if (isSelected(m)) {
        m_selected.removeIf([&m](const Modifiers& s) { return s.modID == m.modID; });
    } else {
        m_selected << m;
    }
}

QString QsrEditItemForm::toggleText() const
{
    if (!m_selected.isEmpty()) {
        return QStringLiteral("Modifiers (%1 / %2 selected)").arg(m_selected.size()).arg(m_options.size());
    }
    return QStringLiteral("Add Modifiers  (%1 available)").arg(m_options.size());
}

// Turns the two text fields into prices. A typed price wins over any discount; otherwise the
// discount is taken from the original price; with both empty, the base price passed in is used.
// Returns nothing only for an unusable typed price.
std::optional<QsrEditItemForm::Pricing> QsrEditItemForm::pricing(double b) const
{
    const QString price = priceText.trimmed();
    const QString discount = discountText.trimmed();
    Pricing p;
    if (!price.isEmpty()) {
        bool ok = false;
        const double u = price.toDouble(&ok);
        // Text the keypad cannot make (letters, a sign) is refused rather than half applied.
        if (!ok || !std::isfinite(u) || u < 0) {
            return std::nullopt;
        }
        p.unitPrice = u;
        p.baseUnitPrice = u;
        // A typed price is final, so the discount is stored as a fixed 0: price "7.25" with "10"
        // in the discount field gives 7.25, not 10 percent less.
        p.storedType = kFixed;
        p.storedText = QStringLiteral("0");
        p.entryUnitPrice = u;
        return p;
    }
    p.storedType = discountType;
    p.entryUnitPrice = m_originalPrice;
    if (!discount.isEmpty()) {
        bool ok = false;
        double x = discount.toDouble(&ok);
        if (!ok || !std::isfinite(x)) {
            x = 0;
        }
        // Every type other than the fixed one is a percentage. From 10.00, a discount of 15 gives
        // 10 - 15 * 10 / 100 = 8.50, while a fixed 1.50 also gives 8.50.
        p.unitPrice = discountType == kFixed ? m_originalPrice - x : m_originalPrice - x * m_originalPrice / 100;
        p.storedText = discount;
    } else {
        p.unitPrice = b;
    }
    // A discount larger than the price stops at zero: a fixed 15 off 10.00 gives 0, not -5.
    p.unitPrice = std::max(0.0, p.unitPrice);
    return p;
}

// Takes the form by shared pointer so that it outlives the dialog for the whole save. An empty
// result means the line was stored.
QCoro::Task<QString> QsrEditItemForm::save(std::shared_ptr<QsrEditItemForm> self)
{
    if (!self->canSave()) {
        co_return QStringLiteral("The options are still loading");
    }
    if (!self->pricing(0)) {
        co_return kInvalidPriceText;
    }
    // Set before the first wait, so that the dialog can lock its buttons while the save is still
    // queued.
    self->m_saving = true;
    QString error;
    {
        // One turn: an add still running finishes first, and nothing changes the cart between
        // this read and its write.
        auto turn = co_await CartWriteQueue::instance().nextTurn();
        // The turn lasts until the end of this block, so it covers both the read and the write
        // inside the call.
        const QString written = co_await writeEditedLine(self);
        error = written;
    }
    self->m_saving = false;
    co_return error;
}

// ---- the dialog ----

QsrEditItemDialog::QsrEditItemDialog(int itemIndex, QVariantMap productMap, QString productName, bool wide,
                                     QWidget* parent)
    : ResponsiveDialog(new QWidget, QStringLiteral("Edit Item"), wide ? std::optional<double>(760) : std::nullopt,
                       true, parent),
      m_form(std::make_shared<QsrEditItemForm>(itemIndex, std::move(productMap), std::move(productName)))
{
    using namespace linedlg;
    setObjectName(QStringLiteral("kb_qsr_edit_item"));
    m_currency = platform::preferences().getString(QStringLiteral("currency_symbol")).value_or(QStringLiteral("$"));
    auto* outer = new QHBoxLayout(content());
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(16);
    auto* col = new QVBoxLayout;
    col->setSpacing(12);
    outer->addLayout(col, 1);

    // 1. Title row.
    auto* titleRow = new QHBoxLayout;
    auto* names = new QVBoxLayout;
    ThemedLabel* name = label(m_form->productName(), Tone::Title, 16, 700);
    name->setWordWrap(false);
    names->addWidget(name);
    m_now = label(QString(), Tone::Muted, 12, 500);
    names->addWidget(m_now);
    titleRow->addLayout(names, 1);
    titleRow->addWidget(label(QStringLiteral("Return"), Tone::Body, 13, 600));
    auto* sw = new SwitchButton;
    sw->setCheckable(true);
    sw->setObjectName(QStringLiteral("kb_qsr_edit_return"));
    // Set before the signal is connected: a toggle would call refresh(), which uses the button row
    // that is only built further down.
    sw->setChecked(m_form->isReturn);
    connect(sw, &QAbstractButton::toggled, this, [this](bool on) {
        m_form->isReturn = on;
        refresh();
    });
    m_return = sw;
    titleRow->addWidget(sw);
    col->addLayout(titleRow);
    const QList<CartItem>& items = LegacyCart::instance().cartItem();
    // Prefers the live cart item at this index; an index outside the cart falls back to the unit
    // price in the map.
    setNowPrice(itemIndex >= 0 && itemIndex < items.size()
                    ? items.at(itemIndex).unitPrice
                    : numberFrom(m_form->productMap().value(QStringLiteral("unit_price")), 0));

    // 2. Price, type and discount.
    auto* priceRow = new QHBoxLayout;
    m_price = new QLineEdit;
    m_price->setObjectName(QStringLiteral("kb_qsr_edit_price"));
    m_price->setPlaceholderText(m_form->priceHint());
    m_price->setAccessibleName(QStringLiteral("New Price (ex-tax)"));
    m_price->setMinimumHeight(kMinTouchHeight);
    m_type = new QComboBox;
    m_type->setObjectName(QStringLiteral("kb_qsr_edit_type"));
    m_type->setAccessibleName(QStringLiteral("Disc. Type"));
    m_type->addItem(QStringLiteral("% Pct"), QsrEditItemForm::kPercentage);
    m_type->addItem(QStringLiteral("$ Fixed"), QsrEditItemForm::kFixed);
    m_type->setFixedWidth(100);
    m_type->setMinimumHeight(kMinTouchHeight);
    m_discount = new QLineEdit;
    m_discount->setObjectName(QStringLiteral("kb_qsr_edit_discount"));
    m_discount->setPlaceholderText(QStringLiteral("0.00"));
    m_discount->setAccessibleName(QStringLiteral("Disc. Amt"));
    m_discount->setMinimumHeight(kMinTouchHeight);
    m_discount->setText(m_form->discountText);
    auto* priceCol = new QVBoxLayout;
    priceCol->addWidget(label(QStringLiteral("New Price (ex-tax)"), Tone::Muted, 11, 500));
    priceCol->addWidget(m_price);
    auto* typeCol = new QVBoxLayout;
    typeCol->addWidget(label(QStringLiteral("Disc. Type"), Tone::Muted, 11, 500));
    typeCol->addWidget(m_type);
    auto* discountCol = new QVBoxLayout;
    discountCol->addWidget(label(QStringLiteral("Disc. Amt"), Tone::Muted, 11, 500));
    discountCol->addWidget(m_discount);
    priceRow->addLayout(priceCol, 1);
    priceRow->addLayout(typeCol);
    priceRow->addLayout(discountCol, 1);
    col->addLayout(priceRow);
    // The fields feed the form on each text change, whether typed or set by the keypad, so the
    // save reads the form and not the widgets.
    connect(m_price, &QLineEdit::textChanged, this, [this](const QString& t) { m_form->priceText = t; });
    connect(m_discount, &QLineEdit::textChanged, this, [this](const QString& t) { m_form->discountText = t; });
    connect(m_type, &QComboBox::currentIndexChanged, this,
            [this](int) { m_form->discountType = m_type->currentData().toString(); });
    // Tapping a field makes it the keypad's target.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        // Focus moving anywhere else, such as to a keypad button, leaves the target as it was;
        // otherwise the key press would lose its field.
        if (now == m_price || now == m_discount) {
            m_form->active = now == m_price ? QsrEditItemForm::Target::Price : QsrEditItemForm::Target::Discount;
            refresh();
        }
    });

    // 3. Note.
    col->addWidget(label(QStringLiteral("Note / Special Instructions"), Tone::Muted, 11, 500));
    m_note = new QPlainTextEdit;
    m_note->setObjectName(QStringLiteral("kb_qsr_edit_note"));
    m_note->setPlainText(m_form->noteText);
    m_note->setFixedHeight(72);
    connect(m_note, &QPlainTextEdit::textChanged, this, [this] { m_form->noteText = m_note->toPlainText(); });
    col->addWidget(m_note);

    // 4. Modifiers (shown once read and when the product has any).
    m_modifierSection = new QWidget;
    m_optionColumn = new QVBoxLayout(m_modifierSection);
    m_optionColumn->setContentsMargins(0, 0, 0, 0);
    auto* toggle = new KitButton(QString(), KitButton::Variant::Outlined, KitButton::Tone::Primary);
    toggle->setObjectName(QStringLiteral("kb_qsr_edit_modifiers_toggle"));
    toggle->setAction([this] {
        m_showOptions = !m_showOptions;
        refresh();
    });
    m_toggle = label(QString(), Tone::Accent, 13, 600);
    m_optionColumn->addWidget(toggle);
    m_optionColumn->addWidget(m_toggle);
    // Hidden until refresh() finds that options were read and there are some.
    m_modifierSection->hide();
    col->addWidget(m_modifierSection);
    col->addStretch(1);

    // 5. Buttons.
    m_buttons = DialogComponents::buttonRow(
        QStringLiteral("Cancel"), QStringLiteral("Save Changes"), [this] { linedlg::closeDialog(this); },
        [this] { onSave(); });
    col->addWidget(m_buttons);

    // The narrow layout has no keypad, so its key list stays empty and typing goes through the
    // fields alone.
    if (wide) {
        outer->addWidget(buildKeypad());
    }
    const int typeIndex = m_type->findData(m_form->discountType);
    // A type that is not in the list shows the first entry, the percentage, which is also how
    // pricing() treats it.
    m_type->setCurrentIndex(typeIndex < 0 ? 0 : typeIndex);
    // Must come last, as refresh() uses the modifier section and the button row.
    refresh();
}

QWidget* QsrEditItemDialog::buildKeypad()
{
    auto* pad = new QWidget;
    pad->setObjectName(QStringLiteral("kb_qsr_edit_keypad"));
    pad->setFixedWidth(224);
    auto* grid = new QGridLayout(pad);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(6);
    const auto target = [this](const QString& text, QsrEditItemForm::Target t) {
        auto* b = new KitButton(text, KitButton::Variant::Outlined, KitButton::Tone::Primary);
        b->setAction([this, t] {
            m_form->active = t;
            refresh();
        });
        // The two target buttons are kept in the same list as the keys, under their labels, so
        // that refresh() can find them and mark the current one.
        m_keys.append({text, b});
        return b;
    };
    grid->addWidget(target(QStringLiteral("New Price"), QsrEditItemForm::Target::Price), 0, 0, 1, 2);
    grid->addWidget(target(QStringLiteral("Discount"), QsrEditItemForm::Target::Discount), 0, 2, 1, 1);
    const QStringList keys{"7", "8", "9", "4", "5", "6", "1", "2", "3", ".", "0", QStringLiteral("⌫")};
    for (int i = 0; i < keys.size(); ++i) {
        const QString key = keys.at(i);
        auto* b = new KitButton(key, KitButton::Variant::Outlined, KitButton::Tone::Primary);
        b->setMinimumHeight(kMinTouchHeight);
        // Keypad figures in a large face: the "." in the body size is a faint speck.
        b->labelWidget()->setFont(kitFont(QString(), 18, 600));
        b->setAction([this, key] {
            if (m_form->tapKey(key)) {
                QLineEdit* field = m_form->active == QsrEditItemForm::Target::Price ? m_price : m_discount;
                // tapKey() has already changed the form; setting the field repeats the same text
                // into it through textChanged and does no harm.
                field->setText(m_form->active == QsrEditItemForm::Target::Price ? m_form->priceText
                                                                                 : m_form->discountText);
                field->setCursorPosition(static_cast<int>(field->text().size()));
                refresh();
            }
        });
        m_keys.append({key, b});
        // Row 0 holds the target buttons, so the keys fill rows 1 to 4: "0" has index 10 and lands
        // in row 1 + 10 / 3 = 4, column 10 % 3 = 1. The clear key takes row 5.
        grid->addWidget(b, 1 + i / 3, i % 3);
    }
    auto* clear = new KitButton(QStringLiteral("C"), KitButton::Variant::Filled, KitButton::Tone::Error);
    clear->setAction([this] {
        if (m_form->tapKey(QStringLiteral("C"))) {
            (m_form->active == QsrEditItemForm::Target::Price ? m_price : m_discount)->clear();
            refresh();
        }
    });
    m_keys.append({QStringLiteral("C"), clear});
    grid->addWidget(clear, 5, 0, 1, 3);
    return pad;
}

void QsrEditItemDialog::setNowPrice(double price)
{
    // All values are filled in by one arg() call, so a percent sign in the currency text is not
    // taken for a placeholder. Shows, for example, "Base $10.00  •  Now $8.50".
    m_now->setStyledText(QStringLiteral("Base %1%2  •  Now %1%3")
                             .arg(m_currency, QString::number(m_form->originalPrice(), 'f', 2),
                                  QString::number(price, 'f', 2)));
}

void QsrEditItemDialog::takeOptions(QList<Modifiers> options)
{
    m_form->setOptions(std::move(options));
    // The list starts unfolded when the product has options.
    m_showOptions = !m_form->options().isEmpty();
    // The chips must exist before refresh() can mark the preselected ones.
    rebuildOptions();
    refresh();
}

void QsrEditItemDialog::optionsFailed()
{
    m_form->setOptionsFailed();
    refresh();
}

void QsrEditItemDialog::rebuildOptions()
{
    // Deleting the old grid also destroys its chips, so the list of pointers to them has to be
    // emptied before refresh() walks it again. On the first call there is no grid, and deleting
    // null does nothing.
    delete m_optionGrid;
    m_chips.clear();
    m_optionGrid = new QWidget;
    auto* col = new QVBoxLayout(m_optionGrid);
    col->setContentsMargins(0, 0, 0, 0);
    // Groups appear in the order in which their first option comes, even when the options of one
    // group are not next to each other.
    QStringList groups;
    for (const Modifiers& m : m_form->options()) {
        if (!groups.contains(m.groupName)) {
            groups << m.groupName;
        }
    }
    for (const QString& g : groups) {
        col->addWidget(linedlg::label(g.toUpper(), linedlg::Tone::Muted, 11, 700));
        auto* row = new QHBoxLayout;
        for (const Modifiers& m : m_form->options()) {
            if (m.groupName != g) {
                continue;
            }
            auto* chip = new linedlg::ChoiceChip(m.name + QStringLiteral("  +") + m_currency +
                                                 QString::number(m.sellPrice, 'f', 2));
            // The modifier is captured by value, so the handler does not depend on the form's list
            // staying in place.
            connect(chip, &QAbstractButton::clicked, this, [this, m] {
                m_form->toggle(m);
                refresh();
            });
            m_chips.append({m.name, chip});
            row->addWidget(chip);
        }
        row->addStretch(1);
        col->addLayout(row);
    }
    m_optionColumn->addWidget(m_optionGrid);
}

// Brings the widgets in line with the form and can be called at any time after construction. It
// does not write the text fields, so the cursor and a half-typed number are left alone.
void QsrEditItemDialog::refresh()
{
    const QsrEditItemForm& f = *m_form;
    m_modifierSection->setVisible(f.optionsLoaded() && !f.options().isEmpty());
    if (auto* toggle = m_modifierSection->findChild<KitButton*>(QStringLiteral("kb_qsr_edit_modifiers_toggle"))) {
        toggle->labelWidget()->setText(f.toggleText() + (m_showOptions ? QStringLiteral("  ▲") : QStringLiteral("  ▼")));
    }
    QStringList chosen;
    for (const Modifiers& m : f.selected()) {
        chosen << m.name;
    }
    // The summary is for the folded list only: up to two names, then the count of the rest. Four
    // chosen modifiers A to D read "A, B +2".
    m_toggle->setStyledText(m_showOptions || chosen.isEmpty()
                                ? QString()
                                : chosen.mid(0, 2).join(QStringLiteral(", ")) +
                                      (chosen.size() > 2 ? QStringLiteral(" +%1").arg(chosen.size() - 2) : QString()));
    if (m_optionGrid) {
        m_optionGrid->setVisible(m_showOptions);
    }
    for (const auto& [name, chip] : std::as_const(m_chips)) {
        bool on = false;
        for (const Modifiers& m : f.options()) {
            if (m.name == name && f.isSelected(m)) {
                on = true;
            }
        }
        static_cast<linedlg::ChoiceChip*>(chip)->setSelected(on);
    }
    for (const auto& [key, button] : std::as_const(m_keys)) {
        if (key == QStringLiteral("New Price") || key == QStringLiteral("Discount")) {
            // True when both sides agree: the price button while the price is the target, or the
            // discount button while it is not.
            const bool current = (key == QStringLiteral("New Price")) == (f.active == QsrEditItemForm::Target::Price);
            // An invalid colour takes the accent off the button that is not the target.
            static_cast<KitButton*>(button)->setAccent(current ? ThemeApplier::current().primary : QColor());
            button->setProperty("current", current);
        }
    }
    // While saving neither Cancel nor the close button may leave: the register would reload
    // before the save has stored its changes.
    m_buttons->confirmButton()->setLoading(f.saving());
    m_buttons->confirmButton()->setEnabled(f.canSave());
    m_buttons->cancelButton()->setEnabled(!f.saving());
    if (closeButton()) {
        closeButton()->setEnabled(!f.saving());
    }
}

// Finds a key by its label, including "C" and the two target buttons; gives null for an unknown
// label and in the narrow layout.
QAbstractButton* QsrEditItemDialog::keypadKey(const QString& key) const
{
    for (const auto& [k, b] : m_keys) {
        if (k == key) {
            return b;
        }
    }
    return nullptr;
}

// Gives null until the options have been read and their chips built.
QAbstractButton* QsrEditItemDialog::optionChip(const QString& name) const
{
    for (const auto& [n, b] : m_chips) {
        if (n == name) {
            return b;
        }
    }
    return nullptr;
}

void QsrEditItemDialog::onSave()
{
    if (!m_form->canSave()) {
        return;
    }
    QPointer<QsrEditItemDialog> self(this);
    std::shared_ptr<QsrEditItemForm> form = m_form;
    // The task gets a weak pointer to the dialog and a share of the form: the dialog may be closed
    // from elsewhere, but the form must last until the write is done.
    diagnostics::safeRun([self, form] { return runEditSave(self, form); });
    refresh();
}

QCoro::Task<void> QsrEditItemDialog::open(QWidget* context, int itemIndex, QVariantMap productMap,
                                          QString productName)
{
    // Without a context widget the narrow layout is used; the keypad needs a window at least 650
    // wide.
    const bool wide = context && context->window()->width() >= 650;
    auto* dlg = new QsrEditItemDialog(itemIndex, std::move(productMap), std::move(productName), wide);
    QPointer<QsrEditItemDialog> guard(dlg);
    const QString productId = dlg->form().productId();
    // The read starts before the dialog is shown and reaches it through the guarded pointer, so a
    // dialog that is already gone is skipped.
    diagnostics::safeRun([guard, productId] { return loadEditOptions(guard, productId); });
    ModalOptions options;
    // Only Cancel and the close button leave, and neither while a save runs.
    options.dismissible = false;
    co_await showOverlayDialog(context, dlg, options);
}
