/*
 * Lets a cashier adjust an order's discount, tip and loyalty redemption, previews the new total
 * and stores the result in the preference store. A form object, shared between the dialog and its
 * coroutines, holds the typed texts and does the arithmetic, while the dialog turns widget signals
 * into form setters followed by a repaint from the form. Loading must end before the widgets are
 * built, because the currency symbol and the customer's points decide what is built. On Apply the
 * dialog validates its fields, then the form checks again, writes the order keys and returns an
 * outcome.
 */
#include "dialog/adjust_qsr.h"

#include "Local_db/local_db.h"
#include "diagnostics/safe_run.h"
#include "dialog/line_dialog_parts.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "utils/ordered_json.h"
#include "widgets/dialog_components.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The typographic minus sign, put before amounts that lower the total. It is for display and does
// not go into the field texts that get parsed.
const QString kMinus = QStringLiteral("\u2212");

// The loyalty figures of the order's customer, read with the signed-in business's point value.
QCoro::Task<std::optional<std::pair<qint64, double>>> readAdjustLoyalty(QString customerId, qint64 bid)
{
    LocalDB db;
    // The two tables have no join condition; the two id filters pick the customer and the
    // business, and their columns come back side by side. If either id has no match, the product
    // is empty and the caller gets nullopt.
    const QString sql = QStringLiteral(
        "SELECT contacts.total_rp AS total_rp, business.redeem_amount_per_unit_rp AS "
        "redeem_amount_per_unit_rp FROM contacts, business WHERE contacts.id = ? AND business.id = ?");
    // Bound in the order of the placeholders: the contact id first, the business id second.
    const QVariantList args{customerId, bid};
    const DbResult<DbRows> rows = co_await db.getDataTable(sql, args);
    if (rows.failed || rows.value.isEmpty()) {
        co_return std::nullopt;
    }
    const DbRow& row = rows.value.constFirst();
    const QVariant points = row.value(QStringLiteral("total_rp"));
    const QVariant value = row.value(QStringLiteral("redeem_amount_per_unit_rp"));
    // A null or unreadable column becomes 0 instead of failing the read. A row with 120 and 0.05
    // gives the pair (120, 0.05), while a null point value gives (120, 0.0), which makes redeemed
    // points worth nothing.
    const qint64 total = points.isNull() ? 0 : parseIntText(points.toString()).value_or(0);
    const double each = value.isNull() ? 0.0 : parseDoubleText(value.toString()).value_or(0.0);
    const std::optional<std::pair<qint64, double>> found = std::make_pair(total, each);
    co_return found;
}

// The arguments are taken by value, so the coroutine frame holds its own reference to the form
// while it is suspended. The dialog is held weakly and may be destroyed during the load; in that
// case the form still finishes loading and the repaint is skipped.
QCoro::Task<void> loadAdjustQsr(std::shared_ptr<AdjustQsrForm> form, QPointer<AdjustQsr> dlg)
{
    co_await AdjustQsrForm::loadInitial(form);
    if (dlg) {
        dlg->sync();
    }
}

QCoro::Task<void> runAdjustApply(QPointer<AdjustQsr> dlg, std::shared_ptr<AdjustQsrForm> form)
{
    // The outcome is awaited before the dialog is looked at again, so the order's keys are still
    // written if the dialog goes away in the meantime.
    const DialogOutcome outcome = co_await AdjustQsrForm::apply(form);
    if (!dlg) {
        co_return;
    }
    // Repaints before the outcome is handled: by now the form is no longer busy, so the confirm
    // button is released, and a points error set by a refusal becomes visible.
    dlg->sync();
    linedlg::finishOutcome(dlg.data(), outcome, AdjustQsrForm::kErrorPrefix);
}

// Three columns side by side, stacked on a narrow dialog.
class AdjustColumns : public QWidget {
public:
    AdjustColumns()
    {
        m_box = new QBoxLayout(QBoxLayout::LeftToRight, this);
        m_box->setContentsMargins(0, 0, 0, 0);
        m_box->setSpacing(16);
    }
    QBoxLayout* box() const { return m_box; }

protected:
    void resizeEvent(QResizeEvent* e) override
    {
        // The switch happens below 560 pixels: a width of 559 stacks the cards, 560 keeps them in
        // a row. The direction is compared first, so resizing within one range does not invalidate
        // the layout again.
        const auto direction = e->size().width() < 560 ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
        if (m_box->direction() != direction) {
            m_box->setDirection(direction);
        }
        QWidget::resizeEvent(e);
    }

private:
    QBoxLayout* m_box;
};

} // namespace

AdjustQsrForm::AdjustQsrForm(AdjustQsrInputs inputs) : m_in(inputs) {}

// The old text is dropped because the same digits mean different things: 20 as a percentage of a
// 40.00 subtotal is 8.00, but as a fixed discount it is 20.00.
void AdjustQsrForm::setType(Type type)
{
    m_type = type;
    // -1 matches no chip index, so the next sync shows the presets unselected.
    m_preset = -1;
    m_discount.clear();
}

void AdjustQsrForm::pressPreset(int index)
{
    // An index outside the preset list leaves both the chip and the text as they were, which also
    // keeps the at() call below within range.
    if (index < 0 || index >= kPresets.size()) {
        return;
    }
    m_preset = index;
    m_discount = QString::number(kPresets.at(index));
}

// The same number serves both types: preset 0 reads "5%" as a percentage and "$5" as a fixed
// amount when the symbol is "$".
QString AdjustQsrForm::presetLabel(int index) const
{
    const QString value = QString::number(kPresets.value(index));
    return m_type == Type::Percentage ? value + u'%' : m_symbol + value;
}

void AdjustQsrForm::setLoyalty(qint64 totalPoints, double pointValue)
{
    m_totalPoints = totalPoints;
    m_pointValue = pointValue;
    // A customer with zero points counts as having no loyalty, so the dialog shows the hint in
    // place of the points field and apply stores 0 points.
    m_loyalty = totalPoints > 0;
}

// Points stored earlier win. Without them the count is worked back from the money already
// redeemed: 2.50 at 0.05 a point gives 50. The test for a positive point value prevents a division
// by zero, so setLoyalty has to run before this.
void AdjustQsrForm::fillPointsField(std::optional<double> storedPoints)
{
    if (storedPoints && *storedPoints > 0) {
        m_points = QString::number(static_cast<qint64>(std::llround(*storedPoints)));
    } else if (m_in.currentRedeemed > 0 && m_pointValue > 0) {
        // Halves away from zero.
        m_points = QString::number(std::llround(m_in.currentRedeemed / m_pointValue));
    } else {
        m_points.clear();
    }
}

// Stored order keys take precedence over the amounts passed in by the register, and a stored value
// of 0 counts as not stored. The shared pointer keeps the form alive across the two database
// reads.
QCoro::Task<void> AdjustQsrForm::loadInitial(std::shared_ptr<AdjustQsrForm> self)
{
    const PreferenceStore& prefs = platform::preferences();
    // A missing key, or one with other text, falls back to a percentage.
    self->m_type = prefs.getString(OrderKeys::discountType).value_or(QString()) == QLatin1String("fixed")
                       ? Type::Fixed
                       : Type::Percentage;
    // This key holds what the user entered, not the money it came to: for 10% it is 10, so the
    // field shows "10.00" beside the percentage type read above.
    const double storedDiscount = order_keys::storedNumber(OrderKeys::discountForDb).value_or(0);
    if (storedDiscount > 0) {
        self->m_discount = QString::number(storedDiscount, 'f', 2);
    } else if (self->m_in.currentDiscount > 0) {
        self->m_discount = QString::number(self->m_in.currentDiscount, 'f', 2);
    }
    const double storedTip = order_keys::storedNumber(OrderKeys::tipAmount).value_or(0);
    if (storedTip > 0) {
        self->m_tip = QString::number(storedTip, 'f', 2);
    } else if (self->m_in.currentTip > 0) {
        self->m_tip = QString::number(self->m_in.currentTip, 'f', 2);
    }
    const std::optional<QString> symbol = co_await order_keys::businessCurrencySymbol();
    // With no symbol returned the form keeps its default; a symbol that is present but empty is
    // replaced by "$", so amounts are not shown without a prefix.
    if (symbol) {
        self->m_symbol = symbol->isEmpty() ? QStringLiteral("$") : *symbol;
    }
    const QString customer = prefs.getString(OrderKeys::customerId).value_or(QString());
    // An empty customer id and the id "1" both skip the loyalty query, which leaves the points and
    // the point value at 0.
    if (!customer.isEmpty() && customer != QLatin1String("1")) {
        const qint64 bid = prefs.getInt(OrderKeys::businessId).value_or(0);
        const std::optional<std::pair<qint64, double>> loyalty = co_await readAdjustLoyalty(customer, bid);
        if (loyalty) {
            self->setLoyalty(loyalty->first, loyalty->second);
        }
    }
    // Runs after setLoyalty because turning redeemed money into points needs the point value.
    self->fillPointsField(order_keys::storedNumber(OrderKeys::redeemedPoints));
    // Cleared last: AdjustQsr::sync returns early while this is set, and the first sync after it
    // builds the widgets from the values loaded above.
    self->m_loading = false;
}

// Text that does not parse counts as 0, so the preview keeps working while a number is half typed.
// The validator reports such text separately.
double AdjustQsrForm::discountInput() const
{
    return parseDoubleText(m_discount).value_or(0.0);
}

double AdjustQsrForm::discountAmt() const
{
    // The percentage is taken from the subtotal and not from the order total: 10 on a subtotal of
    // 40.00 gives 4.00 even if the order total is 50.00. A fixed discount is already money.
    return m_type == Type::Percentage ? m_in.subTotal * discountInput() / 100 : discountInput();
}

double AdjustQsrForm::tipAmt() const
{
    return parseDoubleText(m_tip).value_or(0.0);
}

qint64 AdjustQsrForm::redeemPts() const
{
    return parseIntText(m_points).value_or(0);
}

double AdjustQsrForm::redeemAmt() const
{
    return static_cast<double>(redeemPts()) * m_pointValue;
}

double AdjustQsrForm::finalAmt() const
{
    return std::max(0.0, m_in.orderTotal - discountAmt() - redeemAmt() + tipAmt());
}

bool AdjustQsrForm::showsPreview() const
{
    return discountAmt() > 0 || tipAmt() > 0 || redeemAmt() > 0;
}

// An empty field is valid and means no discount. The limits themselves are allowed: 100 passes as
// a percentage, and a fixed discount equal to the order total passes too. The message depends on
// the current type, so the same text can be valid for one type and refused for the other.
std::optional<QString> AdjustQsrForm::discountError(const QString& text) const
{
    if (text.isEmpty()) {
        return std::nullopt;
    }
    const std::optional<double> v = parseDoubleText(text);
    if (!v || *v < 0) {
        return QStringLiteral("Invalid");
    }
    if (m_type == Type::Percentage && *v > 100) {
        return QStringLiteral("Max 100%");
    }
    if (m_type == Type::Fixed && *v > m_in.orderTotal) {
        return QStringLiteral("Exceeds total");
    }
    return std::nullopt;
}

// Needs no form state, hence static. A tip has a lower bound of 0 but no upper one, and an empty
// field means no tip.
std::optional<QString> AdjustQsrForm::tipError(const QString& text)
{
    if (text.isEmpty()) {
        return std::nullopt;
    }
    const std::optional<double> v = parseDoubleText(text);
    if (!v || *v < 0) {
        return QStringLiteral("Invalid");
    }
    return std::nullopt;
}

// The checks run before anything is written, so a refusal leaves the stored keys untouched. From
// the busy flag being set until it is cleared, a second call is refused.
QCoro::Task<DialogOutcome> AdjustQsrForm::apply(std::shared_ptr<AdjustQsrForm> self)
{
    if (self->m_busy) {
        co_return DialogOutcome::refused();
    }
    // Checked here as well as in the dialog's validators, so a caller that goes straight to the
    // form meets the same limits.
    if (self->discountError(self->m_discount) || tipError(self->m_tip)) {
        co_return DialogOutcome::refused();
    }
    // Points are checked when the customer has loyalty and the field is filled. With 120 points
    // available, 150 is refused with "Exceeds available points (120)", while 120 itself is
    // accepted. The message stays in the form for sync to show.
    if (self->m_loyalty && !self->m_points.isEmpty()) {
        const qint64 points = self->redeemPts();
        if (points < 0) {
            self->m_pointsError = QStringLiteral("Points cannot be negative");
            co_return DialogOutcome::refused();
        }
        if (points > self->m_totalPoints) {
            self->m_pointsError = QStringLiteral("Exceeds available points (") +
                                  QString::number(self->m_totalPoints) + u')';
            co_return DialogOutcome::refused();
        }
    }
    self->m_busy = true;
    self->m_pointsError.clear();
    PreferenceStore& prefs = platform::preferences();
    // Set together, so the keys reach the disk in one flush.
    const bool hasDiscount = self->discountInput() > 0;
    const bool fixed = self->m_type == Type::Fixed;
    // Without loyalty both values are stored as 0, whatever the points text holds, so an earlier
    // redemption does not stay on the order.
    const qint64 points = self->m_loyalty ? self->redeemPts() : 0;
    const double redeemed = self->m_loyalty ? static_cast<double>(points) * self->m_pointValue : 0.0;
    // Without a discount the type and input keys are removed instead of being set to 0, so the
    // next load finds no stored type and starts with a percentage.
    QCoro::Task<bool> typeWrite =
        hasDiscount ? prefs.setString(OrderKeys::discountType,
                                      fixed ? QStringLiteral("fixed") : QStringLiteral("percentage"))
                    : prefs.remove(OrderKeys::discountType);
    // Holds the raw input for a percentage and the money for a fixed discount, while the discount
    // key below holds money for both. For 10% of a 40.00 subtotal this key gets 10 and the other
    // gets 4.00.
    QCoro::Task<bool> inputWrite =
        hasDiscount ? prefs.setDouble(OrderKeys::discountForDb, fixed ? self->discountAmt() : self->discountInput())
                    : prefs.remove(OrderKeys::discountForDb);
    QCoro::Task<bool> discountWrite = prefs.setDouble(OrderKeys::discount, hasDiscount ? self->discountAmt() : 0.0);
    QCoro::Task<bool> amountWrite = prefs.setDouble(OrderKeys::amount, self->m_in.orderTotal);
    QCoro::Task<bool> tipWrite = prefs.setDouble(OrderKeys::tipAmount, self->tipAmt());
    QCoro::Task<bool> pointsWrite = prefs.setInt(OrderKeys::redeemedPoints, points);
    QCoro::Task<bool> redeemedWrite = prefs.setDouble(OrderKeys::redeemedPointsAmount, redeemed);
    // The writes have been created by this point, and each is awaited into its own flag before the
    // flags are combined. Awaiting inside the && chain would stop at the first failure with later
    // writes still unawaited.
    const bool typeOk = co_await typeWrite;
    const bool inputOk = co_await inputWrite;
    const bool discountOk = co_await discountWrite;
    const bool amountOk = co_await amountWrite;
    const bool tipOk = co_await tipWrite;
    const bool pointsOk = co_await pointsWrite;
    const bool redeemedOk = co_await redeemedWrite;
    const bool ok = typeOk && inputOk && discountOk && amountOk && tipOk && pointsOk && redeemedOk;
    self->m_busy = false;
    if (!ok) {
        co_return DialogOutcome::failed(order_keys::kStoreFailedText);
    }
    co_return DialogOutcome::done();
}

// ---------------------------------------------------------------------------------------------

AdjustQsr::AdjustQsr(std::shared_ptr<AdjustQsrForm> form, QWidget* parent)
    : ResponsiveDialog(new QWidget, QStringLiteral("Adjust Order"), 820.0, true, parent), m_form(std::move(form))
{
    setObjectName(QStringLiteral("kb_adjust_qsr"));
    auto* col = new QVBoxLayout(content());
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(14);
    col->addWidget(DialogComponents::loadingIndicator(QStringLiteral("Loading...")));
    // For a form that is still loading this returns at once and the loading indicator stays. For
    // one already loaded it builds the widgets immediately.
    sync();
}

AdjustQsr* AdjustQsr::create(std::shared_ptr<AdjustQsrForm> form)
{
    auto* dlg = new AdjustQsr(form);
    // A form that has already been loaded, for example through setLoaded, is shown as it is,
    // without a database read that would overwrite its values.
    if (form->isLoading()) {
        QPointer<AdjustQsr> self(dlg);
        diagnostics::safeRun([form, self] { return loadAdjustQsr(form, self); });
    }
    return dlg;
}

QCoro::Task<std::optional<bool>> AdjustQsr::open(QWidget* context, AdjustQsrInputs inputs)
{
    auto form = std::make_shared<AdjustQsrForm>(inputs);
    // The builder captures the shared form, so the form outlives this stack frame for as long as
    // the dialog or a running coroutine uses it.
    std::function<QWidget*()> builder = [form] { return AdjustQsr::create(form); };
    const std::optional<bool> result = co_await showResponsiveModal<bool>(context, builder, true);
    co_return result;
}

QString AdjustQsr::previewValue(const QString& caption) const
{
    QWidget* row = m_previewRows.value(caption);
    // An unknown caption gives a null row. A hidden card or row gives an empty string too,
    // although its label still holds text from the last sync.
    if (!row || !m_preview || m_preview->isHidden() || row->isHidden()) {
        return QString();
    }
    return m_previewValues.value(caption)->styledText();
}

// Must run once: the chips are appended to m_presets and the signals connected here, so a second
// pass would leave pointers to cleared widgets in the list. Field texts are set before textChanged
// is connected, since the handler calls sync, which uses labels that are created further down.
void AdjustQsr::build()
{
    using namespace linedlg;
    m_built = true;
    // The cast relies on the constructor having installed a QVBoxLayout on the content widget.
    // Clearing it takes out the loading indicator.
    auto* v = static_cast<QVBoxLayout*>(content()->layout());
    clearLayout(v);

    auto* top = new QHBoxLayout;
    top->addWidget(iconView(QStringLiteral("tune"), 22));
    top->addWidget(label(QStringLiteral("Order total"), Tone::Muted, 13), 1);
    m_totalChip = label(QString(), Tone::Accent, 15, 700);
    m_totalChip->setObjectName(QStringLiteral("kb_adjust_total_chip"));
    m_totalChip->setWordWrap(false);
    top->addWidget(m_totalChip);
    v->addLayout(top);

    auto* columns = new AdjustColumns;
    // Each card gets the same stretch factor, so the three columns share the width evenly. The
    // head is added first and the caller appends its own widgets to the returned card.
    const auto column = [columns](const QString& iconName, const QString& title) {
        auto* card = new DecoratedCard;
        auto* head = new QHBoxLayout;
        head->setSpacing(8);
        head->addWidget(iconView(iconName, 20));
        head->addWidget(label(title, Tone::Title, 15, 600), 1);
        card->column()->addLayout(head);
        columns->box()->addWidget(card, 1);
        return card;
    };

    // Discount.
    DecoratedCard* discount = column(QStringLiteral("tag"), QStringLiteral("Discount"));
    auto* types = new QHBoxLayout;
    m_percentButton = new ChoiceChip(QStringLiteral("%"), QStringLiteral("percent"));
    m_fixedButton = new ChoiceChip(QStringLiteral("Fixed"), QStringLiteral("money"));
    // setType has already emptied the form's text, and clearing the line edit brings the widget in
    // line. The explicit sync is needed because clearing an empty field emits no textChanged, yet
    // the labels must still change type.
    connect(m_percentButton, &QAbstractButton::clicked, this, [this] {
        m_form->setType(AdjustQsrForm::Type::Percentage);
        m_discountField->lineEdit()->clear();
        sync();
    });
    connect(m_fixedButton, &QAbstractButton::clicked, this, [this] {
        m_form->setType(AdjustQsrForm::Type::Fixed);
        m_discountField->lineEdit()->clear();
        sync();
    });
    types->addWidget(m_percentButton, 1);
    types->addWidget(m_fixedButton, 1);
    discount->column()->addLayout(types);
    InputFieldOptions decimal;
    decimal.keyboardType = KeyboardType::Decimal;
    std::shared_ptr<AdjustQsrForm> form = m_form;
    // The validator holds the shared form and reads its type at the moment of the check, so one
    // validator serves both discount types.
    decimal.validator = [form](const QString& text) { return form->discountError(text); };
    m_discountField = DialogComponents::inputField(QStringLiteral("0"), QStringLiteral("%"), QIcon(), decimal);
    m_discountField->setObjectName(QStringLiteral("kb_adjust_discount"));
    m_discountField->lineEdit()->setText(m_form->discountText());
    connect(m_discountField->lineEdit(), &QLineEdit::textChanged, this, [this](const QString& t) {
        m_form->setDiscountText(t);
        sync();
    });
    discount->column()->addWidget(m_discountField);
    auto* chips = new QHBoxLayout;
    chips->setSpacing(6);
    for (int i = 0; i < AdjustQsrForm::kPresets.size(); ++i) {
        auto* chip = new ChoiceChip(m_form->presetLabel(i));
        // The index is captured by value because the loop variable is gone when the click arrives.
        // Setting the text sends it back through setDiscountText, which leaves the selected preset
        // alone. If the text is unchanged no signal fires, so sync is called here.
        connect(chip, &QAbstractButton::clicked, this, [this, i] {
            m_form->pressPreset(i);
            m_discountField->lineEdit()->setText(m_form->discountText());
            sync();
        });
        chips->addWidget(chip);
        m_presets << chip;
    }
    discount->column()->addLayout(chips);
    m_discountLine = label(QString(), Tone::Error, 13, 600);
    discount->column()->addWidget(m_discountLine);
    discount->column()->addStretch(1);

    // Tip.
    DecoratedCard* tip = column(QStringLiteral("smile"), QStringLiteral("Tip"));
    InputFieldOptions tipOptions;
    tipOptions.keyboardType = KeyboardType::Decimal;
    tipOptions.validator = [](const QString& text) { return AdjustQsrForm::tipError(text); };
    m_tipField = DialogComponents::inputField(QStringLiteral("0.00"), m_form->currencySymbol(),
                                              icon(QStringLiteral("money")), tipOptions);
    m_tipField->setObjectName(QStringLiteral("kb_adjust_tip"));
    m_tipField->lineEdit()->setText(m_form->tipText());
    connect(m_tipField->lineEdit(), &QLineEdit::textChanged, this, [this](const QString& t) {
        m_form->setTipText(t);
        sync();
    });
    tip->column()->addWidget(m_tipField);
    m_tipLine = label(QString(), Tone::Accent, 13, 600);
    tip->column()->addWidget(m_tipLine);
    tip->column()->addStretch(1);

    // Loyalty.
    DecoratedCard* loyalty = column(QStringLiteral("star"), QStringLiteral("Loyalty"));
    // Decided once, from the loaded figures. In the other branch the points field, its error label
    // and the redeem line stay null, and sync has to test for that.
    if (m_form->hasLoyalty()) {
        ThemedLabel* available = label(QString::number(m_form->totalPoints()) + QStringLiteral(" pts available"),
                                       Tone::Body, 13, 600);
        available->setObjectName(QStringLiteral("kb_adjust_points_available"));
        loyalty->column()->addWidget(available);
        if (m_form->pointValue() > 0) {
            loyalty->column()->addWidget(
                label(QStringLiteral("1 pt = ") + money(m_form->currencySymbol(), m_form->pointValue()), Tone::Muted, 12));
        }
        InputFieldOptions number;
        number.keyboardType = KeyboardType::Number;
        m_pointsField = DialogComponents::inputField(QStringLiteral("0"), QStringLiteral("Points"), QIcon(), number);
        m_pointsField->setObjectName(QStringLiteral("kb_adjust_points"));
        m_pointsField->lineEdit()->setText(m_form->pointsText());
        connect(m_pointsField->lineEdit(), &QLineEdit::textChanged, this, [this](const QString& t) {
            m_form->setPointsText(t);
            sync();
        });
        loyalty->column()->addWidget(m_pointsField);
        m_pointsErrorLabel = label(QString(), Tone::Error, 12);
        m_pointsErrorLabel->setObjectName(QStringLiteral("kb_adjust_points_error"));
        loyalty->column()->addWidget(m_pointsErrorLabel);
        m_redeemLine = label(QString(), Tone::Error, 13, 600);
        loyalty->column()->addWidget(m_redeemLine);
    } else {
        ThemedLabel* hint = label(QStringLiteral("Select a customer with reward points to redeem loyalty."),
                                  Tone::Muted, 12);
        hint->setObjectName(QStringLiteral("kb_adjust_loyalty_hint"));
        loyalty->column()->addWidget(hint);
    }
    loyalty->column()->addStretch(1);
    v->addWidget(columns);

    // Preview.
    auto* preview = new DecoratedCard;
    preview->setObjectName(QStringLiteral("kb_adjust_preview"));
    // The captions are also the keys of both preview maps, and sync and previewValue look rows up
    // by the same text. Changing a caption here alone would make sync's lookup yield a null
    // widget, which it then dereferences.
    for (const QString& caption : {QStringLiteral("Order Total"), QStringLiteral("Discount"),
                                   QStringLiteral("Loyalty Redeem"), QStringLiteral("Tip"),
                                   QStringLiteral("Final Total")}) {
        if (caption == QLatin1String("Final Total")) {
            preview->column()->addWidget(divider());
        }
        auto* row = new QWidget;
        auto* box = new QHBoxLayout(row);
        box->setContentsMargins(0, 0, 0, 0);
        const bool emphasised = caption == QLatin1String("Final Total");
        box->addWidget(label(caption, Tone::Body, emphasised ? 15 : 13, emphasised ? 700 : 400), 1);
        ThemedLabel* value = label(QString(), emphasised ? Tone::Accent : Tone::Body, emphasised ? 15 : 13,
                                   emphasised ? 700 : 500);
        value->setWordWrap(false);
        box->addWidget(value);
        preview->column()->addWidget(row);
        m_previewRows.insert(caption, row);
        m_previewValues.insert(caption, value);
    }
    m_preview = preview;
    v->addWidget(preview);

    m_buttons = DialogComponents::buttonRow(
        QStringLiteral("Cancel"), QStringLiteral("Apply"), [this] { closeDialog(this); },
        [this] { onApply(); });
    v->addWidget(m_buttons);
}

// Repaints the widgets from the form and builds them on the first call after loading. It changes
// labels, selection and visibility but does not write to the line edits, so the textChanged
// handlers that call it cannot loop.
void AdjustQsr::sync()
{
    using namespace linedlg;
    if (m_form->isLoading()) {
        return;
    }
    if (!m_built) {
        build();
    }
    const QString& sym = m_form->currencySymbol();
    const bool percent = m_form->type() == AdjustQsrForm::Type::Percentage;
    m_totalChip->setStyledText(money(sym, m_form->inputs().orderTotal));
    m_percentButton->setSelected(percent);
    m_fixedButton->setSelected(!percent);
    m_discountField->label()->setStyledText(percent ? QStringLiteral("%") : sym);
    for (int i = 0; i < m_presets.size(); ++i) {
        // Labels are renewed along with the selection, because changing the type turns "10%" into
        // "$10" on the same chip.
        m_presets[i]->setLabel(m_form->presetLabel(i));
        m_presets[i]->setSelected(i == m_form->presetIndex());
    }
    const double discount = m_form->discountAmt();
    const double tip = m_form->tipAmt();
    const double redeem = m_form->redeemAmt();
    m_discountLine->setStyledText(kMinus + money(sym, discount));
    m_discountLine->setVisible(discount > 0);
    m_tipLine->setStyledText(QStringLiteral("+") + money(sym, tip));
    m_tipLine->setVisible(tip > 0);
    // Null when the dialog was built without loyalty. The error label is created in the same
    // branch, so this one test covers both.
    if (m_redeemLine) {
        m_redeemLine->setStyledText(kMinus + money(sym, redeem));
        m_redeemLine->setVisible(redeem > 0);
        m_pointsErrorLabel->setStyledText(m_form->pointsError());
        m_pointsErrorLabel->setVisible(!m_form->pointsError().isEmpty());
    }
    m_previewValues[QStringLiteral("Order Total")]->setStyledText(money(sym, m_form->inputs().orderTotal));
    m_previewValues[QStringLiteral("Discount")]->setStyledText(kMinus + money(sym, discount));
    m_previewRows[QStringLiteral("Discount")]->setVisible(discount > 0);
    m_previewValues[QStringLiteral("Loyalty Redeem")]->setStyledText(kMinus + money(sym, redeem));
    m_previewRows[QStringLiteral("Loyalty Redeem")]->setVisible(redeem > 0);
    m_previewValues[QStringLiteral("Tip")]->setStyledText(QStringLiteral("+") + money(sym, tip));
    m_previewRows[QStringLiteral("Tip")]->setVisible(tip > 0);
    m_previewValues[QStringLiteral("Final Total")]->setStyledText(money(sym, m_form->finalAmt()));
    m_preview->setVisible(m_form->showsPreview());
    // Follows the form's own flag, which also undoes the early busy state set in onApply when
    // apply refuses.
    setBusy(m_buttons->confirmButton(), m_form->isBusy());
    // Rows that appear or vanish change the dialog's height, so the route is asked to lay it out
    // again. The route can be null, as sync also runs inside the constructor, before the dialog
    // has been handed to a modal.
    if (ModalRoute* route = ModalRoute::of(this)) {
        route->relayout();
    }
}

void AdjustQsr::onApply()
{
    if (m_form->isBusy()) {
        return;
    }
    // Both fields are validated before either result is tested, so a bad discount does not keep
    // the tip from being checked in the same press.
    const bool discountOk = m_discountField->validate();
    const bool tipOk = m_tipField->validate();
    if (!discountOk || !tipOk) {
        return;
    }
    // Marks the button before the coroutine starts. The sync after apply sets it again from the
    // form, whether the values were stored or refused.
    linedlg::setBusy(m_buttons->confirmButton(), true);
    QPointer<AdjustQsr> self(this);
    std::shared_ptr<AdjustQsrForm> form = m_form;
    diagnostics::safeRun([self, form] { return runAdjustApply(self, form); });
}
