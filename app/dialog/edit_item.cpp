/*
 * Edits the note, discount and return flag of one cart line, with a live price preview. The dialog
 * writes each change into EditItemForm and refresh() redraws from it; stored values arrive later
 * through takePrefill(). Saving takes a turn in the cart write queue and changes two records of
 * the line, first the cart service's state and then the stored product list, both matched by the
 * line's serial number. The cart generation taken at the start tells whether the cart was cleared
 * meanwhile. Errors travel as text, and an empty string means success.
 */
#include "dialog/edit_item.h"

#include "cart/repository/cart_keys.h"
#include "cart/repository/legacy_products_store.h"
#include "cart/services/cart_runtime.h"
#include "cart/services/cart_service.h"
#include "diagnostics/safe_run.h"
#include "dialog/line_dialog_parts.h"
#include "functions/cart_mutation_helpers.h"
#include "functions/cart_write_queue.h"
#include "helpers/legacy_cart.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "utils/retail_pos.h"
#include "widgets/dialog_components.h"

#include <QComboBox>
#include <QDebug>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString kLineSavedLog = QStringLiteral("Item changes saved successfully");

// Must run within a turn of CartWriteQueue, as save() arranges, because it reads the cart,
// suspends several times and then writes back what it read.
QCoro::Task<QString> writeLineChanges(std::shared_ptr<EditItemForm> form)
{
    // Taken before the first suspension, so a clear during any later wait shows up as a different
    // generation.
    const qint64 generation = CartRuntime::generation();
    if (!CartRuntime::currentState()) {
        const CartState stored = co_await CartRuntime::service().loadState();
        // Checked again after the wait: a state that was set meanwhile is kept and not overwritten
        // by the loaded one.
        if (!CartRuntime::currentState()) {
            CartRuntime::setCurrentState(stored);
        }
    }
    const QList<CartItem>& items = LegacyCart::instance().cartItem();
    const int index = form->inputs().lineIndex;
    if (index < 0 || index >= items.size()) {
        co_return QStringLiteral("The line is no longer in the cart");
    }
    // The index only holds for the list as it is now, so the serial number identifies the line
    // from here on. Serial, quantity and price are copied out before the next suspension, since
    // `items` refers to the live cart.
    const qint64 serial = items.at(index).productId;
    const double quantity = items.at(index).quantity;
    const std::optional<double> price = form->discountedPrice();
    if (!price) {
        co_return QStringLiteral("The unit price is not a number: ") + form->inputs().basePrice;
    }

    PreferenceStore& prefs = platform::preferences();
    if (prefs.getString(CartKeys::products).value_or(QString()).isEmpty()) {
        co_return QStringLiteral("The cart has no stored lines");
    }
    QString readError;
    OrderedJson products = LegacyProductsStore::read(&readError);
    if (!readError.isEmpty()) {
        co_return QStringLiteral("The cart could not be read: ") + readError;
    }
    OrderedJson::Array& entries = products.items();
    auto found = std::find_if(entries.begin(), entries.end(), [serial](const OrderedJson& e) {
        return e.isObject() && e.value(u"product_sr_no").parseInt() == serial;
    });
    if (found == entries.end()) {
        // Nothing to change: the list goes back as it was and the dialog closes.
        const bool unchanged = co_await LegacyProductsStore::write(std::move(products));
        if (!unchanged) {
            co_return QStringLiteral("The cart could not be saved");
        }
        qInfo().noquote() << kLineSavedLog;
        co_return QString();
    }
    found->insert(QStringLiteral("note"), form->noteText());
    found->insert(QStringLiteral("discount_type"), form->discountType());
    // The discount is kept as entered, next to the price it leads to. For a base price of 20, 10
    // percent off and a quantity of 3, discount_amount is the text "10", unit_price is 18 and
    // total is 54.
    found->insert(QStringLiteral("discount_amount"), form->amountText());
    found->insert(QStringLiteral("unit_price"), *price);
    found->insert(QStringLiteral("total"), *price * quantity);
    // A line that isn't a return carries no isReturn key at all, so a flag from an earlier edit
    // has to be removed.
    if (form->returnFlag()) {
        found->insert(QStringLiteral("isReturn"), true);
    } else {
        found->remove(u"isReturn");
    }
    const OrderedJson edited = *found;

    const CartState state = co_await CartRuntime::service().loadState();
    QList<CartLine> lines = state.lines;
    // replaceLines() gets the whole list, so the other lines go back unchanged. The overrides give
    // the service the same price and return flag as the stored entry.
    for (CartLine& line : lines) {
        if (line.cartLineId == serial) {
            LegacyItemOverrides overrides;
            overrides.effectiveUnitPrice = *price;
            overrides.quantity = quantity;
            overrides.isReturn = form->returnFlag();
            line = CartMutationHelpers::updateLineFromLegacyItem(line, edited, overrides);
        }
    }
    // The generation from the start is passed on; one read here would already match a cart cleared
    // in the meantime.
    const std::optional<qint64> guard = generation;
    const CartChange change =
        co_await CartRuntime::service().replaceLines(lines, state.lastCartSerialNumber, guard);
    // Returns before the product list is written: `products` was read before the wait, and writing
    // it after a clear would put the old lines back.
    if (const QString error = EditItemForm::replacedLinesError(change, generation); !error.isEmpty()) {
        co_return error;
    }
    // The edited list replaces the one the cart service has just written.
    const bool written = co_await LegacyProductsStore::write(std::move(products));
    if (!written) {
        co_return QStringLiteral("The cart could not be saved");
    }
    qInfo().noquote() << kLineSavedLog;
    co_return QString();
}

QCoro::Task<void> prefillEditItem(QPointer<dialog::edit_item> dlg, int lineIndex)
{
    const LineEditPrefill prefill = co_await LineEditPrefill::load(lineIndex);
    if (dlg) {
        dlg->takePrefill(prefill);
    }
}

QCoro::Task<void> runEditItemSave(QPointer<dialog::edit_item> dlg, std::shared_ptr<EditItemForm> form)
{
    const QString error = co_await EditItemForm::save(form);
    if (!dlg) {
        co_return;
    }
    // Released on failure too, because the dialog then stays open and the user can try again.
    linedlg::setBusy(dlg->buttonRow()->confirmButton(), false);
    if (!error.isEmpty()) {
        showSnackBar(dlg.data(), EditItemForm::kSaveErrorPrefix + error);
        co_return;
    }
    linedlg::closeDialog(dlg.data());
}

} // namespace

// m_return reads m_inputs because the parameter has been moved from by then, so m_inputs has to be
// declared before m_return.
EditItemForm::EditItemForm(LineEditInputs inputs) : m_inputs(std::move(inputs)), m_return(m_inputs.isReturn) {}

// Anything other than kFixed counts as a percentage. The amount is dropped with the type, so a 10
// entered as percent can't turn into 10 off in money.
void EditItemForm::setDiscountType(const QString& type)
{
    m_type = type == kFixed ? kFixed : kPercentage;
    m_amount.clear();
}

// The user may have begun typing before the stored values arrive, so a stored note or amount only
// fills a place that is still empty.
void EditItemForm::applyPrefill(const LineEditPrefill& prefill)
{
    if (m_note.isEmpty()) {
        m_note = prefill.note;
    }
    if (prefill.discountType) {
        m_type = *prefill.discountType;
    }
    if (m_amount.isEmpty()) {
        m_amount = prefill.discountAmount;
    }
}

std::optional<double> EditItemForm::basePrice() const
{
    return parseDoubleText(m_inputs.basePrice);
}

QString EditItemForm::unitPriceText() const
{
    const std::optional<double> base = basePrice();
    return base ? linedlg::money(QStringLiteral("$"), *base) : QStringLiteral("—");
}

// An empty amount is valid and means no discount, and 0 passes as well. A percentage may reach
// 100; a fixed amount has no upper limit here, because discountedPrice() stops at 0.
std::optional<QString> EditItemForm::amountError(const QString& type, const QString& text)
{
    if (text.isEmpty()) {
        return std::nullopt;
    }
    const std::optional<double> amount = parseDoubleText(text);
    if (!amount || *amount < 0) {
        return QStringLiteral("Invalid amount");
    }
    if (type == kPercentage && *amount > 100) {
        return QStringLiteral("Cannot exceed 100%");
    }
    return std::nullopt;
}

// With a base of 50, an amount of 10 takes off 5 as a percentage and 10 as a fixed amount.
double EditItemForm::discountFor(double base, double amount) const
{
    return m_type == kFixed ? amount : amount * base / 100;
}

// Gives nothing without a positive amount and a readable base price, which is what makes refresh()
// hide the preview card.
std::optional<LinePricePreview> EditItemForm::preview() const
{
    const std::optional<double> base = basePrice();
    const std::optional<double> amount = parseDoubleText(m_amount);
    if (!base || !amount || *amount <= 0) {
        return std::nullopt;
    }
    LinePricePreview p;
    p.original = *base;
    p.discount = discountFor(*base, *amount);
    p.finalPrice = *base - p.discount;
    return p;
}

// The unit price that gets stored. A base of 20 with 10 percent off gives 18; with a fixed 25 off,
// the result of -5 is raised to 0. An empty or unreadable amount counts as 0 and leaves the base
// price, while an unreadable base gives no result.
std::optional<double> EditItemForm::discountedPrice() const
{
    const std::optional<double> base = basePrice();
    if (!base) {
        return std::nullopt;
    }
    const double amount = m_amount.isEmpty() ? 0.0 : parseDoubleText(m_amount).value_or(0.0);
    return std::max(0.0, *base - discountFor(*base, amount));
}

// The clear is tested first, so a write dropped for that reason isn't reported as a plain failure.
// Comparing the generations also catches a clear that came after the write went through.
QString EditItemForm::replacedLinesError(const CartChange& change, qint64 generation)
{
    if (change.outcome == CartSaveOutcome::Dropped || generation != CartRuntime::generation()) {
        return QStringLiteral("The cart was cleared while the changes were being saved");
    }
    if (change.failed()) {
        return QStringLiteral("The cart could not be saved");
    }
    return QString();
}

QCoro::Task<QString> EditItemForm::save(std::shared_ptr<EditItemForm> self)
{
    if (const std::optional<QString> refused = self->amountError()) {
        co_return *refused;
    }
    self->m_busy = true;
    QString error;
    {
        // One turn: an add still running finishes first, and nothing changes the cart between
        // this read and its write.
        auto turn = co_await CartWriteQueue::instance().nextTurn();
        const QString written = co_await writeLineChanges(self);
        error = written;
    }
    self->m_busy = false;
    co_return error;
}

namespace dialog {

edit_item::edit_item(LineEditInputs inputs, bool isRetailPos, QWidget* parent)
    : ResponsiveDialog(new QWidget, QStringLiteral("Edit Item"), std::nullopt, true, parent),
      m_form(std::make_shared<EditItemForm>(std::move(inputs)))
{
    using namespace linedlg;
    setObjectName(QStringLiteral("kb_edit_item"));
    auto* col = new QVBoxLayout(content());
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(14);

    // 1. Header card.
    col->addWidget(headerCard(QStringLiteral("edit"), m_form->inputs().productName,
                              QStringLiteral("Quantity: ") + m_form->inputs().quantityText));

    // 2. Price and return card.
    auto* priceCard = new DecoratedCard;
    auto* priceRow = new QHBoxLayout;
    priceRow->addWidget(label(QStringLiteral("Unit Price"), Tone::Body, 13, 500), 1);
    ThemedLabel* unit = label(m_form->unitPriceText(), Tone::Title, 15, 600);
    unit->setObjectName(QStringLiteral("kb_edit_item_unit_price"));
    unit->setWordWrap(false);
    priceRow->addWidget(unit);
    priceCard->column()->addLayout(priceRow);
    auto* returnRow = new QHBoxLayout;
    returnRow->addWidget(label(QStringLiteral("Return Item"), Tone::Body, 13, 500), 1);
    auto* sw = new SwitchButton;
    sw->setObjectName(QStringLiteral("kb_edit_item_return"));
    // Set before connecting, because the handler's refresh() uses widgets that are created further
    // down.
    sw->setChecked(m_form->returnFlag());
    connect(sw, &QAbstractButton::toggled, this, [this](bool on) {
        m_form->setReturnFlag(on);
        refresh();
    });
    m_returnSwitch = sw;
    returnRow->addWidget(sw);
    priceCard->column()->addLayout(returnRow);
    m_returnNotice = iconTextRow(QStringLiteral("info"), QStringLiteral("This item will be marked as a return"),
                                 Tone::Accent);
    priceCard->column()->addWidget(m_returnNotice);
    col->addWidget(priceCard);

    // 3. Discount card.
    auto* discountCard = new DecoratedCard;
    discountCard->column()->addWidget(label(QStringLiteral("Apply Discount"), Tone::Title, 15, 600));
    discountCard->column()->addWidget(label(QStringLiteral("Type"), Tone::Body, 12, 500));
    m_type = new QComboBox;
    m_type->setObjectName(QStringLiteral("kb_edit_item_type"));
    m_type->addItem(QStringLiteral("Percentage"), EditItemForm::kPercentage);
    m_type->addItem(QStringLiteral("Fixed Amount"), EditItemForm::kFixed);
    m_type->setMinimumHeight(kMinTouchHeight);
    // Connected after the items are added: the first addItem() moves the index from -1 to 0, and
    // typeChosen() would then reach for m_amountField before it exists.
    connect(m_type, &QComboBox::currentIndexChanged, this, &edit_item::typeChosen);
    discountCard->column()->addWidget(m_type);
    InputFieldOptions amountOptions;
    amountOptions.keyboardType = KeyboardType::Decimal;
    std::shared_ptr<EditItemForm> form = m_form;
    amountOptions.validator = [form](const QString& text) {
        return EditItemForm::amountError(form->discountType(), text);
    };
    m_amountField = DialogComponents::inputField(QStringLiteral("Enter %"), QStringLiteral("Discount Amount"),
                                                 icon(QStringLiteral("percent")), amountOptions);
    m_amountField->setObjectName(QStringLiteral("kb_edit_item_amount"));
    connect(m_amountField->lineEdit(), &QLineEdit::textChanged, this, [this](const QString& text) {
        m_form->setAmountText(text);
        refresh();
    });
    discountCard->column()->addWidget(m_amountField);
    col->addWidget(discountCard);

    // 4. Note.
    InputFieldOptions noteOptions;
    noteOptions.maxLines = 3;
    noteOptions.keyboardType = KeyboardType::Multiline;
    // Both variants feed the same note in the form; only the hint, caption and icon differ.
    m_noteField = isRetailPos
                      ? DialogComponents::inputField(QStringLiteral("Add a note for this item..."),
                                                     QStringLiteral("Note"), icon(QStringLiteral("note")),
                                                     noteOptions)
                      : DialogComponents::inputField(QStringLiteral("Add special instructions or notes..."),
                                                     QStringLiteral("Cooking Instructions"),
                                                     icon(QStringLiteral("restaurant")), noteOptions);
    m_noteField->setObjectName(QStringLiteral("kb_edit_item_note"));
    // The note has no part in the price, so no refresh() is needed.
    connect(m_noteField->textEdit(), &QPlainTextEdit::textChanged, this,
            [this] { m_form->setNoteText(m_noteField->text()); });
    col->addWidget(m_noteField);

    // 5. Preview.
    auto* preview = new DecoratedCard;
    preview->setObjectName(QStringLiteral("kb_edit_item_preview"));
    preview->column()->addWidget(label(QStringLiteral("Price Preview"), Tone::Title, 14, 600));
    // Builds one caption and value row and hands the value label back through `value`, so
    // refresh() can fill it later.
    const auto row = [preview](const QString& caption, ThemedLabel** value, Tone tone) {
        auto* r = new QHBoxLayout;
        r->addWidget(label(caption, Tone::Body, 13), 1);
        *value = label(QString(), tone, 13, 600);
        (*value)->setWordWrap(false);
        r->addWidget(*value);
        preview->column()->addLayout(r);
    };
    row(QStringLiteral("Original Price:"), &m_previewOriginal, Tone::Body);
    row(QStringLiteral("Discount:"), &m_previewDiscount, Tone::Error);
    preview->column()->addWidget(divider());
    row(QStringLiteral("Final Price:"), &m_previewFinal, Tone::Accent);
    m_preview = preview;
    col->addWidget(preview);

    // 6. Buttons.
    m_buttons = DialogComponents::buttonRow(
        QStringLiteral("Cancel"), QStringLiteral("Save Changes"), [this] { closeDialog(this); },
        [this] { onSave(); });
    col->addWidget(m_buttons);
    refresh();

    QPointer<edit_item> self(this);
    const int index = m_form->inputs().lineIndex;
    diagnostics::safeRun([self, index] { return prefillEditItem(self, index); });
}

QCoro::Task<void> edit_item::open(QWidget* context, LineEditInputs inputs)
{
    const bool retail = retail_pos::isRetailPos(context, false);
    std::function<QWidget*()> builder = [inputs, retail] { return new edit_item(inputs, retail); };
    // Waits until the dialog closes. The value is dropped because the dialog stores its changes
    // itself.
    const QVariant closedWith = co_await showResponsiveModalValue(context, builder, true);
    (void)closedWith;
}

void edit_item::takePrefill(const LineEditPrefill& prefill)
{
    m_form->applyPrefill(prefill);
    {
        // Without the blocker the index change would run typeChosen(), which clears the amount
        // that was just prefilled.
        const QSignalBlocker quiet(m_type);
        m_type->setCurrentIndex(m_form->discountType() == EditItemForm::kFixed ? 1 : 0);
    }
    // A field that already shows the right text is left alone, since setting it again would move
    // the cursor of a user who is typing.
    if (m_amountField->text() != m_form->amountText()) {
        m_amountField->lineEdit()->setText(m_form->amountText());
    }
    if (m_noteField->text() != m_form->noteText()) {
        m_noteField->textEdit()->setPlainText(m_form->noteText());
    }
    refresh();
}

void edit_item::typeChosen(int index)
{
    m_form->setDiscountType(m_type->itemData(index).toString());
    // The form has already dropped its amount, and clearing the field keeps the two alike. A field
    // that was empty emits no textChanged, so refresh() is called explicitly.
    m_amountField->lineEdit()->clear();
    refresh();
}

// Takes everything shown from the form and changes nothing in it, so it can follow any edit. It
// needs all the widgets, so the constructor calls it last.
void edit_item::refresh()
{
    using namespace linedlg;
    const bool fixed = m_form->discountType() == EditItemForm::kFixed;
    QLineEdit* line = m_amountField->lineEdit();
    line->setPlaceholderText(fixed ? QStringLiteral("Enter $") : QStringLiteral("Enter %"));
    if (!line->actions().isEmpty()) {
        line->actions().constFirst()->setIcon(icon(fixed ? QStringLiteral("money") : QStringLiteral("percent")));
    }
    m_returnNotice->setVisible(m_form->returnFlag());
    const std::optional<LinePricePreview> p = m_form->preview();
    m_preview->setVisible(p.has_value());
    if (p) {
        m_previewOriginal->setStyledText(money(QStringLiteral("$"), p->original));
        m_previewDiscount->setStyledText(QStringLiteral("-") + money(QStringLiteral("$"), p->discount));
        m_previewFinal->setStyledText(money(QStringLiteral("$"), p->finalPrice));
    }
    setBusy(m_buttons->confirmButton(), m_form->isBusy());
    if (ModalRoute* route = ModalRoute::of(this)) {
        route->relayout();
    }
}

void edit_item::onSave()
{
    if (m_form->isBusy() || !m_amountField->validate()) {
        return;
    }
    linedlg::setBusy(m_buttons->confirmButton(), true);
    QPointer<edit_item> self(this);
    std::shared_ptr<EditItemForm> form = m_form;
    diagnostics::safeRun([self, form] { return runEditItemSave(self, form); });
}

} // namespace dialog
