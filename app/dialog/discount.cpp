/*
 * Takes an order discount as a percentage or a fixed amount and writes it to the preference store.
 * DiscountForm holds the state and the arithmetic; Discount passes each edit to it and redraws
 * from it in sync(). The form starts out loading, so the first sync() that finds loading over
 * builds the fields. Coroutines hold the form by shared pointer and the dialog by QPointer, so the
 * dialog may close during a load or a store.
 */
#include "dialog/discount.h"

#include "diagnostics/safe_run.h"
#include "dialog/line_dialog_parts.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "utils/ordered_json.h"
#include "widgets/dialog_components.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

// Loading ends inside getCurrency(), so the sync() after it is the one that swaps the loading
// indicator for the fields.
QCoro::Task<void> loadDiscountDialog(std::shared_ptr<DiscountForm> form, QPointer<Discount> dlg)
{
    co_await DiscountForm::getCurrency(form);
    if (dlg) {
        dlg->sync();
    }
}

QCoro::Task<void> runDiscountApply(QPointer<Discount> dlg, std::shared_ptr<DiscountForm> form)
{
    const DialogOutcome outcome = co_await DiscountForm::apply(form);
    if (!dlg) {
        co_return;
    }
    // apply() has cleared the busy flag by now, so this gives the confirm button back before the
    // outcome is handled.
    dlg->sync();
    linedlg::finishOutcome(dlg.data(), outcome, DiscountForm::kErrorPrefix);
}

} // namespace

DiscountForm::DiscountForm(double amountDue, double undiscounted)
    : m_amountDue(amountDue), m_undiscounted(undiscounted)
{
}

// The selection toggles but the amount doesn't: pressing index 1 twice sets m_quick to 1 and then
// to -1, with the amount at "10" both times. An index outside the list changes nothing.
void DiscountForm::pressQuick(int index)
{
    if (index < 0 || index >= kQuickValues.size()) {
        return;
    }
    m_quick = m_quick == index ? -1 : index;
    m_amount = QString::number(kQuickValues.at(index));
}

// Index 1 reads "10%" for a percentage and "$10" for a fixed amount with the symbol "$".
QString DiscountForm::quickLabel(int index) const
{
    const QString value = QString::number(kQuickValues.value(index));
    return m_type == Type::Percentage ? value + u'%' : m_symbol + value;
}

QCoro::Task<void> DiscountForm::getCurrency(std::shared_ptr<DiscountForm> self)
{
    self->m_loading = true;
    const std::optional<double> stored = order_keys::storedNumber(OrderKeys::discountForDb);
    // A stored zero means no discount, so the field stays empty instead of showing an amount that
    // amountError() would refuse.
    if (stored && doubleText(*stored) != QLatin1String("0.0")) {
        self->m_amount = doubleText(*stored);
    }
    const QString type = platform::preferences().getString(OrderKeys::discountType).value_or(QString());
    // Only the exact text "fixed" selects a fixed amount; a missing or unknown value falls back to
    // percentage.
    self->m_type = type == QLatin1String("fixed") ? Type::Fixed : Type::Percentage;
    const std::optional<QString> symbol = co_await order_keys::businessCurrencySymbol();
    if (symbol && !symbol->isEmpty()) {
        self->m_symbol = *symbol;
        const bool symbolStored =
            co_await platform::preferences().setString(OrderKeys::currencySymbol, *symbol);
        (void)symbolStored;
    } else {
        // No currency row: the dialog still needs a symbol to show amounts.
        self->m_symbol = QStringLiteral("$");
    }
    // Cleared last, because sync() builds nothing while it is set, and the fields should first
    // appear with the stored amount, type and symbol in place.
    self->m_loading = false;
}

// The first check that fails gives the message. The limits themselves pass: 100% is allowed, and
// so is a fixed amount equal to the undiscounted total. The same text can pass as one type and
// fail as the other: 150 on a total of 200 is accepted as fixed but not as a percentage.
std::optional<QString> DiscountForm::amountError(const QString& text) const
{
    if (text.isEmpty()) {
        return QStringLiteral("Please enter discount amount");
    }
    const std::optional<double> v = parseDoubleText(text);
    if (!v || *v <= 0) {
        return QStringLiteral("Please enter a valid amount");
    }
    if (m_type == Type::Percentage && *v > 100) {
        return QStringLiteral("Percentage cannot exceed 100%");
    }
    if (m_type == Type::Fixed && *v > m_undiscounted) {
        return QStringLiteral("Exceeds total");
    }
    return std::nullopt;
}

// With an undiscounted total of 50, an input of 10 gives 5 as a percentage and 10 as a fixed
// amount.
double DiscountForm::calculateDiscount(double x) const
{
    return m_type == Type::Percentage ? m_undiscounted * x / 100 : x;
}

std::optional<std::pair<double, double>> DiscountForm::preview() const
{
    const std::optional<double> x = parseDoubleText(m_amount);
    if (!x || *x <= 0) {
        return std::nullopt;
    }
    const double discount = calculateDiscount(*x);
    return std::make_pair(discount, m_undiscounted - discount);
}

// Checks the amount itself, whatever the field's validator said. The busy flag goes up before the
// first suspension, so a second call during the store ends as refused.
QCoro::Task<DialogOutcome> DiscountForm::apply(std::shared_ptr<DiscountForm> self)
{
    if (self->m_busy || self->amountError(self->m_amount)) {
        co_return DialogOutcome::refused();
    }
    self->m_busy = true;
    const double x = parseDoubleText(self->m_amount).value_or(0.0);
    const double discount = self->calculateDiscount(x);
    const bool fixed = self->m_type == Type::Fixed;
    PreferenceStore& prefs = platform::preferences();
    QCoro::Task<bool> amountWrite = prefs.setDouble(OrderKeys::amount, self->m_amountDue);
    QCoro::Task<bool> typeWrite =
        prefs.setString(OrderKeys::discountType, fixed ? QStringLiteral("fixed") : QStringLiteral("percentage"));
    // Two numbers are stored: the input, which getCurrency() puts back in the field, and the
    // discount in money. For 10% of 50 they are 10 and 5; for a fixed 10 both are 10.
    QCoro::Task<bool> inputWrite = prefs.setDouble(OrderKeys::discountForDb, fixed ? discount : x);
    QCoro::Task<bool> discountWrite = prefs.setDouble(OrderKeys::discount, discount);
    // All four results are collected before they are judged, so the busy flag isn't cleared while
    // a write is still running.
    const bool amountOk = co_await amountWrite;
    const bool typeOk = co_await typeWrite;
    const bool inputOk = co_await inputWrite;
    const bool discountOk = co_await discountWrite;
    self->m_busy = false;
    if (!(amountOk && typeOk && inputOk && discountOk)) {
        co_return DialogOutcome::failed(order_keys::kStoreFailedText);
    }
    co_return DialogOutcome::done();
}

// ---------------------------------------------------------------------------------------------

Discount::Discount(std::shared_ptr<DiscountForm> form, QWidget* parent)
    : ResponsiveDialog(new QWidget, QStringLiteral("Apply Discount"), std::nullopt, true, parent),
      m_form(std::move(form))
{
    setObjectName(QStringLiteral("kb_discount"));
    auto* col = new QVBoxLayout(content());
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    col->addWidget(DialogComponents::loadingIndicator(QStringLiteral("Loading...")));
    // Returns at once while the form is loading; for a form already ended with setLoaded() it
    // builds the fields here.
    sync();
}

Discount* Discount::create(std::shared_ptr<DiscountForm> form)
{
    auto* dlg = new Discount(form);
    if (form->isLoading()) {
        QPointer<Discount> self(dlg);
        diagnostics::safeRun([form, self] { return loadDiscountDialog(form, self); });
    }
    return dlg;
}

QCoro::Task<std::optional<bool>> Discount::open(QWidget* context, double amountDue, double undiscounted)
{
    auto form = std::make_shared<DiscountForm>(amountDue, undiscounted);
    std::function<QWidget*()> builder = [form] { return Discount::create(form); };
    const std::optional<bool> result = co_await showResponsiveModal<bool>(context, builder, true);
    co_return result;
}

// isHidden() reports the card's own state, while isVisible() would also be false whenever the
// dialog itself isn't on screen. Before build() there is no card and the text is empty.
QString Discount::previewDiscountText() const
{
    return m_preview && !m_preview->isHidden() ? m_previewDiscount->styledText() : QString();
}

QString Discount::previewFinalText() const
{
    return m_preview && !m_preview->isHidden() ? m_previewFinal->styledText() : QString();
}

void Discount::build()
{
    using namespace linedlg;
    m_built = true;
    auto* v = static_cast<QVBoxLayout*>(content()->layout());
    clearLayout(v);
    auto* summary = new DecoratedCard(nullptr, 12);
    auto* summaryRow = new QHBoxLayout;
    summaryRow->addWidget(label(QStringLiteral("Original Amount:"), Tone::Body, 14, 500), 1);
    m_original = label(QString(), Tone::Title, 16, 700);
    m_original->setWordWrap(false);
    summaryRow->addWidget(m_original);
    summary->column()->addLayout(summaryRow);
    v->addWidget(summary);

    auto* types = new QHBoxLayout;
    m_percent = new ChoiceChip(QStringLiteral("Percentage"), QStringLiteral("percent"));
    m_fixed = new ChoiceChip(QStringLiteral("Fixed Amount"), QStringLiteral("money"));
    connect(m_percent, &QAbstractButton::clicked, this, [this] {
        m_form->setType(DiscountForm::Type::Percentage);
        sync();
    });
    connect(m_fixed, &QAbstractButton::clicked, this, [this] {
        m_form->setType(DiscountForm::Type::Fixed);
        sync();
    });
    types->addWidget(m_percent, 1);
    types->addWidget(m_fixed, 1);
    v->addLayout(types);

    InputFieldOptions decimal;
    decimal.keyboardType = KeyboardType::Decimal;
    std::shared_ptr<DiscountForm> form = m_form;
    // The validator shares ownership of the form and asks it at each check, so it follows a change
    // of type without being replaced.
    decimal.validator = [form](const QString& text) { return form->amountError(text); };
    m_amountField = DialogComponents::inputField(QStringLiteral("Enter percentage"), QStringLiteral("Discount Amount"),
                                                 icon(QStringLiteral("percent")), decimal);
    m_amountField->setObjectName(QStringLiteral("kb_discount_amount"));
    // Set before the handler is connected: textChanged would otherwise call sync() while the
    // preview and the buttons are still null.
    m_amountField->lineEdit()->setText(m_form->amountText());
    connect(m_amountField->lineEdit(), &QLineEdit::textChanged, this, [this](const QString& t) {
        m_form->setAmountText(t);
        sync();
    });
    v->addWidget(m_amountField);

    v->addWidget(label(QStringLiteral("Quick Select:"), Tone::Body, 13, 500));
    auto* chips = new QHBoxLayout;
    chips->setSpacing(8);
    for (int i = 0; i < DiscountForm::kQuickValues.size(); ++i) {
        auto* chip = new ChoiceChip(m_form->quickLabel(i));
        connect(chip, &QAbstractButton::clicked, this, [this, i] {
            m_form->pressQuick(i);
            // setText() emits nothing when the text is unchanged, as on a second press of the same
            // chip, so the sync() below is what updates the selection then.
            m_amountField->lineEdit()->setText(m_form->amountText());
            sync();
        });
        chips->addWidget(chip, 1);
        m_quick << chip;
    }
    v->addLayout(chips);

    auto* preview = new DecoratedCard(nullptr, 12);
    preview->setObjectName(QStringLiteral("kb_discount_preview"));
    preview->column()->addWidget(label(QStringLiteral("Discount Preview"), Tone::Title, 14, 600));
    auto* d = new QHBoxLayout;
    d->addWidget(label(QStringLiteral("Discount Amount:"), Tone::Body, 13), 1);
    m_previewDiscount = label(QString(), Tone::Error, 13, 600);
    m_previewDiscount->setWordWrap(false);
    d->addWidget(m_previewDiscount);
    preview->column()->addLayout(d);
    preview->column()->addWidget(divider());
    auto* f = new QHBoxLayout;
    f->addWidget(label(QStringLiteral("Final Amount:"), Tone::Body, 14, 600), 1);
    m_previewFinal = label(QString(), Tone::Accent, 14, 700);
    m_previewFinal->setWordWrap(false);
    f->addWidget(m_previewFinal);
    preview->column()->addLayout(f);
    m_preview = preview;
    v->addWidget(preview);

    m_buttons = DialogComponents::buttonRow(
        QStringLiteral("Cancel"), QStringLiteral("Apply Discount"), [this] { closeDialog(this); },
        [this] { onApply(); });
    v->addWidget(m_buttons);
}

void Discount::sync()
{
    using namespace linedlg;
    if (m_form->isLoading()) {
        return;
    }
    if (!m_built) {
        build();
    }
    const QString& sym = m_form->currencySymbol();
    const bool percent = m_form->type() == DiscountForm::Type::Percentage;
    m_original->setStyledText(money(sym, m_form->undiscounted()));
    m_percent->setSelected(percent);
    m_fixed->setSelected(!percent);
    QLineEdit* line = m_amountField->lineEdit();
    line->setPlaceholderText(percent ? QStringLiteral("Enter percentage") : QStringLiteral("Enter fixed amount"));
    if (!line->actions().isEmpty()) {
        line->actions().constFirst()->setIcon(icon(percent ? QStringLiteral("percent") : QStringLiteral("money")));
    }
    for (int i = 0; i < m_quick.size(); ++i) {
        m_quick[i]->setLabel(m_form->quickLabel(i));
        m_quick[i]->setSelected(i == m_form->quickIndex());
    }
    const std::optional<std::pair<double, double>> p = m_form->preview();
    m_preview->setVisible(p.has_value());
    if (p) {
        m_previewDiscount->setStyledText(QStringLiteral("-") + money(sym, p->first));
        m_previewFinal->setStyledText(money(sym, p->second));
    }
    setBusy(m_buttons->confirmButton(), m_form->isBusy());
    // The preview appearing or vanishing changes the height, so the route has to lay the dialog
    // out again.
    if (ModalRoute* route = ModalRoute::of(this)) {
        route->relayout();
    }
}

void Discount::onApply()
{
    if (m_form->isBusy() || !m_amountField->validate()) {
        return;
    }
    linedlg::setBusy(m_buttons->confirmButton(), true);
    QPointer<Discount> self(this);
    std::shared_ptr<DiscountForm> form = m_form;
    diagnostics::safeRun([self, form] { return runDiscountApply(self, form); });
}
