/*
 * Collects shipping and packaging charges for the order and writes them, with the order total, to
 * the preference store. Opening starts a load that fills the form from the charges stored earlier
 * and looks up the currency symbol; sync() then copies the form into the fields, and edits flow
 * back into the form. Adding validates both fields, stores the values and passes the outcome to
 * the shared dialog code. One loading flag in the form covers both the load and the store, and
 * decides which part is visible, how large the dialog is and whether a press is accepted.
 */
#include "dialog/shipping.h"

#include "diagnostics/safe_run.h"
#include "dialog/line_dialog_parts.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "themes/app_themes.h"
#include "themes/theme_style.h"
#include "utils/ordered_json.h"
#include "widgets/dialog_components.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// A stored charge as its field shows it: empty for 0, else the shortest text with a decimal.
QString chargeFieldText(double value)
{
    // The reverse of addCharges(), which stores a blank field as 0, so an unused charge comes back
    // as a blank field.
    return value == 0 ? QString() : doubleText(value);
}

QCoro::Task<void> loadShippingDialog(std::shared_ptr<ShippingForm> form, QPointer<Shipping> dlg)
{
    co_await ShippingForm::getCurrency(form);
    // The form has cleared its loading flag by now, so this sync() swaps the spinner for the
    // filled fields.
    if (dlg) {
        dlg->sync();
    }
}

QCoro::Task<void> runShippingAdd(QPointer<Shipping> dlg, std::shared_ptr<ShippingForm> form)
{
    const DialogOutcome outcome = co_await ShippingForm::addCharges(form);
    if (!dlg) {
        co_return;
    }
    // The button is released and the fields are synced before the outcome is handled, since
    // handling it may close the dialog.
    linedlg::setBusy(dlg->addButton(), false);
    dlg->sync();
    linedlg::finishOutcome(dlg.data(), outcome, ShippingForm::kErrorPrefix);
}

} // namespace

QCoro::Task<void> ShippingForm::getCurrency(std::shared_ptr<ShippingForm> self)
{
    self->m_loading = true;
    // An absent or unreadable charge counts as 0 and so leaves its field blank.
    const double packing = order_keys::storedNumber(OrderKeys::packingCharge).value_or(0);
    const double shipping = order_keys::storedNumber(OrderKeys::shipping).value_or(0);
    self->m_packaging = chargeFieldText(packing);
    self->m_shipping = chargeFieldText(shipping);
    const std::optional<QString> symbol = co_await order_keys::businessCurrencySymbol();
    // Without a symbol, both the form's symbol and the stored one stay as they were.
    if (symbol) {
        self->m_symbol = *symbol;
        // The form already holds the symbol, so the fields can be shown whether or not this write
        // succeeds.
        const bool symbolStored = co_await platform::preferences().setString(OrderKeys::currencySymbol, *symbol);
        (void)symbolStored;
    }
    // Cleared last, because addCharges() refuses to run while it is set and sync() keeps the
    // fields hidden.
    self->m_loading = false;
}

// Checks one charge in the light of the other: a blank is accepted when the other field has text.
// With shipping blank and packaging "2.50" neither field complains; with both blank each shows its
// own missing text.
std::optional<QString> ShippingForm::costError(const QString& text, const QString& other, const QString& missing)
{
    const QString mine = text.trimmed();
    if (mine.isEmpty()) {
        if (other.trimmed().isEmpty()) {
            return missing;
        }
        return std::nullopt;
    }
    // Zero is valid, so typing 0 in both fields is the way to remove charges stored earlier, while
    // blanking both is refused.
    const std::optional<double> v = parseDoubleText(mine);
    if (!v || *v < 0) {
        return QStringLiteral("Please enter a valid amount");
    }
    return std::nullopt;
}

// The other field's text comes from the form, not from its widget, so the form must follow each
// edit for this answer to be right.
std::optional<QString> ShippingForm::shippingError(const QString& text) const
{
    return costError(text, m_packaging, QStringLiteral("Please enter shipping cost"));
}

std::optional<QString> ShippingForm::packagingError(const QString& text) const
{
    return costError(text, m_shipping, QStringLiteral("Please enter packaging cost"));
}

QCoro::Task<DialogOutcome> ShippingForm::addCharges(std::shared_ptr<ShippingForm> self)
{
    // Repeats the checks of the field validators, so the form keeps its rules whoever calls it.
    // The loading test also turns away a second call while the first is still storing.
    if (self->m_loading || self->shippingError(self->m_shipping) || self->packagingError(self->m_packaging)) {
        co_return DialogOutcome::refused();
    }
    self->m_loading = true;
    // The texts passed the checks above, so the fallback serves a blank field: blank shipping with
    // packaging "2.50" stores 0 and 2.5.
    const double shipping = parseDoubleText(self->m_shipping.trimmed()).value_or(0.0);
    const double packaging = parseDoubleText(self->m_packaging.trimmed()).value_or(0.0);
    PreferenceStore& prefs = platform::preferences();
    // All three writes start here, before the first wait, and each is awaited even if an earlier
    // one failed. The amount is the order total without these charges added.
    QCoro::Task<bool> amountWrite = prefs.setDouble(OrderKeys::amount, self->m_orderTotal);
    QCoro::Task<bool> shippingWrite = prefs.setDouble(OrderKeys::shipping, shipping);
    QCoro::Task<bool> packingWrite = prefs.setDouble(OrderKeys::packingCharge, packaging);
    const bool amountOk = co_await amountWrite;
    const bool shippingOk = co_await shippingWrite;
    const bool packingOk = co_await packingWrite;
    self->m_loading = false;
    if (!(amountOk && shippingOk && packingOk)) {
        co_return DialogOutcome::failed(order_keys::kStoreFailedText);
    }
    co_return DialogOutcome::done();
}

// ---------------------------------------------------------------------------------------------

Shipping::Shipping(std::shared_ptr<ShippingForm> form, QWidget* parent)
    : ResponsiveDialog(new QWidget, std::nullopt, 560.0, false, parent), m_form(std::move(form))
{
    setObjectName(QStringLiteral("kb_shipping"));
    auto* col = new QVBoxLayout(content());
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    m_spinner = DialogComponents::loadingIndicator();
    col->addWidget(m_spinner);
    m_body = new QWidget;
    col->addWidget(m_body);
    // Must come before sync(), which uses the fields created in build().
    build();
    sync();
}

// Builds the dialog and starts the load; the constructor alone does not read the stored charges.
// The load holds the form itself but only a guarded pointer to the dialog, which may be closed
// before the symbol arrives.
Shipping* Shipping::create(std::shared_ptr<ShippingForm> form)
{
    auto* dlg = new Shipping(form);
    QPointer<Shipping> self(dlg);
    diagnostics::safeRun([form, self] { return loadShippingDialog(form, self); });
    return dlg;
}

QCoro::Task<std::optional<bool>> Shipping::open(QWidget* context, double orderTotal, double amountDue)
{
    auto form = std::make_shared<ShippingForm>(orderTotal, amountDue);
    std::function<QWidget*()> builder = [form] { return Shipping::create(form); };
    const std::optional<bool> result = co_await showResponsiveModal<bool>(context, builder, true);
    co_return result;
}

void Shipping::build()
{
    using namespace linedlg;
    auto* v = new QVBoxLayout(m_body);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(12);
    auto* head = new QHBoxLayout;
    head->setSpacing(10);
    head->addWidget(iconView(QStringLiteral("truck"), 28));
    head->addWidget(label(QStringLiteral("Shipping & Packaging"), Tone::Title, 18, 700), 1);
    v->addLayout(head);
    v->addWidget(label(QStringLiteral("Add shipping and packaging charges to your order"), Tone::Muted, 13));

    // The validators capture the shared form instead of the dialog, and through it each can see
    // the other field's text.
    std::shared_ptr<ShippingForm> form = m_form;
    InputFieldOptions shippingOptions;
    shippingOptions.keyboardType = KeyboardType::Decimal;
    shippingOptions.validator = [form](const QString& t) { return form->shippingError(t); };
    m_shippingField = DialogComponents::inputField(QStringLiteral("Enter shipping cost..."),
                                                   QStringLiteral("Shipping Cost"), icon(QStringLiteral("truck")),
                                                   shippingOptions);
    m_shippingField->setObjectName(QStringLiteral("kb_shipping_cost"));
    connect(m_shippingField->lineEdit(), &QLineEdit::textChanged, this,
            [this](const QString& t) { m_form->setShippingText(t); });
    v->addWidget(m_shippingField);

    InputFieldOptions packagingOptions;
    packagingOptions.keyboardType = KeyboardType::Decimal;
    packagingOptions.validator = [form](const QString& t) { return form->packagingError(t); };
    m_packagingField = DialogComponents::inputField(QStringLiteral("Enter packaging cost..."),
                                                    QStringLiteral("Packaging Cost"), icon(QStringLiteral("box")),
                                                    packagingOptions);
    m_packagingField->setObjectName(QStringLiteral("kb_packaging_cost"));
    connect(m_packagingField->lineEdit(), &QLineEdit::textChanged, this,
            [this](const QString& t) { m_form->setPackagingText(t); });
    v->addWidget(m_packagingField);

    // "Cancel" also answers true: the payment screen reads its unchanged keys again.
    v->addWidget(textAndRaisedButtons(
        QStringLiteral("Cancel"), QStringLiteral("Add Charges"), QStringLiteral("plus"),
        [this] { closeDialog(this, true); }, [this] { onAdd(); }, &m_cancel, &m_add));
}

void Shipping::sync()
{
    const bool loading = m_form->isLoading();
    m_spinner->setVisible(loading);
    m_body->setVisible(!loading);
    if (!loading) {
        const QString prefix = m_form->currencySymbol() + u' ';
        for (InputField* field : {m_shippingField, m_packagingField}) {
            linedlg::setFieldPrefix(field->lineEdit(), prefix);
        }
        // Written only when different, because setText() moves the cursor to the end and drops the
        // undo history. A real change also fires textChanged, which just puts the same text back
        // into the form.
        if (m_shippingField->text() != m_form->shippingText()) {
            m_shippingField->lineEdit()->setText(m_form->shippingText());
        }
        if (m_packagingField->text() != m_form->packagingText()) {
            m_packagingField->lineEdit()->setText(m_form->packagingText());
        }
    }
    // placeIn() gives another rectangle once loading ends, so the modal has to be laid out again.
    if (ModalRoute* route = ModalRoute::of(this)) {
        route->relayout();
    }
}

void Shipping::onAdd()
{
    if (m_form->isLoading()) {
        return;
    }
    // Both results are taken before either is tested; joining the calls with && would skip the
    // second field and hide its message.
    const bool shippingOk = m_shippingField->validate();
    const bool packagingOk = m_packagingField->validate();
    if (!shippingOk || !packagingOk) {
        return;
    }
    // Stays busy until runShippingAdd() releases it after the writes.
    linedlg::setBusy(m_add, true);
    QPointer<Shipping> self(this);
    std::shared_ptr<ShippingForm> form = m_form;
    diagnostics::safeRun([self, form] { return runShippingAdd(self, form); });
}

QRect Shipping::placeIn(const QSize& area)
{
    QRect r = ResponsiveDialog::placeIn(area);
    // On a narrow window the base placement stands, with neither the spinner frame nor the limits
    // below.
    if (isNarrow()) {
        return r;
    }
    if (m_form->isLoading()) {
        // Only a small rounded frame around the spinner while the charges are read or stored.
        const QSize box(120, 120);
        return QRect(QPoint((area.width() - box.width()) / 2, (area.height() - box.height()) / 2), box);
    }
    // At most 90 % of the width (60 % on a window wider than tall) and 85 % of the height.
    const double share = area.width() > area.height() ? 0.6 : 0.9;
    // A 1280 x 800 window allows 768 x 680; turned to 800 x 1280 it allows 720 x 1088. These are
    // upper limits, so a smaller dialog keeps its size.
    const int maxW = qRound(area.width() * share);
    const int maxH = qRound(area.height() * 0.85);
    // Taken before resizing, because setWidth() and setHeight() hold the top left corner still and
    // would leave a shrunken dialog off centre.
    const QPoint centre = r.center();
    r.setWidth(std::min(r.width(), maxW));
    r.setHeight(std::min(r.height(), maxH));
    r.moveCenter(centre);
    return r;
}
